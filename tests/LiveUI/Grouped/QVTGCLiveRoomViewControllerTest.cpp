/*
 * Runs the grouped class's live room, and its two-teacher variant, against a stubbed HTTP service.
 * A room test sets the class info and the reply to the group join first, because opening the
 * screen sends that join at once. Once the room has joined, the test calls the screen's actions
 * and callbacks directly and reads the outcome from views, seat models, the request log and the
 * event lines. Time is moved on by the test itself, so countdowns and delays are checked at chosen
 * moments.
 */
#include "LiveUI/Grouped/QVTGCLiveRoomViewController.h"

#include "LiveUI/Grouped/QVTGCVideoViewController.h"
#include "LiveUI/Grouped/QVTTTCLiveRoomViewController.h"
#include "LiveUI/Shell/Controller/LiveRoomTestSupport.h"
#include "Platform/UIKit/UIButton.h"

#include <boost/json/serialize.hpp>

namespace qvt {
namespace {

// The reply carries the bare group id "7"; the screen turns it into "R1_7" with the lesson id in
// front. The flag travels as 1 or 0, and a member's name is his id with an "n" before it.
std::string groupReply(bool flag, int innerSeq, const std::vector<std::string>& members) {
    boost::json::array users;
    for (const auto& m : members) users.push_back(boost::json::object{{"user_id", m}, {"name", "n" + m}});
    boost::json::object group{{"group_id", "7"}, {"group_name", "Lions"}, {"flag", flag ? 1 : 0},
                              {"inner_seq_id", innerSeq}, {"group_users", users}};
    return boost::json::serialize(boost::json::object{{"status", "ok"}, {"data", boost::json::object{{"group", group}}}});
}

class GroupedRoom : public testing::LiveRoomTest {
protected:
    GroupedRoom() {
        context->classInfo->roomType = QVTHostRoomTypeGroupedClass;
        // U5 is in the class but in none of the group replies below, which makes him the outsider
        // for the award test.
        context->classInfo->students = {
            QVTUserInfo::initWithUID("U2", std::nullopt, "Bo", std::nullopt, std::nullopt, QVTHostUserRoleStudent, std::nullopt),
            QVTUserInfo::initWithUID("U5", std::nullopt, "Cy", std::nullopt, std::nullopt, QVTHostUserRoleStudent, std::nullopt)};
    }
    // The window shares ownership of the screen, so it has to let go before gc.reset() can drop
    // the last hold of the fixture. The queue is polled at the end so that work posted during the
    // closing runs while the fixture's members still exist.
    ~GroupedRoom() override {
        if (window) window->setRootViewController(nullptr);
        gc.reset();
        MainQueue::shared()->poll();
    }
    // The screen type is a parameter so that the two-teacher test can open its own class through
    // the same steps; gc keeps it as a pointer to the grouped screen.
    template <class Screen = QVTGCLiveRoomViewController>
    void openGrouped() {
        gc = std::make_shared<Screen>(context->services);
        gc->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
        // Subscribed before the screen is shown, otherwise lines sent while it opens, such as a
        // failed group join, would be missed.
        gc->screenEventSubject().subscribeNext([this](const std::string& line) { events.push_back(line); });
        show(gc);
    }
    // Lets time pass until the status is reached and answers false if it never is, so callers
    // assert on it before touching anything that needs a joined room.
    bool joined() {
        return passUntil([&] { return gc->roomStatus() == QVTRoomScreenStatusJoinFinished; });
    }
    std::shared_ptr<UILabel> tip() { return gc->groupToolView()->tearchTipsLabel(); }
    std::string joinPath() const { return "/lesson/group/join/R1"; }

