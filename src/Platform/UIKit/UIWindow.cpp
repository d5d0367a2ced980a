/*
 * Holds the screen, application and window objects, and carries touches from the window to gesture
 * recognisers and views. A touch is hit-tested once, when it goes down, and keeps that view and
 * its recognisers until it ends. Each phase passes through deliver: recognisers hear of it first,
 * then views, unless a recogniser has claimed the touch or holds it back. Held touches wait in
 * held_ until releaseHeldTouches hands them on or drops them. The application object keeps weak
 * references to its windows and works out the top controller, the system bars and rotation from
 * the key window and the window list.
 */
#include "Platform/UIKit/UIWindow.h"

#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/NotificationCenter.h"

#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIViewController.h"

#include <algorithm>
#include <cmath>

namespace qvt {

namespace {

// Quick taps at about one place count up (tapCount).
constexpr TimeInterval kMultiTapInterval = 0.35;
constexpr CGFloat kMultiTapDistance = 45;

}  // namespace

// ---- UIScreen ----

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
    static auto screen = std::make_shared<UIScreen>();
    return screen;
}

CGRect UIScreen::bounds() const {
    // Bounds set explicitly, as a rotation does, win over the device's size.
    if (bounds_) return *bounds_;
    const auto size = Device::screenSize();
    return CGRectMake(0, 0, size.width, size.height);
}

CGFloat UIScreen::scale() const { return scale_ ? *scale_ : Device::current().screenScale; }

UIEdgeInsets UIScreen::safeAreaInsets() const {
    if (safeAreaInsets_) return *safeAreaInsets_;
    const auto insets = Device::current().safeAreaInsets;
    return UIEdgeInsetsMake(insets.top, insets.left, insets.bottom, insets.right);
}

// ---- UIApplication ----

UIApplication& UIApplication::sharedApplication() {
    static UIApplication app;
    return app;
}

namespace {

void postKeyboard(std::string_view name, CGFloat height, double duration) {
    const CGRect screen = UIScreen::mainScreen()->bounds();
    // The frame is measured from the top: on a screen 844 high, a keyboard of 336 starts at y =
    // 508. Hiding passes height 0, which puts it at y = 844, the bottom edge.
    boost::json::object frame{{"x", 0.0}, {"y", screen.size.height - height},
                              {"width", screen.size.width}, {"height", height}};
    boost::json::object info;
    info[std::string(UIKeyboardFrameEndUserInfoKey)] = std::move(frame);
    info[std::string(UIKeyboardAnimationDurationUserInfoKey)] = duration;
    NotificationCenter::defaultCenter().postNotificationName(name, nullptr, std::move(info));
}

}  // namespace

void UIApplication::showKeyboard(CGFloat height, double duration) {
    // Set before the notification, so observers already see the new state.
    keyboardVisible_ = true;
    postKeyboard(UIKeyboardWillShowNotification, height, duration);
}

void UIApplication::hideKeyboard(double duration) {
    keyboardVisible_ = false;
    postKeyboard(UIKeyboardWillHideNotification, 0, duration);
}

