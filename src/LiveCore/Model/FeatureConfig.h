#pragma once

// Switches that change how one room behaves: two chosen by the room's creator, eight copied from
// the class configuration at each class-information load, four set only by callers.

#include "Base/JSON/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qvt {

struct QVTClassCloudConfig;

struct QVTFeatureConfig {
    bool Deri51 = false;                       // stream ids from the room id; "conn_origin" on join
    std::optional<std::string> associateStreamID;
    std::optional<std::string> mapAppID;       // sent as "map_appid" when not blank
    bool disableBroadcast = false;             // broadcasts go to the teacher only
    bool useDocMode = false;
    bool codeClass = false;                    // large programming class
    std::uint64_t isCamera = 0;
    std::uint64_t ipadLayout = 0;
    bool displayOnlineCount = false;
    std::uint64_t watermarkStatus = 0;
    std::uint64_t watermarkType = 0;
    std::optional<std::string> watermarkText;
    std::uint64_t watermarkTime = 0;
    std::optional<std::string> appBackgroundUrl;

    bool isDeri51() const { return Deri51; }
    bool isDisableBroadcast() const { return disableBroadcast; }
    bool isUseDocMode() const { return useDocMode; }
    bool isCodeClass() const { return codeClass; }

    // Overwrites the eight fields a class-information load copies from the class configuration.
    void copyFromClassConfig(const QVTClassCloudConfig& config);
};
QVT_RECORD_DECLARE(QVTFeatureConfig)

}  // namespace qvt
