// The recorded-video timeline over real players and real files served over loopback HTTP, on the
// manual clock: a file plays in as many milliseconds as the test advances the clock.

#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackBaselineVideoManager.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackManager.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackTimelineChoice.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "support/MediaTestServer.h"
#include "support/TestSupport.h"
#include "support/LiveCoreSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace qvt {
namespace {

using testing::MediaTestServer;
using testing::testMedia;

struct TimelineEvents : QVTPlaybackVideoManagerDelegate {
    std::vector<std::uint64_t> times;  // clock at each time event
    std::vector<std::uint64_t> progress;
    std::vector<std::uint64_t> ends;
    std::vector<std::uint64_t> loading;
    std::vector<std::uint64_t> loaded;
    std::vector<std::int64_t> errors;
    bool pauseOnEnd = true;
    void playbackVideoManagerOnTimeEvent(QVTPlaybackTimeline& t, std::uint64_t time) override {
        times.push_back(time);
        progress.push_back(t.progress());
    }
    void playbackVideoManagerOnEndEvent(QVTPlaybackTimeline& t, std::uint64_t time) override {
        ends.push_back(time);
        if (pauseOnEnd) t.stop();
    }
    void playbackVideoManagerOnLoadingEvent(QVTPlaybackTimeline&, std::uint64_t time) override { loading.push_back(time); }
    void playbackVideoManagerOnLoadedEvent(QVTPlaybackTimeline&, std::uint64_t time) override { loaded.push_back(time); }
    void playbackVideoManagerOnError(QVTPlaybackTimeline&, std::int64_t code) override { errors.push_back(code); }
};

class PlaybackTimelineTest : public testing::ClockTest {
protected:
    static constexpr std::uint64_t T = 1700000000000;

    // A recorded file of `seconds` (a real media file of that length) beginning at `begin`.
    QVTPlaybackVideoItem file(const std::string& uid, std::uint64_t begin, int seconds) {
        const std::string path = "/" + std::to_string(seconds) + "s.mp4";
        server_.serveFile(path, testMedia(seconds));
        return QVTPlaybackVideoItem{uid, begin, static_cast<std::uint64_t>(seconds) * 1000, server_.url(path)};
    }

    std::shared_ptr<QVTPlaybackBaselineVideoManager> make(std::uint64_t begin,
                                                          const std::vector<QVTPlaybackVideoItem>& files,
                                                          std::uint64_t classEnd = 0) {
        std::map<std::string, std::vector<QVTPlaybackVideoItem>> users;
        std::vector<QVTPlaybackVideoItem> baseline;
        for (const auto& f : files) {
            users[f.userID].push_back(f);
            if (f.userID == "T1") baseline.push_back(f);
        }
        const std::uint64_t total = qvtPlaybackLength(baseline, begin, classEnd);
        auto timeline = QVTPlaybackBaselineVideoManager::initWithBeginTime(timelineServices(), begin, total, users, baseline, "T1");
        timeline->setDelegate(events_);
        return timeline;
    }

    // Every file opened and read to its end, so positions follow the clock exactly.
    bool loaded(const QVTPlaybackBaselineVideoManager& timeline) {
        return runUntil([&] {
            for (const auto& [uid, models] : timeline.userVideoModels())
                for (const auto& m : models) {
                    const auto& i = *m->playerItem;
                    if (i.status() != AVPlayerItemStatus::ReadyToPlay) return false;
                    auto r = i.loadedTimeRanges();
                    if (r.empty() || r.front().start + r.front().duration < i.duration() - 1e-6) return false;
                }
            return true;
        });
    }

    // Advances in tick steps.
    void play(double seconds) {
        for (int k = 0; k < static_cast<int>(std::lround(seconds / 0.1)); ++k) advance(0.1);
    }

