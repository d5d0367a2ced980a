/*
 * Turns property changes made inside an animation block into layer animations. While the block
 * runs, its context lies on top of a stack, and recordLayerChange stores the old value of each
 * changed layer property there. When the block returns, the stored values are compared with the
 * layers' model values, and each real difference becomes one CABasicAnimation. The animations of a
 * block share a Group that decides when the completion runs. The enabled flag and the depth
 * counter switch the recording off, so changes then apply directly.
 */
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/AnimationContext.h"
#include "Platform/UIKit/UIView.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qvt {

namespace {

struct Capture {
    // Weak, so a layer dropped before the block ends is skipped rather than kept alive by its
    // record.
    std::weak_ptr<CALayer> layer;
    std::string keyPath;
    CAAnimationValue from;
};

struct Context {
    std::vector<Capture> captures;
};

// The innermost running block is at the back, so a nested block collects its own changes and the
// outer one resumes when it is popped.
std::vector<Context>& contexts() {
    static std::vector<Context> stack;
    return stack;
}

bool animationsEnabled = true;
// A counter rather than a flag, so that leaving an inner unanimated block does not switch
// recording on again inside an outer one.
int withoutAnimationDepth = 0;

// The completion of one block: it runs once, with false as soon as any of its animations is removed.
struct Group {
    std::function<void(bool)> completion;
    std::size_t pending = 0;
    bool done = false;

    // With pending at 2, the first true lowers it to 1 and returns, and the second brings it to 0
    // and runs the completion with true. A false skips the count and completes at once; done then
    // swallows the ends still to come.
    void ended(bool finished) {
        if (done) return;
        if (finished && --pending > 0) return;
        done = true;
        auto c = std::move(completion);
        if (c) c(finished);
    }
};

bool sameValue(const CAAnimationValue& a, const CAAnimationValue& b) { return a == b; }

CAMediaTimingFunction curveOf(UIViewAnimationOptions options) {
    // The curve sits in bits 16 and 17: options of 0x20000 shift down to 2, which is EaseOut. Zero
    // falls to the default.
    switch ((options >> 16) & 0x3) {
        case 1: return CAMediaTimingFunction::EaseIn;
        case 2: return CAMediaTimingFunction::EaseOut;
        case 3: return CAMediaTimingFunction::Linear;
        default: return CAMediaTimingFunction::EaseInEaseOut;
    }
}

void completeLater(TimeInterval after, std::function<void(bool)> completion) {
    if (!completion) return;
    auto run = [completion = std::move(completion)] { completion(true); };
    // Even without a wait the completion goes through the main queue, so it does not run inside
    // the call that asked for it.
    if (after > 0) {
        dispatchAfter(after, run);
    } else {
        dispatchMain(run);
    }
}

}  // namespace

namespace detail {

bool animationCaptureActive() {
    return !contexts().empty() && animationsEnabled && withoutAnimationDepth == 0 && !CATransaction::disableActions();
}

void recordLayerChange(CALayer& layer, const char* keyPath, CAAnimationValue oldValue) {
    if (!animationCaptureActive()) return;
    // Only the innermost block records the change. If it moves an opacity from 1 to 0.5 and then
    // 0.2, the record keeps 1, and the end value is read later.
    auto& captures = contexts().back().captures;
    for (const auto& c : captures)
        if (c.keyPath == keyPath && c.layer.lock().get() == &layer) return;  // the first value counts
    auto weak = layer.weak_from_this();
    // A layer that no shared_ptr owns cannot be tracked weakly, so its change is applied without
    // animation.
    if (weak.expired()) return;
    captures.push_back({weak, keyPath, std::move(oldValue)});
}

}  // namespace detail

void UIView::animateWithDuration(TimeInterval duration, TimeInterval delay, UIViewAnimationOptions options,
                                 const std::function<void()>& animations, std::function<void(bool finished)> completion) {
    // The isfinite test is needed for NaN, which would pass a plain comparison with zero.
    if (!std::isfinite(duration) || duration < 0) duration = 0;
    if (!std::isfinite(delay) || delay < 0) delay = 0;
    const bool animate = duration > 0 && animationsEnabled && withoutAnimationDepth == 0;
    if (!animate) {
        if (animations) {
            // The raised depth also reaches animation blocks nested in this one: they take this
            // same path, and an enclosing block records nothing from here.
            ++withoutAnimationDepth;
            animations();
            --withoutAnimationDepth;
        }
        // The completion keeps its timing without animation: a delay of 0.1 and a duration of 0.3
        // still give 0.4 seconds.
        completeLater(delay + duration, std::move(completion));
        return;
    }
    contexts().emplace_back();
    if (animations) animations();
    // Fetched afresh after the block, because nested blocks may have made the vector reallocate.
    // The context is popped before animations are built, so nothing below is recorded into it.
    Context context = std::move(contexts().back());
    contexts().pop_back();

    struct Pending {
        std::shared_ptr<CALayer> layer;
        std::shared_ptr<CABasicAnimation> animation;
    };
    std::vector<Pending> pending;
    for (auto& capture : context.captures) {
        auto layer = capture.layer.lock();
        if (!layer) continue;
        const CAAnimationValue to = layer->modelValue(capture.keyPath);
        CAAnimationValue from = capture.from;
        if (options & UIViewAnimationOptionBeginFromCurrentState) {
            // Start where a running animation of the property shows it now.
            if (layer->animationForKey(capture.keyPath)) from = layer->presentationValue(capture.keyPath);
        }
        // A property set back to its starting value needs no animation and does not count towards
        // the completion.
        if (sameValue(from, to)) continue;
        auto animation = CABasicAnimation::animationWithKeyPath(capture.keyPath);
        animation->fromValue = from;
        animation->toValue = to;
        animation->duration = duration;
        animation->beginTime = delay;
        animation->timingFunction = curveOf(options);
        // The model already holds the end value, so during the delay this fill keeps the start
        // value on show.
        animation->fillMode = "backwards";
        if (options & UIViewAnimationOptionRepeat) animation->repeatCount = std::numeric_limits<double>::infinity();
        animation->autoreverses = (options & UIViewAnimationOptionAutoreverse) != 0;
        pending.push_back({layer, animation});
    }
    if (pending.empty()) {
        completeLater(delay + duration, std::move(completion));
        return;
    }
    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    // The full count is set before the first animation is added, so an early end cannot complete
    // the group while others are still to be added.
    group->pending = pending.size();
    for (auto& p : pending) {
        p.animation->completion = [group](bool finished) { group->ended(finished); };
        // A running animation of the same property gives way (its block completes with false).
        p.layer->addAnimation(p.animation, p.animation->keyPath);
    }
}

void UIView::animateWithDuration(TimeInterval duration, const std::function<void()>& animations,
                                 std::function<void(bool finished)> completion) {
    animateWithDuration(duration, 0, UIViewAnimationOptionNone, animations, std::move(completion));
}

void UIView::performWithoutAnimation(const std::function<void()>& actions) {
    // Inside an animated block, changes made by these actions are not recorded and so jump to
    // their end values, while the rest of the block still animates.
    ++withoutAnimationDepth;
    if (actions) actions();
    --withoutAnimationDepth;
}

void UIView::setAnimationsEnabled(bool enabled) { QVT_ASSERT_MAIN_QUEUE(); animationsEnabled = enabled; }

bool UIView::areAnimationsEnabled() { return animationsEnabled; }

}  // namespace qvt
