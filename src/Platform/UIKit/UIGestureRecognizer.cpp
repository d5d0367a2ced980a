/*
 * Turns streams of finger touches into tap, long press, pan and pinch gestures and settles which
 * of several competing recognisers wins. Touch delivery enters through dispatchTouches, which
 * updates the tracked fingers, joins the shared arena and calls the subclass hooks; these ask for
 * a new state through setState. That request is checked against delegates, views, running rivals
 * and failure requirements, then carried out by enter, put off as pending, or turned into a
 * failure. Entering a state can fail rivals, send actions and wake recognisers that were waiting.
 * Finished recognisers stay in the arena until their fingers have lifted and sweep resets them for
 * the next sequence.
 */
#include "Platform/UIKit/UIGestureRecognizer.h"

#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/UIWindow.h"

#include <algorithm>
#include <cmath>

namespace qvt {

namespace {

// Recognisers that take part in the current touch sequence (or still wait for a decision).
std::vector<UIGestureRecognizerPtr>& arena() {
    // The list holds strong references, so a member lives until sweep or detachedFromView takes it
    // out. Callbacks can change the list, so loops that call out walk over a copy.
    static std::vector<UIGestureRecognizerPtr> members;
    return members;
}

bool inArena(const UIGestureRecognizer* r) {
    return std::any_of(arena().begin(), arena().end(), [&](auto& m) { return m.get() == r; });
}

void joinArena(const UIGestureRecognizerPtr& r) {
    if (!inArena(r.get())) arena().push_back(r);
}

bool isRunning(UIGestureRecognizerState s) {
    return s == UIGestureRecognizerState::Began || s == UIGestureRecognizerState::Changed;
}

bool isFinished(UIGestureRecognizerState s) {
    return s == UIGestureRecognizerState::Ended || s == UIGestureRecognizerState::Cancelled ||
           s == UIGestureRecognizerState::Failed;
}

CGFloat distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A vector in window coordinates as seen in `view`.
CGPoint vectorInView(CGPoint v, const UIView* view) {
    if (!view) return v;
    // Subtracting the converted origin leaves the view's scale and rotation in the result but
    // removes its position. For a view placed at (100, 50), the vector (10, 0) gives (-90, -50)
    // minus (-100, -50), which is (10, 0) again.
    const CGPoint o = view->convertPointFromView({0, 0}, nullptr);
    const CGPoint p = view->convertPointFromView(v, nullptr);
    return {p.x - o.x, p.y - o.y};
}

CGPoint vectorFromView(CGPoint v, const UIView* view) {
    if (!view) return v;
    const CGPoint o = view->convertPointToView({0, 0}, nullptr);
    const CGPoint p = view->convertPointToView(v, nullptr);
    return {p.x - o.x, p.y - o.y};
}

}  // namespace

UIGestureRecognizer::UIGestureRecognizer() = default;
UIGestureRecognizer::~UIGestureRecognizer() = default;

TimeInterval UIGestureRecognizer::now() const { return monotonicNow(); }

void UIGestureRecognizer::setEnabled(bool enabled) {
    QVT_ASSERT_MAIN_QUEUE();
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled) return;
    // The actions sent by enter may drop the last outside reference, so one is held to the end.
    // Locking the weak pointer gives null instead of throwing when no shared_ptr owns the object.
    auto keep = weak_from_this().lock();
    if (isRunning(state_)) {
        enter(UIGestureRecognizerState::Cancelled);
    } else if (state_ == UIGestureRecognizerState::Possible && inArena(this)) {
        // Failing openly, rather than just leaving, lets recognisers that wait for this one
        // decide.
        enter(UIGestureRecognizerState::Failed);
    }
    // sweep skips members that still have fingers, so the touches must go first for this one to be
    // removed and reset.
    touches_.clear();
    sweep();
}

void UIGestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other) {
    // Null and the recogniser itself are ignored; waiting for its own failure could never be
    // resolved.
    if (other && other.get() != this) failureRequirements_.push_back(other);
}