    static std::int64_t drift(const QVTPlaybackBaselineVideoManager& timeline, const std::string& uid) {
        auto entry = timeline.userPlayer(uid);
        const auto& item = entry->player->currentItem();
        for (const auto& m : timeline.userVideoModels().at(uid))
            if (m->playerItem == item)
                return static_cast<std::int64_t>(m->currentTime()) - static_cast<std::int64_t>(timeline.currentTime());
        ADD_FAILURE() << "no file for the player's item";
        return 0;
    }

    QVTPlaybackTimelineServices timelineServices() {
        return {clock_, MainQueue::shared(), &center_, QVTLiveServices::defaultLogger()};
    }

    MediaTestServer server_;
    NotificationCenter center_;
    std::shared_ptr<TimelineEvents> events_ = std::make_shared<TimelineEvents>();
};

TEST_F(PlaybackTimelineTest, TheClockRunsThroughGapsAndPastTheRecordingsWithoutTheTeacherEverShown) {
    // 4 s from T; from T+10 s a file recorded as 6 s whose media holds only 4 s; the class ends at
    // T+20 s. The replay begins 1 s into the first file: 19 s of progress, gaps and the rest included.
    auto second = file("T1", T + 10000, 4);
    second.duration = 6000;
    auto timeline = make(T + 1000, {file("T1", T, 4), second}, T + 20000);
    ASSERT_EQ(timeline->totalTime(), 19000u);
    ASSERT_TRUE(timeline->baselinePlayer()) << "the clock's player exists before the teacher is shown";
    ASSERT_TRUE(loaded(*timeline));
    EXPECT_EQ(timeline->currentTime(), T + 1000);
    timeline->start();
    play(2.0);
    EXPECT_EQ(timeline->currentTime(), T + 3000);
    EXPECT_EQ(timeline->progress(), 2000u);
    play(3.0);
    // In the gap: the clock runs on while the player rests.
    EXPECT_GE(timeline->currentTime(), T + 5900);
    EXPECT_LE(timeline->currentTime(), T + 6100);
    EXPECT_EQ(timeline->baselinePlayer()->rate(), 0.0f);
    play(5.0);
    // The second file plays from its beginning once the clock reaches it.
    EXPECT_EQ(timeline->baselinePlayer()->currentItem(), timeline->baselineVideos()[1]->playerItem);
    EXPECT_NE(timeline->baselinePlayer()->rate(), 0.0f);
    EXPECT_GE(timeline->currentTime(), T + 10800);
    EXPECT_LE(timeline->currentTime(), T + 11100);
    EXPECT_LE(std::llabs(drift(*timeline, "T1")), 200);
    // Its media runs out at T+14 s; the clock goes on to the end of the class.
    play(6.0);
    EXPECT_TRUE(events_->ends.empty());
    EXPECT_GE(timeline->currentTime(), T + 16800);
    play(3.5);
    ASSERT_FALSE(events_->ends.empty());
    EXPECT_TRUE(timeline->stopped());
    EXPECT_EQ(timeline->progress(), 19000u);
    // Progress rose in small steps all the way: never back, never a jump.
    for (std::size_t k = 1; k < events_->progress.size(); ++k) {
        EXPECT_GE(events_->progress[k], events_->progress[k - 1]);
        EXPECT_LE(events_->progress[k] - events_->progress[k - 1], 200u) << k;
    }
    EXPECT_GE(events_->progress.size(), 180u);
}

TEST_F(PlaybackTimelineTest, AShownUserIsCorrectedOnlyPastHalfASecondOfDrift) {
    struct Case {
        double drift;  // s, put on the student's player
        bool corrected;
    };
    for (const Case c : {Case{0.4, false}, Case{-0.4, false}, Case{0.6, true}, Case{-0.6, true}}) {
        SCOPED_TRACE(c.drift);
        auto timeline = make(T, {file("T1", T, 10), file("S1", T, 10)});
        auto seat = std::make_shared<UIView>(CGRectMake(0, 0, 160, 120));
        timeline->startPlayWithRemoteView(seat, "S1");
        ASSERT_TRUE(loaded(*timeline));
        timeline->start();
        play(1.0);
        auto student = timeline->userPlayer("S1")->player;
        ASSERT_NE(student->rate(), 0.0f);
        ASSERT_LE(std::llabs(drift(*timeline, "S1")), 1);
        student->seekToTime(student->currentTime() + c.drift);
        ASSERT_NEAR(static_cast<double>(drift(*timeline, "S1")), c.drift * 1000, 2);
        play(0.1);
        if (c.corrected)
            EXPECT_LE(std::llabs(drift(*timeline, "S1")), 101);
        else
            EXPECT_NEAR(static_cast<double>(drift(*timeline, "S1")), c.drift * 1000, 2);
    }
}

TEST_F(PlaybackTimelineTest, CorrectingSeeksOfOneFileAreTenSecondsApart) {
    auto timeline = make(T, {file("T1", T, 30), file("S1", T, 30)});
    timeline->startPlayWithRemoteView(nullptr, "S1");
    ASSERT_TRUE(loaded(*timeline));
    timeline->start();
    play(1.0);
    auto student = timeline->userPlayer("S1")->player;
    student->seekToTime(student->currentTime() + 0.6);
    play(0.1);
    ASSERT_LE(std::llabs(drift(*timeline, "S1")), 101) << "first correction";
    // 5 s later the same drift stays, until 10 s have passed since the correction.
    play(5.0);
    student->seekToTime(student->currentTime() + 0.6);
    play(4.8);
    EXPECT_NEAR(static_cast<double>(drift(*timeline, "S1")), 600, 2);
    play(0.3);
    EXPECT_LE(std::llabs(drift(*timeline, "S1")), 101);
}

TEST_F(PlaybackTimelineTest, AStoppedUserStaysStoppedUntilShownAgainAndTheBaselineCannotBeStopped) {
    auto timeline = make(T, {file("T1", T, 10), file("S1", T, 10)});
    timeline->startPlayWithRemoteView(nullptr, "S1");
    ASSERT_TRUE(loaded(*timeline));
    timeline->start();
    play(1.0);
    auto student = timeline->userPlayer("S1")->player;
    timeline->stopPlayWithUid("S1");
    timeline->stopPlayWithUid("T1");
    EXPECT_EQ(student->rate(), 0.0f);
    const double stoppedAt = student->currentTime();
    const std::size_t ticks = events_->times.size();
    play(2.0);
    ASSERT_GE(events_->times.size(), ticks + 15) << "sync passes ran";
    EXPECT_EQ(student->rate(), 0.0f) << "a sync pass does not restart a stopped user";
    EXPECT_DOUBLE_EQ(student->currentTime(), stoppedAt);
    EXPECT_NE(timeline->baselinePlayer()->rate(), 0.0f);
    // Pausing and starting the timeline keeps the user stopped; showing the user again plays it.
    timeline->pause();
    timeline->start();
    EXPECT_EQ(student->rate(), 0.0f);
    timeline->startPlayWithRemoteView(nullptr, "S1");
    play(0.1);
    EXPECT_NE(student->rate(), 0.0f);
    play(0.2);
    EXPECT_LE(std::llabs(drift(*timeline, "S1")), 101) << "brought back to the clock";
}

TEST_F(PlaybackTimelineTest, AUserFollowsTheFileThatCoversTheClockAndRestsWhereNoneDoes) {
    // The student's file covers 3 s to 6 s of the teacher's 10 s.
    auto timeline = make(T, {file("T1", T, 10), file("S1", T + 3000, 3)});
    auto seat = std::make_shared<UIView>(CGRectMake(0, 0, 160, 120));
    timeline->startPlayWithRemoteView(seat, "S1");
    auto entry = timeline->userPlayer("S1");
    ASSERT_EQ(entry->playerView->superview(), seat);
    ASSERT_TRUE(loaded(*timeline));
    timeline->start();
    play(2.0);
    EXPECT_EQ(entry->player->rate(), 0.0f) << "before its file the user's player waits";
    play(2.0);
    EXPECT_NE(entry->player->rate(), 0.0f);
    EXPECT_LE(std::llabs(drift(*timeline, "S1")), 101);
    const std::size_t shown = entry->playerView->playerLayer()->view()->framesShown();
    play(0.5);
    EXPECT_GT(entry->playerView->playerLayer()->view()->framesShown(), shown) << "pictures reach the seat";
    // Shown in another seat: the same player's view moves there and fills it.
    auto bigSeat = std::make_shared<UIView>(CGRectMake(0, 0, 320, 240));
    timeline->startPlayWithRemoteView(bigSeat, "S1");
    EXPECT_EQ(timeline->userPlayer("S1"), entry);
    ASSERT_EQ(entry->playerView->superview(), bigSeat);
    EXPECT_TRUE(seat->subviews().empty());
    bigSeat->layoutIfNeeded();
    EXPECT_EQ(entry->playerView->frame().size.width, 320);
    EXPECT_EQ(entry->playerView->frame().size.height, 240);
    // Back to 1 s: no file of the student covers the clock, so its picture does not run on.
    timeline->seek(1000);
    EXPECT_EQ(timeline->currentTime(), T + 1000);
    play(0.1);
    EXPECT_EQ(entry->player->rate(), 0.0f);
}

TEST_F(PlaybackTimelineTest, SeekSetsClockAndProgressAndClampsPastTheEnd) {
    // Begin 1 s into the first file; the last file ends at T+14 s: 13 s of progress.
    auto timeline = make(T + 1000, {file("T1", T, 4), file("T1", T + 10000, 4)});
    ASSERT_EQ(timeline->totalTime(), 13000u);
    ASSERT_TRUE(loaded(*timeline));
    struct Case {
        std::uint64_t target, progress, clock;
        std::optional<std::size_t> file;  // none: in a gap, the player keeps its item
        double position;                  // s into the file
    };
    const Case cases[] = {
        {0, 0, T + 1000, 0, 1.0},
        {2000, 2000, T + 3000, 0, 3.0},
        {5000, 5000, T + 6000, std::nullopt, 0},
        {9500, 9500, T + 10500, 1, 0.5},
        {11000, 11000, T + 12000, 1, 2.0},
        {60000, 13000, T + 14000, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        timeline->seek(c.target);
        EXPECT_EQ(timeline->progress(), c.progress);
        EXPECT_EQ(timeline->currentTime(), c.clock);
        if (!c.file) continue;
        EXPECT_EQ(timeline->baselinePlayer()->currentItem(), timeline->baselineVideos()[*c.file]->playerItem);
        EXPECT_NEAR(timeline->baselinePlayer()->currentTime(), c.position, 0.05);
    }
    // Ticks go on from the sought place.
    timeline->seek(9000);
    timeline->start();
    play(1.0);
    EXPECT_EQ(timeline->progress(), 10000u);
    EXPECT_EQ(timeline->currentTime(), T + 11000);
}

TEST_F(PlaybackTimelineTest, TicksNeverMoveTheClockBackAndTheEndRepeatsUntilPaused) {
    auto timeline = make(T, {file("T1", T, 4)});
    events_->pauseOnEnd = false;
    ASSERT_TRUE(loaded(*timeline));
    timeline->start();
    play(2.0);
    ASSERT_EQ(timeline->currentTime(), T + 2000);
    // The player jumps back by itself: the next ticks keep the clock and the progress.
    timeline->baselinePlayer()->seekToTime(0.5);
    // What lay behind was let go: the item reads the file again, to its end, before the clock moves on
    // (otherwise a slow read leaves the player buffering short of the end).
    ASSERT_TRUE(loaded(*timeline));
    play(0.2);
    EXPECT_EQ(timeline->currentTime(), T + 2000);
    EXPECT_EQ(timeline->progress(), 2000u);
    // At the end the end event comes on every tick until the timeline is paused.
    play(4.0);
    ASSERT_GE(events_->ends.size(), 2u);
    EXPECT_EQ(timeline->progress(), 4000u);
    timeline->pause();
    const auto ends = events_->ends.size();
    const auto times = events_->times.size();
    play(1.0);
    EXPECT_EQ(events_->ends.size(), ends);
    EXPECT_EQ(events_->times.size(), times);
}

TEST_F(PlaybackTimelineTest, LoadingLoadedAndErrorsOfTheBaselineReachTheDelegate) {
    {
        auto timeline = make(T, {file("T1", T, 4)});
        // Started at once, before the file could open.
        timeline->start();
        ASSERT_EQ(events_->loading, std::vector<std::uint64_t>{T});
        ASSERT_TRUE(runUntil([&] { return !events_->loaded.empty(); }));
        EXPECT_TRUE(events_->errors.empty());
    }
    {
        *events_ = TimelineEvents{};
        QVTPlaybackVideoItem missing{"T1", T, 4000, server_.url("/missing.mp4")};
        auto timeline = QVTPlaybackBaselineVideoManager::initWithBeginTime(timelineServices(), T, 4000, {{"T1", {missing}}},
                                                                           {missing}, "T1");
        timeline->setDelegate(events_);
        ASSERT_TRUE(runUntil([&] { return !events_->errors.empty(); }));
        EXPECT_EQ(events_->errors, std::vector<std::int64_t>{1});
        EXPECT_EQ(QVTPlaybackBaselineVideoManager::pvm_errorDescriptionWithCode(1), "播放基准视频出现错误");
        auto error = QVTPlaybackBaselineVideoManager::playbackVideoManagerErrorWithCode(1);
        EXPECT_EQ(error.domain(), "com.nimbo.QVTLiveCore.PlaybackVideoManager");
        // A failed baseline is reported again when started; the timeline itself goes on.
        timeline->start();
        EXPECT_EQ(events_->errors.size(), 2u);
        EXPECT_FALSE(timeline->stopped());
    }
}

TEST_F(PlaybackTimelineTest, ABaselineWithoutFilesIsGuardedAndTheEngineUsesTheClockForIt) {
    auto timeline = QVTPlaybackBaselineVideoManager::initWithBeginTime(timelineServices(), T, 0, {}, {}, "T1");
    timeline->setDelegate(events_);
    EXPECT_FALSE(timeline->baselinePlayer()->currentItem());
    timeline->start();
    play(0.5);
    timeline->seek(5000);
    EXPECT_EQ(timeline->progress(), 0u);
    EXPECT_EQ(timeline->currentTime(), T);
    timeline->startPlayWithRemoteView(nullptr, "S1");
    EXPECT_FALSE(timeline->userPlayer("S1")->player->currentItem()) << "a user without files gets an empty player";
    play(0.5);

    // The engine's choice: real players only where the baseline user has files.
    std::map<std::string, std::vector<QVTPlaybackVideoItem>> users;
    auto none = qvtMakePlaybackTimeline(T, 0, users, {}, "T1", timelineServices());
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTPlaybackClockTimeline>(none));
    const auto f = file("T1", T, 4);
    users["T1"] = {f};
    auto real = qvtMakePlaybackTimeline(T, 4000, users, {f}, "T1", timelineServices(), 2.0);
    auto players = std::dynamic_pointer_cast<QVTPlaybackBaselineVideoManager>(real);
    ASSERT_TRUE(players);
    EXPECT_EQ(players->rate(), 2.0);
}

TEST_F(PlaybackTimelineTest, SpeedPlaysEveryPlayerFasterAndAnInterruptionPauses) {
    auto timeline = make(T, {file("T1", T, 10), file("S1", T, 10)});
    timeline->setRate(2.0);
    timeline->startPlayWithRemoteView(nullptr, "S1");
    ASSERT_TRUE(loaded(*timeline));
    timeline->start();
    play(1.0);
    EXPECT_EQ(timeline->progress(), 2000u);
    EXPECT_LE(std::llabs(drift(*timeline, "S1")), 1);
    // A player that stops by itself while it should run is started again at once, at the speed.
    timeline->userPlayer("S1")->player->pause();
    EXPECT_EQ(timeline->userPlayer("S1")->player->rate(), 2.0f);
    center_.postNotificationName(AVAudioSessionInterruptionNotification, nullptr,
                                 {{std::string(AVAudioSessionInterruptionTypeKey), 1}});
    EXPECT_TRUE(timeline->stopped());
    EXPECT_EQ(timeline->userPlayer("S1")->player->rate(), 0.0f);
    EXPECT_EQ(timeline->baselinePlayer()->rate(), 0.0f);
}

struct FileList : QVTPlaybackResourceFetching {
    std::vector<QVTPlaybackVideoItem> videos;
    void fetchActionLog(LogCompletion done) override { done(std::vector<QVTPlaybackActionLogItem>{}); }
    void fetchPlaybackVideo(VideoCompletion done) override { done(videos); }
};

struct EngineTicks : QVTPlaybackEventDelegate {
    std::vector<std::uint64_t> progress;
    void playbackManagerOnFetchResourceCompleted(QVTPlaybackManager&, bool) override {}
    void playbackManagerOnPlaybackEnded(QVTPlaybackManager&) override {}
    void playbackManagerOnPlaybackLoading(QVTPlaybackManager&) override {}
    void playbackManagerOnPlaybackLoaded(QVTPlaybackManager&) override {}
    void playbackManagerOnPlaybackError(QVTPlaybackManager&, std::int64_t) override {}
    void playbackManagerOnTimeEvent(QVTPlaybackManager&, std::uint64_t p) override { progress.push_back(p); }
};

TEST_F(PlaybackTimelineTest, TheEnginePlaysRecordedFilesOnTheirPlayersAndHandsThemToThePlayingViewModel) {
    auto files = std::make_shared<FileList>();
    files->videos = {file("T1", T, 10), file("S1", T, 10)};
    auto playing = QVTPlayingVM::initWithRoomInfo(QVTRoomInfo(), nullptr, testing::processServices());
    auto engine = QVTPlaybackManager::initWithRoomUUID("R1", QVTUser::initWithUID("S2", 1), "T1", QVTLiveServices::defaultLogger(),
                                                     [files] { return files; }, qvtPlaybackTimelineFactory(timelineServices()));
    auto ticks = std::make_shared<EngineTicks>();
    engine->setDelegate(ticks);
    engine->setPlayingVM(playing);
    engine->fetchResource();
    auto timeline = std::dynamic_pointer_cast<QVTPlaybackBaselineVideoManager>(engine->videoManager());
    ASSERT_TRUE(timeline) << "files exist: the real players";
    EXPECT_EQ(std::dynamic_pointer_cast<QVTPlaybackBaselineVideoManager>(playing->videoManager()), timeline);
    EXPECT_TRUE(playing->isAvaliable());
    // The playing view model shows a replayed user through the timeline.
    auto seat = std::make_shared<UIView>(CGRectMake(0, 0, 160, 120));
    playing->videoManager()->startPlayWithRemoteView(seat, "S1");
    ASSERT_TRUE(timeline->userPlayer("S1"));
    ASSERT_TRUE(loaded(*timeline));
    engine->play();
    play(1.0);
    EXPECT_EQ(engine->currentTime(), 1000u);
    ASSERT_FALSE(ticks->progress.empty());
    EXPECT_EQ(ticks->progress.back(), 1000u);
    EXPECT_NE(timeline->userPlayer("S1")->player->rate(), 0.0f);
}

}  // namespace
}  // namespace qvt
