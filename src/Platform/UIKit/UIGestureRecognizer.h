#pragma once

#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/TargetAction.h"
#include "Platform/UIKit/UIResponder.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace qvt {

class UIView;
class UIGestureRecognizer;

enum class UIGestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };
// A discrete gesture ends in one step.
inline constexpr UIGestureRecognizerState UIGestureRecognizerStateRecognized = UIGestureRecognizerState::Ended;

// Optional say over a recogniser. The defaults are what an absent delegate means.
class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
        (void)recognizer;
        return true;
    }
    virtual bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) {
        (void)recognizer, (void)touch;
        return true;
    }
    virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWith(UIGestureRecognizer& recognizer,
                                                                    UIGestureRecognizer& other) {
        (void)recognizer, (void)other;
        return false;
    }
    virtual bool gestureRecognizerShouldRequireFailureOf(UIGestureRecognizer& recognizer, UIGestureRecognizer& other) {
        (void)recognizer, (void)other;
        return false;
    }
    virtual bool gestureRecognizerShouldBeRequiredToFailBy(UIGestureRecognizer& recognizer,
                                                           UIGestureRecognizer& other) {
        (void)recognizer, (void)other;
        return false;
    }
};

// Turns touches on its view (and the view's subviews) into a gesture with states; its actions run on every
// state change a gesture reports (began, changed, ended or recognised, cancelled). Recognisers see touches
// before the views do; one that begins or recognises cancels its touches in the views
// (cancelsTouchesInView) and makes the others that may not run with it fail.
class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    UIGestureRecognizer();
    virtual ~UIGestureRecognizer();
    UIGestureRecognizer(const UIGestureRecognizer&) = delete;
    UIGestureRecognizer& operator=(const UIGestureRecognizer&) = delete;

    // An action that lives as long as the recogniser.
    void addTarget(std::function<void(UIGestureRecognizer&)> action) { QVT_ASSERT_MAIN_QUEUE(); actions_.add(nullptr, std::move(action)); }
    // An action that ends when `owner` goes; it gets the owner.
    template <class Owner, class Action>
        requires std::invocable<Action&, Owner&, UIGestureRecognizer&>
    void addTarget(const std::shared_ptr<Owner>& owner, Action action) {
        actions_.add(owner, std::function<void(Owner&, UIGestureRecognizer&)>(std::move(action)));
    }
    void removeTarget(const void* owner) { QVT_ASSERT_MAIN_QUEUE(); actions_.remove(owner); }

    UIGestureRecognizerState state() const { return state_; }
    UIView* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    // Disabling cancels a gesture in progress.
    void setEnabled(bool enabled);
    bool cancelsTouchesInView = true;
    // While this recogniser may still succeed, the views are not told that its touches began (or
    // ended); they are told once it fails, and never when it succeeds and cancels touches in the view.
    bool delaysTouchesBegan = false;
    bool delaysTouchesEnded = false;
    std::weak_ptr<UIGestureRecognizerDelegate> delegate;

    // This recogniser waits until `other` has failed, and fails itself when `other` succeeds.
    void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other);

    // The centroid of the touches down (the last one known once they are up).
    CGPoint locationInView(const UIView* view) const;
    std::size_t numberOfTouches() const { return touches_.size(); }
    CGPoint locationOfTouch(std::size_t index, const UIView* view) const;

    // ---- For subclasses ----
    virtual void touchesBegan(const UITouchSet& touches, UIEvent& event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent& event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent& event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent& event);
    // Back to the possible state after a gesture ended or failed.
    virtual void reset() {}
    // Still in the possible state with no finger down, waiting for a next tap.
    virtual bool awaitsMoreTouches() const { return false; }

    // ---- Used by windows and views ----
    // Whether it takes a new touch at all (enabled, attached, not finished, the delegate agrees).
    bool acceptsTouch(UITouch& touch);
    void dispatchTouches(UITouchPhase phase, const UITouchSet& touches, UIEvent& event);
    void detachedFromView();
    // Settles every recogniser that finished or can no longer succeed.
    static void sweep();
    // Whether a touch's beginning (or end) is held back from the views by a recogniser fed that touch
    // that may still succeed.
    static bool holdsBack(const UITouch& touch, bool began);

    // Moves the gesture on (subclasses and tests). Leaving the possible state may be held back (a recogniser
    // this one requires to fail is still undecided), refused (a delegate or view says no, or a running
    // gesture excludes this one: then it fails), or granted.
    void setState(UIGestureRecognizerState state);

