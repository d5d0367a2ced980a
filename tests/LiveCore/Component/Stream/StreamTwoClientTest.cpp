// Two students in one class, each with a stream manager on the TRTC line: what one publishes through
// its recording view model is announced over the real control channel (the classroom service's
// "/control" namespace) and played by the other's playing view model through the real local media
// service, frames and all.

#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "LiveStreamSDK/TRTC/QVTTRTCLiveStream.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "support/ServerProcess.h"
#include "support/MediaServiceProcess.h"
#include "support/TRTCTestKit.h"
#include "support/TestSupport.h"
#include "support/LiveCoreSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

QVTRoomInfo classInfo() {
    auto teacher = QVTUser::initWithUIDToken(std::string("T1"), std::string("teacher-token"), std::string("Teacher"),
                                             std::string(), QVTUserRoleTeacher);
    auto info = QVTRoomInfo::initWithRoomID(std::string("R1"), std::string("app1"), std::string("Class"), teacher,
                                            QVTCoreRoomTypeSmallClass, QVTClassStatusInClass, 15);
    info.setRoomUUID("R1-uuid");
    return info;
}

struct Seen : QVTPlayingVMDelegate, QVTRecordingVMDelegate {
    std::vector<std::shared_ptr<QVTLiveStreamUser>> added;
    std::vector<std::string> playing;
    int published = 0;
    void onAddPlayingUser(const User& user, std::uint64_t) override { added.push_back(user); }
    void didPlayingUserSuccess(const User& user) override { playing.push_back(user ? user->user.uid() : "nil"); }
    void didPublishSuccess() override { ++published; }
};

// One participant: control channel, message center, the two view models and the stream manager.
struct Student {
    std::shared_ptr<QVTMessageChannel> channel;
    std::shared_ptr<QVTMessageChannelDelegateProxy> proxy;
    std::shared_ptr<QVTLiveMessageCenter> center;
    std::shared_ptr<QVTRecordingVM> recording;
    std::shared_ptr<QVTPlayingVM> playing;
    std::shared_ptr<QVTRoomVM> roomVM;
    std::shared_ptr<QVTLiveStreamManager> manager;
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    bool joined = false;
};

class StreamTwoClientTest : public testing::ClockTest {
protected:
    StreamTwoClientTest() {
        QVTFilterMsgModel::shareInstance()->clearAll();
        testing::ServerProcess::Options options;
        options.engine = "v2";
        options.pingInterval = 100000000;  // no heartbeat while the manual clock moves
        control_ = std::make_unique<testing::ServerProcess>(options);
        control_->start();
        // Each back-end gets its own kit on the local media service.
        factory_->setMaker(2, [this](std::uint64_t, std::shared_ptr<QVTLiveStreamConfig> config) {
            TRTCCloud::Options o;
            o.clock = clock_;
            o.main = MainQueue::shared();
            o.endpoint = media_.endpoint().text();
            return QVTTRTCLiveStream::initWithConfig(config, {TRTCCloud::make(o), clock_, MainQueue::shared()});
        });
    }
    ~StreamTwoClientTest() override {
        for (auto* s : {&a_, &b_}) {
            if (s->manager) s->manager->leaveChannel();
        }
        runUntil([&] { return !a_.manager->liveStream() && !b_.manager->liveStream(); });
        for (auto* s : {&a_, &b_}) {
            if (s->channel) s->channel->leaveRoom();
            *s = Student{};
        }
        MainQueue::shared()->poll();
        control_.reset();
        QVTFilterMsgModel::shareInstance()->clearAll();
    }

