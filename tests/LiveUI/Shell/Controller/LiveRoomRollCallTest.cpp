// The roll call (countdown, restart, withdrawal from the alert queue, the answer told only once the
// service took it) and the award animations.

#include "LiveUI/support/LiveRoomTestSupport.h"

#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveUI/Tools/Reward/QVTRewardAnimationManager.h"

namespace qvt {
namespace {

// Runs roll calls and awards through an opened, joined room and checks the alert, the alert queue
// it shares with other dialogs, the toasts and the requests sent. Roll calls enter through the
// room's view model, and passTime then moves the presentation and the countdown along. Putting
// another alert on screen first keeps a roll call waiting in the queue, which is how the tests
// reach the states before it is shown. The screen exists only after openJoined, so the helpers
// that use it must come after that call.
class LiveRoomRollCall : public testing::LiveRoomTest {
protected:
    std::string countdown(int seconds) const {
        return text("liveui_dialog_to_sign_in_textview_to_sign_in_tv_time") + std::to_string(seconds) + text("秒内响应");
    }
    const QVTAlertQueuePtr& queue() const { return context->services.alertQueue; }
    // An alert that holds the queue until it is answered.
    QVTAlertControllerPtr blockQueue() {
        auto other = QVTAlertController::alertControllerWithTitle(std::string("other"), std::string(), UIAlertControllerStyle::Alert);
        other->addAction(UIAlertAction::actionWithTitle("ok", UIAlertActionStyle::Default));
        // Presentation needs time to pass, hence the half second before the check. The check is an
        // EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
        queue()->presentAlertViewController(screen, other, false);
        passTime(0.5);
        EXPECT_EQ(queue()->currentAlert(), other);
        return other;
    }
    // Key events the reporter sent for award animations.
    std::size_t awardReports() const {
        // A running total over the requests logged so far, so callers compare a count from before
        // with one from after. The parameter's name is ignored: a critical report counts once for
        // each parameter whose value is "award".
        std::size_t n = 0;
        for (const auto& r : roomServices.http->requests())
            if (r.url.find(kQVTDataReportCriticalPath) != std::string::npos)
                for (const auto& [key, value] : r.params) n += value == "award";
        return n;
    }
    // The roll call as the room core opens it (its key kept for the answer).
    void rollCall(std::uint64_t seconds) { screen->liveRoom()->roomVM()->handleRollCallShow(std::string("K1"), seconds); }
};

// The first half second puts the later reads midway between ticks: at 0.5 s the message still says
// 3, at 1.5 s it says 2, at 2.5 s it says 1, and at 3.5 s the room has dropped the alert.
TEST_F(LiveRoomRollCall, CountsDownOncePerSecondAndClosesUnansweredAtZero) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    rollCall(3);
    auto alert = screen->rollCallAlertController();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), text("liveui_dialog_to_sign_in_textview_43"));
    passTime(0.5);
    EXPECT_EQ(queue()->currentAlert(), alert);
    EXPECT_EQ(alert->message(), countdown(3));
    passTime(1);
    EXPECT_EQ(alert->message(), countdown(2));
    passTime(1);
    EXPECT_EQ(alert->message(), countdown(1));
    passTime(1);
    EXPECT_FALSE(screen->rollCallAlertController());
    // The room lets go of its alert at zero, but the queue may still be dismissing it, so it gets
    // another second before it is asked.
    passTime(1);
    EXPECT_NE(queue()->currentAlert(), alert);
    EXPECT_EQ(roomServices.http->count("/roll/stusign"), 0u);
}

// The blocker keeps the roll call waiting, which shows that the countdown runs and restarts even
// off screen. Five seconds lose two, the second call sets ten, and four seconds later six remain.
// A first timer left running beside the second would bring the number down faster.
TEST_F(LiveRoomRollCall, ASecondRollCallRestartsTheSameAlertWithoutQueueingItTwice) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto blocker = blockQueue();
    rollCall(5);
    auto alert = screen->rollCallAlertController();
    passTime(2);
    rollCall(10);
    EXPECT_EQ(screen->rollCallAlertController(), alert);
    // No time has passed since the second call, so the message must be rewritten by the call
    // itself and not by the next tick.
    EXPECT_EQ(alert->message(), countdown(10));
    // The blocker is the current alert and is not counted as waiting; a second entry for the roll
    // call would make this 2.
    EXPECT_EQ(queue()->waitingCount(), 1u);
    passTime(4);
    EXPECT_EQ(alert->message(), countdown(6));
}

