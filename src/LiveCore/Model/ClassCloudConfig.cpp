/*
 * Reads the class's cloud configuration from JSON and derives values from it. The field list at
 * the end fills the plain members, then afterReadClassConfig works on the same source object to
 * set those that need a rule and to refuse a configuration lacking its essential texts. The hook
 * depends on that order, since it tests members the list has just filled. The resolution sizes and
 * the exercises address are worked out from the stored texts at each call, so they follow any
 * later change to those texts.
 */
#include "LiveCore/Model/ClassCloudConfig.h"

#include "Base/JSON/RecordDefine.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "LiveCore/Model/StreamMessage.h"

namespace qvt {

namespace {

// Copies the entries whose key is exposed, values as they came.
boost::json::object exposedEntries(const boost::json::object& source, const std::set<std::string, std::less<>>& keys) {
    // Only top-level keys are compared, by exact spelling; a nested object under an exposed key is
    // copied whole.
    boost::json::object out;
    for (const auto& member : source) {
        // The set's std::less<> lets it be searched with this view, with no std::string made per
        // key.
        const std::string_view key(member.key().data(), member.key().size());
        if (!qvt_isBlankString(key) && keys.contains(key)) out.emplace(member.key(), member.value());
    }
    return out;
}

// Validity is judged first but returned last, so the derived members are filled in even when the
// read is reported as failed.
HookResult afterReadClassConfig(QVTClassCloudConfig& c, const boost::json::object& source) {
    const bool valid = !qvt_isBlankString(c.streamService) && !qvt_isBlankString(c.previewResolution) &&
                       !qvt_isBlankString(c.highQualityResolution);

    // Only a text splits into hosts; any other kind leaves no list rather than failing the load.
    c.replayBackUpUrls.reset();
    // "h1;h2" gives the entries h1 and h2. The is_string test must come before get_string, which
    // requires a value of that kind.
    if (const auto* vod = source.if_contains("vodUrls"); vod && vod->is_string()) {
        const auto& s = vod->get_string();
        c.replayBackUpUrls = qvt_splitString(std::string_view(s.data(), s.size()), ';');
    }

    // Only the exact text "true" turns this on: a JSON boolean true, "True", "1" or a missing key
    // all give false.
    const auto* scribble = source.if_contains("newScribble");
    c.newScribble = scribble && scribble->is_string() && scribble->get_string() == "true";

    c.videoMirrorMode = QVTJSONBoolValue(source.if_contains("videomirrormode"));

    // For this service the user signature replaces whatever the field list read into
    // streamSdkSignKey. With "streamSdkSignKey": "k" and "trtcUserSig": "s" the member ends as
    // "s"; without a trtcUserSig it ends empty rather than keeping "k".
    if (c.streamService == "trtc") {
        const auto* sig = source.if_contains("trtcUserSig");
        c.streamSdkSignKey = sig ? records::readValue<std::string>(*sig) : std::string();
    }

    // Taken from the source and not from the members, so the replaced sign key and other derived
    // values don't show up here.
    c.exposedDataDict = exposedEntries(source, QVTClassCloudConfig::exposedKeySet());

    // The text names the JSON key "encodedResolution", which is where highQualityResolution is
    // read from.
    if (!valid) return HookResult::failure("streamService, previewResolution or encodedResolution is blank");
    return true;
}

}  // namespace

// These are JSON keys, not member names: "large_online_nums" is stored in
// largeClassroomOnlineNums. Some, such as "speedtest", have no entry in the field list below and
// are kept only through exposedDataDict. The set is built on the first call and lives until the
// program ends, so the reference stays valid.
const std::set<std::string, std::less<>>& QVTClassCloudConfig::exposedKeySet() {
    static const std::set<std::string, std::less<>> keys{
        "new_pull_list",        "lianMaiConnectingTime",   "lianMaiHandupKeepTime",
        "lianMaiPromptTime",    "reportBrylServerUrl",     "recordServerApiUrl",
        "speedtest",            "note_maxPage",            "smallClassMode",
        "large_stop_talk_student", "large_stop_connect_student", "large_command_max_student",
        "large_online_nums",    "lianMaiStreamService",    "lianMaiStreamServiceNew",
        "lianMaiStreamSdkAppId", "lianMaiStreamSdkSignKey", "studentExercisesUrl",
        "displayOnlineCount",   "trtcSdkAppId",            "trtcUserId",
        "trtcUserSig",          "trtcUserSubId",           "trtcUserSubSig",
        "isEvaluate"};
    return keys;
}

std::optional<std::string> QVTClassCloudConfig::studentExercisesUrl() const {
    // An unset or empty address goes back as it is, so no caller receives a bare
    // "?uploadLoading=1".
    if (!rawStudentExercisesUrl || rawStudentExercisesUrl->empty()) return rawStudentExercisesUrl;
    // The separator depends on an existing query: "h/ex" becomes "h/ex?uploadLoading=1" and
    // "h/ex?id=5" becomes "h/ex?id=5&uploadLoading=1".
    const bool hasQuery = rawStudentExercisesUrl->find('?') != std::string::npos;
    return *rawStudentExercisesUrl + (hasQuery ? "&uploadLoading=1" : "?uploadLoading=1");
}

// The load doesn't require seatResolution, so the text parsed here can be blank even after a
// successful read.
CGSize QVTClassCloudConfig::seatResolutionSize() const {
    return QVTLiveCoreUtils::sizeVideoResolutionWithStringVideoResolution(seatResolution);
}
CGSize QVTClassCloudConfig::previewResolutionSize() const {
    return QVTLiveCoreUtils::sizeVideoResolutionWithStringVideoResolution(previewResolution);
}
CGSize QVTClassCloudConfig::highQualityResolutionSize() const {
    return QVTLiveCoreUtils::sizeVideoResolutionWithStringVideoResolution(highQualityResolution);
}
// As with the seat size, a blank gatherEncodedResolution doesn't fail the load.
CGSize QVTClassCloudConfig::gatherEncodedResolutionSize() const {
    return QVTLiveCoreUtils::sizeVideoResolutionWithStringVideoResolution(gatherEncodedResolution);
}

// replayBackUpUrls, newScribble, videoMirrorMode and exposedDataDict are left out because the hook
// sets them. "studentExercisesUrl" goes to the raw member, which keeps the address as sent and
// leaves the added parameter to the accessor.
QVT_RECORD_DEFINE(QVTClassCloudConfig, QVT_FIELD(streamService), QVT_FIELD(streamSdkAppId),
                  QVT_FIELD(streamSdkSignKey), QVT_FIELD(streamSdkBusinessType), QVT_FIELD(studentMicAllow),
                  field(&Self::mirroringStatus, "mirroring_status"), QVT_FIELD(seatResolution),
                  QVT_FIELD(seatCaptureBitrate), QVT_FIELD(seatFps), QVT_FIELD(previewResolution),
                  QVT_FIELD(previewCaptureBitrate), QVT_FIELD(previewCaptureFps),
                  field(&Self::highQualityResolution, "encodedResolution"),
                  field(&Self::highQualityCaptureBitrate, "captureBitrate"),
                  field(&Self::highQualityCaptureFps, "captureFps"), QVT_FIELD(gatherCaptureBitrate),
                  QVT_FIELD(gatherCaptureFps), QVT_FIELD(gatherEncodedResolution), QVT_FIELD(lightLevel),
                  field(&Self::rtmpRecordUrl, "recordurl"), QVT_FIELD(scribbleServerUrl),
                  field(&Self::doodleNewServerUrl, "newScribbleServerUrl"),
                  field(&Self::doodleServerPort, "scribbleport"), QVT_FIELD(replayServerUrl), QVT_FIELD(innerInstId),
                  QVT_FIELD(onlinetestUrl), field(&Self::latestNewOnlinetestAnswerUrl, "newOnlinetestAnswerUrl"),
                  QVT_FIELD(lianMaiStreamServiceNew), QVT_FIELD(lianMaiStreamSdkAppId),
                  QVT_FIELD(lianMaiStreamSdkSignKey), QVT_FIELD(trtcAppId), QVT_FIELD(trtcBizId),
                  QVT_FIELD(trtcSdkAppId), QVT_FIELD(trtcUserId), QVT_FIELD(trtcUserSig), QVT_FIELD(trtcUserSubId),
                  QVT_FIELD(trtcUserSubSig), QVT_FIELD(whiteboardBackground),
                  field(&Self::largeClassroomOnlineNums, "large_online_nums"), QVT_FIELD(musicmode),
                  QVT_FIELD(isCamera), field(&Self::ipadLayout, "ipad_layout"), QVT_FIELD(displayOnlineCount),
                  QVT_FIELD(randomRollCall), field(&Self::rawStudentExercisesUrl, "studentExercisesUrl"),
                  field(&Self::watermarkStatus, "watermark_status"), field(&Self::watermarkType, "watermark_type"),
                  field(&Self::watermarkText, "watermark_text"), field(&Self::watermarkTime, "watermark_time"),
                  field(&Self::appBackgroundUrl, "app_background_url"), QVT_FIELD(isEvaluate),
                  afterRead(&afterReadClassConfig))

}  // namespace qvt
