// The grouped room screen on a joined class: the group join, tips, hand-up, awards, strip and pages.

#include "LiveUI/Grouped/QVTGCLiveRoomViewController.h"

#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveUI/Chat/View/QVTChatImageLoader.h"
#include "LiveUI/Courseware/Family/QVTFamilyDocumentViewControllers.h"
#include "LiveUI/Courseware/View/QVTSCAnswerView.h"
#include "LiveUI/Grouped/QVTGCSettings.h"
#include "LiveUI/Grouped/QVTGCTeacherPreviewView.h"
#include "LiveUI/Grouped/QVTGCVideoViewController.h"
#include "LiveUI/Shell/View/QVTToolBarView.h"
#include "LiveUI/Grouped/QVTTTCLiveRoomViewController.h"
#include "LiveUI/support/LiveRoomTestSupport.h"
#include "LiveUI/support/ScreenPictures.h"
#include "LiveUI/Toolkit/View/QVTWebViewErrorView.h"
#include "LiveUI/Tools/Reward/QVTRewardAnimationManager.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/WebKit/WKWebView.h"
#include "support/ServerProcess.h"
#include "support/WebTestServer.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value_to.hpp>

namespace qvt {
namespace {

std::string groupReply(bool flag, int innerSeq, const std::vector<std::string>& members) {
    boost::json::array users;
    for (const auto& m : members) users.push_back(boost::json::object{{"user_id", m}, {"name", "n" + m}});
    boost::json::object group{{"group_id", "7"}, {"group_name", "Lions"}, {"flag", flag ? 1 : 0},
                              {"inner_seq_id", innerSeq}, {"group_users", users}};
    return boost::json::serialize(boost::json::object{{"status", "ok"}, {"data", boost::json::object{{"group", group}}}});
}

class GroupedRoom : public testing::LiveRoomTest {
protected:
    explicit GroupedRoom(DeviceFacts device = testing::padDevice()) : LiveRoomTest(std::move(device)) {
        // The pages' server is on loopback (nothing answers there): no page leaves the machine.
        setSetting("UIClientPageHost_3", "http://127.0.0.1:9/");
        auto manager = std::make_shared<QVTLiveRoomManager>(clock_, context->services.userDefaults);
        manager->loadCurrentLanguage();
        manager->setIsInClass(true);
        context->services.roomManager = manager;
        advance(6);
        context->classInfo->roomType = QVTHostRoomTypeGroupedClass;
        context->classInfo->students = {
            QVTUserInfo::initWithUID("U2", std::nullopt, "Bo", std::nullopt, std::nullopt, QVTHostUserRoleStudent, std::nullopt),
            QVTUserInfo::initWithUID("U5", std::nullopt, "Cy", std::nullopt, std::nullopt, QVTHostUserRoleStudent, std::nullopt)};
    }
    template <class Screen = QVTGCLiveRoomViewController>
    void openGrouped() {
        gc = std::make_shared<Screen>(context->services);
        gc->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
        gc->screenEventSubject().subscribeNext([this](const std::string& line) { events.push_back(line); });
        present(gc);
    }
    bool joined() {
        return passUntil([&] { return gc->roomStatus() == QVTRoomScreenStatusJoinFinished; });
    }
    // The teacher starts quiz 7, its page on a loopback port where nothing answers: the quiz window.
    std::shared_ptr<QVTSCAnswerView> startQuiz() {
        EXPECT_TRUE(injectMessage({{"api", "onlineTest"},
                                   {"command", {{"cmd", "start"}, {"id", 7}, {"url", "http://127.0.0.1:9/quiz"}, {"args", {{"tid", 7}}}}}},
                                  "T1"));
        pump();
        return findView<QVTSCAnswerView>();
    }
    std::shared_ptr<UILabel> tip() { return gc->groupToolView()->tearchTipsLabel(); }
    std::string joinPath() const { return "/lesson/group/join/R1"; }

    std::shared_ptr<QVTGCLiveRoomViewController> gc;
    std::vector<std::string> events;
};

TEST_F(GroupedRoom, TheGroupJoinComesFirstAndTheRoomJoinsWithTheGroup) {
    roomServices.http->hold(joinPath());
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1", "U2"}));
    openGrouped();
    ASSERT_EQ(roomServices.http->count(joinPath()), 1u);
    const auto request = roomServices.http->requests(joinPath()).front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.at("authorization"), "Bearer tok");
    EXPECT_EQ(request.url.find("tok"), std::string::npos);
    // Nothing of the room before the group is known.
    EXPECT_EQ(roomServices.http->count("/service/ini/user"), 0u);
    roomServices.http->release(joinPath());
    ASSERT_TRUE(joined()) << requestLog();
    ASSERT_TRUE(gc->context()->groupInfo);
    EXPECT_EQ(gc->context()->groupInfo->groupId, "R1_7");
    EXPECT_EQ(gc->liveRoom()->info().groupId(), "R1_7");
    EXPECT_EQ(gc->liveRoom()->info().grougName(), "Lions");
    EXPECT_EQ(gc->groupMembers().ids(), (std::vector<std::string>{"U1", "U2"}));
    // A flagged group shows no reminder; in class the tip asks for quiet.
    EXPECT_FALSE(gc->loadingView()->superview());
    EXPECT_EQ(tip()->text().value_or(""), "开始上课了，请保持安静");
}

// The host's side of the class: every join outcome it hears, and the leave.
struct GroupHost final : QVTRoomDelegate {
    void roomDidJoin(const std::optional<QVTError>& error) override { joins.push_back(error); }
    using QVTRoomDelegate::roomWillLeaveForReason;
    void roomWillLeaveForReason(std::uint64_t reason) override { leaves.push_back(reason); }
    std::vector<std::optional<QVTError>> joins;
    std::vector<std::uint64_t> leaves;
};

class GroupJoinFailure : public GroupedRoom, public ::testing::WithParamInterface<bool> {
protected:
    template <class Screen>
    void openWithHost() {
        gc = std::make_shared<Screen>(context->services);
        gc->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
        gc->delegate = host;
        gc->screenEventSubject().subscribeNext([this](const std::string& line) { events.push_back(line); });
        present(gc);
    }
    void open() {
        if (GetParam())
            openWithHost<QVTTTCLiveRoomViewController>();
        else
            openWithHost<QVTGCLiveRoomViewController>();
    }
    std::shared_ptr<GroupHost> host = std::make_shared<GroupHost>();
};

TEST_P(GroupJoinFailure, TheHostHearsEachFailedAttemptOnceAndTheStudentRetries) {
    roomServices.http->onJSON(joinPath(), R"({"status":"error","message":"分组已满"})");
    open();
    ASSERT_TRUE(passUntil([&] { return !host->joins.empty(); }, 2));
    EXPECT_EQ(toast(), "分组已满");
    ASSERT_EQ(host->joins.size(), 1u);
    ASSERT_TRUE(host->joins.front());
    EXPECT_EQ(boost::json::value_to<std::string>(host->joins.front()->userInfo().at("reason")), "分组已满");
    EXPECT_FALSE(gc->liveRoom());
    EXPECT_EQ(roomServices.http->count("/service/ini/user"), 0u);
    // The student is offered a way on: retry or leave.
    ASSERT_TRUE(passUntil([&] { return viewWithText(text("重试")) != nullptr; }, 5));
    EXPECT_TRUE(viewWithText(text("离开教室")));
    passTime(3);
    EXPECT_EQ(host->joins.size(), 1u);

    // The second attempt finds a group and the class joins; the host hears that attempt once.
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1", "U2"}));
    ASSERT_TRUE(tap(viewWithText(text("重试"))));
    ASSERT_TRUE(joined()) << requestLog();
    EXPECT_EQ(roomServices.http->count(joinPath()), 2u);
    ASSERT_EQ(host->joins.size(), 2u);
    EXPECT_FALSE(host->joins.back());
    EXPECT_EQ(gc->liveRoom()->info().groupId(), "R1_7");
    EXPECT_EQ(std::count(events.begin(), events.end(), "group: join failed"), 1);
}

TEST_P(GroupJoinFailure, LeavingAfterAFailedJoinClosesTheClassForTheHost) {
    roomServices.http->onJSON(joinPath(), R"({"status":"error","message":"服务器忙"})");
    open();
    ASSERT_TRUE(passUntil([&] { return viewWithText(text("离开教室")) != nullptr; }, 5));
    ASSERT_TRUE(tap(viewWithText(text("离开教室"))));
    ASSERT_TRUE(passUntil([&] { return !host->leaves.empty(); }, 3));
    EXPECT_EQ(host->leaves.front(), QVTHostLeaveReasonUserLeft);
    EXPECT_EQ(host->joins.size(), 1u);
    EXPECT_EQ(roomServices.http->count(joinPath()), 1u);
}

INSTANTIATE_TEST_SUITE_P(GroupedAndTwoTeacher, GroupJoinFailure, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "TwoTeacher" : "Grouped"; });

TEST(GroupJoinLog, TheLineNamesTheFailureNeverTheRequest) {
    QVTError transport("NSURLErrorDomain", -1001, {{"Authorization", "Bearer tok"}, {"NSErrorFailingURLStringKey", "x"}});
    const auto line = QVTGCLiveRoomViewController::groupJoinErrorLine(transport);
    EXPECT_EQ(line.find("tok"), std::string::npos);
    EXPECT_NE(line.find("-1001"), std::string::npos);
}

TEST_F(GroupedRoom, AnEndedClassJoinsAtOnceWithoutAGroup) {
    context->classInfo->classStatus = QVTHostClassStatusEnded;
    openGrouped();
    ASSERT_TRUE(joined());
    EXPECT_EQ(roomServices.http->count(joinPath()), 0u);
    EXPECT_TRUE(!gc->context()->groupInfo || gc->context()->groupInfo->groupId.empty());
}

TEST_F(GroupedRoom, ANewcomerSeesTheSearchThenTheLateTextAndTheTipOfTheFirstMember) {
    context->classInfo->classStatus = QVTHostClassStatusNotStarted;
    roomServices.http->onJSON(joinPath(), groupReply(false, 1, {"U1"}));
    openGrouped();
    pump();
    auto reminder = gc->loadingView();
    ASSERT_TRUE(reminder->superview());
    EXPECT_EQ(reminder->mode(), QVTGCGroupReminderView::Searching);
    // The room beside the box is dimmed while the reminder is up.
    const CGPoint beside = CGPointMake(40, gc->view()->bounds().height() - 40);
    passTime(0.4);
    const auto dimmed = pixelAt(beside);
    EXPECT_TRUE(passUntil([&] { return tip()->text().value_or("") == "真棒！成为第一个进入教室的组员"; }, 1.9));
    passUntil([&] { return reminder->mode() != QVTGCGroupReminderView::Searching; }, 2.1);
    // The class was due ten minutes ago: the late text.
    EXPECT_EQ(reminder->mode(), QVTGCGroupReminderView::JoinedLate);
    EXPECT_NE(reminder->textLabel()->text().value_or("").find("Lions"), std::string::npos);
    passTime(2.5);
    EXPECT_FALSE(reminder->superview());
    const auto clear = pixelAt(beside);
    EXPECT_LT(dimmed.r + dimmed.g + dimmed.b + 60, clear.r + clear.g + clear.b)
        << int(dimmed.r) << "," << int(dimmed.g) << "," << int(dimmed.b) << " vs " << int(clear.r) << "," << int(clear.g) << "," << int(clear.b);
}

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
    passTime(1.01);
    EXPECT_NE(bar->handUpTipsLabel()->text().value_or("").find("(2)"), std::string::npos);
    // Pressed again: the countdown stops and the hand stays up.
    gc->handUpButtonHandUpAction(*button);
    passTime(5);
    EXPECT_TRUE(button->isSelected());
    gc->handUpButtonHandOffAction(*button);
    passTime(2.5);
    EXPECT_TRUE(button->isSelected());
    passTime(0.6);
    EXPECT_FALSE(button->isSelected());
    EXPECT_TRUE(bar->handUpTipsView()->isHidden());
    EXPECT_EQ(std::count(events.begin(), events.end(), "hand: down"), 1);
}

// Leaving during the release countdown lowers the hand once: the pending step goes with it.
TEST_F(GroupedRoom, LeavingDuringTheCountdownLowersTheHandOnce) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    auto bar = gc->groupToolView();
    auto button = bar->handupButton();
    ASSERT_TRUE(tap(button));  // press and release: the countdown runs
    EXPECT_EQ(bar->handUpTipsCountDownTime, 3);
    gc->roomWillLeave(1);
    EXPECT_FALSE(button->isSelected());
    EXPECT_EQ(bar->handUpTipsCountDownTime, 0);
    passTime(4);
    EXPECT_EQ(std::count(events.begin(), events.end(), "hand: up"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "hand: down"), 1);
}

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
    EXPECT_EQ(video->getPlayerStatusModelWithUid("U2")->awardCount.get(), 4);
    EXPECT_EQ(video->getPlayerStatusModelWithUid("U5")->awardCount.get(), 0);
    EXPECT_EQ(video->getPlayerStatusModelWithUid("T1")->awardCount.get(), 0);
    EXPECT_EQ(video->groupNameView()->awards(), 4);
    // A list without a member changes nothing.
    gc->onAward({toU5});
    EXPECT_EQ(video->groupNameView()->awards(), 4);
}

TEST_F(GroupedRoom, TheStripSitsBelowTheRoomBarWhereTheDocumentKeepsItsSize) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    pump();
    const CGRect bar = gc->toolBarView()->frame();
    const CGRect strip = gc->groupVideoViewController()->view()->frame();
    const CGRect doc = gc->documentViewController()->view()->frame();
    const CGRect room = gc->view()->bounds();
    ASSERT_GT(bar.height(), 0);
    EXPECT_GE(strip.minY(), bar.maxY());
    EXPECT_DOUBLE_EQ(doc.minY(), strip.maxY());
    EXPECT_DOUBLE_EQ(doc.width(), room.width());
    EXPECT_DOUBLE_EQ(doc.height(), room.width() * 0.5625);
    EXPECT_LE(doc.maxY(), room.height());
}

// The class's own background picture from the service replaces the skin's once it has come; an
// address that is not http or https is never fetched.
TEST_F(GroupedRoom, TheClassBackgroundFromTheServiceReplacesTheSkinsPicture) {
    const auto png = UIImagePNGRepresentation(UIImage::imageNamed("counter_number_background", ImageBundle::framework()));
    struct Case {
        std::string address;
        bool fetched;
    };
    for (const auto& c : {Case{"https://cdn.test/bg.png", true}, Case{"file:///etc/passwd", false}}) {
        SCOPED_TRACE(c.address);
        roomServices.http->onJSON("/service/ini/class",
                                  R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240",)"
                                  R"("encodedResolution":"640*480","app_background_url":")" + c.address + R"("}})");
        roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
        std::vector<std::string> fetched;
        gc = std::make_shared<QVTGCLiveRoomViewController>(context->services);
        gc->setBackgroundImageLoader(std::make_shared<QVTChatImageLoader>(
            [&](const std::string& url, std::size_t, std::function<void(std::optional<std::string>)> done) {
                fetched.push_back(url);
                done(std::string(png.begin(), png.end()));
            }));
        gc->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
        present(gc);
        ASSERT_TRUE(joined()) << requestLog();
        pump();
        EXPECT_EQ(fetched, c.fetched ? std::vector<std::string>{c.address} : std::vector<std::string>{});
        const auto image = gc->backgroundImgView()->image();
        // The served picture is the digit tile's, 40 pixels wide.
        EXPECT_EQ(image && image->size().width * image->scale() == 40, c.fetched);
        window->setRootViewController(nullptr);
        gc.reset();
        pump();
    }
}

