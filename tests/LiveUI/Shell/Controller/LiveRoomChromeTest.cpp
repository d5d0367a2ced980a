// The shared chrome: the help page (its guards and its address), the trouble panel, full screen and the
// unread badge.

#include "LiveUI/support/LiveRoomTestSupport.h"

#include "LiveUI/Tools/Help/QVTHelpView.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UIKit/UIButton.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <map>

namespace qvt {
namespace {

// Checks the chrome around the live room through the open screen: each test joins a room, drives a
// button, a delegate call or a counter, then reads the resulting views back. The help page's
// address is taken apart into its parameters, and its opening is tested against the join status
// and a time guard measured on the test clock. Tests that need several rooms take the old screen
// down before opening the next, because the context they change is shared between rounds. A second
// fixture repeats the set-up on a phone, where panels have other widths and the help page slides
// out over time.
class LiveRoomChrome : public testing::LiveRoomTest {
protected:
    LiveRoomChrome() {
        // The help page's server is on loopback (nothing answers there): no page leaves the machine.
        setSetting("UIClientPageHost_3", "http://127.0.0.1:9/");
        // The manager is built on the fixture's clock and user defaults, so the language a test
        // writes into those defaults is the one it reads. It goes into the services before a
        // screen is opened.
        auto manager = std::make_shared<QVTLiveRoomManager>(clock_, context->services.userDefaults);
        manager->loadCurrentLanguage();
        context->services.roomManager = manager;
    }
    // Splits an address into its decoded parameters, so a test compares values and not their
    // escaped spelling. An address that does not parse fails the test and gives an empty map, and
    // a key that occurs twice keeps its last value.
    std::map<std::string, std::string> query(const std::string& address) {
        std::map<std::string, std::string> out;
        auto url = boost::urls::parse_uri(address);
        EXPECT_TRUE(url) << address;
        if (!url) return out;
        for (const auto& p : url->params()) out[std::string(p.key)] = std::string(p.value);
        return out;
    }
};

TEST_F(LiveRoomChrome, TheHelpAddressCarriesTheClassButNeverTheToken) {
    struct Case {
        const char* appID;
        const char* language;
        std::uint64_t roomType;
        const char* classid;
        const char* lang;
        const char* lessontype;
    };
    // The app id is joined to the class id with an underscore, except "0", which adds nothing: R1
    // with A1 gives R1_A1, R1 with 0 stays R1. The third id holds the characters that separate
    // parameters, so it comes back whole only if the address escapes it. The language is cut to
    // its first part, en-GB to en.
    const Case cases[] = {
        {"A1", "zh-Hans", QVTHostRoomTypeSmallClass, "R1_A1", "zh", "7"},
        {"0", "en", QVTHostRoomTypeOneToOne, "R1", "en", "0"},
        {"A&B=C", "en-GB", QVTHostRoomTypeLargeClass, "R1_A&B=C", "en", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appID);
        context->classInfo->appID = c.appID;
        context->classInfo->roomType = c.roomType;
        // The secret part stands before the ampersand, so the search for it finds a leak whether
        // or not the ampersand was escaped.
        context->currentUserInfo->token = "s3cret&token";
        context->services.userDefaults->setString(c.language, QVTLiveRoomManager::kLanguageDefaultsKey);
        ASSERT_NO_FATAL_FAILURE(openJoined());
        const std::string address = screen->helpPageURL();
        EXPECT_TRUE(address.starts_with("http://127.0.0.1:9/help/mobileNew?")) << address;
        EXPECT_EQ(address.find("s3cret"), std::string::npos) << address;
        const auto q = query(address);
        EXPECT_EQ(q.count("token"), 0u);
        EXPECT_EQ(q.at("classid"), c.classid);
        EXPECT_EQ(q.at("type"), "student");
        EXPECT_EQ(q.at("institution"), c.appID);
        EXPECT_EQ(q.at("lessontype"), c.lessontype);
        EXPECT_EQ(q.at("userid"), "U1");
        EXPECT_EQ(q.at("lang"), c.lang);
        EXPECT_EQ(q.at("deviceName"), "iPad");
        EXPECT_EQ(q.at("classstatus"), "2");
        // The window lets go of the screen first, then the fixture does, and the poll runs what
        // was still queued on the main queue. Without this the next case would open its room while
        // the last one was still held.
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
    }
}

TEST_F(LiveRoomChrome, TheHelpPageOpensOnceAndNotAgainWithinTwoSeconds) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    screen->toolBarView()->helpButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // The page is held here for the rest of the test. A later page therefore cannot have the same
    // address, and comparing the pointers tells whether a new one was made.
    auto help = screen->helpView();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->superview(), screen->view());
    EXPECT_EQ(help->url(), screen->helpPageURL());
    // Open: another press does nothing (after the guard time too).
    passTime(3);
    screen->helpButtonClick();
    EXPECT_EQ(screen->helpView(), help);
    // Closed: a press within 2 s only says so.
    help->closeButtonClicked();
    pump();
    EXPECT_FALSE(help->superview());
    // One second after the close the press is refused, and 1.1 seconds later, at about 2.1, it is
    // accepted. The refused press must not start the two seconds again, or the last press would
    // come only 1.1 seconds into a new wait.
    passTime(1);
    screen->helpButtonClick();
    // The screen still hands out the closed page here, so a refused press shows as the same
    // pointer and not as null.
    EXPECT_EQ(screen->helpView(), help);
    EXPECT_EQ(toast(), text("liveui_help_toast"));
    passTime(1.1);
    screen->helpButtonClick();
    ASSERT_NE(screen->helpView(), help);
    EXPECT_TRUE(screen->helpView()->superview());
}