void UIApplication::enterBackground() {
    // A repeated call posts nothing, so observers get each pair of notifications once per change.
    if (background_) return;
    background_ = true;
    auto& center = NotificationCenter::defaultCenter();
    center.postNotificationName(UIApplicationWillResignActiveNotification);
    center.postNotificationName(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::enterForeground() {
    if (!background_) return;
    background_ = false;
    auto& center = NotificationCenter::defaultCenter();
    center.postNotificationName(UIApplicationWillEnterForegroundNotification);
    center.postNotificationName(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::openURL(const std::string& url, std::function<void(bool)> completion) {
    QVT_ASSERT_MAIN_QUEUE();
    // Without an opener, or with an empty URL, the result is false and nothing is called. The
    // opener runs now; only the completion is put off to the main queue.
    const bool opened = urlOpener_ && !url.empty() && urlOpener_(url);
    if (completion) dispatchMain([completion = std::move(completion), opened] { completion(opened); });
}

UIViewController* UIApplication::topViewController() const {
    // Null when there is no key window or it has no root; otherwise the end of the root's chain of
    // presented controllers.
    auto key = keyWindow();
    if (!key || !key->rootViewController()) return nullptr;
    return key->rootViewController()->topPresentedViewController();
}

void UIApplication::updateSystemBars() {
    // Only the top controller is asked. Without one, both bars are visible and the style is 0, the
    // value of UIStatusBarStyle::Default.
    UIViewController* top = topViewController();
    statusBarHidden_ = top ? top->prefersStatusBarHidden() : false;
    statusBarStyle_ = top ? static_cast<int>(top->preferredStatusBarStyle()) : 0;
    homeIndicatorHidden_ = top ? top->prefersHomeIndicatorAutoHidden() : false;
}

bool UIApplication::rotateToOrientation(UIInterfaceOrientation orientation) {
    auto& center = NotificationCenter::defaultCenter();
    // The device's orientation is stored and announced even when the interface then stays as it
    // is. The return value tells whether the interface turned.
    deviceOrientation_ = static_cast<int>(orientation);
    center.postNotificationName(UIDeviceOrientationDidChangeNotification, nullptr,
                                boost::json::object{{"orientation", static_cast<int>(orientation)}});
    if (orientation == UIInterfaceOrientation::Unknown || orientation == orientation_) return false;
    UIViewController* top = topViewController();
    // The default phone mask is 2 + 8 + 16 = 26. PortraitUpsideDown has bit 4, and 26 & 4 is 0, so
    // that turn is refused.
    if (top && (!top->shouldAutorotate() || !(top->supportedInterfaceOrientations() & (1u << static_cast<unsigned>(orientation)))))
        return false;
    center.postNotificationName(UIApplicationWillChangeStatusBarOrientationNotification, nullptr,
                                boost::json::object{{"orientation", static_cast<int>(orientation)}});
    const bool wasLandscape = orientation_ == UIInterfaceOrientation::LandscapeLeft || orientation_ == UIInterfaceOrientation::LandscapeRight;
    const bool landscape = orientation == UIInterfaceOrientation::LandscapeLeft || orientation == UIInterfaceOrientation::LandscapeRight;
    orientation_ = orientation;
    auto screen = UIScreen::mainScreen();
    // Width and height swap only between portrait and landscape: 390 x 844 becomes 844 x 390,
    // while turning from one landscape side to the other keeps the bounds.
    if (wasLandscape != landscape) {
        const CGRect b = screen->bounds();
        screen->setBounds({b.origin, {b.size.height, b.size.width}});
    }
    for (const auto& window : windows()) {
        // Windows on another screen do not turn; a window without a screen is treated as being on
        // the main one.
        if (window->screen() && window->screen() != screen) continue;
        const CGSize size = screen->bounds().size;
        // Controllers hear the new size before the frame changes, so they can still read the old
        // layout.
        if (auto root = window->rootViewController()) root->viewWillTransitionToSize(size);
        window->setFrame({window->frame().origin, size});
    }
    center.postNotificationName(UIApplicationDidChangeStatusBarFrameNotification);
    return true;
}

// Returns strong pointers in a separate list, so callers can loop over it while windows are
// registered or released.
std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
    std::vector<std::shared_ptr<UIWindow>> out;
    for (const auto& w : windows_)
        if (auto p = w.lock()) out.push_back(p);
    return out;
}

// ---- UIWindow ----

UIWindow::UIWindow(const CGRect& frame) : UIView(frame), screen_(UIScreen::mainScreen()) {}

std::shared_ptr<UIWindow> UIWindow::windowWithScreen(const std::shared_ptr<UIScreen>& screen) {
    // Without a screen the window starts with an empty frame and keeps the main screen set by the
    // constructor, but takes no insets or scale from it.
    auto w = std::make_shared<UIWindow>(screen ? screen->bounds() : CGRectZero);
    if (screen) {
        w->screen_ = screen;
        w->setSafeAreaInsets(screen->safeAreaInsets());
        w->setContentScaleFactor(screen->scale());
    }
    return w;
}

UIWindow::~UIWindow() = default;

void UIWindow::setSafeAreaInsets(UIEdgeInsets insets) {
    QVT_ASSERT_MAIN_QUEUE();
    // Equal insets cause no layout pass and no callback.
    if (insets == safeAreaInsets_) return;
    safeAreaInsets_ = insets;
    // The layout engine needs new work only if a safe area guide exists.
    if (safeAreaGuideIfAny()) markLayoutEngineDirty();
    setNeedsLayout();
    safeAreaInsetsDidChange();
}

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    QVT_ASSERT_MAIN_QUEUE();
    if (controller == rootViewController_) return;
    if (rootViewController_ && rootViewController_->isViewLoaded()) {
        auto old = rootViewController_->view();
        // The old view may have been moved elsewhere since; it is removed only if it still sits
        // directly in this window.
        if (old->superviewPtr() == this) old->removeFromSuperview();
    }
    // Stored before the new view is added, so appearance hooks run by addSubview already find the
    // new root.
    rootViewController_ = controller;
    if (!controller) return;
    auto view = controller->view();
    view->setFrame(bounds());
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(view);
}

void UIWindow::makeKeyWindow() {
    auto& app = UIApplication::sharedApplication();
    auto self = std::static_pointer_cast<UIWindow>(weak_from_this().lock());
    // A window that no shared_ptr owns cannot be held weakly by the application, so it does not
    // become key.
    if (!self) return;
    app.keyWindow_ = self;
    auto& list = app.windows_;
    // Dead entries are swept out here, and the check below keeps a window from being listed twice.
    list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }), list.end());
    if (std::none_of(list.begin(), list.end(), [&](auto& w) { return w.lock() == self; })) list.push_back(self);
}