// After the join the notice mark sits in the courseware's bottom-right corner.
TEST_F(GroupedRoom, AfterTheJoinTheNoticeMarkSitsInTheCoursewaresLowerRightCorner) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    pump();
    auto doc = std::dynamic_pointer_cast<QVTGCDocumentViewController>(gc->documentViewController());
    ASSERT_TRUE(doc);
    const auto mark = doc->rightWatermarkLabel();
    const auto courseware = doc->coursewareView();
    ASSERT_TRUE(mark->superview());
    const CGRect m = mark->convertRectToView(mark->bounds(), nullptr);
    const CGRect c = courseware->convertRectToView(courseware->bounds(), nullptr);
    EXPECT_NEAR(m.maxX(), c.maxX() - 10, 0.5);
    EXPECT_NEAR(m.maxY(), c.maxY() - 12, 0.5);
}

// The chat button is on the group tool bar: the pane's close deselects it there, and messages heard
// while the pane is closed show on the room's badge.
TEST_F(GroupedRoom, ClosingTheChatDeselectsTheGroupChatButtonAndClosedChatCountsOnTheBadge) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    pump();
    const auto button = gc->groupToolView()->chatButton();
    auto chat = gc->chatViewController();
    ASSERT_TRUE(tap(button));
    ASSERT_FALSE(chat->view()->isHidden());
    EXPECT_TRUE(button->isSelected());

    gc->chatViewControllercloseButtonClicked(*chat);
    EXPECT_TRUE(chat->view()->isHidden());
    EXPECT_FALSE(button->isSelected());

    gc->chatViewControllerReceiveNewMessagesCount(*chat, 2);
    EXPECT_FALSE(gc->chatUnreadNumLbl()->isHidden());
    EXPECT_EQ(gc->chatUnreadNumLbl()->text(), "2");
    ASSERT_TRUE(tap(button));  // opening reads them
    EXPECT_TRUE(gc->chatUnreadNumLbl()->isHidden());
}

// While the media reconnect the whole room is dimmed, yet the student still reaches its buttons: a
// reconnect that never ends (no media service) leaves no dead room.
TEST_F(GroupedRoom, TheReconnectMaskDimsTheRoomButTheButtonsUnderItStillWork) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    pump();
    gc->videoViewController()->recordingVMWillReset();
    auto mask = context->services.util->currentMask();
    ASSERT_TRUE(mask);
    EXPECT_TRUE(isVisible(*mask));
    EXPECT_EQ(mask->superview(), gc->topLevelView());
    EXPECT_EQ(mask->frame(), gc->topLevelView()->bounds()) << "it covers the whole room";
    ASSERT_TRUE(tap(gc->groupToolView()->chatButton()));
    EXPECT_FALSE(gc->chatViewController()->view()->isHidden()) << "the chat opens under the mask";
}

// The group tool bar's column stands inside the safe area. The chat the student opens with its button
// stands beside the column and ends with the full-screen button, never lower than the safe area (its send button stays clear of the
// home indicator), and never rises above the courseware onto the strip; on the phone it starts at the
// courseware's top.
class GroupedChatPane : public GroupedRoom, public ::testing::WithParamInterface<bool> {
protected:
    GroupedChatPane() : GroupedRoom(GetParam() ? testing::phoneDevice() : testing::padDevice()) {}
};

TEST_P(GroupedChatPane, OpensBesideTheButtonsOverTheCoursewareInsideTheSafeArea) {
    const bool phone = GetParam();
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    gc->onUserJoined(online("T1"), false);
    pump();
    const auto button = gc->groupToolView()->chatButton();
    auto pane = gc->chatViewController()->view();
    ASSERT_TRUE(pane->isHidden());
    ASSERT_TRUE(tap(button));
    passTime(0.5);
    ASSERT_TRUE(isVisible(*pane));

    const auto inWindow = [](const std::shared_ptr<UIView>& v) { return v->convertRectToView(v->bounds(), nullptr); };
    const CGRect chat = inWindow(pane);
    const CGRect full = inWindow(gc->groupToolView()->fullscreenButton());
    const CGRect chatButton = inWindow(button);
    const CGRect courseware = inWindow(gc->documentViewController()->view());
    const CGRect screen = window->bounds();
    const UIEdgeInsets insets = window->safeAreaInsets();
    const CGRect safe = CGRectMake(insets.left, insets.top, screen.width() - insets.left - insets.right,
                                   screen.height() - insets.top - insets.bottom);
    const auto inside = [](const CGRect& r, const CGRect& in) {
        return r.minX() >= in.minX() - 0.01 && r.minY() >= in.minY() - 0.01 && r.maxX() <= in.maxX() + 0.01 &&
               r.maxY() <= in.maxY() + 0.01;
    };
    const auto text = [](const CGRect& r) {
        return std::to_string(r.minX()) + "," + std::to_string(r.minY()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    };

    EXPECT_TRUE(inside(full, safe)) << text(full) << " in " << text(safe);
    EXPECT_TRUE(inside(chatButton, safe)) << text(chatButton) << " in " << text(safe);
    EXPECT_NEAR(chat.maxX(), full.minX() - 10, 0.01) << "beside the column";
    EXPECT_LE(chat.maxX(), chatButton.minX()) << "the chat button stays free to close it";
    EXPECT_NEAR(chat.maxY(), std::min(full.maxY(), safe.maxY()), 0.01);
    EXPECT_TRUE(inside(chat, safe)) << text(chat) << " in " << text(safe);
    const CGRect send = inWindow(gc->chatViewController()->chatInputView()->sendButton());
    EXPECT_TRUE(isVisible(*gc->chatViewController()->chatInputView()->sendButton()));
    EXPECT_TRUE(inside(send, chat)) << text(send) << " in " << text(chat);
    EXPECT_TRUE(inside(send, safe)) << text(send) << " in " << text(safe);
    EXPECT_GE(chat.minY(), courseware.minY() - 0.01) << "not on the strip above the courseware";
    if (phone) {
        EXPECT_NEAR(chat.minY(), courseware.minY(), 0.01);
        EXPECT_NEAR(chat.width(), 300, 0.01);
    } else {
        EXPECT_NEAR(chat.width(), 400, 0.01);
        EXPECT_NEAR(chat.height(), 540, 0.01);
    }
    // A tap on the courseware beside the pane closes it.
    tapAt(CGPointMake(courseware.minX() + 20, courseware.midY()));
    pump();
    EXPECT_TRUE(pane->isHidden());
    EXPECT_FALSE(button->isSelected());
}

INSTANTIATE_TEST_SUITE_P(PadAndPhone, GroupedChatPane, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Phone" : "Pad"; });

class GroupedRoomOnPhone : public GroupedRoom {
protected:
    GroupedRoomOnPhone() : GroupedRoom(testing::phoneDevice()) {}
};

// The group settings lie over everything of the room's top level: the teacher preview and the group
// buttons with their tips stay under the panel while it is open.
TEST_F(GroupedRoomOnPhone, TheSettingsPanelLiesOverThePreviewAndTheGroupButtons) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    gc->onUserJoined(online("T1"), false);
    pump();
    ASSERT_TRUE(tap(gc->toolBarView()->detailsButton()));
    passTime(0.5);
    ASSERT_TRUE(gc->teacherPreviewView());
    auto panel = gc->settingsView();
    ASSERT_EQ(panel->superview(), gc->topLevelView());
    const auto& order = gc->topLevelView()->subviews();
    auto at = [&](const std::shared_ptr<UIView>& v) { return std::find(order.begin(), order.end(), v) - order.begin(); };
    EXPECT_GT(at(panel), at(gc->teacherPreviewView()));
    EXPECT_GT(at(panel), at(gc->groupToolView()));
    EXPECT_EQ(panel, order.back());
}


// The room's bar never lies on the strip: while it shows the strip sits under it and the document
// takes what is left; once it hides the strip goes back to the top and the document grows again.
TEST_F(GroupedRoomOnPhone, TheStripSitsUnderTheRoomsBarWhileItShowsAndAtTheTopOnceItHides) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    pump();
    const auto& bar = gc->toolBarView();
    const auto check = [&](CGFloat stripTop) {
        const CGRect strip = gc->groupVideoViewController()->view()->frame();
        const CGRect doc = gc->documentViewController()->view()->frame();
        EXPECT_DOUBLE_EQ(strip.minY(), stripTop);
        EXPECT_DOUBLE_EQ(doc.minY(), strip.maxY());
        EXPECT_DOUBLE_EQ(doc.maxY(), gc->view()->bounds().height());
        EXPECT_NEAR(doc.width() / doc.height(), 16.0 / 9, 1e-9);
    };
    ASSERT_FALSE(bar->isHidden());
    check(bar->frame().maxY());
    passTime(5.5);  // the bar hides by itself
    ASSERT_TRUE(bar->isHidden());
    check(0);
}

