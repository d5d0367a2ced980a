// The large-class room joined on the in-process room core: the stage, the keep-alive, the hand-up,
// the online limits and the line change, driven by the teacher's messages as the channel delivers them.

#include "LiveUI/support/LCTestSupport.h"
#include "LiveUI/Playback/QVTPlaybackViewModel.h"
#include "LiveUI/Playback/QVTPlaybackViews.h"
#include "LiveUI/LargeClass/Controller/QVTLCRoomLayouts.h"
#include "LiveUI/support/LiveRoomTestSupport.h"
#include "LiveUI/support/ScreenPictures.h"

#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamEventHub.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "LiveCore/ViewModel/Stream/StreamFakes.h"
#include "LiveUI/Chat/QVTChatViewController.h"
#include "LiveUI/Chat/View/QVTInputView.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UIButton.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "LiveUI/Toolkit/View/QVTTipView.h"
#include "LiveUI/Shell/View/QVTToolBarView.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIImageView.h"

namespace qvt {
namespace {

using testing::frameInWindow;

// Each test opens the room with openLC, then plays the teacher's side through injectMessage and
// the helpers below, and reads the outcome from the video controller, the messages sent and the
// event lines. Time moves by passTime, so the order of the waits in a test is part of what it
// checks.
class LCRoomTest : public testing::LiveRoomTest {
protected:
    // The room type is set in the constructor, ahead of openLC, so a test can still replace it
    // before the screen is built, as the capacity test does.
    explicit LCRoomTest(DeviceFacts facts = testing::padDevice()) : LiveRoomTest(std::move(facts)) {
        context->classInfo->roomType = QVTHostRoomTypeLargeClass;
    }
    template <class Screen = QVTLCRoomViewController_iPad>
    void openLC(boost::json::object config = defaultConfig(),
                const std::function<void(QVTLCRoomViewController&)>& prepare = nullptr) {
        // The order matters. The hook runs after the class is set up but before the screen is
        // presented, and the event subscription also comes before that, so lines sent while
        // joining are recorded. The configuration is handed over by hand once the join has
        // finished. A failed ASSERT leaves just this function, with video still null, which is why
        // callers wrap it in ASSERT_NO_FATAL_FAILURE.
        lc = std::make_shared<Screen>(context->services, QVTBaseRoomViewController::Options{}, factory.maker());
        lc->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
        if (prepare) prepare(*lc);
        lc->screenEventSubject().subscribeNext([this](const std::string& l) { events.push_back(l); }).disposedBy(bag);
        present(lc);
        ASSERT_TRUE(runUntil([&] { return lc->roomStatus() == QVTRoomScreenStatusJoinFinished; })) << requestLog();
        pump();
        lc->onLoadClassInfo(config);
        video = lc->lcVideoViewController();
    }
    // The limits used by the tests derive from these numbers: the stage closes above 40 + 10 = 50
    // people. The limits for chat and for the programming class are left out on purpose, so a test
    // that needs one adds its own key before opening the room.
    static boost::json::object defaultConfig() {
        return boost::json::parse(R"({
            "lianMaiStreamSdkAppId": "app", "lianMaiStreamSdkSignKey": "secret-sign", "lianMaiStreamServiceNew": "zego",
            "lianMaiPromptTime": 10, "lianMaiHandupKeepTime": 20,
            "large_stop_connect_student": 40, "large_online_nums": 10,
            "new_pull_list": [
                {"name": "A", "lineid": 1, "url": "rtmp://a.test/live/{sid}", "supplier": 1},
                {"name": "B", "lineid": 2, "url": "rtmp://b.test/live/{sid}", "supplier": 2}]})")
            .as_object();
    }
    // The routes the channel carried to the teacher for one api.
    std::vector<boost::json::object> sentToTeacher(std::string_view api) const {
        // The sending order is kept, so index 0 is the oldest message and back() the newest. T1 is
        // the teacher throughout.
        std::vector<boost::json::object> out;
        for (const auto& s : controlChannel()->sent)
            if (s.to == "T1" && s.api() == api) out.push_back(s.object());
        return out;
    }
    // Type 2 calls the student on stage and type 0 ends the stage; prompt 1 asks for consent first
    // and prompt 0 does not. The actor is the student addressed, U1 in this class, while the
    // sender is passed separately so a test can vary one without the other.
    bool invite(const std::string& from, int prompt, int type = 2, const std::string& actor = "U1") {
        return injectMessage({{"api", "authorizeStream"}, {"actorId", actor}, {"streamType", type}, {"prompt", prompt}}, from);
    }
    // Announces the teacher with two stream ids: the main one, used in the normal layout, and the
    // screen one, used in document full screen. The short wait lets the player start before a test
    // looks at the recorded starts.
    void teacherStreams(const std::string& main = "T1_main") {
        auto user = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("T1", "", "T1", "", 2));
        user->streamId = main;
        user->screenStreamId = "T1_1";
        video->onAddPlayingUser(user, 1);
        passTime(0.2);
    }
    bool alertShown() const {
        // The alert object can outlive its dismissal, so a non-null pointer is not enough: it
        // counts as shown while some controller presents it.
        const auto& alert = video->authStreamAlert();
        return alert && alert->presentingViewController();
    }
    // Finds the action by its localized title, so the test does not depend on the order of the
    // buttons. The half second after it lets the dismissal finish; it also counts towards any
    // timer a test is measuring.
    void tapAlert(std::string_view key) {
        ASSERT_TRUE(alertShown());
        for (const auto& a : video->authStreamAlert()->actions())
            if (a->title() == text(key)) {
                video->authStreamAlert()->performAction(a);
                passTime(0.5);
                return;
            }
        FAIL() << "no action " << key;
    }

    // Members are destroyed in reverse order, so keep this one. The bag goes first and ends the
    // subscription whose lambda writes to events, and the factory goes last, after the room whose
    // players it made.
    testing::LCPlayerFactory factory;
    std::shared_ptr<QVTLCRoomViewController> lc;
    std::shared_ptr<QVTLCVideoViewController> video;
    std::vector<std::string> events;
    DisposeBag bag;
};

TEST_F(LCRoomTest, AClassmatesForgedInvitationPublishesNothing) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    // Both messages name U1 correctly, so the sender is the one thing wrong with them. Both kinds
    // are tried because they would show differently: prompt 0 by starting the stage, prompt 1 by
    // raising the alert.
    ASSERT_TRUE(invite("U2", 0));
    ASSERT_TRUE(invite("U2", 1));
    passTime(0.5);
    EXPECT_FALSE(video->isInLianMai.get());
    EXPECT_FALSE(alertShown());
    // The teacher's own invitation without a prompt starts the stage.
    ASSERT_TRUE(invite("T1", 0));
    passTime(0.5);
    EXPECT_TRUE(video->isInLianMai.get());
    EXPECT_TRUE(video->previewStatusModel()->isOnline.get());
    EXPECT_NE(std::find(events.begin(), events.end(), "stage: on"), events.end());
}