CGPoint UIGestureRecognizer::centroidInWindow() const {
    // With no finger left the last known centre is returned, so a location can still be asked for
    // after the lift.
    if (touches_.empty()) return lastCentroid_;
    CGPoint c;
    for (const auto& t : touches_) {
        c.x += t->locationInWindow().x;
        c.y += t->locationInWindow().y;
    }
    return {c.x / touches_.size(), c.y / touches_.size()};
}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
    const CGPoint p = centroidInWindow();
    return view ? view->convertPointFromView(p, nullptr) : p;
}

CGPoint UIGestureRecognizer::locationOfTouch(std::size_t index, const UIView* view) const {
    if (index >= touches_.size()) return CGPointZero;
    return touches_[index]->locationInView(view);
}

void UIGestureRecognizer::ignoreTouch(std::shared_ptr<UITouch> touch) {
    // The centre is saved before the touch goes, while it still counts. The pointer is taken by
    // value because a caller may pass an element of touches_ itself, which the removal below
    // shifts around.
    lastCentroid_ = centroidInWindow();
    touches_.erase(std::remove(touches_.begin(), touches_.end(), touch), touches_.end());
    auto& list = touch->recognizers_;
    // The touch forgets this recogniser too, so holdsBack no longer considers it for that touch.
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& w) { return w.lock().get() == this; }), list.end());
}

bool UIGestureRecognizer::acceptsTouch(UITouch& touch) {
    // A recogniser with a pending decision or a finished gesture takes no new fingers; it has to
    // be reset first.
    if (!enabled_ || !view_ || pending_ || isFinished(state_)) return false;
    if (auto d = delegate.lock(); d && !d->gestureRecognizerShouldReceiveTouch(*this, touch)) return false;
    return true;
}

void UIGestureRecognizer::dispatchTouches(UITouchPhase phase, const UITouchSet& all, UIEvent& event) {
    auto keep = shared_from_this();
    if (!enabled_ || !view_) return;
    // Only touches this recogniser still tracks (a reset or ignoreTouch drops them).
    UITouchSet touches;
    for (const auto& t : all)
        if (phase == UITouchPhase::Began || std::find(touches_.begin(), touches_.end(), t) != touches_.end())
            touches.push_back(t);
    if (touches.empty()) return;
    switch (phase) {
        case UITouchPhase::Began:
            // Fingers are added before the hook runs, so in touchesBegan trackedTouches() already
            // contains the new ones.
            for (auto& t : touches)
                if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
            joinArena(keep);
            // A finished recogniser goes on tracking its fingers without getting the hooks. This
            // keeps it in the arena, in its final state, until the last finger lifts.
            if (!isFinished(state_)) touchesBegan(touches, event);
            break;
        case UITouchPhase::Moved:
        case UITouchPhase::Stationary:
            if (!isFinished(state_)) touchesMoved(touches, event);
            break;
        case UITouchPhase::Ended:
        case UITouchPhase::Cancelled:
            if (!isFinished(state_)) {
                if (phase == UITouchPhase::Ended) touchesEnded(touches, event);
                else touchesCancelled(touches, event);
            }
            // Lifted fingers are removed only after the hook. The touchesEnded methods rely on
            // this: they compare the tracked count with the lifting count to see whether fingers
            // remain.
            lastCentroid_ = centroidInWindow();
            for (auto& t : touches) touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
            break;
    }
}

void UIGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent&) {}
void UIGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent&) {}
void UIGestureRecognizer::touchesEnded(const UITouchSet&, UIEvent&) {}
void UIGestureRecognizer::touchesCancelled(const UITouchSet&, UIEvent&) {
    setState(isRunning(state_) ? UIGestureRecognizerState::Cancelled : UIGestureRecognizerState::Failed);
}

bool UIGestureRecognizer::requiresFailureOf(UIGestureRecognizer& other) {
    // The dependency can come from three places: an explicit requirement, this recogniser's
    // delegate, or the other one's delegate. Expired requirements lock to null and match nothing.
    for (auto& w : failureRequirements_)
        if (w.lock().get() == &other) return true;
    if (auto d = delegate.lock(); d && d->gestureRecognizerShouldRequireFailureOf(*this, other)) return true;
    if (auto d = other.delegate.lock(); d && d->gestureRecognizerShouldBeRequiredToFailBy(other, *this)) return true;
    return false;
}

