#pragma once

// The recorded-video timeline as the replay engine sees it: the replay runs through the whole class,
// from its begin time to the class's end, and the baseline user's recorded files play where they lie on
// it. `currentTime` is on the log's clock (Unix ms); `progress` is `currentTime` minus the begin time,
// gaps between recordings and the time after the last one included, so every replayed event keeps its
// own time.

#include "Platform/Runtime/Clock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

class NotificationCenter;
class QVTLiveCoreLogger;

// What a replay timeline is made with, from whoever makes it: the clock its ticks run on, where they
// run, where it hears the players' and the audio session's notices, and where it logs.
struct QVTPlaybackTimelineServices {
    ClockPtr clock;
    ExecutorPtr mainExecutor;
    NotificationCenter* notificationCenter = nullptr;
    std::shared_ptr<QVTLiveCoreLogger> logger;
};

// One recorded audio or video file of one user.
struct QVTPlaybackVideoItem {
    std::string userID;
    std::uint64_t beginTime = 0;  // Unix ms
    std::uint64_t duration = 0;   // ms
    std::string videoUrl;
};

class QVTPlaybackTimeline;

class QVTPlaybackVideoManagerDelegate {
public:
    virtual ~QVTPlaybackVideoManagerDelegate() = default;
    virtual void playbackVideoManagerOnTimeEvent(QVTPlaybackTimeline& manager, std::uint64_t time) = 0;
    virtual void playbackVideoManagerOnEndEvent(QVTPlaybackTimeline& manager, std::uint64_t time) = 0;
    virtual void playbackVideoManagerOnLoadingEvent(QVTPlaybackTimeline& manager, std::uint64_t time) = 0;
    virtual void playbackVideoManagerOnLoadedEvent(QVTPlaybackTimeline& manager, std::uint64_t time) = 0;
    virtual void playbackVideoManagerOnError(QVTPlaybackTimeline& manager, std::int64_t code) = 0;
};

class QVTPlaybackTimeline {
public:
    virtual ~QVTPlaybackTimeline() = default;
    virtual void setDelegate(std::weak_ptr<QVTPlaybackVideoManagerDelegate> delegate) = 0;
    virtual void start() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool stopped() const = 0;
    virtual std::uint64_t progress() const = 0;
    virtual std::uint64_t totalTime() const = 0;
    virtual std::uint64_t currentTime() const = 0;
    // Sets progress and currentTime before it returns. A target past the end is the end.
    virtual void seek(std::uint64_t progress) = 0;
};

// The replay's length from `beginTime`: to the class's last recorded event (`classEndTime`) or the end
// of the baseline user's last file, whichever is later; 0 when both lie before the begin time.
std::uint64_t qvtPlaybackLength(const std::vector<QVTPlaybackVideoItem>& baseline, std::uint64_t beginTime,
                                std::uint64_t classEndTime);

// A timeline that runs on the clock alone, ticking every 100 ms: for replays without pictures (the
// demo, tests).
class QVTPlaybackClockTimeline final : public QVTPlaybackTimeline,
                                       public std::enable_shared_from_this<QVTPlaybackClockTimeline> {
public:
    // `speed` multiplies the replay against `clock`.
    QVTPlaybackClockTimeline(ClockPtr clock, ExecutorPtr mainExecutor, std::uint64_t beginTime, std::uint64_t totalTime,
                             std::vector<QVTPlaybackVideoItem> baselineVideos, double speed = 1.0);
    ~QVTPlaybackClockTimeline() override;

    static constexpr TimeInterval kTickInterval = 0.1;

    void setDelegate(std::weak_ptr<QVTPlaybackVideoManagerDelegate> delegate) override { delegate_ = std::move(delegate); }
    void start() override;
    void pause() override;
    void stop() override { pause(); }
    bool stopped() const override { return stopped_; }
    std::uint64_t progress() const override { return progress_; }
    std::uint64_t totalTime() const override { return totalTime_; }
    std::uint64_t currentTime() const override { return currentTime_; }
    void seek(std::uint64_t progress) override;

private:
    void anchor();
    void schedule();
    void tick();

    ClockPtr clock_;
    ExecutorPtr mainExecutor_;
    std::uint64_t beginTime_;
    std::uint64_t totalTime_;
    std::vector<QVTPlaybackVideoItem> baseline_;
    double speed_;
    std::weak_ptr<QVTPlaybackVideoManagerDelegate> delegate_;
    bool stopped_ = true;
    std::uint64_t progress_ = 0;
    std::uint64_t currentTime_ = 0;
    // Progress is measured from an anchor (start or seek), so rounding never accumulates.
    TimeInterval anchorTime_ = 0;
    std::uint64_t anchorProgress_ = 0;
    std::uint64_t ticks_ = 0;
    Clock::TimerId timer_ = 0;
};

}  // namespace qvt
