// The small-class room screen: its layout for a screen size, the hand-up road with its countdown, the
// teacher's gather mode, the quiz window and the roll call over the room, and the courseware's award
// and group callbacks, on a joined class.

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveUI/Context/QVTRoomDelegateProxies.h"
#include "LiveUI/Courseware/QVTDocumentViewController.h"
#include "LiveUI/Courseware/View/QVTSCAnswerView.h"
#include "LiveUI/Factory/QVTRoomFactoryFamilies.h"
#include "LiveUI/support/LiveRoomTestSupport.h"
#include "LiveUI/support/ScreenPictures.h"
#include "LiveUI/SmallClass/QVTSCLiveRoomViewController.h"
#include "Platform/Graphics/UIGraphics.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UIAlertController.h"
#include "Platform/WebKit/WKWebView.h"
#include "support/ServerProcess.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace qvt {
namespace {

TEST(SmallClassRoomLayout, StripAndCoursewareForEachScreen) {
    struct Case {
        const char* name;
        CGSize screen;
        UIEdgeInsets safe;
        bool pad, ipadLayout;
        CGFloat w, b, g, documentTop;
    };
    const Case cases[] = {
        {"wide phone", {812, 375}, {0, 44, 0, 44}, false, false, 724, 65, 0, 65},
        // A narrow phone centres strip and page as one block: the page starts under the strip.
        {"narrow phone", {480, 320}, {}, false, false, 480, 42.125, 3.9375, 3.9375 + 42.125},
        {"pad", {1024, 768}, {}, true, false, 1024, 93.125, 49.4375, 142.5625},
        {"pad layout", {1024, 768}, {}, true, true, 1024, (1024 - 22) / QVTSCStripMetrics::kPadTilesAcross,
         (768 - (1024 - 22) / QVTSCStripMetrics::kPadTilesAcross - 576) / 2, 768 - 576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto l = QVTSCRoomLayout::compute(c.screen, c.safe, c.pad, c.ipadLayout);
        EXPECT_DOUBLE_EQ(l.usableWidth, c.w);
        EXPECT_NEAR(l.stripHeight, c.b, 1e-9);
        EXPECT_NEAR(l.stripTop, c.g, 1e-9);
        EXPECT_NEAR(l.documentTop, c.documentTop, 1e-9);
    }
    EXPECT_NEAR(QVTSCRoomLayout::compute({1024, 768}, {}, true, true).stripTop, 9.288, 1e-3);
}

void expectPlatformOverCourseware(QVTSCLiveRoomViewController& room);

class SmallClassRoomTest : public testing::LiveRoomTest {
protected:
    explicit SmallClassRoomTest(DeviceFacts facts = testing::padDevice()) : LiveRoomTest(std::move(facts)) {}

    void openSmallClass() {
        room = std::make_shared<QVTSCLiveRoomViewController>(context->services);
        room->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
        present(room);
        ASSERT_TRUE(runUntil([&] { return room->roomStatus() == QVTRoomScreenStatusJoinFinished; })) << requestLog();
        pump();
    }
    // A refresh on a working network, confirmed with the alert's button: the room joins again with a new
    // video pane.
    void refreshAndConfirm() {
        std::weak_ptr<QVTVideoViewController> firstPane = room->videoViewController();
        reportNetwork(2);
        ASSERT_TRUE(runUntil([&] { return room->networkStatus() == 2; }));
        room->refreshRoom();
        ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<UIAlertController>(room->presentedViewController()) != nullptr; }));
        passTime(1);
        ASSERT_TRUE(tap(viewWithText(text("liveui_command_ok"))));
        ASSERT_TRUE(passUntil([&] {
            return room->hasVideoViewController() && room->videoViewController() != firstPane.lock() &&
                   room->roomStatus() == QVTRoomScreenStatusJoinFinished;
        })) << requestLog();
    }
    // The raised (1) and lowered (0) flags the room broadcast, in order.
    std::vector<std::int64_t> handUps() const {
        std::vector<std::int64_t> out;
        for (const auto& channel : channels)
            for (const auto& s : channel->sent) {
                const auto o = s.object();
                const auto* states = o.if_contains("states");
                if (s.op != "broadcast" || !states || !states->is_object()) continue;
                if (const auto* r = states->as_object().if_contains("result"); r && r->is_number()) out.push_back(r->to_number<std::int64_t>());
            }
        return out;
    }

    // Full screen through the room's button, on each screen: the strip leaves, the courseware takes its
    // place (the pad layout keeps it on the bottom edge, where it already stands clear of the strip), and
    // both come back, without a layout conflict.
    void expectFullScreenThroughTheButton(CGFloat normalTop, CGFloat fullTop, CGFloat fullHeight) {
        auto& room = *this->room;
        std::vector<std::string> conflicts;
        NSLayoutConstraint::setConflictLogger([&](const std::string& m) { conflicts.push_back(m); });
        auto document = room.documentViewController()->view();
        auto strip = room.scVideoViewController()->view();
        const auto frame = [&] { return document->convertRectToView(document->bounds(), nullptr); };
        const CGRect before = frame();
        EXPECT_NEAR(before.minY(), normalTop, 1e-6);
        ASSERT_TRUE(tap(room.fullscreenButton()));
        pump();
        EXPECT_FALSE(isVisible(*strip));
        EXPECT_TRUE(room.context()->isDocFullScreen);
        EXPECT_NEAR(frame().minY(), fullTop, 1e-6);
        EXPECT_NEAR(frame().width(), before.width(), 1e-6);
        EXPECT_NEAR(frame().height(), fullHeight, 1e-6);
        expectPlatformOverCourseware(room);
        ASSERT_TRUE(tap(room.fullscreenButton()));
        pump();
        EXPECT_TRUE(isVisible(*strip));
        EXPECT_FALSE(room.context()->isDocFullScreen);
        EXPECT_EQ(frame(), before);
        NSLayoutConstraint::setConflictLogger(nullptr);
        EXPECT_TRUE(conflicts.empty()) << (conflicts.empty() ? "" : conflicts.front());
    }
    // The teacher's quizzes open their page, whose address (the class's configuration) is a loopback
    // port where nothing answers.
    void quizOnLoopback() {
        roomServices.http->onJSON("/service/ini/class",
                                  R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240",)"
                                  R"("encodedResolution":"640*480","onlinetestUrl":"http://127.0.0.1:9/quiz"}})");
        context->services.quizAndInteractionPages = true;
    }
    // The address the quiz window's page loads.
    std::string quizPageAddress() const {
        auto quiz = findView<QVTSCAnswerView>();
        auto page = quiz ? findView<WKWebView>([&](const WKWebView& w) { return w.isDescendantOfView(quiz.get()); }) : nullptr;
        return page ? page->URL().value_or("") : "";
    }
    void expectNothingCutByTheQuizWindow() {
        quizOnLoopback();
        ASSERT_NO_FATAL_FAILURE(openSmallClass());
        // The teacher lets the student draw: the draw-tool panel stands at the courseware's foot.
        ASSERT_TRUE(injectMessage({{"api", "userState"}, {"actorId", "U1"}, {"version", 1},
                                   {"states", {{"cmd", "authorize"}, {"result", true}, {"needAck", 0}, {"showBar", true}, {"docMode", 0}}}},
                                  "T1"));
        passTime(5.5);
        ASSERT_TRUE(room->toolBarView()->isHidden());
        const std::vector<std::shared_ptr<UIView>> corner{room->fullscreenButton(), room->chatButton(), room->handupButton(),
                                                          room->drawToolView()};
        for (const auto& b : corner) ASSERT_TRUE(isVisible(*b));
        ASSERT_TRUE(injectMessage({{"api", "onlineTest"}, {"command", {{"cmd", "start"}, {"id", 7}, {"args", {{"tid", 7}}}}}}, "T1"));
        pump();
        auto quiz = findView<QVTSCAnswerView>();
        ASSERT_TRUE(quiz && isVisible(*quiz)) << "the quiz window never showed";
        // Every button a person sees outside the window stands clear of it, and the page lies whole in it.
        const auto buttonsUnderTheWindow = [&] {
            const CGRect over = testing::frameInWindow(quiz);
            EXPECT_TRUE(testing::inside(testing::frameInWindow(quiz->innerView()), over)) << "the page hangs out of its window";
            std::vector<std::string> found;
            for (const auto& b : findViews([&](const UIView& v) {
                     return dynamic_cast<const UIButton*>(&v) && isVisible(v) && !v.isDescendantOfView(quiz.get());
                 }))
                if (const CGRect at = testing::frameInWindow(b); !at.intersection(over).isEmpty())
                    found.push_back(std::to_string(at.minX()) + "," + std::to_string(at.minY()) + " " +
                                    std::to_string(at.width()) + "x" + std::to_string(at.height()));
            return found;
        };
        EXPECT_EQ(buttonsUnderTheWindow(), std::vector<std::string>{});
        for (bool barShown : {true, false}) {
            SCOPED_TRACE(barShown ? "the bar came back" : "the bar went away");
            const CGRect q = testing::frameInWindow(quiz);
            tapAt(CGPointMake(q.midX(), q.midY()));
            passTime(0.5);
            ASSERT_EQ(room->toolBarView()->isHidden(), !barShown);
            EXPECT_EQ(buttonsUnderTheWindow(), std::vector<std::string>{});
        }

        ASSERT_TRUE(injectMessage({{"api", "onlineTest"}, {"command", {{"cmd", "closedialog"}, {"id", 7}}}}, "T1"));
        pump();
        ASSERT_FALSE(findView<QVTSCAnswerView>()) << "the quiz window stayed";
        for (const auto& b : corner) EXPECT_TRUE(isVisible(*b));
        ASSERT_TRUE(tap(room->fullscreenButton()));
        pump();
        EXPECT_TRUE(room->context()->isDocFullScreen);
    }
    std::shared_ptr<QVTSCLiveRoomViewController> room;
};

TEST_F(SmallClassRoomTest, HoldingTheHandUpRaisesItAndReleasingCountsThreeSecondsDown) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    auto button = room->handupButton();
    ASSERT_FALSE(button->isHidden());  // in class
    auto own = room->scVideoViewController()->statusModel("U1");
    const std::string raised = text("举手中");

    button->sendActionsForControlEvents(UIControlEventTouchDown);
    EXPECT_TRUE(own->isHandup.get());
    EXPECT_FALSE(room->handUpTipsView()->isHidden());
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(room->handUpTipsLabel()->text(), raised + " (3)");
    passTime(1.05);
    EXPECT_EQ(room->handUpTipsLabel()->text(), raised + " (2)");
    // Pressing again within the countdown keeps the hand up; the next release starts over from 3.
    button->sendActionsForControlEvents(UIControlEventTouchDown);
    passTime(3);
    EXPECT_TRUE(own->isHandup.get());
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    passTime(2.9);
    EXPECT_TRUE(own->isHandup.get());
    passTime(0.2);
    EXPECT_FALSE(own->isHandup.get());
    EXPECT_TRUE(room->handUpTipsView()->isHidden());
    EXPECT_FALSE(button->isSelected());
    EXPECT_EQ(handUps(), (std::vector<std::int64_t>{1, 1, 0}));

    // A stage move of the teacher's lowers a raised hand, and sends nothing when none is up.
    room->onPreviewFloatLocationChanged(QVTUser::initWithUID("U2", 1),
                                        QVTLocationModel::initWithFrame(CGRectMake(0, 0, 10, 10), CGSizeMake(100, 100)));
    EXPECT_EQ(handUps().size(), 3u);
    button->sendActionsForControlEvents(UIControlEventTouchDown);
    room->onPreviewFloatLocationChanged(QVTUser::initWithUID("U2", 1),
                                        QVTLocationModel::initWithFrame(CGRectMake(0, 0, 10, 10), CGSizeMake(100, 100)));
    EXPECT_EQ(handUps(), (std::vector<std::int64_t>{1, 1, 0, 1, 0}));
    EXPECT_FALSE(own->isHandup.get());
}

TEST_F(SmallClassRoomTest, GatherTakesEveryTileAndGivesThemBack) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    auto strip = room->scVideoViewController()->videoView();
    auto teacherTile = strip->getTeacherPlayerView();
    const auto teacher = [&](boost::json::object command) {
        ASSERT_TRUE(injectMessage({{"api", "gatherMode"}, {"command", std::move(command)}}, "T1"));
    };
    teacher({{"cmd", "start"}});
    EXPECT_TRUE(room->isGather());
    auto page = room->gatherViewController()->gatherPageView();
    EXPECT_FALSE(room->gatherViewController()->view()->isHidden());
    EXPECT_EQ(page->teacherView(), teacherTile);
    EXPECT_EQ(page->scrollView()->subviews().size(), 30u);
    EXPECT_EQ(room->topLevelView()->subviews().back(), room->gatherViewController()->view());

    // Only http(s) music plays; a file path from signalling is refused.
    teacher({{"cmd", "openmp3"}, {"url", "file:///etc/passwd"}, {"ispause", 0}});
    EXPECT_EQ(room->gatherViewController()->mp3UrlString(), "");

    teacher({{"cmd", "end"}});
    EXPECT_TRUE(room->gatherViewController()->view()->isHidden());
    EXPECT_TRUE(page->scrollView()->subviews().empty());
    EXPECT_EQ(teacherTile->superview(), strip->leftVideoContainerView());
    EXPECT_FALSE(teacherTile->gatherMode());
}

