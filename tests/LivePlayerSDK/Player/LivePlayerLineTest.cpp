// The live player on the Zego stand-in, pulling the teacher's stream from line hosts of the local
// media service; lines are killed under it.
#include "LivePlayerSDK/Player/QVTLivePlayer.h"
#include "Base/Core/QVTUtils.h"
#include "LiveStreamSDK/Zego/QVTZegoPlayer.h"
#include "Platform/MediaService/MediaLineUrl.h"
#include "Platform/MediaService/MediaServiceClient.h"
#include "support/MediaServiceProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qvt {
namespace {

// Records what the player tells its delegate, in order. Tests compare whole lists, so an extra or
// repeated call fails them too.
struct Heard final : QVTLivePlayerDelegate {
    std::vector<std::int64_t> statuses, events;
    std::vector<std::pair<std::int64_t, std::int64_t>> changes;
    void onLivePlayerStatusChanged(QVTLivePlayer&, std::int64_t s) override { statuses.push_back(s); }
    void onLivePlayerEvent(QVTLivePlayer&, std::int64_t e, const QVTLiveStreamInfoPtr&, std::int64_t) override {
        events.push_back(e);
    }
    void onLivePlayerAutoChangeLine(QVTLivePlayer&, std::int64_t, const QVTLiveStreamInfoPtr&, std::int64_t index,
                                    const QVTLiveStreamInfoPtr&, std::int64_t last) override {
        changes.emplace_back(last, index);
    }
    // Counts how often status 0, playing, has been reported so far. The number does not fall when
    // playback stops, so a test waits for the second or third start by its count.
    int playing() const { return static_cast<int>(std::count(statuses.begin(), statuses.end(), 0)); }
};

TEST(MediaLineUrl, ParsesOnlyLineUrls) {
    auto ok = MediaLineUrl::parse("rtmp://127.0.0.1:4000/room-1/cls");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->host, "127.0.0.1");
    EXPECT_EQ(ok->port, 4000);
    EXPECT_EQ(ok->room, "room-1");
    EXPECT_EQ(ok->streamId, "cls");
    // Each URL breaks one rule: wrong scheme, no port, port 0, a port above 65535, a missing path
    // segment, one too many, an empty host, and a port that is not all digits.
    for (const char* bad : {"http://127.0.0.1:4000/r/s", "rtmp://127.0.0.1/r/s", "rtmp://127.0.0.1:0/r/s",
                            "rtmp://127.0.0.1:70000/r/s", "rtmp://127.0.0.1:4000/r", "rtmp://127.0.0.1:4000/r/s/x",
                            "rtmp://:4000/r/s", "rtmp://h:12a/r/s"})
        EXPECT_FALSE(MediaLineUrl::parse(bad)) << bad;
}

