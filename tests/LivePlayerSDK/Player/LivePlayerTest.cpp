/*
 * Drives a player through starts, stops, line changes, network loss and stalls, and compares the
 * URLs its kit was asked to start with what its delegate heard. A call goes from the test to the
 * player and on to ScriptedKit; the kit queues its answer with dispatchMain, and the player passes
 * the outcome to Recorder. Queued answers and delays run when the clock is advanced, so a test
 * acts, settles for a chosen time and then looks. The times that matter are the kit's start delay
 * of 2 s, the error hook's wait of 1 s and the connect time-out of 10 s.
 */
#include "LivePlayerSDK/Player/QVTLivePlayer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace qvt {
namespace {

using testing::ClockTest;

// A kit whose lines are up or down as the test says: a start of an up line plays, a down line stays
// silent; killing the line being played reports an error stop.
class ScriptedKit final : public QVTLiveLineKit {
public:
    // A start of one of these URLs is accepted but gets no playing report, which is what lets the
    // player's connect time-out run.
    std::set<std::string> down;
    // Holds the first URL of each start request in order, whether or not that line is up.
    std::vector<std::string> starts;
    int stops = 0;
    std::string playingUrl;
    int volume = 100;
    bool muted = false;

    // Kept by the kit so that a test can also raise a report by hand, at a moment of its choosing.
    void setReports(Reports r) override { reports = std::move(r); }
    // The player waits this long before it calls startPlay, so a test has to settle 2 s before it
    // can see a start.
    double startDelay() const override { return 2.0; }
    void bindView(const std::shared_ptr<UIView>&) override {}
    void setViewMode(std::int64_t) override {}
    bool startPlay(const std::string&, const std::vector<std::string>& urls) override {
        starts.push_back(urls.front());
        if (!down.contains(urls.front())) {
            playingUrl = urls.front();
            // Queued with its own copy of the callback, so the player gets the report after
            // startPlay has returned rather than from inside its own call.
            dispatchMain([r = reports.playing] { r(); });
        }
        return true;
    }
    void stopPlay(const std::string&) override {
        ++stops;
        playingUrl.clear();
        // Code 1 marks a plain stop; kill() reports 6, which the player treats as an error.
        dispatchMain([r = reports.stopped] { r(1); });
    }
    void setVolume(std::int64_t v) override { volume = static_cast<int>(v); }
    void mutePlayback(bool m) override { muted = m; }
    // Puts the URL down first, so starting it again stays silent too. If another line is playing,
    // nothing is reported.
    void kill(const std::string& url) {
        down.insert(url);
        if (playingUrl == url) {
            playingUrl.clear();
            dispatchMain([r = reports.stopped] { r(6); });
        }
    }

    Reports reports;
};

struct Recorder final : QVTLivePlayerDelegate {
    std::vector<std::int64_t> events, statuses, errors;
    std::vector<std::pair<std::int64_t, std::int64_t>> changes;  // last index → new index
    // Runs inside the error callback, so a test can call back into the player while it is still
    // reporting.
    std::function<void(QVTLivePlayer&)> whenError;
    void onLivePlayerStatusChanged(QVTLivePlayer&, std::int64_t s) override { statuses.push_back(s); }
    void onLivePlayerError(QVTLivePlayer& p, std::int64_t e) override {
        errors.push_back(e);
        if (whenError) whenError(p);
    }
    void onLivePlayerEvent(QVTLivePlayer&, std::int64_t e, const QVTLiveStreamInfoPtr&, std::int64_t) override {
        events.push_back(e);
    }
    void onLivePlayerAutoChangeLine(QVTLivePlayer&, std::int64_t, const QVTLiveStreamInfoPtr&, std::int64_t index,
                                    const QVTLiveStreamInfoPtr&, std::int64_t lastIndex) override {
        changes.emplace_back(lastIndex, index);
    }
};

// The members below have default initialisers, which run before the constructor's body, so the
// lines, kit, network and recorder exist by the time the constructor hands them over.
class LivePlayerTest : public ClockTest {
protected:
    LivePlayerTest() {
        // The ping test creates a second player while the fixture's own one is alive.
        QVTLivePlayer::setAllowsMultiInit(true);
        auto info = QVTLiveClassInfoModel::defaultClassInfo();
        info->appId = "1";
        info->appSignKey = "sign";
        info->lianMaiStreamService = "zego";
        QVTLivePlayerServices services;
        // The factory hands out the fixture's kit, so the test scripts the same object the player
        // drives.
        services.kitFactory = [this](const QVTLiveClassInfoModel&) { return kit; };
        services.network = network;
        services.defaultPing = false;  // the scripted lines' hosts are not on this machine
        player = QVTLivePlayer::initWithContainerView(nullptr, info, services);
        player->setDelegate(recorder);
        // This order gives the indexes the tests compare: A is 0, B is 1, C is 2.
        player->setStreamLines({A, B, C});
    }
    ~LivePlayerTest() override {
        // The body runs before the members are destroyed, so reports still queued by the shutdown
        // are delivered while kit and recorder exist.
        player->destroy();
        clock_->advance(0);
    }
    void settle(double seconds) { advance(seconds); }