TEST_F(LCRoomTest, APromptedInvitationWaitsForTheStudentsConsent) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    ASSERT_TRUE(invite("T1", 1));
    passTime(0.5);
    ASSERT_TRUE(alertShown());
    EXPECT_FALSE(video->isInLianMai.get());
    // A join of the real-time channel that nobody asked for does not start the stage either.
    lc->roomDidJoinForTRTCLargeClass();
    EXPECT_FALSE(video->isInLianMai.get());
    // Together with the wait above, 3.5 s have passed since the invitation. The countdown moves in
    // whole seconds, so 10 - 3 = 7 remain and the answer time reads 3000 ms, not 3500.
    passTime(3);
    EXPECT_EQ(video->authStreamAlertCountdownSecond(), 7);
    EXPECT_EQ(video->answerTimeMs(), 3000u);
    ASSERT_NO_FATAL_FAILURE(tapAlert("liveui_agree"));
    EXPECT_TRUE(video->isInLianMai.get());
    // Consent has to stop the countdown; left running, it would later answer the teacher with a
    // time-out for a student already on stage.
    EXPECT_FALSE(video->isCountingDown());
    // While on stage the hand-up button is off and the line list is empty.
    EXPECT_FALSE(lc->handUpView()->handUpButton()->isEnabled());
}

TEST_F(LCRoomTest, RefusingAndATimeOutBothAnswerTheTeacher) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    ASSERT_TRUE(invite("T1", 1));
    passTime(0.5);
    ASSERT_NO_FATAL_FAILURE(tapAlert("liveui_disAgree"));
    ASSERT_EQ(sentToTeacher("rejectTalk").size(), 1u);
    EXPECT_EQ(sentToTeacher("rejectTalk")[0].at("actorId"), "U1");
    EXPECT_EQ(sentToTeacher("rejectTalk")[0].at("reason"), "manual");
    // A lapsed invitation answers too: the teacher is never left waiting.
    ASSERT_TRUE(invite("T1", 1));
    // The prompt time is 10 s, so 10.5 s is just past it. By now the first invitation is over 11 s
    // old as well, so exactly two refusals in total also prove that refusing by hand stopped the
    // first countdown.
    passTime(10.5);
    EXPECT_FALSE(alertShown());
    EXPECT_TRUE(video->isLianMaiDecided());
    ASSERT_EQ(sentToTeacher("rejectTalk").size(), 2u);
    EXPECT_EQ(sentToTeacher("rejectTalk")[1].at("reason"), "timeout");
    EXPECT_FALSE(video->isInLianMai.get());
}

TEST_F(LCRoomTest, AnInvitationWhileAnotherScreenIsUpIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    // Any presented controller will do: the video controller is then already presenting and cannot
    // put up the alert. The invitation must be turned down at once as "busy", with no countdown
    // running for a question the student never sees.
    video->presentViewController(std::make_shared<UIViewController>(), false);
    pump();
    ASSERT_TRUE(video->presentedViewController());
    ASSERT_TRUE(invite("T1", 1));
    passTime(0.5);
    EXPECT_FALSE(alertShown());
    EXPECT_FALSE(video->isCountingDown());
    ASSERT_EQ(sentToTeacher("rejectTalk").size(), 1u);
    EXPECT_EQ(sentToTeacher("rejectTalk")[0].at("reason"), "busy");
}

TEST_F(LCRoomTest, AStageWhoseChannelNeverJoinsTimesOutAndTellsTheTeacher) {
    auto config = defaultConfig();
    // With this service the stage waits for the real-time channel to report its join. With the
    // default "zego" an invitation without a prompt starts it with no such report, so there would
    // be nothing to time out.
    config["lianMaiStreamServiceNew"] = "trtc";
    ASSERT_NO_FATAL_FAILURE(openLC(config));
    ASSERT_TRUE(invite("T1", 0));
    passTime(1);
    EXPECT_TRUE(video->isAwaitingStage());
    // One second of the limit is already used up, so this wait ends a second beyond it.
    passTime(QVTLCVideoViewController::kStageJoinTimeout);
    EXPECT_FALSE(video->isAwaitingStage());
    ASSERT_EQ(sentToTeacher("rejectTalk").size(), 1u);
    EXPECT_EQ(sentToTeacher("rejectTalk")[0].at("reason"), "joinTimeout");
    // A join reported after the time-out starts nothing.
    lc->roomDidJoinForTRTCLargeClass();
    EXPECT_FALSE(video->isInLianMai.get());
    // A join within the time starts the stage and sends no refusal.
    ASSERT_TRUE(invite("T1", 0));
    passTime(3);
    lc->roomDidJoinForTRTCLargeClass();
    EXPECT_TRUE(video->isInLianMai.get());
    // A full time-out passes once more after the join. If the join had not cancelled the timer, it
    // would fire in here and end the stage or send a second refusal; the count of refusals stays
    // at the one from before.
    passTime(QVTLCVideoViewController::kStageJoinTimeout);
    EXPECT_TRUE(video->isInLianMai.get());
    EXPECT_EQ(sentToTeacher("rejectTalk").size(), 1u);
}

TEST_F(LCRoomTest, TheTeachersNextStreamKeepsTheLineThatWorks) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    factory.kit->down.insert("rtmp://a.test/live/T1_main");
    teacherStreams();
    ASSERT_TRUE(passUntil([&] { return video->currentLineId() == "2"; }, 40)) << video->currentLineId();
    const auto starts = factory.kit->starts.size();
    teacherStreams();
    ASSERT_GT(factory.kit->starts.size(), starts);
    EXPECT_EQ(factory.kit->starts[starts], "rtmp://b.test/live/T1_main");
    EXPECT_EQ(video->currentLineId(), "2");
}

TEST_F(LCRoomTest, AnAutomaticLineChangeIsReportedFromLineToLine) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    factory.kit->down.insert("rtmp://a.test/live/T1_main");
    teacherStreams();
    ASSERT_TRUE(passUntil([&] { return video->currentLineId() == "2"; }, 40)) << video->currentLineId();
    pump();
    std::vector<std::map<std::string, std::string>> changes;
    for (const auto& r : roomServices.http->requests())
        if (r.url.find(kQVTDataReportCriticalPath) != std::string::npos && r.params.count("code") &&
            r.params.at("code") == "1025")
            changes.push_back(r.params);
    ASSERT_EQ(changes.size(), 1u) << requestLog();
    EXPECT_EQ(changes[0]["fromline"], "1");
    EXPECT_EQ(changes[0]["toline"], "2");
    EXPECT_EQ(changes[0]["subopt"], "autochangeline");
    EXPECT_EQ(toast(), text("成功切换线路"));
}

