#pragma once

// What every core report carries besides its own fields: who reports, in which class, on what and
// when. The user's name, phone and e-mail are kept here but never sent: beacons are GET requests
// whose query ends up in access logs, so personal data stays out of them.

#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "LiveCore/Model/FeatureConfig.h"
#include "LiveCore/QVTLiveServices.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class UserDefaults;

// The value transforms: true and the result written when the code is in range, else false and
// nothing written.
bool QVTTransformUtypeFromUserRole(std::uint64_t role, std::string& out);
bool QVTTransformUIntegerDeviceTypeFromDeviceType(std::uint64_t type, std::uint64_t& out);
bool QVTTransformUIntegerNetFromReachabilityStatus(std::uint64_t status, std::uint64_t& out);
bool QVTTransformNetDescriptionFromReachabilityStatus(std::uint64_t status, std::string& out);
bool QVTTransformPlatformFromDeviceType(std::uint64_t type, std::uint64_t& out);

struct QVTDataReportBaseInfo {
    std::string time;
    std::string guid;
    std::string app;
    std::uint64_t platform = 0;
    std::string cv;
    std::string os;
    std::string osv;
    std::string mv;
    std::string uid;
    std::string uname;
    std::string uphone;
    std::string uemail;
    std::uint64_t utype = 0;
    std::string instid;
    std::optional<std::string> streamId;
    std::string course_id;
    std::string lid;
    std::string instidType;
    std::string bundleId;
    std::uint64_t category = 0;
    std::string res;

    // `config` may be missing (a room given no feature configuration). The device identifier is kept
    // in `defaults`; the device, its screen and the host program are read from `device`.
    static QVTDataReportBaseInfo initWithRoomInfo(const QVTRoomInfo& info, const QVTUser& user,
                                                  const QVTFeatureConfig* config, UserDefaults& defaults,
                                                  const QVTLiveDevice& device);
    static QVTDataReportBaseInfo initWithRoomInfo(const QVTRoomInfo& info, const QVTUser& user,
                                                  const std::shared_ptr<QVTFeatureConfig>& config,
                                                  UserDefaults& defaults, const QVTLiveDevice& device) {
        return initWithRoomInfo(info, user, config.get(), defaults, device);
    }
    static QVTDataReportBaseInfo baseInfoWithRoomInfo(const QVTRoomInfo& info, const QVTUser& user,
                                                      const QVTFeatureConfig* config, UserDefaults& defaults,
                                                      const QVTLiveDevice& device) {
        return initWithRoomInfo(info, user, config, defaults, device);
    }
    void setInstid(std::string v) { instid = std::move(v); }

    // The block as sent, stamped with the clock's time; none for a role outside 1-6 or a device that
    // is neither phone nor tablet.
    std::optional<boost::json::object> toDictionary(const Clock& clock) const;
};

// The device's identifier for this vendor: made once and kept in the user defaults.
std::string QVTIdentifierForVendor(UserDefaults& defaults);

}  // namespace qvt