bool UIGestureRecognizer::sharesTouchWith(const UIGestureRecognizer& other) const {
    for (const auto& t : touches_)
        if (std::find(other.touches_.begin(), other.touches_.end(), t) != other.touches_.end()) return true;
    return false;
}

bool UIGestureRecognizer::simultaneousWith(UIGestureRecognizer& other) {
    // A yes from either delegate is enough; without one, two recognisers sharing a touch exclude
    // each other.
    if (auto d = delegate.lock(); d && d->gestureRecognizerShouldRecognizeSimultaneouslyWith(*this, other)) return true;
    if (auto d = other.delegate.lock(); d && d->gestureRecognizerShouldRecognizeSimultaneouslyWith(other, *this))
        return true;
    return false;
}

bool UIGestureRecognizer::mayLeavePossible(bool& wait) {
    // The caller reads two results: true means go ahead now, while false with wait set means keep
    // the request and ask again once another recogniser has decided.
    wait = false;
    if (auto d = delegate.lock(); d && !d->gestureRecognizerShouldBegin(*this)) return false;
    if (view_ && !view_->gestureRecognizerShouldBegin(*this)) return false;
    for (const auto& t : touches_) {
        // Besides the recogniser's own view, the view each finger landed on may veto the start,
        // for example a control inside a scrolling parent.
        auto v = t->view();
        if (v && v.get() != view_ && !v->gestureRecognizerShouldBegin(*this)) return false;
    }
    // Delegates are called below and may change the arena, so the loop works on a copy.
    const auto members = arena();
    for (const auto& other : members) {
        if (other.get() == this || !sharesTouchWith(*other)) continue;
        // A gesture already under way on a shared finger keeps it, unless a delegate allows both.
        if (isRunning(other->state_) && !simultaneousWith(*other)) return false;
    }
    std::vector<UIGestureRecognizerPtr> candidates = members;
    for (auto& w : failureRequirements_)
        if (auto o = w.lock(); o && !inArena(o.get())) candidates.push_back(o);
    for (const auto& other : candidates) {
        if (other.get() == this || !requiresFailureOf(*other)) continue;
        if (isRunning(other->state_) || other->state_ == UIGestureRecognizerState::Ended) return false;
        // A recogniser that takes no part in these touches cannot succeed any more.
        if (other->state_ == UIGestureRecognizerState::Possible && inArena(other.get())) wait = true;
    }
    return !wait;
}

void UIGestureRecognizer::setState(UIGestureRecognizerState s) {
    QVT_ASSERT_MAIN_QUEUE();
    auto keep = weak_from_this().lock();
    if (state_ == UIGestureRecognizerState::Possible &&
        (s == UIGestureRecognizerState::Began || s == UIGestureRecognizerState::Ended)) {
        // The first request stands while it waits. A pan that keeps moving asks for Began again on
        // each move, and the repeats are dropped here.
        if (pending_) return;
        bool wait = false;
        if (mayLeavePossible(wait)) {
            enter(s);
        } else if (wait) {
            // The state stays Possible meanwhile. Example: a single tap requires a double tap to
            // fail. On the first lift the double tap is still Possible, so Ended is stored here;
            // when the double tap's interval runs out it fails, and resolvePending enters Ended
            // for the single tap.
            pending_ = s;
        } else {
            enter(UIGestureRecognizerState::Failed);
        }
        return;
    }
    // Repeating a state does nothing, except Changed, which has to send actions for each movement.
    if (s == state_ && s != UIGestureRecognizerState::Changed) return;
    // A gesture that never began cannot change, end or cancel: it fails.
    if (state_ == UIGestureRecognizerState::Possible && s != UIGestureRecognizerState::Failed) {
        enter(UIGestureRecognizerState::Failed);
        return;
    }
    enter(s);
}