TEST_F(LCRoomTest, TheWatchdogGuardsOnlyAStageAndPingsKeepIt) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    teacherStreams();
    // Off stage a ping is answered with "talking" 0 and arms nothing.
    ASSERT_TRUE(injectMessage({{"api", "pingStreamTalker"}, {"actorId", "U1"}}, "T1"));
    ASSERT_EQ(sentToTeacher("streamTalkerAck").size(), 1u);
    EXPECT_EQ(sentToTeacher("streamTalkerAck")[0].at("talking"), 0);
    EXPECT_FALSE(video->hasWatchdog());
    // A ping for someone else is not answered.
    ASSERT_TRUE(injectMessage({{"api", "pingStreamTalker"}, {"actorId", "U2"}}, "T1"));
    EXPECT_EQ(sentToTeacher("streamTalkerAck").size(), 1u);

    ASSERT_TRUE(invite("T1", 0));
    // No stream back-end is connected in this test, so success is reported by hand. This is the
    // moment that arms the watchdog; the invitation alone does not show that.
    video->didPublishSuccess();
    EXPECT_TRUE(video->hasWatchdog());
    passTime(5);
    ASSERT_TRUE(injectMessage({{"api", "pingStreamTalker"}, {"actorId", "U1"}}, "T1"));
    EXPECT_EQ(sentToTeacher("streamTalkerAck").back().at("talking"), 1);
    // The ping came 5 s after publishing, so this is 14 s after it but 9 s after the ping, and the
    // stage holds: the ping restarted the time. At 10.5 s after the ping, with no other one, the
    // stage ends.
    passTime(9);
    EXPECT_TRUE(video->isInLianMai.get());
    passTime(1.5);
    EXPECT_FALSE(video->isInLianMai.get());
    // Back on the class stream's first line.
    EXPECT_EQ(video->currentLineId(), "1");
}

// However a stage ends, the class hears once that the student's stream is gone.
TEST_F(LCRoomTest, EveryStageEndSendsRemoveStreamOnce) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    // The room's recording view model on a back-end that publishes when asked.
    auto stream = std::make_shared<testing::FakeLiveStream>(2, nullptr);
    auto hub = std::make_shared<QVTLiveStreamEventHub>();
    stream->setDelegate(hub);
    // The fake stream reports to the hub, and the recording view model is given both, so
    // published() travels the same way as a real success would. That is why this test does not
    // call didPublishSuccess itself.
    lc->liveRoom()->recordingVM()->setUpLiveStream(stream, hub);
    teacherStreams();
    // Counts the message whoever it is addressed to, unlike sentToTeacher, because the end of a
    // stage concerns the whole class.
    const auto removes = [&] {
        std::size_t n = 0;
        for (const auto& m : controlChannel()->sent) n += m.api() == "removeStream";
        return n;
    };
    // The three ways off the stage: a type 0 invitation, the control on the student's tile, and
    // silence for longer than the watchdog's interval. A new way of ending a stage belongs in this
    // table.
    const struct {
        const char* how;
        std::function<void()> end;
    } ends[] = {
        {"the teacher's end", [&] { ASSERT_TRUE(invite("T1", 0, 0)); }},
        {"the student's tap", [&] { video->playerViewOffLianTapAction(); }},
        {"the watchdog", [&] { passTime(QVTLCVideoViewController::kWatchdogInterval + 0.5); }},
    };
    // The cases run one after another in the same room, so each also proves that the stage can be
    // entered again after the previous end. The counter is never reset; the difference from the
    // value before the end gives the messages of this case alone.
    for (const auto& e : ends) {
        ASSERT_TRUE(invite("T1", 0)) << e.how;
        ASSERT_TRUE(video->isInLianMai.get()) << e.how;
        stream->published();
        passTime(0.5);
        // Without this check the third case could pass for the wrong reason, as an unarmed
        // watchdog ends nothing, and the first two would not show that the stream had really been
        // published.
        ASSERT_TRUE(video->hasWatchdog()) << e.how;
        const auto before = removes();
        e.end();
        passTime(0.5);
        ASSERT_FALSE(video->isInLianMai.get()) << e.how;
        EXPECT_EQ(removes() - before, 1u) << e.how;
    }
}

TEST_F(LCRoomTest, TheSpeakTimeIsThisInvitationsStageOnly) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    teacherStreams();
    ASSERT_TRUE(invite("T1", 0));
    video->didPublishSuccess();
    passTime(4);
    // The teacher ends a stage of 4 s.
    ASSERT_TRUE(invite("T1", 0, 0));
    ASSERT_TRUE(video->lastSpeakTime());
    EXPECT_EQ(*video->lastSpeakTime(), 4u);
    EXPECT_FALSE(video->isInLianMai.get());
    // The next stage the student leaves by the tile's control; the teacher's later end counts none.
    ASSERT_TRUE(invite("T1", 0));
    video->didPublishSuccess();
    passTime(3);
    video->playerViewOffLianTapAction();
    EXPECT_FALSE(video->isInLianMai.get());
    // The student has been off stage for 6 s when the teacher's end arrives. The result must be 0,
    // not the 3 s already closed by the student, not 3 + 6 = 9, and not the 4 s of the first
    // stage.
    passTime(6);
    ASSERT_TRUE(invite("T1", 0, 0));
    // The fallback of 99 makes a missing value fail the comparison, so "no time recorded" is not
    // mistaken for a time of 0.
    EXPECT_EQ(video->lastSpeakTime().value_or(99), 0u);
}

TEST_F(LCRoomTest, OnlineLimitsCountOnlyWhereTheClassGivesThem) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    // The limit is the sum of two settings: large_stop_connect_student 40 plus large_online_nums
    // 10.
    EXPECT_EQ(lc->lcRoomLimitUserNum(), 50);
    lc->onlineCountChanged(51);
    ASSERT_TRUE(invite("T1", 0));
    EXPECT_FALSE(video->isInLianMai.get());
    // Exactly 50 is still allowed; the limit bites from 51. The earlier refusal leaves nothing
    // behind: the next invitation is judged by the count of that moment.
    lc->onlineCountChanged(50);
    ASSERT_TRUE(invite("T1", 0));
    EXPECT_TRUE(video->isInLianMai.get());
}

