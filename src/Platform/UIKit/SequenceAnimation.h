#pragma once

#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/CALayer.h"

#include <functional>
#include <memory>
#include <vector>

namespace qvt {

class UIImage;

// Shows pictures one after another on a layer's contents, on the clock: the frame animation behind image
// views (animationImages, animationDuration, animationRepeatCount). Frames keep a fixed schedule from the
// start, so a late turn of the main queue does not stretch the animation: it shows the frame of its
// time. When it stops (by itself or by stopAnimating) the layer shows its resting picture again.
class UIImageSequenceAnimation : public std::enable_shared_from_this<UIImageSequenceAnimation> {
public:
    explicit UIImageSequenceAnimation(std::weak_ptr<CALayer> layer) : layer_(std::move(layer)) {}
    ~UIImageSequenceAnimation();

    std::vector<std::shared_ptr<UIImage>> animationImages;
    // One run through all frames; 0 means 1/30 s per frame.
    TimeInterval animationDuration = 0;
    // Runs through the frames; 0 means until stopped.
    int animationRepeatCount = 0;
    // Runs once when the animation ran out by itself (not when stopped).
    std::function<void()> onFinished;

    // Starts from the first frame (again, when already running). Without pictures nothing happens.
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The frame shown now (0 when not animating).
    std::size_t currentFrame() const { return frame_; }
    // The picture shown when not animating; the image view updates it while an animation runs.
    void setRestingContents(std::shared_ptr<UIImage> image) { QVT_ASSERT_MAIN_QUEUE(); resting_ = std::move(image); }
    TimeInterval frameDuration() const;

private:
    void show(std::size_t step);
    std::size_t stepAt(TimeInterval now, std::size_t next) const;
    void finish(bool byItself);

    std::weak_ptr<CALayer> layer_;
    std::shared_ptr<UIImage> resting_;
    bool animating_ = false;
    std::size_t frame_ = 0;
    std::size_t totalSteps_ = 0;  // 0: endless
    TimeInterval start_ = 0;
    DelayedCall next_;
};

}  // namespace qvt
