// The replay engine over logs on disk and the clock-driven timeline, on the manual clock.

#include "ActionLogWriter.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/Model/PresenceMessages.h"
#include "LiveCore/Model/DocumentMessages.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackManager.h"
#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "support/TestSupport.h"
#include "support/LiveCoreSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qvt {
namespace {

QVTError downloadFailure() {
    return errorWithReason(kQVTPlaybackDownloadErrorDomain, QVTPlaybackDownloadListingFailed, "get bucket failed");
}

struct StaticDownloader : QVTPlaybackResourceFetching {
    std::vector<QVTPlaybackActionLogItem> logs;
    std::vector<QVTPlaybackVideoItem> videos;
    bool logsOk = true, videosOk = true;
    void fetchActionLog(LogCompletion done) override {
        if (!logsOk) return done(downloadFailure());
        done(logs);
    }
    void fetchPlaybackVideo(VideoCompletion done) override {
        if (!videosOk) return done(downloadFailure());
        done(videos);
    }
};

// Keeps a fetch's completions until the test answers them.
struct HeldDownloader : QVTPlaybackResourceFetching {
    LogCompletion logs;
    VideoCompletion videos;
    void fetchActionLog(LogCompletion done) override { logs = std::move(done); }
    void fetchPlaybackVideo(VideoCompletion done) override { videos = std::move(done); }
};

struct Events : QVTPlaybackEventDelegate {
    std::vector<bool> completed;
    int ended = 0;
    std::vector<std::uint64_t> ticks;
    void playbackManagerOnFetchResourceCompleted(QVTPlaybackManager&, bool ok) override { completed.push_back(ok); }
    void playbackManagerOnPlaybackEnded(QVTPlaybackManager&) override { ++ended; }
    void playbackManagerOnPlaybackLoading(QVTPlaybackManager&) override {}
    void playbackManagerOnPlaybackLoaded(QVTPlaybackManager&) override {}
    void playbackManagerOnPlaybackError(QVTPlaybackManager&, std::int64_t) override {}
    void playbackManagerOnTimeEvent(QVTPlaybackManager&, std::uint64_t progress) override { ticks.push_back(progress); }
};

// A stream message whose streamUrl names it, recorded with an index so the stale filter sees it.
std::string removeStream(const std::string& name, int index) {
    return R"({"api":"removeStream","streamUrl":")" + name + R"(","actorId":"T1","msg_index":)" +
           std::to_string(index) + R"(,"msg_sender":"T1","msg_group_key":1,"msg_receiver":"all","msg_uuid":")" + name +
           R"("})";
}

class PlaybackManagerTest : public testing::ClockTest {
protected:
    static constexpr std::uint64_t T0 = 1700000000000;

    void SetUp() override {
        center_ = QVTActionPlaybackMessageCenter::initWithMessageChannel(nullptr, nullptr, room(),
                                                                          QVTUser::initWithUID("S1", 1), testing::processServices());
        // The room hands its own filter in; indexes seen by other tests must not count here.
        QVTLiveServices services;
        services.messageFilter = std::make_shared<QVTFilterMsgModel>();
        center_->useServices(services);
        center_->removeStreamSubject().subscribeNext(
            [this](const QVTLRRemoveStreamMessage& m) { seen_.push_back(m.streamUrl); });
        center_->playbackResetStatusSubject().subscribeNext([this](const Unit&) {
            ++resets_;
            seen_.clear();
        });
        center_->avDocControlSubject().subscribeNext(
            [this](const QVTPRAVControlMessage& m) { notices_.push_back(m.state); });
    }

    static QVTRoomInfo room() {
        return QVTRoomInfo::initWithRoomID("R1", "A1", "Class", QVTUser::initWithUID("T1", 2), 2, 3, 2);
    }