void UIWindow::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication().keyWindow().get() == this; }

TimeInterval UIWindow::now() const { return monotonicNow(); }

// ---- Touches ----

std::vector<std::shared_ptr<UITouch>> UIWindow::touchesDown(const std::vector<CGPoint>& points) {
    auto self = std::static_pointer_cast<UIWindow>(weak_from_this().lock());
    // Layout pending from code that ran before the touch decides what is hit.
    layoutIfNeeded();
    UITouchSet changed;
    // One time for all the points, so fingers that land together carry the same timestamp.
    const TimeInterval t = now();
    for (const CGPoint& p : points) {
        auto touch = std::make_shared<UITouch>();
        touch->phase_ = UITouchPhase::Began;
        touch->timestamp_ = t;
        touch->location_ = touch->previous_ = p;
        touch->window_ = self;
        // Time runs from the last lift to this touch. After a lift at 10.0 s at (100, 100), a
        // touch at 10.3 s at (130, 130) is about 42.4 away and counts as tap 2; at 10.4 s it would
        // start again at 1. A negative lastTapTime_ turns the comparison off.
        const bool quick = lastTapTime_ >= 0 && t - lastTapTime_ <= kMultiTapInterval &&
                           std::hypot(p.x - lastTapPoint_.x, p.y - lastTapPoint_.y) <= kMultiTapDistance;
        touch->tapCount_ = quick ? lastTapCount_ + 1 : 1;
        // The view is fixed here: later moves go to it even when the finger has left its bounds.
        auto hit = hitTest(p, nullptr);
        touch->view_ = hit;
        // Recognisers of the hit view first, then up to the window.
        for (UIView* v = hit.get(); v; v = v->superviewPtr()) {
            // Loops over a copy, so a change to the view's recogniser list during acceptsTouch
            // cannot break the iteration.
            for (const auto& r : std::vector<UIGestureRecognizerPtr>(v->gestureRecognizers()))
                if (r->acceptsTouch(*touch)) touch->recognizers_.push_back(r);
        }
        // Kept even when nothing was hit, so the touch can still be moved and lifted.
        active_.push_back(touch);
        changed.push_back(touch);
    }
    UIEvent event;
    event.timestamp_ = t;
    event.all_ = active_;
    deliver(event, changed, UITouchPhase::Began);
    return changed;
}

// One point yields exactly one touch, so front() exists.
std::shared_ptr<UITouch> UIWindow::touchDown(CGPoint point) { return touchesDown({point}).front(); }

void UIWindow::touchesMove(const std::vector<std::pair<std::shared_ptr<UITouch>, CGPoint>>& moves) {
    UITouchSet changed;
    const TimeInterval t = now();
    for (const auto& [touch, p] : moves) {
        // Touches that have ended, or that this window does not track, are skipped; if none
        // remain, no event is sent.
        if (!touch || std::find(active_.begin(), active_.end(), touch) == active_.end()) continue;
        touch->previous_ = touch->location_;
        touch->location_ = p;
        touch->timestamp_ = t;
        touch->phase_ = UITouchPhase::Moved;
        changed.push_back(touch);
    }
    if (changed.empty()) return;
    UIEvent event;
    event.timestamp_ = t;
    event.all_ = active_;
    deliver(event, changed, UITouchPhase::Moved);
}

void UIWindow::touchMove(const std::shared_ptr<UITouch>& touch, CGPoint point) { touchesMove({{touch, point}}); }

void UIWindow::touchesUp(const std::vector<std::shared_ptr<UITouch>>& touches) {
    UITouchSet changed;
    const TimeInterval t = now();
    for (const auto& touch : touches) {
        if (!touch || std::find(active_.begin(), active_.end(), touch) == active_.end()) continue;
        // Lifting brings no new point, so the previous and current locations become equal.
        touch->previous_ = touch->location_;
        touch->timestamp_ = t;
        touch->phase_ = UITouchPhase::Ended;
        changed.push_back(touch);
    }
    if (changed.empty()) return;
    UIEvent event;
    event.timestamp_ = t;
    event.all_ = active_;
    deliver(event, changed, UITouchPhase::Ended);
    // The last lifted touch is the reference for counting the next tap. Its own tapCount_ is
    // carried over, which lets a third quick tap reach 3.
    const auto& last = changed.back();
    lastTapTime_ = t;
    lastTapPoint_ = last->location_;
    lastTapCount_ = last->tapCount_;
}

