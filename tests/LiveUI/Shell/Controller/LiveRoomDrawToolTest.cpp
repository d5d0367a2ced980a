// The draw-tool panel's defaults, the teacher's courseware and drawing permissions and the panel
// stepping aside while the student draws.

#include "LiveUI/support/LiveRoomTestSupport.h"

#include "Platform/UIKit/UIButton.h"

namespace qvt {
namespace {

// Follows the two permissions a teacher can give, courseware and drawing, from the call that
// reports them to the seat, the document pane, the tool panel and the toast. What a grant changes
// depends on the room type and the class status, so most of the checks are tables that open one
// room per row. The panel's visibility is kept apart from the permission behind it: a stroke moves
// the panel aside for a while, whereas a real hide also resets the pen. The last two tests run
// that reset and the grant through the joined room.
class LiveRoomDrawTool : public testing::LiveRoomTest {
protected:
    QVTUser user(const std::string& uid) { return QVTUser::initWithUIDToken(uid, "", uid, "", 1); }
};

TEST_F(LiveRoomDrawTool, ThePanelStartsHiddenWithTheDefaultPen) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto tool = screen->drawToolView();
    EXPECT_TRUE(tool->isHidden());
    EXPECT_EQ(screen->drawToolDefaultPenColor, 0xFF00AFE9);
    // The index counts into the widths below: entry 1 of 5, 3, 1 is 3, the middle one, which is
    // why the second width button is selected after the join.
    EXPECT_EQ(screen->drawToolDefaultPenWidthIndex, 1);
    EXPECT_EQ(screen->drawToolDefaultPenWidthArray, (std::vector<std::int64_t>{5, 3, 1}));
    // The join applied it: the middle width is selected and the panel is in drawing mode.
    EXPECT_TRUE(tool->lineWidthButton2()->isSelected());
    EXPECT_EQ(tool->permission(), QVTDrawToolViewNew::kModeDraw);
    // The permission is already there while the panel is still hidden, so the one must not be read
    // from the other.
    EXPECT_TRUE(screen->doodlePermissionManager()->getDrawToolPermission());
}

TEST_F(LiveRoomDrawTool, CoursewarePermissionByRoomType) {
    struct Case {
        std::uint64_t roomType, status;
        bool operable, toast;
    };
    // A one-to-one room does not let the student operate the courseware even after a grant. A
    // small class does, and announces it only while the class runs. A grouped class allows it
    // without this toast.
    for (const Case c : {Case{QVTHostRoomTypeOneToOne, QVTHostClassStatusInClass, false, false},
                         Case{QVTHostRoomTypeSmallClass, QVTHostClassStatusInClass, true, true},
                         Case{QVTHostRoomTypeSmallClass, QVTHostClassStatusNotStarted, true, false},
                         Case{QVTHostRoomTypeGroupedClass, QVTHostClassStatusInClass, true, false}}) {
        SCOPED_TRACE(std::to_string(c.roomType) + "/" + std::to_string(c.status));
        context->classInfo->roomType = c.roomType;
        context->classInfo->classStatus = c.status;
        ASSERT_NO_FATAL_FAILURE(openJoined());
        screen->onUserDocumentPermissionChanged(user("U1"), true);
        pump();
        EXPECT_EQ(screen->documentViewController()->documentPermission(), c.operable);
        EXPECT_EQ(screen->drawToolView()->documentButton()->isEnabled(), c.operable);
        // This compares two truths, so a row without a toast demands just that this text is
        // absent. Another toast may be on show.
        EXPECT_EQ(toast() == text("liveui_small_courseware_authorized"), c.toast);
        // The seat shows what the teacher granted; a call naming nobody means the last user.
        EXPECT_TRUE(pane()->getPlayerStatusModelWithUid("U1")->docPermissionEnable.get());
        // The withdrawal names nobody and must land on U1, the user of the grant before. The seat
        // was just seen to be on, so its change shows.
        screen->onUserDocumentPermissionChanged(std::nullopt, false);
        EXPECT_FALSE(screen->documentViewController()->documentPermission());
        EXPECT_FALSE(pane()->getPlayerStatusModelWithUid("U1")->docPermissionEnable.get());
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
        // The toast of this row must be gone before the next room opens, or it would be taken for
        // that room's.
        passTime(6);
    }
}

// A grant to U2 turns on U2's seat and leaves the student's own document pane as it was.
TEST_F(LiveRoomDrawTool, AClassmatesGrantMovesOnlyTheirSeat) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    screen->onUserDocumentPermissionChanged(user("U2"), true);
    EXPECT_FALSE(screen->documentViewController()->documentPermission());
    EXPECT_TRUE(pane()->getPlayerStatusModelWithUid("U2")->docPermissionEnable.get());
    screen->onUserDoodlePermissionChanged(user("U2"), true, false);
    EXPECT_TRUE(pane()->getPlayerStatusModelWithUid("U2")->doodlePermissionEnable.get());
    // A drawing grant that names the teacher leaves the teacher's seat unmarked, unlike the same
    // call for a classmate.
    screen->onUserDoodlePermissionChanged(user("T1"), true, false);
    EXPECT_FALSE(pane()->getPlayerStatusModelWithUid("T1")->doodlePermissionEnable.get());
}

