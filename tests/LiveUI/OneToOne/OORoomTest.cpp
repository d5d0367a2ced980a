// The one-to-one room on both device sizes: the layouts' numbers, the platform by user id, the chat
// popover, the full-screen courseware.

#include "LiveUI/OneToOne/Controller/QVTOOLiveRoomViewController.h"
#include "LiveUI/support/LiveRoomTestSupport.h"

#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"

#include <gtest/gtest.h>

#include "LiveUI/Chat/QVTChatViewController.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UITableView.h"

namespace qvt {
namespace {

// Opens the one-to-one room on a chosen device, joins it against test services, and checks where
// views end up in window coordinates and which parent each video hangs from. The fixture fixes the
// room type and title, and openOO then sets up, presents and waits for the join, so tests change
// class data or server replies before opening. After that they call the room's or the video
// controller's handlers directly, as messages would, and pump before reading frames. Device
// functions supply the screen sizes from which the expected numbers follow.
DeviceFacts phone667() {
    auto facts = testing::phoneDevice();
    facts.modelIdentifier = "iPhone9,1";
    facts.screenSize = {667, 375};
    facts.screenScale = 2;
    // Without insets the stage can use the whole height of 375, which the phone test's numbers
    // rely on.
    facts.safeAreaInsets = {0, 0, 0, 0};
    return facts;
}

class OORoomTest : public testing::LiveRoomTest {
protected:
    // The room data is written before a screen exists, because set-up receives this class info.
    // Subclasses pass other device facts to run the same fixture on another screen.
    explicit OORoomTest(DeviceFacts facts = testing::padDevice()) : LiveRoomTest(std::move(facts)) {
        context->classInfo->roomType = QVTHostRoomTypeOneToOne;
        context->classInfo->classTitle = "Maths";
    }
    // The ASSERT inside returns only from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; otherwise a failed join would run on with video still null.
    template <class Screen>
    void openOO() {
        oo = std::make_shared<Screen>(context->services);
        oo->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
        // Subscribing before the room is presented also catches the events raised during the join.
        oo->screenEventSubject().subscribeNext([this](const std::string& l) { events.push_back(l); }).disposedBy(bag);
        present(oo);
        ASSERT_TRUE(runUntil([&] { return oo->roomStatus() == QVTRoomScreenStatusJoinFinished; })) << requestLog();
        pump();
        video = oo->ooVideoViewController();
    }
    // A null target view converts to window coordinates, so frames of views with different parents
    // can be compared.
    CGRect frameInWindow(const std::shared_ptr<UIView>& v) const { return v->convertRectToView(v->bounds(), nullptr); }