TEST_F(LCRoomTest, TheChatMutesAllOnlyAboveAGivenCount) {
    auto config = defaultConfig();
    // The chat has its own limit, built the same way: 30 + 10 = 40. So 41 people mute the chat,
    // and 40 lift the ban again without any message from the teacher.
    config["large_stop_talk_student"] = 30;
    ASSERT_NO_FATAL_FAILURE(openLC(config));
    lc->onlineCountChanged(41);
    EXPECT_TRUE(lc->chatViewController()->isOpenAllBanned());
    lc->onlineCountChanged(40);
    EXPECT_FALSE(lc->chatViewController()->isOpenAllBanned());
}

class LCPhoneRoomTest : public LCRoomTest {
protected:
    // This sets just the device. The phone's screen class is chosen apart from it, so tests on
    // this fixture also have to name it in their call to openLC.
    LCPhoneRoomTest() : LCRoomTest(testing::phoneDevice()) {}
};

// The phone's chat button goes through the pane: a student muted with the whole class gets the toast,
// not the keyboard.
TEST_F(LCPhoneRoomTest, TheChatButtonOfAMutedStudentToastsInsteadOfFocusing) {
    auto config = defaultConfig();
    config["large_stop_talk_student"] = 30;
    ASSERT_NO_FATAL_FAILURE(openLC<QVTLCRoomViewController_iPhone>(config));
    passTime(QVTLiveUIUtil::kQuietPeriod + 0.1);
    auto pane = lc->chatViewController();
    const auto focused = [&] { return pane->chatInputView()->textView()->isFirstResponder(); };
    lc->onlineCountChanged(41);
    // The handler is called directly, because the button is hidden while the whole class is muted
    // and a tap could not reach it. The handler itself must still refuse to open the keyboard.
    lc->chatButtonClick(*lc->chatButton());
    EXPECT_FALSE(focused());
    const auto hud = context->services.util->currentToast();
    ASSERT_TRUE(hud);
    // The text may sit in either label of the toast. Joining both finds it wherever it is, and
    // fails if the other label holds something as well.
    EXPECT_EQ(hud->label()->text().value_or("") + hud->detailsLabel()->text().value_or(""), text("liveui_large_toast_mute_all"));

    lc->onlineCountChanged(20);
    lc->chatButtonClick(*lc->chatButton());
    EXPECT_TRUE(focused());
}

TEST_F(LCRoomTest, AMissingLimitMeansNoLimit) {
    auto config = defaultConfig();
    config.erase("large_stop_connect_student");
    ASSERT_NO_FATAL_FAILURE(openLC(config));
    // The limit is empty, not 10: large_online_nums is still configured but means nothing without
    // the number it is added to. With 5000 people online, the chat, the hand-up and the stage
    // therefore all stay open.
    EXPECT_FALSE(lc->lcRoomLimitUserNum());
    lc->onlineCountChanged(5000);
    EXPECT_FALSE(lc->chatViewController()->isOpenAllBanned());
    ASSERT_TRUE(injectMessage({{"api", "enableTalk"}, {"enabled", 1}}, "T1"));
    EXPECT_FALSE(lc->handUpView()->isHidden());
    ASSERT_TRUE(invite("T1", 0));
    EXPECT_TRUE(video->isInLianMai.get());
}

// The counts are fed to the room in the order given. The flag is the expected outcome for two
// separate signs, the room's status and its event line, which have to agree whether the room
// leaves or stays.
struct CapacityCase {
    std::uint64_t roomType;
    bool capacityGiven;
    std::vector<std::int64_t> counts;
    bool leaves;
};

class LCCapacityTest : public LCRoomTest, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(LCCapacityTest, TheProgrammingClassLeavesOnlyOverAKnownCapacity) {
    const auto& c = GetParam();
    // Replaces the type set by the fixture's constructor, and has to happen before openLC hands
    // the class info to the screen.
    context->classInfo->roomType = c.roomType;
    auto config = defaultConfig();
    if (c.capacityGiven) config["large_command_max_student"] = 100;
    // Without this key the counts in the cases can be read against the capacity of 100 alone.
    config.erase("large_online_nums");
    ASSERT_NO_FATAL_FAILURE(openLC(config));
    for (auto n : c.counts) lc->onlineCountChanged(n);
    EXPECT_EQ(lc->roomStatus() == QVTRoomScreenStatusCodeClassFull, c.leaves);
    EXPECT_EQ(std::find(events.begin(), events.end(), "room: over capacity") != events.end(), c.leaves);
}

// In the first case the two zeros do not use up the single check, so 120 is tested against 100 and
// the room leaves. In the second, 100 is within the capacity and uses the check up, so 300 has no
// effect. The third shows that an ordinary large class stays even with the capacity given.
INSTANTIATE_TEST_SUITE_P(Counts, LCCapacityTest,
                         ::testing::Values(CapacityCase{QVTHostRoomTypeLargeCodeClass, true, {0, 0, 120}, true},
                                           // Only the first count is tested.
                                           CapacityCase{QVTHostRoomTypeLargeCodeClass, true, {100, 300}, false},
                                           CapacityCase{QVTHostRoomTypeLargeClass, true, {0, 120}, false},
                                           // No capacity given: no capacity, not capacity 0.
                                           CapacityCase{QVTHostRoomTypeLargeCodeClass, false, {120}, false}));

TEST_F(LCRoomTest, HandUpGoesToTheTeacherAndEndsOnceWhenTheCountGoesOver) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    // Starts exactly at the limit of 50, so that one more person is enough to close the hand-up
    // later.
    lc->onlineCountChanged(50);
    // "1" as a string closes hand-up.
    ASSERT_TRUE(injectMessage({{"api", "enableTalk"}, {"enabled", "1"}}, "T1"));
    EXPECT_TRUE(lc->handUpView()->isHidden());
    ASSERT_TRUE(injectMessage({{"api", "enableTalk"}, {"enabled", 1}}, "T1"));
    ASSERT_FALSE(lc->handUpView()->isHidden());
    ASSERT_TRUE(tap(lc->handUpView()->handUpButton()));
    auto states = sentToTeacher("userState");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].at("states").at("result"), 1);
    // Going over the limit takes the button away while the hand is up. The raise then has to be
    // withdrawn with result 0, or the teacher would keep seeing a hand the student can no longer
    // lower.
    lc->onlineCountChanged(51);
    EXPECT_TRUE(lc->handUpView()->isHidden());
    states = sentToTeacher("userState");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].at("states").at("result"), 0);
    // Back within the limit the button shows again; the old raise does not end anything later.
    lc->onlineCountChanged(50);
    EXPECT_FALSE(lc->handUpView()->isHidden());
    // The kept hand-up time is 20 s. A timer left over from the raise would run out within these
    // 25 s and send a third state, so the unchanged count proves it was cancelled.
    passTime(25);
    EXPECT_EQ(sentToTeacher("userState").size(), 2u);
}

