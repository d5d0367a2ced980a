// The large-class room as a student sees it on a phone and on a pad, watching the class stream and on
// stage: the layouts' numbers, controls inside the 16:9 area and clear of each other, the tile's name
// clear of its microphone, no stand-in artwork, and the pictures kept (<build>/pictures/).

#include "LiveUI/support/LCTestSupport.h"
#include "LiveUI/LargeClass/Controller/QVTLCRoomLayouts.h"
#include "LiveUI/support/LiveRoomTestSupport.h"
#include "LiveUI/support/ScreenPictures.h"

#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>

namespace qvt {
namespace {

using testing::frameInWindow;
using testing::inside;
using testing::overlap;

class LCPictures : public testing::LiveRoomTest {
protected:
    explicit LCPictures(DeviceFacts facts) : LiveRoomTest(std::move(facts)) {
        context->classInfo->roomType = QVTHostRoomTypeLargeClass;
        context->classInfo->classTitle = "Fractions";
    }
    template <class Screen>
    void openInClass() {
        lc = std::make_shared<Screen>(context->services, QVTBaseRoomViewController::Options{}, factory.maker());
        lc->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
        present(lc);
        ASSERT_TRUE(runUntil([&] { return lc->roomStatus() == QVTRoomScreenStatusJoinFinished; })) << requestLog();
        pump();
        lc->onLoadClassInfo(boost::json::parse(R"({
            "lianMaiStreamSdkAppId": "app", "lianMaiStreamSdkSignKey": "sign", "lianMaiStreamServiceNew": "zego",
            "lianMaiPromptTime": 10, "large_stop_connect_student": 40, "large_online_nums": 10,
            "new_pull_list": [{"name": "A", "lineid": 1, "url": "rtmp://a.test/live/{sid}", "supplier": 1}]})")
                               .as_object());
        video = lc->lcVideoViewController();
        lc->onUserJoined(online("T1"), false);
        auto teacher = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("T1", "", "T1", "", 2));
        teacher->streamId = "T1_main";
        teacher->screenStreamId = "T1_1";
        video->onAddPlayingUser(teacher, 1);
        lc->onlineCountChanged(30);
        ASSERT_TRUE(injectMessage({{"api", "enableTalk"}, {"enabled", 1}}, "T1"));
        passTime(6);  // past the hand-up tip and the tool bar's time
    }
    void goOnStage() {
        ASSERT_TRUE(injectMessage({{"api", "authorizeStream"}, {"actorId", "U1"}, {"streamType", 2}, {"prompt", 0}}, "T1"));
        passTime(0.5);
        ASSERT_TRUE(video->isInLianMai.get());
    }
    // What every picture must get right: real artwork only, and the student's tile (on stage) with
    // its name clear of the microphone icon, both inside the tile.
    void checkPicture(const std::string& name) {
        EXPECT_EQ(testing::standInsOnShow(window), std::vector<std::string>{}) << name;
        if (video->isInLianMai.get()) {
            auto tile = video->previewPlayerView();
            ASSERT_TRUE(isVisible(*tile));
            const CGRect t = frameInWindow(tile);
            EXPECT_GT(t.size.width, 0);
            EXPECT_FALSE(overlap(tile->userNameView()->label(), tile->audioMuteView())) << name;
            EXPECT_TRUE(inside(frameInWindow(tile->audioMuteView()), t)) << name;
            EXPECT_TRUE(inside(frameInWindow(tile->userNameView()), t)) << name;
        }
        EXPECT_TRUE(writePNG(testing::picturePath(name))) << name;
    }

    testing::LCPlayerFactory factory;
    std::shared_ptr<QVTLCRoomViewController> lc;
    std::shared_ptr<QVTLCVideoViewController> video;
};

class LCPhonePictures : public LCPictures {
protected:
    LCPhonePictures() : LCPictures(testing::phoneDevice()) {}
};