    std::shared_ptr<QVTOOLiveRoomViewController> oo;
    std::shared_ptr<QVTOOVideoViewController> video;
    std::vector<std::string> events;
    // Declared last and so destroyed first: the subscription's callback writes to events, which
    // must still exist while it can be called.
    DisposeBag bag;
};

// The numbers hang together: the video pane is 270 wide and ends at 1016, so it begins at 746.
// With the gap of 10 the courseware runs from 8 to 736, which is 728 wide, and 728 * 3 / 4 gives
// the shared height of 546.
TEST_F(OORoomTest, PadLayoutOnA1024WideScreen) {
    ASSERT_NO_FATAL_FAILURE(openOO<QVTOOLiveRoomViewController_iPad>());
    const CGRect v = frameInWindow(video->view());
    const CGRect d = frameInWindow(oo->documentViewController()->view());
    EXPECT_NEAR(v.size.width, 270, 0.5);
    EXPECT_NEAR(v.size.height, 546, 0.5);
    EXPECT_NEAR(v.maxX(), 1024 - 8, 0.5);
    EXPECT_NEAR(d.minX(), 8, 0.5);
    EXPECT_NEAR(v.minX() - d.maxX(), 10, 0.5);
    EXPECT_EQ(d.minY(), v.minY());
    EXPECT_TRUE(oo->documentViewController()->view()->clipsToBounds());
    // Two square seats with a gap between them.
    EXPECT_NEAR(video->teacherPlayerView()->frame().size.height, 270, 0.5);
    // The first seat ends at 270 and the gap is 6, so the second begins at 276 and ends at 546,
    // the height of the pane.
    EXPECT_NEAR(video->studentPlayerView()->frame().minY(), 276, 0.5);
    // Full screen takes the whole top-level view below the room's bar while the bar shows, the whole
    // view once it hides, and hides the seats; leaving restores both.
    oo->documentFullScreen(true);
    // The layout settles in the pump, so frames are read only after it.
    pump();
    ASSERT_FALSE(oo->toolBarView()->isHidden());
    const CGFloat band = frameInWindow(oo->toolBarView()).maxY();
    EXPECT_EQ(frameInWindow(oo->documentViewController()->view()), CGRectMake(0, band, 1024, 768 - band));
    // Half a second beyond the delay makes sure the bar has hidden, and the courseware must then
    // grow into its band without another call.
    passTime(QVTLiveRoomViewController::kToolBarHideDelay + 0.5);
    ASSERT_TRUE(oo->toolBarView()->isHidden());
    EXPECT_EQ(frameInWindow(oo->documentViewController()->view()), CGRectMake(0, 0, 1024, 768));
    EXPECT_TRUE(video->view()->isHidden());
    oo->documentFullScreen(false);
    pump();
    EXPECT_NEAR(frameInWindow(oo->documentViewController()->view()).minX(), 8, 0.5);
    EXPECT_FALSE(video->view()->isHidden());
}

TEST_F(OORoomTest, AVideoGoesOnThePlatformAndBackByUserId) {
    ASSERT_NO_FATAL_FAILURE(openOO<QVTOOLiveRoomViewController_iPad>());
    // The view itself is held, since the test follows it from parent to parent.
    auto studentVideo = video->studentPlayerView()->videoView();
    // The teacher's messages carry a fresh user object each time: twice onto the platform, one return.
    oo->onPreviewStyleChanged(2, QVTUser::initWithUID("U1", 1));
    oo->onPreviewStyleChanged(2, QVTUser::initWithUID("U1", 1));
    EXPECT_EQ(studentVideo->superview(), oo->platformContainerView());
    // One entry after two calls: a repeated request must not list the user twice, or the single
    // return below would leave an id behind.
    EXPECT_EQ(video->floatOutUids(), std::vector<std::string>{"U1"});
    oo->onPreviewStyleChanged(1, QVTUser::initWithUID("U1", 1));
    EXPECT_EQ(studentVideo->superview(), video->studentPlayerView());
    EXPECT_TRUE(video->floatOutUids().empty());
    // Overlays stay above the returned video.
    const auto& subs = video->studentPlayerView()->subviews();
    // Gives a view's position among the seat's subviews; a later position is drawn on top, and a
    // missing view gives the size of the list.
    const auto at = [&](const UIView* v) { return std::find_if(subs.begin(), subs.end(), [&](auto& s) { return s.get() == v; }) - subs.begin(); };
    // Directly above the background means below everything else in the seat. Simply appending the
    // returned video would cover the overlays.
    EXPECT_EQ(at(studentVideo.get()), at(video->studentPlayerView()->backgroundImgView().get()) + 1);
    // Someone without a seat moves nothing.
    oo->onPreviewStyleChanged(2, QVTUser::initWithUID("U9", 1));
    EXPECT_TRUE(video->floatOutUids().empty());
    // Leaving puts every floated video back first.
    oo->onPreviewStyleChanged(2, QVTUser::initWithUID("T1", 2));
    auto teacherVideo = video->teacherPlayerView()->videoView();
    EXPECT_EQ(teacherVideo->superview(), oo->platformContainerView());
    // The parent is checked with no pump in between, so the video has to be back in its seat when
    // leaveRoom returns.
    oo->leaveRoom();
    EXPECT_EQ(teacherVideo->superview(), video->teacherPlayerView());
}

// The model's left flag tells whether the seat is empty. A join before class leaves it set, the
// same join during class clears it, and leaving sets it again.
TEST_F(OORoomTest, TheTeachersSeatTakesTheTeacherOnlyDuringClass) {
    context->classInfo->classStatus = QVTHostClassStatusNotStarted;
    ASSERT_NO_FATAL_FAILURE(openOO<QVTOOLiveRoomViewController_iPad>());
    auto teacher = std::static_pointer_cast<QVTOOPlayerStatusModel>(video->getPlayerStatusModelWithUid("T1"));
    ASSERT_TRUE(teacher);
    EXPECT_TRUE(teacher->left.get());
    oo->onUserJoined(online("T1"), false);
    EXPECT_TRUE(teacher->left.get());
    context->classInfo->classStatus = QVTHostClassStatusInClass;
    oo->onUserJoined(online("T1"), false);
    EXPECT_FALSE(teacher->left.get());
    oo->onUserLeft(online("T1"));
    EXPECT_TRUE(teacher->left.get());
}

TEST_F(OORoomTest, TheBackgroundComesFromTheClassAddressCentred) {
    // The reply has to be registered before set-up and join, because the background address
    // reaches the room through it.
    roomServices.http->onJSON("/service/ini/class",
                              R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240",)"
                              R"("encodedResolution":"640*480","app_background_url":"https://cdn.test/bg.png"}})");
    // Real PNG bytes are needed, as the test expects the loaded data to become an image.
    const auto png = UIImagePNGRepresentation(UIImage::imageNamed("classRoom_coverLogo", ImageBundle::framework()));
    std::vector<std::string> fetched;
    oo = std::make_shared<QVTOOLiveRoomViewController_iPad>(context->services);
    // The loader has to be in place before the room is presented, which is why this test opens the
    // room itself instead of calling openOO. It answers at once and records each address asked
    // for.
    oo->setBackgroundImageLoader(std::make_shared<QVTChatImageLoader>(
        [&](const std::string& url, std::size_t, std::function<void(std::optional<std::string>)> done) {
            fetched.push_back(url);
            done(std::string(png.begin(), png.end()));
        }));
    oo->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
    present(oo);
    ASSERT_TRUE(runUntil([&] { return oo->roomStatus() == QVTRoomScreenStatusJoinFinished; })) << requestLog();
    pump();
    ASSERT_EQ(fetched, std::vector<std::string>{"https://cdn.test/bg.png"});
    EXPECT_EQ(oo->backgroundImgView()->contentMode(), UIViewContentMode::Center);
    EXPECT_TRUE(oo->backgroundImgView()->image());
}

TEST_F(OORoomTest, OpeningTheChatScrollsToTheNewestAndShadesIt) {
    ASSERT_NO_FATAL_FAILURE(openOO<QVTOOLiveRoomViewController_iPad>());
    auto pane = oo->chatViewController();
    // Forty tips make the list longer than the pane, so there is something to scroll.
    for (int i = 0; i < 40; ++i) pane->chatTableViewTool()->addTipCellModelWithMessage("tip " + std::to_string(i));
    pump();
    auto table = pane->chatTableViewTool()->tableView();
    ASSERT_TRUE(table);
    // Back to the top first, so an offset above 0 later can only come from opening the chat.
    table->setContentOffset({0, 0});
    ASSERT_TRUE(tap(oo->chatButton()));
    passTime(1);
    ASSERT_TRUE(oo->chatShown());
    EXPECT_GT(table->contentOffset().y, 0);
    ASSERT_TRUE(oo->chatShadowView()->layer()->shadowColor());
    EXPECT_EQ(*oo->chatShadowView()->layer()->shadowColor(), UIColor::colorWithHex(QVTOOLiveRoomViewController::kChatShadowColor));
}

// 1194 by 834 is wider than 4:3: at full height a 4:3 box is 834 * 4 / 3 = 1112 wide, which leaves
// 41 on either side.
DeviceFacts pad1194() {
    auto facts = testing::padDevice();
    facts.modelIdentifier = "iPad8,1";
    facts.screenSize = {1194, 834};
    return facts;
}

// Runs the room on a screen where the full-screen pane and the courseware box differ, so a
// platform sized to the pane would be noticed.
class OORoomOnWidePad : public OORoomTest {
protected:
    OORoomOnWidePad() : OORoomTest(pad1194()) {}
};

// The videos on the platform lie over the courseware itself: the platform container takes the
// courseware's 4:3 box, also where the pane around it is not 4:3 (full screen on a wider pad).
TEST_F(OORoomOnWidePad, ThePlatformContainerKeepsTheCoursewaresBoxInAndOutOfFullScreen) {
    ASSERT_NO_FATAL_FAILURE(openOO<QVTOOLiveRoomViewController_iPad>());
    auto pane = oo->documentViewController();
    // Compares all four values in window coordinates, because the two views need not share a
    // parent. The trace names the stage at which a comparison failed.
    const auto expectSameBox = [&](const char* what) {
        SCOPED_TRACE(what);
        const CGRect courseware = frameInWindow(pane->coursewareView());
        const CGRect platform = frameInWindow(oo->platformContainerView());
        EXPECT_NEAR(courseware.size.width, courseware.size.height * 4 / 3, 0.5);
        EXPECT_NEAR(platform.minX(), courseware.minX(), 0.5);
        EXPECT_NEAR(platform.minY(), courseware.minY(), 0.5);
        EXPECT_NEAR(platform.size.width, courseware.size.width, 0.5);
        EXPECT_NEAR(platform.size.height, courseware.size.height, 0.5);
    };
    expectSameBox("after the join");
    oo->documentFullScreen(true);
    pump();
    const CGRect full = frameInWindow(pane->view());
    EXPECT_NEAR(full.size.width, 1194, 0.5);
    expectSameBox("full screen");
    // Equal boxes could both sit at one edge; the middle at 597 shows that the bands are even.
    EXPECT_NEAR(frameInWindow(oo->platformContainerView()).midX(), 1194.0 / 2, 0.5) << "centred with bands beside it";
    oo->documentFullScreen(false);
    pump();
    expectSameBox("back");
}

TEST_F(OORoomTest, ASupervisorIsHeardWithAToastAndPlayModesMoveTheSeats) {
    ASSERT_NO_FATAL_FAILURE(openOO<QVTOOLiveRoomViewController_iPad>());
    // Builds a stream user whose name equals its id and whose stream id is derived from it, such
    // as "S9_1" for "S9", so the cases differ by user and play mode.
    const auto streamUser = [](const std::string& uid, std::uint64_t playMode) {
        auto u = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken(uid, "", uid, "", 2));
        u->streamId = uid + "_1";
        u->playMode = playMode;
        return u;
    };
    // A supervising teacher (voice only) gets a toast and no seat; someone else in another mode no seat.
    video->onAddPlayingUser(streamUser("S9", 3), 1);
    EXPECT_EQ(toast(), text("监课老师进入语音"));
    EXPECT_FALSE(video->getPlayerViewWithUid("S9"));
    EXPECT_TRUE(video->floatOutUids().empty());
    video->onAddPlayingUser(streamUser("S8", 2), 1);
    EXPECT_FALSE(video->getPlayerViewWithUid("S8"));
    // The teacher announced in full mode goes onto the platform; the teacher's screen brings it back.
    auto teacherVideo = video->teacherPlayerView()->videoView();
    // Announcing a user who has a seat moves the existing video, so the same view is followed
    // through every step below.
    video->onAddPlayingUser(streamUser("T1", 1), 1);
    EXPECT_EQ(teacherVideo->superview(), oo->platformContainerView());
    // The play mode is 2 here and the second argument 4, against 1 and 1 above; this announcement
    // must undo the move.
    video->onAddPlayingUser(streamUser("T1", 2), 4);
    EXPECT_EQ(teacherVideo->superview(), video->teacherPlayerView());
    // The own play mode and a played user's mode: 1 onto the platform, anything else back.
    auto studentVideo = video->studentPlayerView()->videoView();
    // This call names no user and moves the student's own video, while onUpdatePlayingUser below
    // finds the seat by the user passed in.
    video->onUpdatePlayMode(1);
    EXPECT_EQ(studentVideo->superview(), oo->platformContainerView());
    video->onUpdatePlayMode(2);
    EXPECT_EQ(studentVideo->superview(), video->studentPlayerView());
    video->onUpdatePlayingUser(streamUser("T1", 1), 1);
    EXPECT_EQ(teacherVideo->superview(), oo->platformContainerView());
    video->onUpdatePlayingUser(streamUser("T1", 2), 2);
    EXPECT_EQ(teacherVideo->superview(), video->teacherPlayerView());
}

// Runs the fixture on the 667 by 375 phone, where the 16:9 stage nearly fills the screen.
class OORoomOnPhone : public OORoomTest {
protected:
    OORoomOnPhone() : OORoomTest(phone667()) {}
};

TEST_F(OORoomOnPhone, PhoneLayoutOn667By375) {
    ASSERT_NO_FATAL_FAILURE(openOO<QVTOOLiveRoomViewController_iPhone>());
    auto phone = std::static_pointer_cast<QVTOOLiveRoomViewController_iPhone>(oo);
    // While the room's bar shows, the stage lies under it; once it hides, the stage is full height.
    ASSERT_FALSE(oo->toolBarView()->isHidden());
    EXPECT_NEAR(frameInWindow(phone->contentView()).minY(), frameInWindow(oo->toolBarView()).maxY(), 0.5);
    // Long enough for the bar to hide, which the next check confirms; measured earlier, the stage
    // would still be shorter by the bar.
    passTime(5.5);
    ASSERT_TRUE(oo->toolBarView()->isHidden());
    const CGRect content = frameInWindow(phone->contentView());
    EXPECT_NEAR(content.size.height, 375, 0.5);
    // 375 * 16 / 9 is about 666.7, just inside the screen's 667, so the height decides the size of
    // the stage.
    EXPECT_NEAR(content.size.width, 375 * 16.0 / 9, 0.5);
    // The chat shadow is shaped and coloured at set-up and stays hidden with the chat.
    EXPECT_TRUE(oo->chatShadowView()->isHidden());
    ASSERT_TRUE(oo->chatShadowView()->layer()->shadowColor());
    EXPECT_EQ(*oo->chatShadowView()->layer()->shadowColor(), UIColor::colorWithHex(QVTOOLiveRoomViewController::kChatShadowColor));
    const CGRect d = frameInWindow(oo->documentViewController()->view());
    // The courseware is 500 wide, which leaves about 166.7 of the stage for the video pane; at 250
    // to 167 that pane is about 249.5 high.
    EXPECT_NEAR(d.size.width, 375 * 4.0 / 3, 0.5);
    EXPECT_FALSE(oo->documentViewController()->view()->clipsToBounds());
    const CGRect v = frameInWindow(video->view());
    EXPECT_NEAR(v.minX(), d.maxX(), 0.5);
    EXPECT_NEAR(v.size.height, v.size.width * 250.0 / 167, 0.5);
    // The chat pane: 300 wide, shown and hidden by its button, hidden by a tap outside it.
    ASSERT_TRUE(tap(oo->chatButton()));
    pump();
    ASSERT_TRUE(oo->chatShown());
    EXPECT_NEAR(frameInWindow(oo->chatViewController()->view()).size.width, 300, 0.5);
    // The point lies inside the stage, whose width is about 666.7, but beside the chat, so the tap
    // reaches the room and closes it.
    tapAt(CGPointMake(content.minX() + 640, 200));
    pump();
    EXPECT_FALSE(oo->chatShown());
    // Full screen centres the courseware and hides the title bar.
    oo->documentFullScreen(true);
    pump();
    // Outside full screen the courseware shares the stage with the seats; here its middle must
    // match the middle of the stage measured before.
    EXPECT_NEAR(frameInWindow(oo->documentViewController()->view()).midX(), content.midX(), 0.5);
    EXPECT_TRUE(phone->classInfoView()->isHidden());
    EXPECT_TRUE(oo->chatButton()->isHidden());
}

}  // namespace
}  // namespace qvt
