/*
 * Two tallies that turn playback trouble into callbacks. The first times stalls between paired
 * start and end calls, keeps the qualifying ones in a sliding window with a running sum, and fires
 * once that sum passes the configured threshold. The second counts serious-buffer and time-out
 * records separately and fires on the third of a type. Both start counting afresh after firing.
 */
#include "LivePlayerSDK/Player/QVTLivePlayerCounters.h"

#include "Base/Logging/Log.h"
#include "Platform/Runtime/Clock.h"

namespace qvt {

namespace {
std::shared_ptr<QVTLivePlayerLogger> logger() { return QVTLivePlayerLogger::sharedLogger(); }
}  // namespace

QVTLivePlayerSeriousBufferCounter::QVTLivePlayerSeriousBufferCounter(std::shared_ptr<QVTLivePlayerConfigModel> config,
                                                                     std::function<void()> seriousBuffer)
    : config_(config ? std::move(config) : QVTLivePlayerConfigModel::defaultPlayerConfig()),
      seriousBufferBlock_(std::move(seriousBuffer)) {}

// Stalls are queued in the order they began, so the scan can stop at the first one still inside
// the period. The running total must shrink with each removal to stay equal to the queue's sum.
void QVTLivePlayerSeriousBufferCounter::pruneBefore(double now) {
    while (!bufferArray_.empty() && now - bufferArray_.front().beginTime >= config_->seriousBufferPeriod) {
        total_ -= bufferArray_.front().bufferTime;
        bufferArray_.pop_front();
    }
    if (bufferArray_.empty()) total_ = 0;  // no rounding residue in an empty window
}

void QVTLivePlayerSeriousBufferCounter::startBuffer() {
    const double now = monotonicNow();
    // A second start without an end replaces the pending stall, so the time before it is not
    // counted.
    current_ = QVTLivePlayerBufferModel{now, 0};
    pruneBefore(now);
}

void QVTLivePlayerSeriousBufferCounter::endBuffer() {
    if (!current_) {
        QVT_LOG_INFO(logger(), "endBuffer 数据错乱 currentBufferModel=nil");
        return;
    }
    const double now = monotonicNow();
    auto stall = *current_;
    current_.reset();
    stall.bufferTime = now - stall.beginTime;
    // Stalls that left the window while this one lasted no longer count towards the verdict.
    pruneBefore(now);
    // Both bounds are exclusive: a stall exactly as long as either limit is left out of the total.
    if (config_->seriousBufferMinBuffer < stall.bufferTime && stall.bufferTime < config_->bigBufferTimeout) {
        bufferArray_.push_back(stall);
        total_ += stall.bufferTime;
        QVT_LOG_INFO(logger(), "QVTLivePlayerSeriousBufferCounter addBuffer currentTime={:.1f} toQVTLiveTime = {:.1f}",
                     stall.bufferTime, total_);
    }
    if (total_ > config_->seriousBufferThreshold) {
        if (seriousBufferBlock_) seriousBufferBlock_();
        QVT_LOG_INFO(logger(), "QVTLivePlayerSeriousBufferCounter seriousBuffer toQVTLiveTime={:.0f}", total_);
        reset();
    }
}

// A stall in progress survives this, so its later end is still measured and may open the new
// total.
void QVTLivePlayerSeriousBufferCounter::reset() {
    QVT_LOG_INFO(logger(), "reset");
    bufferArray_.clear();
    total_ = 0;
}

std::shared_ptr<QVTLivePlayerOpenProxyCounter> QVTLivePlayerOpenProxyCounter::counterWithHandler(
    std::function<void(std::int64_t)> handler) {
    auto counter = std::shared_ptr<QVTLivePlayerOpenProxyCounter>(new QVTLivePlayerOpenProxyCounter(std::move(handler)));
    // Arming needs weak_from_this, which works only once a shared_ptr owns the object, so the
    // constructor cannot do it.
    counter->startSeriousBufferCountDelayPerforming();
    return counter;
}

QVTLivePlayerOpenProxyCounter::~QVTLivePlayerOpenProxyCounter() { clearing_.cancel(); }

void QVTLivePlayerOpenProxyCounter::addRecordWithType(std::int64_t type) {
    std::int64_t count = 0;
    if (type == RecordSeriousBuffer) {
        count = ++seriousBufferCount_;
    } else if (type == RecordTimeout) {
        const double now = monotonicNow();
        while (!timeouts_.empty() && now - timeouts_.front() >= kWindow) timeouts_.pop_front();
        timeouts_.push_back(now);
        count = timeoutCount();
    } else {
        return;
    }
    if (count == 3) {
        if (handler_) handler_(type);
        cleanRecordsOfType(type);
    }
}

void QVTLivePlayerOpenProxyCounter::cleanRecordsOfType(std::int64_t type) {
    if (type == RecordSeriousBuffer) {
        seriousBufferCount_ = 0;
        startSeriousBufferCountDelayPerforming();
    } else if (type == RecordTimeout) {
        timeouts_.clear();
    }
}

// Serious-buffer counts are wiped by a repeating timer: each clearing re-arms it, so the span runs
// from the last clearing, not from the first record. The weak pointer keeps a pending call from
// prolonging the counter's life.
void QVTLivePlayerOpenProxyCounter::startSeriousBufferCountDelayPerforming() {
    cancelSeriousBufferCountDelayPerforming();
    std::weak_ptr<QVTLivePlayerOpenProxyCounter> weak = weak_from_this();
    clearing_ = dispatchAfter(kWindow, [weak] {
        if (auto self = weak.lock()) self->cleanRecordsOfType(RecordSeriousBuffer);
    });
}

void QVTLivePlayerOpenProxyCounter::cancelSeriousBufferCountDelayPerforming() { clearing_.cancel(); }

}  // namespace qvt
