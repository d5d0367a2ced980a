#pragma once

#include <boost/json/fwd.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// How strictly a value from outside must be 1. The rule is one; what differs is whether a text may
// stand for the number, and each service answer or flag says which it takes.
enum class QVTOneReading : std::uint8_t {
    // "reads as the integer 1": the records' tolerant integer reading, so a number whose whole part
    // is 1, the flag true, or a text whose leading number is 1 ("1", " 1", "1.0", "true").
    integer,
    // "the number 1": a JSON number equal to 1, or the flag true (a number to the senders' JSON
    // readers); never a text.
    number,
};

// Whether `value` is 1 under `reading`. No value, null, lists and objects never are.
bool qvt_readsAsOne(const boost::json::value* value, QVTOneReading reading = QVTOneReading::integer);
// The same for `key` of `object` (no object or no key: false).
bool qvt_readsAsOne(const boost::json::object* object, std::string_view key,
                    QVTOneReading reading = QVTOneReading::integer);

// A number received as a double, as an integer: toward zero, saturating at the limits, NaN as 0
// (a plain conversion of 1e300 is undefined).
std::int64_t qvt_integerFromDouble(double value);

// A valid JSON object for writing: an object or a list at the top, and no number that is not finite.
bool qvt_isValidJSONObject(const boost::json::value& value);

// The value in the pretty-printed layout (two-blank indentation, "key" : value, one entry a line);
// none when it is not a valid JSON object.
std::optional<std::string> qvt_prettyJSON(const boost::json::value& value);

// A dictionary from whatever a caller holds: none for a missing value or null; an object as it is;
// a text (UTF-8) or bytes parsed as JSON, answered only when that gives an object; none for
// anything else (numbers, lists, JSON that does not parse).
std::optional<boost::json::object> qvt_dictionaryWithJSON(const boost::json::value& value);
std::optional<boost::json::object> qvt_dictionaryWithJSON(const boost::json::value* value);
std::optional<boost::json::object> qvt_dictionaryWithJSON(const boost::json::object& object);
std::optional<boost::json::object> qvt_dictionaryWithJSON(const boost::json::string& text);
std::optional<boost::json::object> qvt_dictionaryWithJSON(std::string_view text);
std::optional<boost::json::object> qvt_dictionaryWithJSON(const std::string& text);
std::optional<boost::json::object> qvt_dictionaryWithJSON(const char* text);
std::optional<boost::json::object> qvt_dictionaryWithJSON(const std::optional<std::string>& text);
std::optional<boost::json::object> qvt_dictionaryWithJSON(std::span<const std::uint8_t> data);
std::optional<boost::json::object> qvt_dictionaryWithJSON(const std::vector<std::uint8_t>& data);

// The value's JSON bytes in the pretty-printed layout; none when it is not a valid JSON object.
std::optional<std::string> qvt_convertToJSON(const boost::json::value& value);

// The JSON value the bytes hold (a bare scalar at the top is allowed); none when they do not parse.
std::optional<boost::json::value> qvt_convertFromJson(std::string_view bytes);
std::optional<boost::json::value> qvt_convertFromJson(std::span<const std::uint8_t> bytes);

}  // namespace qvt