    QVTLiveStreamInfoPtr A = QVTLiveStreamInfo::initLineWithUrl("rtmp://a/live", "s", "A", 1);
    QVTLiveStreamInfoPtr B = QVTLiveStreamInfo::initLineWithUrl("rtmp://b/live", "s", "B", 2);
    QVTLiveStreamInfoPtr C = QVTLiveStreamInfo::initLineWithUrl("rtmp://c/live", "s", "C", 3);
    std::shared_ptr<ScriptedKit> kit = std::make_shared<ScriptedKit>();
    std::shared_ptr<QVTLiveNetWorkingManager> network = std::make_shared<QVTLiveNetWorkingManager>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<QVTLivePlayer> player;
};

TEST_F(LivePlayerTest, APlayerGivenNoPingsRunsTheDefaultOnesUntilItIsDestroyed) {
    EXPECT_FALSE(player->ping());
    auto info = QVTLiveClassInfoModel::defaultClassInfo();
    info->appId = "1";
    info->appSignKey = "sign";
    QVTLivePlayerServices services;
    services.kitFactory = [this](const QVTLiveClassInfoModel&) { return kit; };
    // The services leave defaultPing as it is, unlike the fixture's, so this player makes and
    // starts its own pings.
    auto pinging = QVTLivePlayer::initWithContainerView(nullptr, info, services);
    ASSERT_TRUE(pinging->ping());
    const auto& portal = pinging->ping()->socialPingService();
    ASSERT_TRUE(portal);
    EXPECT_EQ(portal->hostName(), "127.0.0.1");  // the tests' portal setting
    EXPECT_TRUE(portal->isStarted());
    EXPECT_EQ(portal->numberOfItemsPerRound(), 30);
    pinging->destroy();
    EXPECT_FALSE(portal->isStarted());
}

TEST_F(LivePlayerTest, CreationRefusesBlankCredentialsAndStartsStopped) {
    auto info = QVTLiveClassInfoModel::defaultClassInfo();
    info->appId = "1";
    // Spaces count as no key, and creation then gives null instead of a player that could not log
    // in.
    info->appSignKey = "  ";
    EXPECT_EQ(QVTLivePlayer::initWithContainerView(nullptr, info, {}), nullptr);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(player->logModel().firstPlay);
}

// The start falls due at exactly 2.0 s, and the playing report it queues is delivered within the
// same advance. Status 0 is the one reported for playing.
TEST_F(LivePlayerTest, FirstPlayStartsTheLineOnce) {
    player->playWithStreamInfo(A);
    settle(2.0);
    EXPECT_EQ(kit->starts, std::vector<std::string>{"rtmp://a/live"});
    EXPECT_EQ(kit->stops, 0);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(recorder->statuses, std::vector<std::int64_t>{0});
}

// Playing B first stops A, then waits the start delay. The statuses follow that order: 0 for A
// playing, 3 for the stop, 0 for B playing.
TEST_F(LivePlayerTest, PlayWhilePlayingStartsTheNewLineAfterTheStop) {
    player->playWithStreamInfo(A);
    settle(2.0);
    player->playWithStreamInfo(B);
    settle(2.0);
    EXPECT_EQ(kit->starts, (std::vector<std::string>{"rtmp://a/live", "rtmp://b/live"}));
    EXPECT_EQ(kit->stops, 1);
    EXPECT_EQ(player->currentStreamInfo(), B);
    EXPECT_EQ(recorder->statuses, (std::vector<std::int64_t>{0, 3, 0}));
}

// The kit's stop report arrives after stop() has returned. It must be taken as the end, not as a
// broken line to replay, and 10 s is well past any start delay.
TEST_F(LivePlayerTest, StopReportAfterManualStopStartsNothing) {
    player->playWithStreamInfo(A);
    settle(2.0);
    player->stop();
    settle(10.0);
    EXPECT_EQ(kit->starts.size(), 1u);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(recorder->statuses.back(), 3);
}

// The stop comes 1 s into the 2 s start delay and has to cancel the waiting start, not just the
// playback.
TEST_F(LivePlayerTest, StopWhileTheStartWaitsWins) {
    player->playWithStreamInfo(A);
    settle(1.0);
    player->stop();
    settle(5.0);
    EXPECT_TRUE(kit->starts.empty());
}

TEST_F(LivePlayerTest, LineWithoutUrlPlaysThePullPrefix) {
    auto bare = QVTLiveStreamInfo::initLineWithUrl("", "s", "X", 0);
    player->playWithStreamInfo(bare);
    settle(2.0);
    ASSERT_EQ(kit->starts.size(), 1u);
    // The prefix is read from the player's own configuration, so the check holds if the default
    // changes.
    EXPECT_EQ(kit->starts[0], player->configModel()->streamPullUrl + "zego_rtmp_streamId");
}

TEST_F(LivePlayerTest, KilledLinesRotateAToBToCToA) {
    player->playWithStreamInfo(A);
    settle(2.0);
    ASSERT_TRUE(player->isPlaying());
    const std::pair<const char*, const char*> steps[] = {
        {"rtmp://a/live", "rtmp://b/live"}, {"rtmp://b/live", "rtmp://c/live"}, {"rtmp://c/live", "rtmp://a/live"}};
    for (auto [killed, next] : steps) {
        // The last step returns to A, which the first step put down, so it has to come up again to
        // play.
        kit->down.erase(next);
        kit->kill(killed);
        // The error hook, then the kit's start delay, no later.
        settle(1.0 + 1.99);
        // The two looks pin the delay from both sides: 2.99 s after the break the next line has
        // not started, and at 3.00 s it has.
        ASSERT_NE(kit->starts.back(), next);
        settle(0.01);
        ASSERT_EQ(kit->starts.back(), next);
        EXPECT_TRUE(player->isPlaying());
    }
    // The pairs are last index and new index; the third wraps from 2 to 0. Each change raises
    // event 4, and the third puts event 7 ahead of its own 4.
    EXPECT_EQ(recorder->changes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {1, 2}, {2, 0}}));
    EXPECT_EQ(recorder->errors, (std::vector<std::int64_t>{0, 0, 0}));
    // Three automatic changes for a dead line advise a proxy.
    EXPECT_EQ(recorder->events, (std::vector<std::int64_t>{4, 4, 7, 4}));
}

