#include "Platform/UIKit/VideoFrameView.h"

#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/ViewRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <utility>

namespace qvt {

// Shared between the view and the sources: the latest frame waiting, and whether a delivery is posted.
struct VideoFrameView::Mailbox : VideoFrameSink {
    std::mutex mutex;
    std::shared_ptr<UIImage> pending;
    VideoFrameMaker pendingMaker;
    bool posted = false;
    std::weak_ptr<UIView> view;
    std::atomic<std::size_t>* dropped = nullptr;

    void pushFrame(std::shared_ptr<UIImage> frame) override {
        if (!frame) return;
        {
            std::lock_guard lock(mutex);
            if ((pending || pendingMaker) && dropped) ++*dropped;
            pending = std::move(frame);
            pendingMaker = nullptr;
            if (posted) return;
            posted = true;
        }
        post();
    }

    void pushFrame(VideoFrameMaker frame) override {
        if (stageFrame(std::move(frame))) post();
    }

    bool stageFrame(VideoFrameMaker frame) override {
        if (!frame) return false;
        VideoFrameMaker replaced;  // let go of outside the lock
        std::lock_guard lock(mutex);
        if ((pending || pendingMaker) && dropped) ++*dropped;
        replaced = std::exchange(pendingMaker, std::move(frame));
        pending.reset();
        if (posted) return false;
        posted = true;
        return true;
    }

    void deliver() override {
        std::shared_ptr<UIImage> frame;
        VideoFrameMaker maker;
        {
            std::lock_guard lock(mutex);
            frame = std::move(pending);
            maker = std::move(pendingMaker);
            pending.reset();
            pendingMaker = nullptr;
            posted = false;
        }
        auto v = std::static_pointer_cast<VideoFrameView>(view.lock());
        if (!v) return;
        if (frame) v->displayFrame(std::move(frame));
        else if (maker) v->displayFrame(std::move(maker));
    }

