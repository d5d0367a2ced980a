// The screen-test fixture itself, on toolkit widgets in its window: taps land where a finger would,
// keys reach the focused field, time moves only on the manual clock, messages arrive through the
// control channel, the rendered window answers pixel probes and what a test presents ends after it.

#include "LiveUI/Context/Network/QVTNetworkMonitor.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/View/QVTDropDownMenu.h"
#include "LiveUI/support/ScreenTest.h"
#include "MessageChannelSDK/QVTMessageChannelRecords.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UITextField.h"

#include <boost/json.hpp>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace qvt {
namespace {

// The failure messages `f` reports, kept from the test's own result.
std::string failureOf(const std::function<void()>& f) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        f();
    }
    std::string messages;
    for (int i = 0; i < results.size(); ++i) messages += results.GetTestPartResult(i).message();
    return messages;
}

struct MenuPicks {
    std::vector<std::string> picked;
};

class FixtureOnPad : public testing::ScreenTest {
protected:
    FixtureOnPad() {
        host->setFrame(window->bounds());
        host->setBackgroundColor(UIColor::whiteColor());
        showView(host);
    }
    // A menu of two live items and a dead one, opened from the rectangle `from` of the host view.
    void openMenu(CGRect from) {
        auto pick = [](MenuPicks& p, QVTDropDownMenuItem& i) { p.picked.push_back(i.source()); };
        menu.showMenuInView(host, from,
                            {QVTDropDownMenuItem::menuItem("共享屏幕", nullptr, "share", picks, pick),
                             QVTDropDownMenuItem::menuItem("结束共享", nullptr, "stop", picks, pick),
                             QVTDropDownMenuItem::menuItem("禁用")},
                            nullptr, [this] { ++dismissals; });
        passTime(QVTDropDownMenuView::kAnimationDuration);
    }
    bool menuOpen() const { return menu.menuView() && menu.menuView()->window(); }

    std::shared_ptr<UIView> host = std::make_shared<UIView>();
    QVTDropDownMenu menu{*services.notificationCenter};
    std::shared_ptr<MenuPicks> picks = std::make_shared<MenuPicks>();
    int dismissals = 0;
};

TEST_F(FixtureOnPad, TapOnAMenuRowRunsItsItemAndClosesTheMenu) {
    openMenu(CGRectMake(100, 10, 40, 30));
    ASSERT_TRUE(menuOpen());
    auto row = viewWithText("结束共享");
    ASSERT_TRUE(row);
    ASSERT_TRUE(tap(row));
    passTime(QVTDropDownMenuView::kAnimationDuration);
    EXPECT_EQ(picks->picked, std::vector<std::string>{"stop"});
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(menuOpen());
    EXPECT_FALSE(viewWithText("共享屏幕"));

    // A tap outside a new menu closes it without running anything.
    openMenu(CGRectMake(100, 10, 40, 30));
    tapAt({900, 700});
    passTime(QVTDropDownMenuView::kAnimationDuration);
    EXPECT_EQ(picks->picked.size(), 1u);
    EXPECT_EQ(dismissals, 2);
    EXPECT_FALSE(menuOpen());
}

TEST_F(FixtureOnPad, TapRefusesAViewThatIsCoveredOrNotInTheWindow) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(10, 10, 80, 40));
    button->setTag(42);
    int taps = 0;
    button->addTarget([&](UIControl&) { ++taps; }, UIControlEventTouchUpInside);
    host->addSubview(button);
    ASSERT_EQ(viewWithTag(42), button);
    ASSERT_TRUE(tap(viewWithTag(42)));
    EXPECT_EQ(taps, 1);

    auto cover = std::make_shared<UIView>(CGRectMake(0, 0, 200, 200));
    host->addSubview(cover);
    bool tapped = true;
    EXPECT_NE(failureOf([&] { tapped = tap(button); }).find("lands on another view"), std::string::npos);
    EXPECT_FALSE(tapped);
    cover->removeFromSuperview();
    button->removeFromSuperview();
    EXPECT_NE(failureOf([&] { tapped = tap(button); }).find("not in the test's window"), std::string::npos);
    EXPECT_FALSE(tapped);
    EXPECT_EQ(taps, 1);
}

