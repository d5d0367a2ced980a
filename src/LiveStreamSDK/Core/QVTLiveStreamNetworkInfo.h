#pragma once

// Statistics of the own stream or of one played stream, one subclass per kit. -1 means "not reported
// yet". Times are wall-clock seconds since 1970.

#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

struct QVTLiveStreamNetworkInfo {
    QVTLiveStreamNetworkInfo() = default;
    QVTLiveStreamNetworkInfo(const QVTLiveStreamNetworkInfo&) = default;
    QVTLiveStreamNetworkInfo& operator=(const QVTLiveStreamNetworkInfo&) = default;
    virtual ~QVTLiveStreamNetworkInfo() = default;

    bool audioState = true;
    bool videoState = true;
    double bitrate = -1.0;
    double vkbps = -1.0;
    double vfps = -1.0;
    double akbps = -1.0;
    double afps = -1.0;
    std::int64_t lostRate = -1;
    std::int64_t delay = -1;
    std::uint64_t netQuality = 0;
    double fps = -1.0;
    CGSize resolution;

    // "速度:…, 丢包率:…, …" for log lines.
    std::string description() const;
    // A new record of the same kind: the shared fields above are taken, the kind's own start fresh
    // (the TRTC kind also takes its statistic count).
    virtual std::shared_ptr<QVTLiveStreamNetworkInfo> copy() const;

protected:
    void copySharedInto(QVTLiveStreamNetworkInfo& to) const;
};

struct QVTTRTCLiveStreamNetworkInfo : QVTLiveStreamNetworkInfo {
    std::uint64_t onStatisticCount = 0;
    std::uint64_t audioTotalBlockTime = 0;  // ms
    std::uint64_t videoTotalBlockTime = 0;  // ms
    std::shared_ptr<QVTLiveStreamNetworkInfo> copy() const override;
};

struct QVTZegoLiveStreamNetworkInfo : QVTLiveStreamNetworkInfo {
    std::optional<double> audioBreakStartTime;
    std::optional<double> videoBreakStartTime;
    std::shared_ptr<QVTLiveStreamNetworkInfo> copy() const override;
};

struct QVTZundraLiveStreamNetworkInfo : QVTLiveStreamNetworkInfo {
    std::uint64_t audioTotalBlockTime = 0;
    std::uint64_t videoTotalBlockTime = 0;
    std::shared_ptr<QVTLiveStreamNetworkInfo> copy() const override;
};

struct QVTXolLiveStreamNetworkInfo : QVTLiveStreamNetworkInfo {
    std::int64_t audioBreakIndex = 0;
    std::int64_t videoBreakIndex = 0;
    std::optional<double> audioBreakStartTime;
    std::optional<double> videoBreakStartTime;
    std::shared_ptr<QVTLiveStreamNetworkInfo> copy() const override;
};

}  // namespace qvt