// The teacher coming or going during gather ends it: the tiles go back and a raised hand comes down.
TEST_F(SmallClassRoomTest, TheTeachersJoinOrLeaveEndsGather) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    auto strip = room->scVideoViewController()->videoView();
    auto teacherTile = strip->getTeacherPlayerView();
    for (const bool joins : {true, false}) {
        SCOPED_TRACE(joins ? "the teacher joins" : "the teacher leaves");
        ASSERT_TRUE(injectMessage({{"api", "gatherMode"}, {"command", {{"cmd", "start"}}}}, "T1"));
        ASSERT_TRUE(isVisible(*room->gatherViewController()->view()));
        ASSERT_NE(teacherTile->superview(), strip->leftVideoContainerView());
        room->handupButton()->sendActionsForControlEvents(UIControlEventTouchDown);
        const auto before = handUps().size();
        if (joins) {
            room->onUserJoined(online("T1"), false);
        } else {
            room->onUserLeft(online("T1"));
        }
        pump();
        EXPECT_FALSE(room->isGather());
        EXPECT_FALSE(isVisible(*room->gatherViewController()->view()));
        EXPECT_EQ(teacherTile->superview(), strip->leftVideoContainerView());
        if (joins) {
            EXPECT_TRUE(isVisible(*room->handupButton()));
            room->handupButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
            passTime(3.5);
        } else {
            EXPECT_EQ(handUps().size(), before + 1) << "the raised hand came down";
            EXPECT_EQ(handUps().back(), 0);
        }
    }
}

TEST_F(SmallClassRoomTest, AwardsGroupsAndTheLeaderboardAddress) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    auto pane = room->scVideoViewController();
    pane->setPlayerStatusModel(std::make_shared<QVTSCPlayerStatusModel>(), "123");
    room->onRedPacketAward(boost::json::parse(R"({"userId":123,"rcnt":5})").as_object());
    EXPECT_EQ(pane->statusModel("123")->awardCount.get(), 5);
    room->onRedPacketAward(boost::json::parse(R"({"userId":"123","rcnt":"7"})").as_object());
    EXPECT_EQ(pane->statusModel("123")->awardCount.get(), 7);

    QVTSmallClassGroupInfo first, second;
    first.groupId = "1";
    first.groupName = "Red";
    first.users = {QVTUser::initWithUID("U2", 1)};
    second.groupId = "2";
    second.groupName = "Blue";
    second.users = {QVTUser::initWithUID("U1", 1)};
    EXPECT_TRUE(room->leaderboardButton()->isHidden());
    room->onGroupCreated({first, second});
    EXPECT_EQ(toast(), text("分组通知：你加入了") + "Blue" + text("组"));
    EXPECT_FALSE(room->leaderboardButton()->isHidden());
    EXPECT_EQ(pane->statusModel("U1")->gourpIndex.get(), 2u);

    const auto request = room->leaderboardRequest();
    ASSERT_TRUE(request);
    EXPECT_NE(request->URL.find("lessonId=R1"), std::string::npos) << request->URL;
    EXPECT_NE(request->URL.find("deviceName=mobile"), std::string::npos) << request->URL;
    EXPECT_EQ(request->URL.find("tok"), std::string::npos) << request->URL;
    EXPECT_EQ(request->allHTTPHeaderFields.at("Authorization"), "Bearer tok");
}

TEST_F(SmallClassRoomTest, TheLeaderboardPanelClosesOnATapBesideItsPageAndTheRoomTakesTouchesAgain) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    QVTSmallClassGroupInfo group;
    group.groupId = "1";
    group.groupName = "Red";
    group.users = {QVTUser::initWithUID("U1", 1)};
    room->onGroupUpdated({group});
    pump();
    ASSERT_TRUE(tap(room->leaderboardButton()));
    pump();
    auto board = room->leaderboardView();
    ASSERT_TRUE(board->superview());
    ASSERT_TRUE(board->lastRequest());
    const CGRect page = board->leaderboardView()->convertRectToView(board->leaderboardView()->bounds(), nullptr);
    EXPECT_DOUBLE_EQ(page.width(), 600);
    EXPECT_DOUBLE_EQ(page.maxX(), window->bounds().width());
    EXPECT_DOUBLE_EQ(page.minY(), 0) << "the page's column starts at the room's top edge";
    // In front of the tool bar: its buttons in the page's column are under the page, not over it.
    ASSERT_FALSE(room->toolBarView()->isHidden());
    const auto& help = room->toolBarView()->helpButton();
    const CGRect helpFrame = help->convertRectToView(help->bounds(), nullptr);
    ASSERT_TRUE(page.contains(CGPointMake(helpFrame.midX(), helpFrame.midY())));
    auto overBar = window->hitTest(CGPointMake(helpFrame.midX(), helpFrame.midY()), nullptr);
    ASSERT_TRUE(overBar);
    EXPECT_TRUE(overBar->isDescendantOfView(board.get())) << "the tool bar's help button lies over the page";
    // Open, the panel takes every touch of the room beside its page.
    const CGPoint beside = CGPointMake(page.minX() / 2, window->bounds().height() / 2);
    auto hit = window->hitTest(beside, nullptr);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit.get() == board.get() || hit->isDescendantOfView(board.get()));
    // A tap inside the page keeps it.
    tapAt(CGPointMake(page.midX(), page.midY()));
    pump();
    EXPECT_TRUE(board->superview());
    tapAt(beside);
    pump();
    EXPECT_FALSE(board->superview());
    // The room's own buttons answer again.
    ASSERT_TRUE(tap(room->chatButton()));
    EXPECT_FALSE(room->chatViewController()->view()->isHidden());
    ASSERT_TRUE(tap(room->chatButton()));
    EXPECT_TRUE(room->chatViewController()->view()->isHidden());
    ASSERT_TRUE(tap(room->leaderboardButton()));
    EXPECT_TRUE(board->superview());
    // A confirmed refresh makes the room anew: the open ranking goes with the old one.
    ASSERT_NO_FATAL_FAILURE(refreshAndConfirm());
    EXPECT_FALSE(board->superview());
}

TEST_F(SmallClassRoomTest, TheRollCallsPickReachesTheStripThroughTheCoursewaresDelegate) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    std::shared_ptr<QVTDocumentViewControllerDelegate> asCourseware = room;
    auto strip = room->scVideoViewController()->videoView();
    for (const boost::json::value& uid : {boost::json::value("U1"), boost::json::value(std::int64_t{42})}) {
        room->documentVCCloseHighLight();
        asCourseware->documentVCScrollToUser(uid);
        if (uid.is_string()) {
            EXPECT_EQ(strip->playerViewHighLight(), strip->getSelfPlayerView());
        }
    }
    asCourseware->documentVCCloseHighLight();
    EXPECT_EQ(strip->getSelfPlayerView()->layer()->borderWidth(), 0);
}

