/*
 * Runs view controllers through presentation, navigation, rotation and system bar changes, and
 * checks the order of their appearance calls. Screens write to one shared log, which take() reads
 * and empties, so a check covers just the calls since the last take. Animated transitions make
 * their will calls at once and their did calls after kTransitionDuration on the clock; unanimated
 * ones make both inside the call. The fixture sets the global screen bounds and orientation before
 * a test and puts them back after it.
 */
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/UINavigationController.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Every appearance call of every screen, in one shared log.
class Screen : public UIViewController {
public:
    Screen(std::string name, std::shared_ptr<std::vector<std::string>> log) : name_(std::move(name)), log_(std::move(log)) {}
    void viewWillAppear(bool) override { log_->push_back(name_ + " willAppear"); }
    void viewDidAppear(bool) override { log_->push_back(name_ + " didAppear"); }
    void viewWillDisappear(bool) override { log_->push_back(name_ + " willDisappear"); }
    void viewDidDisappear(bool) override { log_->push_back(name_ + " didDisappear"); }
    void viewWillTransitionToSize(CGSize size) override {
        // Cut to whole points, so that entries compare as plain text.
        log_->push_back(name_ + " size " + std::to_string(static_cast<int>(size.width)) + "x" + std::to_string(static_cast<int>(size.height)));
    }
    // This answer and the two below come from public fields, so a test can change what a screen
    // wants while it is shown.
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override { return mask; }
    bool prefersStatusBarHidden() const override { return statusBarHidden; }
    bool prefersHomeIndicatorAutoHidden() const override { return homeIndicatorHidden; }
    UIInterfaceOrientationMask mask = UIInterfaceOrientationMaskAll;
    bool statusBarHidden = false, homeIndicatorHidden = false;

private:
    std::string name_;
    std::shared_ptr<std::vector<std::string>> log_;
};

class Controllers : public testing::ClockTest {
protected:
    Controllers() {
        // The screen and the application outlive a test. Both are set before the window is made,
        // so that it fits them.
        UIScreen::mainScreen()->setBounds(CGRectMake(0, 0, 1024, 768));
        UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientation::LandscapeRight);
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 768));
        window->makeKeyAndVisible();
    }
    // Puts the shared state back, whatever a rotation test left there.
    ~Controllers() override {
        UIScreen::mainScreen()->resetBounds();
        UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientation::LandscapeRight);
    }
    std::shared_ptr<Screen> screen(std::string name) { return std::make_shared<Screen>(std::move(name), log); }
    // Moves the entries out and leaves the same vector empty. The screens hold a pointer to it, so
    // the vector itself must stay.
    std::vector<std::string> take() { return std::exchange(*log, {}); }

    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<UIWindow> window;
};