TEST_F(LCRoomTest, TheClassStreamPlaysTheFirstLineAndTheSidebarChangesIt) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    teacherStreams();
    ASSERT_FALSE(factory.kit->starts.empty());
    // The {sid} in the configured address is replaced by the teacher's stream id, and the first
    // entry of the list is used until a line is chosen.
    EXPECT_EQ(factory.kit->starts.back(), "rtmp://a.test/live/T1_main");
    EXPECT_EQ(video->currentLineId(), "1");
    // The sidebar passes a row counted from 0, not a line id: row 1 is the second entry, whose id
    // is 2.
    lc->settingSidebarViewControllerCurrentRouteChanged(*lc->settingSidebarViewController(), 1, {"A", "B"});
    passTime(0.5);
    EXPECT_EQ(factory.kit->starts.back(), "rtmp://b.test/live/T1_main");
    EXPECT_EQ(video->currentLineId(), "2");
    EXPECT_NE(std::find(events.begin(), events.end(), "line: 2"), events.end());
    // The credentials reach the player and never the event lines.
    ASSERT_FALSE(factory.configs.empty());
    EXPECT_EQ(factory.configs[0]->appSignKey.value_or(""), "secret-sign");
    for (const auto& e : events) EXPECT_EQ(e.find("secret"), std::string::npos) << e;
    // A stream id from signalling with unsafe characters builds no line.
    teacherStreams("T1/../x?y");
    EXPECT_TRUE(video->streamLineArray().empty());
    // "removeStream" from the teacher stops the class stream, whatever its state.
    teacherStreams();
    ASSERT_TRUE(video->screenSharingPlayer()->livePlayer() && video->screenSharingPlayer()->livePlayer()->isPlaying());
    const int stops = factory.kit->stops;
    ASSERT_TRUE(injectMessage({{"api", "removeStream"}}, "T1"));
    passTime(0.2);
    EXPECT_TRUE(video->mainStreamId().empty());
    EXPECT_EQ(factory.kit->stops, stops + 1);
    EXPECT_FALSE(video->screenSharingPlayer()->livePlayer()->isPlaying());
}

TEST_F(LCRoomTest, RepushStreamRestartsTheClassStreamOnTheLineInUse) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    teacherStreams();
    // Moving off the default line first is the point of the test: a restart that went back to the
    // first line would otherwise look the same as one that kept the line.
    video->changeLineWithLineId("2");
    passTime(0.5);
    ASSERT_EQ(factory.kit->starts.back(), "rtmp://b.test/live/T1_main");
    const auto starts = factory.kit->starts.size();
    const int stops = factory.kit->stops;
    ASSERT_TRUE(injectMessage({{"api", "repushStream"}}, "T1"));
    passTime(1.5);
    EXPECT_GT(factory.kit->stops, stops);
    // Exactly one more start: the restart must not open the stream twice, nor pass through another
    // line on its way.
    ASSERT_EQ(factory.kit->starts.size(), starts + 1);
    EXPECT_EQ(factory.kit->starts.back(), "rtmp://b.test/live/T1_main");
    EXPECT_TRUE(video->screenSharingPlayer()->livePlayer()->isPlaying());
}

TEST_F(LCRoomTest, TheTeacherOfflineShowsTheTeacherTileAndOpensAMicrophoneTheTeacherClosed) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    lc->onUserJoined(online("T1"), false);
    teacherStreams();
    ASSERT_FALSE(video->livePlayerView()->isHidden());
    ASSERT_TRUE(video->teacherPlayerView()->isHidden());
    // The teacher closed the student's microphone, then drops offline: it opens again while away.
    video->onUpdateAudioStatus(QVTLiveStreamDeviceStatusOff, QVTRecordingStatusReasonCommand);
    ASSERT_TRUE(video->microphoneClosedByTeacher.get());
    ASSERT_EQ(video->previewStatusModel()->audioStatus.get(), QVTLiveStreamDeviceStatusOff);
    // The status 1 means the teacher went offline and 0 that the teacher is back. The class stream
    // gives way to the teacher's own tile for as long as that lasts.
    video->onUser(online("T1"), 1);
    EXPECT_TRUE(video->isTeacherOffLine());
    EXPECT_TRUE(video->livePlayerView()->isHidden());
    EXPECT_FALSE(video->teacherPlayerView()->isHidden());
    EXPECT_EQ(video->previewStatusModel()->audioStatus.get(), QVTLiveStreamDeviceStatusOn);
    // Back: the class stream starts again on the line in use.
    const auto starts = factory.kit->starts.size();
    video->onUser(online("T1"), 0);
    passTime(0.5);
    EXPECT_FALSE(video->isTeacherOffLine());
    EXPECT_FALSE(video->livePlayerView()->isHidden());
    EXPECT_TRUE(video->teacherPlayerView()->isHidden());
    ASSERT_EQ(factory.kit->starts.size(), starts + 1);
    EXPECT_EQ(factory.kit->starts.back(), "rtmp://a.test/live/T1_main");
    // A microphone the teacher opened and the student then closed stays closed while the teacher is away.
    video->onUpdateAudioStatus(QVTLiveStreamDeviceStatusOn, QVTRecordingStatusReasonCommand);
    // The later close comes from the device, so it clears the teacher's claim on the microphone.
    // Without that, the student would go live unasked as soon as the teacher lost the connection.
    video->onUpdateAudioStatus(QVTLiveStreamDeviceStatusOff, QVTRecordingStatusReasonDevice);
    ASSERT_FALSE(video->microphoneClosedByTeacher.get());
    video->onUser(online("T1"), 1);
    EXPECT_EQ(video->previewStatusModel()->audioStatus.get(), QVTLiveStreamDeviceStatusOff);
    // Someone else's status is not the teacher's.
    video->onUser(online("T1"), 0);
    // The teacher is back online at this point, so a wrong reaction to U7 would show as a change.
    video->onUser(online("U7"), 1);
    EXPECT_FALSE(video->isTeacherOffLine());
}

// Document full screen: the width of the stream views by the teacher's platform and fill mode.
struct FullScreenCase {
    const char* name;
    const char* screenStream;
    bool fillMode;
    // The expected share is for full screen; after it, the layout checked is the same for every
    // case.
    double width;  // of the pane's width
};
class LCFullScreenTest : public LCRoomTest, public ::testing::WithParamInterface<FullScreenCase> {};