    // Writes the logs, one file each, and makes the engine over them with the teacher's files.
    std::shared_ptr<QVTPlaybackManager> make(const std::vector<std::pair<std::uint64_t, testing::ActionLogWriter>>& logs,
                                             std::vector<QVTPlaybackVideoItem> videos, bool logsOk = true) {
        downloader_ = std::make_shared<StaticDownloader>();
        for (const auto& [begin, writer] : logs) {
            auto path = dir_.path() / ("R1_t_" + std::to_string(begin) + ".log");
            writer.writeTo(path);
            downloader_->logs.push_back({path.string(), begin});
        }
        downloader_->videos = std::move(videos);
        downloader_->logsOk = logsOk;
        auto manager = QVTPlaybackManager::initWithRoomUUID(
            "R1", QVTUser::initWithUID("S1", 1), "T1", QVTLiveServices::defaultLogger(), [d = downloader_] { return d; },
            [clock = clock_](std::uint64_t begin, std::uint64_t total, const auto&, const auto& baseline,
                             const std::string&) {
                return std::make_shared<QVTPlaybackClockTimeline>(clock, MainQueue::shared(), begin, total, baseline);
            });
        manager->setUpMessageCenter(center_);
        manager->setDelegate(events_);
        manager->fetchResource();
        return manager;
    }

    testing::TempDir dir_;
    std::shared_ptr<QVTActionPlaybackMessageCenter> center_;
    std::shared_ptr<StaticDownloader> downloader_;
    std::shared_ptr<Events> events_ = std::make_shared<Events>();
    std::vector<std::string> seen_;
    std::vector<bool> notices_;
    int resets_ = 0;
};

TEST_F(PlaybackManagerTest, StartPointIsTheStartItemElseTheLastAddStreamAfterAnInClassJoinElseTheFirstVideo) {
    const std::string addStream = R"({"api":"addStream","streamUrl":"s","actorId":"T1"})";
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint64_t, testing::ActionLogWriter>> logs;
        std::uint64_t start;
    };
    std::vector<Case> cases;
    cases.push_back({"start item", {{T0, testing::ActionLogWriter().join(T0 + 10, 2).start(T0 + 500)}}, T0 + 500});
    cases.push_back({"start item in the second file",
                     {{T0, testing::ActionLogWriter().join(T0 + 10, 1)}, {T0 + 1000, testing::ActionLogWriter().start(T0 + 1200)}},
                     T0 + 1200});
    cases.push_back({"addStream after a join in class",
                     {{T0, testing::ActionLogWriter()
                               .message(T0 + 5, addStream)
                               .join(T0 + 10, 2)
                               .message(T0 + 20, addStream)
                               .message(T0 + 30, addStream)},
                      {T0 + 1000, testing::ActionLogWriter().message(T0 + 1100, addStream)}},
                     T0 + 30});
    cases.push_back({"addStream only before the join", {{T0, testing::ActionLogWriter().message(T0 + 5, addStream).join(T0 + 10, 2)}}, T0 + 100});
    cases.push_back({"join not in class", {{T0, testing::ActionLogWriter().join(T0 + 10, 1).message(T0 + 20, addStream)}}, T0 + 100});
    cases.push_back({"no logs", {}, T0 + 100});
    for (auto& c : cases) {
        auto manager = make(c.logs, {{"T1", T0 + 100, 60000, ""}});
        EXPECT_EQ(manager->model().startActionTimestamp, c.start) << c.name;
    }
}