void UIGestureRecognizer::enter(UIGestureRecognizerState s) {
    auto keep = weak_from_this().lock();
    const UIGestureRecognizerState previous = state_;
    // The state is set before any callback, so rivals, actions and delegates see the new one.
    // Clearing the pending request keeps an old decision from being carried out later.
    state_ = s;
    pending_.reset();
    const bool started = previous == UIGestureRecognizerState::Possible &&
                         (s == UIGestureRecognizerState::Began || s == UIGestureRecognizerState::Ended);
    if (started) {
        // Others that may not run alongside fail now.
        for (const auto& other : std::vector<UIGestureRecognizerPtr>(arena())) {
            if (other.get() == this || other->state_ != UIGestureRecognizerState::Possible) continue;
            // Rivals fail before this gesture sends its actions, so a handler finds the contest
            // settled. The call recurses: a failing rival in turn wakes the recognisers waiting
            // for it.
            if (sharesTouchWith(*other) && !simultaneousWith(*other)) other->enter(UIGestureRecognizerState::Failed);
        }
        // Runs once, when the gesture starts, and not for each change.
        if (cancelsTouchesInView) {
            if (UIWindow* w = view_ ? view_->windowPtr() : nullptr) {
                w->dropHeldTouchesOf(this);
                w->cancelTouchesInViews(touches_, nullptr);
            }
        }
    }
    // Failure is silent: handlers hear of Began, Changed, Ended and Cancelled, but not of Failed
    // or a return to Possible.
    if (s != UIGestureRecognizerState::Failed && s != UIGestureRecognizerState::Possible) sendActions();
    // Waiting recognisers are woken by a start as well as by a failure, since a start also answers
    // their question: the gesture they needed to fail has succeeded.
    if (s == UIGestureRecognizerState::Failed || started) {
        // Recognisers waiting on this one can now decide.
        for (const auto& other : std::vector<UIGestureRecognizerPtr>(arena()))
            if (other.get() != this) other->resolvePending();
        // A decision outside a delivery (a multi-tap's interval ran out) lets held touches go on.
        if (UIWindow* w = view_ ? view_->windowPtr() : nullptr) w->releaseHeldTouches();
    }
}

void UIGestureRecognizer::resolvePending() {
    // If the answer is still to wait, pending_ is left as it is and the next decision asks again.
    if (!pending_) return;
    bool wait = false;
    const UIGestureRecognizerState s = *pending_;
    if (mayLeavePossible(wait)) {
        enter(s);
    } else if (!wait) {
        enter(UIGestureRecognizerState::Failed);
    }
}

void UIGestureRecognizer::sendActions() { actions_.invoke(TargetActionList<UIGestureRecognizer&>::kAll, *this); }

void UIGestureRecognizer::resetInternal() {
    // The state is written directly instead of through enter, so a reset sends no actions and
    // wakes nobody. The subclass then clears its own data in reset().
    state_ = UIGestureRecognizerState::Possible;
    pending_.reset();
    touches_.clear();
    reset();
}

void UIGestureRecognizer::detachedFromView() {
    // Handlers of a running gesture get a final Cancelled; one that is merely Possible leaves
    // without any action.
    if (isRunning(state_)) enter(UIGestureRecognizerState::Cancelled);
    auto& a = arena();
    a.erase(std::remove_if(a.begin(), a.end(), [&](auto& m) { return m.get() == this; }), a.end());
    resetInternal();
}

bool UIGestureRecognizer::holdsBack(const UITouch& touch, bool began) {
    for (const auto& w : touch.recognizers_) {
        auto r = w.lock();
        if (!r || !(began ? r->delaysTouchesBegan : r->delaysTouchesEnded)) continue;
        // Only an undecided recogniser holds a touch back. Once it starts or fails this check lets
        // go, and enter asks the window to release the held touches.
        if (r->enabled_ && r->state_ == UIGestureRecognizerState::Possible && inArena(r.get())) return true;
    }
    return false;
}

