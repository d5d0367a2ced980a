// A classmate's camera over the real local media service reaches the classmate's seat tile in the
// small-class strip: the classmate publishes a test card, the room's playing view model announces it,
// the pane binds it to a seat, and the strip's page report starts it in the tile's surface.

#include "LiveCore/Model/PresenceMessages.h"
#include "LiveUI/SmallClass/QVTSCVideoViewController.h"
#include "LiveUI/support/MediaRoomTest.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/UIKit/VideoFrameView.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

constexpr const char* kSeatChannel = "R1-uuid";

struct SeatStage : QVTVideoViewControllerDelegate {
    std::shared_ptr<UIView> top = std::make_shared<UIView>(CGRectMake(0, 0, 1024, 768));
    std::shared_ptr<UIView> stage = std::make_shared<UIView>(CGRectMake(0, 160, 1024, 576));
    std::shared_ptr<UIView> videoScreenSharingContainerView() override { return nullptr; }
    std::shared_ptr<UIView> roomTopLevelView() override { return top; }
    std::shared_ptr<UIView> fullScreenContainerView() override { return nullptr; }
    std::shared_ptr<UIView> onPlatformContainerView() override { return stage; }
    void videoViewControllerTeacherSetRecordAudio(QVTVideoViewController&, bool) override {}
    void videoViewControllerTeacherSetRecordVideo(QVTVideoViewController&, bool) override {}
    void onAddPlayingUserDelegate(const User&, const std::shared_ptr<QVTPlayerStatusModel>&) override {}
    void onRemoveUserDelegate(const User&, const std::shared_ptr<QVTPlayerStatusModel>&) override {}
    void onUpdatePlayingUserVideoStatus(const User&, std::uint64_t) override {}
};

class SeatMediaTest : public testing::MediaRoomTest<testing::ScreenTest> {
protected:
    ~SeatMediaTest() override {
        leaveMediaRoom();
        pane_.reset();
    }

    std::shared_ptr<SeatStage> stage_ = std::make_shared<SeatStage>();
    std::shared_ptr<QVTSCVideoViewController> pane_;
};

TEST_F(SeatMediaTest, AClassmatesTestCardPlaysInTheirSeatTile) {
    // The classmate "S2" publishes camera test cards on the manual clock.
    ASSERT_TRUE(personEnters("S2", kSeatChannel, std::make_shared<testing::KitEntry>(), true));
    // The student's room, its playing view model on a real back-end.
    ASSERT_TRUE(studentJoins("U1", QVTCoreRoomTypeSmallClass, QVTRoomModuleLiveStream, kSeatChannel, roomServices.services(true),
                             false));

    pane_ = std::make_shared<QVTSCVideoViewController>(context);
    pane_->setDelegate(stage_);
    window->addSubview(stage_->top);
    stage_->top->addSubview(pane_->view());
    pane_->view()->setFrame(CGRectMake(0, 0, 1024, 93));
    pane_->view()->layoutIfNeeded();
    pane_->setLiveRoom(room_);
    room_->playingVM()->setDelegate(pane_);

    QVTLRAddStreamMessage added;
    added.actorId = "S2";
    added.actorName = "Ben";
    added.actorType = 1;
    added.streamUrl = "S2_1";
    added.streamType = QVTLiveStreamKindCamera;
    added.playMode = 2;
    room_->playingVM()->handleAddStreamMessage(added);
    auto tile = pane_->playerView("S2");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->playerStatusModel()->userInfo.get()->name, "Ben");
    const auto framesIn = [&]() -> std::shared_ptr<VideoFrameView> {
        for (const auto& sub : tile->videoView()->subviews())
            if (auto frames = std::dynamic_pointer_cast<VideoFrameView>(sub)) return frames;
        return nullptr;
    };
    ASSERT_TRUE(runUntil([&] {
        advance(0.1);
        auto frames = framesIn();
        return frames && frames->currentFrame();
    })) << mediaState();

    // The stream ending empties the seat and frees the row.
    pane_->onRemovePlayingUser(room_->playingVM()->userWithStreamId("S2_1"), QVTLiveStreamKindCamera);
    EXPECT_FALSE(framesIn());
    EXPECT_EQ(pane_->videoViewLayoutModel()->otherUserList().size(), 0u);
}

}  // namespace
}  // namespace qvt