TEST_F(PlaybackManagerTest, LengthRunsFromTheStartPointToTheEndOfTheClass) {
    // The teacher's files: 1000 + 60000 and 100000 + 30000, with a gap between; one ends before the start.
    const std::vector<QVTPlaybackVideoItem> videos = {
        {"T1", 1000, 60000, ""}, {"S2", 2000, 500000, ""}, {"T1", 100000, 30000, ""}, {"T1", 200, 500, ""}};
    struct Case {
        const char* name;
        std::uint64_t lastItem;
        std::uint64_t length;
    };
    const Case cases[] = {
        {"the class goes on after the last recording", 150000, 119000},
        {"the last recording ends after the last event", 120000, 99000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ActionLogWriter first, last;
        first.start(31000);
        last.message(c.lastItem, removeStream("last", 1));
        auto manager = make({{1000, first}, {c.lastItem - 10, last}}, videos);
        EXPECT_EQ(manager->model().playbackTime, c.length);
        EXPECT_EQ(manager->totalTime(), c.length);
        // Gaps count as they passed in class: progress p is the start point plus p.
        manager->seekBegin(false);
        manager->seek(0.5);
        EXPECT_EQ(manager->clockTime(), 31000 + c.length / 2);
        manager->seekEnd();
    }
    EXPECT_EQ(qvtPlaybackLength({}, 31000, 0), 0u);
    EXPECT_EQ(qvtPlaybackLength({}, 31000, 41000), 10000u);
}

// The end-class item says when the class ended; an item stamped later (a damaged log) does not stretch
// the replay, and without an end item a day is the most a replay runs.
TEST_F(PlaybackManagerTest, LengthEndsAtTheEndItemAndADamagedStampCannotStretchIt) {
    const std::vector<QVTPlaybackVideoItem> videos = {{"T1", 1000, 60000, ""}};
    constexpr std::uint64_t kFarAhead = 31000 + 40ull * 24 * 3600 * 1000;
    struct Case {
        const char* name;
        testing::ActionLogWriter last;
        std::uint64_t length;
    };
    std::vector<Case> cases;
    cases.push_back({"end item, then a stamp far ahead",
                     testing::ActionLogWriter().message(80000, removeStream("a", 1)).end(90000).message(kFarAhead, removeStream("b", 2)),
                     59000});
    cases.push_back({"end item before the last message", testing::ActionLogWriter().end(90000).message(95000, removeStream("c", 3)), 59000});
    cases.push_back({"no end item, a stamp far ahead", testing::ActionLogWriter().message(kFarAhead, removeStream("d", 4)),
                     24ull * 3600 * 1000});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ActionLogWriter first;
        first.start(31000);
        auto manager = make({{1000, first}, {70000, c.last}}, videos);
        EXPECT_EQ(manager->model().playbackTime, c.length);
    }
}

// A class that went on after the teacher's recording ended replays every event at its own time,
// through the end of the class, at any speed: no pause at the recording's end and no burst after it.
TEST_F(PlaybackManagerTest, EventsAfterTheRecordingEndsKeepTheirTimes) {
    for (double speed : {1.0, 2.0}) {
        SCOPED_TRACE(speed);
        testing::ActionLogWriter log;
        log.start(T0);
        // Indexes of their own per run: the center's stale filter remembers the earlier run's.
        const int base = speed == 1.0 ? 0 : 100;
        for (int i = 1; i <= 40; ++i) log.message(T0 + i * 1000, removeStream("m" + std::to_string(i), base + i));
        seen_.clear();
        downloader_ = std::make_shared<StaticDownloader>();
        auto path = dir_.path() / ("R1_t_" + std::to_string(T0) + ".log");
        log.writeTo(path);
        downloader_->logs.push_back({path.string(), T0});
        downloader_->videos = {{"T1", T0, 10000, ""}};
        auto manager = QVTPlaybackManager::initWithRoomUUID(
            "R1", QVTUser::initWithUID("S1", 1), "T1", QVTLiveServices::defaultLogger(), [d = downloader_] { return d; },
            [speed, clock = clock_](std::uint64_t begin, std::uint64_t total, const auto&, const auto& baseline,
                                    const std::string&) {
                return std::make_shared<QVTPlaybackClockTimeline>(clock, MainQueue::shared(), begin, total, baseline,
                                                                  speed);
            });
        manager->setUpMessageCenter(center_);
        auto events = std::make_shared<Events>();
        manager->setDelegate(events);
        manager->fetchResource();
        ASSERT_EQ(manager->totalTime(), 40000u);
        std::vector<std::uint64_t> at;  // progress when each message went out
        auto sub = center_->removeStreamSubject().subscribeNext(
            [&](const QVTLRRemoveStreamMessage&) { at.push_back(manager->currentTime()); });
        manager->play();
        for (int k = 0; k < 450 && events->ended == 0; ++k) advance(0.1);
        sub.dispose();
        EXPECT_EQ(events->ended, 1);
        ASSERT_EQ(at.size(), 40u);
        for (std::size_t i = 0; i < at.size(); ++i) {
            // Each within one tick of its own time.
            EXPECT_GE(at[i], (i + 1) * 1000) << i;
            EXPECT_LE(at[i], (i + 1) * 1000 + 101) << i;
        }
    }
}