// What the caller does about a broken line, from its error report or while the error hook waits,
// wins over the hook's move to the next line.
TEST_F(LivePlayerTest, ACallersStopOrStartOnABrokenLineWins) {
    struct Case {
        const char* name;
        bool fromTheReport;  // else half-way through the error hook's wait
        std::function<void(QVTLivePlayer&)> act;
        std::vector<std::string> starts;
        bool playing;
    };
    const auto stop = [](QVTLivePlayer& p) { p.stop(); };
    const auto playC = [this](QVTLivePlayer& p) { p.playWithStreamInfo(C); };
    const Case cases[] = {
        {"stop from the report", true, stop, {"rtmp://a/live"}, false},
        {"line C from the report", true, playC, {"rtmp://a/live", "rtmp://c/live"}, true},
        {"stop while the hook waits", false, stop, {"rtmp://a/live"}, false},
        {"line C while the hook waits", false, playC, {"rtmp://a/live", "rtmp://c/live"}, true},
    };
    for (const auto& c : cases) {
        // The cases share one player, so the previous case is stopped and its stop report
        // delivered before the records are cleared.
        player->stop();
        settle(0);
        kit->starts.clear();
        kit->down.clear();
        recorder->events.clear();
        player->playWithStreamInfo(A);
        settle(2.0);
        ASSERT_TRUE(player->isPlaying()) << c.name;
        // Set once A is playing and taken away after the break, so the action runs for this one
        // error.
        if (c.fromTheReport) recorder->whenError = c.act;
        kit->kill("rtmp://a/live");
        // Delivers the queued stop report, and with it the error callback, without moving the
        // clock towards the hook.
        settle(0);
        recorder->whenError = nullptr;
        if (!c.fromTheReport) {
            settle(QVTLivePlayer::kErrorHookDelay / 2);
            c.act(*player);
        }
        settle(12.0);  // past the hook, the start delay and a connect time-out
        // A start of B in this list would mean that the hook still moved on after the caller had
        // decided.
        EXPECT_EQ(kit->starts, c.starts) << c.name;
        EXPECT_EQ(player->isPlaying(), c.playing) << c.name;
        EXPECT_TRUE(recorder->events.empty()) << c.name;  // no automatic line change
    }
}