    void enter(Student& s, const std::string& uid) {
        const auto info = classInfo();
        const auto user = QVTUser::initWithUIDToken(uid, "tok-" + uid, "Student " + uid, std::string(), QVTUserRoleStudent);
        s.channel = QVTMessageChannel::channelWithServer(control_->url(),
                                                         QVTMessageRoomInfo::messageRoomInfoWithRoomInfo(info),
                                                         QVTMessageUser::messageUserWithUser(user));
        s.proxy = std::make_shared<QVTMessageChannelDelegateProxy>();
        s.channel->setDelegate(s.proxy);
        s.center = QVTLiveMessageCenter::initWithMessageChannel(s.channel, s.proxy, info, user, false, testing::processServices());
        s.proxy->signalFor<&QVTMessageChannelDelegate::didJoinRoom>().subscribeNext(
            [&s](const std::tuple<std::optional<QVTError>>& call) { s.joined = !std::get<0>(call); });
        s.channel->joinRoom();
        ASSERT_TRUE(runUntil([&] { return s.joined; })) << uid << " did not join the control channel";

        auto streamUser = QVTLiveStreamUser::initWithUser(user);
        s.recording = QVTRecordingVM::initWithRoomInfo(info, streamUser, testing::processServices());
        s.playing = QVTPlayingVM::initWithRoomInfo(info, streamUser, testing::processServices());
        s.recording->setDelegate(s.seen);
        s.playing->setDelegate(s.seen);
        s.recording->setUpMessageCenter(s.center);
        s.playing->setUpMessageCenter(s.center);
        s.roomVM = QVTRoomVM::initWithRoom(nullptr, nullptr, testing::processServices());
        s.roomVM->setRoomType(info.roomType());
        auto config = testing::smallTRTCConfig(media_.token(uid));
        s.manager = QVTLiveStreamManager::initWithLiveStreamType(2, config, std::make_shared<QVTClassCloudConfig>(),
                                                                 s.recording, s.playing, s.roomVM, nullptr, nullptr, testing::processServices());
        s.manager->setLiveStreamFactory(factory_);
        EXPECT_FALSE(s.manager->joinChannel(info.roomUUID(), uid, "Student " + uid, true));
    }

    testing::MediaServiceProcess media_;
    std::shared_ptr<QVTLiveStreamFactory> factory_ = std::make_shared<QVTLiveStreamFactory>();
    std::unique_ptr<testing::ServerProcess> control_;
    Student a_, b_;
};

TEST_F(StreamTwoClientTest, OnesPublishedStreamIsPlayedByTheOthersPlayingViewModel) {
    enter(a_, "S1");
    enter(b_, "S2");
    // Wishes until A's back-end is there: the camera shows in A's own tile and is published.
    auto ownTile = std::make_shared<UIView>(CGRect{0, 0, 160, 120});
    a_.recording->startPreview(ownTile, 1);
    a_.recording->startPublish();
    a_.recording->setRecordAudio(false);  // and the microphone stays off from the start
    ASSERT_TRUE(runUntil([&] { return a_.manager->isInChannel() && b_.manager->isInChannel(); }));
    EXPECT_EQ(a_.recording->liveStream(), a_.manager->liveStream());
    EXPECT_EQ(b_.playing->liveStream(), b_.manager->liveStream());

    // A's first camera frame confirms the publish; A announces its stream; B takes the announcement in.
    ASSERT_TRUE(runUntil([&] {
        advance(0.1);
        return a_.seen->published == 1 && !b_.seen->added.empty();
    }));
    auto user = b_.seen->added.front();
    EXPECT_EQ(user->user.uid(), "S1");
    EXPECT_EQ(user->streamId, "S1_1");
    EXPECT_EQ(b_.playing->userWithStreamId("S1_1"), user);

    // B plays it into a tile: the back-end reports it playing, and frames arrive.
    auto tile = std::make_shared<UIView>(CGRect{0, 0, 160, 120});
    b_.playing->startPlaying(user, tile, 1, QVTLiveStreamKindCamera);
    auto backEnd = std::dynamic_pointer_cast<QVTTRTCLiveStream>(b_.manager->liveStream());
    ASSERT_TRUE(backEnd);
    ASSERT_TRUE(runUntil([&] {
        advance(0.1);
        return !b_.seen->playing.empty() && backEnd->kit()->framesReceived() > 0;
    })) << boost::json::serialize(media_.command({{"cmd", "mediaState"}}));
    EXPECT_EQ(b_.seen->playing.front(), "S1");
    EXPECT_TRUE(user->playing);
    // The tile shows A's pictures.
    ASSERT_TRUE(runUntil([&] {
        advance(0.1);
        for (const auto& sub : tile->subviews()) {
            auto frames = std::dynamic_pointer_cast<VideoFrameView>(sub);
            if (frames && frames->currentFrame()) return true;
        }
        return false;
    }));
    // What the service relays of A: video, and no sound, as A wished before its back-end existed.
    const auto state = media_.command({{"cmd", "mediaState"}});
    const auto& streams = state.at("rooms").at("R1-uuid").at("streams").as_array();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("userId"), "S1");
    EXPECT_EQ(streams[0].at("videoMuted"), 0);
    EXPECT_EQ(streams[0].at("audioMuted"), 1);
    EXPECT_TRUE(a_.recording->isAudioMute());
}

}  // namespace
}  // namespace qvt
