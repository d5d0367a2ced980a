// The live room screen's frame: what the panes get at join, the class-end signal, the fan-out of
// messages it handles itself, the back button and a refresh's rebuilt chrome.

#include "LiveUI/support/LiveRoomTestSupport.h"

#include "LiveUI/Factory/QVTRoomFactory.h"
#include "Platform/Foundation/UserDefaults.h"
#include "LiveUI/Chat/View/QVTChatNoticeViews.h"
#include "Platform/UIKit/UIButton.h"

#include <boost/json/parse.hpp>

namespace qvt {
namespace {

// Opens the live room and follows one signal at a time through it: the join and the leave out to
// the host, class statuses and messages into the class information, the seats and the toasts. The
// log below records what the host hears as short strings, so order and number of reports can both
// be checked. Time is driven by the test clock, which lets the waits around leaving be tested to a
// fraction of a second. The refresh tests then replace the room and check that nothing of the old
// one still acts, and the closing tables feed loaded settings to a joined room.
struct LiveRoomHostLog final : QVTRoomDelegate {
    std::vector<std::string> log;
    void roomDidJoin(const std::optional<QVTError>& error) override {
        log.push_back(error ? "join:" + std::to_string(error->code()) : "join:ok");
    }
    using QVTRoomDelegate::roomWillLeaveForReason;
    // The using line above keeps the base's other forms of this call visible, which the override
    // by itself would hide. The reason is logged as its number, so left:0 and left:3 are different
    // entries.
    void roomWillLeaveForReason(std::uint64_t reason) override { log.push_back("left:" + std::to_string(reason)); }
    // Counts whole entries, so a test can ask for exactly one report as well as for none.
    std::size_t count(const std::string& entry) const { return std::count(log.begin(), log.end(), entry); }
};

class LiveRoomFrame : public testing::LiveRoomTest {
protected:
    // The host is set before the screen opens, so it hears the join too. The call does not wait
    // for the join: a test that needs a joined room waits for the status itself, and one that
    // needs an unfinished set-up can stop earlier.
    void openWithHost() {
        hostDelegate = host;
        open();
    }
    // One log serves the whole test, so a test that opens several rooms clears it between them.
    std::shared_ptr<LiveRoomHostLog> host = std::make_shared<LiveRoomHostLog>();
};

TEST_F(LiveRoomFrame, JoiningHandsTheRoomToThePanesTheClassStatusNeeds) {
    struct Case {
        std::uint64_t classStatus;
        bool videoGetsRoom;
    };
    // Chat and documents get the room in all three statuses. The video pane goes without it once
    // the class has ended, and the student's seat then stays offline.
    for (const Case c : {Case{QVTHostClassStatusInClass, true}, Case{QVTHostClassStatusNotStarted, true},
                         Case{QVTHostClassStatusEnded, false}}) {
        SCOPED_TRACE(c.classStatus);
        context->classInfo->classStatus = c.classStatus;
        ASSERT_NO_FATAL_FAILURE(openJoined());
        const auto& room = screen->liveRoom();
        ASSERT_TRUE(room);
        EXPECT_EQ(screen->chatViewController()->liveRoom(), room);
        EXPECT_EQ(screen->documentViewController()->liveRoom(), room);
        EXPECT_EQ(pane()->liveRoom() == room, c.videoGetsRoom);
        // The student's own seat is online after a live join; an ended class never touches the seats.
        EXPECT_EQ(pane()->seatOnline("U1"), c.videoGetsRoom);
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
        // The manager belongs to the context and outlives the screen, so its flag is put back by
        // hand before the next room.
        context->services.roomManager->setIsInClass(false);
    }
}

TEST_F(LiveRoomFrame, AFailedJoinMarksTheOwnSeatOfflineAndStillReachesThePanes) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    ASSERT_TRUE(pane()->seatOnline("U1"));
    const QVTError failure("test", 42, {});
    // The failure is delivered to a room that has already joined, because the seat is online there
    // and its change can be seen. A failed join still has to leave chat and documents with the
    // room.
    screen->roomDidJoin(failure);
    EXPECT_FALSE(pane()->seatOnline("U1"));
    EXPECT_EQ(screen->chatViewController()->liveRoom(), screen->liveRoom());
    EXPECT_EQ(screen->documentViewController()->liveRoom(), screen->liveRoom());
}

TEST_F(LiveRoomFrame, OnlineUsersMoveTheirSeats) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    screen->onUserJoined(online("U2"), false);
    EXPECT_TRUE(pane()->seatOnline("U2"));
    // The number is the user's state: 1 takes the seat offline and 0 brings it back, without the
    // user leaving. Leaving then ends in the same offline seat.
    screen->onUser(online("U2"), 1);
    EXPECT_FALSE(pane()->seatOnline("U2"));
    screen->onUser(online("U2"), 0);
    EXPECT_TRUE(pane()->seatOnline("U2"));
    screen->onUserLeft(online("U2"));
    EXPECT_FALSE(pane()->seatOnline("U2"));
}