TEST_F(SmallClassRoomTest, ARefreshSendsTheStageBackOnlyOnceTheStudentConfirms) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    auto pane = room->scVideoViewController();
    room->onPreviewStyleChanged(2, QVTUser::initWithUID("U1", 1));
    ASSERT_EQ(pane->floatOutUids(), (std::vector<std::string>{"U1"}));
    reportNetwork(2);
    ASSERT_TRUE(runUntil([&] { return room->networkStatus() == 2; }));
    // The student answers the refresh question with the alert's own buttons.
    const auto answer = [&](const char* key) {
        room->refreshRoom();
        ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<UIAlertController>(room->presentedViewController()) != nullptr; }));
        passTime(1);
        ASSERT_TRUE(tap(viewWithText(text(key))));
        passTime(0.5);
    };
    ASSERT_NO_FATAL_FAILURE(answer("liveui_cancel"));
    EXPECT_EQ(pane->floatOutUids(), (std::vector<std::string>{"U1"}));
    ASSERT_NO_FATAL_FAILURE(answer("liveui_command_ok"));
    EXPECT_TRUE(pane->floatOutUids().empty()) << room->roomStatus();
}

// Each join watches the teacher's seat of that join: after a refresh the new seat's stage brings the
// buttons over the stage, and nothing watches the seat of the join before any more.
TEST_F(SmallClassRoomTest, EachJoinWatchesItsOwnTeachersStage) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    std::weak_ptr<QVTSCPlayerStatusModel> before = room->scVideoViewController()->statusModel("T1");
    ASSERT_FALSE(before.expired());
    ASSERT_NO_FATAL_FAILURE(refreshAndConfirm());
    pump();
    auto teacher = room->scVideoViewController()->statusModel("T1");
    ASSERT_TRUE(teacher);
    EXPECT_TRUE(before.expired()) << "the seat of the join before is still held";
    auto top = room->topLevelView();
    top->bringSubviewToFront(room->scVideoViewController()->view().get());
    teacher->isOnPlatform = true;
    EXPECT_EQ(top->subviews().back(), room->handupButton());
}

// The draw tool in class: a classmate's video in full screen leaves it, the student's own hides it, and
// it comes back when that video goes back.
TEST_F(SmallClassRoomTest, OnlyTheStudentsOwnFullScreenVideoHidesTheDrawTool) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    auto pane = room->scVideoViewController();
    auto own = pane->statusModel("U1");
    ASSERT_TRUE(own);
    own->docPermissionEnable = true;  // the teacher let the student draw
    const auto classmate = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("U2", "", "U2", "", 1));
    pane->onAddPlayingUser(classmate, QVTLiveStreamKindCamera);
    pane->onUpdatePlayingUserPlayMode(classmate, 1);
    pump();
    ASSERT_TRUE(own->existFullScreen.get());
    EXPECT_FALSE(room->drawToolView()->isHidden());
    pane->onUpdatePlayingUserPlayMode(classmate, 2);
    pane->onUpdatePlayMode(1);
    pump();
    ASSERT_EQ(pane->currentFullScreenUid(), "U1");
    EXPECT_TRUE(room->drawToolView()->isHidden());
    pane->onUpdatePlayMode(2);
    pump();
    EXPECT_FALSE(room->drawToolView()->isHidden());
}

TEST_F(SmallClassRoomTest, TheClassBackgroundPictureLoadsOverHttpOnly) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    std::vector<std::string> fetched;
    const std::string png = [] {
        UIGraphicsImageRenderer renderer(CGSizeMake(4, 4), {.scale = 1});
        const auto bytes = UIImagePNGRepresentation(renderer.imageWithActions([](UIGraphicsImageRendererContext&) {}));
        return std::string(bytes.begin(), bytes.end());
    }();
    room->setImageLoader(std::make_shared<QVTChatImageLoader>(
        [&](const std::string& url, std::size_t, std::function<void(std::optional<std::string>)> done) {
            fetched.push_back(url);
            done(png);
        }));
    auto bg = room->backgroundImgView();
    const auto before = bg->image();
    room->loadAppBackground(std::string("file:///etc/passwd"));
    room->loadAppBackground(std::string(""));
    EXPECT_TRUE(fetched.empty());
    EXPECT_EQ(bg->image(), before);
    room->loadAppBackground(std::string("https://cdn.test/bg.png"));
    pump();
    EXPECT_EQ(fetched, (std::vector<std::string>{"https://cdn.test/bg.png"}));
    ASSERT_TRUE(bg->image());
    EXPECT_NE(bg->image(), before);
}

TEST_F(SmallClassRoomTest, TheChatOpensFromItsButtonStaysForATapInsideAndClosesForOneOutside) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    auto chat = room->chatViewController()->view();
    ASSERT_TRUE(chat->isHidden());
    ASSERT_TRUE(tap(room->chatButton()));
    pump();
    ASSERT_FALSE(chat->isHidden());
    EXPECT_TRUE(room->chatButton()->isSelected());
    const CGRect pane = chat->convertRectToView(chat->bounds(), nullptr);
    tapAt(CGPointMake(pane.midX(), pane.minY() + pane.height() / 2));
    pump();
    EXPECT_FALSE(chat->isHidden());
    tapAt(CGPointMake(pane.minX() / 2, pane.midY()));
    pump();
    EXPECT_TRUE(chat->isHidden());
    EXPECT_FALSE(room->chatButton()->isSelected());
}

// The teacher's quiz while the chat is open: the quiz window covers the courseware, and the open pane
// reached below it (its input bar showed under the window's edge), so the chat goes as for a tap outside;
// once the quiz is over the chat button opens it again.
TEST_F(SmallClassRoomTest, TheQuizOverTheOpenChatPutsTheChatAway) {
    quizOnLoopback();
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    // The tool bar puts itself away and the strip and courseware move up.
    passTime(5.5);
    auto chat = room->chatViewController()->view();
    ASSERT_TRUE(tap(room->chatButton()));
    pump();
    ASSERT_TRUE(isVisible(*chat));
    const CGRect pane = chat->convertRectToView(chat->bounds(), nullptr);
    auto stage = room->onPlatformContainerView();
    const CGRect courseware = stage->convertRectToView(stage->bounds(), nullptr);
    ASSERT_GT(pane.maxY(), courseware.maxY()) << "the pane no longer reaches below the courseware";

    ASSERT_TRUE(injectMessage({{"api", "onlineTest"}, {"command", {{"cmd", "start"}, {"id", 7}, {"args", {{"tid", 7}}}}}}, "T1"));
    pump();
    auto quiz = findView<QVTSCAnswerView>();
    ASSERT_TRUE(quiz && isVisible(*quiz)) << "the quiz window never showed";
    EXPECT_EQ(quizPageAddress().rfind("http://127.0.0.1:9/quiz?", 0), 0u) << quizPageAddress();
    EXPECT_EQ(quiz->convertRectToView(quiz->bounds(), nullptr), courseware);
    EXPECT_FALSE(isVisible(*chat));
    EXPECT_FALSE(isVisible(*room->chatShadowView()));
    EXPECT_FALSE(room->chatButton()->isSelected());

    ASSERT_TRUE(injectMessage({{"api", "onlineTest"}, {"command", {{"cmd", "closedialog"}, {"id", 7}}}}, "T1"));
    pump();
    ASSERT_FALSE(findView<QVTSCAnswerView>()) << "the quiz window stayed";
    ASSERT_TRUE(tap(room->chatButton()));
    pump();
    EXPECT_TRUE(isVisible(*chat));
}

// A tap on the quiz page brings the tool bar back, which moves the strip and the courseware down; the
// quiz window moves with the courseware, so it covers neither the seats' names nor leaves the
// courseware's foot bare. The next tap puts the bar away and the window goes back up with the page.
TEST_F(SmallClassRoomTest, TheQuizWindowMovesWithTheCoursewareWhenTheToolBarComesAndGoes) {
    quizOnLoopback();
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    passTime(5.5);
    ASSERT_TRUE(room->toolBarView()->isHidden());
    ASSERT_TRUE(injectMessage({{"api", "onlineTest"}, {"command", {{"cmd", "start"}, {"id", 7}, {"args", {{"tid", 7}}}}}}, "T1"));
    pump();
    auto quiz = findView<QVTSCAnswerView>();
    ASSERT_TRUE(quiz && isVisible(*quiz)) << "the quiz window never showed";
    auto stage = room->onPlatformContainerView();
    auto strip = room->scVideoViewController()->view();
    const auto inWindow = [](const std::shared_ptr<UIView>& v) { return v->convertRectToView(v->bounds(), nullptr); };
    const CGRect low = inWindow(stage);
    for (bool barShown : {true, false}) {
        SCOPED_TRACE(barShown ? "the bar came back" : "the bar went away");
        const CGRect q = inWindow(quiz);
        tapAt(CGPointMake(q.maxX() - 40, q.maxY() - 40));
        passTime(0.5);
        ASSERT_EQ(room->toolBarView()->isHidden(), !barShown);
        if (barShown) {
            ASSERT_GT(inWindow(stage).minY(), low.minY()) << "the courseware no longer moves with the bar";
        }
        EXPECT_EQ(inWindow(quiz), inWindow(stage));
        EXPECT_GE(inWindow(quiz).minY(), inWindow(strip).maxY());
    }
}

// The quiz window lies over the whole room, down to the pad's corner buttons: none of the room's
// buttons (the draw-tool panel's among them) shows cut at its edge, with the tool bar away or brought back by a tap on the page. Once the
// teacher closes the quiz the corner buttons are back and answer the student's taps.
TEST_F(SmallClassRoomTest, NoButtonShowsCutAtTheQuizWindowsEdge) { expectNothingCutByTheQuizWindow(); }

// A toast shows whole in front of what opens with it: the chat the student opens while it is up, and
// the quiz window that lies over the room when a toast of the room's top layer comes.
TEST_F(SmallClassRoomTest, AToastStaysInFrontOfTheChatThatOpensAndOfTheQuizWindow) {
    quizOnLoopback();
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    passTime(5.5);  // past the quiet time after the join
    // Drawn later in the window's depth-first order: in front.
    const auto drawnAbove = [&](const std::shared_ptr<UIView>& front, const std::shared_ptr<UIView>& back) {
        const auto all = findViews([](const UIView&) { return true; });
        const auto at = [&](const std::shared_ptr<UIView>& v) { return std::find(all.begin(), all.end(), v) - all.begin(); };
        return at(front) < static_cast<std::ptrdiff_t>(all.size()) && at(front) > at(back);
    };
    const auto& util = context->services.util;

    // The teacher's meeting mode toasts in the room's top layer; then the student opens the chat.
    room->onLoadTeacherConfigInfo(boost::json::parse(R"({"studentmicallow":true})").as_object());
    pump();
    auto toast = util->currentToast();
    ASSERT_TRUE(toast && isVisible(*toast));
    ASSERT_TRUE(tap(room->chatButton()));
    pump();
    auto chat = room->chatViewController()->view();
    ASSERT_TRUE(isVisible(*chat));
    EXPECT_TRUE(drawnAbove(toast, chat)) << "the opened chat covers the toast";
    ASSERT_TRUE(tap(room->chatButton()));

    // A toast up when the quiz comes, and one that comes while the quiz window is up.
    room->onLoadTeacherConfigInfo(boost::json::parse(R"({"studentmicallow":false})").as_object());
    pump();
    toast = util->currentToast();
    ASSERT_TRUE(injectMessage({{"api", "onlineTest"}, {"command", {{"cmd", "start"}, {"id", 7}, {"args", {{"tid", 7}}}}}}, "T1"));
    pump();
    auto quiz = findView<QVTSCAnswerView>();
    ASSERT_TRUE(quiz && isVisible(*quiz)) << "the quiz window never showed";
    for (const char* moment : {"up when the quiz came", "came over the quiz"}) {
        SCOPED_TRACE(moment);
        ASSERT_TRUE(toast && isVisible(*toast));
        EXPECT_TRUE(drawnAbove(toast, quiz)) << "the quiz window covers the toast";
        EXPECT_EQ(testing::frameInWindow(toast), window->bounds());
        room->onLoadTeacherConfigInfo(boost::json::parse(R"({"studentmicallow":true})").as_object());
        pump();
        toast = util->currentToast();
    }
}

// The teacher's roll call while the random roll call's card is up: both sit in the room's centre and the
// alert is modal, so a tap on the card's edge beside it goes to the alert's backdrop, not the card; once
// the student answered through the alert's button the card is still there and takes the taps again.
TEST_F(SmallClassRoomTest, TheRollCallAlertIsModalOverTheRandomRollCallCard) {
    quizOnLoopback();  // the class's pages: the card's page on a loopback port where nothing answers
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    auto vm = room->liveRoom()->documentVM();
    ASSERT_TRUE(injectMessage({{"api", "randomrollcall"}, {"version", "1"}, {"actorId", "T1"},
                               {"command", {{"cmd", "start"}, {"rollcallid", "rr-1"}, {"studentlist", boost::json::array{}}}}},
                              "T1"));
    pump();
    room->documentVMInteractionDelegateProxy()->randomRollStudentInteractionDidLoad();  // as once its page loaded
    pump();
    auto page = vm->existingInteractionPage(5);
    ASSERT_TRUE(page && isVisible(*page->view())) << "the card never showed";
    auto card = page->view();
    const CGRect at = testing::frameInWindow(card);
    const auto takes = [&](CGPoint p) {
        auto hit = window->hitTest(p, nullptr);
        return hit && (hit == card || hit->isDescendantOfView(card.get()));
    };
    const CGPoint edge{at.midX(), at.minY() + 2};
    ASSERT_TRUE(takes(edge));

    room->liveRoom()->roomVM()->handleRollCallShow(std::string("K1"), 5);
    passTime(0.5);
    auto alert = room->rollCallAlertController();
    ASSERT_TRUE(alert && room->presentedViewController() == alert) << "the roll call's alert never showed";
    EXPECT_FALSE(takes(edge)) << "the card takes taps beside the modal alert";
    EXPECT_FALSE(takes(CGPointMake(at.midX(), at.midY())));
    ASSERT_TRUE(tap(viewWithText(text("liveui_dialog_to_sign_in_textview_to_sign_in_tv_ok"))));
    passTime(0.5);
    EXPECT_FALSE(room->presentedViewController());
    EXPECT_TRUE(isVisible(*card));
    EXPECT_TRUE(takes(edge));
}