// On a phone the whiteboard follows the courseware into and out of full screen: 16:9 of the screen's
// height, less the strip's height outside full screen.
TEST_F(GroupedRoomOnPhone, FullScreenResizesTheDocumentsWhiteboardEachWay) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    pump();
    auto doodle = gc->liveRoom() ? gc->liveRoom()->doodleVM() : nullptr;
    ASSERT_TRUE(doodle);
    const std::string area = doodle->documentDoodleAreaId();
    auto contentSize = [&] {
        std::optional<QVTError> error;
        const CGSize s = doodle->getDoodleAreaContentSize(area, &error);
        EXPECT_FALSE(error) << "the document's whiteboard area exists";
        return s;
    };
    const CGFloat screenHeight = device.screenSize.height;
    // The strip's proper height for the room's width: (width - 52) / 6 tiles of 16:9, and 2 of border.
    const CGFloat strip = (gc->view()->bounds().width() - 52) / 6 * 0.5625 + 2;
    const auto fullScreen = gc->groupToolView()->fullscreenButton();
    const struct {
        bool on;
        CGFloat height;
    } steps[] = {{true, screenHeight}, {false, screenHeight - strip}, {true, screenHeight}};
    for (const auto& step : steps) {
        ASSERT_TRUE(tap(fullScreen));
        ASSERT_EQ(gc->groupToolView()->fullscreenOn(), step.on);
        passTime(0.3);
        const CGSize s = contentSize();
        EXPECT_NEAR(s.height, step.height, 1e-6) << (step.on ? "full screen" : "back");
        EXPECT_NEAR(s.width, step.height * 16 / 9, 1e-6) << (step.on ? "full screen" : "back");
    }
}

TEST_F(GroupedRoomOnPhone, AfterDocumentFullScreenThePreviewIsBackInsideTheRoomAndKeepsThatPlace) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    pump();
    auto bar = gc->groupToolView();
    ASSERT_TRUE(tap(bar->fullscreenButton()));
    ASSERT_TRUE(bar->fullscreenOn());
    passTime(0.3);
    ASSERT_TRUE(gc->teacherPreviewView());
    // In full screen the student drags the preview to the lower left corner of the larger document.
    gc->dragTeacherPreview(CGPointMake(-5000, 5000), true);
    ASSERT_TRUE(tap(bar->fullscreenButton()));
    ASSERT_FALSE(bar->fullscreenOn());
    passTime(0.3);
    const CGRect room = gc->topLevelView()->bounds();
    auto inside = [&](const CGRect& f) {
        return f.minX() >= -0.001 && f.minY() >= -0.001 && f.maxX() <= room.width() + 0.001 && f.maxY() <= room.height() + 0.001;
    };
    const CGRect after = gc->teacherPreviewView()->frame();
    EXPECT_TRUE(inside(after)) << after.minX() << "," << after.minY() << " " << after.width() << "x" << after.height();
    // A later layout keeps it there.
    gc->view()->setNeedsLayout();
    pump();
    EXPECT_EQ(gc->teacherPreviewView()->frame(), after);
}

// In document full screen the leaderboard and chat buttons come and go with the room's own bar, the
// teacher button stays away; outside it the whole column shows whatever the bar does.
TEST_F(GroupedRoom, InFullScreenTheGroupButtonsFollowTheRoomBar) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    pump();
    auto group = gc->groupToolView();
    auto roomBar = gc->toolBarView();
    auto column = [&] {
        return std::vector<bool>{group->tearchButton()->isHidden(), group->leaderboardButton()->isHidden(),
                                 group->chatButton()->isHidden(), group->fullscreenButton()->isHidden()};
    };
    // The room's bar hides by itself after a while: outside full screen nothing of the column goes.
    passTime(QVTLiveRoomViewController::kToolBarHideDelay + 0.5);
    ASSERT_TRUE(roomBar->isHidden());
    EXPECT_EQ(column(), (std::vector<bool>{false, false, false, false}));

    ASSERT_TRUE(tap(group->fullscreenButton()));
    ASSERT_TRUE(group->fullscreenOn());
    passTime(0.3);
    EXPECT_EQ(column(), (std::vector<bool>{true, true, true, false}));
    // The student taps the courseware: the room's bar comes back, and the two buttons with it.
    const auto doc = gc->documentViewController()->view();
    tapAt(doc->convertPointToView({doc->bounds().midX(), doc->bounds().midY()}, nullptr));
    ASSERT_FALSE(roomBar->isHidden());
    EXPECT_EQ(column(), (std::vector<bool>{true, false, false, false}));
    passTime(QVTLiveRoomViewController::kToolBarHideDelay + 0.5);
    ASSERT_TRUE(roomBar->isHidden());
    EXPECT_EQ(column(), (std::vector<bool>{true, true, true, false}));

    ASSERT_TRUE(tap(group->fullscreenButton()));
    ASSERT_FALSE(group->fullscreenOn());
    EXPECT_EQ(column(), (std::vector<bool>{false, false, false, false}));
}

// In class a video in full screen covers the courseware: the draw tool goes with it and comes back
// afterwards exactly as the drawing permission says.
TEST_F(GroupedRoom, AVideoInFullScreenTakesTheDrawToolAway) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    pump();
    auto video = gc->groupVideoViewController();
    auto stream = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("C1", "", "c", "", 1));
    video->onAddPlayingUser(stream, 1);
    auto own = video->seat("U1");
    ASSERT_TRUE(own);
    ASSERT_TRUE(gc->drawToolView());
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "drawing allowed" : "drawing not allowed");
        own->docPermissionEnable = allowed;
        video->fullScreenActionWithUser(stream->user, 1);
        ASSERT_TRUE(own->existFullScreen.get());
        EXPECT_TRUE(gc->drawToolView()->isHidden());
        video->fullScreenActionWithUser(stream->user, 0);
        ASSERT_FALSE(own->existFullScreen.get());
        EXPECT_EQ(gc->drawToolView()->isHidden(), !allowed);
    }
}

TEST(GroupedRoomTips, TheTeacherGreetsWithOrWithoutAName) {
    EXPECT_EQ(QVTGCLiveRoomViewController::teacherJoinTip(std::string("Wu")), "同学们好，我是Wu老师");
    EXPECT_EQ(QVTGCLiveRoomViewController::teacherJoinTip(std::nullopt), "同学们好，我是老师");
    EXPECT_EQ(QVTGCLiveRoomViewController::teacherJoinTip(std::string(" ")), "同学们好，我是老师");
}