TEST_F(LiveRoomFrame, AClassEndSignalDuringClassLeavesAsClassEnded) {
    openWithHost();
    ASSERT_TRUE(runUntil([&] { return screen->roomStatus() == QVTRoomScreenStatusJoinFinished; }));
    // The signal carries 0 as its time, yet the end time written is the test clock's. It is
    // therefore taken when the signal comes, not from the signal.
    screen->onUpdateRoomClassStatus(3, 0);
    EXPECT_EQ(screen->roomStatus(), QVTRoomScreenStatusClassEnded);
    // The class information keeps its status; only the end time is written.
    EXPECT_EQ(context->classInfo->classStatus, QVTHostClassStatusInClass);
    EXPECT_EQ(context->classInfo->actualEndTime, clock_->wallNow());
    // The 3 in this entry is the reason for leaving, not the status of the signal. The report
    // comes later than the status change, so the test waits for it.
    ASSERT_TRUE(runUntil([&] { return host->count("left:3") == 1; }));
}

TEST_F(LiveRoomFrame, OtherClassStatusesGoToTheClassInformationAndTheChrome) {
    struct Case {
        std::uint64_t before, signal, after;
    };
    // Signal 2 starts the class and 3 ends it. In none of these rows was the class running before,
    // so the screen stays joined and does not leave, unlike an end during class.
    for (const Case c : {Case{QVTHostClassStatusEnded, 3, QVTHostClassStatusEnded},
                         Case{QVTHostClassStatusNotStarted, 2, QVTHostClassStatusInClass},
                         Case{QVTHostClassStatusNotStarted, 3, QVTHostClassStatusEnded}}) {
        SCOPED_TRACE(c.signal);
        context->classInfo->classStatus = c.before;
        ASSERT_NO_FATAL_FAILURE(openJoined());
        screen->onUpdateRoomClassStatus(c.signal, 1'700'000'000'000.0);
        EXPECT_EQ(context->classInfo->classStatus, c.after);
        EXPECT_EQ(screen->observedClassStatus().get(), c.after);
        EXPECT_EQ(screen->roomStatus(), QVTRoomScreenStatusJoinFinished);
        if (c.signal == 2) {
            // The signal counts in milliseconds and the class information in seconds:
            // 1,700,000,000,000 becomes 1,700,000,000.
            EXPECT_EQ(context->classInfo->actualStartTime, 1'700'000'000.0);
        }
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
    }
}

// The display name follows the system's language (any Chinese reads the Chinese name), whatever
// language the app itself shows.
TEST_F(LiveRoomFrame, MessagesFromANewerClientAskForAnUpdate) {
    struct Case {
        const char* systemLanguage;
        const char* appLanguage;
        const char* message;
        std::string expected;
    };
    const std::string chinese = "当前版本不支持展示投票，下课后赶快更新客户端吧";
    const std::string english = "The current version does not support displaying Vote , update after class";
    // A Chinese system without a Chinese name falls back to the English text, but an English
    // system without an English name shows nothing. A message with no command or no name at all
    // gives no text. The dice and enableTalk messages give none either, although each carries a
    // name.
    const Case cases[] = {
        {"zh-Hans", "zh-Hans", R"({"api":"vote","command":{"CHName":"投票","ENName":"Vote"}})", chinese},
        {"zh-Hans", "en", R"({"api":"vote","command":{"CHName":"投票","ENName":"Vote"}})", chinese},
        {"zh-CN", "zh-Hans", R"({"api":"vote","command":{"CHName":"投票","ENName":"Vote"}})", chinese},
        {"zh-Hans", "zh-Hans", R"({"api":"vote","command":{"ENName":"Vote"}})", english},
        {"en-US", "zh-Hans", R"({"api":"vote","command":{"CHName":"投票","ENName":"Vote"}})", english},
        {"en", "en", R"({"api":"vote","command":{"CHName":"投票"}})", ""},
        {"zh-Hans", "zh-Hans", R"({"api":"vote","command":{"other":1}})", ""},
        {"zh-Hans", "zh-Hans", R"({"api":"vote"})", ""},
        {"zh-Hans", "zh-Hans", R"({"api":"dice","command":{"CHName":"骰子"}})", ""},
        {"zh-Hans", "zh-Hans", R"({"api":"enableTalk","command":{"CHName":"发言"}})", ""},
    };
    ASSERT_NO_FATAL_FAILURE(openJoined());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.systemLanguage) + " " + c.message);
        // The room is opened once for all the rows, so a new system language must take effect at
        // the next message and not just at the next join.
        screen->context()->services.device.preferredLanguage = c.systemLanguage;
        context->services.userDefaults->setString(c.appLanguage, QVTLiveRoomManager::kLanguageDefaultsKey);
        const auto message = boost::json::parse(c.message).as_object();
        EXPECT_EQ(screen->unsupportedMessageText(message), c.expected);
        // Rows without a text are not sent on: the toast of an earlier row may still be up and
        // would prove nothing.
        if (c.expected.empty()) continue;
        screen->onReceivedMessage(message, false);
        pump();
        EXPECT_EQ(toast(), c.expected);
    }
}

