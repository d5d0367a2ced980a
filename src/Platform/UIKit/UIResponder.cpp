/*
 * Passes touches up the responder chain and keeps the one first responder of the app. The four
 * touch handlers here just call the same method on nextResponder(), so a touch climbs until an
 * override deals with it or the chain ends. Focus is a file-level pointer shared by every
 * responder: becomeFirstResponder moves it after both sides agree, while clearFirstResponder drops
 * it unasked. The touch and event queries filter stored lists into a new vector on each call.
 */
#include "Platform/UIKit/UIResponder.h"

#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/UIWindow.h"

#include <algorithm>

namespace qvt {

namespace {

// Not owned; the destructor resets it so that it cannot point at a dead responder.
UIResponder* firstResponder = nullptr;
bool forcedResign = false;

}  // namespace

// ---- UITouch ----

CGPoint UITouch::locationInView(const UIView* view) const {
    // The touch stores its position in window coordinates; the null source view stands for the
    // window.
    return view ? view->convertPointFromView(location_, nullptr) : location_;
}

CGPoint UITouch::previousLocationInView(const UIView* view) const {
    return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

std::vector<std::shared_ptr<UIGestureRecognizer>> UITouch::gestureRecognizers() const {
    std::vector<std::shared_ptr<UIGestureRecognizer>> out;
    // Recognisers are held weakly, so those already destroyed drop out of the answer.
    for (const auto& w : recognizers_)
        if (auto r = w.lock()) out.push_back(r);
    return out;
}

// ---- UIEvent ----

UITouchSet UIEvent::touchesForView(const UIView* view) const {
    UITouchSet out;
    for (const auto& t : all_)
        if (t->view().get() == view) out.push_back(t);
    return out;
}

UITouchSet UIEvent::touchesForGestureRecognizer(const UIGestureRecognizer* recognizer) const {
    UITouchSet out;
    for (const auto& t : all_)
        for (const auto& w : t->recognizers_)
            if (w.lock().get() == recognizer) out.push_back(t);
    return out;
}

// ---- UIResponder ----

UIResponder::~UIResponder() {
    if (firstResponder == this) firstResponder = nullptr;
}

void UIResponder::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (auto* next = nextResponder()) next->touchesBegan(touches, event);
}

void UIResponder::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (auto* next = nextResponder()) next->touchesMoved(touches, event);
}

void UIResponder::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (auto* next = nextResponder()) next->touchesEnded(touches, event);
}

void UIResponder::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (auto* next = nextResponder()) next->touchesCancelled(touches, event);
}

bool UIResponder::becomeFirstResponder() {
    if (firstResponder == this) return true;
    if (!canBecomeFirstResponder()) return false;
    // A view takes focus only while it is on screen.
    if (dynamic_cast<UIView*>(this) && !responderWindow()) return false;
    // The current holder is asked last, once this responder has passed its own checks, so a
    // refusal on either side leaves the focus where it was.
    if (firstResponder && !firstResponder->resignFirstResponder()) return false;
    firstResponder = this;
    return true;
}

bool UIResponder::resignFirstResponder() {
    // Not holding the focus counts as success.
    if (firstResponder != this) return true;
    if (!canResignFirstResponder()) return false;
    firstResponder = nullptr;
    return true;
}

bool UIResponder::isFirstResponder() const { return firstResponder == this; }

UIResponder* UIResponder::currentFirstResponder() { return firstResponder; }

void UIResponder::clearFirstResponder() { firstResponder = nullptr; }

bool UIResponder::isForcedResign() { return forcedResign; }

void UIResponder::setForcedResign(bool forced) { forcedResign = forced; }

}  // namespace qvt