TEST_F(LiveRoomDrawTool, TheTeachersDrawingGrantShowsThePanel) {
    struct Case {
        std::uint64_t roomType;
        bool panelFollows;
        bool documentOperable;
    };
    for (const Case c : {Case{QVTHostRoomTypeSmallClass, true, true}, Case{QVTHostRoomTypeOneToOne, true, false},
                         Case{QVTHostRoomTypeLargeClass, false, false}}) {
        SCOPED_TRACE(c.roomType);
        context->classInfo->roomType = c.roomType;
        ASSERT_NO_FATAL_FAILURE(openJoined());
        // The seat's courseware permission is given beforehand in each room. When the one-to-one
        // room still refuses the courseware, that comes from its type and not from a missing
        // grant.
        pane()->getPlayerStatusModelWithUid("U1")->docPermissionEnable.set(true);
        auto& manager = *screen->doodlePermissionManager();
        // The two calls are the ones the permission manager makes to the screen, made here by
        // hand: first that the panel may show, then that drawing is allowed. The large class must
        // follow neither, so there the panel stays hidden and no toast comes.
        screen->doodlePermissionManagerDrawToolHiddenChange(manager, false);
        screen->doodlePermissionManagerDoodlePermissionChange(manager, true);
        pump();
        EXPECT_EQ(!screen->drawToolView()->isHidden(), c.panelFollows);
        if (c.panelFollows) {
            EXPECT_TRUE(screen->documentViewController()->doodlePermission());
            EXPECT_EQ(screen->documentViewController()->documentPermission(), c.documentOperable);
            EXPECT_EQ(screen->drawToolView()->documentButton()->isEnabled(), c.documentOperable);
        }
        EXPECT_EQ(toast() == text("liveui_small_scribble_authorized"), c.panelFollows);
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
        passTime(6);
    }
}

TEST_F(LiveRoomDrawTool, ThePanelStepsAsideOnlyForTheStudentsOwnStroke) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto tool = screen->drawToolView();
    // The panel starts hidden after a join, so it has to be shown before a stroke can move it
    // aside.
    tool->setHidden(false);
    ASSERT_TRUE(screen->doodlePermissionManager()->getDrawToolPermission());
    screen->doodleAreaInTouchBeginWithOperaUId("U2");
    EXPECT_FALSE(tool->isHidden());
    screen->doodleAreaInTouchBeginWithOperaUId("U1");
    EXPECT_TRUE(tool->isHidden());
    EXPECT_FALSE(tool->hidden().get());  // a stroke is not a hide: the pen stays as chosen
    screen->doodleAreaInTouchEndWithOperaUId("U1");
    EXPECT_FALSE(tool->isHidden());
    // With a video document full screen it stays out of the way.
    screen->mp4FullScreen = true;
    screen->doodleAreaInTouchBeginWithOperaUId("U1");
    screen->doodleAreaInTouchEndWithOperaUId("U1");
    EXPECT_TRUE(tool->isHidden());
}

TEST_F(LiveRoomDrawTool, WhiteboardCountsOfAnotherAreaAreIgnored) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto tool = screen->drawToolView();
    // The button starts disabled, so the last check can tell whether the count of 3 from the other
    // area reached it.
    tool->revokeEnable(false);
    screen->doodleAreaRevocableCountChange("someone-elses-area", 3);
    screen->doodleAreaUnRevocableCountChange("someone-elses-area", 3);
    EXPECT_EQ(screen->currentDoodleArea(), "");
    EXPECT_FALSE(tool->revokeButton()->isEnabled());
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

using LiveRoomDrawToolFlow = testing::LiveRoomTest;

TEST_F(LiveRoomDrawToolFlow, HidingThePanelResetsThePenOnlyInALiveClass) {
    for (std::uint64_t status : {QVTHostClassStatusInClass, QVTHostClassStatusEnded}) {
        SCOPED_TRACE(status);
        context->classInfo->classStatus = status;
        ASSERT_NO_FATAL_FAILURE(openJoined());
        auto tool = screen->drawToolView();
        tool->setHidden(false);
        // Width 0 moves the selection to the first button, away from the default. A reset then
        // shows as the second button selected, and no reset as the first one kept.
        tool->drawToolSetDefaultWidth(0);
        tool->setHidden(true);
        // Live: the hide brings back the default (middle) width; an ended class follows nothing.
        EXPECT_EQ(tool->lineWidthButton2()->isSelected(), status == QVTHostClassStatusInClass);
        EXPECT_EQ(tool->lineWidthButton1()->isSelected(), status == QVTHostClassStatusEnded);
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
    }
}

TEST_F(LiveRoomDrawToolFlow, TheTeachersGrantAndWithdrawalMoveThePanelThroughThePermissionRule) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    reportNetwork(2);
    auto tool = screen->drawToolView();
    ASSERT_TRUE(tool->isHidden());
    // The grant enters where the room's view model hands it to its delegate, so the link from the
    // room to the screen is tested as well. The delegate is held weakly and is there because the
    // screen is open. The withdrawal further down calls the screen directly.
    screen->liveRoom()->roomVM()->delegate().lock()->onUserDoodlePermissionChanged(
        QVTUser::initWithUIDToken("U1", "", "U1", "", 1), true, true);
    pump();
    EXPECT_FALSE(tool->isHidden());
    EXPECT_TRUE(screen->documentViewController()->doodlePermission());
    EXPECT_EQ(toast(), text("liveui_small_scribble_authorized"));
    screen->onUserDoodlePermissionChanged(QVTUser::initWithUIDToken("U1", "", "U1", "", 1), false, true);
    pump();
    EXPECT_TRUE(tool->isHidden());
    EXPECT_FALSE(screen->documentViewController()->doodlePermission());
    EXPECT_EQ(toast(), text("liveui_small_scribble_unauthorized"));
}

}  // namespace
}  // namespace qvt
