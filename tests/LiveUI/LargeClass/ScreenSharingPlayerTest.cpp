// The class-stream player over a scripted kit: credentials on the first start only, the stop that
// always stops, the line-change reports.

#include "LiveUI/support/LCTestSupport.h"
#include "LiveUI/support/ScreenTest.h"

#include "Platform/UIKit/MBProgressHUD.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Starts a screen-sharing player on lines A and B, with a test factory supplying the live player
// underneath, then checks what reached the factory and what came back to the delegate. The factory
// keeps the configs it was asked for and the URLs its kit started, so results are read there or
// from the live player's own state. The fixture sets context, delegate, credentials and container
// first; a test changes what it needs before startPlayWithStreamInfo, because the first start
// builds the live player from those values. Playback is checked only after time has passed or the
// queue was pumped.
struct LineChangeRecorder : QVTScreenSharingDelegate {
    std::vector<std::string> changes;
    int buffers = 0;
    void onScreenSharingSeriousBuffer(QVTScreenSharingPlayer&) override { ++buffers; }
    void onScreenSharingAutoChangeLineStart(QVTScreenSharingPlayer&, const QVTLiveStreamInfoPtr& line) override {
        // A report without a line is kept as "?", so it fails the comparison of ids instead of
        // dereferencing null.
        changes.push_back(line ? line->lineId : "?");
    }
};

class ScreenSharingPlayerTest : public testing::ScreenTest {
protected:
    ScreenSharingPlayerTest() {
        player = std::make_shared<QVTScreenSharingPlayer>(factory.maker());
        player->context = context;
        player->delegate = recorder;
        player->lianMaiStreamSdkAppId = "app";
        player->lianMaiStreamSdkSignKey = "sign";
        // With this service the user signature from the context goes into the config; the Zego
        // test overrides it before its start.
        player->lianMaiStreamService = "trtc";
        context->trtcUserSig = "sig-1";
        container->setFrame(CGRectMake(0, 0, 320, 180));
        showView(container);
        endAfterTest(player);
    }

    testing::LCPlayerFactory factory;
    std::shared_ptr<QVTScreenSharingPlayer> player;
    std::shared_ptr<LineChangeRecorder> recorder = std::make_shared<LineChangeRecorder>();
    std::shared_ptr<UIView> container = std::make_shared<UIView>();
    QVTLiveStreamInfoPtr A = QVTLiveStreamInfo::initLineWithUrl("rtmp://a.test/live/s_1", "s_1", "7", 1);
    // The third argument comes back as lineId, so a report about B is recorded as "8".
    QVTLiveStreamInfoPtr B = QVTLiveStreamInfo::initLineWithUrl("rtmp://b.test/live/s_1", "s_1", "8", 2);
};

TEST_F(ScreenSharingPlayerTest, TheFirstStartMakesThePlayerWithTheClassCredentials) {
    player->startPlayWithStreamInfo(A, container, {A, B});
    passTime(0.1);
    ASSERT_EQ(factory.configs.size(), 1u);
    const auto& info = *factory.configs[0];
    EXPECT_EQ(info.appId.value_or(""), "app");
    EXPECT_EQ(info.appSignKey.value_or(""), "sign");
    EXPECT_EQ(info.uid, "U1");
    EXPECT_EQ(info.trtcUserSig.value_or(""), "sig-1");
    EXPECT_EQ(player->livePlayer()->configModel()->cmdId, "300");
    EXPECT_FALSE(player->livePlayer()->configModel()->autoUploadTMLog);
    EXPECT_EQ(factory.kit->starts, std::vector<std::string>{"rtmp://a.test/live/s_1"});
    EXPECT_TRUE(player->livePlayer()->isPlaying());
    // The second start reuses the player and plays the new line.
    player->lianMaiStreamSdkAppId = "other";
    // The app id changed just above could only show in a new config; the count staying at 1 proves
    // that none was made.
    player->startPlayWithStreamInfo(B, container, {A, B});
    passTime(0.1);
    EXPECT_EQ(factory.configs.size(), 1u);
    EXPECT_EQ(factory.kit->starts.back(), "rtmp://b.test/live/s_1");
}

TEST_F(ScreenSharingPlayerTest, ZegoGetsNoEngineCredentials) {
    player->lianMaiStreamService = "zego";
    // No time passes before the check, so the config has to be made inside this call.
    player->startPlayWithStreamInfo(A, container, {A});
    ASSERT_EQ(factory.configs.size(), 1u);
    EXPECT_FALSE(factory.configs[0]->trtcUserSig);
}

