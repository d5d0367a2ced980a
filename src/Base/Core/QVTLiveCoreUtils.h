#pragma once

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Runtime/Clock.h"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// Media services (line types) of a class.
enum QVTStreamServiceType : std::uint64_t {
    QVTStreamServiceTypeNone = 0,
    QVTStreamServiceTypeZego = 1,
    QVTStreamServiceTypeTRTC = 2,
    QVTStreamServiceTypeZundra = 3,
};

// Device types as the reports send them.
enum QVTDeviceType : std::uint64_t {
    QVTDeviceTypeOther = 0,
    QVTDeviceTypePad = 3,
    QVTDeviceTypePhone = 4,
};

class QVTLiveCoreUtils {
public:
    // "zego" 1, "trtc" 2, "zundra" 3 (exact match); anything else, a blank text or a value that is
    // not a text 0.
    static std::uint64_t serviceTypeFromStringType(std::string_view type);
    static std::uint64_t serviceTypeFromStringType(const char* type);
    static std::uint64_t serviceTypeFromStringType(const std::string& type);
    static std::uint64_t serviceTypeFromStringType(const boost::json::string& type);
    static std::uint64_t serviceTypeFromStringType(const std::optional<std::string>& type);
    static std::uint64_t serviceTypeFromStringType(const boost::json::value& type);
    // 1 "zego", 2 "trtc", 3 "zundra"; any other value the empty text.
    static std::string stringServiceTypeFormServiceType(std::uint64_t type);
    // 1 "1", 2 "2", 3 "3"; any other value the empty text.
    static std::string stringFromClassStatus(std::uint64_t status);
    // Core room type to the courseware's "classType": 1 "3", 2 "4", 5 "2", 6 "1000"; else empty.
    static std::string stringClassTypeWithQVTClassType(std::uint64_t roomType);
    // 0 "online", 1 "preonline", 2 "test", 3 "develop"; none for any other value.
    static std::optional<std::string> stringEnvTypeWithQVTEnvType(std::uint64_t env);
    // The service's class mode: 1 for a programming class; else 1 -> 0, 2 -> 7, 3 -> 9, 4 -> 9,
    // 5 -> 2, 6 -> 1000, any other -> 0.
    static std::uint64_t classModeTransformFromRoomType(std::uint64_t roomType, bool isCode);
    // Whiteboard lesson type: 1 -> 3, 2 -> 4, 7 -> 9, any other -> 0.
    static std::uint64_t doodleLessonTypeFromRoomType(std::uint64_t roomType);
    // 3 on a pad, 0 for an idiom that is neither pad nor phone, 4 otherwise (a phone, or no idiom).
    static std::uint64_t getCurrentDeviceType();
    // The device type of an interface idiom (what getCurrentDeviceType answers for the current one).
    static std::uint64_t deviceTypeFromIdiom(DeviceIdiom idiom);
    static std::int64_t getCurrentDeviceTypeNumber();
    // The HTTP service's reachability (-1 not yet known, 0 none, 1 cellular, 2 Wi-Fi) as the
    // reports' network status 1, 2, 4, 3; any other value 0.
    static std::int64_t reachabilityStatusFromNetStatus(std::int64_t status);
    static std::int64_t reachabilityStatusFromAFNStatus(std::int64_t status) {
        return reachabilityStatusFromNetStatus(status);
    }
    static bool isPad();

    static std::string getSDKVersion();
    // The host app's short version text.
    static std::string getAppVersion();

    // "640*480" -> 640 x 480, each side raised by one when odd; a blank text or one that does not
    // split at "*" into exactly two parts gives the zero size.
    static CGSize sizeVideoResolutionWithStringVideoResolution(const std::optional<std::string>& text);
    // The moment (Unix seconds) in that date pattern, local time; none for a missing moment.
    static std::optional<std::string> stringDate(std::optional<TimeInterval> date, std::string_view format);
    // "ios_<SDK version>_<random unsigned 32-bit number>".
    static std::string traceId();
    // As QVTUtils::getSystemCpuUsage, with counters of its own.
    static double getCurrentSystemCPUUsage();
    // Free memory in whole MiB; 0 when it cannot be read.
    static std::uint64_t getCurrentSystemMemoryUsage();

    // Media-engine log folders under the app's caches, for the log upload. The list forms answer
    // a snapshot of full paths, empty when the folder is missing.
    static std::optional<std::filesystem::path> getTRTCLogpath();  // "TRTClogs", created when missing
    static std::optional<std::filesystem::path> getTRTCLogpath(const std::filesystem::path& caches);
    static std::vector<std::string> getAllTRTCLogPath();
    static std::vector<std::string> getZegoPath();   // "ZegoLogs": "zegoavlog*.txt"
    // The same two lists under a caches folder that was handed in rather than the process's.
    static std::vector<std::string> getAllTRTCLogPath(const std::filesystem::path& caches);
    static std::vector<std::string> getZegoPath(const std::filesystem::path& caches);
    static std::vector<std::string> getLiveUIPath();  // "QVTLiveUILogs"
    // Every file of a UI log folder (the one a room's UI log writes into).
    static std::vector<std::string> getLiveUIPath(const std::filesystem::path& folder);
    static std::optional<std::filesystem::path> getXOLRtcLogpath();  // "RTClogs", created when missing
    static std::vector<std::string> getAllXOLRtcLogPath();  // "RTClogs": "XolMedia*"
    static std::vector<std::string> getAgoraPath();  // caches: "agorasdk*"
};

}  // namespace qvt
