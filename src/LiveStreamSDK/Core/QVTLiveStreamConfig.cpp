/*
 * Copies stream settings between records and turns them into log text. The engine records are
 * filled from a base record by one shared template, while the virtual copy and description keep
 * the engine kind when called through a base pointer. Copies pick up a new field by themselves,
 * but the log text needs it added to both the format string and the arguments.
 */
#include "LiveStreamSDK/Core/QVTLiveStreamConfig.h"

#include <fmt/format.h>

namespace qvt {

namespace {

std::string sizeText(const CGSize& s) { return fmt::format("{}*{}", s.width, s.height); }

// Whether a credential is there, never what it is.
const char* secretText(const std::string& s) { return s.empty() ? "(none)" : "***"; }

template <class Engine>
std::shared_ptr<Engine> engineConfig(const QVTLiveStreamConfig& base) {
    auto config = std::make_shared<Engine>();
    // The cast selects the base assignment, so only the base part is written and the engine's own
    // fields keep their initial values. If the source is itself an engine record, its extra fields
    // are not carried over.
    static_cast<QVTLiveStreamConfig&>(*config) = base;
    return config;
}

}  // namespace

// Makes a plain base record, so an engine record needs its own override or its extra fields would
// be cut off.
std::shared_ptr<QVTLiveStreamConfig> QVTLiveStreamConfig::copy() const {
    return std::make_shared<QVTLiveStreamConfig>(*this);
}

// Doubled braces print as single ones. Arguments pair with labels by position alone, and the
// mirror flags come before bitRate here, unlike in the declaration; swapping two of the same type
// would compile and log wrong labels.
std::string QVTLiveStreamConfig::description() const {
    return fmt::format(
        "{{fps:{}, appId:{}, captureResolution:{}, encodeResolution:{}, gatherCaptureFps:{}, "
        "gatherCaptureBitrate:{}, gatherResolution:{}, enableSoftAEC:{}, rtmpRecordUrl:{}, "
        "enablePreviewMirror:{}, enableCaptureMirror:{}, bitRate:{}, streamCount:{}, musicmodel:{}}}",
        fps, appId, sizeText(captureResolution), sizeText(encodeResolution), gatherCaptureFps, gatherCaptureBitrate,
        sizeText(gatherResolution), enableSoftAEC, rtmpRecordUrl, enablePreviewMirror, enableCaptureMirror, bitRate,
        streamCount, musicmodel);
}

std::shared_ptr<QVTZundraLiveStreamConfig> QVTZundraLiveStreamConfig::configWithLiveStreamConfig(
    const QVTLiveStreamConfig& base) {
    return engineConfig<QVTZundraLiveStreamConfig>(base);
}

std::shared_ptr<QVTLiveStreamConfig> QVTZundraLiveStreamConfig::copy() const {
    return std::make_shared<QVTZundraLiveStreamConfig>(*this);
}

std::string QVTZundraLiveStreamConfig::description() const {
    // The base version is called by its qualified name, since a plain call would re-enter this
    // override.
    return fmt::format("{} zundra{{roomId:{}, userId:{}, businessAppId:{}, streamId:{}}}",
                       QVTLiveStreamConfig::description(), roomId, userId, businessAppId, streamId);
}

std::shared_ptr<QVTTRTCLiveStreamConfig> QVTTRTCLiveStreamConfig::configWithLiveStreamConfig(
    const QVTLiveStreamConfig& base) {
    auto config = engineConfig<QVTTRTCLiveStreamConfig>(base);
    // Must follow the copy, which brings the base value along: a base with streamCount 3 gives 0
    // here, with fps and the other base fields kept.
    config->streamCount = 0;
    return config;
}

// Unlike the conversion above, this keeps streamCount as it stands, along with the user signature.
std::shared_ptr<QVTLiveStreamConfig> QVTTRTCLiveStreamConfig::copy() const {
    return std::make_shared<QVTTRTCLiveStreamConfig>(*this);
}

// An empty signature prints as (none) and a present one as ***, so a log shows whether it was set.
std::string QVTTRTCLiveStreamConfig::description() const {
    return fmt::format("{} trtc{{logLevel:{}, appSignKey:{}, logPath:{}}}", QVTLiveStreamConfig::description(),
                       logLevel, secretText(appSignKey), logPath);
}

std::shared_ptr<QVTZegoLiveStreamConfig> QVTZegoLiveStreamConfig::configWithLiveStreamConfig(
    const QVTLiveStreamConfig& base) {
    return engineConfig<QVTZegoLiveStreamConfig>(base);
}

std::shared_ptr<QVTLiveStreamConfig> QVTZegoLiveStreamConfig::copy() const {
    return std::make_shared<QVTZegoLiveStreamConfig>(*this);
}

std::string QVTZegoLiveStreamConfig::description() const {
    return fmt::format("{} zego{{appSignKey:{}, businessType:{}, hardwareDecoder:{}, hardwareEncoder:{}}}",
                       QVTLiveStreamConfig::description(), secretText(appSignKey), businessType, hardwareDecoder,
                       hardwareEncoder);
}

}  // namespace qvt
