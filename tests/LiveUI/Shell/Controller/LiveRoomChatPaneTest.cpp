// The chat pane a room makes: the layout of its family and device, and what the room does with it.

#include "LiveUI/support/LiveRoomTestSupport.h"

#include "LiveUI/Chat/Layout/QVTChatLayouts.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qvt {
namespace {

class LiveRoomChatPane : public testing::LiveRoomTest {
protected:
    explicit LiveRoomChatPane(DeviceFacts facts = testing::padDevice()) : LiveRoomTest(std::move(facts)) {}
    std::vector<std::string> lines;
    void watchLines() {
        screen->screenEventSubject().subscribeNext([this](const std::string& line) { lines.push_back(line); }).disposedBy(bag);
    }
    DisposeBag bag;
};

TEST_F(LiveRoomChatPane, ARoomThatOpensItsChatFromAButtonClosesItAndCountsWhatCameWhileClosed) {
    context->classInfo->roomType = 2;
    ASSERT_NO_FATAL_FAILURE(open());
    watchLines();
    auto pane = screen->chatViewController();
    ASSERT_TRUE(std::dynamic_pointer_cast<QVTSCChatViewController_iPad>(pane));
    pump();

    // Open: others' messages do not count.
    screen->chatButton()->setSelected(true);
    screen->chatViewControllerReceiveNewMessagesCount(*pane, 3);
    EXPECT_EQ(screen->chatUnreadNum, 0);

    // The title bar's close button reaches the room through the pane (this room lays the pane
    // under its top layer: the button is pressed, not tapped through the window).
    pane->topTitleView()->closeButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_TRUE(pane->view()->isHidden());
    EXPECT_TRUE(screen->chatShadowView()->isHidden());
    EXPECT_FALSE(screen->chatButton()->isSelected());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "chat: hidden"), 1);

    // Closed: they grow the badge.
    screen->chatViewControllerReceiveNewMessagesCount(*pane, 2);
    screen->chatViewControllerReceiveNewMessagesCount(*pane, 1);
    EXPECT_EQ(screen->chatUnreadNum, 3);
    EXPECT_EQ(screen->chatUnreadNumLbl()->text(), "3");
}

TEST_F(LiveRoomChatPane, TheLargeClassPadPaneWearsNoStandInPictures) {
    context->classInfo->roomType = 3;
    ASSERT_NO_FATAL_FAILURE(open());
    auto pane = screen->chatViewController();
    ASSERT_TRUE(std::dynamic_pointer_cast<QVTLCChatViewController_iPad>(pane));
    pump();
    // Each of the class's chat pictures is handed when it is drawn, never as a crossed-box stand-in.
    const auto& skin = *context->services.skinManager;
    struct Worn {
        const char* name;
        std::shared_ptr<UIImageView> view;
    };
    for (const Worn& w : {Worn{"chatMiddleImage", pane->chatBackgroundImageView()},
                          Worn{"chatBottomImage", pane->chatInputView()->backgroundImageView()}}) {
        const auto drawn = skin.loadLocalBundleImage(w.name);
        const auto image = w.view->image();
        SCOPED_TRACE(w.name);
        if (drawn && !drawn->isPlaceholder()) EXPECT_TRUE(image && image->name() == w.name);
        else EXPECT_FALSE(image && image->isPlaceholder() && !w.view->isHidden() && w.view->superview());
    }
}

class LiveRoomChatPaneOnPhone : public LiveRoomChatPane {
protected:
    LiveRoomChatPaneOnPhone() : LiveRoomChatPane(testing::phoneDevice()) {}
};

TEST_F(LiveRoomChatPaneOnPhone, EachFamilyGetsThePhoneLayoutOfItsRoom) {
    struct Case {
        std::uint64_t roomType;
        bool largeClass;
    };
    for (const Case c : {Case{1, false}, Case{2, false}, Case{4, true}, Case{5, false}}) {
        SCOPED_TRACE(c.roomType);
        context->classInfo->roomType = c.roomType;
        auto room = std::make_shared<testing::SeatedLiveRoom>(context->services);
        room->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
        auto pane = room->chatViewController();
        if (c.largeClass) EXPECT_TRUE(std::dynamic_pointer_cast<QVTLCChatViewController_iPhone>(pane));
        else EXPECT_TRUE(std::dynamic_pointer_cast<QVTSCChatViewController_iPhone>(pane));
    }
}

}  // namespace
}  // namespace qvt
