#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

// Dates to text and back with Unicode date patterns ("yyyy-MM-dd HH:mm:ss:SSS"), in a locale and a
// time zone; the device's (the process's default locale and zone) unless set. Dates are Unix seconds.
// One formatter per thread at a time.
class DateFormatter {
public:
    DateFormatter();
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    const std::string& dateFormat() const { return pattern_; }
    void setDateFormat(std::string pattern);
    // A locale identifier ("zh_CN", "en_US_POSIX"); empty for the device's.
    void setLocaleIdentifier(std::string identifier);
    // A zone name ("Asia/Shanghai", "UTC", "GMT+08:00"); empty for the device's. An unknown name is GMT.
    void setTimeZone(std::string zone);

    std::string stringFromDate(double unixSeconds);
    // None when the text does not match the whole pattern.
    std::optional<double> dateFromString(std::string_view text);

private:
    struct Impl;
    void rebuild();
    std::string pattern_;
    std::string locale_;
    std::string zone_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvt
