#pragma once

// Measurement reports: media and device facts, the network delay, stream quality and the stall
// samples collected per stream.

#include "Platform/Runtime/Clock.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

struct QVTDataReportMediaInfo {
    std::uint64_t deviceType = 0;
    std::uint64_t netStatus = 0;  // reachability code: 1 undetermined, 2 not reachable, 3 Wi-Fi, 4 cellular
    std::uint64_t sdkType = 0;
    std::uint64_t netDesc = 0;    // the same kind of code
    std::optional<boost::json::object> toDictionary() const;
};

struct QVTDataReportDeviceInfo {
    std::uint64_t netDesc = 0;
    std::optional<boost::json::object> toDictionary() const;
};

struct QVTDataReportNetDelay {
    float channelDelayAvg = 0;
    std::uint64_t channelDelayMax = 0;
    float cpuUsage = 0;
    double memoryUsage = 0;
    std::string opt = "netDelay";
    std::uint64_t sdkType = 0;

    static QVTDataReportNetDelay initWithChannelDelayAvg(float channelDelayAvg, std::uint64_t channelDelayMax,
                                                         float cpuUsage, double memoryUsage, std::uint64_t sdkType);
    std::optional<boost::json::object> toDictionary() const;
};

struct QVTDataReportStream {
    std::string type;
    int catonVersion = 2;
};

struct QVTDataReportStreamQuality : QVTDataReportStream {
    std::optional<std::string> streamid, streamuid;
    std::uint64_t sdkType = 0;
    std::uint64_t quality = 0;
    std::optional<std::string> bitrate, lostrate, delay, vkbps, vfps, akbps, afps, audioState, videoState, resolution;
    bool lessonState = false;
    std::optional<boost::json::object> toDictionary() const;
};

// One playback stall of a remote stream; times are Unix seconds.
struct QVTDataReportStreamCatonSingle {
    std::uint64_t sdkType = 0;
    std::uint64_t catonType = 0;
    std::optional<std::string> streamId, streamUid;
    std::optional<TimeInterval> startTime, endTime;
    std::uint64_t catonTime = 0;  // milliseconds

    static QVTDataReportStreamCatonSingle initWithCatonType(std::uint64_t catonType, std::uint64_t liveStreamType,
                                                            std::optional<std::string> streamId,
                                                            std::optional<std::string> streamUid,
                                                            std::optional<TimeInterval> startTime,
                                                            std::optional<TimeInterval> endTime);
    std::optional<boost::json::object> toDictionary() const;
};

// The samples of one watching user, sent together. Copies share the samples.
struct QVTDataReportStreamCaton : QVTDataReportStream {
    std::vector<std::shared_ptr<const QVTDataReportStreamCatonSingle>> catonDatas;
    std::optional<std::string> streamDownUid;

    static QVTDataReportStreamCaton initWithStreamDownUid(std::optional<std::string> uid);
    std::optional<boost::json::object> toDictionary() const;
};

}  // namespace qvt