// The tool bar's buttons, tapped: details opens the settings sidebar, help the help page, refresh the
// refresh's confirmation.
TEST_F(LiveRoomChrome, TheToolBarsButtonsOpenWhatTheyName) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    reportNetwork(2);
    auto bar = screen->toolBarView();
    auto sidebar = screen->settingSidebarViewController()->view();
    ASSERT_TRUE(sidebar->isHidden());
    ASSERT_TRUE(tap(bar->detailsButton()));
    EXPECT_TRUE(isVisible(*sidebar));
    // The sidebar is put away directly, without its own closing steps, to leave the screen free
    // for the next button.
    screen->settingSidebarViewController()->view()->setHidden(true);

    // The bar is asked to show again before each further tap, so the tap does not depend on
    // whether the step before left it hidden.
    screen->hideToolBarView(false);
    ASSERT_TRUE(tap(bar->helpButton()));
    ASSERT_TRUE(screen->helpView());
    EXPECT_TRUE(isVisible(*screen->helpView()));
    EXPECT_EQ(screen->helpView()->url(), screen->helpPageURL());
    screen->helpView()->closeButtonClicked();
    pump();

    screen->hideToolBarView(false);
    ASSERT_TRUE(tap(bar->refreshBtn()));
    pump();
    // The cast gives null both when nothing is presented and when it is another kind of
    // controller, so the check below covers both.
    auto alert = std::dynamic_pointer_cast<QVTAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), text("liveui_large_refresh_confirm_txt"));
}

TEST_F(LiveRoomChrome, TheHelpPageWaitsForTheJoin) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    // The join is completed first and then the status alone is set back. A missing help page can
    // then come only from the status, not from a room that was never set up.
    screen->setRoomStatus(QVTRoomScreenStatusJoining);
    screen->helpButtonClick();
    EXPECT_FALSE(screen->helpView());
}

TEST_F(LiveRoomChrome, TheTroublePanelOffersTheLineOnlyInLargeClassesDuringClass) {
    struct Case {
        std::uint64_t roomType, status;
        bool lineHidden;
    };
    // Both conditions are needed to offer the line. The third case is a large class that has not
    // started, the fourth a running class that is not large, and each hides the button on its own.
    for (const Case c : {Case{QVTHostRoomTypeLargeClass, QVTHostClassStatusInClass, false},
                         Case{QVTHostRoomTypeLargeCodeClass, QVTHostClassStatusInClass, false},
                         Case{QVTHostRoomTypeLargeClass, QVTHostClassStatusNotStarted, true},
                         Case{QVTHostRoomTypeSmallClass, QVTHostClassStatusInClass, true}}) {
        SCOPED_TRACE(c.roomType);
        context->classInfo->roomType = c.roomType;
        context->classInfo->classStatus = c.status;
        ASSERT_NO_FATAL_FAILURE(openJoined());
        auto& sidebar = *screen->settingSidebarViewController();
        // The call goes in through the delegate proxy, the way the sidebar's own help button
        // reports, so the sidebar need not be opened.
        screen->settingSidebarViewControllerDelegateProxy()->helpButtonClickedInSettingSidebarViewController(sidebar);
        auto panel = screen->classroomErrorView();
        EXPECT_FALSE(panel->isHidden());
        EXPECT_EQ(panel->isHideChangeRouteButton(), c.lineHidden);
        // Choosing the line only says where to choose it and closes the panel.
        screen->changeRouteButtonClickedInClassroomErrorView(*panel);
        pump();
        EXPECT_TRUE(panel->isHidden());
        EXPECT_EQ(toast(), text("请选择线路"));
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
    }
}

TEST_F(LiveRoomChrome, TheFullScreenButtonTogglesTheCourseware) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto button = screen->fullscreenButton();
    ASSERT_TRUE(tap(button));
    EXPECT_TRUE(screen->fullscreenOn());
    EXPECT_TRUE(screen->context()->isDocFullScreen);
    EXPECT_EQ(button->imageForState(UIControlStateNormal)->name(), "classroom_fullscreen_exit");
    // The flags and the button's picture change with the tap itself and are checked before the
    // pump. The hidden pane and the new frames are checked after it, when the layout has had its
    // turn.
    pump();
    // The courseware takes the stage; the video pane steps aside.
    EXPECT_TRUE(screen->videoViewController()->view()->isHidden());
    EXPECT_EQ(screen->documentViewController()->view()->frame().size.width, 1024);
    ASSERT_TRUE(tap(button));
    EXPECT_FALSE(screen->fullscreenOn());
    EXPECT_FALSE(screen->context()->isDocFullScreen);
    EXPECT_EQ(button->imageForState(UIControlStateNormal)->name(), "classroom_fullscreen_entry");
    pump();
    EXPECT_FALSE(screen->videoViewController()->view()->isHidden());
    // Leaving full screen must give the width back as well as the flags: the courseware is
    // narrower than the 1024 points it filled before.
    EXPECT_LT(screen->documentViewController()->view()->frame().size.width, 1024);
}