TEST_F(LiveRoomFrame, OnlyTheTeachersSideSetsThePenColour) {
    struct Case {
        const char* message;
        bool teacherSide;
        std::int64_t colour;
    };
    // The colour may come as a number or as digits in a string. An object, a word or a number too
    // large for 64 bits gives 0, and a message from outside the teacher's side changes nothing.
    // 4294901760 is 0xFFFF0000, more than a signed 32-bit number holds, hence the wider type.
    const Case cases[] = {
        {R"({"api":"setScribbleColor","color":4294901760})", true, 4294901760},
        {R"({"api":"setScribbleColor","color":"4278190335"})", true, 4278190335},
        {R"({"api":"setScribbleColor","color":{"r":1}})", true, 0},
        {R"({"api":"setScribbleColor","color":1e300})", true, 0},
        {R"({"api":"setScribbleColor","color":"red"})", true, 0},
        {R"({"api":"setScribbleColor","color":4294901760})", false, QVTLiveRoomViewController::kDefaultPenColor},
    };
    ASSERT_NO_FATAL_FAILURE(openJoined());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The default is put back before each message. Otherwise the last row, whose message is
        // ignored, would find the 0 of the row before it.
        screen->drawToolDefaultPenColor = QVTLiveRoomViewController::kDefaultPenColor;
        screen->onReceivedMessage(boost::json::parse(c.message).as_object(), c.teacherSide);
        EXPECT_EQ(screen->drawToolDefaultPenColor, c.colour);
    }
    // The pen goes back to the default width too.
    screen->drawToolView()->drawToolSetDefaultWidth(0);
    screen->onReceivedMessage(boost::json::parse(R"({"api":"setScribbleColor","color":1})").as_object(), true);
    EXPECT_TRUE(screen->drawToolView()->lineWidthButton2()->isSelected());
}