// Runs every test once per kit name, "zego" and "trtc", so both kits have to show the same line
// behaviour.
class LivePlayerLineTest : public testing::ClockTest, public ::testing::WithParamInterface<std::string> {
protected:
    LivePlayerLineTest() {
        QVTLivePlayer::setAllowsMultiInit(true);
        // The teacher joins and publishes before the lines are started, so there is a stream to
        // pull when a player connects.
        service_.command({{"cmd", "peerStart"}, {"room", "room-1"}, {"userId", "1"}, {"userName", "Teacher"},
                          {"fps", 15}, {"width", 160}, {"height", 120}});
        service_.command({{"cmd", "peerPublish"}, {"userId", "1"}, {"streamId", "cls"}, {"kind", 1}});
        for (const char* id : {"A", "B", "C"}) {
            auto line = service_.command({{"cmd", "lineStart"}, {"room", "room-1"}, {"lineId", id}});
            // The service picks the port, so a line's URL can be put together only after its start
            // has been answered. The lines end up in the order A, B, C at indexes 0, 1 and 2,
            // which the expected changes refer to.
            const auto port = line.at("port").to_number<int>();
            lines_.push_back(QVTLiveStreamInfo::initLineWithUrl(
                "rtmp://127.0.0.1:" + std::to_string(port) + "/room-1/cls", "cls", id, 1));
        }
        auto info = QVTLiveClassInfoModel::defaultClassInfo();
        info->appId = "1234";
        info->appSignKey = service_.token("student");
        info->lianMaiStreamService = GetParam();
        QVTLivePlayerServices services;
        // For "zego" the kit is built on the fixture's own holder, which lets a test look at the
        // live API that the player is using. The two optionals can be read here because they were
        // filled in just above.
        services.kitFactory = [this](const QVTLiveClassInfoModel& i) {
            return GetParam() == "zego" ? makeZegoLiveLineKit(holder_, *i.appId, *i.appSignKey) : makeLiveLineKit(i);
        };
        player_ = QVTLivePlayer::initWithContainerView(nullptr, info, services);
        player_->setDelegate(heard_);
        // The order given here is the order in which the player moves on when a line fails.
        player_->setStreamLines(lines_);
    }
    ~LivePlayerLineTest() override {
        // The player ends first and the queue is emptied next, while the service and the holder,
        // both destroyed later as members, are still there for it.
        player_->destroy();
        player_.reset();
        MainQueue::shared()->poll();
    }
    // Moves the clock in small steps while real frames arrive, until `done`. Each step waits as long
    // in real time as it moves the clock, so the player's time-outs never run ahead of the real lines
    // however slow a busy machine makes them (a line is never given less time than it would have).
    bool stepUntil(const std::function<bool()>& done, TimeInterval limit = 60) {
        // With the default limit this is about 600 steps of 0.1 s. The real wait in a step ends
        // early once `done` holds, and the condition is asked once more at the end so that a
        // success in the last step counts.
        for (TimeInterval t = 0; t < limit && !done(); t += 0.1) {
            advance(0.1);
            runUntil(done, 0.1);
        }
        return done();
    }
    void kill(const char* id) { service_.command({{"cmd", "lineKill"}, {"lineId", id}}); }
    // The stored line URLs are not renewed after a restart, so the tests count on the line coming
    // back at the same address.
    void revive(const char* id) { service_.command({{"cmd", "lineRestart"}, {"lineId", id}}); }

    testing::MediaServiceProcess service_;
    std::shared_ptr<QVTZegoPlayer> holder_ = QVTZegoPlayer::make();
    std::vector<QVTLiveStreamInfoPtr> lines_;
    std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
    std::shared_ptr<QVTLivePlayer> player_;
};

TEST_P(LivePlayerLineTest, KilledLinesRotateAToBToCToA) {
    player_->playWithStreamInfo(lines_[0]);
    ASSERT_TRUE(stepUntil([&] { return heard_->playing() == 1; }));
    EXPECT_TRUE(player_->isPlaying());

    // When C is killed, A and B are already dead. A is therefore revived first, or the move past
    // the end of the list would find no line to play.
    const std::pair<const char*, const char*> steps[] = {{"A", nullptr}, {"B", nullptr}, {"C", "A"}};
    int played = 1;
    for (auto [killed, revived] : steps) {
        if (revived) revive(revived);
        kill(killed);
        ++played;
        ASSERT_TRUE(stepUntil([&] { return heard_->playing() == played; })) << "after killing " << killed;
    }
    // Going on from the last line wraps round to the first: {2, 0}.
    EXPECT_EQ(heard_->changes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {1, 2}, {2, 0}}));
    EXPECT_EQ(player_->currentStreamInfo(), lines_[0]);
    // Three changes of line give three events 4. The single 7 comes just before the last of them,
    // on the way from the last line back to the first.
    EXPECT_EQ(heard_->events, (std::vector<std::int64_t>{4, 4, 7, 4}));
}

TEST_P(LivePlayerLineTest, PlayWhilePlayingMovesToTheNewLineOnce) {
    player_->playWithStreamInfo(lines_[0]);
    ASSERT_TRUE(stepUntil([&] { return heard_->playing() == 1; }));
    player_->playWithStreamInfo(lines_[2]);
    ASSERT_TRUE(stepUntil([&] { return heard_->playing() == 2; }));
    EXPECT_EQ(player_->currentStreamInfo(), lines_[2]);
    // The first line starts, is left with status 3, and the new line starts. A second 0 at the end
    // would mean that the player had started the new line twice.
    EXPECT_EQ(heard_->statuses, (std::vector<std::int64_t>{0, 3, 0}));
    // A move the caller asked for is not a failure, so none of the line events may appear.
    EXPECT_TRUE(heard_->events.empty());
}