TEST_F(ScreenSharingPlayerTest, StopStopsTheStreamWhateverStateTheLineIsIn) {
    // A line still coming up (the kit has not reported it playing).
    factory.kit->delay = 2;
    // The kit's delay of 2 holds playback back, so the stop below arrives while the line is still
    // starting.
    player->startPlayWithStreamInfo(A, container, {A, B});
    pump();
    ASSERT_FALSE(player->livePlayer()->isPlaying());
    player->stop();
    EXPECT_TRUE(container->isHidden());
    // Three seconds outlast the delay of 2, so a start that survived the stop would have shown up
    // by now.
    passTime(3, 0.1);
    // The line that was coming up never plays.
    EXPECT_FALSE(player->livePlayer()->isPlaying());
    EXPECT_TRUE(factory.kit->starts.empty());
    // A playing line stops too.
    factory.kit->delay = 0;
    // The earlier stop hid the container, so this start on the same player has to show it again.
    player->startPlayWithStreamInfo(B, container, {A, B});
    passTime(0.5, 0.1);
    ASSERT_TRUE(player->livePlayer()->isPlaying());
    EXPECT_FALSE(container->isHidden());
    player->stop();
    pump();
    EXPECT_FALSE(player->livePlayer()->isPlaying());
    EXPECT_TRUE(container->isHidden());
}

TEST_F(ScreenSharingPlayerTest, APickedLineReportsItsStartWhileTheManualFlagIsSet) {
    player->startPlayWithStreamInfo(A, container, {A, B});
    passTime(0.1);
    EXPECT_TRUE(recorder->changes.empty());
    // Starting A before the flag was set reported nothing. With the flag set first, starting B
    // gives exactly one report.
    player->manualChangeLine = true;
    player->startPlayWithStreamInfo(B, container, {A, B});
    passTime(0.5, 0.1);
    EXPECT_EQ(recorder->changes, std::vector<std::string>{"8"});
}

// The report environment of the live player, by the class's host environment.
class ScreenSharingEnvTest : public ScreenSharingPlayerTest, public ::testing::WithParamInterface<std::pair<std::uint64_t, std::int64_t>> {};

TEST_P(ScreenSharingEnvTest, ReportsGoToProductionOnlyOutsideDevelopmentAndTest) {
    // The environment must be in place before the start, since that is when the live player is
    // made and takes its report environment.
    context->classInfo->env = GetParam().first;
    player->startPlayWithStreamInfo(A, container, {A});
    ASSERT_TRUE(player->livePlayer());
    EXPECT_EQ(player->livePlayer()->env(), GetParam().second);
}

// Each pair holds a host environment and the report environment expected from it; pre-release
// reports like production.
INSTANTIATE_TEST_SUITE_P(Envs, ScreenSharingEnvTest,
                         ::testing::Values(std::pair<std::uint64_t, std::int64_t>{QVTHostEnvDevelopment, 0},
                                           std::pair<std::uint64_t, std::int64_t>{QVTHostEnvTest, 0},
                                           std::pair<std::uint64_t, std::int64_t>{QVTHostEnvPreRelease, 1},
                                           std::pair<std::uint64_t, std::int64_t>{QVTHostEnvProduction, 1}));

TEST_F(ScreenSharingPlayerTest, StallsThatAddUpToSeriousBufferingReachTheDelegate) {
    player->startPlayWithStreamInfo(A, container, {A, B});
    passTime(0.2);
    ASSERT_TRUE(player->livePlayer()->isPlaying());
    // The time that passes between the two events is the length of the stall.
    const auto stall = [&](TimeInterval seconds) {
        factory.kit->reports.liveEvent(7);
        passTime(seconds, 0.5);
        factory.kit->reports.liveEvent(8);
        pump();
    };
    stall(4);
    stall(4);
    EXPECT_EQ(recorder->buffers, 0);
    // Two stalls of 4 seconds make 8 and stay unreported; the third brings the total to 12 and
    // gives the single report.
    stall(4);
    EXPECT_EQ(recorder->buffers, 1);
    // A stall too short to count adds nothing.
    stall(0.2);
    EXPECT_EQ(recorder->buffers, 1);
}

}  // namespace
}  // namespace qvt