TEST_F(LiveRoomFrame, TheBackButtonLeavesAtOnceOutsideClass) {
    for (std::uint64_t status : {QVTHostClassStatusNotStarted, QVTHostClassStatusEnded}) {
        SCOPED_TRACE(status);
        // The entry of the first round would otherwise make the count 2 in the second, and the
        // wait for exactly 1 would fail.
        host->log.clear();
        context->classInfo->classStatus = status;
        openWithHost();
        ASSERT_TRUE(runUntil([&] { return screen->roomStatus() == QVTRoomScreenStatusJoinFinished; }));
        ASSERT_TRUE(tap(screen->toolBarView()->backButton()));
        // No question is asked here, unlike during class. The leave is reported with reason 1.
        EXPECT_FALSE(screen->presentedViewController());
        ASSERT_TRUE(runUntil([&] { return host->count("left:1") == 1; }));
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
    }
}

TEST_F(LiveRoomFrame, DuringClassTheBackButtonAsksAndFallsBackAfterEightSeconds) {
    openWithHost();
    ASSERT_TRUE(runUntil([&] { return screen->roomStatus() == QVTRoomScreenStatusJoinFinished; }));
    // The room never reports the leave.
    screen->liveRoom()->setDelegate({});
    ASSERT_TRUE(tap(screen->toolBarView()->backButton()));
    auto alert = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), text("确定要离开教室吗"));
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), text("liveui_cancel"));
    passTime(0.5);
    // The second action confirms, the first cancels.
    alert->performAction(alert->actions()[1]);
    // The wait is measured from the moment the leave has gone out on the control channel. At 7.9
    // seconds the host has heard nothing, and within the next 0.3 the report is there, which
    // places it near eight.
    ASSERT_TRUE(passUntil([&] { return controlChannel()->leaves == 1; }, 2));
    passTime(7.9);
    EXPECT_EQ(host->count("left:0"), 0u);
    ASSERT_TRUE(passUntil([&] { return host->count("left:0") == 1; }, 0.3));
    EXPECT_EQ(host->log.back(), "left:0");
    EXPECT_EQ(host->count("left:0"), 1u);
    // Once only, also when the room reports later.
    passTime(10);
    EXPECT_EQ(host->count("left:0"), 1u);
}

TEST_F(LiveRoomFrame, ALeaveTheRoomReportsCancelsTheFallback) {
    openWithHost();
    ASSERT_TRUE(runUntil([&] { return screen->roomStatus() == QVTRoomScreenStatusJoinFinished; }));
    ASSERT_TRUE(tap(screen->toolBarView()->backButton()));
    auto alert = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    passTime(0.5);
    alert->performAction(alert->actions()[1]);
    // The room's own report comes with reason 1, the fallback's with 0. The nine seconds after it
    // take the test past the eight-second mark, so a fallback that was still pending would show up
    // in the log.
    ASSERT_TRUE(passUntil([&] { return host->count("left:1") == 1; }, 7.9));
    passTime(9);
    EXPECT_EQ(host->count("left:1"), 1u);
    EXPECT_EQ(host->count("left:0"), 0u);
    // The video pane is told about the leave as well, and nothing is called on it afterwards.
    EXPECT_EQ(pane()->calls.back(), "roomWillLeave");
}

TEST_F(LiveRoomFrame, LeavingBeforeTheRoomExistsReportsReasonOneAtOnce) {
    // The microphone question is still open: the class has not been set up.
    AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::NotDetermined);
    // With this answer the request stays open until the test answers it further down, which holds
    // the set-up before the room is made.
    AVCaptureDevice::setAccessAnswer(AVMediaType::Audio, CaptureAccessAnswer::Wait);
    openWithHost();
    pump();
    ASSERT_FALSE(screen->liveRoom());
    ASSERT_TRUE(tap(screen->toolBarView()->backButton()));
    auto alert = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    passTime(0.5);
    alert->performAction(alert->actions()[1]);
    passTime(0.5);  // the alert goes, then its action runs
    // The whole log is compared, so neither a join nor a second leave may have been reported.
    EXPECT_EQ(host->log, std::vector<std::string>{"left:1"});
    // The class is not joined afterwards.
    AVCaptureDevice::answerPendingRequests(AVMediaType::Audio, true);
    passTime(1);
    EXPECT_FALSE(screen->liveRoom());
    EXPECT_EQ(host->count("join:ok"), 0u);
}

