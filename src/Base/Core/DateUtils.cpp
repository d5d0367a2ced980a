/*
 * Turns a Unix time into text by walking a date pattern once from left to right. The time is split
 * into a whole second, which localtime_r breaks into local calendar fields, and a fraction, which
 * only the S letter reads. A run of one repeated letter is a single field, and its length picks
 * the padding or the name form. Quoted text and characters that are not letters are copied
 * through.
 */
#include "Base/Core/DateUtils.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace qvt {

namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The width is a minimum and nothing is cut: 7 with 2 digits gives 07, 2024 with 1 stays 2024. The
// sign is not counted, so -5 with 2 gives -05.
void appendNumber(std::string& out, long long value, std::size_t minDigits) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) out.push_back('-');
    if (digits.size() < minDigits) out.append(minDigits - digits.size(), '0');
    out += digits;
}

bool isPatternLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string qvt_formatDate(TimeInterval unixSeconds, std::string_view pattern) {
    // NaN and the infinities become the epoch, since converting them to time_t is undefined.
    if (!std::isfinite(unixSeconds)) unixSeconds = 0;
    // Rounding down rather than toward zero keeps the fraction from going negative before 1970:
    // -0.25 becomes second -1 and fraction 0.75.
    const double whole = std::floor(unixSeconds);
    const double fraction = unixSeconds - whole;
    const auto seconds = static_cast<std::time_t>(whole);
    std::tm tm{};
    // On failure the zeroed fields keep the month and weekday indexes inside their tables; the
    // year then prints as 1900 and the day as 0.
    if (::localtime_r(&seconds, &tm) == nullptr) tm = std::tm{};

    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            // Quoted literal; '' is one apostrophe.
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                out.push_back('\'');
                i += 2;
                continue;
            }
            ++i;
            // Without a closing quote this runs to the end of the pattern, so all the rest is
            // literal.
            while (i < pattern.size()) {
                if (pattern[i] == '\'') {
                    if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                        out.push_back('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out.push_back(pattern[i++]);
            }
            continue;
        }
        if (!isPatternLetter(c)) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t count = 1;
        while (i + count < pattern.size() && pattern[i + count] == c) ++count;
        i += count;
        switch (c) {
            case 'y': {
                const long long year = tm.tm_year + 1900LL;
                if (count == 2)
                    appendNumber(out, year % 100, 2);
                else
                    appendNumber(out, year, count);
                break;
            }
            // tm_mon counts from 0, so it indexes the names directly but needs 1 added as a
            // number.
            case 'M':
                if (count >= 4)
                    out += kMonths[tm.tm_mon];
                else if (count == 3)
                    out.append(kMonths[tm.tm_mon], 3);
                else
                    appendNumber(out, tm.tm_mon + 1, count);
                break;
            case 'd':
                appendNumber(out, tm.tm_mday, count);
                break;
            case 'E':
                if (count >= 4)
                    out += kWeekdays[tm.tm_wday];
                else
                    out.append(kWeekdays[tm.tm_wday], 3);
                break;
            case 'H':
                appendNumber(out, tm.tm_hour, count);
                break;
            case 'h':
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                appendNumber(out, tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12, count);
                break;
            case 'a':
                out += tm.tm_hour < 12 ? "AM" : "PM";
                break;
            case 'm':
                appendNumber(out, tm.tm_min, count);
                break;
            case 's':
                appendNumber(out, tm.tm_sec, count);
                break;
            case 'S': {
                // Truncated to as many digits as letters (beyond 9 the digits are zeros).
                const std::size_t shown = std::min<std::size_t>(count, 9);
                const double scale = std::pow(10.0, static_cast<double>(shown));
                // The 1e-6 lifts products that binary rounding leaves just under a whole number.
                // The cap stops that from adding a digit: SSS with 0.9999999999 reaches 1000 and
                // is held at 999.
                const auto value = std::min(static_cast<long long>(scale) - 1,
                                            static_cast<long long>(std::floor(fraction * scale + 1e-6)));
                appendNumber(out, value, shown);
                if (count > shown) out.append(count - shown, '0');
                break;
            }
            case 'Z': {
                const long offset = tm.tm_gmtoff;
                out.push_back(offset < 0 ? '-' : '+');
                // Hours and minutes come from the magnitude, as the sign is already written:
                // -12600 gives -0330.
                const long a = offset < 0 ? -offset : offset;
                appendNumber(out, a / 3600, 2);
                appendNumber(out, (a % 3600) / 60, 2);
                break;
            }
            default:
                out.append(count, c);
                break;
        }
    }
    return out;
}

}  // namespace qvt