TEST_F(LiveRoomChrome, TheBadgeCountsUpToNinetyNine) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto badge = screen->chatUnreadNumLbl();
    struct Case {
        std::int64_t unread;
        bool shown;
        const char* text;
        CGFloat width;
    };
    // The steps lie at 9 to 10, where the badge widens from 24 to 36 points, and at 99 to 100,
    // where three dots replace the number. The dots keep the width of two digits, so 100 and 12345
    // look alike. At zero the badge is hidden and its text and width are not checked.
    for (const Case c : {Case{0, false, "", 0}, Case{1, true, "1", 24}, Case{9, true, "9", 24}, Case{10, true, "10", 36},
                         Case{99, true, "99", 36}, Case{100, true, "···", 36}, Case{12345, true, "···", 36}}) {
        SCOPED_TRACE(c.unread);
        // Setting the number does not count as showing it here: the badge is brought up to date by
        // the call that follows.
        screen->chatUnreadNum = c.unread;
        screen->updateUnreadMessageNum();
        pump();
        EXPECT_EQ(!badge->isHidden(), c.shown);
        if (!c.shown) continue;
        EXPECT_EQ(badge->text(), c.text);
        EXPECT_EQ(badge->frame().size.width, c.width);
    }
    // A hidden chat button shows no badge.
    screen->chatButton()->setHidden(true);
    // The count is still 12345 from the last case, so the hidden button is the one reason left for
    // the badge to go.
    screen->updateUnreadMessageNum();
    EXPECT_TRUE(badge->isHidden());
}

TEST_F(LiveRoomChrome, TheSidebarSwitchesReachTheVideoPaneAndTheEyeCover) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto& sidebar = *screen->settingSidebarViewController();
    auto proxy = screen->settingSidebarViewControllerDelegateProxy();
    // Each switch is reported through the delegate proxy as the sidebar would do it. The eye cover
    // is switched both ways, so a cover that merely kept its first state would fail.
    proxy->settingSidebarViewControllerIsOpenProtectionEyeCell(sidebar, true);
    EXPECT_FALSE(screen->protectionEye()->isHidden());
    proxy->settingSidebarViewControllerIsOpenProtectionEyeCell(sidebar, false);
    EXPECT_TRUE(screen->protectionEye()->isHidden());
    proxy->settingSidebarViewControllerIsFullScreenChanged(sidebar, true);
    EXPECT_TRUE(screen->context()->isDocFullScreen);
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

class LiveRoomChromeOnPhone : public testing::LiveRoomTest {
protected:
    // The device goes to the base constructor because the context exists by the time this body
    // runs. The rest is the same set-up as on the tablet: the loopback help host and a manager on
    // the test clock.
    LiveRoomChromeOnPhone() : LiveRoomTest(testing::phoneDevice()) {
        setSetting("UIClientPageHost_3", "http://127.0.0.1:9/");
        auto manager = std::make_shared<QVTLiveRoomManager>(clock_, context->services.userDefaults);
        manager->loadCurrentLanguage();
        context->services.roomManager = manager;
    }
};

TEST_F(LiveRoomChromeOnPhone, PanelsSitOnTheRightAndTheHelpPageSlidesOut) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    const auto& sidebar = screen->settingSidebarViewController()->view();
    // 200 points plus the right safe inset.
    EXPECT_EQ(sidebar->frame().size.width, 244);
    // The panel ends flush with the right edge: it starts at 568 and is 244 wide, which makes 812.
    EXPECT_EQ(sidebar->frame().origin.x, 812 - 244);
    screen->helpButtonClick();
    pump();
    auto help = screen->helpView();
    ASSERT_TRUE(help);
    // 61 percent of 812 is 495.32, and the tolerance of half a point leaves room for rounding to
    // 495.
    EXPECT_NEAR(help->frame().size.width, 812 * 0.61, 0.5);
    EXPECT_EQ(help->frame().origin.x + help->frame().size.width, 812);
    help->closeButtonClicked();
    // The slide takes between 0.3 and 0.6 seconds: at the first check the page is still in place,
    // at the second it has gone with its background mask. The page is held by the test, so it can
    // still be asked after its removal.
    passTime(0.3);
    EXPECT_TRUE(help->superview());  // still sliding
    passTime(0.3);
    EXPECT_FALSE(help->superview());
    EXPECT_FALSE(help->helpBackgroundMaskView()->superview());
    EXPECT_TRUE(sidebar->isHidden());
}

}  // namespace
}  // namespace qvt
