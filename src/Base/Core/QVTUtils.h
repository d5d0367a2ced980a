#pragma once

#include "Platform/Graphics/Geometry.h"

#include <boost/json/fwd.hpp>
#include <boost/url/url.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

class Clock;

class UIColor;

class QVTUtils {
public:
    // MD5 of the text's UTF-8 bytes (up to the first zero byte) as 32 upper-case hexadecimal digits;
    // none for a blank text. Not interchangeable with the lower-case qvt_md5.
    static std::optional<std::string> getMd5WithString(const std::optional<std::string>& text);

    // The marketing name of the device's hardware model (Device facts).
    static std::string getCurrentDevicePlatform();
    // The name for a model identifier; an identifier the table does not know is answered as it
    // is, a blank one gives the empty text.
    static std::string devicePlatformName(std::string_view modelIdentifier);

    static bool is64bitSystem() { return true; }
    // The library's short version text.
    static std::string getSDKVersion();
    // The current local time as "yyyy-MM-dd HH:mm:ss:SSS".
    static std::string getCurremtTimeFormat();
    // The same reading of a given clock.
    static std::string getCurremtTimeFormat(const Clock& clock);

    // The process's CPU use in percent since the previous call (from the process's start at the
    // first); 0 when it cannot be read.
    static double getApplicationCpuUsage();
    // The busy share of all CPU ticks since the previous call of this process-wide figure; 0 when it
    // cannot be read or no tick passed. A caller with its own interval should own a
    // CpuUsageSampler instead, so that other callers do not shorten its window.
    static double getSystemCpuUsage();

    // Physical memory in MiB rounded to the nearest multiple of 256 MiB; -1 when unknown.
    static std::int64_t getDevicedMemory();
    // Free (free + inactive) memory in MiB, or its percentage of getDevicedMemory(); -1 when unknown.
    static double freeMemory(bool percentage);
    // Used (active + inactive + unevictable) memory in MiB, or its whole MiB as a percentage of
    // getDevicedMemory(); -1 when unknown.
    static double usedMemory(bool percentage);

    // Size, free size and used size (GiB) of the file system holding the app's home folder; 0 when
    // it cannot be read. The first two also write their figure to the system log.
    static double getDevicedDiskSize();
    static double getAvailableDiskSize();
    static double getUsedDiskSize();

    // The parsed object or list of a JSON text; none for anything else (a bare scalar, bad JSON).
    static std::optional<boost::json::value> dictionaryWithJson(const std::optional<std::string>& text);
    // As qvt_jsonWithDictionary: none unless the value is a valid JSON object.
    static std::optional<std::string> jsonWithData(const boost::json::value& value);

    // 0xRRGGBB with alpha, as UIColorHex::qvt_colorWithHex (defined with it, in UIColorHex.cpp).
    static UIColor colorFromRGBHex(std::uint32_t rgb, CGFloat alpha);

    // "iOS_<SDK version>_<Unix time in microseconds>", the trace id of requests and records.
    static std::string traceId();
    static std::string traceId(const Clock& clock);

    // A URL from outside input (the service, the signalling, web pages): the text without blanks at
    // both ends, characters that cannot stand in a URL percent-encoded (UTF-8; the characters
    // !$&'()*+,-./:;=?@_~%#[] kept). Only an http or https URL with a host is answered: any other
    // scheme, a bare path and a blank text give none, so outside text never names a local file.
    static std::optional<boost::urls::url> webURLFromString(std::string_view text);
    // A file URL for a path the library made itself (a cache copy, a download); none for a blank path.
    static std::optional<boost::urls::url> fileURLFromLocalPath(std::string_view path);

    // A browser user-agent text for the device, built from its system version.
    static std::string get_iOSUserAgent();
};

}  // namespace qvt
