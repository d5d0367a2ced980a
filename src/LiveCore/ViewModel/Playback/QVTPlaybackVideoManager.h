#pragma once

// The recorded-video timeline as the replay engine sees it: the baseline user's recorded files are the
// clock of the replay. `currentTime` is on the log's clock (Unix ms); `progress` and `totalTime` count
// only the milliseconds the baseline files cover from the replay's begin time, so gaps are skipped.

#include "Platform/Runtime/Clock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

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

// Where a progress lands on the baseline files: the log-clock time, or none without baseline files.
// The file holding the begin time counts only from the begin time; files ending at or before it
// count nothing.
std::uint64_t qvtPlaybackTimeForProgress(const std::vector<QVTPlaybackVideoItem>& baseline, std::uint64_t beginTime,
                                         std::uint64_t progress);
// The replay's length from `beginTime` over the baseline files.
std::uint64_t qvtPlaybackLength(const std::vector<QVTPlaybackVideoItem>& baseline, std::uint64_t beginTime);

// A timeline that runs on the clock alone, ticking every 100 ms: for replays without pictures (the
// demo, tests) and as the reference of the progress arithmetic. Real players follow it.
class QVTPlaybackClockTimeline final : public QVTPlaybackTimeline,
                                       public std::enable_shared_from_this<QVTPlaybackClockTimeline> {
public:
    // `speed` multiplies the replay against the clock.
    QVTPlaybackClockTimeline(std::uint64_t beginTime, std::uint64_t totalTime,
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
