/*
 * Computes how long a replay lasts and runs one on the clock alone, with one timer pending at a
 * time. Starting or seeking fixes an anchor of clock time and progress; each tick works out
 * progress from that anchor, sets the next timer and then tells the delegate. A new timeline stays
 * stopped until it is started. Start, pause and seek must be called on the main queue.
 */
#include "LiveCore/ViewModel/Playback/QVTPlaybackVideoManager.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <algorithm>
#include <cmath>

namespace qvt {

// With begin 1000, class end 5000 and a file at 3000 lasting 4000, the end is 7000 and the length
// 6000. Comparing before subtracting keeps the unsigned result from wrapping.
std::uint64_t qvtPlaybackLength(const std::vector<QVTPlaybackVideoItem>& baseline, std::uint64_t beginTime,
                                std::uint64_t classEndTime) {
    std::uint64_t end = classEndTime;
    for (const auto& v : baseline) end = std::max(end, v.beginTime + v.duration);
    return end > beginTime ? end - beginTime : 0;
}

// A speed that is zero, negative or not finite becomes 1, because schedule divides by it.
QVTPlaybackClockTimeline::QVTPlaybackClockTimeline(ClockPtr clock, ExecutorPtr mainExecutor, std::uint64_t beginTime,
                                                   std::uint64_t totalTime,
                                                   std::vector<QVTPlaybackVideoItem> baselineVideos, double speed)
    : clock_(std::move(clock)),
      mainExecutor_(std::move(mainExecutor)),
      beginTime_(beginTime),
      totalTime_(totalTime),
      baseline_(std::move(baselineVideos)),
      speed_(std::isfinite(speed) && speed > 0 ? speed : 1.0) {
    currentTime_ = beginTime_;
}

QVTPlaybackClockTimeline::~QVTPlaybackClockTimeline() {
    if (timer_) clock_->cancel(timer_);
}

void QVTPlaybackClockTimeline::start() {
    QVT_ASSERT_MAIN_QUEUE();
    if (!stopped_) return;
    stopped_ = false;
    anchor();
    schedule();
}

void QVTPlaybackClockTimeline::pause() {
    QVT_ASSERT_MAIN_QUEUE();
    stopped_ = true;
    if (timer_) clock_->cancel(timer_);
    timer_ = 0;
}

void QVTPlaybackClockTimeline::seek(std::uint64_t progress) {
    QVT_ASSERT_MAIN_QUEUE();
    progress_ = std::min(progress, totalTime_);
    currentTime_ = beginTime_ + progress_;
    anchor();
    // While stopped, a seek only moves the position; start sets the timer later.
    if (!stopped_) {
        if (timer_) clock_->cancel(timer_);
        schedule();
    }
}

void QVTPlaybackClockTimeline::anchor() {
    anchorTime_ = clock_->now();
    anchorProgress_ = progress_;
    ticks_ = 0;
}

void QVTPlaybackClockTimeline::schedule() {
    // On a grid from the anchor, a microsecond early so a step of exactly the interval always reaches it.
    ++ticks_;
    const TimeInterval deadline = anchorTime_ + static_cast<double>(ticks_) * kTickInterval / speed_ - 1e-6;
    timer_ = clock_->schedule(deadline, mainExecutor_,
                              [weak = weak_from_this()] {
                                  if (auto self = weak.lock()) self->tick();
                              });
}

void QVTPlaybackClockTimeline::tick() {
    timer_ = 0;
    if (stopped_) return;
    // At speed 2, 0.05 s after the anchor counts as 100 ms of progress.
    const double elapsed = std::max(0.0, clock_->now() - anchorTime_) * 1000.0 * speed_;
    progress_ = std::min(totalTime_, anchorProgress_ + static_cast<std::uint64_t>(std::llround(elapsed)));
    currentTime_ = beginTime_ + progress_;
    auto delegate = delegate_.lock();
    // The delegate may pause or seek from inside; keep ticking only while still running.
    schedule();
    // The end event comes again at each tick until the timeline is paused.
    if (delegate) {
        if (progress_ < totalTime_)
            delegate->playbackVideoManagerOnTimeEvent(*this, currentTime_);
        else
            delegate->playbackVideoManagerOnEndEvent(*this, currentTime_);
    }
}

}  // namespace qvt
