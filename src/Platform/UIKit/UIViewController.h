#pragma once

#include "Platform/UIKit/UIInterfaceOrientation.h"
#include "Platform/UIKit/UIView.h"

#include <functional>
#include <memory>
#include <vector>

namespace qvt {

class UINavigationController;

// Orientations a screen supports (bits by UIInterfaceOrientation value).
using UIInterfaceOrientationMask = unsigned;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskPortrait = 1 << 1;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskPortraitUpsideDown = 1 << 2;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscapeRight = 1 << 3;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscapeLeft = 1 << 4;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscape =
    UIInterfaceOrientationMaskLandscapeLeft | UIInterfaceOrientationMaskLandscapeRight;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskAll =
    UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskPortraitUpsideDown | UIInterfaceOrientationMaskLandscape;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskAllButUpsideDown =
    UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskLandscape;

enum class UIStatusBarStyle { Default, LightContent, DarkContent };
// Full screen: the presenter disappears under the presented screen; over full screen (and the others):
// it stays visible behind it.
enum class UIModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext, Custom, OverFullScreen, OverCurrentContext, Popover };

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
    // For containers that move a child's view themselves: the appearance calls run once per change, the
    // "will" at begin and the "did" at end, and the view entering or leaving a window in between calls
    // nothing more.
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    // Called when the window the view is in changes size (a rotation); the default passes it to the
    // children.
    virtual void viewWillTransitionToSize(CGSize size) { for (auto& c : children_) c->viewWillTransitionToSize(size); }

    // ---- Orientation and system bars (read by the app for the screen on top) ----
    virtual UIInterfaceOrientationMask supportedInterfaceOrientations() const;
    virtual UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const;
    virtual bool shouldAutorotate() const { return true; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyle::Default; }
    virtual bool prefersHomeIndicatorAutoHidden() const { return false; }
    // Asks the app to read the status-bar and home-indicator wishes again.
    void setNeedsStatusBarAppearanceUpdate();
    void setNeedsUpdateOfHomeIndicatorAutoHidden();

    // ---- Children ----
    const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(const std::shared_ptr<UIViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(UIViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(UIViewController* parent) { (void)parent; }
    UIViewController* parentViewController() const { return parent_; }
    // The nearest navigation controller among this controller and its parents.
    UINavigationController* navigationController() const;

    // ---- Presentation ----
    UIModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle style) { modalStyle_ = style; }
    // Puts the controller's view over this one's window, filling it. `completion` runs once it is shown:
    // after kTransitionDuration on the clock when animated, on the next turn of the main queue otherwise.
    // Appearance: the presented controller's viewWillAppear at once, viewDidAppear when the transition
    // ends; a full-screen presentation makes the presenter disappear (and appear again on dismissal).
    // A controller that is already presenting presents nothing.
    void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion = nullptr);
    // Dismisses what this controller presents (or, when it presents nothing, itself from its presenter).
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
    const std::shared_ptr<UIViewController>& presentedViewController() const { return presented_; }
    UIViewController* presentingViewController() const { return presenting_; }
    // The controller a presentation from here goes over: the top of what this one presents.
    UIViewController* topPresentedViewController();
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }

    UIResponder* nextResponder() const override;

    // Called by the view when it enters or leaves a window.
    void viewDidMoveToWindow(bool inWindow);

private:
    friend class UINavigationController;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    std::shared_ptr<UIView> view_;
    bool loading_ = false;
    bool appeared_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    int managedTransitions_ = 0;  // a container or a presentation drives the appearance calls
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    UIModalPresentationStyle modalStyle_ = UIModalPresentationStyle::FullScreen;
    UIViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<UIViewController>> children_;
    std::shared_ptr<UIViewController> presented_;
    UIViewController* presenting_ = nullptr;
};

using UIViewControllerPtr = std::shared_ptr<UIViewController>;

}  // namespace qvt