void UIGestureRecognizer::sweep() {
    // One change can make others possible, so passes repeat until one changes nothing. A Possible
    // member without fingers fails in one pass and is removed and reset in the next.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& r : std::vector<UIGestureRecognizerPtr>(arena())) {
            // An earlier step of this pass may have removed the member that the copy still lists.
            if (!inArena(r.get())) continue;
            if (!r->touches_.empty()) continue;
            // Leaving the arena comes before the reset; otherwise the member would look like an
            // undecided rival that others wait for.
            if (isFinished(r->state_)) {
                auto& a = arena();
                a.erase(std::remove(a.begin(), a.end(), r), a.end());
                r->resetInternal();
                changed = true;
            } else if (isRunning(r->state_)) {
                // Every finger left without the gesture ending itself.
                r->enter(UIGestureRecognizerState::Cancelled);
                changed = true;
            } else if (!r->pending_ && !r->awaitsMoreTouches()) {
                r->enter(UIGestureRecognizerState::Failed);
                changed = true;
            }
        }
    }
}

// ---- Tap ----

void UITapGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent&) {
    // The next finger arrived in time, so the timeout between taps no longer applies.
    interval_.cancel();
    if (trackedTouches().size() > numberOfTouchesRequired) return setState(UIGestureRecognizerState::Failed);
    for (const auto& t : touches) {
        // Later taps are measured against the first finger of the first tap, not against the
        // previous tap, so a series cannot wander off in small steps.
        if (taps_ > 0 && distance(t->locationInWindow(), firstTapPoint_) > kAllowableTapDistance)
            return setState(UIGestureRecognizerState::Failed);
        if (taps_ == 0 && starts_.empty()) firstTapPoint_ = t->locationInWindow();
        starts_.emplace_back(t.get(), t->locationInWindow());
    }
    // Keeps the highest number of fingers down at once, because they may lift one by one. In a
    // two-finger tap the first lift returns early (2 tracked, 1 lifting); the second finds one
    // tracked finger, but this still says 2.
    fingersThisTap_ = std::max(fingersThisTap_, trackedTouches().size());
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent&) {
    for (const auto& t : touches) {
        for (const auto& [touch, start] : starts_)
            if (touch == t.get() && distance(t->locationInWindow(), start) > kAllowableMovement)
                return setState(UIGestureRecognizerState::Failed);
    }
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent&) {
    // The tap ends when its last finger lifts.
    if (trackedTouches().size() > touches.size()) return;
    if (fingersThisTap_ != numberOfTouchesRequired) return setState(UIGestureRecognizerState::Failed);
    ++taps_;
    fingersThisTap_ = 0;
    starts_.clear();
    if (taps_ >= numberOfTapsRequired) return setState(UIGestureRecognizerStateRecognized);
    // The callback holds a weak pointer, so a waiting timer does not keep the recogniser alive.
    interval_ = dispatchAfter(kMaximumTapInterval, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->state() != UIGestureRecognizerState::Possible) return;
        self->setState(UIGestureRecognizerState::Failed);
        // The timer fires with no finger involved, so the failed recogniser is cleared from the
        // arena here.
        UIGestureRecognizer::sweep();
    });
}

void UITapGestureRecognizer::touchesCancelled(const UITouchSet&, UIEvent&) { setState(UIGestureRecognizerState::Failed); }

void UITapGestureRecognizer::reset() {
    interval_.cancel();
    taps_ = 0;
    fingersThisTap_ = 0;
    starts_.clear();
}

// ---- Long press ----

void UILongPressGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent&) {
    // Fingers added once the press has begun neither fail it nor restart the timer.
    if (state() != UIGestureRecognizerState::Possible) return;
    if (trackedTouches().size() > numberOfTouchesRequired) {
        timer_.cancel();
        return setState(UIGestureRecognizerState::Failed);
    }
    // With too few fingers nothing starts yet; the press time counts from the finger that
    // completes the number.
    if (trackedTouches().size() != numberOfTouchesRequired) return;
    start_ = centroidInWindow();
    timer_ = dispatchAfter(minimumPressDuration, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->state() != UIGestureRecognizerState::Possible || self->numberOfTouches() == 0) return;
        self->setState(UIGestureRecognizerState::Began);
        UIGestureRecognizer::sweep();
    });
}

void UILongPressGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent&) {
    if (state() == UIGestureRecognizerState::Possible) {
        // The movement limit applies only before the press begins. Afterwards each move reports
        // Changed, however far the fingers go.
        if (distance(centroidInWindow(), start_) > allowableMovement) {
            timer_.cancel();
            setState(UIGestureRecognizerState::Failed);
        }
    } else {
        setState(UIGestureRecognizerState::Changed);
    }
}

void UILongPressGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent&) {
    if (trackedTouches().size() > touches.size()) return;
    timer_.cancel();
    // Lifting before the press began is a failure; afterwards it is the normal end.
    setState(state() == UIGestureRecognizerState::Possible ? UIGestureRecognizerState::Failed
                                                           : UIGestureRecognizerState::Ended);
}

void UILongPressGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent& event) {
    timer_.cancel();
    UIGestureRecognizer::touchesCancelled(touches, event);
}

void UILongPressGestureRecognizer::reset() { timer_.cancel(); }

// ---- Pan ----

void UIPanGestureRecognizer::rebase(CGPoint centroid) {
    // The translation carries on from where it was when the fingers changed.
    offset_ = {offset_.x + (lastPoint_.x - base_.x), offset_.y + (lastPoint_.y - base_.y)};
    // Both points restart at the new centre. Example: base 100 and last point 130 put 30 into the
    // offset; if a second finger moves the centre to 180, the translation is 30 + 180 - 180, still
    // 30.
    base_ = centroid;
    lastPoint_ = centroid;
}

void UIPanGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent&) {
    // Fingers beyond the maximum do not count.
    for (const auto& t : touches)
        if (trackedTouches().size() > maximumNumberOfTouches) ignoreTouch(t);
    if (trackedTouches().size() == touches.size()) {
        // First fingers of the gesture.
        start_ = base_ = lastPoint_ = centroidInWindow();
        offset_ = {0, 0};
        velocity_ = {0, 0};
        lastTime_ = now();
        return;
    }
    const CGPoint before = lastPoint_;
    rebase(centroidInWindow());
    // The start point moves along with the jump of the centre, so an added finger does not count
    // as dragging. With start 100, last point 104 and new centre 154, the start becomes 150 and
    // the distance stays 4.
    if (state() == UIGestureRecognizerState::Possible) start_ = {start_.x + base_.x - before.x, start_.y + base_.y - before.y};
}

void UIPanGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent&) {
    const CGPoint c = centroidInWindow();
    const TimeInterval t = now();
    // Two moves with the same clock reading would divide by zero, so the previous velocity is
    // kept. It covers only the latest step: 10 points in 0.02 seconds give 500.
    if (t > lastTime_) {
        velocity_ = {(c.x - lastPoint_.x) / (t - lastTime_), (c.y - lastPoint_.y) / (t - lastTime_)};
        lastTime_ = t;
    }
    lastPoint_ = c;
    const std::size_t n = trackedTouches().size();
    if (state() == UIGestureRecognizerState::Possible) {
        // The finger limits decide only whether a pan may start; a running one is not stopped
        // here.
        if (n < minimumNumberOfTouches || n > maximumNumberOfTouches) return;
        if (distance(c, start_) >= kHysteresis) setState(UIGestureRecognizerState::Began);
    } else {
        setState(UIGestureRecognizerState::Changed);
    }
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent&) {
    // The lifting fingers are still tracked, so they are subtracted; std::min keeps the unsigned
    // result from wrapping below zero.
    const std::size_t left = trackedTouches().size() - std::min(trackedTouches().size(), touches.size());
    // The second test matters when the minimum is 0: without it no finger would remain and the
    // average below would divide by zero.
    if (left >= minimumNumberOfTouches && left > 0) {
        // Fewer fingers, still enough: go on from the remaining ones.
        CGPoint c;
        std::size_t n = 0;
        for (auto& t : trackedTouches()) {
            if (std::find(touches.begin(), touches.end(), t) != touches.end()) continue;
            c.x += t->locationInWindow().x;
            c.y += t->locationInWindow().y;
            ++n;
        }
        rebase({c.x / n, c.y / n});
        return;
    }
    setState(state() == UIGestureRecognizerState::Possible ? UIGestureRecognizerState::Failed
                                                           : UIGestureRecognizerState::Ended);
}

void UIPanGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent& event) {
    UIGestureRecognizer::touchesCancelled(touches, event);
}

void UIPanGestureRecognizer::reset() {
    base_ = offset_ = start_ = velocity_ = lastPoint_ = {0, 0};
    lastTime_ = 0;
}

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
    const CGPoint w{offset_.x + lastPoint_.x - base_.x, offset_.y + lastPoint_.y - base_.y};
    return vectorInView(w, view);
}

void UIPanGestureRecognizer::setTranslation(CGPoint translation, const UIView* view) {
    QVT_ASSERT_MAIN_QUEUE();
    // With the base moved to the last point, the translation equals exactly the given value. A
    // handler that sets zero after each action therefore reads only the movement since then.
    // Velocity and the start point stay untouched.
    offset_ = vectorFromView(translation, view);
    base_ = lastPoint_;
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const { return vectorInView(velocity_, view); }

// ---- Pinch ----

CGFloat UIPinchGestureRecognizer::distance() const {
    if (trackedTouches().size() < 2) return 0;
    // The qualified name is needed because this member function hides the free one. The first two
    // tracked fingers are measured.
    return qvt::distance(trackedTouches()[0]->locationInWindow(), trackedTouches()[1]->locationInWindow());
}

void UIPinchGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent&) {
    if (trackedTouches().size() > 2) {
        // A third finger does not take part.
        while (trackedTouches().size() > 2) ignoreTouch(trackedTouches().back());
        return;
    }
    if (trackedTouches().size() == 2) {
        startDistance_ = baseDistance_ = distance();
        // The scale goes on from its current value, so one given through setScale before the
        // second finger lands is kept.
        baseScale_ = scale_;
        lastTime_ = now();
    }
}

void UIPinchGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent&) {
    // A base distance of 0, from fingers at the same spot or no pair measured yet, cannot be
    // divided by, so such moves are ignored.
    if (trackedTouches().size() < 2 || baseDistance_ <= 0) return;
    const CGFloat d = distance();
    // With base distance 100 and base scale 1, fingers 150 apart give 1.5. If the handler then
    // calls setScale(1), the base becomes 150 and a distance of 180 gives 1.2.
    const CGFloat next = baseScale_ * d / baseDistance_;
    const TimeInterval t = now();
    if (t > lastTime_) {
        velocity_ = (next - scale_) / (t - lastTime_);
        lastTime_ = t;
    }
    scale_ = next;
    if (state() == UIGestureRecognizerState::Possible) {
        // The threshold is compared with the change in finger distance since the start, not with
        // the scale, so setScale does not affect it. The scale already includes this first
        // movement when the pinch begins.
        if (std::abs(d - startDistance_) >= kHysteresis) setState(UIGestureRecognizerState::Began);
    } else {
        setState(UIGestureRecognizerState::Changed);
    }
}

void UIPinchGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent&) {
    // A pinch needs two fingers: it goes on only if at least two remain, otherwise it ends, or
    // fails if it had not begun.
    if (trackedTouches().size() - std::min(trackedTouches().size(), touches.size()) >= 2) return;
    setState(state() == UIGestureRecognizerState::Possible ? UIGestureRecognizerState::Failed
                                                           : UIGestureRecognizerState::Ended);
}

void UIPinchGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent& event) {
    UIGestureRecognizer::touchesCancelled(touches, event);
}

void UIPinchGestureRecognizer::setScale(CGFloat scale) {
    QVT_ASSERT_MAIN_QUEUE();
    scale_ = baseScale_ = scale;
    // With fewer than two fingers this is 0, which makes touchesMoved idle until a second finger
    // sets a new base.
    baseDistance_ = distance();
}

void UIPinchGestureRecognizer::reset() {
    // A scale of 1 is the neutral value, because touchesMoved multiplies by it.
    scale_ = baseScale_ = 1;
    baseDistance_ = startDistance_ = 0;
    velocity_ = 0;
    lastTime_ = 0;
}

}  // namespace qvt