TEST_F(SmallClassRoomTest, TheClassesEndTakesTheHandUpButtonAway) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    ASSERT_TRUE(isVisible(*room->handupButton()));
    room->handupButton()->sendActionsForControlEvents(UIControlEventTouchDown);
    ASSERT_TRUE(isVisible(*room->handUpTipsView()));
    // The teacher ends the class: the room hears it on its control channel.
    ASSERT_TRUE(injectMessage({{"cmdtype", "end"}, {"roomId", "R1"}, {"userId", "T1"}, {"time", clock_->wallNow() * 1000}}, "T1",
                              QVTMessageChannelMessageClass));
    passTime(0.5);
    EXPECT_FALSE(isVisible(*room->handupButton()));
    EXPECT_FALSE(isVisible(*room->handUpTipsView()));
    EXPECT_EQ(handUps(), (std::vector<std::int64_t>{1, 0}));
    // Where the button stood, a tap raises no hand.
    const CGRect where = room->handupButton()->convertRectToView(room->handupButton()->bounds(), nullptr);
    tapAt(CGPointMake(where.midX(), where.midY()));
    pump();
    EXPECT_EQ(handUps(), (std::vector<std::int64_t>{1, 0}));
}

// The teacher's gather music, as signalling brings it, and the app leaving the foreground.
TEST_F(SmallClassRoomTest, GatherMusicFollowsTheTeacherAndPausesWhileTheAppIsAway) {
    struct FakeMusic final : QVTPlayer {
        // Shared: the room may outlive the test body and stop its player later.
        std::shared_ptr<std::vector<std::string>> log;
        bool playing = false;
        explicit FakeMusic(std::shared_ptr<std::vector<std::string>> l) : log(std::move(l)) {}
        void loadURL(const std::optional<std::string>& url) override { log->push_back("load " + url.value_or("")); }
        void play() override { playing = true, log->push_back("play"); }
        void pause() override { playing = false, log->push_back("pause"); }
        void stop() override { playing = false, log->push_back("stop"); }
        void destory() override { log->push_back("destroy"); }
        bool isPlaying() override { return playing; }
    };
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    auto log = std::make_shared<std::vector<std::string>>();
    auto made = std::make_shared<int>(0);
    room->gatherViewController()->setPlayerMaker([made, log] {
        ++*made;
        return std::make_shared<FakeMusic>(log);
    });
    const auto teacher = [&](boost::json::object command) {
        ASSERT_TRUE(injectMessage({{"api", "gatherMode"}, {"command", std::move(command)}}, "T1"));
    };
    const auto steps = [&] {
        auto out = *log;
        log->clear();
        return out;
    };
    const auto app = [&](std::string_view notice) {
        context->services.notificationCenter->postNotificationName(notice);
        pump();
    };
    using V = std::vector<std::string>;
    const std::string song = "https://media.test/song.mp3";

    teacher({{"cmd", "start"}});
    ASSERT_TRUE(room->isGather());
    teacher({{"cmd", "openmp3"}, {"url", song}, {"ispause", 0}});
    EXPECT_EQ(steps(), (V{"load " + song, "play"}));
    teacher({{"cmd", "openmp3"}, {"url", song}, {"ispause", 0}});
    EXPECT_EQ(steps(), V{}) << "the song already playing does not start again";

    // In the background a play command pauses; back in front, what played before plays again.
    app(UIApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(steps(), V{"pause"});
    teacher({{"cmd", "mp3control"}, {"play", 1}});
    EXPECT_EQ(steps(), V{"pause"});
    app(UIApplicationDidBecomeActiveNotification);
    EXPECT_EQ(steps(), V{"play"});
    // Paused when the app left: it stays paused on return.
    teacher({{"cmd", "mp3control"}, {"play", 0}});
    EXPECT_EQ(steps(), V{"pause"});
    app(UIApplicationDidEnterBackgroundNotification);
    app(UIApplicationDidBecomeActiveNotification);
    EXPECT_EQ(steps(), V{"pause"});

    // Gather ends: the music stops with its player; the next gather loads the same song again.
    teacher({{"cmd", "end"}});
    EXPECT_EQ(steps(), (V{"stop", "destroy"}));
    EXPECT_EQ(room->gatherViewController()->mp3UrlString(), "");
    teacher({{"cmd", "start"}});
    teacher({{"cmd", "openmp3"}, {"url", song}, {"ispause", 1}});
    EXPECT_EQ(steps(), (V{"load " + song, "pause"}));
    EXPECT_EQ(*made, 2);
}

// Over a white page the chat and full-screen buttons still show: their outlines sit on dark discs.
TEST_F(SmallClassRoomTest, TheChatAndFullScreenButtonsShowOverALightPage) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    // A white page behind the button column.
    for (const auto& v : {room->documentViewController()->view(), room->documentViewController()->coursewareView()})
        v->setBackgroundColor(UIColor::whiteColor());
    pump();
    const struct {
        const char* name;
        std::shared_ptr<UIButton> button;
    } cases[] = {{"chat", room->chatButton()}, {"full screen", room->fullscreenButton()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CGRect r = c.button->convertRectToView(c.button->bounds(), nullptr);
        const auto page = pixelAt(CGPointMake(r.minX() - 4, r.midY()));
        ASSERT_GT(page.r + page.g + page.b, 3 * 240) << "the page behind is white";
        const auto centre = pixelAt(CGPointMake(r.midX(), r.midY()));
        EXPECT_LT(centre.r + centre.g + centre.b, 3 * 180) << "the button's middle stands out from the page";
    }
}

TEST_F(SmallClassRoomTest, TheFullScreenButtonHidesTheStripAndLiftsTheCourseware) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    auto document = room->documentViewController()->view();
    auto strip = room->scVideoViewController()->view();
    const auto top = [&] { return document->convertRectToView(document->bounds(), nullptr).minY(); };
    // Under the strip, which lies under the shown tool bar (90 + 93.125).
    EXPECT_NEAR(top(), 183.125, 1e-6);
    ASSERT_TRUE(tap(room->fullscreenButton()));
    pump();
    EXPECT_TRUE(strip->isHidden());
    EXPECT_TRUE(room->context()->isDocFullScreen);
    EXPECT_NEAR(top(), 93.125, 1e-6);
    ASSERT_TRUE(tap(room->fullscreenButton()));
    pump();
    EXPECT_FALSE(strip->isHidden());
    EXPECT_NEAR(top(), 183.125, 1e-6);
}

