/*
 * Collects the facts that identify a report's sender (user, room, device and app) and turns them
 * into the JSON block that is sent. initWithRoomInfo copies them once into a plain struct, so
 * later changes to the user or room do not show in it. toDictionary then translates the raw role,
 * device and room type codes and stamps the time at each call. The transforms hold no changing
 * state; the vendor identifier is shared through the user defaults, under a mutex.
 */
#include "LiveCore/Component/Report/QVTDataReportBaseInfo.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"
#include "Platform/Foundation/UserDefaults.h"

#include <openssl/rand.h>

#include <cstdio>
#include <mutex>

namespace qvt {

// Roles 5 and 6 pass the range check but have no name in the table, so `out` keeps what the caller
// put there; toDictionary starts with an empty text and sends that.
bool QVTTransformUtypeFromUserRole(std::uint64_t role, std::string& out) {
    static const char* const names[] = {"student", "teacher", "counselor", "assistant"};
    if (role < 1 || role > 6) return false;
    if (role <= 4) out = names[role - 1];
    return true;
}

// The table is indexed by type - 1: type 1 gives 2, type 5 gives 1, and from 6 up the code is
// unchanged.
bool QVTTransformUIntegerDeviceTypeFromDeviceType(std::uint64_t type, std::uint64_t& out) {
    static const std::uint64_t map[] = {2, 5, 3, 4, 1, 6, 7, 8, 9};
    if (type < 1 || type > 9) return false;
    out = map[type - 1];
    return true;
}

// Statuses 1 and 2 both become 0; 3 and 4 keep their value.
bool QVTTransformUIntegerNetFromReachabilityStatus(std::uint64_t status, std::uint64_t& out) {
    static const std::uint64_t map[] = {0, 0, 3, 4};
    if (status < 1 || status > 4) return false;
    out = map[status - 1];
    return true;
}

bool QVTTransformNetDescriptionFromReachabilityStatus(std::uint64_t status, std::string& out) {
    static const char* const map[] = {"none", "none", "Wifi", "4G"};
    if (status < 1 || status > 4) return false;
    out = map[status - 1];
    return true;
}

// The code passes through unchanged, so what matters is the range check: toDictionary uses it to
// refuse an unknown device.
bool QVTTransformPlatformFromDeviceType(std::uint64_t type, std::uint64_t& out) {
    if (type < 1 || type > 9) return false;
    out = type;
    return true;
}

// The lock covers both the read and the write, so two threads asking for the first time get the
// same identifier.
std::string QVTIdentifierForVendor(UserDefaults& defaults) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    constexpr std::string_view key = "QVTIdentifierForVendor";
    // 36 is 32 hex digits plus 4 hyphens; a kept text of another length is replaced by a new
    // identifier.
    if (auto kept = defaults.stringForKey(key); kept && kept->size() == 36) return *kept;
    unsigned char b[16];
    // On failure nothing is stored, so the next call tries again.
    if (RAND_bytes(b, sizeof b) != 1) return {};
    // Marks the bytes as a version 4 (random) UUID: 0xAB here becomes 0x4B, and 0xFF in byte 8
    // becomes 0xBF.
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    defaults.setObject(boost::json::value(text), key);
    return text;
}

namespace {
std::string orEmpty(const std::string& text) { return qvt_isBlankString(text) ? std::string() : text; }
}  // namespace

QVTDataReportBaseInfo QVTDataReportBaseInfo::initWithRoomInfo(const QVTRoomInfo& info, const QVTUser& user,
                                                              const QVTFeatureConfig* config, UserDefaults& defaults,
                                                              const QVTLiveDevice& device) {
    QVTDataReportBaseInfo b;
    b.guid = QVTIdentifierForVendor(defaults);
    b.app = "ios_client";
    const DeviceFacts facts = device.facts();
    b.platform = QVTLiveCoreUtils::deviceTypeFromIdiom(facts.idiom);
    b.cv = device.appVersion() + "-" + QVTLiveCoreUtils::getSDKVersion();
    b.os = "iOS";
    b.osv = "iOS" + facts.systemVersion;
    b.mv = QVTUtils::devicePlatformName(facts.modelIdentifier);
    b.uid = user.uid();
    b.uname = orEmpty(user.name());
    b.uphone = orEmpty(user.phone());
    b.uemail = orEmpty(user.email());
    b.utype = user.role();
    b.instid = info.appID();
    // Without a configuration streamId stays unset, and toDictionary leaves its key out.
    if (config) b.streamId = config->associateStreamID;
    b.course_id = info.roomID();
    b.lid = info.roomUUID();
    b.instidType = info.appID() == "0" ? "0" : "1";
    b.bundleId = device.mainBundle().identifier;
    b.category = info.roomType();
    const auto screen = facts.screenSize;
    char res[64];
    // Rounded to whole numbers: 1024 by 768 gives "1024*768".
    std::snprintf(res, sizeof res, "%.0f*%.0f", screen.width, screen.height);
    b.res = res;
    return b;
}

// Both codes are checked before anything is built, so a refused block yields no partial object.
// The time comes from `clock`, not from the `time` member.
std::optional<boost::json::object> QVTDataReportBaseInfo::toDictionary(const Clock& clock) const {
    std::string utypeText;
    if (!QVTTransformUtypeFromUserRole(utype, utypeText)) return std::nullopt;
    std::uint64_t platformCode = 0;
    if (!QVTTransformPlatformFromDeviceType(platform, platformCode)) return std::nullopt;
    boost::json::object out;
    out.reserve(20);
    out["time"] = QVTUtils::getCurremtTimeFormat(clock);
    out["guid"] = guid;
    out["app"] = app;
    out["platform"] = platformCode;
    out["cv"] = cv;
    out["os"] = os;
    out["osv"] = osv;
    out["mv"] = mv;
    out["uid"] = uid;
    out["utype"] = utypeText;
    out["instid"] = instid;
    if (streamId) out["stream_id"] = *streamId;
    out["course_id"] = course_id;
    out["lid"] = lid;
    out["instid_type"] = instidType;
    out["bundleId"] = bundleId;
    out["category"] = QVTLiveCoreUtils::classModeTransformFromRoomType(category, false);
    out["res"] = res;
    return out;
}

}  // namespace qvt
