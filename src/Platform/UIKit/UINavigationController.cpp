/*
 * Keeps a stack of child controllers and shows the top one's view beneath a navigation bar. Pushes
 * and pops change the stack first, then transition() swaps the views and sends the appearance
 * calls, with the parent and child calls placed around it. Until this controller's view loads only
 * the stack changes, and viewDidLoad puts in whichever screen is on top by then. Questions about
 * rotation, the status bar and the home indicator go to the top screen.
 */
#include "Platform/UIKit/UINavigationController.h"

#include "Platform/Runtime/Dispatch.h"

#include <algorithm>

namespace qvt {

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> root) {
    if (root) {
        addChildViewController(root);
        // The pointer is moved into the stack, so the call after it must go through stack_.back().
        stack_.push_back(std::move(root));
        stack_.back()->didMoveToParentViewController(this);
    }
}

// The bar is made on first use, which may come before the view loads, so it picks up the hidden
// state set so far.
const std::shared_ptr<UIView>& UINavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<UIView>();
        bar_->setBackgroundColor(UIColor::colorWithWhite(0.97, 1));
        bar_->setHidden(barHidden_);
    }
    return bar_;
}

void UINavigationController::viewDidLoad() {
    view()->addSubview(navigationBar());
    if (auto top = topViewController()) {
        top->view()->setFrame(contentFrame());
        // Index 0 puts the screen beneath the bar added above.
        view()->insertSubview(top->view(), 0);
    }
}

// With 320 by 480 bounds, a top inset of 20 and the bar shown, the screen starts at 64 and is 416
// high. With the bar hidden it takes the whole bounds, inset included.
CGRect UINavigationController::contentFrame() {
    const CGRect b = view()->bounds();
    const CGFloat top = barHidden_ ? 0 : view()->safeAreaInsets().top + kNavigationBarHeight;
    return {{0, top}, {b.size.width, std::max(0.0, b.size.height - top)}};
}