protected:
    const UITouchSet& trackedTouches() const { return touches_; }
    // Stops tracking `touch`.
    void ignoreTouch(std::shared_ptr<UITouch> touch);
    CGPoint centroidInWindow() const;
    TimeInterval now() const;

private:
    friend class UIView;
    friend class UIWindow;
    bool mayLeavePossible(bool& wait);
    void enter(UIGestureRecognizerState state);
    void resolvePending();
    void sendActions();
    void resetInternal();
    bool requiresFailureOf(UIGestureRecognizer& other);
    bool simultaneousWith(UIGestureRecognizer& other);
    // Only recognisers fed the same fingers compete.
    bool sharesTouchWith(const UIGestureRecognizer& other) const;

    UIGestureRecognizerState state_ = UIGestureRecognizerState::Possible;
    std::optional<UIGestureRecognizerState> pending_;
    UIView* view_ = nullptr;
    bool enabled_ = true;
    UITouchSet touches_;
    CGPoint lastCentroid_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> failureRequirements_;
    TargetActionList<UIGestureRecognizer&> actions_;
};

using UIGestureRecognizerPtr = std::shared_ptr<UIGestureRecognizer>;

// One or more taps of one or more fingers. Between taps of a multi-tap, the next tap must come down within
// 0.35 s of the previous lift; a finger that moves more than 10 points fails the tap.
class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    static constexpr TimeInterval kMaximumTapInterval = 0.35;
    static constexpr CGFloat kAllowableMovement = 10;
    // How far later taps of a multi-tap may land from the first.
    static constexpr CGFloat kAllowableTapDistance = 45;

    unsigned numberOfTapsRequired = 1;
    unsigned numberOfTouchesRequired = 1;

    void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent& event) override;
    void reset() override;
    bool awaitsMoreTouches() const override { return taps_ > 0 && state() == UIGestureRecognizerState::Possible; }

private:
    unsigned taps_ = 0;
    std::size_t fingersThisTap_ = 0;
    CGPoint firstTapPoint_;
    std::vector<std::pair<const UITouch*, CGPoint>> starts_;
    DelayedCall interval_;
};

// A press held for minimumPressDuration (on the clock) without moving more than allowableMovement; it
// begins then, changes as the fingers move and ends when they lift.
class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    TimeInterval minimumPressDuration = 0.5;
    CGFloat allowableMovement = 10;
    unsigned numberOfTouchesRequired = 1;

    void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent& event) override;
    void reset() override;

private:
    DelayedCall timer_;
    CGPoint start_;
};

// A drag of minimumNumberOfTouches…maximumNumberOfTouches fingers; it begins once their centroid moved 10
// points. The translation counts from where the fingers came down (or from the last setTranslation).
class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    static constexpr CGFloat kHysteresis = 10;

    unsigned minimumNumberOfTouches = 1;
    unsigned maximumNumberOfTouches = std::numeric_limits<unsigned>::max();

    CGPoint translationInView(const UIView* view) const;
    void setTranslation(CGPoint translation, const UIView* view);
    // Points per second in `view`'s coordinates, from the last two movements on the clock.
    CGPoint velocityInView(const UIView* view) const;

    void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent& event) override;
    void reset() override;

private:
    void rebase(CGPoint centroid);
    CGPoint base_;        // centroid the current translation counts from (window)
    CGPoint offset_;      // translation carried over from setTranslation or a change of fingers (window)
    CGPoint start_;       // centroid when the fingers came down, for the hysteresis
    CGPoint velocity_;    // window points per second
    CGPoint lastPoint_;
    TimeInterval lastTime_ = 0;
};

// Two fingers moving apart or together: scale is the ratio of their distance to the distance when the
// pinch began (times the scale last set). Begins once the distance changed by 5 points.
class UIPinchGestureRecognizer : public UIGestureRecognizer {
public:
    static constexpr CGFloat kHysteresis = 5;

    CGFloat scale() const { return scale_; }
    // Rebases: from now on scale counts from `scale` at the current distance.
    void setScale(CGFloat scale);
    // Scale per second.
    CGFloat velocity() const { return velocity_; }

    void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent& event) override;
    void reset() override;

private:
    CGFloat distance() const;
    CGFloat scale_ = 1;
    CGFloat baseScale_ = 1;
    CGFloat baseDistance_ = 0;
    CGFloat startDistance_ = 0;
    CGFloat velocity_ = 0;
    TimeInterval lastTime_ = 0;
};

}  // namespace qvt
