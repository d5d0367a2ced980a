#pragma once

#include "Platform/UIKit/TargetAction.h"
#include "Platform/UIKit/UIView.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>

namespace qvt {

using UIControlEvents = std::uint64_t;
inline constexpr UIControlEvents UIControlEventTouchDown = 1 << 0;
inline constexpr UIControlEvents UIControlEventTouchDownRepeat = 1 << 1;
inline constexpr UIControlEvents UIControlEventTouchDragInside = 1 << 2;
inline constexpr UIControlEvents UIControlEventTouchDragOutside = 1 << 3;
inline constexpr UIControlEvents UIControlEventTouchDragEnter = 1 << 4;
inline constexpr UIControlEvents UIControlEventTouchDragExit = 1 << 5;
inline constexpr UIControlEvents UIControlEventTouchUpInside = 1 << 6;
inline constexpr UIControlEvents UIControlEventTouchUpOutside = 1 << 7;
inline constexpr UIControlEvents UIControlEventTouchCancel = 1 << 8;
inline constexpr UIControlEvents UIControlEventValueChanged = 1 << 12;
inline constexpr UIControlEvents UIControlEventPrimaryActionTriggered = 1 << 13;
inline constexpr UIControlEvents UIControlEventEditingDidBegin = 1 << 16;
inline constexpr UIControlEvents UIControlEventEditingChanged = 1 << 17;
inline constexpr UIControlEvents UIControlEventEditingDidEnd = 1 << 18;
inline constexpr UIControlEvents UIControlEventEditingDidEndOnExit = 1 << 19;
inline constexpr UIControlEvents UIControlEventAllTouchEvents = 0x0FFF;
inline constexpr UIControlEvents UIControlEventAllEditingEvents = 0x000F0000;
inline constexpr UIControlEvents UIControlEventAllEvents = 0xFFFFFFFF;

using UIControlState = unsigned;
inline constexpr UIControlState UIControlStateNormal = 0;
inline constexpr UIControlState UIControlStateHighlighted = 1 << 0;
inline constexpr UIControlState UIControlStateDisabled = 1 << 1;
inline constexpr UIControlState UIControlStateSelected = 1 << 2;

// A view that tracks one finger and reports control events to target-actions: touch down when it comes
// down, drag inside/outside and enter/exit while it moves, touch up inside or outside when it lifts
// (inside means within kTrackingSlop points of the bounds), touch cancel when the touch is taken away.
// While tracking the control is highlighted. A disabled control passes touches on to the next responder.
class UIControl : public UIView {
public:
    // How far outside its bounds a lifted finger still counts as inside.
    static constexpr CGFloat kTrackingSlop = 70;

    using UIView::UIView;

    // An action that lives as long as the control; it gets the control.
    void addTarget(std::function<void(UIControl&)> action, UIControlEvents events) {
        actions_.add(nullptr, std::move(action), events);
    }
    // An action dropped when `owner` goes; it gets the owner and the control.
    template <class Owner, class Action>
        requires std::invocable<Action&, Owner&, UIControl&>
    void addTarget(const std::shared_ptr<Owner>& owner, Action action, UIControlEvents events) {
        actions_.add(owner, std::function<void(Owner&, UIControl&)>(std::move(action)), events);
    }
    // Drops `owner`'s actions for `events` (ownerless actions for a null owner).
    void removeTarget(const void* owner, UIControlEvents events = UIControlEventAllEvents) {
        actions_.remove(owner, events);
    }
    bool hasTarget(const void* owner, UIControlEvents events = UIControlEventAllEvents) {
        return actions_.has(owner, events);
    }
    UIControlEvents allControlEvents() { return actions_.events(); }
    // Runs the actions of every event in `events`.
    virtual void sendActionsForControlEvents(UIControlEvents events);
    // Asked once per dispatch that has actions to run; answering false drops the dispatch (a guard
    // against repeated taps). None: every dispatch runs.
    using ActionGuard = std::function<bool(UIControl&, UIControlEvents)>;
    void setActionGuard(ActionGuard guard) { actionGuard_ = std::move(guard); }
    const ActionGuard& actionGuard() const { return actionGuard_; }

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    UIControlState state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    // Tracking hooks for subclasses (sliders): return false to stop tracking.
    virtual bool beginTrackingWithTouch(UITouch& touch, UIEvent* event);
    virtual bool continueTrackingWithTouch(UITouch& touch, UIEvent* event);
    virtual void endTrackingWithTouch(UITouch* touch, UIEvent* event);
    virtual void cancelTrackingWithEvent(UIEvent* event);

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

    // A single tap of an enclosing view does not take a tap meant for this control.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;

protected:
    // Called when enabled, selected or highlighted changed.
    virtual void stateDidChange() {}

private:
    bool inside(const UITouch& touch) const;
    TargetActionList<UIControl&> actions_;
    ActionGuard actionGuard_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    const UITouch* trackedTouch_ = nullptr;
};

}  // namespace qvt