    std::shared_ptr<QVTGCLiveRoomViewController> gc;
    std::vector<std::string> events;
};

TEST_F(GroupedRoom, TheGroupJoinComesFirstAndTheRoomJoinsWithTheGroup) {
    // The reply is held back before the screen opens, which freezes the moment between the group
    // request and the room join so that it can be examined.
    roomServices.http->hold(joinPath());
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1", "U2"}));
    openGrouped();
    ASSERT_EQ(roomServices.http->count(joinPath()), 1u);
    const auto request = roomServices.http->requests(joinPath()).front();
    EXPECT_EQ(request.method, "POST");
    // The token belongs in the header alone; the check after this one makes sure that it is not in
    // the address too.
    EXPECT_EQ(request.headers.at("authorization"), "Bearer tok");
    EXPECT_EQ(request.url.find("tok"), std::string::npos);
    // Nothing of the room before the group is known.
    EXPECT_EQ(roomServices.http->count("/service/ini/user"), 0u);
    roomServices.http->release(joinPath());
    ASSERT_TRUE(joined()) << requestLog();
    ASSERT_TRUE(gc->context()->groupInfo);
    // "7" from the reply has become "R1_7", and the same id has to reach the live room's info,
    // since the room joins with it.
    EXPECT_EQ(gc->context()->groupInfo->groupId, "R1_7");
    EXPECT_EQ(gc->liveRoom()->info().groupId(), "R1_7");
    EXPECT_EQ(gc->liveRoom()->info().grougName(), "Lions");
    EXPECT_EQ(gc->groupMembers().ids(), (std::vector<std::string>{"U1", "U2"}));
    // A flagged group shows no reminder; in class the tip asks for quiet.
    EXPECT_FALSE(gc->loadingView()->superview());
    EXPECT_EQ(tip()->text().value_or(""), "开始上课了，请保持安静");
}

TEST_F(GroupedRoom, AFailedGroupJoinToastsTheReasonAndNeverJoins) {
    roomServices.http->onJSON(joinPath(), R"({"status":"error","message":"分组已满"})");
    openGrouped();
    pump();
    EXPECT_EQ(toast(), "分组已满");
    // Three seconds go by so that a join started late would show up in the request count as well.
    passTime(3);
    EXPECT_EQ(roomServices.http->count("/service/ini/user"), 0u);
    EXPECT_FALSE(gc->liveRoom());
    EXPECT_EQ(std::count(events.begin(), events.end(), "group: join failed"), 1);

    // The log line names the failure, never the request that carried the token.
    QVTError transport("NSURLErrorDomain", -1001, {{"Authorization", "Bearer tok"}, {"NSErrorFailingURLStringKey", "x"}});
    const auto line = QVTGCLiveRoomViewController::groupJoinErrorLine(transport);
    EXPECT_EQ(line.find("tok"), std::string::npos);
    EXPECT_NE(line.find("-1001"), std::string::npos);
}

TEST_F(GroupedRoom, AnEndedClassJoinsAtOnceWithoutAGroup) {
    // The status has to be set before openGrouped, which hands the class info to the screen and
    // starts the joining.
    context->classInfo->classStatus = QVTHostClassStatusEnded;
    openGrouped();
    ASSERT_TRUE(joined());
    EXPECT_EQ(roomServices.http->count(joinPath()), 0u);
    // Having no group may show as a null groupInfo or as one with an empty id, and both are
    // accepted.
    EXPECT_TRUE(!gc->context()->groupInfo || gc->context()->groupInfo->groupId.empty());
}

TEST_F(GroupedRoom, ANewcomerSeesTheSearchThenTheLateTextAndTheTipOfTheFirstMember) {
    context->classInfo->classStatus = QVTHostClassStatusNotStarted;
    // No flag and sequence number 1: this is what makes the user the first member and brings up
    // the reminder.
    roomServices.http->onJSON(joinPath(), groupReply(false, 1, {"U1"}));
    openGrouped();
    pump();
    auto reminder = gc->loadingView();
    ASSERT_TRUE(reminder->superview());
    EXPECT_EQ(reminder->mode(), QVTGCGroupReminderView::Searching);
    // The first-member tip must appear within 1.9 seconds, while the wait after it gives the
    // search up to 2.1 more to end. That second wait's result is not looked at, because the mode
    // is checked right behind it.
    EXPECT_TRUE(passUntil([&] { return tip()->text().value_or("") == "真棒！成为第一个进入教室的组员"; }, 1.9));
    passUntil([&] { return reminder->mode() != QVTGCGroupReminderView::Searching; }, 2.1);
    // The class was due ten minutes ago: the late text.
    EXPECT_EQ(reminder->mode(), QVTGCGroupReminderView::JoinedLate);
    EXPECT_NE(reminder->textLabel()->text().value_or("").find("Lions"), std::string::npos);
    passTime(2.5);
    EXPECT_FALSE(reminder->superview());
}

// The three groups differ by one step each: first drops the flag and has sequence number 1, later
// is the same with 3. Only the unflagged group with number 1 gets the first-member text. Class
// status goes before the group: with status 2 even the first member is asked for quiet, and with
// status 3 there is no tip.
TEST(GroupedRoomTips, TipByClassStatusAndGroup) {
    QVTGroupInfo flagged;
    flagged.groupName = "Lions";
    flagged.flag = 1;
    QVTGroupInfo first = flagged;
    first.flag = 0;
    first.innerSeqId = 1;
    QVTGroupInfo later = first;
    later.innerSeqId = 3;
    EXPECT_EQ(QVTGCLiveRoomViewController::joinTip(1, &flagged), "欢迎来到Lions组，快给组员打个招呼吧");
    EXPECT_EQ(QVTGCLiveRoomViewController::joinTip(1, &first), "真棒！成为第一个进入教室的组员");
    EXPECT_EQ(QVTGCLiveRoomViewController::joinTip(1, &later), "欢迎来到Lions组，快给组员打个招呼吧");
    EXPECT_EQ(QVTGCLiveRoomViewController::joinTip(2, &first), "开始上课了，请保持安静");
    EXPECT_EQ(QVTGCLiveRoomViewController::joinTip(3, &first), "");
}

// Letting go does not lower the hand but starts a countdown from 3, and a new press cancels it.
// The next release starts again from the full three seconds.
TEST_F(GroupedRoom, HandUpStaysThreeSecondsAfterTheReleaseAndAPressKeepsItUp) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    auto bar = gc->groupToolView();
    auto button = bar->handupButton();
    ASSERT_FALSE(button->isHidden());
    gc->handUpButtonHandUpAction(*button);
    EXPECT_TRUE(button->isSelected());
    EXPECT_FALSE(bar->handUpTipsView()->isHidden());
    gc->handUpButtonHandOffAction(*button);
    EXPECT_NE(bar->handUpTipsLabel()->text().value_or("").find("(3)"), std::string::npos);
    // Slightly more than a second, so that the first tick has surely fired and the text has gone
    // from 3 to 2.
    passTime(1.01);
    EXPECT_NE(bar->handUpTipsLabel()->text().value_or("").find("(2)"), std::string::npos);
    // Pressed again: the countdown stops and the hand stays up.
    gc->handUpButtonHandUpAction(*button);
    // Longer than what was left of the countdown: had the press not stopped it, the hand would be
    // down by now.
    passTime(5);
    EXPECT_TRUE(button->isSelected());
    gc->handUpButtonHandOffAction(*button);
    // 2.5 seconds are still under the limit, and the 0.6 that follow make 3.1, just past it.
    passTime(2.5);
    EXPECT_TRUE(button->isSelected());
    passTime(0.6);
    EXPECT_FALSE(button->isSelected());
    EXPECT_TRUE(bar->handUpTipsView()->isHidden());
    // Two releases but one "down": the countdown that was cancelled must not report anything.
    EXPECT_EQ(std::count(events.begin(), events.end(), "handup: down"), 1);
}

// The seat takes totalCount, not awardCount, so U2 shows 4 and not 1. The group's total is 4 as
// well; counting U5 would make it 13, counting the teacher 54.
TEST_F(GroupedRoom, OnlyTheGroupsAwardsCountAndTheTotalIsTheMembers) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1", "U2"}));
    openGrouped();
    ASSERT_TRUE(joined());
    auto video = gc->groupVideoViewController();
    QVTAwardModel toU5, toU2, toTeacher;
    toU5.user = QVTUser::initWithUID("U5", 1);
    toU5.awardCount = 1, toU5.totalCount = 9;
    toU2.user = QVTUser::initWithUID("U2", 1);
    toU2.awardCount = 1, toU2.totalCount = 4;
    toTeacher.user = QVTUser::initWithUID("T1", 3);
    toTeacher.awardCount = 1, toTeacher.totalCount = 50;
    gc->onAward({toU5, toTeacher, toU2});
    // The three awards arrive in one list, so the filter has to pick the member out and leave the
    // seats of the other two at 0.
    EXPECT_EQ(video->getPlayerStatusModelWithUid("U2")->awardCount.get(), 4);
    EXPECT_EQ(video->getPlayerStatusModelWithUid("U5")->awardCount.get(), 0);
    EXPECT_EQ(video->getPlayerStatusModelWithUid("T1")->awardCount.get(), 0);
    EXPECT_EQ(video->groupNameView()->awards(), 4);
    // A list without a member changes nothing.
    gc->onAward({toU5});
    EXPECT_EQ(video->groupNameView()->awards(), 4);
}

