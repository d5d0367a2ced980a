#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "LiveStreamSDK/Core/QVTLiveStreamConfig.h"
#include "LiveStreamSDK/Core/QVTLiveStreamFactory.h"
#include "LiveStreamSDK/Core/QVTLoopbackLiveStream.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvt {
namespace {

QVTLiveStreamConfig filledBase() {
    QVTLiveStreamConfig c;
    c.fps = 15;
    c.appId = "sdk-app";
    c.captureResolution = {640, 480};
    c.encodeResolution = {320, 240};
    c.gatherCaptureFps = 10;
    c.gatherCaptureBitrate = 300000;
    c.gatherResolution = {160, 120};
    c.enableSoftAEC = true;
    c.rtmpRecordUrl = "rtmp://record";
    c.enablePreviewMirror = true;
    c.bitRate = 500000;
    c.streamCount = 6;
    c.musicmodel = true;
    c.enableCaptureMirror = true;
    return c;
}

TEST(LiveStreamConfigTest, EngineConfigurationsCopyEveryBaseFieldAndStartTheirOwnEmpty) {
    const QVTLiveStreamConfig base = filledBase();

    auto zundra = QVTZundraLiveStreamConfig::configWithLiveStreamConfig(base);
    auto trtc = QVTTRTCLiveStreamConfig::configWithLiveStreamConfig(base);
    auto zego = QVTZegoLiveStreamConfig::configWithLiveStreamConfig(base);

    EXPECT_EQ(static_cast<const QVTLiveStreamConfig&>(*zundra), base);
    // The TRTC record takes every field but the stream count.
    auto baseWithoutCount = base;
    baseWithoutCount.streamCount = 0;
    EXPECT_EQ(static_cast<const QVTLiveStreamConfig&>(*trtc), baseWithoutCount);
    EXPECT_EQ(static_cast<const QVTLiveStreamConfig&>(*zego), base);
    EXPECT_TRUE(zundra->streamId.empty() && zundra->roomId.empty());
    EXPECT_TRUE(trtc->appSignKey.empty());
    EXPECT_FALSE(zego->hardwareDecoder);

    // The engine record is its own: changing it leaves the base alone, and copies keep the kind.
    trtc->bitRate = 500;
    EXPECT_EQ(base.bitRate, 500000u);
    auto copy = trtc->copy();
    ASSERT_NE(dynamic_cast<QVTTRTCLiveStreamConfig*>(copy.get()), nullptr);
    EXPECT_EQ(copy->bitRate, 500u);
}

TEST(LiveStreamConfigTest, DescriptionsNeverCarryTheSignature) {
    auto trtc = QVTTRTCLiveStreamConfig::configWithLiveStreamConfig(filledBase());
    trtc->appSignKey = "eJyrVkrOSS0qUbJSKkotSs7PSylRsjIyMDCwMDAxNDMyNjPRM7Y0sQBpSExJzUvPzC";
    auto zego = QVTZegoLiveStreamConfig::configWithLiveStreamConfig(filledBase());
    zego->appSignKey = "0x1f,0x2e,0x3d-zego-secret";

    for (const std::string& text : {trtc->description(), zego->description()}) {
        EXPECT_EQ(text.find("eJyrVkrOSS0q"), std::string::npos) << text;
        EXPECT_EQ(text.find("zego-secret"), std::string::npos) << text;
        EXPECT_NE(text.find("appSignKey:***"), std::string::npos) << text;
        EXPECT_NE(text.find("appId:sdk-app"), std::string::npos) << text;
    }
}

// Records what a back-end tells its owner.
struct Recorder : QVTLiveStreamDelegate {
    std::vector<std::string> events;
    void liveStreamDidJoinChannel(QVTLiveStream&, const std::optional<QVTError>& error) override {
        events.push_back(error ? "join-error " + std::to_string(error->code()) : "join");
    }
    void liveStreamDidLeaveChannel(QVTLiveStream&) override { events.push_back("leave"); }
    void liveStreamDidReceiveMediaSideInfo(QVTLiveStream&, const std::string& data,
                                           const std::string& streamId) override {
        events.push_back("side " + data + " @" + streamId);
    }
};

class LoopbackLiveStreamTest : public testing::ClockTest {
protected:
    void SetUp() override { QVTLoopbackLiveStream::setDefaultDelay(0.5); }
    void TearDown() override { QVTLoopbackLiveStream::setDefaultDelay(0); }

    std::shared_ptr<QVTLoopbackLiveStream> make(std::uint64_t type = 2) {
        auto base = QVTLiveStream::liveStreamWithType(type, std::make_shared<QVTLiveStreamConfig>());
        auto stream = std::dynamic_pointer_cast<QVTLoopbackLiveStream>(base);
        if (stream) stream->setDelegate(recorder_);
        return stream;
    }
    void settle(TimeInterval seconds = 0.5) {
        advance(seconds);
        MainQueue::shared()->poll();
    }

    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(LoopbackLiveStreamTest, JoinsAndLeavesOnTheClock) {
    auto stream = make(3);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->liveStreamType(), 3u);

    stream->joinChannel("room-uuid", "1001", "Lin", true);
    settle(0.4);
    EXPECT_TRUE(recorder_->events.empty());
    settle(0.1);
    EXPECT_EQ(recorder_->events, std::vector<std::string>{"join"});
    EXPECT_TRUE(stream->inChannel());
    EXPECT_TRUE(stream->isPublishing());

