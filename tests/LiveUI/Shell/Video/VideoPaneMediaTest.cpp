// The video pane over the real local media service: the teacher publishes a camera, the room's
// playing view model announces it to the pane, and the pane plays it into the teacher's seat, where
// pictures arrive.

#include "LiveUI/Shell/Video/QVTVideoViewController.h"
#include "LiveUI/Shell/Video/VideoPaneTestSupport.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/Model/PresenceMessages.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamEventHub.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveStreamSDK/TRTC/QVTTRTCLiveStream.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "support/LiveCoreSupport.h"
#include "support/MediaServiceProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

constexpr const char* kMediaChannel = "R1-uuid";

using testing::PaneDelegateLog;
using testing::TeacherSeatPane;

struct TeacherKitEvents : TRTCCloudDelegate {
    void onEnterRoom(std::int64_t result) override { entered = result; }
    std::optional<std::int64_t> entered;
};

class VideoPaneMediaTest : public testing::ClockTest {
protected:
    VideoPaneMediaTest() {
        AVCaptureDevice::reset();
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::Authorized);
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Authorized);
        context_->services.roomManager = manager_;
        context_->services.alertQueue = std::make_shared<QVTAlertQueue>(MainQueue::shared());
        context_->services.clock = clock_;
        context_->services.mainExecutor = MainQueue::shared();
        context_->classInfo = std::make_shared<QVTClassInfo>();
        context_->classInfo->teacher = QVTUserInfo{};
        context_->classInfo->teacher->uid = "T1";
        context_->currentUserInfo = std::make_shared<QVTUserInfo>();
        context_->currentUserInfo->uid = "S1";
        pane_ = std::make_shared<TeacherSeatPane>(context_);
        pane_->setDelegate(roomScreen_);
        for (const char* uid : {"S1", "T1"}) pane_->uidToStatusModelDict[uid] = std::make_shared<QVTPlayerStatusModel>();
    }
    ~VideoPaneMediaTest() override {
        if (teacherKit_) teacherKit_->exitRoom();
        if (backEnd_) backEnd_->leaveChannel();
        MainQueue::shared()->poll();
        pane_.reset();
        room_.reset();
        backEnd_.reset();
        teacherKit_.reset();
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

    // The teacher, in this process, publishing camera test cards on the manual clock.
    void teacherPublishes() {
        teacherKit_ = TRTCCloud::make(kitOptions());
        teacherKit_->setDelegate(teacherEvents_);
        TRTCParams p;
        p.sdkAppId = 1400000001;
        p.userId = "T1";
        p.userSig = media_.token("T1");
        p.roomId = 4294967295u;
        p.bussInfo = std::string("{\"strGroupId\":\"") + kMediaChannel + "\"}";
        teacherKit_->callExperimentalAPI(
            R"({"api":"setVideoEncodeParamEx","params":{"videoWidth":64,"videoHeight":48,"videoFps":15}})");
        teacherKit_->enterRoom(p, 0);
        ASSERT_TRUE(runUntil([&] { return teacherEvents_->entered.has_value(); }));
        ASSERT_EQ(*teacherEvents_->entered >= 0, true) << *teacherEvents_->entered;
        teacherKit_->startLocalPreview(true, std::make_shared<UIView>(CGRectMake(0, 0, 64, 48)));
    }

    // The student's room with a real back-end on the media service behind its stream view models.
    void studentJoins() {
        auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUID("T1", 2), QVTCoreRoomTypeSmallClass,
                                                QVTClassStatusInClass, QVTRoomModuleLiveStream | QVTRoomModuleDocument);
        QVTLiveRoom::createRoomWithInfo(info, QVTUser::initWithUIDToken("S1", "tok", "Ann", "", 1), roomServices_.services(true),
                                        [&](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { room_ = r; });
        ASSERT_TRUE(room_);

        auto config = std::make_shared<QVTTRTCLiveStreamConfig>();
        config->appId = "1400000001";
        config->appSignKey = media_.token("S1");
        config->encodeResolution = config->captureResolution = {160, 120};
        config->fps = 15;
        config->bitRate = 300;
        backEnd_ = QVTTRTCLiveStream::initWithConfig(config, {TRTCCloud::make(kitOptions()), clock_, MainQueue::shared()});
        backEnd_->setDelegate(hub_);
        std::optional<bool> joined;
        hub_->signalFor<&QVTLiveStreamDelegate::onJoinChannel>()
            .subscribeNext([&](const std::tuple<std::string, std::optional<QVTError>>& call) { joined = !std::get<1>(call); })
            .disposedBy(bag_);
        room_->recordingVM()->setUpLiveStream(backEnd_, hub_);
        room_->playingVM()->setUpLiveStream(backEnd_, hub_);
        backEnd_->joinChannel(kMediaChannel, "S1", "Ann", true);
        ASSERT_TRUE(runUntil([&] { return joined.has_value(); }));
        ASSERT_TRUE(*joined);

        // As the live room screen does: the room first, then the pane hears the view models.
        pane_->setLiveRoom(room_);
        room_->playingVM()->setDelegate(pane_);
    }

    std::shared_ptr<VideoFrameView> framesIn(const std::shared_ptr<UIView>& seat) {
        for (const auto& sub : seat->subviews()) {
            if (auto frames = std::dynamic_pointer_cast<VideoFrameView>(sub)) return frames;
        }
        return nullptr;
    }

    testing::MediaServiceProcess media_;
    testing::TestRoomServices roomServices_;
    testing::TempDir temp_;
    std::shared_ptr<QVTLiveRoomManager> manager_ =
        std::make_shared<QVTLiveRoomManager>(clock_, std::make_shared<UserDefaults>(temp_.path() / "d.json"));
    QVTClassRoomContextPtr context_ = std::make_shared<QVTClassRoomContext>();
    std::shared_ptr<PaneDelegateLog> roomScreen_ = std::make_shared<PaneDelegateLog>();
    std::shared_ptr<TeacherKitEvents> teacherEvents_ = std::make_shared<TeacherKitEvents>();
    std::shared_ptr<QVTLiveStreamEventHub> hub_ = std::make_shared<QVTLiveStreamEventHub>();
    DisposeBag bag_;
    std::shared_ptr<TRTCCloud> teacherKit_;
    std::shared_ptr<QVTTRTCLiveStream> backEnd_;
    std::shared_ptr<QVTLiveRoom> room_;
    std::shared_ptr<TeacherSeatPane> pane_;
};

