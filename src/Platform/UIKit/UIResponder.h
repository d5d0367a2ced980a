#pragma once

#include "Platform/Graphics/Geometry.h"
#include "Platform/Runtime/Clock.h"

#include <memory>
#include <vector>

namespace qvt {

class UIView;
class UIWindow;
class UIGestureRecognizer;
class UITouch;
class UIEvent;

using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

enum class UITouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the screen, from touch-down to lift or cancel. The same object is reported for every
// event of that finger.
class UITouch {
public:
    UITouchPhase phase() const { return phase_; }
    TimeInterval timestamp() const { return timestamp_; }
    // Taps in quick succession at about the same place (1 for a first tap).
    unsigned tapCount() const { return tapCount_; }
    // The view hit when the finger came down; it keeps receiving this touch wherever the finger goes.
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    std::shared_ptr<UIWindow> window() const { return window_.lock(); }
    // Position in `view`'s coordinates; in the window's when `view` is null.
    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;
    CGPoint locationInWindow() const { return location_; }
    // The recognisers this touch is delivered to.
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers() const;

private:
    friend class UIWindow;
    friend class UIEvent;
    friend class UIGestureRecognizer;
    UITouchPhase phase_ = UITouchPhase::Began;
    TimeInterval timestamp_ = 0;
    unsigned tapCount_ = 1;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIWindow> window_;
    CGPoint location_, previous_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers_;
    bool deliveredToView_ = true;  // cleared when a recogniser cancels it in the view
    bool viewBegan_ = false;       // the view has seen it begin
    bool heldBegan_ = false;       // a recogniser holds its beginning back from the view
    bool heldEnded_ = false;       // … or its end
};

// The touches of one step of input: those that changed and every finger down.
class UIEvent {
public:
    TimeInterval timestamp() const { return timestamp_; }
    const UITouchSet& allTouches() const { return all_; }
    UITouchSet touchesForView(const UIView* view) const;
    UITouchSet touchesForGestureRecognizer(const UIGestureRecognizer* recognizer) const;

private:
    friend class UIWindow;
    TimeInterval timestamp_ = 0;
    UITouchSet all_;
};

// Receives touches; unhandled ones travel to the next responder (a view's controller, then its
// superview, up to the window).
class UIResponder {
public:
    virtual ~UIResponder();
    virtual UIResponder* nextResponder() const { return nullptr; }

    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Makes this the first responder of its window; answers whether it is now.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // The one first responder of the app, if any.
    static UIResponder* currentFirstResponder();
    // Drops the first responder without asking it.
    static void clearFirstResponder();
    // Whether the resignation under way is forced (endEditing(true)): a text input then ends editing
    // without asking its delegate.
    static bool isForcedResign();
    static void setForcedResign(bool forced);

protected:
    // The window whose first responder this can become (a view's window).
    virtual UIWindow* responderWindow() const { return nullptr; }
};

}  // namespace qvt
