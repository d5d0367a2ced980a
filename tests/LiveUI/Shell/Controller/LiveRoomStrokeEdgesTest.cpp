// The room's whiteboard tells the live room whose stroke begins and ends; the draw-tool panel steps
// aside for the student's own strokes only.

#include "LiveUI/support/LiveRoomTestSupport.h"

#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"

namespace qvt {
namespace {

class LiveRoomStrokeEdges : public testing::LiveRoomTest {
protected:
    // A stroke edge as the room's whiteboard reports it from one of its areas.
    void edge(std::uint64_t uid, std::uint64_t status) {
        QVTDoodleObject object;
        object.uid = uid;
        object.status = status;
        object.size = {800, 600};
        auto& vm = *screen->liveRoom()->doodleVM();
        if (status == kQVTDoodleObjectPenDown) vm.doodleAreaInTouchBeginWithObject(object);
        else vm.doodleAreaInTouchEndWithObject(object);
    }
};

TEST_F(LiveRoomStrokeEdges, OnlyTheStudentsOwnStrokeHidesThePanelUntilItEnds) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    std::vector<std::string> lines;
    DisposeBag watch;
    screen->screenEventSubject().subscribeNext([&](const std::string& line) { lines.push_back(line); }).disposedBy(watch);
    ASSERT_TRUE(screen->liveRoom() && screen->liveRoom()->doodleVM());
    auto tool = screen->drawToolView();
    tool->setHidden(false);
    ASSERT_TRUE(screen->doodlePermissionManager()->getDrawToolPermission());
    struct Case {
        const char* currentUid;
        std::uint64_t drawer;
        bool hides;
    };
    for (const Case& c : {Case{"1001", 1001, true}, Case{"1001", 1002, false}, Case{"0042", 42, true},
                          Case{"42", 420, false}, Case{"U1", 0, false}, Case{"", 0, false},
                          Case{"s-1001", 1001, true}, Case{"s-1001", 1002, false}}) {
        SCOPED_TRACE(std::string(c.currentUid) + " / " + std::to_string(c.drawer));
        context->currentUserInfo->uid = c.currentUid;
        edge(c.drawer, kQVTDoodleObjectPenDown);
        EXPECT_EQ(tool->isHidden(), c.hides);
        EXPECT_FALSE(tool->hidden().get());  // stepping aside is not a hide: the pen stays as chosen
        lines.clear();
        edge(c.drawer, kQVTDoodleObjectPenUp);
        EXPECT_FALSE(tool->isHidden());
        // Only the student's own stroke is a line of what the person does.
        EXPECT_EQ(lines, c.hides ? std::vector<std::string>{"drawing: stroke"} : std::vector<std::string>{});
    }
}

TEST_F(LiveRoomStrokeEdges, ThePanelOutOfDrawingModeOrBehindAFullScreenVideoStaysAsItIs) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    context->currentUserInfo->uid = "1001";
    auto tool = screen->drawToolView();
    tool->setHidden(false);
    // Full screen video: the stroke still hides the panel but its end does not bring it back.
    screen->mp4FullScreen = true;
    edge(1001, kQVTDoodleObjectPenDown);
    edge(1001, kQVTDoodleObjectPenUp);
    EXPECT_TRUE(tool->isHidden());
    screen->mp4FullScreen = false;
    tool->setHidden(false);
    // The student chose to operate the courseware: strokes leave the panel alone.
    screen->drawToolViewNewPermissionChanged(*tool, QVTDrawToolViewNew::kModeDocument);
    ASSERT_FALSE(screen->doodlePermissionManager()->getDrawToolPermission());
    edge(1001, kQVTDoodleObjectPenDown);
    EXPECT_FALSE(tool->isHidden());
}

}  // namespace
}  // namespace qvt