TEST_F(LCPhonePictures, EverythingSitsInTheSixteenByNineAreaOfTheWidePhone) {
    ASSERT_NO_FATAL_FAILURE(openInClass<QVTLCRoomViewController_iPhone>());
    auto phone = std::static_pointer_cast<QVTLCRoomViewController_iPhone>(lc);
    const CGRect screen = frameInWindow(lc->view());
    const CGRect content = frameInWindow(phone->contentView());
    EXPECT_NEAR(content.size.height, screen.size.height, 0.5);
    EXPECT_NEAR(content.size.width, screen.size.height * 16 / 9, 0.5);
    EXPECT_NEAR(content.midX(), screen.midX(), 0.5);
    // The chat pane two thirds of the height at the lower right; the courseware up to it.
    const CGRect chat = frameInWindow(lc->chatViewController()->view());
    EXPECT_NEAR(chat.size.height, content.size.height * 2 / 3, 0.5);
    EXPECT_NEAR(chat.size.width, chat.size.height * 2 / 3, 0.5);
    EXPECT_NEAR(chat.maxX(), content.maxX(), 0.5);
    EXPECT_NEAR(chat.maxY(), content.maxY(), 0.5);
    const CGRect document = frameInWindow(lc->documentViewController()->view());
    EXPECT_NEAR(document.minX(), content.minX(), 0.5);
    EXPECT_NEAR(document.maxX(), chat.minX(), 0.5);
    EXPECT_FALSE(lc->documentViewController()->view()->isUserInteractionEnabled());
    // Full-screen and chat buttons stacked 10 apart at the right, the hand-up button 10 left of the
    // chat button, all inside the area.
    const std::vector<std::shared_ptr<UIView>> stack{lc->fullscreenButton(), lc->chatButton(), lc->handUpView()};
    for (std::size_t i = 0; i < stack.size(); ++i) {
        ASSERT_TRUE(isVisible(*stack[i])) << i;
        const CGRect b = frameInWindow(stack[i]);
        EXPECT_NEAR(b.size.width, 49, 0.5) << i;
        EXPECT_TRUE(inside(b, content)) << i;
        if (i < 2) {
            EXPECT_NEAR(b.maxX(), content.maxX() - 5, 0.5) << i;
        }
    }
    const CGRect chatButton = frameInWindow(lc->chatButton()), hand = frameInWindow(lc->handUpView());
    EXPECT_NEAR(frameInWindow(lc->fullscreenButton()).minY() - chatButton.maxY(), 10, 0.5);
    EXPECT_NEAR(chatButton.minX() - hand.maxX(), 10, 0.5);
    EXPECT_NEAR(hand.midY(), chatButton.midY(), 0.5);
    checkPicture("large-class-phone");
    // The bars beside the area are black, also in the safe area's insets (the class has no background
    // address of its own).
    for (const CGFloat x : {2.0, content.minX() - 3, content.maxX() + 3, screen.maxX() - 2}) {
        const auto p = pixelAt({x, screen.midY()});
        EXPECT_TRUE(p.r < 8 && p.g < 8 && p.b < 8) << x << ": " << int(p.r) << "," << int(p.g) << "," << int(p.b);
    }

    goOnStage();
    EXPECT_TRUE(inside(frameInWindow(video->previewPlayerView()), content));
    EXPECT_FALSE(lc->handUpView()->handUpButton()->isEnabled());
    checkPicture("large-class-phone-stage");

    // A tap on the room brings its bar: the area moves under it and the chat pane shortens, and the
    // hand-up button stays clear of the chat's notice at the pane's top.
    if (lc->toolBarView()->isHidden()) tapAt({content.minX() + 60, content.midY()});
    pump();
    ASSERT_FALSE(lc->toolBarView()->isHidden());
    EXPECT_NEAR(frameInWindow(phone->contentView()).minY(), frameInWindow(lc->toolBarView()).maxY(), 0.5);
    EXPECT_FALSE(overlap(lc->handUpView(), lc->chatViewController()->chatNoticeView()));
}

class LCPadPictures : public LCPictures {
protected:
    LCPadPictures() : LCPictures(testing::padDevice()) {}
};