void UIWindow::touchUp(const std::shared_ptr<UITouch>& touch) { touchesUp({touch}); }

void UIWindow::touchCancel(const std::shared_ptr<UITouch>& touch) {
    if (!touch || std::find(active_.begin(), active_.end(), touch) == active_.end()) return;
    touch->timestamp_ = now();
    // A cancel leaves the tap record alone, so it neither extends nor resets a tap series.
    touch->phase_ = UITouchPhase::Cancelled;
    UIEvent event;
    event.timestamp_ = touch->timestamp_;
    event.all_ = active_;
    deliver(event, {touch}, UITouchPhase::Cancelled);
}

void UIWindow::tap(CGPoint point) { touchUp(touchDown(point)); }

void UIWindow::drag(CGPoint from, const std::vector<CGPoint>& path) {
    auto touch = touchDown(from);
    for (const auto& p : path) touchMove(touch, p);
    touchUp(touch);
}

bool UIWindow::scrollWheel(CGPoint point, CGFloat dx, CGFloat dy) {
    auto keep = weak_from_this().lock();
    layoutIfNeeded();
    // Starts at the view under the pointer and goes outwards, giving each view the point in its
    // own coordinates, until one reports that it used the scroll.
    for (auto view = hitTest(point, nullptr); view; view = view->superview()) {
        if (view->wheelScrolled(view->convertPointFromView(point, this), dx, dy)) return true;
    }
    return false;
}

void UIWindow::sendEvent(UIEvent& event, const UITouchSet& changed) {
    if (changed.empty()) return;
    // The phase of the first touch is used for all, so the changed touches must share one phase.
    deliver(event, changed, changed.front()->phase_);
}

void UIWindow::deliver(UIEvent& event, const UITouchSet& changed, UITouchPhase phase) {
    // A recogniser or view may release the window during delivery, so it is held until the end.
    auto keep = weak_from_this().lock();
    // Recognisers first, each with its share of the changed touches.
    std::vector<UIGestureRecognizerPtr> recognizers;
    // Gathers each recogniser once, in the order met: two fingers on one view give its recogniser
    // a single call with both touches. The strong pointers keep recognisers alive while others
    // run.
    for (const auto& t : changed)
        for (const auto& w : t->recognizers_)
            if (auto r = w.lock(); r && std::find(recognizers.begin(), recognizers.end(), r) == recognizers.end())
                recognizers.push_back(r);
    for (const auto& r : recognizers) {
        UITouchSet mine;
        for (const auto& t : changed)
            for (const auto& w : t->recognizers_)
                if (w.lock() == r) mine.push_back(t);
        if (!mine.empty()) r->dispatchTouches(phase, mine, event);
    }
    // Then the views, unless a recogniser took the touches from them or holds them back for now.
    UITouchSet forViews;
    for (const auto& t : changed) {
        // Read after the recognisers have run, so a touch claimed during this same event no longer
        // reaches its view.
        if (!t->deliveredToView_) continue;
        // The view is not told yet; the touch joins held_ and waits for the recognisers to decide.
        if (phase == UITouchPhase::Began && UIGestureRecognizer::holdsBack(*t, true)) {
            t->heldBegan_ = true;
            held_.push_back(t);
            continue;
        }
        // Such a touch is already in held_, so an end only sets a flag and does not add it a
        // second time.
        if (t->heldBegan_) {
            // The view has not seen it begin: moves are not told, a cancel ends it unseen.
            if (phase == UITouchPhase::Ended) t->heldEnded_ = true;
            if (phase == UITouchPhase::Cancelled) {
                t->heldBegan_ = false;
                held_.erase(std::remove(held_.begin(), held_.end(), t), held_.end());
            }
            continue;
        }
        // Here the view has seen the begin and perhaps moves, and only the end waits.
        if (phase == UITouchPhase::Ended && UIGestureRecognizer::holdsBack(*t, false)) {
            t->heldEnded_ = true;
            held_.push_back(t);
            continue;
        }
        forViews.push_back(t);
    }
    // While this is set, releaseHeldTouches returns at once, so callbacks made by views or by the
    // sweep cannot slip held touches into the middle of this event.
    delivering_ = true;
    deliverToViews(event, forViews, phase);
    // Ended touches leave active_ only after the views have been told. One whose end is held stays
    // alive through held_.
    if (phase == UITouchPhase::Ended || phase == UITouchPhase::Cancelled) finishTouches(changed);
    UIGestureRecognizer::sweep();
    delivering_ = false;
    // Recognisers may have decided during this event, so touches they no longer hold back go out
    // now.
    releaseHeldTouches();
}