TEST_F(LiveRoomRollCall, AZeroSecondRollCallShowsNothing) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    // Calls the screen's own handler and not the view model, so the zero reaches the screen
    // whatever the view model does with it.
    screen->onRollCallDuration(0);
    EXPECT_FALSE(screen->rollCallAlertController());
    passTime(1);
    EXPECT_FALSE(queue()->currentAlert());
    EXPECT_EQ(queue()->waitingCount(), 0u);
}

TEST_F(LiveRoomRollCall, ARollCallEndedOrTimedOutWhileWaitingLeavesTheQueue) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto blocker = blockQueue();
    // The teacher ends it before it was ever shown.
    rollCall(30);
    // Kept in a local because the screen forgets the alert when the roll call ends, and the queue
    // must still be asked about that very object.
    auto ended = screen->rollCallAlertController();
    ASSERT_TRUE(queue()->isWaiting(ended.get()));
    screen->liveRoom()->roomVM()->handleRollCallHide();
    EXPECT_FALSE(screen->rollCallAlertController());
    EXPECT_FALSE(queue()->isWaiting(ended.get()));
    // It runs out before it was ever shown.
    rollCall(2);
    auto expired = screen->rollCallAlertController();
    ASSERT_TRUE(queue()->isWaiting(expired.get()));
    // Just past the second tick, which takes the count from 2 to 0.
    passTime(2.1);
    EXPECT_FALSE(screen->rollCallAlertController());
    EXPECT_FALSE(queue()->isWaiting(expired.get()));
    // The next alert in line is not one of them.
    blocker->performAction(blocker->actions()[0]);
    // Answering the blocker frees the queue; a withdrawn alert left in line would be presented
    // within this second.
    passTime(1);
    EXPECT_FALSE(queue()->currentAlert());
}

TEST_F(LiveRoomRollCall, AnEndedRollCallOnScreenIsDismissed) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    rollCall(30);
    auto alert = screen->rollCallAlertController();
    passTime(0.5);
    // Without this the test could pass on an alert that was never presented, as the last checks
    // only look for its absence.
    ASSERT_EQ(screen->presentedViewController(), alert);
    screen->onRollCallHiden();
    passTime(1);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_FALSE(screen->rollCallAlertController());
}