    void post();
    std::weak_ptr<Mailbox> shared_from_this_box;
};

void VideoFrameBatch::add(const std::shared_ptr<VideoFrameSink>& sink, VideoFrameMaker frame) {
    if (!sink || !sink->stageFrame(std::move(frame))) return;
    if (due_.capacity() == 0) due_.reserve(64);  // once: a batch seldom holds more streams
    due_.push_back(sink);
}

namespace {

struct Pacing {
    // Room for a display frame's sinks from the start: a list that grows when more streams than ever
    // meet in one frame would allocate in the middle of a class.
    static constexpr std::size_t kRoom = 64;
    Pacing() {
        waiting.reserve(kRoom);
        spareDue.reserve(kRoom);
    }
    std::mutex mutex;
    int displays = 0;
    std::vector<std::shared_ptr<VideoFrameSink>> waiting;
    std::vector<std::weak_ptr<VideoFrameGatherer>> gatherers;
    // Emptied lists kept for the next display frame, so one allocates nothing (main queue).
    std::vector<std::shared_ptr<VideoFrameSink>> spareDue;
    std::vector<std::shared_ptr<VideoFrameGatherer>> spareGatherers;
    // Without a display: the lists a delivery's task takes, each back here after its task ran.
    std::vector<std::unique_ptr<std::vector<std::shared_ptr<VideoFrameSink>>>> spareLists;
};

Pacing& pacing() {
    static auto* p = new Pacing;  // never destroyed: sinks may be handed in while statics go
    return *p;
}

void deliverAll(const std::vector<std::shared_ptr<VideoFrameSink>>& sinks) {
    for (const auto& sink : sinks) sink->deliver();
}

using SinkList = std::vector<std::shared_ptr<VideoFrameSink>>;

// Without a display: one main-queue task delivers the sinks `fill` puts into a kept list (back in the
// pacing once the task ran). The task holds only a pointer, inside the queue's function object.
template <class Fill>
void postDelivery(const Fill& fill) {
    std::unique_ptr<SinkList> list;
    {
        std::lock_guard lock(pacing().mutex);
        if (!pacing().spareLists.empty()) {
            list = std::move(pacing().spareLists.back());
            pacing().spareLists.pop_back();
        }
    }
    if (!list) list = std::make_unique<SinkList>();
    fill(*list);
    MainQueue::shared()->post([due = list.release()] {
        std::unique_ptr<SinkList> owned(due);
        deliverAll(*owned);
        owned->clear();
        std::lock_guard lock(pacing().mutex);
        if (pacing().spareLists.size() < 16) pacing().spareLists.push_back(std::move(owned));
    });
}

}  // namespace

void VideoFrameView::Mailbox::post() {
    auto self = shared_from_this_box.lock();
    if (!self || VideoFramePacing::hold(std::shared_ptr<VideoFrameSink>(self))) return;
    postDelivery([&](SinkList& list) { list.push_back(std::move(self)); });
}

void VideoFramePacing::attachDisplay() {
    std::lock_guard lock(pacing().mutex);
    ++pacing().displays;
}

void VideoFramePacing::detachDisplay() {
    std::vector<std::shared_ptr<VideoFrameSink>> left;
    {
        std::lock_guard lock(pacing().mutex);
        if (pacing().displays == 0 || --pacing().displays > 0) return;
        left.swap(pacing().waiting);
    }
    if (!left.empty()) MainQueue::shared()->post([left = std::move(left)] { deliverAll(left); });
}

std::size_t VideoFramePacing::deliverWaiting() {
    // A nested call (from a view's code) finds no spare lists and makes its own.
    auto gatherers = std::move(pacing().spareGatherers);
    auto due = std::move(pacing().spareDue);
    gatherers.clear();
    due.clear();
    {
        std::lock_guard lock(pacing().mutex);
        auto& all = pacing().gatherers;
        std::erase_if(all, [&](const std::weak_ptr<VideoFrameGatherer>& weak) {
            auto g = weak.lock();
            if (!g) return true;
            gatherers.push_back(std::move(g));
            return false;
        });
    }
    // What they gather waits with the rest (hold()) and is delivered below.
    for (const auto& g : gatherers) g->gatherFrames();
    gatherers.clear();
    {
        std::lock_guard lock(pacing().mutex);
        due.swap(pacing().waiting);
    }
    deliverAll(due);
    const std::size_t delivered = due.size();
    due.clear();
    pacing().spareDue = std::move(due);
    pacing().spareGatherers = std::move(gatherers);
    return delivered;
}

bool VideoFramePacing::displayAttached() {
    std::lock_guard lock(pacing().mutex);
    return pacing().displays > 0;
}

void VideoFramePacing::addGatherer(const std::shared_ptr<VideoFrameGatherer>& gatherer) {
    if (!gatherer) return;
    std::lock_guard lock(pacing().mutex);
    auto& all = pacing().gatherers;
    std::erase_if(all, [](const std::weak_ptr<VideoFrameGatherer>& weak) { return weak.expired(); });
    all.push_back(gatherer);
}

bool VideoFramePacing::hold(std::shared_ptr<VideoFrameSink> sink) {
    std::lock_guard lock(pacing().mutex);
    if (pacing().displays == 0) return false;
    pacing().waiting.push_back(std::move(sink));
    return true;
}

bool VideoFramePacing::hold(std::vector<std::shared_ptr<VideoFrameSink>>& sinks) {
    std::lock_guard lock(pacing().mutex);
    if (pacing().displays == 0) return false;
    auto& waiting = pacing().waiting;
    waiting.insert(waiting.end(), std::make_move_iterator(sinks.begin()), std::make_move_iterator(sinks.end()));
    sinks.clear();
    return true;
}

void VideoFrameBatch::commit() {
    if (due_.empty()) return;
    if (VideoFramePacing::hold(due_)) return;
    // The views' own queue, as each mailbox's delivery would be; the batch keeps the kept list's room.
    postDelivery([this](SinkList& list) {
        list.swap(due_);
        due_.clear();
    });
}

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
void VideoFrameView::pushFrame(VideoFrameMaker frame) { sink()->pushFrame(std::move(frame)); }

void VideoFrameView::displayFrame(std::shared_ptr<UIImage> frame) {
    if (!frame) return;
    maker_ = nullptr;
    current_ = std::move(frame);
    ++shown_;
    applyGravity();
    layer()->setContents(current_);
}

void VideoFrameView::displayFrame(VideoFrameMaker frame) {
    if (!frame) return;
    maker_ = std::move(frame);
    current_.reset();
    ++shown_;
    // Made when drawn (drawRect) or asked for; until then the layer shows no stale picture.
    if (layer()->contents()) layer()->setContents(nullptr);
    setNeedsDisplay();
}

bool VideoFrameView::makerFillsBounds() const {
    const CGRect b = bounds();
    return maker_ && maker_.width() > 0 && maker_.width() == b.width() && maker_.height() == b.height();
}

void VideoFrameView::drawRect(CGContext& context, CGRect rect) {
    (void)rect;
    if (layer()->contents()) return;  // a finished picture, drawn as the layer's contents
    {
        // A region draw that only touches the view (a neighbour's part) lets nothing through: the frame
        // is not made for it.
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(context.cairo(), &x1, &y1, &x2, &y2);
        const CGRect b = bounds();
        if (!(std::min(x2, b.maxX()) > std::max(x1, b.minX())) || !(std::min(y2, b.maxY()) > std::max(y1, b.minY()))) return;
    }
    if (makerFillsBounds()) {
        // Written straight where the picture would be painted (one copy of the pixels less); kept as it
        // is for the next draw.
        if (const auto pixels = context.writablePixels(bounds())) {
            if (maker_.write(pixels->data, pixels->stride)) {
                CGContext::markWritten(*pixels);
                ++writtenStraight_;
                return;
            }
            CGContext::markWritten(*pixels);
        }
    }
    const auto& frame = currentFrame();
    if (!frame || frame->isEmpty()) return;
    const char* gravity = contentMode() == UIViewContentMode::ScaleAspectFill ? "resizeAspectFill"
                          : contentMode() == UIViewContentMode::ScaleToFill   ? "resize"
                                                                              : "resizeAspect";
    frame->drawInRect(context, contentsRectForGravity(gravity, frame->size(), bounds()));
}

bool VideoFrameView::drawsOnlyUprightBoxes() const {
    if (layer()->contents()) return true;  // drawn as the layer's contents, which the renderer judges
    if (makerFillsBounds()) return true;
    const auto& frame = currentFrame();
    if (!frame || frame->isEmpty()) return true;
    const CGRect b = bounds();
    return frame->scale() == 1 && frame->pixelWidth() == b.width() && frame->pixelHeight() == b.height();
}

bool VideoFrameView::drawsOpaqueBounds() const {
    if (layer()->contents()) return false;  // drawn as the layer's contents, which the renderer judges
    if (makerFillsBounds()) return true;
    const auto& frame = currentFrame();
    if (!frame || frame->isEmpty() || cairo_surface_get_content(frame->cairoSurface()) != CAIRO_CONTENT_COLOR) return false;
    const CGRect b = bounds();
    return frame->scale() == 1 && frame->pixelWidth() == b.width() && frame->pixelHeight() == b.height();
}

const std::shared_ptr<UIImage>& VideoFrameView::currentFrame() const {
    if (maker_) {
        auto make = std::move(maker_);
        maker_ = nullptr;
        current_ = make();
    }
    return current_;
}

void VideoFrameView::clear() {
    maker_ = nullptr;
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