void UIWindow::dropHeldTouchesOf(const UIGestureRecognizer* recognizer) {
    // Only marks the touches; releaseHeldTouches later finds the mark and takes them off the list.
    for (const auto& t : held_)
        for (const auto& w : t->recognizers_)
            if (w.lock().get() == recognizer) t->deliveredToView_ = false;
}

void UIWindow::releaseHeldTouches() {
    if (delivering_ || held_.empty()) return;
    auto keep = weak_from_this().lock();
    UITouchSet began, ended, still;
    // Walks a copy, so changes to held_ during the checks cannot upset the loop.
    for (const auto& t : UITouchSet(held_)) {
        if (!t->deliveredToView_) {
            // A recogniser took it: the view never hears of it (or heard its cancel already).
            t->heldBegan_ = t->heldEnded_ = false;
            continue;
        }
        // If a begin is free but the end is still held, the whole touch stays, and both are handed
        // over together later.
        if ((t->heldBegan_ && UIGestureRecognizer::holdsBack(*t, true)) ||
            (t->heldEnded_ && UIGestureRecognizer::holdsBack(*t, false))) {
            still.push_back(t);
            continue;
        }
        if (t->heldBegan_) began.push_back(t);
        if (t->heldEnded_) ended.push_back(t);
        t->heldBegan_ = t->heldEnded_ = false;
    }
    // Updated before the views are called, so code they run finds only the touches still waiting.
    held_ = std::move(still);
    if (began.empty() && ended.empty()) return;
    UIEvent own;
    own.timestamp_ = now();
    own.all_ = active_;
    delivering_ = true;
    // Begins go before ends: a quick tap that was held whole reaches its view as touchesBegan,
    // then touchesEnded, within this one call.
    deliverToViews(own, began, UITouchPhase::Began);
    deliverToViews(own, ended, UITouchPhase::Ended);
    delivering_ = false;
}

void UIWindow::deliverToViews(UIEvent& event, const UITouchSet& touches, UITouchPhase phase) {
    // Each view gets one call with all its touches: with two on one view and one on another, the
    // first receives a set of 2 and the second a set of 1. The groups are complete before the
    // first call and own their views, so a callback cannot change who is told.
    std::vector<std::pair<std::shared_ptr<UIView>, UITouchSet>> groups;
    for (const auto& t : touches) {
        auto v = t->view();
        if (!v) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == v; });
        if (it == groups.end()) {
            groups.push_back({v, {t}});
        } else {
            it->second.push_back(t);
        }
        // Remembers that the view heard the begin; cancelTouchesInViews sends a cancel only to
        // such touches.
        if (phase == UITouchPhase::Began) t->viewBegan_ = true;
    }
    for (auto& [view, set] : groups) {
        switch (phase) {
            case UITouchPhase::Began: view->touchesBegan(set, &event); break;
            case UITouchPhase::Moved:
            case UITouchPhase::Stationary: view->touchesMoved(set, &event); break;
            case UITouchPhase::Ended: view->touchesEnded(set, &event); break;
            case UITouchPhase::Cancelled: view->touchesCancelled(set, &event); break;
        }
    }
}

void UIWindow::cancelTouchesInViews(const UITouchSet& touches, UIEvent* event) {
    UITouchSet began;
    for (const auto& t : touches) {
        if (!t->deliveredToView_) continue;
        // Cuts the view off from all later phases of this touch and makes a second call for it do
        // nothing.
        t->deliveredToView_ = false;
        if (t->viewBegan_) began.push_back(t);
    }
    if (began.empty()) return;
    UIEvent own;
    // A caller outside event delivery has no event to pass, so one is made from the current time
    // and the active touches.
    if (!event) {
        own.timestamp_ = now();
        own.all_ = active_;
        event = &own;
    }
    deliverToViews(*event, began, UITouchPhase::Cancelled);
}

void UIWindow::finishTouches(const UITouchSet& touches) {
    // A touch that is no longer listed is simply not found, so finishing it again changes nothing.
    for (const auto& t : touches) active_.erase(std::remove(active_.begin(), active_.end(), t), active_.end());
}

}  // namespace qvt