// The error hook is one per break: a second error report replaces it, a plain stop report drops it.
TEST_F(LivePlayerTest, AStopReportReplacesOrDropsThePendingErrorHook) {
    struct Case {
        const char* name;
        std::uint32_t secondReport;
        std::vector<std::string> starts;
        std::vector<std::pair<std::int64_t, std::int64_t>> changes;
    };
    const Case cases[] = {
        {"a second error report", 6, {"rtmp://a/live", "rtmp://b/live"}, {{0, 1}}},
        {"a plain stop report", 1, {"rtmp://a/live"}, {}},
    };
    for (const auto& c : cases) {
        player->stop();
        settle(0);
        player->setStreamLines({A, B, C});
        kit->starts.clear();
        kit->down.clear();
        recorder->changes.clear();
        player->playWithStreamInfo(A);
        settle(2.0);
        ASSERT_TRUE(player->isPlaying()) << c.name;
        kit->kill("rtmp://a/live");
        settle(QVTLivePlayer::kErrorHookDelay / 2);
        // Called directly, half a wait after the first break. An error report starts the wait
        // anew: the hook runs at 1.5 s and B starts at 3.5 s, with one change instead of two. A
        // plain stop cancels the hook, so nothing starts.
        kit->reports.stopped(c.secondReport);
        settle(QVTLivePlayer::kErrorHookDelay + 2.0);  // the hook, then the start delay
        EXPECT_EQ(kit->starts, c.starts) << c.name;
        EXPECT_EQ(recorder->changes, c.changes) << c.name;
    }
}

// With no line up, each change leads to the next time-out. Seven time-outs fit in 70 s, so the 10
// s run from the request to play and include the 2 s start delay.
TEST_F(LivePlayerTest, ConnectTimeoutsRaiseLimitEventsInOrder) {
    kit->down = {"rtmp://a/live", "rtmp://b/live", "rtmp://c/live"};
    player->playWithStreamInfo(A);
    std::vector<std::vector<std::int64_t>> perTimeout;
    for (int i = 0; i < 7; ++i) {
        recorder->events.clear();
        settle(10.0);
        perTimeout.push_back(recorder->events);
    }
    // Each time-out raises event 4 for its line change. Event 7 joins at the third and sixth,
    // event 6 comes once at the fourth, and event 3 follows at the fourth and seventh.
    const std::vector<std::vector<std::int64_t>> expected = {
        {4}, {4}, {7, 4}, {6, 4, 3}, {4}, {7, 4}, {4, 3},
    };
    EXPECT_EQ(perTimeout, expected);
    // Seven moves from index 0 over three lines end at 7 mod 3 = 1.
    EXPECT_EQ(player->currentLineIndex(), 1);
}