TEST_F(SmallClassRoomTest, ThePadLayoutsFullScreenKeepsTheCoursewareOnTheBottomEdge) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    room->liveRoom()->config()->ipadLayout = 1;
    room->onLoadClassInfo(boost::json::object{});
    pump();
    ASSERT_TRUE(room->ipadLayout());
    // 768 high, a 1024-wide 16:9 page: it starts at 192 whether the strip shows or not.
    expectFullScreenThroughTheButton(768 - 576, 768 - 576, 576);
}

TEST_F(SmallClassRoomTest, TheClassConfigurationSwitchesThePadLayoutOnceAndRebuildsTheStrip) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    auto before = room->scVideoViewController()->videoView();
    EXPECT_FALSE(std::dynamic_pointer_cast<QVTSCVideoView_PadLayout>(before));
    room->liveRoom()->config()->ipadLayout = 1;
    room->onLoadClassInfo(boost::json::object{{"smallClassMode", "super"}});
    pump();
    EXPECT_TRUE(room->ipadLayout());
    EXPECT_TRUE(room->scVideoViewController()->isSmallClassModeSuper());
    auto after = room->scVideoViewController()->videoView();
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTSCVideoView_PadLayout>(after));
    EXPECT_NEAR(room->lastLayout().stripHeight, (1024 - 22) / QVTSCStripMetrics::kPadTilesAcross, 1e-9);
    // The same value again only copies the flag: the strip stays.
    room->onLoadClassInfo(boost::json::object{});
    EXPECT_EQ(room->scVideoViewController()->videoView(), after);
}

TEST_F(SmallClassRoomTest, DisappearingOrLeavingLowersTheHandAndLeavingInGatherRemovesThePane) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    room->handupButton()->sendActionsForControlEvents(UIControlEventTouchDown);
    room->handupButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    room->viewWillDisappear(false);
    EXPECT_FALSE(room->handupButton()->isSelected());
    EXPECT_EQ(handUps(), (std::vector<std::int64_t>{1, 0}));
    passTime(4);  // the cancelled countdown sends nothing more
    EXPECT_EQ(handUps(), (std::vector<std::int64_t>{1, 0}));
    room->onStreamSyncGather(true);
    room->handupButton()->sendActionsForControlEvents(UIControlEventTouchDown);
    auto gather = room->gatherViewController();
    ASSERT_TRUE(gather->view()->superview());
    room->roomWillLeave(1);
    EXPECT_EQ(handUps(), (std::vector<std::int64_t>{1, 0, 1, 0}));
    EXPECT_FALSE(gather->view()->superview());
    EXPECT_FALSE(gather->parentViewController());
}

// The leaderboard against the local classroom service and the real web engine.
class SmallClassRoomWithService : public SmallClassRoomTest {
protected:
    SmallClassRoomWithService() {
        service.start();
        setSetting("UIClientPageHost_3", service.url() + "/");
        auto manager = std::make_shared<QVTLiveRoomManager>(clock_, context->services.userDefaults);
        manager->loadCurrentLanguage();
        manager->setIsInClass(true);
        context->services.roomManager = manager;
    }
    testing::ServerProcess service{testing::ServerProcess::Options{}};
};

TEST_F(SmallClassRoomWithService, TheLeaderboardPageComesWithTheTokenInItsHeaderOnly) {
    std::string why;
    if (!WKWebView::engineAvailable(&why)) QVT_SKIP_OR_FAIL() << why;
    boost::json::object klass{{"roomId", "R1"}, {"student", boost::json::object{{"id", "U1"}, {"name", "Ann"}, {"token", "tok"}}}};
    service.command({{"cmd", "serviceClass"}, {"class", klass}});
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    room->onGroupUpdated({});
    pump();
    ASSERT_TRUE(tap(room->leaderboardButton()));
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
    EXPECT_EQ(page->at("deviceName"), "mobile");
}

TEST(SmallClassMusic, OnlyWebAddressesPlay) {
    for (const char* ok : {"http://media.test/a.mp3", "HTTPS://media.test/a.mp3?x=1"})
        EXPECT_TRUE(QVTGatherViewController::isPlayableMusicURL(ok)) << ok;
    for (const char* bad : {"", " ", "file:///tmp/a.mp3", "/tmp/a.mp3", "ftp://h/a.mp3", "http:///a.mp3", "http://h/a b.mp3",
                            "javascript:alert(1)"})
        EXPECT_FALSE(QVTGatherViewController::isPlayableMusicURL(bad)) << bad;
}

TEST(SmallClassFactory, RoomTypeTwoGetsTheSmallClassScreen) {
    QVTUIServices services = QVTUIServices::defaults();
    QVTBaseRoomViewController::Options options;
    auto screen = families::makeSmallClass("QVTSCLiveRoomViewController", services, options);
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTSCLiveRoomViewController>(screen));
}

class SmallClassRoomOnPhone : public SmallClassRoomTest {
protected:
    SmallClassRoomOnPhone() : SmallClassRoomTest(testing::phoneDevice()) {}
};

// On the phone the window lies on the courseware beside the buttons, over the draw-tool panel when the
// tool bar's coming pushes the courseware down.
TEST_F(SmallClassRoomOnPhone, NoButtonShowsCutAtTheQuizWindowsEdge) { expectNothingCutByTheQuizWindow(); }

// The platform container lies over the courseware box, which fits the pane, with no layout conflict at
// the join or through full screen, on the pad and on the phone.
void expectPlatformOverCourseware(QVTSCLiveRoomViewController& room) {
    auto courseware = room.documentViewController()->coursewareView();
    auto platform = room.onPlatformContainerView();
    const CGRect c = courseware->convertRectToView(courseware->bounds(), nullptr);
    const CGRect p = platform->convertRectToView(platform->bounds(), nullptr);
    EXPECT_NEAR(c.origin.x, p.origin.x, 0.5);
    EXPECT_NEAR(c.origin.y, p.origin.y, 0.5);
    EXPECT_NEAR(c.size.width, p.size.width, 0.5);
    EXPECT_NEAR(c.size.height, p.size.height, 0.5);
    auto pane = room.documentViewController()->view();
    const CGRect v = pane->convertRectToView(pane->bounds(), nullptr);
    EXPECT_GE(c.minX(), v.minX() - 0.5);
    EXPECT_LE(c.maxX(), v.maxX() + 0.5);
    EXPECT_LE(c.maxY(), v.maxY() + 0.5);
    EXPECT_NEAR(c.size.width / c.size.height, 16.0 / 9.0, 0.01);
}