TEST_F(LiveRoomFrame, ARefreshRebuildsTheChromeAndKeepsOneClock) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    // Weak pointers do not keep the old views alive. If one has not expired after the rebuild,
    // something else still holds it.
    const std::weak_ptr<QVTToolBarView> bar = screen->toolBarView();
    const std::weak_ptr<QVTDrawToolViewNew> tool = screen->drawToolView();
    const std::weak_ptr<QVTSettingSidebarViewController> sidebar = screen->settingSidebarViewController();
    const std::weak_ptr<QVTClassroomErrorView> trouble = screen->classroomErrorView();
    // Colour and count are moved off their starting values, so the rebuild has something to put
    // back.
    screen->drawToolDefaultPenColor = 7;
    screen->chatUnreadNum = 12;
    ASSERT_TRUE(screen->hasClockTimer());
    // The order matters: clearing stops the clock and zeroes the count, the set-up makes new views
    // and a new clock, and the layout then places them. The pump lets pending work finish before
    // the old views are expected to be gone.
    screen->clearUI();
    EXPECT_FALSE(screen->hasClockTimer());
    EXPECT_EQ(screen->chatUnreadNum, 0);
    screen->setupUI();
    screen->layoutUI();
    pump();
    EXPECT_TRUE(bar.expired());
    EXPECT_TRUE(tool.expired());
    EXPECT_TRUE(sidebar.expired());
    EXPECT_TRUE(trouble.expired());
    EXPECT_EQ(screen->toolBarView()->superview(), screen->view());
    EXPECT_EQ(screen->drawToolDefaultPenColor, QVTLiveRoomViewController::kDefaultPenColor);
    EXPECT_TRUE(screen->hasClockTimer());
    // One tick a second, also after a second set-up without a clear.
    screen->setupToolBarTimer();
    // The count starts after the second set-up. Ten seconds must give ten ticks, where two clocks
    // side by side would give twenty. The extra 0.05 keeps the tenth tick clear of the edge.
    screen->clockTicks = 0;
    passTime(10.05);
    EXPECT_EQ(screen->clockTicks, 10);
}

// A refresh as the student makes it: the confirmation, the leave and the join of a new room.
class LiveRoomRefresh : public LiveRoomFrame {
protected:
    // Asks for the refresh, confirms it and waits for the new room. Its checks stop this function
    // but not its caller, so callers wrap it in the no-fatal-failure check.
    void refreshAndRejoin() {
        reportNetwork(2);
        screen->refreshRoom();
        auto alert = std::dynamic_pointer_cast<QVTAlertController>(screen->presentedViewController());
        ASSERT_TRUE(alert);
        // The confirming action is looked up by its title, so its place among the actions does not
        // matter.
        for (const auto& a : alert->actions())
            if (a->title() == text("liveui_command_ok")) alert->performAction(a);
        // The old room's status is already finished and would end the wait at once. A channel more
        // than before shows that the finished join belongs to the new room.
        const std::size_t before = channels.size();
        ASSERT_TRUE(passUntil([&] { return channels.size() > before && screen->roomStatus() == QVTRoomScreenStatusJoinFinished; }))
            << requestLog();
        pump();
    }
};