TEST_F(FixtureOnPad, TypingGoesToTheFieldTheStudentTapped) {
    auto field = std::make_shared<UITextField>(CGRectMake(20, 100, 300, 40));
    host->addSubview(field);
    EXPECT_FALSE(typeText("x"));  // nothing is focused yet
    ASSERT_TRUE(tap(field));
    EXPECT_TRUE(typeText("你好 ok"));
    EXPECT_EQ(field->text(), "你好 ok");
}

TEST_F(FixtureOnPad, RenderedWindowAnswersPixelProbes) {
    auto red = std::make_shared<UIView>(CGRectMake(200, 200, 100, 100));
    red->setBackgroundColor(UIColor::redColor());
    host->addSubview(red);
    const auto image = render();
    EXPECT_EQ(image->pixelWidth(), 2048);  // the pad's scale 2
    EXPECT_EQ(pixelAt({250, 250}), (UIImage::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt({199, 250}), (UIImage::Pixel{255, 255, 255, 255}));
    red->setHidden(true);
    EXPECT_EQ(pixelAt({250, 250}), (UIImage::Pixel{255, 255, 255, 255}));
    EXPECT_TRUE(writePNG(dir.path() / "window.png"));
    EXPECT_GT(std::filesystem::file_size(dir.path() / "window.png"), 0u);
}

// A timer of the screen's clock fires when the test moves the clock past it, and only then.
TEST_F(FixtureOnPad, TimeMovesOnlyOnTheManualClock) {
    int fired = 0;
    services.clock->schedule(services.clock->now() + 5, services.mainExecutor, [&] { ++fired; });
    passTime(4.9);
    EXPECT_EQ(fired, 0);
    passTime(0.1);
    EXPECT_EQ(fired, 1);
}

struct ChannelListener final : QVTMessageChannelDelegate {
    std::vector<std::pair<std::uint64_t, QVTMCMessage>> received_;
    void received(std::uint64_t type, const QVTMessageChannelPayload& message) override {
        if (const auto* m = std::get_if<QVTMCMessage>(&message)) received_.emplace_back(type, *m);
    }
};

TEST_F(FixtureOnPad, MessagesArriveThroughTheControlChannelTheRoomMade) {
    EXPECT_FALSE(injectMessage(boost::json::object{{"api", "dice"}}));  // no room, no channel
    const auto made = services.core.messageChannelFactory("http://fake.test", QVTRoomInfo(), QVTUser());
    ASSERT_EQ(made, controlChannel());
    auto listener = std::make_shared<ChannelListener>();
    made->setDelegate(listener);

    ASSERT_TRUE(injectMessage(boost::json::object{{"api", "dice"}, {"command", {{"cmd", "start"}}}}));
    ASSERT_TRUE(injectMessage(boost::json::object{{"cmdtype", "end"}}, "T1", QVTMessageChannelMessageClass));
    ASSERT_EQ(listener->received_.size(), 2u);
    const auto& [type, first] = listener->received_[0];
    EXPECT_EQ(type, QVTMessageChannelMessageStream);
    EXPECT_EQ(first.userID, "T1");
    EXPECT_EQ(first.type, "stream");
    EXPECT_EQ(boost::json::parse(first.subMessage.value_or("")),
              boost::json::parse(R"({"api":"dice","command":{"cmd":"start"}})"));
    EXPECT_EQ(listener->received_[1].second.type, "class");
    EXPECT_NE(first.uuid, listener->received_[1].second.uuid);  // the stale-message filter keeps both
}

TEST_F(FixtureOnPad, ContextHoldsAClassInProgressAndTheTestsServices) {
    EXPECT_EQ(context->classInfo->roomID, "R1");
    EXPECT_EQ(context->classInfo->roomType, QVTHostRoomTypeSmallClass);
    ASSERT_TRUE(context->classInfo->teacher);
    EXPECT_EQ(context->classInfo->teacher->uid, "T1");
    EXPECT_EQ(context->currentUserInfo->uid, "U1");
    EXPECT_EQ(context->services.clock, clock_);
    EXPECT_EQ(context->services.roomManager, services.roomManager);
    EXPECT_NE(context->services.roomManager, QVTLiveRoomManager::sharedInstance());
    EXPECT_NE(context->services.notificationCenter.get(), &NotificationCenter::defaultCenter());
    EXPECT_TRUE(context->services.isPad());
    reportNetwork(2);
    EXPECT_EQ(services.networkMonitor->reachabilityStatus().get(), 2);
}

// A screen, a pane and what they run on, each noting when it goes.
struct EndLog {
    std::vector<std::string> gone;
};
class NotedScreen : public UIViewController {
public:
    NotedScreen(std::shared_ptr<EndLog> log, std::string name) : log_(std::move(log)), name_(std::move(name)) {}
    ~NotedScreen() override { log_->gone.push_back(name_); }

private:
    std::shared_ptr<EndLog> log_;
    std::string name_;
};

// What a test presents ends after its body and before the fixture's destructor: the window lets go,
// the pane goes before the screen and both before what they ran on, with no teardown in the fixture.
class PresentedScreens : public testing::ScreenTest {
protected:
    PresentedScreens() { endAfterTest(runsOn); }
    ~PresentedScreens() override {
        EXPECT_EQ(log->gone, (std::vector<std::string>{"pane", "screen", "room"}));
        EXPECT_FALSE(screen);
        EXPECT_FALSE(pane);
        EXPECT_FALSE(window->rootViewController());
        EXPECT_TRUE(window->subviews().empty());
    }
    std::shared_ptr<EndLog> log = std::make_shared<EndLog>();
    std::vector<std::shared_ptr<NotedScreen>> runsOn;
    std::shared_ptr<NotedScreen> screen;
    std::shared_ptr<NotedScreen> pane;
};

TEST_F(PresentedScreens, EndInTheReverseOrderOfTheirFirstMention) {
    runsOn.push_back(std::make_shared<NotedScreen>(log, "room"));
    screen = std::make_shared<NotedScreen>(log, "screen");
    present(screen);
    EXPECT_EQ(window->rootViewController(), screen);
    pane = std::make_shared<NotedScreen>(log, "pane");
    pane->view()->setFrame({{10, 10}, {100, 80}});
    present(pane, screen->view());
    EXPECT_EQ(pane->view()->superview(), screen->view());
    present(screen);  // named again: still ends once, in its first place
    EXPECT_TRUE(log->gone.empty());
}

TEST_F(FixtureOnPad, PresentRefusesALocalThatWouldBeGoneBeforeItsEnd) {
    auto local = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    EXPECT_NE(failureOf([&] { present(local); }).find("a local ends with its scope"), std::string::npos);
    EXPECT_EQ(local->superview(), std::static_pointer_cast<UIView>(window)) << "shown all the same";
}

// The fixture fills every service a screen takes, and the services' delays, timers and texts run on
// what the test controls: the manual clock and the room manager's table.
TEST_F(FixtureOnPad, TheServicesHelpersRunOnTheTestsClockAndTexts) {
    const auto& s = context->services;
    EXPECT_TRUE(s.application && s.screen && s.capturePermission.status && s.capturePermission.request && s.uploader &&
                s.alertQueue && s.util && s.skinManager && s.reporter && s.core.uiLogs && s.core.logger);
    EXPECT_FALSE(s.documentsFolder.empty());

    int ran = 0, ticks = 0;
    auto call = s.after(2, [&] { ++ran; });
    auto timer = s.timer(1, true, [&](Timer&) { ++ticks; });
    passTime(1.5);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(ticks, 1);
    passTime(1);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ticks, 2);
    timer->invalidate();

    services.roomManager->setDict(StringsTable{{"k", "Text of k"}});
    EXPECT_EQ(s.text("k"), "Text of k");
    EXPECT_EQ(s.text("no such key"), "no such key");
}

class FixtureOnPhone : public testing::ScreenTest {
protected:
    FixtureOnPhone() : ScreenTest(testing::phoneDevice()) {}
};

TEST_F(FixtureOnPhone, WindowAndServicesDescribeThePhone) {
    EXPECT_FALSE(services.isPad());
    EXPECT_EQ(services.byIdiom(40.0, 60.0), 40.0);
    EXPECT_EQ(window->bounds().size.width, 812);
    EXPECT_EQ(window->bounds().size.height, 375);
    EXPECT_EQ(window->safeAreaInsets().left, 44);
    EXPECT_EQ(render()->pixelWidth(), 812 * 3);
}

}  // namespace
}  // namespace qvt
