/*
 * Answers device names, memory, CPU and disk figures, checked URLs, trace ids and user-agent texts
 * through static calls, leaving the raw readings to the stats source, the samplers, Device and
 * Bundle. Each memory figure starts from a new read of /proc/meminfo, and the percentages divide
 * by getDevicedMemory, which reads it once more. The CPU samplers are kept between calls, so their
 * results depend on when the previous call was made. A failed reading gives -1 for memory and 0
 * for disk sizes.
 */
#include "Base/Core/QVTUtils.h"

#include "Base/Core/DateUtils.h"
#include "Base/Core/JSONUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/Core/SystemStats.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Runtime/Clock.h"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include <syslog.h>

#include <array>
#include <cstdio>
#include <filesystem>

namespace qvt {

namespace {

struct DeviceName {
    std::string_view identifier;
    std::string_view name;
};

// Searched from the top for an exact identifier, so the order has no meaning as long as no
// identifier appears twice. Several identifiers may share one name.
constexpr DeviceName kDeviceNames[] = {
    {"iPhone1,1", "iPhone2G"},      {"iPhone1,2", "iPhone3G"},      {"iPhone2,1", "iPhone3GS"},
    {"iPhone3,1", "iPhone4"},       {"iPhone3,2", "iPhone4"},       {"iPhone3,3", "iPhone4"},
    {"iPhone4,1", "iPhone4S"},      {"iPhone5,1", "iPhone5"},       {"iPhone5,2", "iPhone5"},
    {"iPhone5,3", "iPhone5c"},      {"iPhone5,4", "iPhone5c"},      {"iPhone6,1", "iPhone5s"},
    {"iPhone6,2", "iPhone5s"},      {"iPhone7,2", "iPhone6"},       {"iPhone7,1", "iPhone6Plus"},
    {"iPhone8,1", "iPhone6s"},      {"iPhone8,2", "iPhone6sPlus"},  {"iPhone8,3", "iPhoneSE"},
    {"iPhone8,4", "iPhoneSE"},      {"iPhone9,1", "iPhone7"},       {"iPhone9,2", "iPhone7Plus"},
    {"iPhone10,1", "iPhone8"},      {"iPhone10,4", "iPhone8"},      {"iPhone10,2", "iPhone8Plus"},
    {"iPhone10,5", "iPhone8Plus"},  {"iPhone10,3", "iPhoneX"},      {"iPhone10,6", "iPhoneX"},
    {"iPhone11,8", "iPhoneXR"},     {"iPhone11,2", "iPhoneXS"},     {"iPhone11,6", "iPhoneXSMax"},
    {"iPad1,1", "iPad"},            {"iPad2,1", "iPad2"},           {"iPad2,2", "iPad2"},
    {"iPad2,3", "iPad2"},           {"iPad2,4", "iPad2"},           {"iPad3,1", "iPad3"},
    {"iPad3,2", "iPad3"},           {"iPad3,3", "iPad3"},           {"iPad3,4", "iPad4"},
    {"iPad3,5", "iPad4"},           {"iPad3,6", "iPad4"},           {"iPad6,11", "iPad5"},
    {"iPad6,12", "iPad5"},          {"iPad7,5", "iPad6"},           {"iPad7,6", "iPad6"},
    {"iPad4,1", "iPadAir"},         {"iPad4,2", "iPadAir"},         {"iPad4,3", "iPadAir"},
    {"iPad5,3", "iPadAir2"},        {"iPad5,4", "iPadAir2"},        {"iPad11,3", "iPadAir3"},
    {"iPad11,4", "iPadAir3"},       {"iPad2,5", "iPadmini1G"},      {"iPad2,6", "iPadmini1G"},
    {"iPad2,7", "iPadmini1G"},      {"iPad4,4", "iPadmini2"},       {"iPad4,5", "iPadmini2"},
    {"iPad4,6", "iPadmini2"},       {"iPad4,7", "iPadmini3"},       {"iPad4,8", "iPadmini3"},
    {"iPad4,9", "iPadmini3"},       {"iPad5,1", "iPadmini4"},       {"iPad5,2", "iPadmini4"},
    {"iPad6,3", "iPadPro97"},       {"iPad6,4", "iPadPro97"},       {"iPad6,7", "iPadPro129"},
    {"iPad6,8", "iPadPro129"},      {"iPad7,1", "iPadPro1292"},     {"iPad7,2", "iPadPro1292"},
    {"iPad7,3", "iPadPro105"},      {"iPad7,4", "iPadPro105"},      {"iPad8,1", "iPadPro11"},
    {"iPad8,2", "iPadPro11"},       {"iPad8,3", "iPadPro11"},       {"iPad8,4", "iPadPro11"},
    {"iPad8,5", "iPadPro1293"},     {"iPad8,6", "iPadPro1293"},     {"iPad8,7", "iPadPro1293"},
    {"iPad8,8", "iPadPro1293"},     {"i386", "iPhoneSimulator"},    {"x86_64", "iPhoneSimulator"},
};

// Characters that may stand in a URL as they are, besides letters and digits.
constexpr std::string_view kURLKept = "!$&'()*+,-./:;=?@_~%#[]";

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: "é" turns into
// "%C3%A9" and a space into "%20". The percent sign is kept, which leaves text that is already
// escaped unchanged instead of escaping it twice.
std::string escapeForURL(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative, and the shift below would then
        // give a negative index into kHex.
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          kURLKept.find(ch) != std::string_view::npos;
        if (keep) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::optional<SystemStatsSource::DiskSpace> homeDiskSpace() {
    return systemStatsSource()->diskSpace(AppFolders::home());
}

std::optional<std::map<std::string, std::uint64_t>> meminfo() {
    const auto text = systemStatsSource()->procText("/proc/meminfo");
    if (!text) return std::nullopt;
    return parseMeminfo(*text);
}

// Keeps a missing entry apart from one that reads 0, so each caller can choose between giving up
// and using a default.
std::optional<std::uint64_t> entryKB(const std::map<std::string, std::uint64_t>& info, const char* name) {
    const auto it = info.find(name);
    if (it == info.end()) return std::nullopt;
    return it->second;
}

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// The format must hold exactly one floating-point conversion, since the variadic syslog takes its
// argument type from the format alone.
void writeSystemLog(const char* format, double figure) {
    ::syslog(LOG_USER | LOG_DEBUG, format, figure);
}

}  // namespace

std::optional<std::string> QVTUtils::getMd5WithString(const std::optional<std::string>& text) {
    if (qvt_isBlankString(text)) return std::nullopt;
    std::string digest = qvt_md5(*text);
    // Only a to f are shifted; digits stay as they are, and the locale plays no part.
    for (auto& c : digest)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return digest;
}

std::string QVTUtils::devicePlatformName(std::string_view modelIdentifier) {
    if (qvt_isBlankString(modelIdentifier)) return {};
    for (const auto& entry : kDeviceNames)
        if (entry.identifier == modelIdentifier) return std::string(entry.name);
    return std::string(modelIdentifier);
}

std::string QVTUtils::getCurrentDevicePlatform() { return devicePlatformName(Device::modelIdentifier()); }

std::string QVTUtils::getSDKVersion() { return Bundle::framework().shortVersion; }

std::string QVTUtils::getCurremtTimeFormat() { return getCurremtTimeFormat(qvt::clock()); }

std::string QVTUtils::getCurremtTimeFormat(const Clock& clock) {
    return qvt_formatDate(clock.wallNow(), "yyyy-MM-dd HH:mm:ss:SSS");
}

double QVTUtils::getApplicationCpuUsage() {
    // Has to survive between calls because each sample is measured against the previous one. It is
    // never deleted, so a call during exit still finds it.
    static auto* sampler = new ProcessCpuSampler();
    return sampler->sample();
}

double QVTUtils::getSystemCpuUsage() {
    // A sampler separate from the one in getApplicationCpuUsage, so calls to either function leave
    // the other's window alone.
    static auto* sampler = new CpuUsageSampler();
    return sampler->sample();
}

std::int64_t QVTUtils::getDevicedMemory() {
    const auto info = meminfo();
    if (!info) return -1;
    const auto totalKB = entryKB(*info, "MemTotal");
    if (!totalKB) return -1;
    const auto mib = static_cast<std::int64_t>(*totalKB / 1024);
    // With MemTotal at 3900000 kB, mib is 3808 and rest is 224, so the result rounds up to 3840.
    // At 3700 MiB rest is 116 and the result is 3584. A rest of exactly 128 rounds up.
    const std::int64_t rest = mib % 256;
    const std::int64_t rounded = rest >= 128 ? mib - rest + 256 : mib - rest;
    // A total below 128 MiB rounds to 0 and is answered as unknown, so the percentage callers
    // never divide by it.
    return rounded > 0 ? rounded : -1;
}

double QVTUtils::freeMemory(bool percentage) {
    const auto info = meminfo();
    if (!info) return -1;
    const auto freeKB = entryKB(*info, "MemFree");
    const auto inactiveKB = entryKB(*info, "Inactive");
    // Both entries are required: a sum with one of them missing would look like a real but smaller
    // figure.
    if (!freeKB || !inactiveKB) return -1;
    const double mib = static_cast<double>(*freeKB + *inactiveKB) / 1024.0;
    if (!(mib > 0)) return -1;
    if (!percentage) return mib;
    const auto total = getDevicedMemory();
    if (total <= 0) return -1;
    // 1048576 kB make 1024 MiB, which is 25 percent of a 4096 MiB total. The total is the rounded
    // one, so the share is approximate.
    return mib * 100.0 / static_cast<double>(total);
}

double QVTUtils::usedMemory(bool percentage) {
    const auto info = meminfo();
    if (!info) return -1;
    const auto activeKB = entryKB(*info, "Active");
    const auto inactiveKB = entryKB(*info, "Inactive");
    if (!activeKB || !inactiveKB) return -1;
    // Unevictable counts as 0 when absent, while the other two are required. Inactive is also part
    // of freeMemory, so the free and used figures overlap and need not add up to the total.
    const std::uint64_t usedKB = *activeKB + *inactiveKB + entryKB(*info, "Unevictable").value_or(0);
    const double mib = static_cast<double>(usedKB) / 1024.0;
    if (!(mib > 0)) return -1;
    if (!percentage) return mib;
    const auto total = getDevicedMemory();
    if (total <= 0) return -1;
    // The integer division drops the part MiB before the share is taken: 2098000 kB count as 2048
    // MiB, exactly 50 percent of 4096. freeMemory keeps the fraction.
    return static_cast<double>(usedKB / 1024) * 100.0 / static_cast<double>(total);
}

double QVTUtils::getDevicedDiskSize() {
    const auto space = homeDiskSpace();
    // Converting before dividing keeps the fraction: 64000000000 bytes give about 59.60. An
    // unreadable disk is logged as 0.00 too.
    const double size = space ? static_cast<double>(space->totalBytes) / kGiB : 0;
    writeSystemLog("磁盘大小：%.2f GB", size);
    return size;
}

double QVTUtils::getAvailableDiskSize() {
    const auto space = homeDiskSpace();
    const double size = space ? static_cast<double>(space->availableBytes) / kGiB : 0;
    writeSystemLog("可用空间：%.2f GB", size);
    return size;
}

// Reads the file system twice and writes both log lines.
double QVTUtils::getUsedDiskSize() { return getDevicedDiskSize() - getAvailableDiskSize(); }

std::optional<boost::json::value> QVTUtils::dictionaryWithJson(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto value = qvt_convertFromJson(std::string_view(*text));
    if (!value || !(value->is_object() || value->is_array())) return std::nullopt;
    return value;
}

std::optional<std::string> QVTUtils::jsonWithData(const boost::json::value& value) {
    return qvt_jsonWithDictionary(value);
}

std::string QVTUtils::traceId() { return traceId(qvt::clock()); }

std::string QVTUtils::traceId(const Clock& clock) {
    // A wall time of 1700000000.25 seconds ends the id with 1700000000250000. The cast goes
    // through a signed type because converting a negative double straight to an unsigned one is
    // undefined.
    return "iOS_" + getSDKVersion() + "_" + std::to_string(static_cast<std::uint64_t>(static_cast<std::int64_t>(clock.wallNow() * 1e6)));
}

std::optional<boost::urls::url> QVTUtils::webURLFromString(std::string_view text) {
    // Blanks are dropped before escaping: escaped, they would hide the scheme.
    const std::string trimmed = qvt_trimWhitespace(text);
    if (trimmed.empty()) return std::nullopt;
    const std::string escaped = escapeForURL(trimmed);
    // parse_uri insists on a scheme, so "example.com/a" already fails here.
    const auto parsed = boost::urls::parse_uri(escaped);
    if (!parsed) return std::nullopt;
    // The parse result is only a view into escaped; url copies the characters, so the answer
    // outlives this function.
    boost::urls::url url(*parsed);
    const auto scheme = url.scheme_id();
    if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) return std::nullopt;
    if (!url.has_authority() || url.encoded_host().empty()) return std::nullopt;
    return url;
}

std::optional<boost::urls::url> QVTUtils::fileURLFromLocalPath(std::string_view path) {
    if (qvt_isBlankString(path)) return std::nullopt;
    std::error_code ec;
    // A relative path is resolved against the current directory, and the file need not exist. The
    // error_code form reports failure without throwing.
    auto absolute = std::filesystem::absolute(std::filesystem::path(std::string(path)), ec);
    if (ec) return std::nullopt;
    boost::urls::url url;
    url.set_scheme_id(boost::urls::scheme::file);
    url.set_encoded_authority("");
    url.set_path(absolute.generic_string());
    return url;
}

std::string QVTUtils::get_iOSUserAgent() {
    const auto facts = Device::current();
    const std::string& v = facts.systemVersion;
    if (facts.idiom == DeviceIdiom::Pad) {
        // The iPad text needs the version in two spellings: 12.4 appears as "OS 12_4" and as
        // "Version/12.4".
        std::string underscored = v;
        for (auto& c : underscored)
            if (c == '.') c = '_';
        return "Mozilla/5.0 (iPad; CPU OS " + underscored +
               " like Mac OS X) AppleWebKit/604.1.34 (KHTML, like Gecko) Version/" + v +
               " Mobile/15A5341f Safari/604.1";
    }
    // Every idiom other than Pad gets the iPhone text, which keeps the dots in the version.
    return "Mozilla/5.0 (iPhone; CPU iPhone OS " + v + " like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148";
}

}  // namespace qvt
