#pragma once

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// The blank test for every text that comes from outside: true for a missing value, JSON null, and a
// text that is empty once the whitespace set (Unicode space separators and the tab; line breaks are
// content) is removed at both ends. A JSON value that is neither null nor a string (a number, a
// list) is a value, so it is not blank.
// Whether two runs of `n` bytes are the same: inline, eight bytes a turn, for short keys, where a call to
// memcmp per key costs more than comparing them.
inline bool qvt_sameShortBytes(const char* a, const char* b, std::size_t n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
    }
    for (; n > 0; ++a, ++b, --n)
        if (*a != *b) return false;
    return true;
}

bool qvt_isBlankString(std::string_view text);
bool qvt_isBlankString(const std::string& text);
bool qvt_isBlankString(const char* text);
bool qvt_isBlankString(const std::optional<std::string>& text);
bool qvt_isBlankString(const boost::json::value& value);
bool qvt_isBlankString(const boost::json::value* value);
bool qvt_isBlankString(const boost::json::string& text);
bool qvt_isBlankString(std::nullptr_t);

// `text` without the whitespace set (as above) at both ends.
std::string qvt_trimWhitespace(std::string_view text);

// MD5 of the text's UTF-8 bytes up to the first zero byte, as 32 lower-case hexadecimal digits.
std::string qvt_md5(std::string_view text);

// `length` capital letters A to Z, each drawn uniformly.
std::string qvt_randomStringWithLength(std::size_t length);

// The value (an object or a list) as pretty-printed JSON with every "\r" and "\n" removed (the
// indentation blanks stay); none when it is not a valid JSON object (a bare scalar, a non-finite number).
std::optional<std::string> qvt_jsonWithDictionary(const boost::json::value& value);
std::optional<std::string> qvt_jsonWithDictionary(const boost::json::object& object);

// Percent-encodes (UTF-8, upper-case escapes) everything but ASCII letters, digits and the apostrophe,
// so the result can stand as one query value.
std::string qvt_enCodeURL(std::string_view text);
// Replaces every percent escape; none when an escape is malformed or the result is not valid UTF-8.
std::optional<std::string> qvt_deCodeURL(std::string_view text);

// `text` cut at every `separator`, empty parts kept: "a;;b;" gives "a", "", "b", "" and the empty
// text one empty part.
std::vector<std::string> qvt_splitString(std::string_view text, char separator);

// Whether `text` is well-formed UTF-8.
bool qvt_isValidUTF8(std::string_view text);

// A hash for the short, few names of a fixed table (record keys, message apis): their length and four
// of their bytes tell them apart well enough, where the library's hash reads every byte of every
// received name. The table still compares whole names.
inline std::size_t qvt_sampledNameHash(std::string_view name) noexcept {
    const std::size_t n = name.size();
    if (n == 0) return 0;
    const auto at = [name](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])); };
    std::uint64_t h = n;
    h = h * 31 + at(0);
    h = h * 31 + at(n / 2);
    h = h * 31 + at(n - 1);
    h = h * 31 + at(n > 1 ? n - 2 : 0);
    return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> 32);
}

}  // namespace qvt
