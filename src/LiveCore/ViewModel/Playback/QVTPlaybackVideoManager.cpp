#include "LiveCore/ViewModel/Playback/QVTPlaybackVideoManager.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <algorithm>
#include <cmath>

namespace qvt {

namespace {

// The part of one file that counts, from the begin time.
std::uint64_t countedLength(const QVTPlaybackVideoItem& v, std::uint64_t beginTime) {
    const std::uint64_t end = v.beginTime + v.duration;
    if (end <= beginTime) return 0;
    return v.beginTime <= beginTime ? end - beginTime : v.duration;
}

}  // namespace

std::uint64_t qvtPlaybackLength(const std::vector<QVTPlaybackVideoItem>& baseline, std::uint64_t beginTime) {
    std::uint64_t total = 0;
    for (const auto& v : baseline) total += countedLength(v, beginTime);
    return total;
}

std::uint64_t qvtPlaybackTimeForProgress(const std::vector<QVTPlaybackVideoItem>& baseline, std::uint64_t beginTime,
                                         std::uint64_t progress) {
    std::uint64_t before = 0;
    const QVTPlaybackVideoItem* last = nullptr;
    for (const auto& v : baseline) {
        const std::uint64_t c = countedLength(v, beginTime);
        if (c == 0) continue;
        last = &v;
        const std::uint64_t from = std::max(v.beginTime, beginTime);
        if (before + c >= progress) return from + (progress - before);
        before += c;
    }
    // Past the end (or no files): the end of the last counted file, else the begin time.
    return last ? last->beginTime + last->duration : beginTime;
}

QVTPlaybackClockTimeline::QVTPlaybackClockTimeline(std::uint64_t beginTime, std::uint64_t totalTime,
                                                   std::vector<QVTPlaybackVideoItem> baselineVideos, double speed)
    : beginTime_(beginTime),
      totalTime_(totalTime),
      baseline_(std::move(baselineVideos)),
      speed_(std::isfinite(speed) && speed > 0 ? speed : 1.0) {
    std::sort(baseline_.begin(), baseline_.end(),
              [](const auto& a, const auto& b) { return a.beginTime < b.beginTime; });
    currentTime_ = qvtPlaybackTimeForProgress(baseline_, beginTime_, 0);
}

QVTPlaybackClockTimeline::~QVTPlaybackClockTimeline() {
    if (timer_) clock().cancel(timer_);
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
    if (timer_) clock().cancel(timer_);
    timer_ = 0;
}

void QVTPlaybackClockTimeline::seek(std::uint64_t progress) {
    QVT_ASSERT_MAIN_QUEUE();
    progress_ = std::min(progress, totalTime_);
    currentTime_ = qvtPlaybackTimeForProgress(baseline_, beginTime_, progress_);
    anchor();
    if (!stopped_) {
        if (timer_) clock().cancel(timer_);
        schedule();
    }
}

void QVTPlaybackClockTimeline::anchor() {
    anchorTime_ = monotonicNow();
    anchorProgress_ = progress_;
    ticks_ = 0;
}

void QVTPlaybackClockTimeline::schedule() {
    // On a grid from the anchor, a microsecond early so a step of exactly the interval always reaches it.
    ++ticks_;
    const TimeInterval deadline = anchorTime_ + static_cast<double>(ticks_) * kTickInterval / speed_ - 1e-6;
    timer_ = clock().schedule(deadline, MainQueue::shared(),
                              [weak = weak_from_this()] {
                                  if (auto self = weak.lock()) self->tick();
                              });
}

void QVTPlaybackClockTimeline::tick() {
    timer_ = 0;
    if (stopped_) return;
    const double elapsed = std::max(0.0, monotonicNow() - anchorTime_) * 1000.0 * speed_;
    progress_ = std::min(totalTime_, anchorProgress_ + static_cast<std::uint64_t>(std::llround(elapsed)));
    currentTime_ = qvtPlaybackTimeForProgress(baseline_, beginTime_, progress_);
    auto delegate = delegate_.lock();
    // The delegate may pause or seek from inside; keep ticking only while still running.
    schedule();
    if (delegate) {
        if (progress_ < totalTime_)
            delegate->playbackVideoManagerOnTimeEvent(*this, currentTime_);
        else
            delegate->playbackVideoManagerOnEndEvent(*this, currentTime_);
    }
}

}  // namespace qvt
