/*
 * Carries class configuration values over into the room's feature switches and defines that switch
 * record's JSON fields.
 */
#include "LiveCore/Model/FeatureConfig.h"

#include "Base/JSON/RecordDefine.h"
#include "LiveCore/Model/ClassCloudConfig.h"

namespace qvt {

// Leaves the other six members alone, so choices made by the room's creator or callers survive
// each reload.
void QVTFeatureConfig::copyFromClassConfig(const QVTClassCloudConfig& config) {
    isCamera = config.isCamera;
    ipadLayout = config.ipadLayout ? 1 : 0;
    displayOnlineCount = config.displayOnlineCount;
    // Empty text becomes no value, which also clears a text left from an earlier load. The
    // background address follows the same rule.
    watermarkText = config.watermarkText.empty() ? std::nullopt : std::optional(config.watermarkText);
    watermarkStatus = config.watermarkStatus;
    watermarkTime = config.watermarkTime;
    watermarkType = config.watermarkType;
    appBackgroundUrl = config.appBackgroundUrl.empty() ? std::nullopt : std::optional(config.appBackgroundUrl);
}

QVT_RECORD_DEFINE(QVTFeatureConfig, QVT_FIELD(Deri51), QVT_FIELD(associateStreamID), QVT_FIELD(mapAppID),
                  QVT_FIELD(disableBroadcast), QVT_FIELD(useDocMode), QVT_FIELD(codeClass), QVT_FIELD(isCamera),
                  QVT_FIELD(ipadLayout), QVT_FIELD(displayOnlineCount), QVT_FIELD(watermarkStatus),
                  QVT_FIELD(watermarkType), QVT_FIELD(watermarkText), QVT_FIELD(watermarkTime),
                  QVT_FIELD(appBackgroundUrl))

}  // namespace qvt
