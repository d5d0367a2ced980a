#pragma once

#include "Platform/UIKit/UIViewController.h"

#include <memory>
#include <vector>

namespace qvt {

// A stack of screens: the top one's view fills the container (below a 44-point bar unless the bar is
// hidden). Pushing and popping animate on the clock (kTransitionDuration): the incoming screen hears
// viewWillAppear and the outgoing one viewWillDisappear at once, both "did" calls when the move ends.
class UINavigationController : public UIViewController {
public:
    static constexpr CGFloat kNavigationBarHeight = 44;

    UINavigationController() = default;
    explicit UINavigationController(std::shared_ptr<UIViewController> root);

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated);
    std::shared_ptr<UIViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // What is shown: a presented screen over the top one, else the top one.
    UIViewController* visibleViewController();

    // A controller already in the stack is not pushed again.
    void pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated);
    // The root stays; answers the popped controller.
    std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToViewController(const UIViewController* controller, bool animated);

    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    const std::shared_ptr<UIView>& navigationBar();

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;
    bool prefersStatusBarHidden() const override;
    bool prefersHomeIndicatorAutoHidden() const override;

private:
    void transition(std::shared_ptr<UIViewController> from, std::shared_ptr<UIViewController> to, bool animated);
    CGRect contentFrame();
    std::vector<std::shared_ptr<UIViewController>> stack_;
    std::shared_ptr<UIView> bar_;
    bool barHidden_ = false;
};

}  // namespace qvt
