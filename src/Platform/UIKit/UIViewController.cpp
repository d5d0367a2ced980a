/*
 * Runs the life of a screen: loading its view on demand, reporting its appearance, and linking it
 * to children and to a presented controller. Owning links (children_, presented_) point downwards
 * as shared pointers, while parent_ and presenting_ are raw pointers back that must be cleared
 * when a link ends. Appearance is a four-state machine stepped by a begin and an end call. A plain
 * view entering or leaving a window makes both calls at once; presentations and dismissals spread
 * them over the transition and raise managedTransitions_ so that window changes do not repeat
 * them.
 */
#include "Platform/UIKit/UIViewController.h"

#include "Platform/Foundation/Device.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UINavigationController.h"
#include "Platform/UIKit/UIWindow.h"

#include <algorithm>

namespace qvt {

namespace {

// An animated transition ends after its duration on the clock; one without animation ends at once and
// only the completion waits for the next turn of the main queue.
void runTransition(bool animated, std::function<void()> finish, std::function<void()> completion) {
    if (animated) {
        // The link and appearance changes in finish come first, so the completion sees the settled
        // state.
        dispatchAfter(UIViewController::kTransitionDuration, [finish = std::move(finish), completion = std::move(completion)] {
            finish();
            if (completion) completion();
        });
        return;
    }
    finish();
    if (completion) dispatchMain(std::move(completion));
}

}  // namespace

UIViewController::UIViewController() = default;

// The view, children and presented controller may have other owners and outlive this object, so
// their raw pointers to it are cleared here.
UIViewController::~UIViewController() {
    if (view_) view_->viewController_ = nullptr;
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

const std::shared_ptr<UIView>& UIViewController::view() {
    // While loading_ is set, a call to view() from inside loadView returns the current pointer,
    // possibly null, instead of starting a second load.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        // Covers a loadView override that set no view.
        if (!view_) setView(std::make_shared<UIView>(UIScreen::mainScreen()->bounds()));
        // Cleared before viewDidLoad, which may use view() freely because view_ is set by now.
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
    // The old view may live on elsewhere and must stop reporting to this controller.
    if (view_) view_->viewController_ = nullptr;
    view_ = std::move(view);
    if (view_) view_->viewController_ = this;
}

void UIViewController::loadView() { setView(std::make_shared<UIView>(UIScreen::mainScreen()->bounds())); }

void UIViewController::viewDidMoveToWindow(bool inWindow) {
    // Whoever raised the count makes the appearance calls itself.
    if (managedTransitions_ > 0) return;
    beginAppearanceTransition(inWindow, false);
    endAppearanceTransition();
}

void UIViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    // A hook may release the last owner of this controller, so it is held until the call returns.
    // The lock gives null, without throwing, when no shared_ptr owns it.
    auto keep = weak_from_this().lock();
    appearanceAnimated_ = animated;
    if (isAppearing) {
        // Repeated begins in one direction are ignored, but a reversal passes: Disappearing may go
        // straight to Appearing. The state changes before the hook runs, so a nested call already
        // sees the new direction.
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        appearance_ = Appearance::Appearing;
        appeared_ = true;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
        appearance_ = Appearance::Disappearing;
        appeared_ = false;
        viewWillDisappear(animated);
    }
}

void UIViewController::endAppearanceTransition() {
    auto keep = weak_from_this().lock();
    // In a settled state neither branch matches, so an extra end call runs no hook.
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    }
}

UIInterfaceOrientationMask UIViewController::supportedInterfaceOrientations() const {
    return Device::isPad() ? UIInterfaceOrientationMaskAll : UIInterfaceOrientationMaskAllButUpsideDown;
}

UIInterfaceOrientation UIViewController::preferredInterfaceOrientationForPresentation() const {
    const auto mask = supportedInterfaceOrientations();
    const auto current = UIApplication::sharedApplication().statusBarOrientation();
    // An orientation's value is its bit position. If the mask is LandscapeRight alone (8) and the
    // current value is Portrait (1), 8 & 2 is 0, and the loop below picks LandscapeRight, as 1 <<
    // 3 is 8.
    if (mask & (1u << static_cast<unsigned>(current))) return current;
    for (auto o : {UIInterfaceOrientation::LandscapeRight, UIInterfaceOrientation::LandscapeLeft, UIInterfaceOrientation::Portrait,
                   UIInterfaceOrientation::PortraitUpsideDown})
        if (mask & (1u << static_cast<unsigned>(o))) return o;
    return current;
}