// The token goes into the Authorization header and stays out of the address, where it could end up
// in logs or histories. A starting quiz takes the board off the screen by itself.
TEST_F(GroupedRoom, TheLeaderboardLoadsWithoutTheTokenInItsAddressAndClosesForAQuiz) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    gc->buttonPressedLeaderboardClickAction(*gc->groupToolView()->leaderboardButton());
    auto board = gc->leaderboardView();
    ASSERT_TRUE(board->superview());
    ASSERT_TRUE(board->lastRequest());
    EXPECT_EQ(board->lastRequest()->URL.find("tok"), std::string::npos);
    EXPECT_NE(board->lastRequest()->URL.find("/embedded/grouprank?lessonId=R1"), std::string::npos);
    EXPECT_EQ(board->lastRequest()->allHTTPHeaderFields.at("Authorization"), "Bearer tok");
    gc->questionBankStart();
    EXPECT_FALSE(board->superview());
}

TEST_F(GroupedRoom, ClosingThePreviewReleasesItAndTheTeacherButtonBringsItBack) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    // The preview is there as soon as the room has joined, without a tap on the teacher button.
    ASSERT_TRUE(gc->teacherPreviewView());
    EXPECT_EQ(gc->teacherPreviewView()->teacherNameLabel()->text().value_or(""), "Ms Wu");
    gc->teacherPreviewViewDidTapClose();
    EXPECT_FALSE(gc->teacherPreviewView());
    // The hidden state is kept in the video controller, so it survives although the preview object
    // itself is gone.
    EXPECT_TRUE(gc->groupVideoViewController()->teacherPreviewHidden.get());
    gc->handerTearchClickAction(*gc->groupToolView()->tearchButton());
    ASSERT_TRUE(gc->teacherPreviewView());
    // Dragged past the edge, it stays inside the room.
    gc->dragTeacherPreview(CGPointMake(5000, 5000), true);
    const CGRect frame = gc->teacherPreviewView()->frame();
    EXPECT_LE(frame.maxX(), gc->topLevelView()->bounds().width() + 0.001);
    EXPECT_LE(frame.maxY(), gc->topLevelView()->bounds().height() + 0.001);
}

