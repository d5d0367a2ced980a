#pragma once

#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIView.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace qvt {

// Where decoded video frames go. Any thread may hand a frame in; the latest one wins and reaches the view
// on the main queue (frames arriving faster than the main queue turns are dropped, never queued).
class VideoFrameSink {
public:
    virtual ~VideoFrameSink() = default;
    virtual void pushFrame(std::shared_ptr<UIImage> frame) = 0;
};

// A view that shows the latest video frame in its content mode (fit by default; fill crops). Backgrounds
// show around a fitted frame; clear() shows the background alone again.
class VideoFrameView : public UIView, public VideoFrameSink {
public:
    explicit VideoFrameView(const CGRect& frame = CGRectZero);
    ~VideoFrameView() override;

    // Thread-safe.
    void pushFrame(std::shared_ptr<UIImage> frame) override;
    // Main thread: shows the frame at once.
    void displayFrame(std::shared_ptr<UIImage> frame);
    void clear();
    const std::shared_ptr<UIImage>& currentFrame() const { return current_; }
    // Frames shown, and frames handed in but replaced before they were shown.
    std::size_t framesShown() const { return shown_; }
    std::size_t framesDropped() const { return dropped_.load(); }
    // The sink to hand to frame sources: it keeps nothing of the view alive.
    std::shared_ptr<VideoFrameSink> sink();

    void setContentMode(UIViewContentMode mode);

private:
    struct Mailbox;
    void applyGravity();
    std::shared_ptr<Mailbox> mailbox_;
    std::shared_ptr<UIImage> current_;
    std::size_t shown_ = 0;
    std::atomic<std::size_t> dropped_{0};
};

}  // namespace qvt
