#pragma once

// Two small judges of a bad network for the live player: stalls added up in a sliding window, and
// time-out / serious-buffering verdicts counted until a proxy is worth advising. Main thread.

#include "LivePlayerSDK/Player/QVTLivePlayerModels.h"
#include "Platform/Runtime/Dispatch.h"

#include <deque>
#include <functional>
#include <memory>

namespace qvt {

struct QVTLivePlayerBufferModel {
    double beginTime = 0;
    double bufferTime = 0;
};

class QVTLivePlayerSeriousBufferCounter {
public:
    QVTLivePlayerSeriousBufferCounter(std::shared_ptr<QVTLivePlayerConfigModel> config,
                                      std::function<void()> seriousBuffer);

    void startBuffer();
    void endBuffer();
    void reset();

    void setPlayerConfigModel(std::shared_ptr<QVTLivePlayerConfigModel> c) { config_ = std::move(c); }
    const std::deque<QVTLivePlayerBufferModel>& bufferArray() const { return bufferArray_; }
    double periodToQVTLiveBufferTime() const { return total_; }
    bool isBuffering() const { return current_.has_value(); }

private:
    // Drops the stalls that began a whole window or more before `now`.
    void pruneBefore(double now);

    std::shared_ptr<QVTLivePlayerConfigModel> config_;
    std::function<void()> seriousBufferBlock_;
    std::deque<QVTLivePlayerBufferModel> bufferArray_;
    std::optional<QVTLivePlayerBufferModel> current_;
    double total_ = 0;
};

class QVTLivePlayerOpenProxyCounter : public std::enable_shared_from_this<QVTLivePlayerOpenProxyCounter> {
public:
    enum : std::int64_t { RecordTimeout = 0, RecordSeriousBuffer = 1 };
    // Both kinds of record count within this window; a time-out older than it no longer counts.
    static constexpr double kWindow = 120.0;

    static std::shared_ptr<QVTLivePlayerOpenProxyCounter> counterWithHandler(std::function<void(std::int64_t)> handler);
    ~QVTLivePlayerOpenProxyCounter();

    void addRecordWithType(std::int64_t type);
    void cleanRecordsOfType(std::int64_t type);
    void startSeriousBufferCountDelayPerforming();
    void cancelSeriousBufferCountDelayPerforming();

    std::int64_t timeoutCount() const { return static_cast<std::int64_t>(timeouts_.size()); }
    std::int64_t seriousBufferCount() const { return seriousBufferCount_; }

private:
    explicit QVTLivePlayerOpenProxyCounter(std::function<void(std::int64_t)> handler) : handler_(std::move(handler)) {}

    std::function<void(std::int64_t)> handler_;
    std::deque<double> timeouts_;  // when each counted time-out was recorded
    std::int64_t seriousBufferCount_ = 0;
    DelayedCall clearing_;
};

}  // namespace qvt
