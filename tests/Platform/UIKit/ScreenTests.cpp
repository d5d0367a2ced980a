/*
 * Checks what UIScreen reports and which notices UIApplication posts. The screen tests put made-up
 * device facts in place through a DeviceScope, then compare a screen, and a window built on it,
 * with those facts; a screen given its own bounds and scale reports those instead. The notice test
 * drives the shared application through keyboard and background changes while one observer records
 * what arrives, in order.
 */
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

using Screen = testing::ClockTest;

TEST_F(Screen, MainScreenFollowsTheDeviceFactsOfTheMoment) {
    DeviceFacts phone = Device::current();
    phone.idiom = DeviceIdiom::Phone;
    phone.screenSize = {812, 375};
    phone.screenScale = 3;
    phone.safeAreaInsets = {0, 44, 21, 44};
    DeviceScope scope(phone);

    // Taken while the scope is alive, so the screen reads the phone facts set above.
    auto screen = UIScreen::mainScreen();
    EXPECT_EQ(screen->bounds(), CGRectMake(0, 0, 812, 375));
    EXPECT_EQ(screen->scale(), 3);
    EXPECT_EQ(screen->safeAreaInsets(), UIEdgeInsetsMake(0, 44, 21, 44));

    auto window = UIWindow::windowWithScreen(screen);
    EXPECT_EQ(window->bounds(), CGRectMake(0, 0, 812, 375));
    EXPECT_EQ(window->safeAreaInsets(), UIEdgeInsetsMake(0, 44, 21, 44));
}

TEST_F(Screen, ValuesSetOnAScreenWinOverTheDevice) {
    UIScreen screen;
    screen.setBounds(CGRectMake(0, 0, 1280, 800));
    screen.setScale(0);  // not a scale: falls back to 1
    EXPECT_EQ(screen.bounds(), CGRectMake(0, 0, 1280, 800));
    EXPECT_EQ(screen.scale(), 1);
    EXPECT_EQ(screen.safeAreaInsets(), UIEdgeInsets{});
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

using AppNotices = testing::ClockTest;

TEST_F(AppNotices, KeyboardAndBackgroundNoticesReachObservers) {
    std::vector<std::string> seen;
    // No right result is negative, so -1 left in either variable shows that the keyboard notice
    // never came.
    double keyboardTop = -1, duration = -1;
    // With neither a name nor an object given, the observer hears all six kinds of notice below.
    // It captures locals by reference, so it has to be disposed before they go.
    auto observation = NotificationCenter::defaultCenter().addObserverForName(std::nullopt, nullptr, [&](const Notification& n) {
        seen.push_back(n.name);
        if (n.name == UIKeyboardWillShowNotification) {
            keyboardTop = n.userInfo.at(UIKeyboardFrameEndUserInfoKey).as_object().at("y").to_number<double>();
            duration = n.userInfo.at(UIKeyboardAnimationDurationUserInfoKey).to_number<double>();
        }
    });
    auto& app = UIApplication::sharedApplication();
    app.showKeyboard(300, 0.3);
    app.hideKeyboard();
    app.enterBackground();
    app.enterBackground();  // already there: nothing new
    app.enterForeground();
    observation.dispose();

    // The frame's y is the keyboard's top edge: screen height less the 300 points shown.
    EXPECT_EQ(keyboardTop, UIScreen::mainScreen()->bounds().size.height - 300);
    EXPECT_EQ(duration, 0.3);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        std::string(UIKeyboardWillShowNotification), std::string(UIKeyboardWillHideNotification),
                        std::string(UIApplicationWillResignActiveNotification),
                        std::string(UIApplicationDidEnterBackgroundNotification),
                        std::string(UIApplicationWillEnterForegroundNotification),
                        std::string(UIApplicationDidBecomeActiveNotification)}));
    EXPECT_FALSE(app.isInBackground());
    EXPECT_FALSE(app.isKeyboardVisible());
}

}  // namespace
}  // namespace qvt