TEST_F(VideoPaneMediaTest, TheTeachersPublishedCameraReachesTheTeachersSeat) {
    ASSERT_NO_FATAL_FAILURE(teacherPublishes());
    ASSERT_NO_FATAL_FAILURE(studentJoins());

    // The teacher's camera is announced; the pane plays it filled into the teacher's seat.
    QVTLRAddStreamMessage added;
    added.actorId = "T1";
    added.actorName = "Teacher";
    added.actorType = 2;
    added.streamUrl = "T1_1";
    added.streamType = QVTLiveStreamKindCamera;
    room_->playingVM()->handleAddStreamMessage(added);
    auto teacher = room_->playingVM()->userWithStreamId("T1_1");
    ASSERT_TRUE(teacher);
    EXPECT_EQ(teacher->view(), pane_->teacherSeat);
    EXPECT_FALSE(pane_->uidToStatusModelDict.at("T1")->isScreenSharing.get());

    // The back-end reports it playing (told to the room screen: not an "ext" stream) and the seat
    // shows the teacher's pictures.
    const auto playingReports = [&] {
        std::vector<std::string> out;
        for (const auto& call : roomScreen_->calls)
            if (call.rfind("playing", 0) == 0) out.push_back(call);
        return out;
    };
    ASSERT_TRUE(runUntil([&] {
        advance(0.1);
        auto frames = framesIn(pane_->teacherSeat);
        return !playingReports().empty() && frames && frames->currentFrame();
    })) << boost::json::serialize(media_.command({{"cmd", "mediaState"}}));
    EXPECT_EQ(playingReports(), std::vector<std::string>{"playing ext=0"});
    EXPECT_TRUE(teacher->playing);
    EXPECT_TRUE(!roomScreen_->share || roomScreen_->share->subviews().empty());  // no screen share shown

    // The camera going away empties the seat.
    pane_->onRemovePlayingUser(teacher, QVTLiveStreamKindCamera);
    EXPECT_FALSE(framesIn(pane_->teacherSeat));
}

}  // namespace
}  // namespace qvt
