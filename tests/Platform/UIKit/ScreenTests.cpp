#include "Platform/Foundation/Device.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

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