TEST_F(PlaybackManagerTest, ItemsGoOutAtTheirTicksInFileOrder) {
    testing::ActionLogWriter a, b;
    a.message(T0 + 100, removeStream("before", 1)).start(T0 + 1000).message(T0 + 1000, removeStream("at-start", 2));
    a.message(T0 + 1150, removeStream("first", 3)).message(T0 + 1150, removeStream("same-time", 4));
    b.message(T0 + 2000, removeStream("second-file", 5));
    auto manager = make({{T0, a}, {T0 + 2000, b}}, {{"T1", T0, 10000, ""}});
    ASSERT_EQ(events_->completed, std::vector<bool>{true});
    EXPECT_EQ(seen_, (std::vector<std::string>{"before", "at-start"}));  // state at the start point
    EXPECT_EQ(manager->totalTime(), 9000u);

    manager->play();
    EXPECT_TRUE(manager->isPlaying());
    advance(0.1);
    EXPECT_EQ(seen_.size(), 2u);
    advance(0.1);  // progress 200: time T0 + 1200
    EXPECT_EQ(seen_, (std::vector<std::string>{"before", "at-start", "first", "same-time"}));
    advance(0.7);
    EXPECT_EQ(seen_.back(), "same-time");
    advance(0.1);  // T0 + 2000: the next file's first item
    EXPECT_EQ(seen_.back(), "second-file");
    EXPECT_EQ(events_->ticks.back(), 1000u);
    EXPECT_EQ(notices_, std::vector<bool>{true});
}

TEST_F(PlaybackManagerTest, ForwardSeekDispatchesTheGapAndBackwardSeekResetsExactlyOnce) {
    testing::ActionLogWriter log;
    log.start(T0);
    for (int i = 1; i <= 50; ++i) log.message(T0 + i * 1000, removeStream("m" + std::to_string(i), i));
    auto manager = make({{T0, log}}, {{"T1", T0, 60000, ""}});
    manager->play();
    advance(10.0);
    ASSERT_EQ(seen_.size(), 10u);

    // Forward 10 s -> 40 s: no reset, everything between goes out at seekEnd.
    manager->seekBegin(false);
    EXPECT_FALSE(manager->isPlaying());
    manager->seek(0.5);
    manager->seek(40000.0 / 60000.0);
    EXPECT_EQ(seen_.size(), 10u);
    manager->seekEnd();
    EXPECT_EQ(resets_, 0);
    EXPECT_EQ(seen_.size(), 40u);
    EXPECT_EQ(seen_.back(), "m40");
    EXPECT_TRUE(manager->isPlaying());

    // Backward, moved several times, below and above the start: one reset, then the log up to the target.
    manager->seekBegin(false);
    manager->seek(0.5);
    manager->seek(0.25);
    manager->seek(0.1);
    manager->seek(0.3);
    EXPECT_EQ(resets_, 1);
    manager->seekEnd();
    EXPECT_EQ(resets_, 1);
    EXPECT_EQ(seen_.size(), 18u);  // the replayed indexes passed the stale filter again
    EXPECT_EQ(seen_.front(), "m1");
    EXPECT_EQ(seen_.back(), "m18");

    // Begun as backward: the reset comes at once and not again.
    manager->seekBegin(true);
    EXPECT_EQ(resets_, 2);
    manager->seek(0.05);
    manager->seekEnd();
    EXPECT_EQ(resets_, 2);
    EXPECT_EQ(seen_.size(), 3u);

    // Fractions outside [0, 1] and NaN are clamped.
    for (double f : {-3.0, std::numeric_limits<double>::quiet_NaN()}) {
        manager->seekBegin(false);
        manager->seek(f);
        manager->seekEnd();
        EXPECT_EQ(manager->currentTime(), 0u);
    }
    manager->seekBegin(false);
    manager->seek(7.0);
    manager->seekEnd();
    EXPECT_EQ(manager->currentTime(), 60000u);
    EXPECT_EQ(seen_.size(), 50u);
}

