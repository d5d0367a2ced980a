#pragma once

// What every report carries besides its own fields: the class, the user (never a credential), the
// library and the device.

#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "Base/JSON/Record.h"
#include "LiveCore/Model/FeatureConfig.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

struct QVTDataReportBaseInfo {
    std::string appid;
    std::string instid;  // the room sets it to the room information's innerInstId
    std::string roomid;
    std::string lessonid;  // the room UUID
    std::uint64_t roomtype = 0;
    std::string uid;
    std::uint64_t role = 0;
    std::optional<std::string> associatestreamid;
    std::string sdkver;
    std::string appver;
    std::string platform;
    std::uint64_t devicetype = 0;

    // `config` may be missing (a room given no feature configuration).
    static QVTDataReportBaseInfo initWithRoomInfo(const QVTRoomInfo& info, const QVTUser& user,
                                                  const QVTFeatureConfig* config);
    static QVTDataReportBaseInfo initWithRoomInfo(const QVTRoomInfo& info, const QVTUser& user,
                                                  const std::shared_ptr<QVTFeatureConfig>& config) {
        return initWithRoomInfo(info, user, config.get());
    }
};
QVT_RECORD_DECLARE(QVTDataReportBaseInfo)

}  // namespace qvt
