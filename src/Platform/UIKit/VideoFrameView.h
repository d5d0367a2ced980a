#pragma once

#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIView.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qvt {

// A frame not made into an image yet: called on the main queue, once, if and when the frame is needed.
using VideoFrameMaker = std::function<std::shared_ptr<UIImage>()>;

// Where decoded video frames go. Any thread may hand a frame in; the latest one wins and reaches the view
// on the main queue (frames arriving faster than the main queue turns are dropped, never queued).
class VideoFrameSink {
public:
    virtual ~VideoFrameSink() = default;
    virtual void pushFrame(std::shared_ptr<UIImage> frame) = 0;
    // A frame made into an image only when the view's picture is needed (drawn, or currentFrame()).
    virtual void pushFrame(VideoFrameMaker frame) = 0;
    // For VideoFrameBatch: takes the frame like pushFrame but leaves its delivery to the caller, who runs
    // deliver() on the main queue when this answers true (no delivery of this sink is on its way yet).
    virtual bool stageFrame(VideoFrameMaker frame) {
        pushFrame(std::move(frame));
        return false;
    }
    virtual void deliver() {}
};

// Frames for several sinks that arrived together: each sink keeps its latest as pushFrame would, and one
// main-queue task delivers them all instead of one task (and one wake-up of the main thread) per sink.
// Used by one thread at a time.
class VideoFrameBatch {
public:
    VideoFrameBatch() = default;
    VideoFrameBatch(const VideoFrameBatch&) = delete;
    VideoFrameBatch& operator=(const VideoFrameBatch&) = delete;
    // Commits what is left: a staged sink takes no new delivery until its pending one ran.
    ~VideoFrameBatch() { commit(); }

    void add(const std::shared_ptr<VideoFrameSink>& sink, VideoFrameMaker frame);
    // Posts the delivery of what add() gathered (nothing when no sink needs one).
    void commit();

private:
    std::vector<std::shared_ptr<VideoFrameSink>> due_;
};

// A view that shows the latest video frame in its content mode (fit by default; fill crops). Backgrounds
// show around a fitted frame; clear() shows the background alone again.
class VideoFrameView : public UIView, public VideoFrameSink {
public:
    explicit VideoFrameView(const CGRect& frame = CGRectZero);
    ~VideoFrameView() override;

    // Thread-safe.
    void pushFrame(std::shared_ptr<UIImage> frame) override;
    void pushFrame(VideoFrameMaker frame) override;
    // Main thread: shows the frame at once.
    void displayFrame(std::shared_ptr<UIImage> frame);
    void displayFrame(VideoFrameMaker frame);
    void clear();
    // The picture shown (made now from a frame that was not needed yet).
    const std::shared_ptr<UIImage>& currentFrame() const;
    // Frames shown, and frames handed in but replaced before they were shown.
    std::size_t framesShown() const { return shown_; }
    std::size_t framesDropped() const { return dropped_.load(); }
    // The sink to hand to frame sources: it keeps nothing of the view alive.
    std::shared_ptr<VideoFrameSink> sink();

    void setContentMode(UIViewContentMode mode);
    // Draws a frame that was not made yet (made now, once); a finished picture is the layer's contents.
    void drawRect(CGContext& context, CGRect rect) override;
    // A frame of the view's size in points, one pixel each (a frame not made yet is made now).
    bool drawsOnlyUprightBoxes() const override;
    // An opaque frame of the view's size (as frames from the kits are).
    bool drawsOpaqueBounds() const override;

private:
    struct Mailbox;
    void applyGravity();
    std::shared_ptr<Mailbox> mailbox_;
    mutable std::shared_ptr<UIImage> current_;
    mutable VideoFrameMaker maker_;
    std::size_t shown_ = 0;
    std::atomic<std::size_t> dropped_{0};
};

}  // namespace qvt