TEST_P(LCFullScreenTest, TheStreamViewsTakeTheirShareOfTheWidthCentred) {
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(openLC());
    auto user = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("T1", "", "T1", "", 2));
    user->streamId = "T1_main";
    user->screenStreamId = c.screenStream;
    user->streamfillmode = c.fillMode;
    video->onAddPlayingUser(user, 1);
    passTime(0.2);
    lc->documentFullScreen(true);
    // The change of layout takes time, and the frames are settled by the layout pass after it.
    // Reading them sooner could give sizes from the middle of the change.
    passTime(1.5);
    lc->view()->layoutIfNeeded();
    const CGRect pane = video->view()->bounds();
    ASSERT_GT(pane.size.width, 0);
    // Both stream views get the same share, centred. With a share of 0.75, a pane 400 wide gives
    // views 300 wide with 50 free on each side; the height stays that of the pane.
    for (const auto& v : {video->livePlayerView(), video->screenPlayerView()}) {
        const CGRect f = v->frame();
        EXPECT_NEAR(f.size.width, pane.size.width * c.width, 0.5) << c.name;
        EXPECT_NEAR(f.midX(), pane.midX(), 0.5) << c.name;
        EXPECT_NEAR(f.size.height, pane.size.height, 0.5) << c.name;
    }
    // In full screen the lines come from the screen stream.
    EXPECT_EQ(factory.kit->starts.back(), std::string("rtmp://a.test/live/") + c.screenStream);
    lc->documentFullScreen(false);
    passTime(1.5);
    lc->view()->layoutIfNeeded();
    // Back in the normal layout the two views differ: the live view fills the pane, while the
    // screen view takes three quarters of the width from the left edge, whatever the teacher's
    // fill mode was.
    EXPECT_EQ(video->livePlayerView()->frame(), pane);
    EXPECT_NEAR(video->screenPlayerView()->frame().size.width, pane.size.width * 0.75, 0.5);
    EXPECT_EQ(video->screenPlayerView()->frame().minX(), 0);
    EXPECT_EQ(factory.kit->starts.back(), "rtmp://a.test/live/T1_main");
}

// The third case has the fill mode off and still expects the full width, so the kind of screen
// stream outweighs the mode. The test names are built from stream id and mode, such as T1_1_fit,
// because GoogleTest accepts no spaces or commas in them.
INSTANTIATE_TEST_SUITE_P(Widths, LCFullScreenTest,
                         ::testing::Values(FullScreenCase{"on the platform, fill mode 1", "T1_1", true, 1.0},
                                           FullScreenCase{"on the platform, fill mode 0", "T1_1", false, 0.75},
                                           FullScreenCase{"a shared screen", "T1_4", false, 1.0}),
                         [](const auto& info) { return std::string(info.param.screenStream) + (info.param.fillMode ? "_fill" : "_fit"); });

// ---- Chat button, tool bar, background and score ----

TEST_F(LCPhoneRoomTest, TheChatButtonHidesWhileAllChatIsBanned) {
    auto config = defaultConfig();
    config["large_stop_talk_student"] = 30;
    ASSERT_NO_FATAL_FAILURE(openLC<QVTLCRoomViewController_iPhone>(config));
    EXPECT_FALSE(lc->chatButton()->isHidden());
    lc->onlineCountChanged(41);
    EXPECT_TRUE(lc->chatButton()->isHidden());
    lc->onlineCountChanged(20);
    EXPECT_FALSE(lc->chatButton()->isHidden());
    // The ban lifting in document full screen does not bring the button back over the document.
    lc->onlineCountChanged(41);
    lc->documentFullScreen(true);
    lc->onlineCountChanged(20);
    EXPECT_TRUE(lc->chatButton()->isHidden());
    lc->documentFullScreen(false);
    EXPECT_FALSE(lc->chatButton()->isHidden());
}

// ---- Ended classes ----

TEST_F(LCRoomTest, TheEndedClassOnThePadShowsTheCoverAndAShowChatButtonThatHidesTheChat) {
    // Set before openLC, since an ended class gets another layout from the start: the video, the
    // document and the full-screen button are not in the view tree at all, rather than hidden.
    context->classInfo->classStatus = QVTHostClassStatusEnded;
    ASSERT_NO_FATAL_FAILURE(openLC());
    lc->view()->layoutIfNeeded();
    EXPECT_FALSE(video->view()->superview());
    EXPECT_FALSE(lc->documentViewController()->view()->superview());
    EXPECT_FALSE(lc->fullscreenButton()->superview());
    EXPECT_EQ(frameInWindow(lc->coverView()), frameInWindow(lc->view()));
    const CGRect chat = frameInWindow(lc->chatViewController()->view());
    const CGRect button = frameInWindow(lc->showChatButton());
    EXPECT_EQ(button.size, (CGSize{49, 49}));
    EXPECT_NEAR(button.maxX(), chat.maxX() - 20, 0.5);
    EXPECT_NEAR(button.maxY(), chat.maxY() - 100, 0.5);
    // The teacher's name sits on top of the chat column, as wide as it.
    const CGRect name = frameInWindow(lc->teacherNameView());
    EXPECT_NEAR(name.maxX(), chat.maxX(), 0.5);
    EXPECT_NEAR(name.size.width, chat.size.width, 0.5);
    EXPECT_NEAR(name.maxY(), chat.minY(), 0.5);
    EXPECT_NEAR(name.size.height, 30, 0.5);
    // The replay starts: the chat column and its buttons come in front of it, the teacher's name shows.
    auto vm = lc->liveRoom() ? lc->liveRoom()->playbackVM() : nullptr;
    ASSERT_TRUE(vm);
    // The test makes the room's callbacks itself, in the order they depend on each other: this one
    // creates the playback view model, which the start callback below then needs.
    lc->playbackVMOnPlayback(*vm, "http://127.0.0.1:9/class.mp4", std::vector<std::string>{});
    pump();
    ASSERT_TRUE(lc->playbackViewModel());
    lc->playbackViewModelStartPlay(*lc->playbackViewModel());
    EXPECT_FALSE(lc->teacherNameView()->isHidden());
    // The button is a toggle. The first tap selects it and hides the chat together with the
    // teacher's name above it; the second has to bring both back.
    ASSERT_TRUE(tap(lc->showChatButton()));
    EXPECT_TRUE(lc->showChatButton()->isSelected());
    EXPECT_TRUE(lc->chatViewController()->view()->isHidden());
    EXPECT_TRUE(lc->teacherNameView()->isHidden());
    ASSERT_TRUE(tap(lc->showChatButton()));
    EXPECT_FALSE(lc->chatViewController()->view()->isHidden());
    EXPECT_FALSE(lc->teacherNameView()->isHidden());
}

