/*
 * Supplies default values through member initialisers, so a freshly made record needs no set-up
 * call before it is read. Settings and class identity are handed out as shared pointers: whoever
 * holds the same pointer sees a later edit, and nothing here locks. A line of the stream differs
 * from the other records, since it is built through a factory method and its copies drop part of
 * its state.
 */
#pragma once

// Plain records of the live-line player: its settings, the class it plays, one line of the class
// stream and what the player notes while it plays. Main thread.

#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

// The pull host of the default line prefix (a deployment value).
inline constexpr const char* kQVTLivePullHost = "127.0.0.1:1935";

struct QVTLivePlayerConfigModel {
    // Each call makes a new record, so editing the result leaves the defaults of later callers
    // alone.
    static std::shared_ptr<QVTLivePlayerConfigModel> defaultPlayerConfig() {
        return std::make_shared<QVTLivePlayerConfigModel>();
    }

    bool bufferReportEnable = true;
    bool autoChangeLineEnable = true;
    bool playerDataCallbackEnable = false;
    bool autoUploadTMLog = true;
    double playerDataCallbackTimeInterval = 1.0;
    double reportHearbeatTimeInterval = 30.0;
    double reportLossDelayTimeInterval = 30.0;
    std::string projectId = "12";
    std::string partyId = "100";
    std::string cmdId = "320";
    std::uint64_t maxBufferTime = 3000;
    // The std::string wrapper is needed because two C strings cannot be joined with +. The value
    // ends in a slash, so text added behind it starts a new path segment.
    std::string streamPullUrl = std::string("rtmp://") + kQVTLivePullHost + "/live_apu/";
    double connectTimeout = 10.0;
    double firstVideoSizeTimeout = 10.0;
    std::uint64_t dataUpdateTimeout = 5;
    double bigBufferTimeout = 10.0;
    double seriousBufferPeriod = 30.0;
    double seriousBufferMinBuffer = 0.5;
    double seriousBufferThreshold = 10.0;
    std::uint64_t replayFailCallbackTimes = 3;
    std::uint64_t playerUseMode = 0;
};

struct QVTLiveClassInfoModel {
    static std::shared_ptr<QVTLiveClassInfoModel> defaultClassInfo() {
        return std::make_shared<QVTLiveClassInfoModel>();
    }

    // An id that was not filled in reads as a dash, so testing it with empty() does not find it.
    std::string uid = "-";
    std::string teacher_master_id = "-";
    std::string teacher_assist_id = "-";
    std::string course_id = "-";
    std::string class_id = "-";
    std::string chapter_id = "-";
    std::string student_id = "-";
    // Null until set. Copying the record copies only the pointer, so both copies then share one
    // JSON object.
    std::shared_ptr<boost::json::object> privateData;
    // Unset and empty are different states for the optional fields; test has_value() before
    // reading one.
    std::optional<std::string> lianMaiStreamService;
    std::optional<std::string> appId;
    std::uint64_t logLevel = 0;
    std::uint64_t businessType = 0;
    std::optional<std::string> appSignKey;
    bool hardwareDecoder = false;
    bool hardwareEncoder = false;
    std::optional<std::string> trtcSdkAppId;
    std::optional<std::string> trtcUserId;
    std::optional<std::string> trtcUserSig;
    std::optional<std::string> trtcUserSubId;
    std::optional<std::string> trtcUserSubSig;
};

// One playable line. Made only with its four values; a copy is dispatched again before it plays.
class QVTLiveStreamInfo {
public:
    // Uses new because std::make_shared cannot reach the private constructor.
    static std::shared_ptr<QVTLiveStreamInfo> initLineWithUrl(std::string url, std::string streamId,
                                                              std::string lineId, std::uint64_t supplier) {
        return std::shared_ptr<QVTLiveStreamInfo>(
            new QVTLiveStreamInfo(std::move(url), std::move(streamId), std::move(lineId), supplier));
    }
    // Leaves dispatchedUrl and disabled at their initial values: copying a disabled line with a
    // dispatched URL gives an enabled one with that URL empty. A new field must be added here by
    // hand or copies lose it. Declaring this also suppresses the implicit move, so std::move on a
    // line copies and resets in the same way.
    QVTLiveStreamInfo(const QVTLiveStreamInfo& other)
        : url(other.url), streamId(other.streamId), lineId(other.lineId), supplier(other.supplier) {}
    QVTLiveStreamInfo& operator=(const QVTLiveStreamInfo&) = delete;
    std::shared_ptr<QVTLiveStreamInfo> copy() const { return std::make_shared<QVTLiveStreamInfo>(*this); }

    std::string url;  // empty: none
    std::string streamId;
    std::string lineId;
    std::uint64_t supplier = 0;
    std::string dispatchedUrl;  // empty until dispatched
    bool disabled = false;

private:
    QVTLiveStreamInfo(std::string u, std::string s, std::string l, std::uint64_t sup)
        : url(std::move(u)), streamId(std::move(s)), lineId(std::move(l)), supplier(sup) {}
};
using QVTLiveStreamInfoPtr = std::shared_ptr<QVTLiveStreamInfo>;

struct QVTLivePlayerStaticsModel {
    std::uint64_t maxBufferingTime = 0;
    float videoFps = 0;
    float videoBitRate = 0;
    float audioBitRate = 0;
    std::uint64_t videoPacketLostRate = 0;
};

struct QVTLivePlayerLogModel {
    bool firstPlay = false;
    double beginPlayTime = 0;
    double beginDelayTime = 0;
    double delayTime = 0;
    double totalPlayTime = 0;
};

// All five fields have a namesake in QVTLiveClassInfoModel, but appSignKey is optional there and
// plain here: assigning it across turns "unset" into a present, empty string.
struct QVTLivePlayerCloudConfigModel {
    std::uint64_t logLevel = 0;
    std::uint64_t businessType = 0;
    bool hardwareDecoder = false;
    bool hardwareEncoder = false;
    std::string appSignKey;
};

}  // namespace qvt