TEST_F(GroupedRoom, AnAwardHeardUnderTheReminderPlaysOnlyOnceTheReminderHasGone) {
    roomServices.http->onJSON(joinPath(), groupReply(false, 2, {"U1", "U2"}));
    openGrouped();
    ASSERT_TRUE(joined());
    auto reminder = gc->loadingView();
    ASSERT_TRUE(reminder->superview());
    // Whether the reminder was still there when each award played.
    std::vector<bool> reminderUpAtAward;
    gc->screenEventSubject().subscribeNext([&](const std::string& line) {
        if (line.rfind("group: awards", 0) == 0) reminderUpAtAward.push_back(reminder->superview() != nullptr);
    });
    auto video = gc->groupVideoViewController();
    QVTAwardModel mine, classmate;
    mine.user = QVTUser::initWithUID("U1", 1);
    mine.awardCount = 1, mine.totalCount = 1;
    classmate.user = QVTUser::initWithUID("U2", 1);
    classmate.awardCount = 2, classmate.totalCount = 5;
    gc->onAward({mine});
    gc->onAward({classmate});
    EXPECT_EQ(video->getPlayerStatusModelWithUid("U1")->awardCount.get(), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "group: award waits for the reminder"), 2);
    EXPECT_TRUE(reminderUpAtAward.empty());
    // Both play, in order, once the reminder has left the screen.
    ASSERT_TRUE(passUntil([&] { return reminderUpAtAward.size() == 2; }, 6));
    EXPECT_EQ(reminderUpAtAward, (std::vector<bool>{false, false}));
    EXPECT_EQ(video->getPlayerStatusModelWithUid("U1")->awardCount.get(), 1);
    EXPECT_EQ(video->getPlayerStatusModelWithUid("U2")->awardCount.get(), 5);
    EXPECT_EQ(video->groupNameView()->awards(), 6);
    // With the reminder gone an award plays at once.
    mine.totalCount = 2;
    gc->onAward({mine});
    EXPECT_EQ(video->getPlayerStatusModelWithUid("U1")->awardCount.get(), 2);
    EXPECT_EQ(reminderUpAtAward.size(), 3u);
    EXPECT_TRUE(passUntil([&] { return !gc->rewardManager()->isAnimating(); }, 20));
}

TEST_F(GroupedRoom, AJoinerTheServerMarksWithTheGroupBecomesAMember) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    auto joinOf = [](const std::string& uid, const std::string& group) {
        boost::json::object join{{"api", "join"}, {"actorId", uid}, {"actorName", "n" + uid}, {"actorType", "student"},
                                 {"roomId", "R1"}, {"appId", "A1"}, {"version", 7}};
        if (!group.empty()) join["groupId"] = group;
        return join;
    };
    ASSERT_TRUE(injectMessage(joinOf("U5", "R1_7"), "U5"));
    injectMessage(joinOf("U6", "R1_8"), "U6");
    injectMessage(joinOf("U7", ""), "U7");
    EXPECT_EQ(gc->groupMembers().ids(), (std::vector<std::string>{"U1", "U5"}));
    // So the joiner's award counts in the group's total, and the others' do not.
    gc->onUser(online("U5"), QVTOnlineUserStatusOnline);
    gc->onUser(online("U6"), QVTOnlineUserStatusOnline);
    QVTAwardModel toU5, toU6;
    toU5.user = QVTUser::initWithUID("U5", 1);
    toU5.awardCount = 1, toU5.totalCount = 3;
    toU6.user = QVTUser::initWithUID("U6", 1);
    toU6.awardCount = 1, toU6.totalCount = 8;
    gc->onAward({toU6, toU5});
    EXPECT_NE(std::find(events.begin(), events.end(), "group: awards 1 total 3"), events.end());
}

// Each join makes the room ask the service for the group's award totals: totals it already shows are
// no second award, and totals that bring a member's earlier awards change the seat and the total once.
TEST_F(GroupedRoom, TheTotalsHeardAgainOnEachJoinAreNoSecondAward) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1", "U2"}));
    const std::string totalsPath = "/lesson/group/getaward/R1";
    roomServices.http->onJSON(totalsPath, R"({"status":1,"data":{"count":[],"total":0}})");
    openGrouped();
    ASSERT_TRUE(joined());
    gc->onUser(online("U2"), QVTOnlineUserStatusOnline);
    auto count = [&](const std::string& prefix) {
        return std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    auto joinOf = [&](const std::string& uid) {
        const std::size_t asked = roomServices.http->count(totalsPath);
        EXPECT_TRUE(injectMessage({{"api", "join"}, {"actorId", uid}, {"actorName", "n" + uid}, {"actorType", "student"},
                                   {"roomId", "R1"}, {"appId", "A1"}, {"version", 7}}, uid));
        EXPECT_TRUE(passUntil([&] { return roomServices.http->count(totalsPath) > asked; })) << "a join asks for the totals";
        passTime(0.2);
    };
    QVTAwardModel mine;
    mine.user = QVTUser::initWithUID("U1", 1);
    mine.awardCount = 1, mine.totalCount = 1;
    gc->onAward({mine});
    ASSERT_EQ(count("group: awards"), 1);
    auto video = gc->groupVideoViewController();
    // A classmate joins: the service's totals hold the award the student has just seen.
    roomServices.http->onJSON(totalsPath, R"({"status":1,"data":{"count":[{"id":"U1","name":"Ann","count":1}],"total":1}})");
    joinOf("U5");
    EXPECT_EQ(count("group: awards"), 1) << "the same award heard again is not a second one";
    EXPECT_EQ(count("group: award totals"), 0);
    EXPECT_EQ(video->groupNameView()->awards(), 1);
    // Another joins: now the totals carry the classmate's earlier awards as well.
    roomServices.http->onJSON(totalsPath,
                              R"({"status":1,"data":{"count":[{"id":"U1","count":1},{"id":"U2","count":3}],"total":4}})");
    joinOf("U6");
    EXPECT_EQ(count("group: awards"), 1);
    EXPECT_EQ(count("group: award totals"), 1);
    EXPECT_EQ(video->getPlayerStatusModelWithUid("U2")->awardCount.get(), 3);
    EXPECT_EQ(video->groupNameView()->awards(), 4);
    EXPECT_EQ(count("animation: award"), 1) << "only the award itself played";
}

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

// The teacher's quiz while the chat is open: the window lies on the courseware and the chat reached
// beyond it, so the chat goes as for a tap outside and the group tool bar's button lets go.
TEST_F(GroupedRoom, TheQuizPutsTheOpenChatAway) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    context->services.quizAndInteractionPages = true;
    openGrouped();
    ASSERT_TRUE(joined());
    pump();
    auto button = gc->groupToolView()->chatButton();
    ASSERT_TRUE(tap(button));
    pump();
    auto chat = gc->chatViewController()->view();
    ASSERT_TRUE(isVisible(*chat));
    auto quiz = startQuiz();
    ASSERT_TRUE(quiz && isVisible(*quiz)) << "the quiz window never showed";
    EXPECT_FALSE(isVisible(*chat));
    EXPECT_FALSE(button->isSelected());
}

// The quiz window lies over the whole room: neither the teacher's floating preview (at the document's
// top right, wider than the page on the phone) nor a group button shows cut at its edge, with the tool
// bar away or brought back by a tap on the page (the window moves with the stage below the strip). Once the teacher closes the quiz the preview is back
// and its close button answers the student's tap.
class GroupedQuizWindow : public GroupedRoom, public ::testing::WithParamInterface<bool> {
protected:
    // The quiz page is served on loopback and loads: a page that fails would show its retry face over
    // the window, at a moment the web engine chooses.
    GroupedQuizWindow() : GroupedRoom(GetParam() ? testing::phoneDevice() : testing::padDevice()) {
        pages.setHTML("/question/answer", "<!DOCTYPE html><p>Which fraction is the largest?</p><button>2/3</button>");
        roomServices.http->onJSON("/service/ini/class",
                                  R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240",)"
                                  R"("encodedResolution":"640*480","onlinetestUrl":")" +
                                      pages.url("/question/answer") + "\"}}");
    }
    testing::WebTestServer pages;
};