void UINavigationController::viewDidLayoutSubviews() {
    const CGRect b = view()->bounds();
    navigationBar()->setFrame({{0, 0}, {b.size.width, view()->safeAreaInsets().top + kNavigationBarHeight}});
    // The loaded check keeps a layout pass from loading the top screen's view.
    if (auto top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(contentFrame());
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    (void)animated;
    if (hidden == barHidden_) return;
    barHidden_ = hidden;
    navigationBar()->setHidden(hidden);
    // Called directly so that the top screen takes its new frame at once, without waiting for a
    // layout pass.
    if (isViewLoaded()) viewDidLayoutSubviews();
}

// The pointer is not owning, and is null when nothing is presented and the stack is empty.
UIViewController* UINavigationController::visibleViewController() {
    if (presentedViewController()) return topPresentedViewController();
    return topViewController().get();
}

// Either side may be null, as when the stack was or becomes empty. Callers update stack_ before
// calling.
void UINavigationController::transition(std::shared_ptr<UIViewController> from, std::shared_ptr<UIViewController> to,
                                         bool animated) {
    if (!isViewLoaded()) return;  // the views go in when this controller's view loads
    const bool onScreen = view()->window() != nullptr;
    if (to) {
        to->view()->setFrame(contentFrame());
        to->view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    }
    // Outside a window nobody sees the move, so the views are swapped at once with no appearance
    // calls from here.
    if (!onScreen) {
        if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
        if (to) view()->insertSubview(to->view(), 0);
        return;
    }
    // The appearance calls follow the move, not the views entering and leaving the window.
    if (to) {
        // Raised before the view enters the window, to mark that this container sends the
        // appearance calls. Being a count, it copes with overlapping moves, such as a pop before
        // the push has ended.
        ++to->managedTransitions_;
        to->beginAppearanceTransition(true, animated);
        // The outgoing view normally sits at index 0, so index 1 places the new one over it but
        // still beneath the bar.
        view()->insertSubview(to->view(), from && from->isViewLoaded() ? 1 : 0);
    }
    if (from) {
        ++from->managedTransitions_;
        from->beginAppearanceTransition(false, animated);
    }
    // Holds both controllers, so a popped one lives until its move ends. It does not use the
    // container, which may be gone by then.
    auto finish = [from, to] {
        if (from) {
            if (from->isViewLoaded()) from->view()->removeFromSuperview();
            // Lowered only after the view has left, so that leaving the window still counts as
            // part of the move.
            --from->managedTransitions_;
            from->endAppearanceTransition();
        }
        if (to) {
            --to->managedTransitions_;
            to->endAppearanceTransition();
        }
    };
    if (animated) {
        dispatchAfter(kTransitionDuration, std::move(finish));
    } else {
        // Without animation, both "did" calls arrive before transition() returns.
        finish();
    }
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated) {
    // Null is ignored, as is a controller already anywhere in the stack, not just on top.
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
    auto from = topViewController();
    addChildViewController(controller);
    stack_.push_back(controller);
    transition(from, controller, animated);
    controller->didMoveToParentViewController(this);
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
    if (stack_.size() < 2) return nullptr;
    auto gone = stack_.back();
    stack_.pop_back();
    // The leaving controller hears this while it is still a child. The link is cut after
    // transition() has started the move, though an animated view leaves later.
    gone->willMoveToParentViewController(nullptr);
    transition(gone, stack_.back(), animated);
    gone->removeFromParentViewController();
    return gone;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(const UIViewController* controller,
                                                                                          bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& c) { return c.get() == controller; });
    // An unknown controller, or one already on top, leaves the stack as it is.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    // Copied before the erase, which might otherwise release the last references. Popping A, B, C,
    // D to B gives C, D: C is just unlinked, while D makes the visible move to B.
    std::vector<std::shared_ptr<UIViewController>> gone(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    // Only the top one moves; the ones between leave without being seen.
    for (std::size_t i = 0; i + 1 < gone.size(); ++i) {
        gone[i]->willMoveToParentViewController(nullptr);
        gone[i]->removeFromParentViewController();
    }
    gone.back()->willMoveToParentViewController(nullptr);
    transition(gone.back(), stack_.back(), animated);
    gone.back()->removeFromParentViewController();
    return gone;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

void UINavigationController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated) {
    // Held here because the stack is cleared below and the old top is still needed for the move.
    auto from = topViewController();
    for (auto& c : stack_) {
        // Controllers in both lists stay children throughout, so they get no parent calls for a
        // mere reordering.
        if (std::find(controllers.begin(), controllers.end(), c) != controllers.end()) continue;
        c->willMoveToParentViewController(nullptr);
        c->removeFromParentViewController();
    }
    stack_.clear();
    for (auto& c : controllers) {
        // Nulls are skipped, and of repeated controllers the first place counts: A, B, A becomes
        // A, B.
        if (!c || std::find(stack_.begin(), stack_.end(), c) != stack_.end()) continue;
        if (c->parentViewController() != this) addChildViewController(c);
        stack_.push_back(c);
    }
    auto to = topViewController();
    // With the same top screen nothing visible changes, however much the stack beneath it did.
    if (to != from) transition(from, to, animated);
}

UIInterfaceOrientationMask UINavigationController::supportedInterfaceOrientations() const {
    auto top = topViewController();
    // An empty stack falls back to the base class's answer.
    return top ? top->supportedInterfaceOrientations() : UIViewController::supportedInterfaceOrientations();
}

bool UINavigationController::shouldAutorotate() const {
    auto top = topViewController();
    return top ? top->shouldAutorotate() : true;
}

bool UINavigationController::prefersStatusBarHidden() const {
    auto top = topViewController();
    return top ? top->prefersStatusBarHidden() : false;
}

bool UINavigationController::prefersHomeIndicatorAutoHidden() const {
    auto top = topViewController();
    return top ? top->prefersHomeIndicatorAutoHidden() : false;
}

}  // namespace qvt