TEST_F(Controllers, PresentationAppearsOnTheClockAndFullScreenHidesThePresenter) {
    auto root = screen("root");
    window->setRootViewController(root);
    // Drops the calls of root's own first appearance.
    take();
    auto sheet = screen("sheet");
    bool shown = false;
    root->presentViewController(sheet, true, [&] { shown = true; });
    EXPECT_TRUE(sheet->isBeingPresented());
    // The newcomer is told first, and the did calls after the transition keep that order.
    EXPECT_EQ(take(), (std::vector<std::string>{"sheet willAppear", "root willDisappear"}));
    advance(UIViewController::kTransitionDuration);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(sheet->isBeingPresented());
    EXPECT_EQ(take(), (std::vector<std::string>{"sheet didAppear", "root didDisappear"}));

    bool gone = false;
    // The presenter dismisses here; further down, the presented screen dismisses itself. Both ways
    // end the presentation.
    root->dismissViewControllerAnimated(true, [&] { gone = true; });
    EXPECT_EQ(take(), (std::vector<std::string>{"sheet willDisappear", "root willAppear"}));
    EXPECT_EQ(sheet->view()->superview(), window);  // still there while it goes
    advance(UIViewController::kTransitionDuration);
    EXPECT_TRUE(gone);
    EXPECT_EQ(sheet->view()->superview(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(take(), (std::vector<std::string>{"sheet didDisappear", "root didAppear"}));

    // Over full screen: the presenter stays.
    auto overlay = screen("overlay");
    overlay->setModalPresentationStyle(UIModalPresentationStyle::OverFullScreen);
    root->presentViewController(overlay, false);
    // No entry for root: it stays visible, so it neither goes now nor comes back when the overlay
    // leaves.
    EXPECT_EQ(take(), (std::vector<std::string>{"overlay willAppear", "overlay didAppear"}));
    overlay->dismissViewControllerAnimated(false);
    EXPECT_EQ(take(), (std::vector<std::string>{"overlay willDisappear", "overlay didDisappear"}));
}

TEST_F(Controllers, NavigationPushAndPopCallAppearanceInOrder) {
    auto first = screen("first");
    auto nav = std::make_shared<UINavigationController>(first);
    window->setRootViewController(nav);
    EXPECT_EQ(take(), (std::vector<std::string>{"first willAppear", "first didAppear"}));
    EXPECT_EQ(first->navigationController(), nav.get());

    auto second = screen("second");
    nav->pushViewController(second, true);
    EXPECT_EQ(take(), (std::vector<std::string>{"second willAppear", "first willDisappear"}));
    advance(UIViewController::kTransitionDuration);
    // A push ends in the other order than a presentation: the old screen has gone first, then the
    // new one has appeared.
    EXPECT_EQ(take(), (std::vector<std::string>{"first didDisappear", "second didAppear"}));
    // The navigation bar takes the top 44 points: 768 - 44 = 724.
    EXPECT_EQ(second->view()->frame(), CGRectMake(0, 44, 1024, 724));
    EXPECT_EQ(first->view()->superview(), nullptr);

    auto third = screen("third");
    nav->pushViewController(third, false);
    take();
    auto popped = nav->popToRootViewControllerAnimated(false);
    EXPECT_EQ(popped.size(), 2u);
    // second was taken off too, but third already covered it, so it has nothing to report.
    EXPECT_EQ(take(), (std::vector<std::string>{"first willAppear", "third willDisappear", "third didDisappear", "first didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(second->parentViewController(), nullptr);
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);  // the root stays

    nav->setNavigationBarHidden(true);
    // Hiding the bar gives its 44 points back to the screen.
    EXPECT_EQ(first->view()->frame(), CGRectMake(0, 0, 1024, 768));
}

TEST_F(Controllers, RotationFollowsTheTopScreensMask) {
    auto root = screen("root");
    root->mask = UIInterfaceOrientationMaskLandscape;
    window->setRootViewController(root);
    take();
    int frames = 0, deviceTurns = 0;
    auto a = NotificationCenter::defaultCenter().addObserverForName(std::string(UIApplicationDidChangeStatusBarFrameNotification), nullptr,
                                                                    [&](const Notification&) { ++frames; });
    auto b = NotificationCenter::defaultCenter().addObserverForName(std::string(UIDeviceOrientationDidChangeNotification), nullptr,
                                                                    [&](const Notification&) { ++deviceTurns; });
    auto& app = UIApplication::sharedApplication();
    // Refused, as root allows landscape alone; the orientation stays.
    EXPECT_FALSE(app.rotateToOrientation(UIInterfaceOrientation::Portrait));
    EXPECT_EQ(app.statusBarOrientation(), UIInterfaceOrientation::LandscapeRight);
    // From landscape to landscape: the turn is taken, though the sizes stay the same.
    EXPECT_TRUE(app.rotateToOrientation(UIInterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(window->bounds().size, (CGSize{1024, 768}));

    root->mask = UIInterfaceOrientationMaskAll;
    EXPECT_TRUE(app.rotateToOrientation(UIInterfaceOrientation::Portrait));
    EXPECT_EQ(UIScreen::mainScreen()->bounds().size, (CGSize{768, 1024}));
    EXPECT_EQ(window->bounds().size, (CGSize{768, 1024}));
    EXPECT_EQ(root->view()->bounds().size, (CGSize{768, 1024}));
    // The refused turn never reaches the screen; the first turn taken tells it the size it already
    // had.
    EXPECT_EQ(take(), (std::vector<std::string>{"root size 1024x768", "root size 768x1024"}));
    EXPECT_EQ(frames, 2);
    // Three tries but two status bar changes: the device's turn is announced for the refused
    // portrait too.
    EXPECT_EQ(deviceTurns, 3);
    // Portrait is the current orientation and the mask allows it. Once the mask has LandscapeRight
    // alone, that is the answer.
    EXPECT_EQ(root->preferredInterfaceOrientationForPresentation(), UIInterfaceOrientation::Portrait);
    root->mask = UIInterfaceOrientationMaskLandscapeRight;
    EXPECT_EQ(root->preferredInterfaceOrientationForPresentation(), UIInterfaceOrientation::LandscapeRight);
    // The observers hold references to this test's counters and the centre lives on, so they must
    // go before the test returns.
    a.dispose();
    b.dispose();
}

TEST_F(Controllers, SystemBarsFollowTheScreenOnTop) {
    auto root = screen("root");
    window->setRootViewController(root);
    auto& app = UIApplication::sharedApplication();
    root->statusBarHidden = true;
    root->setNeedsStatusBarAppearanceUpdate();
    EXPECT_TRUE(app.isStatusBarHidden());
    auto top = screen("top");
    top->homeIndicatorHidden = true;
    root->presentViewController(top, false);
    top->setNeedsUpdateOfHomeIndicatorAutoHidden();
    // top does not hide the status bar, and as the screen on top it decides, though root still
    // wants it hidden.
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_TRUE(app.isHomeIndicatorAutoHidden());
    top->dismissViewControllerAnimated(false);
    root->setNeedsStatusBarAppearanceUpdate();
    EXPECT_TRUE(app.isStatusBarHidden());
    // Back to root's own wish, without a home indicator call of its own.
    EXPECT_FALSE(app.isHomeIndicatorAutoHidden());
}

}  // namespace
}  // namespace qvt
