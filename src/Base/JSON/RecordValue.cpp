/*
 * Turns JSON scalars into numbers and text, forgiving loosely written input instead of rejecting
 * it. A JSON value is sorted by its kind, and strings go on to the text parser, which tries plain
 * digits, then truth words, then a floating-point or integer prefix. Unreadable text therefore
 * comes out as zero, not as an error. The functions keep no state, so they can be called in any
 * order.
 */
#include "Base/JSON/RecordValue.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace qvt::records::detail {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isTrueWord(std::string_view t) {
    // The whole text must match, with no trimming: " true" with a leading space falls through to
    // the integer reader and gives 0.
    static constexpr std::array<std::string_view, 6> words{"true", "True", "TRUE", "yes", "Yes", "YES"};
    for (auto w : words)
        if (t == w) return true;
    return false;
}

// Leading integer after optional white space and sign; digits beyond the range saturate.
Number leadingInteger(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && isSpace(t[i])) ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(t[i] - '0');
        // Tested before multiplying, so the product cannot wrap. The flag has to stick: after
        // 1844674407370955161 a digit 6 is refused, yet a following 5 would fit again.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        else magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        constexpr auto kMinMagnitude = std::uint64_t{1} << 63;
        // A magnitude of exactly 2^63 is caught here too, since the cast and negation below could
        // not represent it as a positive int64.
        if (overflow || magnitude >= kMinMagnitude) return Number::ofInt(std::numeric_limits<std::int64_t>::min());
        return Number::ofInt(-static_cast<std::int64_t>(magnitude));
    }
    if (overflow) return Number::ofUnsigned(std::numeric_limits<std::uint64_t>::max());
    // Values from 2^63 up to the uint64 maximum stay exact by remaining unsigned.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Number::ofUnsigned(magnitude);
    return Number::ofInt(static_cast<std::int64_t>(magnitude));
}

// Leading floating-point number after optional white space and sign; no number reads as 0.
Number leadingDouble(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && isSpace(t[i])) ++i;
    if (i < t.size() && t[i] == '+') ++i;  // from_chars takes "-" but not "+"
    const char* first = t.data() + i;
    const char* last = t.data() + t.size();
    double d = 0;
    const auto [end, ec] = std::from_chars(first, last, d, std::chars_format::general);
    // from_chars leaves d untouched in this case but sets end past the number; the copy gives
    // strtod the terminator that a string_view lacks.
    if (ec == std::errc::result_out_of_range) {
        // Overflow or underflow: strtod knows which and gives ±HUGE_VAL or 0.
        const std::string copy(first, static_cast<std::size_t>(end - first));
        d = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc()) {
        d = 0;
    }
    return Number::ofDouble(d);
}

template <class N>
std::string decimal(N v) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace

Number numberFromText(std::string_view text) {
    // Digits alone, as peers write most numbers they send as text: read in one pass. Eighteen of
    // them always fit.
    if (!text.empty() && text.size() <= 18) {
        std::uint64_t value = 0;
        std::size_t i = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Reached only if every character was a digit; "12a" drops the partial value and is parsed
        // again below, giving 12.
        if (i == text.size()) return Number::ofInt(static_cast<std::int64_t>(value));
    }
    if (isTrueWord(text)) return Number::ofInt(1);
    // The dot alone picks the parser: "1.5e3" gives 1500, while "1e3" stops at the letter and
    // gives 1.
    if (text.find('.') != std::string_view::npos) return leadingDouble(text);
    return leadingInteger(text);
}

Number numberFromValue(const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::int64: return Number::ofInt(value.get_int64());
        case boost::json::kind::uint64: return Number::ofUnsigned(value.get_uint64());
        case boost::json::kind::double_: return Number::ofDouble(value.get_double());
        case boost::json::kind::bool_: return Number::ofInt(value.get_bool() ? 1 : 0);
        case boost::json::kind::string: return numberFromText(value.get_string());
        default: return Number{};
    }
}

std::optional<std::string> textFromScalar(const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::int64: return decimal(value.get_int64());
        case boost::json::kind::uint64: return decimal(value.get_uint64());
        case boost::json::kind::double_: return decimal(value.get_double());
        // A boolean is a number to the senders' JSON readers; it reads as its number.
        case boost::json::kind::bool_: return std::string(value.get_bool() ? "1" : "0");
        // Strings land here as well as null, arrays and objects, so a caller must handle text
        // itself.
        default: return std::nullopt;
    }
}

// Goes through the shortest decimal text that identifies the float, so 0.1f becomes 0.1 and not
// 0.10000000149011612. Infinities and NaN skip the text step.
double widenFloat(float f) {
    if (!std::isfinite(f)) return static_cast<double>(f);
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    double d = static_cast<double>(f);
    if (ec == std::errc()) std::from_chars(buf, end, d);
    return d;
}

}  // namespace qvt::records::detail
