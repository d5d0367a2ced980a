#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "LiveStreamSDK/Core/QVTLoopbackLiveStream.h"

#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <functional>

namespace qvt {
namespace {

struct StatusRecorder : QVTRoomVMDelegate {
    std::vector<std::uint64_t> statuses;
    void onUpdateLiveStreamStatus(std::uint64_t status) override { statuses.push_back(status); }
};

struct ManagerRecorder : QVTLiveStreamManagerDelegate {
    std::vector<std::string> events;
    void onLeaveChannelSuccess() override { events.push_back("left"); }
    void onJoinChannel(const std::optional<QVTError>& error) override {
        events.push_back(error ? "join-error " + std::to_string(error->code()) : "joined");
    }
    void onChangeLiveStreamTypeFrom(std::uint64_t from, std::uint64_t to) override {
        events.push_back("change " + std::to_string(from) + "->" + std::to_string(to));
    }
    void onRecvMediaSideInfoWithData(const std::string& data, const std::string& stream) override {
        events.push_back("side " + data + " @" + stream);
    }
};

QVTClassCloudConfig classConfig() {
    QVTClassCloudConfig c;
    c.seatResolution = "320*240";
    c.seatFps = 15;
    c.seatCaptureBitrate = 200000;
    c.previewResolution = "640*480";
    c.previewCaptureFps = 20;
    c.previewCaptureBitrate = 500000;
    c.highQualityResolution = "1280*720";
    c.highQualityCaptureFps = 25;
    c.highQualityCaptureBitrate = 1500000;
    c.gatherEncodedResolution = "161*121";
    c.gatherCaptureFps = 10;
    c.gatherCaptureBitrate = 100000;
    return c;
}

class LiveStreamManagerTest : public testing::ClockTest {
public:
    LiveStreamManagerTest() {
        auto teacher = QVTUser::initWithUIDToken("T1", "", "Teacher", "", 2);
        info_ = QVTRoomInfo::initWithRoomID("R1", "A1", "Class", teacher, 2, 2, 15);
        streamUser_ = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("S1", "tok", "Lin", "", 1));
        recordingVM_ = QVTRecordingVM::initWithRoomInfo(info_, streamUser_);
        playingVM_ = QVTPlayingVM::initWithRoomInfo(info_, streamUser_);
        roomVM_ = QVTRoomVM::initWithRoom(nullptr, nullptr, QVTLiveServices());
        roomVM_->setDelegate(statuses_);
    }

    std::shared_ptr<QVTLiveStreamManager> make(std::uint64_t type) {
        auto m = QVTLiveStreamManager::initWithLiveStreamType(type, std::make_shared<QVTLiveStreamConfig>(),
                                                              std::make_shared<QVTClassCloudConfig>(classConfig()),
                                                              recordingVM_, playingVM_, roomVM_, nullptr, nullptr);
        m->setDelegate(events_);
        return m;
    }
    void settle(TimeInterval seconds = 0) {
        MainQueue::shared()->poll();
        if (seconds > 0) advance(seconds);
        MainQueue::shared()->poll();
    }
    std::shared_ptr<QVTLoopbackLiveStream> loopback(const std::shared_ptr<QVTLiveStreamManager>& m) {
        return std::dynamic_pointer_cast<QVTLoopbackLiveStream>(m->liveStream());
    }

