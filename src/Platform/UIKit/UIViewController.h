#pragma once

#include "Platform/UIKit/UIView.h"

#include <functional>
#include <memory>
#include <vector>

namespace qvt {

// Owns a view, made on first use (loadView, then viewDidLoad), hears when it appears and disappears (its
// view entering or leaving a window), holds child controllers and presents one controller over itself.
class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
public:
    // The time a presentation or dismissal with animation takes on the clock.
    static constexpr TimeInterval kTransitionDuration = 0.3;

    UIViewController();
    ~UIViewController() override;
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    const std::shared_ptr<UIView>& view();
    bool isViewLoaded() const { return static_cast<bool>(view_); }
    // Replaces the view (loadView overrides call this).
    void setView(std::shared_ptr<UIView> view);
    // Makes the view; the default makes a plain view the size of the main screen.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    bool isViewVisible() const { return appeared_; }

    // ---- Children ----
    const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(const std::shared_ptr<UIViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(UIViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(UIViewController* parent) { (void)parent; }
    UIViewController* parentViewController() const { return parent_; }

    // ---- Presentation ----
    // Puts the controller's view over this one's window, filling it. `completion` runs once it is shown:
    // after kTransitionDuration on the clock when animated, on the next turn of the main queue otherwise.
    // A controller that is already presenting presents nothing.
    void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion = nullptr);
    // Dismisses what this controller presents (or, when it presents nothing, itself from its presenter).
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
    const std::shared_ptr<UIViewController>& presentedViewController() const { return presented_; }
    UIViewController* presentingViewController() const { return presenting_; }

    UIResponder* nextResponder() const override;

    // Called by the view when it enters or leaves a window.
    void viewDidMoveToWindow(bool inWindow);

private:
    std::shared_ptr<UIView> view_;
    bool loading_ = false;
    bool appeared_ = false;
    UIViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<UIViewController>> children_;
    std::shared_ptr<UIViewController> presented_;
    UIViewController* presenting_ = nullptr;
};

using UIViewControllerPtr = std::shared_ptr<UIViewController>;

}  // namespace qvt