TEST_P(GroupedQuizWindow, NeitherThePreviewNorAButtonShowsCutAtItsEdge) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    context->services.quizAndInteractionPages = true;
    openGrouped();
    ASSERT_TRUE(joined());
    gc->onUserJoined(online("T1"), false);
    passTime(5.5);
    ASSERT_TRUE(gc->toolBarView()->isHidden());
    ASSERT_TRUE(gc->teacherPreviewView() && isVisible(*gc->teacherPreviewView()));
    auto quiz = startQuiz();
    ASSERT_TRUE(quiz && isVisible(*quiz)) << "the quiz window never showed";
    auto page = findView<WKWebView>([&](const WKWebView& w) { return w.isDescendantOfView(quiz.get()); });
    ASSERT_TRUE(page);
    ASSERT_TRUE(runUntil([&] { return pages.hits("/question/answer") > 0 && !page->isLoading(); })) << "the page never loaded";
    pump();
    ASSERT_FALSE(findView<QVTWebViewErrorView>([](const QVTWebViewErrorView& v) { return isVisible(v); })) << "the page failed";
    // What a person sees outside the window (the preview, the buttons) stands clear of it, and the page
    // lies whole in it.
    const auto underTheWindow = [&] {
        const CGRect over = testing::frameInWindow(quiz);
        EXPECT_TRUE(testing::inside(testing::frameInWindow(quiz->innerView()), over)) << "the page hangs out of its window";
        std::vector<std::string> found;
        for (const auto& v : findViews([&](const UIView& v) {
                 return (dynamic_cast<const UIButton*>(&v) || dynamic_cast<const QVTGCTeacherPreviewView*>(&v)) && isVisible(v) &&
                        !v.isDescendantOfView(quiz.get());
             }))
            if (const CGRect at = testing::frameInWindow(v); !at.intersection(over).isEmpty())
                found.push_back((dynamic_cast<const UIButton*>(v.get()) ? "button at " : "preview at ") +
                                std::to_string(at.minX()) + "," + std::to_string(at.minY()));
        return found;
    };
    EXPECT_EQ(underTheWindow(), std::vector<std::string>{});
    // Opened on the stage (the courseware's box), above the safe area's foot.
    auto stage = gc->onPlatformContainerView();
    EXPECT_EQ(testing::frameInWindow(quiz), testing::frameInWindow(stage));
    EXPECT_LE(testing::frameInWindow(quiz).maxY(), window->bounds().height() - window->safeAreaInsets().bottom);
    for (bool barShown : {true, false}) {
        SCOPED_TRACE(barShown ? "the bar came back" : "the bar went away");
        const CGRect q = testing::frameInWindow(quiz);
        tapAt(CGPointMake(q.midX(), q.midY()));
        passTime(0.5);
        ASSERT_EQ(gc->toolBarView()->isHidden(), !barShown);
        EXPECT_EQ(underTheWindow(), std::vector<std::string>{});
        // The window moves with the stage, below the strip whose seats it would cover.
        EXPECT_EQ(testing::frameInWindow(quiz), testing::frameInWindow(stage));
        EXPECT_GE(testing::frameInWindow(quiz).minY(), testing::frameInWindow(gc->videoViewController()->view()).maxY());
    }

    ASSERT_TRUE(injectMessage({{"api", "onlineTest"}, {"command", {{"cmd", "closedialog"}, {"id", 7}}}}, "T1"));
    pump();
    ASSERT_FALSE(findView<QVTSCAnswerView>()) << "the quiz window stayed";
    auto preview = gc->teacherPreviewView();
    ASSERT_TRUE(preview && isVisible(*preview));
    EXPECT_TRUE(isVisible(*gc->groupToolView()->fullscreenButton()));
    ASSERT_TRUE(tap(preview->closeButton()));
    passTime(0.5);
    EXPECT_TRUE(gc->groupVideoViewController()->teacherPreviewHidden.get());
}

INSTANTIATE_TEST_SUITE_P(PadAndPhone, GroupedQuizWindow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Phone" : "Pad"; });

// A ranking left open when the class ends gives way to the class-end screen.
TEST_F(GroupedRoom, ClassEndClosesAnOpenLeaderboard) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    pump();
    ASSERT_TRUE(tap(gc->groupToolView()->leaderboardButton()));
    auto board = gc->leaderboardView();
    ASSERT_TRUE(board->superview());
    gc->onUpdateRoomClassStatus(3, clock_->wallNow() * 1000);
    pump();
    EXPECT_FALSE(board->superview());
    ASSERT_TRUE(gc->coverView());
    EXPECT_TRUE(isVisible(*gc->coverView()));
}

// The leaderboard against the local classroom service and the real web engine.
class GroupedRoomWithService : public GroupedRoom {
protected:
    GroupedRoomWithService() {
        service.start();
        setSetting("UIClientPageHost_3", service.url() + "/");
        auto manager = std::make_shared<QVTLiveRoomManager>(clock_, context->services.userDefaults);
        manager->loadCurrentLanguage();
        context->services.roomManager = manager;
    }

    // Runs a script in the page; its text result, or "" while it has none.
    std::string pageText(WKWebView& web, const std::string& script) {
        std::optional<std::string> answer;
        web.evaluateJavaScript(script, [&](std::optional<boost::json::value> r, std::optional<NSError>) {
            answer = r && r->is_string() ? std::string(r->get_string()) : std::string();
        });
        runUntil([&] { return answer.has_value(); });
        return answer.value_or("");
    }

    testing::ServerProcess service{testing::ServerProcess::Options{}};
};

TEST_F(GroupedRoomWithService, TheLeaderboardShowsTheServicesPageWithTheTokenInTheHeaderOnly) {
    std::string why;
    if (!WKWebView::engineAvailable(&why)) QVT_SKIP_OR_FAIL() << why;
    boost::json::array users{boost::json::object{{"user_id", "U1"}, {"name", "Ann"}}};
    boost::json::array groups{boost::json::object{{"group_id", "7"}, {"group_name", "Lions"}, {"group_users", users}},
                              boost::json::object{{"group_id", "8"}, {"group_name", "Tigers"}, {"group_users", boost::json::array{}}}};
    boost::json::object klass{{"roomId", "R1"},
                              {"student", boost::json::object{{"id", "U1"}, {"name", "Ann"}, {"token", "tok"}}},
                              {"groups", groups}};
    service.command({{"cmd", "serviceClass"}, {"class", klass}});
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    ASSERT_TRUE(tap(gc->groupToolView()->leaderboardButton()));
    auto isPage = [](const boost::json::object& l) {
        return l.if_contains("type") && l.at("type") == "http" && l.if_contains("path") && l.at("path") == "/embedded/grouprank";
    };
    ASSERT_TRUE(runUntil([&] { return service.lastEvent(isPage).has_value(); }));
    const auto http = *service.lastEvent(isPage);
    EXPECT_EQ(http.at("status"), 200);
    EXPECT_EQ(http.at("headerToken"), true);
    EXPECT_EQ(http.at("queryToken"), false);
    const auto page = service.lastEvent(testing::isType("leaderboardPage"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->at("lessonId"), "R1");
    // The panel shows the page the service served: both groups' ranking.
    auto web = gc->leaderboardView()->leaderboardView();
    ASSERT_TRUE(web);
    std::string ranking;
    runUntil([&] {
        ranking = pageText(*web, "(document.getElementById('ranking') || {}).textContent || ''");
        return ranking.find("Tigers") != std::string::npos;
    });
    EXPECT_NE(ranking.find("Lions: 0"), std::string::npos) << ranking;
    EXPECT_NE(ranking.find("Tigers: 0"), std::string::npos) << ranking;
    EXPECT_TRUE(gc->leaderboardView()->superview());
}

TEST_F(GroupedRoom, ClosingThePreviewReleasesItAndTheTeacherButtonBringsItBack) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    ASSERT_TRUE(gc->teacherPreviewView());
    EXPECT_EQ(gc->teacherPreviewView()->teacherNameLabel()->text().value_or(""), "Ms Wu");
    gc->teacherPreviewViewDidTapClose();
    EXPECT_FALSE(gc->teacherPreviewView());
    EXPECT_TRUE(gc->groupVideoViewController()->teacherPreviewHidden.get());
    gc->handerTearchClickAction(*gc->groupToolView()->tearchButton());
    ASSERT_TRUE(gc->teacherPreviewView());
    // Dragged past the edge, it stays inside the room.
    gc->dragTeacherPreview(CGPointMake(5000, 5000), true);
    const CGRect frame = gc->teacherPreviewView()->frame();
    EXPECT_LE(frame.maxX(), gc->topLevelView()->bounds().width() + 0.001);
    EXPECT_LE(frame.maxY(), gc->topLevelView()->bounds().height() + 0.001);
}