    QVTRoomInfo info_;
    std::shared_ptr<QVTLiveStreamUser> streamUser_;
    std::shared_ptr<QVTRecordingVM> recordingVM_;
    std::shared_ptr<QVTPlayingVM> playingVM_;
    std::shared_ptr<QVTRoomVM> roomVM_;
    std::shared_ptr<StatusRecorder> statuses_ = std::make_shared<StatusRecorder>();
    std::shared_ptr<ManagerRecorder> events_ = std::make_shared<ManagerRecorder>();
};

struct StatusCase {
    const char* name;
    std::uint64_t type;
    std::function<void(LiveStreamManagerTest&, QVTLiveStreamManager&)> run;
    std::vector<std::uint64_t> statuses;
    std::vector<std::string> events;
};

TEST_F(LiveStreamManagerTest, StatusesAndDelegateCallsFollowTheChannel) {
    using T = LiveStreamManagerTest;
    const std::vector<StatusCase> cases = {
        {"join", 2, [](T& t, QVTLiveStreamManager& m) { m.joinChannel("R1", "S1", "Lin", true); t.settle(); },
         {1, 2, 6}, {"joined"}},
        {"failed join is tried again after a second", 2,
         [](T& t, QVTLiveStreamManager& m) {
             m.joinChannel("R1", "S1", "Lin", true);
             t.loopback(m.shared_from_this())->failNextJoin(QVTError("engine", 7));
             t.settle();
             t.settle(0.9);
             EXPECT_EQ(t.statuses_->statuses.size(), 2u);
             t.settle(0.1);
         },
         {1, 2, 3, 6}, {"join-error 7", "joined"}},
        {"leave", 3,
         [](T& t, QVTLiveStreamManager& m) {
             m.joinChannel("R1", "S1", "Lin", true);
             t.settle();
             auto stream = t.loopback(m.shared_from_this());
             stream->startServerRecording();
             m.leaveChannel();
             EXPECT_FALSE(stream->isServerRecording());
             EXPECT_FALSE(stream->isPublishing());
             t.settle();
             EXPECT_FALSE(stream->inChannel());
             EXPECT_EQ(m.liveStream(), nullptr);
         },
         {1, 2, 6, 5}, {"joined", "left"}},
        {"leave without a channel still answers", 2,
         [](T& t, QVTLiveStreamManager& m) {
             m.leaveChannel();
             t.settle();
         },
         {5}, {"left"}},
        {"engine change leaves and joins with the new engine", 2,
         [](T& t, QVTLiveStreamManager& m) {
             m.joinChannel("R1", "S1", "Lin", true);
             t.settle();
             auto old = t.loopback(m.shared_from_this());
             m.changeLiveStreamType(3, std::make_shared<QVTZundraLiveStreamConfig>());
             t.settle();
             EXPECT_FALSE(old->inChannel());
             ASSERT_TRUE(m.liveStream());
             EXPECT_EQ(m.liveStream()->liveStreamType(), 3u);
             EXPECT_EQ(m.targetLiveStreamType(), 3u);
             EXPECT_EQ(t.recordingVM_->liveStream(), m.liveStream());
         },
         {1, 2, 6, 4, 5, 1, 2, 6}, {"joined", "change 2->3", "joined"}},
        {"change to the target type does nothing", 2,
         [](T& t, QVTLiveStreamManager& m) {
             m.joinChannel("R1", "S1", "Lin", true);
             t.settle();
             m.changeLiveStreamType(2, nullptr);
             t.settle();
         },
         {1, 2, 6}, {"joined"}},
        {"lost channel is joined again", 2,
         [](T& t, QVTLiveStreamManager& m) {
             m.joinChannel("R1", "S1", "Lin", true);
             t.settle();
             t.loopback(m.shared_from_this())->dropChannel();
             t.settle();
             t.settle(1);
         },
         {1, 2, 6, 3, 6}, {"joined", "joined"}},
        {"blank ids and a second join do nothing", 2,
         [](T& t, QVTLiveStreamManager& m) {
             m.joinChannel("", "S1", "Lin", true);
             m.joinChannel("R1", " ", "Lin", true);
             t.settle();
             EXPECT_EQ(m.liveStream(), nullptr);
             m.joinChannel("R1", "S1", "Lin", true);
             m.joinChannel("R1", "S1", "Lin", true);
             t.settle();
             EXPECT_EQ(t.loopback(m.shared_from_this())->joinCount(), 1);
         },
         {1, 2, 6}, {"joined"}},
        {"a large class on TRTC joins its RTC room on demand", 2,
         [](T& t, QVTLiveStreamManager& m) {
             m.joinChannel("R1", "S1", "Lin", false);
             t.settle();
             EXPECT_TRUE(t.events_->events.empty());
             m.joinRoomForLargeClass();
             t.settle();
             m.leaveRoomForLargeClass();
             t.settle();
             ASSERT_TRUE(m.liveStream());
             EXPECT_TRUE(t.loopback(m.shared_from_this())->prepared());
         },
         {1, 2, 6}, {"joined", "left"}},
        {"no back-end for the service", 0,
         [](T& t, QVTLiveStreamManager& m) {
             m.joinChannel("R1", "S1", "Lin", true);
             t.settle();
         },
         {}, {"join-error 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        statuses_->statuses.clear();
        events_->events.clear();
        auto manager = make(c.type);
        c.run(*this, *manager);
        EXPECT_EQ(statuses_->statuses, c.statuses);
        EXPECT_EQ(events_->events, c.events);
        manager.reset();
        settle();
    }
}

TEST_F(LiveStreamManagerTest, RejoinDelaysDoubleUpToTheirLimit) {
    auto manager = make(2);
    manager->joinChannel("R1", "S1", "Lin", true);
    auto stream = loopback(manager);
    for (int i = 0; i < 7; ++i) stream->failNextJoin(QVTError("engine", 7));
    settle();
    std::vector<int> joinsAfter;
    for (TimeInterval wait : {1.0, 2.0, 4.0, 8.0, 16.0, 30.0, 30.0}) {
        settle(wait - 0.01);
        joinsAfter.push_back(stream->joinCount());
        settle(0.01);
    }
    settle();
    EXPECT_EQ(joinsAfter, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(stream->joinCount(), 8);
    EXPECT_TRUE(stream->inChannel());
    EXPECT_EQ(roomVM_->liveStreamStatus(), 6u);
}

TEST_F(LiveStreamManagerTest, LeavingStopsTheRejoins) {
    auto manager = make(2);
    manager->joinChannel("R1", "S1", "Lin", true);
    auto stream = loopback(manager);
    stream->failNextJoin(QVTError("engine", 7));
    settle();
    manager->leaveChannel();
    settle(5);
    EXPECT_EQ(stream->joinCount(), 1);
    EXPECT_EQ(events_->events, (std::vector<std::string>{"join-error 7", "left"}));
}

struct PlayModeCase {
    std::uint64_t mode;
    std::uint64_t type;
    CGSize size;
    std::uint64_t fps;
    std::uint64_t bitRate;
};

TEST_F(LiveStreamManagerTest, PlayModeTakesTheClassSettingsOfThatMode) {
    const std::vector<PlayModeCase> cases = {
        {1, 2, {1280, 720}, 25, 1500},   {1, 1, {1280, 720}, 25, 1500000}, {3, 3, {640, 480}, 20, 500},
        {3, 1, {640, 480}, 20, 500000},  {4, 2, {162, 122}, 10, 100},      {4, 1, {162, 122}, 10, 100000},
        {2, 3, {320, 240}, 15, 200},     {9, 1, {320, 240}, 15, 200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " type " + std::to_string(c.type));
        streamUser_->playMode = c.mode == 2 ? 1 : 2;  // start from another mode
        auto manager = make(c.type);
        manager->joinChannel("R1", "S1", "Lin", true);
        settle();
        manager->changeRecordStreamPlayMode(c.mode);
        const auto& config = *manager->streamConfig();
        EXPECT_EQ(config.captureResolution, c.size);
        EXPECT_EQ(config.encodeResolution, c.size);
        EXPECT_EQ(config.fps, c.fps);
        EXPECT_EQ(config.bitRate, c.bitRate);
        EXPECT_EQ(streamUser_->playMode, c.mode);
        auto stream = loopback(manager);
        ASSERT_EQ(stream->publishConfigs().size(), 1u);
        EXPECT_EQ(stream->publishConfigs()[0], manager->streamConfig());
        manager.reset();
        settle();
    }
}

TEST_F(LiveStreamManagerTest, PlayModeAlreadyInUseOrNoConfigurationChangesNothing) {
    auto manager = make(2);
    manager->joinChannel("R1", "S1", "Lin", true);
    settle();
    manager->changeRecordStreamPlayMode(2);  // the stream user's mode
    EXPECT_TRUE(loopback(manager)->publishConfigs().empty());
    EXPECT_EQ(manager->streamConfig()->fps, 0u);

    auto bare = QVTLiveStreamManager::initWithLiveStreamType(2, std::make_shared<QVTLiveStreamConfig>(), nullptr,
                                                             recordingVM_, playingVM_, roomVM_, nullptr, nullptr);
    bare->changeRecordStreamPlayMode(1);
    EXPECT_EQ(bare->currentPlayMode(), 2u);
}

TEST_F(LiveStreamManagerTest, OnlyTheTeachersStreamMayCarrySideInformation) {
    auto manager = make(2);
    manager->joinChannel("R1", "S1", "Lin", true);
    settle();
    auto stream = loopback(manager);
    stream->receiveMediaSideInfo("t", "_R1_T1_1");
    stream->receiveMediaSideInfo("app", "A1_R1_A1_T1_1");
    stream->receiveMediaSideInfo("student", "_R1_S2_1");
    stream->receiveMediaSideInfo("short", "T1_1");
    stream->receiveMediaSideInfo("blank", "");
    settle();
    EXPECT_EQ(events_->events,
              (std::vector<std::string>{"joined", "side t @_R1_T1_1", "side app @A1_R1_A1_T1_1"}));
}

}  // namespace
}  // namespace qvt
