/*
 * Implements the setting lookups and a set of stateless helpers that translate codes, describe the
 * device and find log files. The settings tables go through Settings with the built-in values as
 * fallback. Most mappings are plain switches whose default covers unknown input, and the log
 * functions share two helpers, one that creates a folder and one that lists a folder's entries.
 * Only the trace id generator and the CPU sampler keep state between calls.
 */
#include "Base/Core/QVTLiveCoreUtils.h"

#include "Base/Core/DateUtils.h"
#include "Base/Core/QVTUtils.h"
#include "Base/Core/Settings.h"
#include "Base/Core/StringUtils.h"
#include "Base/Core/SystemStats.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Device.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <random>

namespace qvt {

namespace fs = std::filesystem;

static_assert(kQVTAPISecretKey.name() == "APISecretKey");
static_assert(kQVTOssAppKey.defaultValue(0).size() == 23);

std::string QVTSettingTable::operator[](std::uint64_t env) const {
    // Must come before the array access below, which has no bounds check of its own.
    if (env >= kQVTEnvironmentCount) return {};
    const std::string name(name_);
    // The inner lookup supplies the fallback of the outer one, so for env 2 "APIHost_2" wins over
    // "APIHost", which wins over defaults_[2].
    return Settings::value(name + "_" + std::to_string(env), Settings::value(name, std::string(defaults_[env])));
}

std::string QVTSettingText::value() const { return Settings::value(std::string(name_), std::string(fallback_)); }

namespace {

// What an integer reading of a text gives: leading blanks skipped, an optional sign, the digits up
// to the first non-digit (saturating), 0 when there are none.
long long integerValue(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const int digit = s[i] - '0';
        // Tests before multiplying, since signed overflow is undefined. With value
        // 922337203685477580 a next digit 7 still fits and gives LLONG_MAX, while 8 saturates; for
        // a negative text that yields LLONG_MIN.
        if (value > (LLONG_MAX - digit) / 10) return negative ? LLONG_MIN : LLONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// The largest value is odd but stays as it is, because adding one would overflow. Negative odd
// values also move up, -3 to -2.
long long evenUp(long long v) { return (v % 2 != 0 && v < LLONG_MAX) ? v + 1 : v; }

std::vector<std::string> entries(const fs::path& folder, std::string_view prefix, std::string_view extension) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code forms report failure without throwing: a missing folder skips the loop, and
    // an error midway ends it with the entries found so far. Subfolders are not entered, but their
    // own paths are listed like files.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        // The extension is compared with its leading dot, so callers pass ".txt"; an empty one
        // turns the filter off.
        if (!extension.empty() && it->path().extension().string() != extension) continue;
        out.push_back(it->path().string());
    }
    // Directory order is unspecified, so sorting gives callers a repeatable list.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<fs::path> ensuredCacheFolder(const fs::path& caches, const char* name) {
    // Without this check an empty caches path would yield a relative folder, created under the
    // working directory.
    if (caches.empty()) return std::nullopt;
    const fs::path folder = caches / name;
    if (!AppFolders::ensure(folder)) return std::nullopt;
    return folder;
}

}  // namespace

std::uint64_t QVTLiveCoreUtils::serviceTypeFromStringType(std::string_view type) {
    if (type == "zego") return QVTStreamServiceTypeZego;
    if (type == "trtc") return QVTStreamServiceTypeTRTC;
    if (type == "zundra") return QVTStreamServiceTypeZundra;
    return QVTStreamServiceTypeNone;
}

std::uint64_t QVTLiveCoreUtils::serviceTypeFromStringType(const char* type) {
    // A string_view must not be built from a null pointer, so null is answered here.
    return type ? serviceTypeFromStringType(std::string_view(type)) : QVTStreamServiceTypeNone;
}

std::uint64_t QVTLiveCoreUtils::serviceTypeFromStringType(const std::string& type) {
    return serviceTypeFromStringType(std::string_view(type));
}

std::uint64_t QVTLiveCoreUtils::serviceTypeFromStringType(const boost::json::string& type) {
    return serviceTypeFromStringType(std::string_view(type.data(), type.size()));
}