    stream->leaveChannel();
    settle();
    EXPECT_EQ(recorder_->events, (std::vector<std::string>{"join", "leave"}));
    EXPECT_FALSE(stream->inChannel());
    EXPECT_FALSE(stream->isPublishing());
}

TEST_F(LoopbackLiveStreamTest, InjectedJoinFailureIsReportedAndTheNextAttemptEnters) {
    auto stream = make();
    stream->failNextJoin(QVTError("test", 42));
    stream->joinChannel("c", "u", "n", true);
    settle();
    EXPECT_FALSE(stream->inChannel());
    stream->joinRoomForLargeClass();
    settle();
    EXPECT_EQ(recorder_->events, (std::vector<std::string>{"join-error 42", "join"}));
}

TEST_F(LoopbackLiveStreamTest, PreparedOnlyUntilTheLargeClassRoomIsEntered) {
    auto stream = make(2);
    stream->joinChannel("c", "u", "n", false);
    settle();
    EXPECT_TRUE(recorder_->events.empty());
    stream->joinRoomForLargeClass();
    settle();
    stream->leaveRoomForLargeClass();
    settle();
    EXPECT_EQ(recorder_->events, (std::vector<std::string>{"join", "leave"}));
    EXPECT_TRUE(stream->prepared());
}

TEST_F(LoopbackLiveStreamTest, LeavingBeforeTheJoinLandsAbandonsTheJoin) {
    auto stream = make();
    stream->joinChannel("c", "u", "n", true);
    stream->leaveChannel();
    settle();
    EXPECT_EQ(recorder_->events, std::vector<std::string>{"leave"});
    EXPECT_FALSE(stream->inChannel());
}

TEST_F(LoopbackLiveStreamTest, NothingArrivesFromABackEndThatIsGone) {
    auto stream = make();
    stream->joinChannel("c", "u", "n", true);
    stream->receiveMediaSideInfo("x", "s");
    stream.reset();
    settle();
    EXPECT_TRUE(recorder_->events.empty());
}

TEST_F(LoopbackLiveStreamTest, SideInformationReachesTheDelegate) {
    auto stream = make();
    stream->receiveMediaSideInfo("{\"api\":\"x\"}", "_room_teacher_1");
    settle();
    EXPECT_EQ(recorder_->events, std::vector<std::string>{"side {\"api\":\"x\"} @_room_teacher_1"});
}

TEST_F(LoopbackLiveStreamTest, UnknownTypesGetNoBackEndAndRegisteredFactoriesAreUsed) {
    EXPECT_EQ(QVTLiveStream::liveStreamWithType(0, nullptr), nullptr);
    EXPECT_EQ(QVTLiveStream::liveStreamWithType(4, nullptr), nullptr);

    std::shared_ptr<QVTLiveStream> made;
    QVTLiveStream::registerBackEnd(1, [&](std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config) {
        made = QVTLoopbackLiveStream::make(type, std::move(config));
        return made;
    });
    auto config = std::make_shared<QVTZegoLiveStreamConfig>();
    auto stream = QVTLiveStream::liveStreamWithType(1, config);
    QVTLiveStream::registerBackEnd(1, nullptr);
    EXPECT_EQ(stream, made);
    EXPECT_EQ(stream->config(), config);
}

// Each factory makes only from its own makers: two rooms' factories and the shared one never mix.
TEST(LiveStreamFactoryTest, MakesFromItsOwnMakersOnly) {
    struct Made : QVTLiveStream {
        explicit Made(std::shared_ptr<QVTLiveStreamConfig> config) : QVTLiveStream(std::move(config)) {}
    };
    std::vector<std::string> calls;
    auto maker = [&](const char* who) {
        return [&calls, who](std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config) -> std::shared_ptr<QVTLiveStream> {
            calls.push_back(std::string(who) + ":" + std::to_string(type));
            return std::make_shared<Made>(std::move(config));
        };
    };
    auto none = [](std::uint64_t, std::shared_ptr<QVTLiveStreamConfig>) -> std::shared_ptr<QVTLiveStream> { return nullptr; };
    QVTLiveStreamFactory a({{1, maker("a")}, {2, maker("a")}});
    QVTLiveStreamFactory b({{2, maker("b")}, {3, none}});

    struct Case {
        const char* name;
        const QVTLiveStreamFactory& factory;
        std::uint64_t type;
        bool made;
        const char* call;  // the maker that ran, "" for none
    };
    const Case cases[] = {
        {"a's own line", a, 1, true, "a:1"},
        {"the same line in each factory", a, 2, true, "a:2"},
        {"the other factory's maker", b, 2, true, "b:2"},
        {"a line a has no maker for", a, 3, false, ""},
        {"a maker that makes nothing", b, 3, false, ""},
        {"a line b has no maker for", b, 1, false, ""},
    };
    QVTLiveStream::registerBackEnd(1, maker("shared"));
    for (const auto& c : cases) {
        calls.clear();
        auto config = std::make_shared<QVTLiveStreamConfig>();
        auto stream = c.factory.make(c.type, config);
        EXPECT_EQ(stream != nullptr, c.made) << c.name;
        if (stream) {
            EXPECT_EQ(stream->liveStreamType(), c.type) << c.name;
            EXPECT_EQ(stream->config(), config) << c.name;
        }
        const std::vector<std::string> expected = *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{};
        EXPECT_EQ(calls, expected) << c.name;
    }
    // The shared factory (the static operations) has only what was registered there.
    calls.clear();
    EXPECT_TRUE(QVTLiveStream::hasBackEnd(1));
    EXPECT_FALSE(QVTLiveStream::hasBackEnd(2));
    QVTLiveStream::liveStreamWithLiveStreamType(1, nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"shared:1"});
    QVTLiveStream::registerBackEnd(1, nullptr);
    EXPECT_FALSE(QVTLiveStreamFactory::shared()->has(1));
}

}  // namespace
}  // namespace qvt
