#include "Platform/UIKit/UIViewController.h"

#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/UIWindow.h"

#include <algorithm>

namespace qvt {

namespace {

void runAfterTransition(bool animated, std::function<void()> completion) {
    if (!completion) return;
    if (animated) {
        dispatchAfter(UIViewController::kTransitionDuration, std::move(completion));
    } else {
        dispatchMain(std::move(completion));
    }
}

}  // namespace

UIViewController::UIViewController() = default;

UIViewController::~UIViewController() {
    if (view_) view_->viewController_ = nullptr;
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

const std::shared_ptr<UIView>& UIViewController::view() {
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        if (!view_) setView(std::make_shared<UIView>(UIScreen::mainScreen()->bounds()));
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
    QVT_ASSERT_MAIN_QUEUE();
    if (view_) view_->viewController_ = nullptr;
    view_ = std::move(view);
    if (view_) view_->viewController_ = this;
}

void UIViewController::loadView() { setView(std::make_shared<UIView>(UIScreen::mainScreen()->bounds())); }

void UIViewController::viewDidMoveToWindow(bool inWindow) {
    if (inWindow == appeared_) return;
    appeared_ = inWindow;
    if (inWindow) {
        viewWillAppear(false);
        viewDidAppear(false);
    } else {
        viewWillDisappear(false);
        viewDidDisappear(false);
    }
}

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!child || child.get() == this || child->parent_ == this) return;
    if (child->parent_) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
}

void UIViewController::removeFromParentViewController() {
    QVT_ASSERT_MAIN_QUEUE();
    UIViewController* parent = parent_;
    if (!parent) return;
    auto keep = shared_from_this();
    auto& list = parent->children_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& c) { return c.get() == this; }), list.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

UIResponder* UIViewController::nextResponder() const {
    if (view_ && view_->superviewPtr()) return view_->superviewPtr();
    if (presenting_) return presenting_;
    return parent_;
}

void UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                             std::function<void()> completion) {
    if (!controller || presented_ || controller->presenting_) return;
    auto window = view()->window();
    if (!window) return;
    presented_ = controller;
    controller->presenting_ = this;
    auto v = controller->view();
    v->setFrame(window->bounds());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    window->addSubview(v);
    runAfterTransition(animated, std::move(completion));
}

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    if (!presented_) {
        if (presenting_) presenting_->dismissViewControllerAnimated(animated, std::move(completion));
        return;
    }
    auto keep = shared_from_this();
    auto gone = std::move(presented_);
    presented_.reset();
    // What the presented controller presents goes with it.
    if (gone->presented_) gone->dismissViewControllerAnimated(false);
    gone->presenting_ = nullptr;
    if (gone->isViewLoaded()) gone->view()->removeFromSuperview();
    runAfterTransition(animated, std::move(completion));
}

}  // namespace qvt
