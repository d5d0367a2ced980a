/*
 * Plays a list of images by setting them one after another as a layer's contents. startAnimating()
 * saves the layer's contents and shows step 0; each step then schedules the next by the clock
 * until the repeats run out or stopAnimating() is called, and both ends put the saved contents
 * back.
 */
#include "Platform/UIKit/SequenceAnimation.h"

#include <algorithm>
#include <cmath>

namespace qvt {

UIImageSequenceAnimation::~UIImageSequenceAnimation() { next_.cancel(); }

TimeInterval UIImageSequenceAnimation::frameDuration() const {
    if (animationImages.empty()) return 0;
    // Without a duration the images run at 30 a second: 12 images take 0.4 s in total.
    const TimeInterval total = animationDuration > 0 ? animationDuration : animationImages.size() / 30.0;
    return total / animationImages.size();
}

void UIImageSequenceAnimation::startAnimating() {
    if (animationImages.empty()) return;
    auto layer = layer_.lock();
    if (!layer) return;
    next_.cancel();
    // A restart while playing keeps the contents saved first; the layer now holds a frame of the
    // animation.
    if (!animating_) resting_ = layer->contents();
    animating_ = true;
    start_ = monotonicNow();
    // 3 images repeated twice give 6 steps, numbered 0 to 5; 0 means endless.
    totalSteps_ = animationRepeatCount > 0 ? animationImages.size() * static_cast<std::size_t>(animationRepeatCount) : 0;
    show(0);
}

void UIImageSequenceAnimation::show(std::size_t step) {
    auto layer = layer_.lock();
    if (!layer || !animating_) return;
    if (totalSteps_ != 0 && step >= totalSteps_) return finish(true);
    frame_ = step % animationImages.size();
    layer->setContents(animationImages[frame_]);
    // Counted from the start, not from the previous frame, so small delays don't add up.
    const TimeInterval due = start_ + frameDuration() * static_cast<double>(step + 1);
    next_ = dispatchAfter(due - monotonicNow(), [weak = weak_from_this(), step] {
        if (auto self = weak.lock()) self->show(self->stepAt(monotonicNow(), step + 1));
    });
}

// A turn that comes late shows the frame of its time, skipping the ones it missed, as a display does.
std::size_t UIImageSequenceAnimation::stepAt(TimeInterval now, std::size_t next) const {
    const TimeInterval frame = frameDuration();
    if (!(frame > 0) || !(now > start_)) return next;
    // A small margin: a turn on its frame's deadline must not round down to the frame before.
    const double elapsed = std::floor((now - start_) / frame + 1e-6);
    // Converting a double too large for size_t is undefined, so such a value falls back to the
    // next step.
    if (!(elapsed < 1e15)) return next;
    // With 0.1 s frames, a turn due for step 1 that comes at 0.35 s gives step 3.
    return std::max(next, static_cast<std::size_t>(elapsed));
}

void UIImageSequenceAnimation::stopAnimating() { finish(false); }

void UIImageSequenceAnimation::finish(bool byItself) {
    if (!animating_) return;
    next_.cancel();
    animating_ = false;
    frame_ = 0;
    if (auto layer = layer_.lock()) layer->setContents(resting_);
    // Called last, with the state already reset, so the callback may start the animation again.
    if (byItself && onFinished) onFinished();
}

}  // namespace qvt
