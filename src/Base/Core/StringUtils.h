#pragma once

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// The blank test for every text that comes from outside: true for a missing value, JSON null, and a
// text that is empty once the whitespace set (Unicode space separators and the tab; line breaks are
// content) is removed at both ends. A JSON value that is neither null nor a string (a number, a
// list) is a value, so it is not blank.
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

}  // namespace qvt
