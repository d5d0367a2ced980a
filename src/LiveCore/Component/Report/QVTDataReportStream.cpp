/*
 * Turns measurement structs into the JSON objects that get reported, each type through its own
 * toDictionary. An empty result means the report lacks something it cannot go without, such as a
 * convertible network code or a stall's times, while optional text that is absent only leaves its
 * key out. Stall samples are built one at a time by initWithCatonType, gathered in a
 * QVTDataReportStreamCaton, and serialized together when that parent is converted. The conversions
 * are const and keep no state, so the same report can be converted again.
 */
#include "LiveCore/Component/Report/QVTDataReportStream.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "LiveCore/Component/Report/QVTDataReportBaseInfo.h"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include <cmath>

namespace qvt {

namespace json = boost::json;

namespace {
std::string sdkText(std::uint64_t type) { return QVTLiveCoreUtils::stringServiceTypeFormServiceType(type); }
// Only absence drops the key; a present but empty string is still written as "".
void putText(json::object& o, std::string_view key, const std::optional<std::string>& v) {
    if (v) o[key] = *v;
}
}  // namespace

// All conversions run before the object is built, so one unconvertible code rejects the whole
// report. "devicetype" carries the raw device code and "type" its converted form. The network goes
// out both as a number, from netStatus, and as text, from netDesc.
std::optional<json::object> QVTDataReportMediaInfo::toDictionary() const {
    std::uint64_t type = 0, net = 0;
    std::string desc;
    if (!QVTTransformUIntegerDeviceTypeFromDeviceType(deviceType, type)) return std::nullopt;
    if (!QVTTransformUIntegerNetFromReachabilityStatus(netStatus, net)) return std::nullopt;
    if (!QVTTransformNetDescriptionFromReachabilityStatus(netDesc, desc)) return std::nullopt;
    json::object o;
    o["devicetype"] = deviceType;
    o["type"] = type;
    o["net"] = net;
    o["sdk_type"] = sdkText(sdkType);
    o["netdesc"] = desc;
    return o;
}

std::optional<json::object> QVTDataReportDeviceInfo::toDictionary() const {
    std::string desc;
    if (!QVTTransformNetDescriptionFromReachabilityStatus(netDesc, desc)) return std::nullopt;
    json::object o;
    o["netdesc"] = desc;
    return o;
}

// opt is not a parameter and keeps its "netDelay" default.
QVTDataReportNetDelay QVTDataReportNetDelay::initWithChannelDelayAvg(float channelDelayAvg,
                                                                     std::uint64_t channelDelayMax, float cpuUsage,
                                                                     double memoryUsage, std::uint64_t sdkType) {
    QVTDataReportNetDelay d;
    d.channelDelayAvg = channelDelayAvg;
    d.channelDelayMax = channelDelayMax;
    d.cpuUsage = cpuUsage;
    d.memoryUsage = memoryUsage;
    d.sdkType = sdkType;
    return d;
}

std::optional<json::object> QVTDataReportNetDelay::toDictionary() const {
    json::object o;
    // JSON has no NaN or infinity, so a non-finite measurement loses its key while the rest of the
    // report still goes out.
    if (std::isfinite(channelDelayAvg)) o["channel_delay_avg"] = channelDelayAvg;
    o["channel_delay_max"] = channelDelayMax;
    if (std::isfinite(cpuUsage)) o["cpu_usage"] = cpuUsage;
    if (std::isfinite(memoryUsage)) o["mem_usage"] = memoryUsage;
    o["opt"] = opt;
    o["sdk_type"] = sdkText(sdkType);
    return o;
}

// No field is required here, so this conversion does not fail; type is sent as an empty string
// unless the caller has set it.
std::optional<json::object> QVTDataReportStreamQuality::toDictionary() const {
    json::object o;
    o["type"] = type;
    o["catonVersion"] = catonVersion;
    putText(o, "streamid", streamid);
    putText(o, "streamuid", streamuid);
    o["sdk_type"] = sdkText(sdkType);
    o["quality"] = quality;
    putText(o, "bitrate", bitrate);
    putText(o, "lostrate", lostrate);
    putText(o, "delay", delay);
    putText(o, "vkbps", vkbps);
    putText(o, "vfps", vfps);
    putText(o, "akbps", akbps);
    putText(o, "afps", afps);
    putText(o, "audio_state", audioState);
    putText(o, "video_state", videoState);
    putText(o, "resolution", resolution);
    o["lesson_state"] = lessonState ? "1" : "0";
    return o;
}

QVTDataReportStreamCatonSingle QVTDataReportStreamCatonSingle::initWithCatonType(
    std::uint64_t catonType, std::uint64_t liveStreamType, std::optional<std::string> streamId,
    std::optional<std::string> streamUid, std::optional<TimeInterval> startTime, std::optional<TimeInterval> endTime) {
    QVTDataReportStreamCatonSingle s;
    s.catonType = catonType;
    s.sdkType = liveStreamType;
    s.streamId = std::move(streamId);
    s.streamUid = std::move(streamUid);
    s.startTime = startTime;
    s.endTime = endTime;
    // A missing time, or an end not after the start, leaves catonTime at 0. The check also keeps a
    // negative difference out of the unsigned cast. A stall from 100.0 to 102.5 gives 2500.
    if (startTime && endTime && *endTime > *startTime)
        s.catonTime = static_cast<std::uint64_t>((*endTime - *startTime) * 1000.0);
    return s;
}

// Any type other than 0 is labelled "video". Times go out twice, as formatted dates and as whole
// milliseconds, so 100.5 seconds becomes 100500.
std::optional<json::object> QVTDataReportStreamCatonSingle::toDictionary() const {
    constexpr std::string_view format = "yyyy-MM-dd HH:mm:ss.SSS zzz";
    json::object o;
    o["sdk_type"] = sdkText(sdkType);
    o["catonType"] = catonType;
    o["caton_type"] = catonType == 0 ? "audio" : "video";
    putText(o, "streamid", streamId);
    putText(o, "streamupuid", streamUid);
    const auto start = QVTLiveCoreUtils::stringDate(startTime, format).value_or("");
    const auto end = QVTLiveCoreUtils::stringDate(endTime, format).value_or("");
    o["caton_time_start"] = start;
    o["caton_time_end"] = end;
    o["caton_start_ts"] = static_cast<std::int64_t>(startTime.value_or(0) * 1000.0);
    o["caton_end_ts"] = static_cast<std::int64_t>(endTime.value_or(0) * 1000.0);
    o["caton_time"] = std::to_string(catonTime);
    // A time that is missing or could not be formatted has become "" above, which makes the whole
    // sample unusable.
    if (qvt_isBlankString(start) || qvt_isBlankString(end)) return std::nullopt;
    return o;
}

QVTDataReportStreamCaton QVTDataReportStreamCaton::initWithStreamDownUid(std::optional<std::string> uid) {
    QVTDataReportStreamCaton c;
    c.type = "Caton";
    c.streamDownUid = std::move(uid);
    return c;
}

// Needs a watching user and at least one stored sample. Null samples, and those whose own
// conversion fails, are skipped without failing the report.
std::optional<json::object> QVTDataReportStreamCaton::toDictionary() const {
    if (qvt_isBlankString(streamDownUid) || catonDatas.empty()) return std::nullopt;
    json::array samples;
    for (const auto& s : catonDatas)
        if (auto d = s ? s->toDictionary() : std::nullopt) samples.push_back(std::move(*d));
    json::object o;
    o["type"] = type;
    o["catonVersion"] = catonVersion;
    o["streamdownuid"] = *streamDownUid;
    // The samples travel as one JSON text inside a string field, not as a nested array, so a
    // reader has to parse "catondata" a second time.
    o["catondata"] = json::serialize(samples);
    return o;
}

}  // namespace qvt