TEST_F(LivePlayerTest, ManualChangeThatDoesNotConnectRaisesEvent2) {
    kit->down = {"rtmp://c/live"};
    player->playWithStreamInfo(A);
    settle(2.0);
    player->changeLineWithStreamInfo(C);
    // The index moves at once, before the new line has started or failed.
    EXPECT_EQ(player->currentLineIndex(), 2);
    settle(10.0);
    // Event 2 tells that the caller's choice did not connect. The automatic change behind event 4
    // then goes on from index 2 and wraps to 0.
    EXPECT_EQ(recorder->events, (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(player->currentLineIndex(), 0);
}

// Two causes have the same result: the automatic change is off with three lines at hand, or it is
// on with an empty list.
TEST_F(LivePlayerTest, NoLinesOrNoAutoChangeReplaysTheCurrentLine) {
    for (bool autoChange : {false, true}) {
        auto config = QVTLivePlayerConfigModel::defaultPlayerConfig();
        config->autoChangeLineEnable = autoChange;
        player->setConfigModel(config);
        player->setStreamLines(autoChange ? std::vector<QVTLiveStreamInfoPtr>{} : std::vector{A, B, C});
        kit->starts.clear();
        kit->down = {"rtmp://b/live"};
        player->playWithStreamInfo(B);
        // The time-out at 10 s asks for the line again, and the start delay puts the second start
        // at 12 s.
        settle(10.0 + 2.0);
        EXPECT_EQ(kit->starts, (std::vector<std::string>{"rtmp://b/live", "rtmp://b/live"})) << autoChange;
        player->stop();
        settle(0);
    }
}

TEST_F(LivePlayerTest, NetworkLostThenBackRestartsTheLine) {
    player->playWithStreamInfo(A);
    settle(2.0);
    // The manager just stores its first notice, so a connected status has to come before the loss
    // for the loss to be passed on.
    network->netStatusChanged(1);
    network->netStatusChanged(0);
    settle(0);
    EXPECT_FALSE(player->isPlaying());
    // No caller asks for this play: the player remembers that the loss, not a stop(), ended the
    // line.
    network->netStatusChanged(1);
    settle(2.0);
    EXPECT_EQ(kit->starts, (std::vector<std::string>{"rtmp://a/live", "rtmp://a/live"}));
    EXPECT_TRUE(player->isPlaying());
    settle(30.0);  // no connect time-out was armed for the resumed line
    EXPECT_TRUE(recorder->events.empty());
}

// Updates are matched by line id, so their empty URLs do not matter. The lists compare pointers: B
// comes back as the original object in its old place, not as the update. Z matches no line, so it
// appears among the updates but not among the lines.
TEST_F(LivePlayerTest, LineUpdatesHideAndRestoreLines) {
    auto off = QVTLiveStreamInfo::initLineWithUrl("", "s", "B", 0);
    off->disabled = true;
    player->updateStreamLines({off});
    EXPECT_EQ(player->streamLines(), (std::vector{A, C}));
    auto on = QVTLiveStreamInfo::initLineWithUrl("", "s", "B", 0);
    auto extra = QVTLiveStreamInfo::initLineWithUrl("", "s", "Z", 0);
    player->updateStreamLines({on, extra});
    EXPECT_EQ(player->streamLines(), (std::vector{A, B, C}));
    ASSERT_EQ(player->updatedStreamLines().size(), 2u);
    EXPECT_EQ(player->updatedStreamLines()[1]->lineId, "Z");
}

// Muting has its own switch in the kit and leaves the volume at 60, so nothing has to be restored
// afterwards.
TEST_F(LivePlayerTest, MuteSilencesPlaybackOnly) {
    player->setAudioVolume(60);
    player->muteAudio(true);
    EXPECT_TRUE(kit->muted);
    EXPECT_EQ(kit->volume, 60);
}

TEST_F(LivePlayerTest, StallsFromTheKitReportSeriousBuffering) {
    player->playWithStreamInfo(A);
    settle(2.0);
    ASSERT_TRUE(player->seriousBufferCounter());
    for (int i = 0; i < 3; ++i) {
        // Kit event 7 begins a stall and 8 ends it. After two stalls the sum is 8 s; the third
        // makes it 12 s, above the threshold of 10, and raises event 0 once.
        kit->reports.liveEvent(7);
        settle(4.0);
        kit->reports.liveEvent(8);
    }
    EXPECT_EQ(recorder->events, std::vector<std::int64_t>{0});
}

}  // namespace
}  // namespace qvt