// Moving the page by one tile should cost two engine calls, one for the tile that leaves and one
// for the tile that comes, and not one for each of the eight classmates.
TEST_F(GroupedRoom, APageChangeAsksTheEngineOnlyForTheTilesThatMoved) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    auto video = gc->groupVideoViewController();
    // The streams are kept because the removal at the end needs the same user that was added.
    std::vector<std::shared_ptr<QVTLiveStreamUser>> streams;
    for (int i = 0; i < 8; ++i) {
        streams.push_back(QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("C" + std::to_string(i), "", "c", "", 1)));
        video->onAddPlayingUser(streams.back(), 1);
    }
    // Teacher and student never enter the page.
    video->onAddPlayingUser(QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("T1", "", "t", "", 3)), 1);
    auto strip = video->videoView();
    ASSERT_EQ(video->videoViewLayoutModel()->rightVideoUserList().size(), 8u);
    // Read after all users are in, as adding them may already have made calls of its own.
    const auto before = video->videoMuteCalls();
    strip->rightVideoScrollView()->setContentOffset(CGPointMake(strip->playerViewWidth(), 0));
    strip->updateScrollViewOffsetAnimated(false);
    // One classmate left the page, one came onto it.
    EXPECT_EQ(video->videoMuteCalls() - before, 2u);
    // A reload with the same tiles on the page must not repeat any call, so the difference stays
    // at 2.
    strip->reloadData();
    EXPECT_EQ(video->videoMuteCalls() - before, 2u);
    // A classmate's camera going away frees his tile for the next.
    auto tile = strip->getRightPlayerViewWithUid("C3");
    video->onRemovePlayingUser(streams[3], 1);
    EXPECT_FALSE(strip->getRightPlayerViewWithUid("C3"));
    EXPECT_EQ(strip->otherUsersVideoArray().back(), tile);
}

