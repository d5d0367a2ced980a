#pragma once

// The per-class configuration the service returns with the class information: media service and
// credentials, capture settings per play mode, whiteboard and playback hosts, page addresses,
// watermark and layout switches, and raw values passed on to the classroom screens.

#include "Base/JSON/Record.h"
#include "Platform/Graphics/Geometry.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qvt {

// Read only through readRecord: the read fails (no configuration) when "streamService",
// "previewResolution" or "encodedResolution" is blank.
struct QVTClassCloudConfig {
    std::string streamService;
    std::string streamSdkAppId;
    std::string streamSdkSignKey;  // "trtcUserSig" instead in a "trtc" class
    std::uint64_t streamSdkBusinessType = 0;
    bool videoMirrorMode = false;  // "videomirrormode"
    bool studentMicAllow = false;
    std::int64_t mirroringStatus = 0;  // "mirroring_status"
    std::string seatResolution;
    std::uint64_t seatCaptureBitrate = 0;
    std::uint64_t seatFps = 0;
    std::string previewResolution;
    std::uint64_t previewCaptureBitrate = 0;
    std::uint64_t previewCaptureFps = 0;
    std::string highQualityResolution;            // "encodedResolution"
    std::uint64_t highQualityCaptureBitrate = 0;  // "captureBitrate"
    std::uint64_t highQualityCaptureFps = 0;      // "captureFps"
    std::uint64_t gatherCaptureBitrate = 0;
    std::uint64_t gatherCaptureFps = 0;
    std::string gatherEncodedResolution;
    bool lightLevel = false;
    std::string rtmpRecordUrl;  // "recordurl"
    std::string scribbleServerUrl;
    std::string doodleNewServerUrl;  // "newScribbleServerUrl"
    std::string doodleServerPort;    // "scribbleport"
    bool newScribble = false;        // only the text "true"
    std::optional<std::vector<std::string>> replayBackUpUrls;  // "vodUrls" split at ";"
    std::string replayServerUrl;
    std::string innerInstId;
    std::string onlinetestUrl;
    std::string latestNewOnlinetestAnswerUrl;  // "newOnlinetestAnswerUrl"
    std::string lianMaiStreamServiceNew;
    std::string lianMaiStreamSdkAppId;
    std::string lianMaiStreamSdkSignKey;
    std::string trtcAppId;
    std::string trtcBizId;
    std::string trtcSdkAppId;
    std::string trtcUserId;
    std::string trtcUserSig;
    std::string trtcUserSubId;
    std::string trtcUserSubSig;
    std::string whiteboardBackground;
    boost::json::object exposedDataDict;  // the exposed keys of the source, values as sent
    std::uint64_t largeClassroomOnlineNums = 0;  // "large_online_nums"
    bool musicmode = false;
    std::uint64_t isCamera = 0;
    bool ipadLayout = false;  // "ipad_layout"
    bool displayOnlineCount = false;
    std::string randomRollCall;
    std::optional<std::string> rawStudentExercisesUrl;  // "studentExercisesUrl", as received
    std::uint64_t watermarkStatus = 0;  // "watermark_status"
    std::uint64_t watermarkType = 0;    // "watermark_type"
    std::string watermarkText;          // "watermark_text"
    std::uint64_t watermarkTime = 0;    // "watermark_time"
    std::string appBackgroundUrl;       // "app_background_url"
    bool isEvaluate = false;

    bool isVideoMirrorMode() const { return videoMirrorMode; }
    bool isStudentMicAllow() const { return studentMicAllow; }
    bool isLightLevel() const { return lightLevel; }
    bool isNewScribble() const { return newScribble; }

    // The 25 keys copied into exposedDataDict.
    static const std::set<std::string, std::less<>>& exposedKeySet();

    // The exercise page address with the upload flag ("&uploadLoading=1", or "?uploadLoading=1"
    // when it has no query yet); none when none was received, empty when it was empty.
    std::optional<std::string> studentExercisesUrl() const;

    // Capture sizes of the resolution texts ("W*H", each side raised to the next even number; the
    // zero size for a text that is blank or not two parts).
    CGSize seatResolutionSize() const;
    CGSize previewResolutionSize() const;
    CGSize highQualityResolutionSize() const;
    CGSize gatherEncodedResolutionSize() const;
};
QVT_RECORD_DECLARE(QVTClassCloudConfig)

}  // namespace qvt
