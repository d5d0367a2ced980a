/*
 * Checks the stream base class and the network records that go with it. The factory tests ask for
 * types with and without a registered maker and look at the object that comes back, then show that
 * the plain base refuses work without reporting to its delegate. MirrorProbe overrides the one
 * hook the mirror setters call, so the order of storing and applying can be seen. The record tests
 * fill one of each engine's kind, copy it through the base interface and compare.
 */
#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "LiveStreamSDK/Core/QVTLiveStreamNetworkInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

// Records the order of mirror applications.
class MirrorProbe : public QVTLiveStream {
public:
    // Upper case means on: P for preview, C for capture. The flags are read back at the moment of
    // the call, so the text shows whether a setter stored its value before applying it.
    void changeMirrorMode() override {
        applied.push_back(std::string(isPreviewMirrorMode() ? "P" : "p") + (isCaptureMirrorMode() ? "C" : "c"));
    }
    std::vector<std::string> applied;
};

class JoinRecorder : public QVTLiveStreamDelegate {
public:
    void onJoinChannel(const std::string&, const std::optional<QVTError>&) override { ++joins; }
    int joins = 0;
};

TEST(LiveStreamFactoryTest, TypesWithoutAKitGetAnInertBaseThatKeepsTheType) {
    struct Case {
        std::uint64_t type;
        bool registeredMaker;
    };
    // Type 2 comes twice, without and with a maker, so the differing result can come from the
    // registration alone.
    for (const Case c : {Case{0, false}, Case{4, false}, Case{77, false}, Case{2, false}, Case{2, true}}) {
        SCOPED_TRACE(c.type);
        std::shared_ptr<QVTLiveStream> made;
        if (c.registeredMaker) {
            QVTLiveStream::registerBackEnd(c.type, [&](std::uint64_t, std::shared_ptr<QVTLiveStreamConfig>) {
                // The probe is made without being told its type, yet the stream answers with it
                // below, so the factory sets the type on what a maker returns.
                made = std::make_shared<MirrorProbe>();
                return made;
            });
        }
        auto stream = QVTLiveStream::liveStreamWithLiveStreamType(c.type, std::make_shared<QVTLiveStreamConfig>());
        // The registrations outlive the test and this maker refers to locals, so it has to be
        // taken out here. Registering null does that.
        QVTLiveStream::registerBackEnd(c.type, nullptr);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->liveStreamType(), c.type);
        // Without a maker, made stays null while the stream is a real object, so the two differ.
        EXPECT_EQ(stream == made, c.registeredMaker);
    }
}

TEST(LiveStreamFactoryTest, TheInertBaseAnswersFixedValuesAndNeverReportsAJoin) {
    // A null configuration is accepted as well, and the caller still gets an object it can call.
    auto stream = QVTLiveStream::liveStreamWithLiveStreamType(0, nullptr);
    auto recorder = std::make_shared<JoinRecorder>();
    stream->setDelegate(recorder);
    stream->joinChannel("room", "u", "n", true);
    stream->joinChannel("room", "u", "n");
    stream->joinRoomForLargeClass();
    EXPECT_EQ(recorder->joins, 0);
    EXPECT_FALSE(stream->isInChannel());
    EXPECT_FALSE(stream->startPublish("s_1"));
    EXPECT_FALSE(stream->isPublishing());
    EXPECT_FALSE(stream->startPlayStream("t_1", nullptr, 0));
    EXPECT_FALSE(stream->startServerRecordWithStreamId("r"));
    EXPECT_FALSE(stream->setCameraPosition(0));
    EXPECT_FALSE(stream->isEnableMicrophone());
    EXPECT_FALSE(stream->isEnableCamera());
    // The one request here that answers true.
    EXPECT_TRUE(stream->rotateCaptureWithOrientation(1));
}