TEST_F(SmallClassRoomTest, ThePlatformContainerLiesOverTheCoursewareBoxThroughFullScreen) {
    std::vector<std::string> conflicts;
    NSLayoutConstraint::setConflictLogger([&](const std::string& m) { conflicts.push_back(m); });
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    expectPlatformOverCourseware(*room);
    room->documentFullScreen(true);
    pump();
    expectPlatformOverCourseware(*room);
    room->documentFullScreen(false);
    pump();
    expectPlatformOverCourseware(*room);
    NSLayoutConstraint::setConflictLogger(nullptr);
    EXPECT_TRUE(conflicts.empty()) << (conflicts.empty() ? "" : conflicts.front());
}

TEST_F(SmallClassRoomOnPhone, ThePhonesCoursewareFitsInsideTheSafeAreaWithoutAConflict) {
    std::vector<std::string> conflicts;
    NSLayoutConstraint::setConflictLogger([&](const std::string& m) { conflicts.push_back(m); });
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    expectPlatformOverCourseware(*room);
    auto courseware = room->documentViewController()->coursewareView();
    const CGRect c = courseware->convertRectToView(courseware->bounds(), nullptr);
    EXPECT_GE(c.minX(), 44 - 0.5) << "inside the left inset";
    EXPECT_LE(c.maxX(), 812 - 44 + 0.5) << "inside the right inset";
    EXPECT_LE(c.maxY(), 375 + 0.5) << "nothing below the screen";
    NSLayoutConstraint::setConflictLogger(nullptr);
    EXPECT_TRUE(conflicts.empty()) << (conflicts.empty() ? "" : conflicts.front());
}

TEST_F(SmallClassRoomOnPhone, FullScreenLiftsTheCoursewareToTheTopAndGivesTheStripBack) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    // Wide phone: the courseware stands under the 65-point strip (itself under the room's bar while it
    // shows) down to the safe area's bottom; in full screen it reaches the bar, and the top once the bar
    // hides, still in full screen.
    const CGFloat bottom = 375 - device.safeAreaInsets.bottom;
    const CGFloat band = room->toolBarBand();
    ASSERT_GT(band, 0);
    expectFullScreenThroughTheButton(band + 65, band, bottom - band);
    ASSERT_TRUE(tap(room->fullscreenButton()));
    pump();
    ASSERT_TRUE(room->context()->isDocFullScreen);
    passTime(QVTLiveRoomViewController::kToolBarHideDelay + 0.5);
    ASSERT_TRUE(room->toolBarView()->isHidden());
    auto document = room->documentViewController()->view();
    const CGRect full = document->convertRectToView(document->bounds(), nullptr);
    EXPECT_NEAR(full.minY(), 0, 1e-6);
    EXPECT_NEAR(full.height(), bottom, 1e-6);
    EXPECT_TRUE(room->context()->isDocFullScreen);
}

// The phone's gather page lays its tiles out below the room's bar while the bar shows (smaller, to fit
// the height left), and at full size once it hides.
TEST_F(SmallClassRoomOnPhone, GatherPageStandsBelowTheBarWhileItShows) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    ASSERT_TRUE(injectMessage({{"api", "gatherMode"}, {"command", {{"cmd", "start"}}}}, "T1"));
    pump();
    auto page = room->gatherViewController()->gatherPageView();
    const auto inWindow = [](const std::shared_ptr<UIView>& v) { return v->convertRectToView(v->bounds(), nullptr); };
    const CGFloat screenBottom = 375;
    ASSERT_FALSE(room->toolBarView()->isHidden());
    const CGFloat barBottom = inWindow(room->toolBarView()).maxY();
    const std::vector<std::shared_ptr<UIView>> top{page->teacherView(), page->preBtn(), page->nextBtn()};
    for (const auto& v : top) EXPECT_GE(inWindow(v).minY(), barBottom) << "below the bar";
    const CGRect grid = inWindow(page->scrollView());
    EXPECT_LE(grid.maxY(), screenBottom) << "the grid still fits";
    EXPECT_LT(inWindow(page->teacherView()).width(), 120) << "smaller while the bar shows";
    const CGRect firstTile = inWindow(page->scrollView()->subviews().front());
    EXPECT_TRUE(grid.contains(firstTile));

    passTime(QVTLiveRoomViewController::kToolBarHideDelay + 0.5);
    ASSERT_TRUE(room->toolBarView()->isHidden());
    EXPECT_EQ(inWindow(page->teacherView()).size, CGSizeMake(120, 67));
    EXPECT_EQ(inWindow(page->teacherView()).minY(), 10);
    EXPECT_EQ(inWindow(page->scrollView()).size, CGSizeMake(608, 274));
}

DeviceFacts phoneWithoutInsets() {
    DeviceFacts facts = testing::phoneDevice();
    facts.safeAreaInsets = {0, 0, 0, 0};
    return facts;
}

class SmallClassRoomOnFlatPhone : public SmallClassRoomTest {
protected:
    SmallClassRoomOnFlatPhone() : SmallClassRoomTest(phoneWithoutInsets()) {}
};

TEST_F(SmallClassRoomOnFlatPhone, APhoneWithoutInsetsKeepsTheCoursewareBoxWithoutAConflict) {
    std::vector<std::string> conflicts;
    NSLayoutConstraint::setConflictLogger([&](const std::string& m) { conflicts.push_back(m); });
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    expectPlatformOverCourseware(*room);
    NSLayoutConstraint::setConflictLogger(nullptr);
    EXPECT_TRUE(conflicts.empty()) << (conflicts.empty() ? "" : conflicts.front());
}

// The chat badge by the chat button stays round and inside the window for one, two and three digits,
// on a notched phone and on one without insets (where the button's corner is near the screen's edge).
void expectBadgeRoundInsideTheWindow(QVTSCLiveRoomViewController& room, const std::function<void()>& pump) {
    for (std::uint64_t count : {1u, 12u, 150u}) {
        SCOPED_TRACE(count);
        room.chatUnreadNum = 0;
        room.chatViewControllerReceiveNewMessagesCount(*room.chatViewController(), count);
        pump();
        auto badge = room.chatUnreadNumLbl();
        ASSERT_FALSE(badge->isHidden());
        const CGRect b = badge->convertRectToView(badge->bounds(), nullptr);
        const CGRect w = badge->window()->bounds();
        EXPECT_GE(b.size.width, b.size.height - 0.5) << "round, not cut flat";
        EXPECT_GE(b.minX(), w.minX() - 0.5);
        EXPECT_LE(b.maxX(), w.maxX() + 0.5) << "inside the screen's right edge";
        EXPECT_GE(b.minY(), w.minY() - 0.5);
        EXPECT_LE(b.maxY(), w.maxY() + 0.5);
    }
}

TEST_F(SmallClassRoomOnPhone, TheChatBadgeIsRoundAndInsideTheWindow) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    expectBadgeRoundInsideTheWindow(*room, [&] { pump(); });
}

TEST_F(SmallClassRoomOnFlatPhone, TheChatBadgeIsRoundAndInsideTheWindow) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    expectBadgeRoundInsideTheWindow(*room, [&] { pump(); });
}

}  // namespace
}  // namespace qvt