std::uint64_t QVTLiveCoreUtils::serviceTypeFromStringType(const std::optional<std::string>& type) {
    return type ? serviceTypeFromStringType(std::string_view(*type)) : QVTStreamServiceTypeNone;
}

std::uint64_t QVTLiveCoreUtils::serviceTypeFromStringType(const boost::json::value& type) {
    if (const auto* s = type.if_string()) return serviceTypeFromStringType(*s);
    return QVTStreamServiceTypeNone;
}

std::string QVTLiveCoreUtils::stringServiceTypeFormServiceType(std::uint64_t type) {
    switch (type) {
        case QVTStreamServiceTypeZego: return "zego";
        case QVTStreamServiceTypeTRTC: return "trtc";
        case QVTStreamServiceTypeZundra: return "zundra";
        default: return {};
    }
}

std::string QVTLiveCoreUtils::stringFromClassStatus(std::uint64_t status) {
    return (status >= 1 && status <= 3) ? std::to_string(status) : std::string();
}

std::string QVTLiveCoreUtils::stringClassTypeWithQVTClassType(std::uint64_t roomType) {
    switch (roomType) {
        case 1: return "3";
        case 2: return "4";
        case 5: return "2";
        case 6: return "1000";
        default: return {};
    }
}

std::optional<std::string> QVTLiveCoreUtils::stringEnvTypeWithQVTEnvType(std::uint64_t env) {
    switch (env) {
        case QVTCoreEnvProduction: return "online";
        case QVTCoreEnvPreRelease: return "preonline";
        case QVTCoreEnvTest: return "test";
        case QVTCoreEnvDevelopment: return "develop";
        default: return std::nullopt;
    }
}

std::uint64_t QVTLiveCoreUtils::classModeTransformFromRoomType(std::uint64_t roomType, bool isCode) {
    // The programming flag wins over any room type. Below, room type 1 falls to the default and so
    // gives the same 0 as an unknown type.
    if (isCode) return 1;
    switch (roomType) {
        case 2: return 7;
        case 3:
        case 4: return 9;
        case 5: return 2;
        case 6: return 1000;
        default: return 0;
    }
}

std::uint64_t QVTLiveCoreUtils::doodleLessonTypeFromRoomType(std::uint64_t roomType) {
    switch (roomType) {
        case 1: return 3;
        case 2: return 4;
        case 7: return 9;
        default: return 0;
    }
}

std::uint64_t QVTLiveCoreUtils::getCurrentDeviceType() { return deviceTypeFromIdiom(Device::idiom()); }

std::uint64_t QVTLiveCoreUtils::deviceTypeFromIdiom(DeviceIdiom idiom) {
    switch (idiom) {
        case DeviceIdiom::Pad: return QVTDeviceTypePad;
        case DeviceIdiom::Other: return QVTDeviceTypeOther;
        case DeviceIdiom::Phone:
        case DeviceIdiom::Unspecified: return QVTDeviceTypePhone;
    }
    // Reached only by a value that is not one of the enumerators. Leaving out a default lets the
    // compiler warn when a new idiom is not handled.
    return QVTDeviceTypePhone;
}

std::int64_t QVTLiveCoreUtils::getCurrentDeviceTypeNumber() {
    return static_cast<std::int64_t>(getCurrentDeviceType());
}

std::int64_t QVTLiveCoreUtils::reachabilityStatusFromNetStatus(std::int64_t status) {
    switch (status) {
        // The two numberings run in different orders: cellular 1 becomes 4 and Wi-Fi 2 becomes 3,
        // so an offset would not do.
        case -1: return 1;
        case 0: return 2;
        case 1: return 4;
        case 2: return 3;
        default: return 0;
    }
}

bool QVTLiveCoreUtils::isPad() { return Device::isPad(); }

std::string QVTLiveCoreUtils::getSDKVersion() { return QVTUtils::getSDKVersion(); }

std::string QVTLiveCoreUtils::getAppVersion() { return Bundle::main().shortVersion; }