void UIViewController::setNeedsStatusBarAppearanceUpdate() { UIApplication::sharedApplication().updateSystemBars(); }

void UIViewController::setNeedsUpdateOfHomeIndicatorAutoHidden() { UIApplication::sharedApplication().updateSystemBars(); }

UINavigationController* UIViewController::navigationController() const {
    // The walk starts at this controller, so a navigation controller finds itself. It follows
    // parents only, not presenters.
    for (const UIViewController* c = this; c; c = c->parent_)
        if (auto* nav = dynamic_cast<UINavigationController*>(const_cast<UIViewController*>(c))) return nav;
    return nullptr;
}

UIViewController* UIViewController::topPresentedViewController() {
    UIViewController* top = this;
    while (top->presented_) top = top->presented_.get();
    return top;
}

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
    if (!child || child.get() == this || child->parent_ == this) return;
    // Leaving the old parent first keeps a child in one children_ list at a time.
    if (child->parent_) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
}

void UIViewController::removeFromParentViewController() {
    UIViewController* parent = parent_;
    if (!parent) return;
    // The parent's list may hold the last reference, and erasing it would destroy this object
    // before the lines below run.
    auto keep = shared_from_this();
    auto& list = parent->children_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& c) { return c.get() == this; }), list.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

UIResponder* UIViewController::nextResponder() const {
    // Reads view_ directly, so asking for the next responder does not load a view.
    if (view_ && view_->superviewPtr()) return view_->superviewPtr();
    if (presenting_) return presenting_;
    return parent_;
}

void UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                             std::function<void()> completion) {
    if (!controller || controller.get() == this || presented_ || controller->presenting_) return;
    // Loads this view if needed. Presenting needs a window, so a controller whose view is in none
    // returns without any change.
    auto window = view()->window();
    if (!window) return;
    auto keep = shared_from_this();
    presented_ = controller;
    controller->presenting_ = this;
    controller->beingPresented_ = true;
    const bool covers = controller->modalStyle_ == UIModalPresentationStyle::FullScreen;
    auto v = controller->view();
    v->setFrame(window->bounds());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Raised before addSubview, so the view entering the window does not set off a second round of
    // appearance calls.
    ++controller->managedTransitions_;
    controller->beginAppearanceTransition(true, animated);
    if (covers) beginAppearanceTransition(false, animated);
    window->addSubview(v);
    // Weak, so a transition still waiting on the clock keeps neither controller alive.
    std::weak_ptr<UIViewController> weakSelf = keep, weakShown = controller;
    runTransition(animated, [weakSelf, weakShown, covers] {
        if (auto shown = weakShown.lock()) {
            shown->beingPresented_ = false;
            --shown->managedTransitions_;
            shown->endAppearanceTransition();
        }
        if (auto self = weakSelf.lock(); self && covers) self->endAppearanceTransition();
    }, std::move(completion));
}

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    // A presented controller that presents nothing itself passes the call to its presenter.
    // Without a presenter either, nothing happens and the completion is not run.
    if (!presented_) {
        if (presenting_) presenting_->dismissViewControllerAnimated(animated, std::move(completion));
        return;
    }
    auto keep = shared_from_this();
    auto gone = presented_;
    // A dismissal already under way is not started twice.
    if (gone->beingDismissed_) return;
    gone->beingDismissed_ = true;
    // What the presented controller presents goes with it.
    if (gone->presented_) gone->dismissViewControllerAnimated(false);
    const bool covers = gone->modalStyle_ == UIModalPresentationStyle::FullScreen;
    ++gone->managedTransitions_;
    gone->beginAppearanceTransition(false, animated);
    if (covers) beginAppearanceTransition(true, animated);
    std::weak_ptr<UIViewController> weakSelf = keep;
    // The presented controller is captured strongly: presented_ is reset below, and it must last
    // through its viewDidDisappear.
    runTransition(animated, [weakSelf, gone, covers] {
        // The view leaves the window while managedTransitions_ is still raised, so the removal
        // adds no appearance calls of its own.
        if (gone->isViewLoaded()) gone->view()->removeFromSuperview();
        --gone->managedTransitions_;
        gone->beingDismissed_ = false;
        gone->endAppearanceTransition();
        if (auto self = weakSelf.lock()) {
            if (self->presented_ == gone) self->presented_.reset();
            if (covers) self->endAppearanceTransition();
        }
        // Cleared last, so the viewDidDisappear hook can still ask for its presenter.
        gone->presenting_ = nullptr;
    }, std::move(completion));
}

}  // namespace qvt