TEST_F(LCPhoneRoomTest, DocumentFullScreenMovesOnlyTheCoversRightEdge) {
    std::vector<std::string> conflicts;
    // Constraints that contradict each other may still give plausible frames, so the conflicts are
    // collected as well. That catches an old right-edge constraint left active beside the new one.
    NSLayoutConstraint::setConflictLogger([&](const std::string& m) { conflicts.push_back(m); });
    ASSERT_NO_FATAL_FAILURE(openLC<QVTLCRoomViewController_iPhone>());
    // The cast is valid because openLC was just told to build this very class; lc itself is kept
    // as the common base type.
    auto& phone = static_cast<QVTLCRoomViewController_iPhone&>(*lc);
    lc->view()->layoutIfNeeded();
    const CGRect chat = frameInWindow(lc->chatViewController()->view());
    EXPECT_NEAR(frameInWindow(lc->coverView()).maxX(), chat.minX(), 0.5);
    lc->documentFullScreen(true);
    lc->view()->layoutIfNeeded();
    EXPECT_NEAR(frameInWindow(lc->coverView()).maxX(), frameInWindow(phone.contentView()).maxX(), 0.5);
    lc->documentFullScreen(false);
    lc->view()->layoutIfNeeded();
    EXPECT_NEAR(frameInWindow(lc->coverView()).maxX(), chat.minX(), 0.5);
    // The logger is shared by all constraints and refers to the local vector, so it is taken off
    // before the vector goes out of scope.
    NSLayoutConstraint::setConflictLogger(nullptr);
    // The message is evaluated only when the check fails, and then the list has at least one
    // entry, so front() is not called on an empty list.
    EXPECT_TRUE(conflicts.empty()) << conflicts.front();
}

TEST_F(LCPhoneRoomTest, TheEndedClassOnThePhoneStacksTheChatAndShowChatButtons) {
    context->classInfo->classStatus = QVTHostClassStatusEnded;
    ASSERT_NO_FATAL_FAILURE(openLC<QVTLCRoomViewController_iPhone>());
    auto& phone = static_cast<QVTLCRoomViewController_iPhone&>(*lc);
    lc->view()->layoutIfNeeded();
    EXPECT_FALSE(video->view()->superview());
    EXPECT_FALSE(lc->documentViewController()->view()->superview());
    EXPECT_FALSE(lc->fullscreenButton()->superview());
    const CGRect content = frameInWindow(phone.contentView());
    EXPECT_EQ(frameInWindow(lc->coverView()), content);
    const CGRect chatButton = frameInWindow(lc->chatButton());
    const CGRect showChat = frameInWindow(lc->showChatButton());
    EXPECT_EQ(chatButton.size, (CGSize{49, 49}));
    EXPECT_EQ(showChat.size, (CGSize{49, 49}));
    EXPECT_NEAR(chatButton.maxX(), content.maxX() - 5, 0.5);
    // 10 above the safe area's bottom: the home indicator takes the screen's last points.
    const CGFloat safeBottom = frameInWindow(lc->view()).maxY() - lc->view()->safeAreaInsets().bottom;
    // The lower of two edges would put the button under the home indicator, so the higher one, the
    // smaller y, counts. The second button stacks on top: with a height of 49 and a gap of 10, its
    // bottom lies 59 above the bottom of the first.
    EXPECT_NEAR(chatButton.maxY(), std::min(content.maxY(), safeBottom) - 10, 0.5);
    EXPECT_NEAR(showChat.maxX(), content.maxX() - 5, 0.5);
    EXPECT_NEAR(showChat.maxY(), chatButton.minY() - 10, 0.5);
    ASSERT_TRUE(tap(lc->showChatButton()));
    EXPECT_TRUE(lc->chatButton()->isHidden());
    EXPECT_TRUE(lc->chatViewController()->view()->isHidden());
    ASSERT_TRUE(tap(lc->showChatButton()));
    EXPECT_FALSE(lc->chatButton()->isHidden());
    EXPECT_FALSE(lc->chatViewController()->view()->isHidden());

    // The replay plays: its control bar, brought up by a tap on the video, lies in front of the chat
    // column that reaches down into it, so the bar's buttons over the column take the finger.
    auto vm = lc->liveRoom() ? lc->liveRoom()->playbackVM() : nullptr;
    ASSERT_TRUE(vm);
    lc->playbackVMOnPlayback(*vm, "http://127.0.0.1:9/class.mp4", std::vector<std::string>{});
    pump();
    const auto& playback = lc->playbackViewModel();
    ASSERT_TRUE(playback);
    lc->playbackViewModelStartPlay(*playback);
    const auto control = playback->playbackControlView();
    ASSERT_TRUE(control);
    tapAt({40, 150});
    pump();
    ASSERT_FALSE(control->isHidden());
    // The player switch lies where the column reaches into the bar: a tap reaches it.
    const auto& change = playback->controlView().changePlayerButton();
    // The overlap is checked first because the tap proves nothing without it: a button clear of
    // the chat column would take the finger whichever view was in front.
    ASSERT_TRUE(frameInWindow(lc->chatViewController()->view()).intersects(frameInWindow(change)));
    const auto before = change->titleForState(UIControlStateNormal);
    ASSERT_TRUE(tap(change));
    pump();
    EXPECT_NE(change->titleForState(UIControlStateNormal), before) << "the player switched";
}

TEST_F(LCRoomTest, SeriousBufferingKeepsTheToolBarUpAndItsTipGoesWithTheBar) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    passTime(6);
    auto bar = lc->toolBarView();
    ASSERT_TRUE(bar->isHidden());
    // A tap shows the bar and schedules its hide; a buffering report meanwhile cancels that hide.
    tapAt({300, 400});
    ASSERT_FALSE(bar->isHidden());
    passTime(2);
    video->onScreenSharingSeriousBuffer(*video->screenSharingPlayer());
    ASSERT_TRUE(lc->seriousBufferTip());
    EXPECT_TRUE(lc->seriousBufferTip()->superview());
    EXPECT_EQ(lc->seriousBufferTip()->tip(), "当前网络不稳定，建议检查网络连接或尝试切换线路，点击上方按钮切换线路");
    // This is 5.5 s after the tap, past the 5 s at which the bar would have gone, so the report
    // did cancel the hide. The tip has a shorter life of its own and has left by now, 3.5 s after
    // it appeared.
    passTime(3.5);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_FALSE(lc->seriousBufferTip()->superview());
    // The bar's timed hide takes the tip with it.
    video->onScreenSharingSeriousBuffer(*video->screenSharingPlayer());
    ASSERT_TRUE(lc->seriousBufferTip()->superview());
    // The timed hide is called directly, without waiting for a timer, so the tip is still up and
    // its removal can be put down to the bar.
    lc->durationHiddenToolBar();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(lc->seriousBufferTip()->superview());
    // Shown again, the bar is the front-most view of the room.
    lc->hideToolBarView(false);
    ASSERT_TRUE(bar->superview());
    // The last subview is drawn on top, so the bar must be moved to the end of the list each time
    // it is shown, or views added meanwhile could cover it.
    EXPECT_EQ(bar->superview()->subviews().back().get(), bar.get());
}