// The chat pane of the rebuilt room still tells the host what it shows.
TEST_F(LiveRoomRefresh, TheNewChatPanesLinesStillReachTheHost) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    std::vector<std::string> lines;
    // Declared after the lines it fills, so it is destroyed first and the subscription ends while
    // the list still exists. The subscription is made before the refresh and has to survive it.
    DisposeBag watch;
    screen->screenEventSubject().subscribeNext([&](const std::string& line) { lines.push_back(line); }).disposedBy(watch);
    // Held weakly, so the test does not keep the old pane alive. If it is gone, the comparison
    // below is with null and still holds.
    const std::weak_ptr<QVTChatViewController> first = screen->chatViewController();
    ASSERT_NO_FATAL_FAILURE(refreshAndRejoin());
    auto pane = screen->chatViewController();
    ASSERT_NE(pane, first.lock());
    // The chat service's notice, as the new pane's view model hands it over.
    ASSERT_TRUE(pane->chatViewModel());
    pane->chatViewModelReceiveNotice(*pane->chatViewModel(), "Homework on page 3");
    // Exactly one line: none would mean the new pane was not connected, two that the notice was
    // passed on twice.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "chat: notice"), 1);
}

// What followed the old video pane into the old sidebar ends with the sidebar at a refresh, also
// while something still holds the old pane.
TEST_F(LiveRoomRefresh, TheOldSidebarStopsFollowingAfterARefresh) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    // Sidebar and pane are both held on purpose. The link between them then cannot end merely
    // because one of them was destroyed.
    auto oldSidebar = screen->settingSidebarViewController();
    auto oldPane = screen->videoViewController();
    oldPane->microphoneClosedByTeacher = true;
    EXPECT_TRUE(oldSidebar->microphoneClosedByTeacher);
    // Putting the value back resets the sidebar too. After the refresh the same change to true
    // would show there if the link still existed.
    oldPane->microphoneClosedByTeacher = false;
    // The pane is kept, not the room it showed (the room goes with the refresh).
    oldPane->setLiveRoom(nullptr);
    ASSERT_NO_FATAL_FAILURE(refreshAndRejoin());
    ASSERT_NE(screen->settingSidebarViewController(), oldSidebar);
    oldPane->microphoneClosedByTeacher = true;
    EXPECT_FALSE(oldSidebar->microphoneClosedByTeacher);
    // The new pair follows.
    screen->videoViewController()->microphoneClosedByTeacher = true;
    EXPECT_TRUE(screen->settingSidebarViewController()->microphoneClosedByTeacher);
}

// The teacher's share closed again (a second leave of the teacher) builds no new container.
TEST_F(LiveRoomFrame, ClosingTheScreenShareAgainBuildsNothing) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto container = screen->videoScreenSharingContainerView();
    ASSERT_TRUE(container->superview());
    // Counted while the container is among the document pane's views, so after the teacher leaves
    // one fewer is expected.
    const auto documentViews = screen->documentViewController()->view()->subviews().size();
    pane()->onUserLeft(online("T1"));
    EXPECT_FALSE(container->superview());
    for (int i = 0; i < 3; ++i) pane()->onUserLeft(online("T1"));
    // This accessor hands out the container without building one, unlike the call at the end of
    // the test, which puts it back on the document pane. Using that one here would disturb what is
    // being checked.
    EXPECT_EQ(screen->screenSharingView(), container);
    EXPECT_EQ(screen->documentViewController()->view()->subviews().size(), documentViews - 1);
    // The next share puts a container back.
    EXPECT_TRUE(screen->videoScreenSharingContainerView()->superview());
}

