/*
 * Carries received video frames from the threads that hand them in to the main queue, and puts
 * them into the kit's view. A frame goes through `take`, which turns it into a picture maker and
 * gives it to its read batch or to `pushFrame`. `stageFrame` keeps one pending frame under the
 * mutex, and `deliver` takes it out and shows it.
 */
#include "Platform/Zego/KitFrameSink.h"

#include "Platform/MediaService/MediaTestCard.h"
#include "Platform/Runtime/MainQueue.h"

#include <utility>

namespace qvt {

void KitFrameSink::pushFrame(std::shared_ptr<UIImage> frame) {
    if (frame) pushFrame(VideoFrameMaker([frame] { return frame; }));
}

void KitFrameSink::pushFrame(VideoFrameMaker frame) {
    // The block holds the sink weakly, so a sink dropped before the main queue runs it shows
    // nothing.
    if (!stageFrame(std::move(frame))) return;
    std::weak_ptr<KitFrameSink> weak = weak_from_this();
    MainQueue::shared()->post([weak] {
        if (auto self = weak.lock()) self->deliver();
    });
}

bool KitFrameSink::stageFrame(VideoFrameMaker frame) {
    if (!frame) return false;
    VideoFrameMaker replaced;  // let go of outside the lock
    std::lock_guard lock(mutex_);
    replaced = std::exchange(pending_, std::move(frame));
    // A delivery is already due and will find the newer frame. With three frames staged before it
    // runs, the first returns true, the other two return false, and only the third is shown.
    if (posted_) return false;
    posted_ = true;
    return true;
}

void KitFrameSink::deliver() {
    VideoFrameMaker frame;
    {
        std::lock_guard lock(mutex_);
        frame = std::exchange(pending_, nullptr);
        // Cleared under the same lock that empties `pending_`, so a frame staged from here on asks
        // for a delivery of its own.
        posted_ = false;
    }
    // Runs without the lock, so `show_` may stage another frame without deadlock.
    if (frame) show_(std::move(frame));
}

void KitFrameSink::take(const ZegoMediaVideoFrame& frame) {
    auto picture = pictureOf(frame);
    if (!picture) return;
    if (frame.batch) frame.batch->add(shared_from_this(), std::move(picture));
    else pushFrame(std::move(picture));
}

VideoFrameMaker pictureOf(const ZegoMediaVideoFrame& frame) {
    if (!frame.data.empty()) return videoFrameMakerFor(frame.format, frame.width, frame.height, frame.data);
    if (frame.pixels.empty()) return nullptr;
    return videoFrameMakerFor(MediaVideoFormatBGRA, frame.width, frame.height, MediaBytes(frame.pixels));
}

void showKitFrame(const std::shared_ptr<UIView>& view, std::shared_ptr<VideoFrameView>& render, VideoFrameMaker frame,
                  std::optional<int> viewMode) {
    if (!view) return;
    if (!render) {
        render = std::make_shared<VideoFrameView>();
        render->setBackgroundColor(UIColor::clearColor());
    }
    // Any value other than 1 or 2 fits, so 0 and 7 both give ScaleAspectFit.
    const UIViewContentMode mode = !viewMode || *viewMode == 2 ? UIViewContentMode::ScaleToFill
                                   : *viewMode == 1            ? UIViewContentMode::ScaleAspectFill
                                                               : UIViewContentMode::ScaleAspectFit;
    if (render->contentMode() != mode) render->setContentMode(mode);
    if (render->superview() != view) view->addSubview(render);
    // The view may have been laid out anew since the last frame: the picture follows it.
    if (render->frame() != view->bounds()) render->setFrame(view->bounds());
    render->displayFrame(std::move(frame));
}

}  // namespace qvt