TEST_F(LCRoomTest, TheBarsTimedHideClosesTheRoomsOpenMenu) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    passTime(6);
    auto bar = lc->toolBarView();
    ASSERT_TRUE(bar->isHidden());
    tapAt({300, 400});
    ASSERT_FALSE(bar->isHidden());
    const auto& menu = lc->dropDownMenu();
    ASSERT_TRUE(menu);
    // The menu is put in the room's top-level view, not in the bar, so hiding the bar does not by
    // itself take the menu off the screen. It has to be closed as a step of its own.
    menu->showMenuInView(lc->topLevelView(), {{900, 40}, {40, 40}}, {QVTDropDownMenuItem::menuItem("A")});
    ASSERT_TRUE(menu->menuView());
    ASSERT_TRUE(menu->menuView()->superview());
    passTime(5.5);
    ASSERT_TRUE(bar->isHidden());
    // A menu view that is gone and one that has merely been detached both count as closed.
    EXPECT_FALSE(menu->menuView() && menu->menuView()->superview());
}

TEST_F(LCRoomTest, ATapOnThePlaybackVideoNeverHidesAVisibleBar) {
    ASSERT_NO_FATAL_FAILURE(openLC());
    auto surface = std::make_shared<UIView>(CGRect{{0, 0}, {1024, 768}});
    auto tapGesture = std::make_shared<UITapGestureRecognizer>();
    int taps = 0;
    tapGesture->addTarget(lc, [&taps](QVTLCRoomViewController& me, UIGestureRecognizer& g) {
        ++taps;
        me.handleTap(g);
    });
    surface->addGestureRecognizer(tapGesture);
    // The surface goes over the whole room and passes its taps to handleTap, the way a playback
    // video would. The counter shows that the tap reached the surface's recognizer and not the
    // room beneath.
    window->addSubview(surface);
    passTime(6);
    auto bar = lc->toolBarView();
    ASSERT_TRUE(bar->isHidden());
    tapAt({500, 500});
    ASSERT_EQ(taps, 1);
    EXPECT_FALSE(bar->isHidden());
    passTime(3);
    // The second tap comes 3 s after the first. It must neither hide the bar nor extend its time:
    // the bar is still there at 4.5 s and gone at 5.5 s, while a restart would keep it until 8 s.
    tapAt({500, 500});
    EXPECT_FALSE(bar->isHidden());
    // The bar still goes 5 s after the tap that showed it.
    passTime(1.5);
    EXPECT_FALSE(bar->isHidden());
    passTime(1);
    EXPECT_TRUE(bar->isHidden());
    // The recognizer's lambda refers to the local counter, so the surface leaves the window before
    // the test ends.
    surface->removeFromSuperview();
}

TEST_F(LCRoomTest, TheBackgroundComesFromTheClassAddress) {
    // The answer has to be in place before the room opens, because the class settings with the
    // background address are requested on the way in.
    roomServices.http->onJSON("/service/ini/class",
                              R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240",)"
                              R"("encodedResolution":"640*480","app_background_url":"https://cdn.test/bg.png"}})");
    // A bundled image encoded as PNG gives the loader bytes that really decode; made-up bytes
    // would leave the view without an image.
    const auto png = UIImagePNGRepresentation(UIImage::imageNamed("classRoom_coverLogo", ImageBundle::framework()));
    ASSERT_FALSE(png.empty());
    std::vector<std::string> fetched;
    ASSERT_NO_FATAL_FAILURE(openLC(defaultConfig(), [&](QVTLCRoomViewController& room) {
        // The loader is put in through the hook, before the screen is presented, so the one fetch
        // already goes through it. It answers at once in the same call, so no wait is needed
        // before the checks.
        room.setBackgroundImageLoader(std::make_shared<QVTChatImageLoader>(
            [&](const std::string& url, std::size_t, std::function<void(std::optional<std::string>)> done) {
                fetched.push_back(url);
                done(std::string(png.begin(), png.end()));
            }));
    }));
    ASSERT_EQ(fetched, std::vector<std::string>{"https://cdn.test/bg.png"});
    EXPECT_EQ(lc->backgroundImgView()->contentMode(), UIViewContentMode::Center);
    ASSERT_TRUE(lc->backgroundImgView()->image());
    EXPECT_NE(std::find(events.begin(), events.end(), "background: loaded"), events.end());
}

TEST_F(LCRoomTest, TheScoreIsAskedForTheIdsTheServiceKnows) {
    // The test class's ids are not decimal ("R1", "U1", "A1"): the requests carry them as text.
    const auto scores = [&](std::string_view tail) {
        std::vector<testing::HTTPTestRequest> out;
        for (const auto& r : roomServices.http->requests())
            if (r.path.size() >= tail.size() && r.path.compare(r.path.size() - tail.size(), tail.size(), tail) == 0)
                out.push_back(r);
        return out;
    };
    ASSERT_NO_FATAL_FAILURE(openLC());
    auto live = scores("/interaction/point");
    ASSERT_GE(live.size(), 1u);
    const auto body = boost::json::parse(live.back().body).as_object();
    EXPECT_EQ(body.at("userId"), boost::json::value(context->currentUserInfo->uid.value_or("")));
    EXPECT_EQ(body.at("lessonId"), "R1");
    EXPECT_EQ(body.at("insId"), "A1");
    // Finding the prefix at position 0 means the header starts with it; the token itself is not
    // compared.
    EXPECT_EQ(live.back().headers["authorization"].rfind("Bearer ", 0), 0u);
    // More than one request for the score may be waiting. The loop answers them until none is left
    // on this path, so the result does not depend on which of them the screen listens to.
    while (roomServices.http->answerJSON(live.back().path, R"({"data":{"point":7}})")) {
    }
    pump();
    EXPECT_NE(std::find(events.begin(), events.end(), "score: 7"), events.end());
    // The ended class's score: {"data": n}.
    lc->requestPlayBackInteractionPoint();
    auto ended = scores("/playback/get/point");
    ASSERT_EQ(ended.size(), 1u);
    // The whole object is compared, so the request for an ended class must carry the lesson id and
    // nothing else, unlike the live one with its user and institution fields.
    EXPECT_EQ(boost::json::parse(ended[0].body).as_object(), (boost::json::object{{"lessonId", "R1"}}));
    ASSERT_TRUE(roomServices.http->answerJSON(ended[0].path, R"({"data":12})"));
    pump();
    EXPECT_NE(std::find(events.begin(), events.end(), "score: 12"), events.end());
}

}  // namespace
}  // namespace qvt
