// A classmate's camera over the real local media service reaches the classmate's seat tile in the
// small-class strip: the classmate publishes a test card, the room's playing view model announces it,
// the pane binds it to a seat, and the strip's page report starts it in the tile's surface.

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/Model/PresenceMessages.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamEventHub.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveStreamSDK/TRTC/QVTTRTCLiveStream.h"
#include "LiveUI/SmallClass/QVTSCVideoViewController.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "support/MediaServiceProcess.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

constexpr const char* kSeatChannel = "R1-uuid";

struct SeatKitEvents : TRTCCloudDelegate {
    void onEnterRoom(std::int64_t result) override { entered = result; }
    std::optional<std::int64_t> entered;
};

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

class SeatMediaTest : public testing::ScreenTest {
protected:
    SeatMediaTest() {
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::Authorized);
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Authorized);
    }
    ~SeatMediaTest() override {
        if (classmateKit_) classmateKit_->exitRoom();
        if (backEnd_) backEnd_->leaveChannel();
        MainQueue::shared()->poll();
        pane_.reset();
        room_.reset();
        backEnd_.reset();
        classmateKit_.reset();
        MainQueue::shared()->poll();
        AVCaptureDevice::reset();
    }
    TRTCCloud::Options kitOptions() {
        TRTCCloud::Options o;
        o.clock = clock_;
        o.main = MainQueue::shared();
        o.endpoint = media_.endpoint().text();
        return o;
    }

    testing::MediaServiceProcess media_;
    std::shared_ptr<SeatKitEvents> kitEvents_ = std::make_shared<SeatKitEvents>();
    std::shared_ptr<QVTLiveStreamEventHub> hub_ = std::make_shared<QVTLiveStreamEventHub>();
    std::shared_ptr<SeatStage> stage_ = std::make_shared<SeatStage>();
    DisposeBag bag_;
    std::shared_ptr<TRTCCloud> classmateKit_;
    std::shared_ptr<QVTTRTCLiveStream> backEnd_;
    std::shared_ptr<QVTLiveRoom> room_;
    std::shared_ptr<QVTSCVideoViewController> pane_;
};

TEST_F(SeatMediaTest, AClassmatesTestCardPlaysInTheirSeatTile) {
    // The classmate "S2" publishes camera test cards on the manual clock.
    classmateKit_ = TRTCCloud::make(kitOptions());
    classmateKit_->setDelegate(kitEvents_);
    TRTCParams p;
    p.sdkAppId = 1400000001;
    p.userId = "S2";
    p.userSig = media_.token("S2");
    p.roomId = 4294967295u;
    p.bussInfo = std::string("{\"strGroupId\":\"") + kSeatChannel + "\"}";
    classmateKit_->callExperimentalAPI(R"({"api":"setVideoEncodeParamEx","params":{"videoWidth":64,"videoHeight":48,"videoFps":15}})");
    classmateKit_->enterRoom(p, 0);
    ASSERT_TRUE(runUntil([&] { return kitEvents_->entered.has_value(); }));
    ASSERT_GE(*kitEvents_->entered, 0);
    classmateKit_->startLocalPreview(true, std::make_shared<UIView>(CGRectMake(0, 0, 64, 48)));

    // The student's room, its playing view model on a real back-end.
    auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUID("T1", 2), QVTCoreRoomTypeSmallClass,
                                            QVTClassStatusInClass, QVTRoomModuleLiveStream);
    QVTLiveRoom::createRoomWithInfo(info, QVTUser::initWithUIDToken("U1", "tok", "Ann", "", 1), roomServices.services(true),
                                    [&](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { room_ = r; });
    ASSERT_TRUE(room_);
    auto config = std::make_shared<QVTTRTCLiveStreamConfig>();
    config->appId = "1400000001";
    config->appSignKey = media_.token("U1");
    config->encodeResolution = config->captureResolution = {160, 120};
    config->fps = 15;
    config->bitRate = 300;
    backEnd_ = QVTTRTCLiveStream::initWithConfig(config, {TRTCCloud::make(kitOptions()), clock_, MainQueue::shared()});
    backEnd_->setDelegate(hub_);
    std::optional<bool> joined;
    hub_->signalFor<&QVTLiveStreamDelegate::onJoinChannel>()
        .subscribeNext([&](const std::tuple<std::string, std::optional<QVTError>>& call) { joined = !std::get<1>(call); })
        .disposedBy(bag_);
    room_->playingVM()->setUpLiveStream(backEnd_, hub_);
    backEnd_->joinChannel(kSeatChannel, "U1", "Ann", true);
    ASSERT_TRUE(runUntil([&] { return joined.has_value(); }));
    ASSERT_TRUE(*joined);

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
    })) << boost::json::serialize(media_.command({{"cmd", "mediaState"}}));

    // The stream ending empties the seat and frees the row.
    pane_->onRemovePlayingUser(room_->playingVM()->userWithStreamId("S2_1"), QVTLiveStreamKindCamera);
    EXPECT_FALSE(framesIn());
    EXPECT_EQ(pane_->videoViewLayoutModel()->otherUserList().size(), 0u);
}

}  // namespace
}  // namespace qvt