// Closed, the preview shrinks into the round teacher button and only then leaves; the button makes it
// grow out of itself to its corner of the courseware again.
TEST_F(GroupedRoom, ThePreviewShrinksIntoTheTeacherButtonAndGrowsOutOfIt) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    passTime(0.5);
    auto preview = gc->teacherPreviewView();
    ASSERT_TRUE(preview);
    const auto button = gc->groupToolView()->tearchButton();
    const CGRect buttonFrame = button->convertRectToView(button->bounds(), gc->topLevelView().get());
    const CGRect corner = preview->frame();
    ASSERT_NE(corner, buttonFrame);

    ASSERT_TRUE(tap(preview->closeButton()));
    EXPECT_FALSE(gc->teacherPreviewView());
    EXPECT_EQ(preview->frame(), buttonFrame);
    EXPECT_DOUBLE_EQ(preview->layer()->cornerRadius(), buttonFrame.width() / 2);
    // Still on screen while it shrinks, from where it stood.
    ASSERT_TRUE(preview->superview());
    EXPECT_NEAR(std::get<CGPoint>(preview->layer()->presentationValue("position")).x, corner.midX(), 1);
    passTime(QVTGCLiveRoomViewController::kPreviewHideDuration / 2);
    ASSERT_TRUE(preview->superview());
    const double halfway = std::get<CGPoint>(preview->layer()->presentationValue("position")).x;
    EXPECT_GT(halfway, std::min(corner.midX(), buttonFrame.midX()) + 1);
    EXPECT_LT(halfway, std::max(corner.midX(), buttonFrame.midX()) - 1);
    passTime(QVTGCLiveRoomViewController::kPreviewHideDuration);
    EXPECT_FALSE(preview->superview());

    ASSERT_TRUE(tap(button));
    auto again = gc->teacherPreviewView();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->frame(), corner);
    EXPECT_NEAR(std::get<CGPoint>(again->layer()->presentationValue("position")).x, buttonFrame.midX(), 1);
    passTime(QVTGCLiveRoomViewController::kPreviewShowDuration + 0.05);
    EXPECT_NEAR(std::get<CGPoint>(again->layer()->presentationValue("position")).x, corner.midX(), 1e-6);
}

TEST_F(GroupedRoom, APageChangeAsksTheEngineOnlyForTheTilesThatMoved) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    auto video = gc->groupVideoViewController();
    std::vector<std::shared_ptr<QVTLiveStreamUser>> streams;
    for (int i = 0; i < 8; ++i) {
        streams.push_back(QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("C" + std::to_string(i), "", "c", "", 1)));
        video->onAddPlayingUser(streams.back(), 1);
    }
    // Teacher and student never enter the page.
    video->onAddPlayingUser(QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("T1", "", "t", "", 3)), 1);
    auto strip = video->videoView();
    ASSERT_EQ(video->videoViewLayoutModel()->rightVideoUserList().size(), 8u);
    const auto before = video->videoMuteCalls();
    strip->rightVideoScrollView()->setContentOffset(CGPointMake(strip->playerViewWidth(), 0));
    strip->updateScrollViewOffsetAnimated(false);
    // One classmate left the page, one came onto it.
    EXPECT_EQ(video->videoMuteCalls() - before, 2u);
    strip->reloadData();
    EXPECT_EQ(video->videoMuteCalls() - before, 2u);
    // A classmate's camera going away frees his tile for the next.
    auto tile = strip->getRightPlayerViewWithUid("C3");
    video->onRemovePlayingUser(streams[3], 1);
    EXPECT_FALSE(strip->getRightPlayerViewWithUid("C3"));
    EXPECT_EQ(strip->otherUsersVideoArray().back(), tile);
}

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
    gc->onPreviewFloatLocationChanged(streams[0]->user, QVTLocationModel::initWithFrame(CGRectMake(100, 50, 200, 100), CGSizeMake(1600, 900)));
    EXPECT_EQ(video->getPlayerViewWithUid("C0")->frame(), CGRectMake(50, 25, 100, 50));
    gc->onPreviewFloatLocationChanged(streams[0]->user, QVTLocationModel::initWithFrame(CGRectMake(1, 1, 1, 1), CGSizeMake(0, 0)));
    EXPECT_EQ(video->getPlayerViewWithUid("C0")->frame(), CGRectMake(50, 25, 100, 50));

    video->fullScreenActionWithUser(streams[2]->user, 1);
    video->fullScreenActionWithUser(streams[1]->user, 1);
    EXPECT_EQ(video->currentFullScreenUid(), std::optional<std::string>("C1"));
    // The first full-screen tile went back to the strip before the second took its place.
    EXPECT_FALSE(video->seat("C2")->isOnPlatform.get());
    EXPECT_TRUE(video->seat("U1")->existFullScreen.get());

    gc->onUserLeft(online("T1"));
    EXPECT_TRUE(video->floatOutUids().empty());
    EXPECT_FALSE(video->currentFullScreenUid());
    EXPECT_FALSE(video->seat("U1")->existFullScreen.get());
    EXPECT_TRUE(video->videoViewLayoutModel()->onPlatformUserList().empty());
    EXPECT_EQ(video->videoViewLayoutModel()->rightVideoUserList().size(), 3u);
}

// In document full screen the group's buttons (chat, leaderboard) come and go with the room's bar, each
// time it shows or hides; outside full screen they stay whatever the bar does.
TEST_F(GroupedRoom, InFullScreenTheGroupButtonsFollowEachShowAndHideOfTheRoomBar) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    pump();
    auto group = gc->groupToolView();
    auto bar = gc->toolBarView();
    const auto shown = [&] { return !group->chatButton()->isHidden() && !group->leaderboardButton()->isHidden(); };
    const auto gone = [&] { return group->chatButton()->isHidden() && group->leaderboardButton()->isHidden(); };
    // A point of the courseware, where a tap reaches the room.
    const auto doc = gc->documentViewController()->view();
    const CGRect docFrame = doc->convertRectToView(doc->bounds(), nullptr);
    const CGPoint room = {docFrame.midX(), docFrame.midY()};
    passTime(5.1);
    ASSERT_TRUE(bar->isHidden());
    EXPECT_TRUE(shown()) << "outside full screen the group's buttons do not follow the bar";
    tapAt(room);
    ASSERT_FALSE(bar->isHidden());
    EXPECT_TRUE(shown());

    ASSERT_TRUE(tap(group->fullscreenButton()));
    ASSERT_TRUE(group->fullscreenOn());
    // Entering full screen puts them away; from then on they follow each change of the bar.
    EXPECT_TRUE(gone());
    passTime(5.1);
    ASSERT_TRUE(bar->isHidden());
    EXPECT_TRUE(gone());
    EXPECT_FALSE(group->fullscreenButton()->isHidden()) << "the way out of full screen stays";
    tapAt(room);
    ASSERT_FALSE(bar->isHidden());
    EXPECT_TRUE(shown());
    tapAt(room);
    ASSERT_TRUE(bar->isHidden());
    EXPECT_TRUE(gone());

    // Back out of full screen: the buttons show and stay, whatever the bar does.
    ASSERT_TRUE(tap(group->fullscreenButton()));
    ASSERT_FALSE(group->fullscreenOn());
    passTime(5.1);
    ASSERT_TRUE(bar->isHidden());
    EXPECT_TRUE(shown());
}