// The line is dead before it has played at all. The player must move on from a failed start as it
// does from a break, reporting the change 0 to 1 and a single start.
TEST_P(LivePlayerLineTest, DeadLineAtStartMovesToTheNextLine) {
    kill("A");
    player_->playWithStreamInfo(lines_[0]);
    ASSERT_TRUE(stepUntil([&] { return heard_->playing() == 1; }));
    EXPECT_EQ(player_->currentStreamInfo(), lines_[1]);
    EXPECT_EQ(heard_->changes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}}));
}

TEST_P(LivePlayerLineTest, TheCompanionChannelActsOnTheZegoKitOnly) {
    // The default endpoint is shared by the process, so the guard below clears it when the test is
    // left, including by the early return and by a failed assertion.
    MediaServiceEndpoint::setDefault(service_.endpoint());
    struct EndpointReset {
        ~EndpointReset() { MediaServiceEndpoint::setDefault({}); }
    } endpointReset;
    // Asked for at once: on the Zego path the join waits for the kit's start-up when it has not come yet.
    player_->joinChannel("room-1", "student", std::nullopt);
    // Accepted on both kits and before the channel has been joined, so the result does not say
    // that publishing has begun.
    EXPECT_TRUE(player_->startPublish("s7"));
    // The other kit takes the channel calls without acting on them: it does not enter the channel,
    // and leaving one it never joined must do no harm.
    if (GetParam() != "zego") {
        EXPECT_FALSE(player_->inChannel());
        player_->leaveChannel();
        return;
    }
    ASSERT_TRUE(runUntil([&] { return player_->inChannel(); }, 20));
    player_->enableCamera(false);
    // Read from the holder's API, not from the player, to show that the switch reached the engine.
    EXPECT_FALSE(holder_->liveApi()->isCameraOn());
    player_->enableMicrophone(false);
    EXPECT_FALSE(holder_->liveApi()->isMicOn());
    player_->leaveChannel();
    EXPECT_FALSE(player_->inChannel());
}

TEST(LivePlayerFolders, VersionAndEngineLogFolder) {
    EXPECT_EQ(QVTLivePlayer::getPlayerSDKVersion(), QVTUtils::getSDKVersion());
    const std::filesystem::path folder = QVTLivePlayer::getDocument();
    // The folder has to exist when its path is returned, since the caller may write to it straight
    // away.
    EXPECT_EQ(folder.filename(), "RTClogs");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// The kit name serves as the test name too, so it may hold letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kits, LivePlayerLineTest, ::testing::Values("zego", "trtc"),
                         [](const auto& info) { return info.param; });

// A Zego line kit tunes the shared kit when it is made, in the holder's order, since another user of the
// holder may have changed it since.
TEST(ZegoLineKitTuning, CreationTunesTheSharedKitInTheHoldersOrder) {
    auto holder = QVTZegoPlayer::make();
    // The first user makes the holder's kit; then the volume is changed under the holder.
    auto first = makeZegoLiveLineKit(holder, "1", "sign");
    // Taken after the first kit, because making that kit is what creates the holder's API.
    auto api = holder->liveApi();
    ASSERT_TRUE(first && api);
    // Any value other than 100 would do; it makes the later return to 100 visible.
    api->setPlayVolume(30);
    // The log is shared by all instances and already holds the first kit's tuning, which would
    // otherwise come before the entries expected below.
    ZegoLiveApi::clearTuningLog();
    auto kit = makeZegoLiveLineKit(holder, "1", "sign");
    ASSERT_TRUE(kit);
    // An exact comparison, so a step that is missing, added or moved fails it.
    EXPECT_EQ(ZegoLiveApi::tuningLog(),
              (std::vector<std::string>{"agc on", "play volume 100", "audio device mode 2", "software aec on",
                                        "noise suppression on", "audio bitrate 25000", "av config", "latency mode 4"}));
    // Read through the pointer taken before the second kit was made: the change reached the API in
    // use and not a fresh one.
    EXPECT_EQ(api->playVolume(), 100);
}

}  // namespace
}  // namespace qvt
