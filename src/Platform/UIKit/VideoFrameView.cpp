#include "Platform/UIKit/VideoFrameView.h"

#include "Platform/Runtime/MainQueue.h"

namespace qvt {

// Shared between the view and the sources: the latest frame waiting, and whether a delivery is posted.
struct VideoFrameView::Mailbox : VideoFrameSink {
    std::mutex mutex;
    std::shared_ptr<UIImage> pending;
    bool posted = false;
    std::weak_ptr<UIView> view;
    std::atomic<std::size_t>* dropped = nullptr;

    void pushFrame(std::shared_ptr<UIImage> frame) override {
        {
            std::lock_guard lock(mutex);
            if (pending && dropped) ++*dropped;
            pending = std::move(frame);
            if (posted) return;
            posted = true;
        }
        auto weakView = view;
        std::weak_ptr<Mailbox> box = std::static_pointer_cast<Mailbox>(shared_from_this_box.lock());
        MainQueue::shared()->post([weakView, box] {
            auto mailbox = box.lock();
            if (!mailbox) return;
            std::shared_ptr<UIImage> frame;
            {
                std::lock_guard lock(mailbox->mutex);
                frame = std::move(mailbox->pending);
                mailbox->pending.reset();
                mailbox->posted = false;
            }
            if (auto v = std::static_pointer_cast<VideoFrameView>(weakView.lock()); v && frame) v->displayFrame(std::move(frame));
        });
    }
    std::weak_ptr<Mailbox> shared_from_this_box;
};

VideoFrameView::VideoFrameView(const CGRect& frame) : UIView(frame), mailbox_(std::make_shared<Mailbox>()) {
    setBackgroundColor(UIColor::blackColor());
    setClipsToBounds(true);
    UIView::setContentMode(UIViewContentMode::ScaleAspectFit);
    mailbox_->dropped = &dropped_;
    mailbox_->shared_from_this_box = mailbox_;
    applyGravity();
}

VideoFrameView::~VideoFrameView() {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->dropped = nullptr;
}

std::shared_ptr<VideoFrameSink> VideoFrameView::sink() {
    mailbox_->view = weak_from_this();
    return mailbox_;
}

void VideoFrameView::pushFrame(std::shared_ptr<UIImage> frame) { sink()->pushFrame(std::move(frame)); }

void VideoFrameView::displayFrame(std::shared_ptr<UIImage> frame) {
    if (!frame) return;
    current_ = std::move(frame);
    ++shown_;
    applyGravity();
    layer()->setContents(current_);
}

void VideoFrameView::clear() {
    current_.reset();
    layer()->setContents(nullptr);
}

void VideoFrameView::setContentMode(UIViewContentMode mode) {
    UIView::setContentMode(mode);
    applyGravity();
}

void VideoFrameView::applyGravity() {
    switch (contentMode()) {
        case UIViewContentMode::ScaleAspectFill: layer()->setContentsGravity("resizeAspectFill"); break;
        case UIViewContentMode::ScaleToFill: layer()->setContentsGravity("resize"); break;
        default: layer()->setContentsGravity("resizeAspect"); break;
    }
}

}  // namespace qvt