TEST_F(LiveRoomRollCall, TheAnswerIsConfirmedOnlyOnceTheServiceTookIt) {
    struct Case {
        const char* name;
        // Replies in order, the last one repeated when more requests come. With {500, accepted}
        // the first request fails and the second succeeds; with the single refusal, both the first
        // try and the retry are refused.
        std::vector<testing::HTTPTestAnswer> answers;
        const char* toastKey;
    };
    const Case cases[] = {
        {"accepted", {{200, R"({"status":1})"}}, "答到成功"},
        {"accepted_on_retry", {{500, "{}"}, {200, R"({"status":1})"}}, "答到成功"},
        {"refused_twice", {{200, R"({"status":0})"}}, "liveui_dialog_to_sign_in_failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openJoined());
        auto calls = std::make_shared<std::size_t>(0);
        // The case is captured by value and the counter through a shared pointer: the handler
        // stays registered with the HTTP double after this iteration, while the test still reads
        // the same counter below.
        roomServices.http->on("/roll/stusign", [c, calls](const testing::HTTPTestRequest&) {
            const std::size_t i = (*calls)++;
            return std::optional<testing::HTTPTestAnswer>(c.answers[std::min(i, c.answers.size() - 1)]);
        });
        // Holds the reply back, so that the state between sending and hearing back can be looked
        // at.
        roomServices.http->hold("/roll/stusign");
        // The request log carries over from one case to the next, so the checks below count from
        // here.
        const auto sentBefore = roomServices.http->count("/roll/stusign");
        rollCall(10);
        auto alert = screen->rollCallAlertController();
        passTime(0.5);
        alert->performAction(alert->actions()[0]);
        passTime(0.5);
        // Sent, not yet answered: nothing is claimed.
        EXPECT_EQ(roomServices.http->count("/roll/stusign") - sentBefore, 1u);
        EXPECT_NE(toast(), text("答到成功"));
        // The alert goes as soon as the student answers, without waiting for the service's
        // verdict.
        EXPECT_FALSE(screen->rollCallAlertController());
        roomServices.http->release("/roll/stusign");
        pump();
        EXPECT_EQ(toast(), text(c.toastKey));
        // The countdown stopped with the answer.
        passTime(12);
        // Twelve seconds outlast the ten of the roll call. The requests sent must still equal the
        // replies handed out, so nothing further went out.
        EXPECT_EQ(roomServices.http->count("/roll/stusign") - sentBefore, *calls);
        // The window's reference is dropped before the test's own, and the main queue is polled
        // before the next case opens a room.
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
        passTime(6);  // the next room's toasts are not held back by this room's leave
    }
}

// ---------------------------------------------------------------------------------------------------
// Awards

QVTAwardModel awardFor(const std::string& uid, std::int64_t count, std::int64_t total, std::uint64_t animation = 2) {
    // The count is what is given now and the total is what the seat shows afterwards. A count of 0
    // with a total of 9 therefore corrects the seat to 9 and plays nothing.
    QVTAwardModel m;
    m.user = QVTUser::initWithUIDToken(uid, "", uid, "", 1);
    m.awardCount = count;
    m.totalCount = total;
    m.animationId = animation;
    return m;
}

TEST_F(LiveRoomRollCall, AwardsUpdateEachSeatAndPlayOnlyWhatWasGiven) {
    struct Case {
        const char* name;
        std::uint64_t classStatus;
        std::vector<QVTAwardModel> awards;
        // Expected seat totals, including seats that got nothing: a classmate's award must leave
        // U1 at 0, and an ended class leaves both seats untouched.
        std::map<std::string, std::int64_t> seats;
        // The centre picture belongs to the student's own award, U1 here; an award to U2 alone
        // animates without it.
        bool animates, centre;
    };
    const Case cases[] = {
        {"mine", QVTHostClassStatusInClass, {awardFor("U1", 1, 4, 3)}, {{"U1", 4}, {"U2", 0}}, true, true},
        {"classmate_only", QVTHostClassStatusInClass, {awardFor("U2", 2, 7)}, {{"U1", 0}, {"U2", 7}}, true, false},
        {"mine_and_a_classmate", QVTHostClassStatusInClass, {awardFor("U2", 5, 5), awardFor("U1", 1, 1)}, {{"U1", 1}, {"U2", 5}}, true, true},
        {"totals_only", QVTHostClassStatusInClass, {awardFor("U1", 0, 9), awardFor("U2", 0, 3)}, {{"U1", 9}, {"U2", 3}}, false, false},
        {"ended_class", QVTHostClassStatusEnded, {awardFor("U1", 1, 4)}, {{"U1", 0}, {"U2", 0}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context->classInfo->classStatus = c.classStatus;
        ASSERT_NO_FATAL_FAILURE(openJoined());
        const auto reportsBefore = awardReports();
        screen->onAward(c.awards);
        // Read straight after onAward with no time passed, so the seats must be updated before any
        // animation runs.
        for (const auto& [uid, total] : c.seats) EXPECT_EQ(pane()->getPlayerStatusModelWithUid(uid)->awardCount.get(), total) << uid;
        const auto& manager = screen->rewardManager();
        EXPECT_EQ(manager->isAnimating(), c.animates);
        EXPECT_EQ(manager->centerRewardImageView() != nullptr, c.centre);
        if (c.centre) {
            // In the mixed case the first award is the classmate's, but both carry the default
            // animation 2, so the expected type is the same for either.
            EXPECT_EQ(manager->centerRewardType(), static_cast<std::int64_t>(c.awards.front().animationId));
        }
        // One award event exactly when something played.
        EXPECT_EQ(awardReports() - reportsBefore, c.animates ? 1u : 0u);
        // The animations finish before the room goes (their steps hold the classroom's services).
        EXPECT_TRUE(passUntil([&] { return !manager->isAnimating(); }, 30));
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
    }
}

TEST_F(LiveRoomRollCall, AQuestionBankScorePlaysACentreAnimationOfTheFiveKinds) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    std::set<std::int64_t> kinds;
    for (int i = 0; i < 60; ++i) {
        screen->questionBankAddScore(3);
        // Read before time moves on, while the centre picture just started is still the current
        // one.
        kinds.insert(screen->rewardManager()->centerRewardType());
        passTime(0.05);
    }
    for (auto k : kinds) {
        EXPECT_GE(k, 0);
        EXPECT_LE(k, 4);
    }
    // Shows that the kind varies. If the five were equally likely, sixty equal picks would have a
    // chance of one in 5 to the power 59, so a chance failure is not a practical concern.
    EXPECT_GT(kinds.size(), 1u);
}

}  // namespace
}  // namespace qvt