// Puts two tiles on the stage and one after the other in full screen, then lets the teacher go. A
// tile can be in the strip, on the stage or in full screen, and the teacher's leaving has to clear
// the last two and bring all three classmates back to the strip.
TEST_F(GroupedRoom, StageAndFullScreenTilesGoBackWhenTheTeacherLeaves) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    auto video = gc->groupVideoViewController();
    std::vector<std::shared_ptr<QVTLiveStreamUser>> streams;
    for (const char* uid : {"C0", "C1", "C2"}) {
        streams.push_back(QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken(uid, "", uid, "", 1)));
        video->onAddPlayingUser(streams.back(), 1);
    }
    gc->onPreviewStyleChanged(2, streams[0]->user);
    gc->onPreviewStyleChanged(2, streams[1]->user);
    EXPECT_EQ(video->getPlayerViewWithUid("C0")->superview(), gc->onPlatformContainerView());
    EXPECT_EQ(video->videoViewLayoutModel()->onPlatformUserList().size(), 2u);
    // The teacher's canvas moves the floated tile, scaled into the stage; a canvas without size is ignored.
    gc->onPlatformContainerView()->setFrame(CGRectMake(0, 0, 800, 450));
    // The stage is 800 by 450 and the canvas 1600 by 900, so the factor is one half: (100, 50,
    // 200, 100) becomes (50, 25, 100, 50).
    gc->onPreviewFloatLocationChanged(streams[0]->user, QVTLocationModel::initWithFrame(CGRectMake(100, 50, 200, 100), CGSizeMake(1600, 900)));
    EXPECT_EQ(video->getPlayerViewWithUid("C0")->frame(), CGRectMake(50, 25, 100, 50));
    // A canvas of size zero would make the scaling divide by zero, so the tile must keep the frame
    // it had.
    gc->onPreviewFloatLocationChanged(streams[0]->user, QVTLocationModel::initWithFrame(CGRectMake(1, 1, 1, 1), CGSizeMake(0, 0)));
    EXPECT_EQ(video->getPlayerViewWithUid("C0")->frame(), CGRectMake(50, 25, 100, 50));

    video->fullScreenActionWithUser(streams[2]->user, 1);
    // C1 is already on the stage when it goes to full screen, whereas C2 came straight from the
    // strip.
    video->fullScreenActionWithUser(streams[1]->user, 1);
    EXPECT_EQ(video->currentFullScreenUid(), std::optional<std::string>("C1"));
    // The first full-screen tile went back to the strip before the second took its place.
    EXPECT_FALSE(video->seat("C2")->isOnPlatform.get());
    // The flag is set on the user's own seat, U1, although the tile in full screen belongs to
    // somebody else.
    EXPECT_TRUE(video->seat("U1")->existFullScreen.get());

    gc->onUserLeft(online("T1"));
    EXPECT_TRUE(video->floatOutUids().empty());
    EXPECT_FALSE(video->currentFullScreenUid());
    EXPECT_FALSE(video->seat("U1")->existFullScreen.get());
    EXPECT_TRUE(video->videoViewLayoutModel()->onPlatformUserList().empty());
    EXPECT_EQ(video->videoViewLayoutModel()->rightVideoUserList().size(), 3u);
}

// ---------------------------------------------------------------------------------------------------
// Two-teacher

class TwoTeacherRoom : public GroupedRoom {
protected:
    // The base constructor has already set the grouped type; this overwrites it before a screen is
    // opened, and the students set there stay.
    TwoTeacherRoom() { context->classInfo->roomType = QVTHostRoomTypeTwoTeacher; }
};

TEST_F(TwoTeacherRoom, OnlyTheTeachersSideSwitchesTheLecturerStream) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    // The stream reply is held for the whole test, so the presenter stays in its waiting state and
    // the mask can be checked.
    roomServices.http->hold("/kestrel/live_stream");
    openGrouped<QVTTTCLiveRoomViewController>();
    ASSERT_TRUE(joined());
    // The static cast is valid because openGrouped was called with exactly this type just above.
    auto ttc = std::static_pointer_cast<QVTTTCLiveRoomViewController>(gc);
    const boost::json::object on{{"api", "streamctrl"}, {"command", boost::json::object{{"roomid", "R1"}, {"userid", "T1"}, {"status", true}}}};
    // A student's forgery is dropped before it reaches the screen.
    injectMessage(on, "U2");
    EXPECT_EQ(roomServices.http->count("/kestrel/live_stream"), 0u);
    EXPECT_FALSE(ttc->hasStreamPresenter());
    ASSERT_TRUE(injectMessage(on, "T1"));
    EXPECT_EQ(roomServices.http->count("/kestrel/live_stream"), 1u);
    // The presenter is made only when an accepted command needs it, which is why its absence was
    // checked after the student's message.
    ASSERT_TRUE(ttc->hasStreamPresenter());
    EXPECT_TRUE(ttc->streamPresenter()->isPlayerContainMaskView());
    EXPECT_EQ(std::count(events.begin(), events.end(), "lecturer: on"), 1);
}

}  // namespace
}  // namespace qvt
