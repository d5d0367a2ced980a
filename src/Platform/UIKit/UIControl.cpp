/*
 * Turns the touches of one finger into highlight changes and control events. touchesBegan picks
 * the touch, and the later touch methods find it again by address through trackedTouch_. Each
 * phase runs its tracking hook while tracking_ is set, updates the highlight and then sends its
 * events in a single call to sendActionsForControlEvents. The setters of the state flags skip
 * equal values and otherwise report through stateDidChange and a redraw.
 */
#include "Platform/UIKit/UIControl.h"

#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/UIGestureRecognizer.h"

#include <algorithm>

namespace qvt {

UIControlState UIControl::state() const {
    UIControlState s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

void UIControl::sendActionsForControlEvents(UIControlEvents events) {
    // An action may drop the last outside reference to the control, so one is held until the
    // dispatch ends.
    auto keep = weak_from_this().lock();
    if (actionGuard_ && (actions_.events() & events) && !actionGuard_(*this, events)) return;
    actions_.invoke(events, *this);
}

void UIControl::setEnabled(bool enabled) {
    QVT_ASSERT_MAIN_QUEUE();
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled && tracking_) {
        // With trackedTouch_ cleared, the rest of this touch no longer matches. highlighted_ is
        // written directly so that stateDidChange runs once for both changes.
        tracking_ = false;
        trackedTouch_ = nullptr;
        highlighted_ = false;
    }
    stateDidChange();
    setNeedsDisplay();
}

void UIControl::setSelected(bool selected) {
    QVT_ASSERT_MAIN_QUEUE();
    if (selected == selected_) return;
    selected_ = selected;
    stateDidChange();
    setNeedsDisplay();
}

void UIControl::setHighlighted(bool highlighted) {
    QVT_ASSERT_MAIN_QUEUE();
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    stateDidChange();
    setNeedsDisplay();
}

bool UIControl::inside(const UITouch& touch) const {
    const CGPoint p = touch.locationInView(this);
    // Negative insets enlarge the bounds: a control 100 wide reaches from x = -70 to x = 170.
    return bounds().insetBy(-kTrackingSlop, -kTrackingSlop).contains(p);
}

bool UIControl::beginTrackingWithTouch(UITouch&, UIEvent*) { return true; }
bool UIControl::continueTrackingWithTouch(UITouch&, UIEvent*) { return true; }
void UIControl::endTrackingWithTouch(UITouch*, UIEvent*) {}
void UIControl::cancelTrackingWithEvent(UIEvent*) {}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (!enabled_) return UIView::touchesBegan(touches, event);
    if (trackedTouch_ || touches.empty()) return;
    auto keep = weak_from_this().lock();
    UITouch& touch = *touches.front();
    trackedTouch_ = &touch;
    touchInside_ = true;
    // A false answer only stops the tracking hooks; highlight and events still follow the touch
    // until it ends.
    tracking_ = beginTrackingWithTouch(touch, event);
    setHighlighted(true);
    const UIControlEvents down = touch.tapCount() > 1 ? (UIControlEventTouchDown | UIControlEventTouchDownRepeat)
                                                       : UIControlEventTouchDown;
    sendActionsForControlEvents(down);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (!enabled_) return UIView::touchesMoved(touches, event);
    auto it = std::find_if(touches.begin(), touches.end(), [&](auto& t) { return t.get() == trackedTouch_; });
    if (it == touches.end()) return;
    auto keep = weak_from_this().lock();
    UITouch& touch = **it;
    const bool wasInside = touchInside_;
    touchInside_ = inside(touch);
    if (tracking_) tracking_ = continueTrackingWithTouch(touch, event);
    setHighlighted(touchInside_);
    UIControlEvents e = touchInside_ ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
    // A finger crossing out sends DragOutside and DragExit together, 8 | 32 = 40, in one dispatch.
    if (wasInside && !touchInside_) e |= UIControlEventTouchDragExit;
    if (!wasInside && touchInside_) e |= UIControlEventTouchDragEnter;
    sendActionsForControlEvents(e);
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    // A disabled control that still holds a touch finishes it below. Otherwise trackedTouch_ would
    // stay set and touchesBegan would ignore later touches.
    if (!enabled_ && !trackedTouch_) return UIView::touchesEnded(touches, event);
    auto it = std::find_if(touches.begin(), touches.end(), [&](auto& t) { return t.get() == trackedTouch_; });
    if (it == touches.end()) return;
    auto keep = weak_from_this().lock();
    UITouch& touch = **it;
    touchInside_ = inside(touch);
    trackedTouch_ = nullptr;
    // The hook runs before the touch-up events, so a value it changes is in place before a
    // TouchUpInside action reads it.
    if (tracking_) endTrackingWithTouch(&touch, event);
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(touchInside_ ? (UIControlEventTouchUpInside | UIControlEventPrimaryActionTriggered)
                                             : UIControlEventTouchUpOutside);
}

void UIControl::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (!trackedTouch_) return UIView::touchesCancelled(touches, event);
    auto it = std::find_if(touches.begin(), touches.end(), [&](auto& t) { return t.get() == trackedTouch_; });
    if (it == touches.end()) return;
    auto keep = weak_from_this().lock();
    trackedTouch_ = nullptr;
    if (tracking_) cancelTrackingWithEvent(event);
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(UIControlEventTouchCancel);
}

bool UIControl::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
    // Only a one-finger single tap of another view is refused, and only while this control is
    // enabled and has actions. Double taps, and taps over a disabled control, get the default
    // answer.
    if (recognizer.view() != this) {
        if (auto* tap = dynamic_cast<UITapGestureRecognizer*>(&recognizer);
            tap && tap->numberOfTapsRequired == 1 && tap->numberOfTouchesRequired == 1 && enabled_ &&
            allControlEvents() != 0)
            return false;
    }
    return UIView::gestureRecognizerShouldBegin(recognizer);
}

}  // namespace qvt