CGSize QVTLiveCoreUtils::sizeVideoResolutionWithStringVideoResolution(const std::optional<std::string>& text) {
    if (qvt_isBlankString(text)) return {};
    const std::string_view s(*text);
    const auto star = s.find('*');
    // Exactly one star is allowed, so "640*480*2" gives the zero size. The parts themselves are
    // not checked: "641*480" gives 642 x 480, and "640*" gives 640 x 0.
    if (star == std::string_view::npos || s.find('*', star + 1) != std::string_view::npos) return {};
    const long long width = evenUp(integerValue(s.substr(0, star)));
    const long long height = evenUp(integerValue(s.substr(star + 1)));
    return CGSize{static_cast<CGFloat>(width), static_cast<CGFloat>(height)};
}

std::optional<std::string> QVTLiveCoreUtils::stringDate(std::optional<TimeInterval> date, std::string_view format) {
    if (!date) return std::nullopt;
    return qvt_formatDate(*date, format);
}

std::string QVTLiveCoreUtils::traceId() {
    // One generator per thread, seeded on that thread's first call, so concurrent callers need no
    // lock.
    thread_local std::mt19937 engine{std::random_device{}()};
    return "ios_" + getSDKVersion() + "_" + std::to_string(static_cast<std::uint32_t>(engine()));
}

double QVTLiveCoreUtils::getCurrentSystemCPUUsage() {
    // Created on the first call and shared by all later ones, so the sampler's state lasts between
    // calls. It is never deleted and therefore stays usable during static destruction at exit.
    static auto* sampler = new CpuUsageSampler();
    return sampler->sample();
}

std::uint64_t QVTLiveCoreUtils::getCurrentSystemMemoryUsage() {
    const auto text = systemStatsSource()->procText("/proc/meminfo");
    if (!text) return 0;
    const auto info = parseMeminfo(*text);
    if (!info) return 0;
    // MemFree leaves out memory the kernel could reclaim from its caches. The division drops the
    // remainder, so 2047 becomes 1.
    const auto it = info->find("MemFree");
    return it == info->end() ? 0 : it->second / 1024;
}

std::optional<fs::path> QVTLiveCoreUtils::getTRTCLogpath() { return getTRTCLogpath(AppFolders::caches()); }

std::optional<fs::path> QVTLiveCoreUtils::getTRTCLogpath(const fs::path& caches) {
    return ensuredCacheFolder(caches, "TRTClogs");
}

std::vector<std::string> QVTLiveCoreUtils::getAllTRTCLogPath() {
    // The list forms only read: unlike getTRTCLogpath(), they do not create the folder.
    return entries(AppFolders::caches() / "TRTClogs", "", "");
}

std::vector<std::string> QVTLiveCoreUtils::getZegoPath() {
    return entries(AppFolders::caches() / "ZegoLogs", "zegoavlog", ".txt");
}

std::vector<std::string> QVTLiveCoreUtils::getAllTRTCLogPath(const fs::path& caches) {
    return entries(caches / "TRTClogs", "", "");
}

std::vector<std::string> QVTLiveCoreUtils::getZegoPath(const fs::path& caches) {
    return entries(caches / "ZegoLogs", "zegoavlog", ".txt");
}

std::vector<std::string> QVTLiveCoreUtils::getLiveUIPath() { return getLiveUIPath(AppFolders::caches() / "QVTLiveUILogs"); }

std::vector<std::string> QVTLiveCoreUtils::getLiveUIPath(const fs::path& folder) { return entries(folder, "", ""); }

std::optional<fs::path> QVTLiveCoreUtils::getXOLRtcLogpath() { return ensuredCacheFolder(AppFolders::caches(), "RTClogs"); }

std::vector<std::string> QVTLiveCoreUtils::getAllXOLRtcLogPath() {
    return entries(AppFolders::caches() / "RTClogs", "XolMedia", "");
}

// Lists the caches folder itself, so the prefix is what keeps unrelated cache entries out.
std::vector<std::string> QVTLiveCoreUtils::getAgoraPath() { return entries(AppFolders::caches(), "agorasdk", ""); }

}  // namespace qvt