TEST_F(PlaybackManagerTest, TheEndIsHeardOnceWithAPauseNotice) {
    testing::ActionLogWriter log;
    // "last" lies after the last tick before the end (1900 ms) and still plays.
    log.start(T0).message(T0 + 500, removeStream("m", 1)).message(T0 + 1950, removeStream("last", 2));
    auto manager = make({{T0, log}}, {{"T1", T0, 2000, ""}});
    manager->play();
    advance(3.0);
    EXPECT_EQ(events_->ended, 1);
    EXPECT_FALSE(manager->isPlaying());
    EXPECT_EQ(notices_, (std::vector<bool>{true, false}));
    EXPECT_EQ(seen_, (std::vector<std::string>{"m", "last"}));  // subjects keep their state
    EXPECT_EQ(resets_, 0);
}

TEST_F(PlaybackManagerTest, ALateAnswerOfASupersededFetchLeavesTheReplayAlone) {
    testing::ActionLogWriter oldLog, newLog;
    oldLog.start(T0).message(T0 + 500, removeStream("old", 1));
    newLog.start(T0).message(T0 + 500, removeStream("new", 1));
    const auto oldPath = dir_.path() / "old.log", newPath = dir_.path() / "new.log";
    oldLog.writeTo(oldPath);
    newLog.writeTo(newPath);
    std::vector<std::shared_ptr<HeldDownloader>> fetches;
    auto manager = QVTPlaybackManager::initWithRoomUUID(
        "R1", QVTUser::initWithUID("S1", 1), "T1", QVTLiveServices::defaultLogger(),
        [&fetches] { return fetches.emplace_back(std::make_shared<HeldDownloader>()); },
        [clock = clock_](std::uint64_t begin, std::uint64_t total, const auto&, const auto& baseline,
                         const std::string&) {
            return std::make_shared<QVTPlaybackClockTimeline>(clock, MainQueue::shared(), begin, total, baseline);
        });
    manager->setUpMessageCenter(center_);
    manager->setDelegate(events_);
    manager->fetchResource();
    manager->fetchResource();
    ASSERT_EQ(fetches.size(), 2u);
    // The newer fetch answers first and the replay is made from it; then the older one answers.
    fetches[1]->logs(std::vector<QVTPlaybackActionLogItem>{{newPath.string(), T0}});
    fetches[1]->videos(std::vector<QVTPlaybackVideoItem>{{"T1", T0, 2000, ""}});
    fetches[0]->logs(std::vector<QVTPlaybackActionLogItem>{{oldPath.string(), T0}});
    fetches[0]->videos(std::vector<QVTPlaybackVideoItem>{{"T1", T0, 9000, ""}});
    EXPECT_EQ(events_->completed, std::vector<bool>{true});
    ASSERT_EQ(manager->model().actionLogModels.size(), 1u);
    EXPECT_EQ(manager->model().actionLogModels[0]->logItem.filePath, newPath.string());
    EXPECT_EQ(manager->model().userVideoModels.at("T1").at(0).duration, 2000u);
    manager->play();
    advance(3.0);
    EXPECT_EQ(events_->ended, 1);
    EXPECT_EQ(seen_, std::vector<std::string>{"new"});
}

TEST_F(PlaybackManagerTest, AFailedDownloadIsAFailedReplay) {
    testing::ActionLogWriter log;
    log.start(T0);
    auto manager = make({{T0, log}}, {{"T1", T0, 2000, ""}}, /*logsOk=*/false);
    EXPECT_EQ(events_->completed, std::vector<bool>{false});
    EXPECT_FALSE(manager->fetchResourceSucess());
    EXPECT_EQ(manager->videoManager(), nullptr);
    manager->play();  // nothing to play: only the notice
    EXPECT_FALSE(manager->isPlaying());
}

}  // namespace
}  // namespace qvt