TEST_F(LiveRoomFrame, EveryRoomTypeOpensTheLiveRoomScreen) {
    context->services.roomManager->setIsInClass(false);
    for (std::uint64_t type = 1; type <= 6; ++type) {
        SCOPED_TRACE(type);
        // Each round works on a copy, so the type it sets does not change the context's own class
        // information.
        auto info = std::make_shared<QVTClassInfo>(*context->classInfo);
        info->roomType = type;
        auto made = QVTRoomFactory::createWithClassInfo(info, context->currentUserInfo, context->classConfig, context->services);
        EXPECT_TRUE(std::dynamic_pointer_cast<QVTLiveRoomViewController>(made));
        // Cleared after each creation, so the room just made does not count as a class in progress
        // for the next type.
        context->services.roomManager->setIsInClass(false);
    }
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

using LiveRoomLoads = testing::LiveRoomTest;

TEST_F(LiveRoomLoads, ClassInformationSetsUpTheChromeOfTheRoomType) {
    struct Case {
        std::uint64_t roomType, status, isCamera;
        bool detailsHidden, cameraCellHidden;
    };
    for (const Case c : {Case{QVTHostRoomTypeSmallClass, QVTHostClassStatusInClass, 1, false, false},
                         Case{QVTHostRoomTypeSmallClass, QVTHostClassStatusInClass, 0, false, true},
                         Case{QVTHostRoomTypeLargeClass, QVTHostClassStatusInClass, 1, false, false},
                         Case{QVTHostRoomTypeLargeClass, QVTHostClassStatusEnded, 1, true, false}}) {
        SCOPED_TRACE(std::to_string(c.roomType) + "/" + std::to_string(c.status) + "/" + std::to_string(c.isCamera));
        context->classInfo->roomType = c.roomType;
        context->classInfo->classStatus = c.status;
        ASSERT_NO_FATAL_FAILURE(openJoined());
        // The button is hidden beforehand, so a row that expects it to show proves that the
        // loading brought it back.
        screen->toolBarView()->setHideDetailsButton(true);
        screen->liveRoom()->config()->isCamera = c.isCamera;
        // The loaded object is empty, so the outcome rests on the class information and on the
        // camera setting written to the room's configuration just before.
        screen->onLoadClassInfo(boost::json::object{});
        // A small class leaves the button as it was, hidden by the line above, whatever the row
        // says. A large class decides for itself: shown while the class runs, hidden once it has
        // ended.
        EXPECT_EQ(screen->toolBarView()->isHideDetailsButton(), c.roomType == QVTHostRoomTypeSmallClass || c.detailsHidden);
        EXPECT_EQ(screen->settingSidebarViewController()->cameraCellHidden(), c.cameraCellHidden);
        EXPECT_FALSE(screen->settingSidebarViewController()->helpBtnHidden());
        EXPECT_TRUE(screen->cloudLoadSuccess());
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
    }
}

TEST_F(LiveRoomLoads, MeetingModeOfASmallClassOpensTheMicrophoneRow) {
    struct Case {
        std::uint64_t roomType;
        const char* config;
        bool rowHidden;
        const char* toastKey;
    };
    // Both true and the string "1" turn the mode on. Zero and a missing setting count as off, and
    // the closing toast comes even though the mode was never on in that room. A one-to-one room
    // ignores the setting: the row stays hidden and nothing is said.
    const Case cases[] = {
        {QVTHostRoomTypeSmallClass, R"({"studentmicallow":true})", false, "老师开启了会议模式，您可以自由控制麦克风"},
        {QVTHostRoomTypeSmallClass, R"({"studentmicallow":"1"})", false, "老师开启了会议模式，您可以自由控制麦克风"},
        {QVTHostRoomTypeSmallClass, R"({"studentmicallow":0})", true, "老师关闭了会议模式，您无法操作麦克风"},
        {QVTHostRoomTypeSmallClass, R"({})", true, "老师关闭了会议模式，您无法操作麦克风"},
        {QVTHostRoomTypeOneToOne, R"({"studentmicallow":true})", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        context->classInfo->roomType = c.roomType;
        ASSERT_NO_FATAL_FAILURE(openJoined());
        screen->onLoadTeacherConfigInfo(boost::json::parse(c.config).as_object());
        pump();
        EXPECT_EQ(screen->settingSidebarViewController()->microphoneCellHidden(), c.rowHidden);
        // Rows without a key demand that no toast at all is up, which is stricter than the absence
        // of one text.
        if (c.toastKey) {
            EXPECT_EQ(toast(), text(c.toastKey));
        } else {
            EXPECT_EQ(toast(), "");
        }
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
        passTime(6);  // the toast goes, and the next room may toast again
    }
}

}  // namespace
}  // namespace qvt
