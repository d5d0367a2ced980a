// The one-to-one room as a student sees it on a phone and on a pad: both seats and the courseware on
// screen, the chrome inside the 16:9 area, no stand-in artwork, the pictures kept (<build>/pictures/),
// and the chat badge counting what arrives while the chat is put away.

#include "LiveUI/OneToOne/Controller/QVTOOLiveRoomViewController.h"
#include "LiveUI/support/LiveRoomTestSupport.h"
#include "LiveUI/support/ScreenPictures.h"

#include "LiveUI/Chat/QVTChatViewController.h"
#include "LiveUI/Shell/Video/QVTPlayerUserNameView.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UILabel.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

using testing::frameInWindow;
using testing::inside;
using testing::overlap;

class OOPictures : public testing::LiveRoomTest {
protected:
    explicit OOPictures(DeviceFacts facts) : LiveRoomTest(std::move(facts)) {
        context->classInfo->roomType = QVTHostRoomTypeOneToOne;
        context->classInfo->classTitle = "Maths";
    }
    template <class Screen>
    void openInClass() {
        oo = std::make_shared<Screen>(context->services);
        oo->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
        present(oo);
        ASSERT_TRUE(runUntil([&] { return oo->roomStatus() == QVTRoomScreenStatusJoinFinished; })) << requestLog();
        oo->onUserJoined(online("T1"), false);
        passTime(6);  // past the join toasts and the tool bar's time
        video = oo->ooVideoViewController();
    }
    void checkPicture(const std::string& name) {
        EXPECT_EQ(testing::standInsOnShow(window), std::vector<std::string>{}) << name;
        const CGRect screen = frameInWindow(oo->view());
        for (const auto& seat : {std::static_pointer_cast<UIView>(video->teacherPlayerView()),
                                 std::static_pointer_cast<UIView>(video->studentPlayerView())}) {
            EXPECT_TRUE(isVisible(*seat)) << name;
            EXPECT_TRUE(inside(frameInWindow(seat), screen)) << name;
        }
        EXPECT_FALSE(overlap(video->teacherPlayerView(), video->studentPlayerView())) << name;
        EXPECT_FALSE(overlap(video->view(), oo->documentViewController()->view())) << name;
        for (const auto& button : {oo->chatButton(), oo->fullscreenButton()}) {
            EXPECT_TRUE(isVisible(*button)) << name;
            EXPECT_TRUE(inside(frameInWindow(button), screen)) << name;
        }
        EXPECT_FALSE(overlap(oo->chatButton(), oo->fullscreenButton())) << name;
        EXPECT_TRUE(writePNG(testing::picturePath(name))) << name;
    }
    // New messages from others, as the chat pane reports them.
    void messagesArrive(std::uint64_t count) {
        oo->chatViewControllerReceiveNewMessagesCount(*oo->chatViewController(), count);
        pump();
    }

    std::shared_ptr<QVTOOLiveRoomViewController> oo;
    std::shared_ptr<QVTOOVideoViewController> video;
};

class OOPhonePictures : public OOPictures {
protected:
    OOPhonePictures() : OOPictures(testing::phoneDevice()) {}
};

TEST_F(OOPhonePictures, SeatsCoursewareAndTitleOnTheWidePhone) {
    ASSERT_NO_FATAL_FAILURE(openInClass<QVTOOLiveRoomViewController_iPhone>());
    auto phone = std::static_pointer_cast<QVTOOLiveRoomViewController_iPhone>(oo);
    const CGRect content = frameInWindow(phone->contentView());
    EXPECT_NEAR(content.size.width, content.size.height * 16 / 9, 0.5);
    EXPECT_TRUE(isVisible(*phone->classInfoView()));
    EXPECT_TRUE(inside(frameInWindow(phone->classInfoView()), content));
    EXPECT_TRUE(inside(frameInWindow(oo->chatButton()), content));
    EXPECT_TRUE(inside(frameInWindow(oo->fullscreenButton()), content));
    checkPicture("one-to-one-phone");
    // The title bar's texts end before the chat and full-screen buttons that stand in its area.
    for (const auto& label : {phone->classInfoView()->titleLabel(), phone->classInfoView()->teacherNameLabel()})
        EXPECT_LE(frameInWindow(label).maxX(), frameInWindow(oo->chatButton()).minX());
    // The bars beside the 16:9 area are black.
    const CGRect screen = frameInWindow(oo->view());
    for (const CGFloat x : {2.0, content.minX() - 3, content.maxX() + 3, screen.maxX() - 2}) {
        const auto p = pixelAt({x, screen.midY()});
        EXPECT_TRUE(p.r < 8 && p.g < 8 && p.b < 8) << x << ": " << int(p.r) << "," << int(p.g) << "," << int(p.b);
    }

    ASSERT_TRUE(tap(oo->chatButton()));
    pump();
    ASSERT_TRUE(oo->chatShown());
    EXPECT_TRUE(inside(frameInWindow(oo->chatViewController()->view()), content));
    checkPicture("one-to-one-phone-chat");
}