// Leaving (the back button, confirmed) and a confirmed refresh put every floated tile back into the
// strip; a refresh the student cancels keeps the stage as the teacher set it.
TEST_F(GroupedRoom, LeavingOrRefreshingSendsTheStageBackToTheStrip) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    auto video = gc->groupVideoViewController();
    auto stream = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("C0", "", "C0", "", 1));
    video->onAddPlayingUser(stream, 1);
    gc->onPreviewStyleChanged(2, stream->user);
    ASSERT_EQ(video->floatOutUids(), std::vector<std::string>{"C0"});
    reportNetwork(2);
    ASSERT_TRUE(passUntil([&] { return gc->networkStatus() == 2; }));
    const auto answer = [&](const char* key) {
        gc->refreshRoom();
        ASSERT_TRUE(passUntil([&] { return viewWithText(text(key)) != nullptr; }, 3));
        ASSERT_TRUE(tap(viewWithText(text(key))));
        passTime(0.5);
    };
    ASSERT_NO_FATAL_FAILURE(answer("liveui_cancel"));
    EXPECT_EQ(video->floatOutUids(), std::vector<std::string>{"C0"});
    ASSERT_NO_FATAL_FAILURE(answer("liveui_command_ok"));
    EXPECT_TRUE(video->floatOutUids().empty()) << gc->roomStatus();

    // Joined again, the stage is followed anew: the student leaves with a tile floated.
    ASSERT_TRUE(joined()) << requestLog();
    video = gc->groupVideoViewController();
    stream = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("C1", "", "C1", "", 1));
    video->onAddPlayingUser(stream, 1);
    gc->onPreviewStyleChanged(2, stream->user);
    ASSERT_EQ(video->floatOutUids(), std::vector<std::string>{"C1"});
    gc->leaveRoom();
    EXPECT_TRUE(video->floatOutUids().empty());
}

TEST_F(GroupedRoom, TheAdaptiveStagePlacesOneFourAndSixteenTilesByTheStageTable) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    auto video = gc->groupVideoViewController();
    std::vector<QVTUser> users{QVTUser::initWithUIDToken("U1", "", "me", "", 1)};
    for (int i = 0; i < 15; ++i) {
        auto stream = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("C" + std::to_string(i), "", "c", "", 1));
        video->onAddPlayingUser(stream, 1);
        users.push_back(stream->user);
    }
    auto stage = gc->onPlatformContainerView();
    const CGSize size = stage->bounds().size;
    ASSERT_GT(size.width, 0);
    auto layout = video->videoViewLayoutModel();
    for (std::size_t n : {1u, 4u, 16u, 4u}) {
        const std::vector<QVTUser> named(users.begin(), users.begin() + static_cast<long>(n));
        gc->onPreviewLayoutModeChange(named, true);
        const auto places = layout->stageFrames(n, size);
        ASSERT_EQ(places.size(), n);
        passTime(0.6);
        auto helper = video->playerViewAdaptiveLayoutHelperView();
        EXPECT_EQ(helper->superview(), stage);
        ASSERT_EQ(helper->subviews().size(), n) << n;
        for (std::size_t i = 0; i < n; ++i) {
            auto tile = video->getPlayerViewWithUid(named[i].uid());
            ASSERT_TRUE(tile);
            EXPECT_EQ(tile->superview(), stage) << n << " " << i;
            EXPECT_EQ(tile->frame(), places[i]) << n << " " << i;
            // The spacer reaches exactly to where its tile begins.
            EXPECT_EQ(helper->subviews()[i]->frame(), CGRectMake(0, 0, places[i].minX(), places[i].minY()));
            EXPECT_EQ(tile->layer()->borderWidth(), 2);
            EXPECT_EQ(tile->layer()->borderColor(), UIColor::colorWithHex(0x5FA2EE));
            EXPECT_TRUE(video->seat(named[i].uid())->isOnPlatform.get());
        }
        // Whoever the teacher no longer names is back in the strip.
        for (std::size_t i = n; i < users.size(); ++i) {
            EXPECT_FALSE(video->seat(users[i].uid())->isOnPlatform.get()) << n << " " << users[i].uid();
            EXPECT_NE(video->getPlayerViewWithUid(users[i].uid())->superview(), stage);
        }
        EXPECT_EQ(layout->onPlatformUserList().size(), n - 1);
    }
}

TEST_F(GroupedRoom, AnAdaptiveStageBeyondTheTableSendsTheRestBackToTheirSeats) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    openGrouped();
    ASSERT_TRUE(joined());
    auto video = gc->groupVideoViewController();
    // A larger pool, so that seventeen tiles can be named.
    video->videoView()->setMaxCount(19);
    std::vector<QVTUser> users{QVTUser::initWithUIDToken("U1", "", "me", "", 1)};
    for (int i = 0; i < 16; ++i) {
        auto stream = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("C" + std::to_string(i), "", "c", "", 1));
        video->onAddPlayingUser(stream, 1);
        users.push_back(stream->user);
    }
    ASSERT_TRUE(video->getPlayerViewWithUid("C15"));
    auto stage = gc->onPlatformContainerView();
    gc->onPreviewLayoutModeChange(users, true);
    passTime(0.6);
    const auto places = video->videoViewLayoutModel()->stageFrames(16, stage->bounds().size);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(video->getPlayerViewWithUid(users[i].uid())->frame(), places[i]) << i;
    // The seventeenth has no place in the table: it stays in the strip, visible there.
    auto last = video->getPlayerViewWithUid("C15");
    EXPECT_NE(last->superview(), stage);
    EXPECT_FALSE(video->seat("C15")->isOnPlatform.get());
    EXPECT_EQ(video->videoViewLayoutModel()->adaptiveOnPlatformUids.size(), 16u);
    // Nobody named who has a tile: nothing placed, and the stage empties.
    gc->onPreviewLayoutModeChange({QVTUser::initWithUIDToken("X9", "", "x", "", 1)}, true);
    passTime(0.6);
    EXPECT_TRUE(video->videoViewLayoutModel()->onPlatformUserList().empty());
    EXPECT_TRUE(video->playerViewAdaptiveLayoutHelperView()->subviews().empty());
}

// ---------------------------------------------------------------------------------------------------
// Two-teacher

class TwoTeacherRoom : public GroupedRoom {
protected:
    TwoTeacherRoom() { context->classInfo->roomType = QVTHostRoomTypeTwoTeacher; }
};

TEST_F(TwoTeacherRoom, OnlyTheTeachersSideSwitchesTheLecturerStream) {
    roomServices.http->onJSON(joinPath(), groupReply(true, 2, {"U1"}));
    roomServices.http->hold("/kestrel/live_stream");
    openGrouped<QVTTTCLiveRoomViewController>();
    ASSERT_TRUE(joined());
    auto ttc = std::static_pointer_cast<QVTTTCLiveRoomViewController>(gc);
    const boost::json::object on{{"api", "streamctrl"}, {"command", boost::json::object{{"roomid", "R1"}, {"userid", "T1"}, {"status", true}}}};
    // A student's forgery is dropped before it reaches the screen.
    injectMessage(on, "U2");
    EXPECT_EQ(roomServices.http->count("/kestrel/live_stream"), 0u);
    EXPECT_FALSE(ttc->hasStreamPresenter());
    ASSERT_TRUE(injectMessage(on, "T1"));
    EXPECT_EQ(roomServices.http->count("/kestrel/live_stream"), 1u);
    ASSERT_TRUE(ttc->hasStreamPresenter());
    EXPECT_TRUE(ttc->streamPresenter()->isPlayerContainMaskView());
    EXPECT_EQ(std::count(events.begin(), events.end(), "lecturer: on"), 1);
}

}  // namespace
}  // namespace qvt