TEST_F(LCPadPictures, TheStreamAcrossTheWidthTheCoursewareLeftAndTheChatRight) {
    ASSERT_NO_FATAL_FAILURE(openInClass<QVTLCRoomViewController_iPad>());
    const CGRect top = frameInWindow(lc->topLevelView());
    const CGRect stream = frameInWindow(video->view());
    EXPECT_NEAR(stream.size.width, top.size.width, 0.5);
    EXPECT_NEAR(stream.size.height, top.size.width * 9 / 16, 0.5);
    EXPECT_NEAR(stream.midY(), top.midY(), 0.5);
    const CGRect document = frameInWindow(lc->documentViewController()->view());
    EXPECT_NEAR(document.minX(), top.minX(), 0.5);
    EXPECT_NEAR(document.size.width, top.size.width * 0.75, 0.5);
    EXPECT_NEAR(document.size.height, document.size.width * 0.75, 0.5);
    const CGRect chat = frameInWindow(lc->chatViewController()->view());
    EXPECT_NEAR(chat.minX(), document.maxX(), 0.5);
    EXPECT_NEAR(chat.size.height, top.size.height / 2, 0.5);
    EXPECT_NEAR(chat.midY(), top.midY() * 1.25, 0.5);
    // The hand-up button 20 left of the full-screen button, both clear of the chat.
    const CGRect hand = frameInWindow(lc->handUpView()), full = frameInWindow(lc->fullscreenButton());
    EXPECT_NEAR(full.minX() - hand.maxX(), 20, 0.5);
    EXPECT_NEAR(hand.midY(), full.midY(), 0.5);
    EXPECT_FALSE(overlap(lc->handUpView(), lc->chatViewController()->view()));
    EXPECT_FALSE(overlap(lc->fullscreenButton(), lc->chatViewController()->view()));
    checkPicture("large-class-pad");
    // The teacher moving a classmate's float sizes nothing into sight: only the student's own tile on
    // stage is lifted over the courseware.
    const auto moved = QVTLocationModel::initWithFrame({{10, 10}, {160, 120}}, {1280, 720});
    video->onPreviewFloatLocationChanged(QVTUser::initWithUID("S9", 1), moved);
    EXPECT_NE(video->previewPlayerView()->superview(), lc->topLevelView());

    goOnStage();
    // The teacher's tile at the upper right, the stage (with the student's tile) on the left.
    const CGRect teacher = frameInWindow(video->teacherPlayerView());
    EXPECT_NEAR(teacher.maxX(), stream.maxX(), 0.5);
    EXPECT_NEAR(teacher.size.width, stream.size.width / 4, 0.5);
    EXPECT_TRUE(inside(frameInWindow(video->previewPlayerView()), frameInWindow(video->screenPlayerView())));
    EXPECT_NEAR(frameInWindow(video->previewPlayerView()).origin.x, frameInWindow(video->screenPlayerView()).origin.x, 0.5);
    EXPECT_NEAR(frameInWindow(video->previewPlayerView()).origin.y, frameInWindow(video->screenPlayerView()).origin.y, 0.5);
    // The courseware lies over the stage: the student's tile is drawn above it, so it and its
    // leave-stage button stay in sight.
    const auto& layers = lc->topLevelView()->subviews();
    const auto at = [&](const std::shared_ptr<UIView>& v) { return std::find(layers.begin(), layers.end(), v) - layers.begin(); };
    ASSERT_EQ(video->previewPlayerView()->superview(), lc->topLevelView());
    EXPECT_GT(at(video->previewPlayerView()), at(lc->documentViewController()->view()));
    checkPicture("large-class-pad-stage");
    // Off stage it goes back into the stage, out of sight.
    video->playerViewOffLianTapAction();
    pump();
    EXPECT_EQ(video->previewPlayerView()->superview(), video->screenPlayerView());
    EXPECT_FALSE(isVisible(*video->previewPlayerView()));
}

TEST_F(LCPadPictures, TheTeachersNameComesWithTheJoinWhenTheHostGaveOnlyTheId) {
    context->classInfo->teacher->name.reset();
    ASSERT_NO_FATAL_FAILURE(openInClass<QVTLCRoomViewController_iPad>());
    // openInClass has the teacher join under the name "T1".
    EXPECT_EQ(video->teacherNameView()->label()->text(), "T1");
    EXPECT_EQ(video->teacherPlayerView()->userNameView()->label()->text(), "T1");
    // A later join under another name changes nothing: the first name stays.
    auto again = online("T1");
    again->user = QVTUser::initWithUIDToken("T1", "", "Someone", "", 2);
    lc->onUserJoined(again, false);
    EXPECT_EQ(video->teacherNameView()->label()->text(), "T1");
}

}  // namespace
}  // namespace qvt