// The second call sets capture to false, which it already was, and still applies: "Pc" appears
// twice. Then come "PC" for the change and "PC" again for the repeated preview setting.
TEST(LiveStreamFactoryTest, EachMirrorSetterStoresThenReappliesBothFlagsEvenWhenUnchanged) {
    MirrorProbe probe;
    probe.setPreviewMirrorMode(true);
    probe.setCaptureMirrorMode(false);
    probe.setCaptureMirrorMode(true);
    probe.setPreviewMirrorMode(true);
    EXPECT_EQ(probe.applied, (std::vector<std::string>{"Pc", "Pc", "PC", "PC"}));
}

TEST(LiveStreamNetworkInfoTest, AFreshRecordPrintsEveryRateAsNotReported) {
    QVTLiveStreamNetworkInfo info;
    EXPECT_TRUE(info.audioState && info.videoState);
    // A value of -1 stands for not reported, so a true zero can be told from no data. Network
    // quality is the exception and starts at 0.
    EXPECT_EQ(info.description(),
              "速度:-1.000000, 丢包率:-1, 延迟:-1, 网络质量:0, fps：-1.000000, 视频码率: -1.000000，"
              "视频帧率: -1.000000，音频码率: -1.000000，音频帧率: -1.000000");
}

TEST(LiveStreamNetworkInfoTest, CopiesKeepTheKindTheSharedFieldsAndOnlyTheStatisticCount) {
    // Sets values unlike those of a fresh record, so a field that copy() forgot would show.
    // videoState is left at its initial true.
    auto fill = [](QVTLiveStreamNetworkInfo& i) {
        i.bitrate = 320;
        i.lostRate = 3;
        i.delay = 45;
        i.netQuality = 2;
        i.fps = 15;
        i.vkbps = 300;
        i.vfps = 14.5;
        i.akbps = 20;
        i.afps = 50;
        i.audioState = false;
        i.resolution = {320, 240};
    };
    // The description covers the printed numbers; the two states and the resolution are not in it
    // and are compared separately.
    auto sameShared = [](const QVTLiveStreamNetworkInfo& a, const QVTLiveStreamNetworkInfo& b) {
        return a.description() == b.description() && a.audioState == b.audioState &&
               a.videoState == b.videoState && a.resolution == b.resolution;
    };

    QVTTRTCLiveStreamNetworkInfo trtc;
    fill(trtc);
    trtc.onStatisticCount = 7;
    trtc.audioTotalBlockTime = 300;
    trtc.videoTotalBlockTime = 900;
    // copy() returns the base type, so the cast proves that the engine's own kind was kept.
    auto trtcCopy = std::dynamic_pointer_cast<QVTTRTCLiveStreamNetworkInfo>(trtc.copy());
    ASSERT_TRUE(trtcCopy);
    EXPECT_TRUE(sameShared(*trtcCopy, trtc));
    // The count of statistics goes along, while the block times start again from zero in the copy.
    EXPECT_EQ(trtcCopy->onStatisticCount, 7u);
    EXPECT_EQ(trtcCopy->audioTotalBlockTime, 0u);
    EXPECT_EQ(trtcCopy->videoTotalBlockTime, 0u);

    QVTZegoLiveStreamNetworkInfo zego;
    fill(zego);
    zego.audioBreakStartTime = 10.0;
    zego.videoBreakStartTime = 11.0;
    auto zegoCopy = std::dynamic_pointer_cast<QVTZegoLiveStreamNetworkInfo>(zego.copy());
    ASSERT_TRUE(zegoCopy);
    EXPECT_TRUE(sameShared(*zegoCopy, zego));
    // A break under way belongs to the record that saw it begin, so the copy has no start times.
    EXPECT_FALSE(zegoCopy->audioBreakStartTime || zegoCopy->videoBreakStartTime);

    QVTZundraLiveStreamNetworkInfo zundra;
    fill(zundra);
    zundra.videoTotalBlockTime = 5;
    auto zundraCopy = std::dynamic_pointer_cast<QVTZundraLiveStreamNetworkInfo>(zundra.copy());
    ASSERT_TRUE(zundraCopy);
    EXPECT_TRUE(sameShared(*zundraCopy, zundra));
    EXPECT_EQ(zundraCopy->videoTotalBlockTime, 0u);
}

}  // namespace
}  // namespace qvt