TEST_F(OOPhonePictures, TheTitleBarNamesTheTeacherFromTheJoinWhenTheHostGaveOnlyTheId) {
    context->classInfo->teacher->name.reset();
    ASSERT_NO_FATAL_FAILURE(openInClass<QVTOOLiveRoomViewController_iPhone>());
    auto phone = std::static_pointer_cast<QVTOOLiveRoomViewController_iPhone>(oo);
    // openInClass has the teacher join under the name "T1".
    EXPECT_EQ(phone->classInfoView()->teacherName(), "T1");
    EXPECT_EQ(video->teacherPlayerView()->userNameView()->nameLabel()->text(), "T1");
}

TEST_F(OOPhonePictures, TheBadgeCountsOnlyWhileTheChatIsNotOnScreen) {
    ASSERT_NO_FATAL_FAILURE(openInClass<QVTOOLiveRoomViewController_iPhone>());
    messagesArrive(2);
    EXPECT_EQ(oo->chatUnreadNum, 2);
    EXPECT_TRUE(isVisible(*oo->chatUnreadNumLbl()));
    ASSERT_TRUE(tap(oo->chatButton()));  // open: read
    pump();
    EXPECT_EQ(oo->chatUnreadNum, 0);
    messagesArrive(3);
    EXPECT_EQ(oo->chatUnreadNum, 0);
}

class OOPadPictures : public OOPictures {
protected:
    OOPadPictures() : OOPictures(testing::padDevice()) {}
};

TEST_F(OOPadPictures, SeatsBesideTheCourseware) {
    ASSERT_NO_FATAL_FAILURE(openInClass<QVTOOLiveRoomViewController_iPad>());
    checkPicture("one-to-one-pad");
    ASSERT_TRUE(tap(oo->chatButton()));
    pump();
    ASSERT_TRUE(oo->chatShown());
    checkPicture("one-to-one-pad-chat");
}

TEST_F(OOPadPictures, AChatPutAwayByATapOutsideStillCountsNewMessages) {
    ASSERT_NO_FATAL_FAILURE(openInClass<QVTOOLiveRoomViewController_iPad>());
    ASSERT_TRUE(tap(oo->chatButton()));
    pump();
    ASSERT_TRUE(oo->chatShown());
    messagesArrive(1);
    EXPECT_EQ(oo->chatUnreadNum, 0);  // read as they come
    // A tap beside the chat puts it away.
    tapAt(CGPointMake(200, 300));
    pump();
    ASSERT_FALSE(oo->chatShown());
    messagesArrive(4);
    EXPECT_EQ(oo->chatUnreadNum, 4);
    EXPECT_TRUE(isVisible(*oo->chatUnreadNumLbl()));
}

TEST_F(OOPadPictures, TheTeachersTileTakesTheNameOfTheJoinWhenTheHostGaveOnlyTheId) {
    context->classInfo->teacher->name.reset();
    ASSERT_NO_FATAL_FAILURE(openInClass<QVTOOLiveRoomViewController_iPad>());
    // openInClass has the teacher join under the name "T1".
    EXPECT_EQ(video->teacherPlayerView()->userNameView()->nameLabel()->text(), "T1");
}

}  // namespace
}  // namespace qvt
