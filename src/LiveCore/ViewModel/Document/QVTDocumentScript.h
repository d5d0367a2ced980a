#pragma once

// Text that goes into page script: JSON written so that it can stand anywhere in a script (the
// line and paragraph separators and "</" escaped), and the recorded-animation list.

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qvt {

// The value's JSON text, safe inside a script and inside an HTML script element.
std::string qvt_scriptJSON(const boost::json::value& value);

// Recorded slide animations: each element is the URL-encoded standard Base64 of one animation's
// JSON text. Elements that are blank or do not decode to a JSON value are skipped; the rest are
// parsed and written again as one JSON array. None when nothing is left.
std::optional<std::string> qvt_kphAnimationArrayText(const boost::json::array& animations);

// Strict standard Base64 (padding required, no other characters); none for anything else.
std::optional<std::string> qvt_base64Decode(std::string_view text);

}  // namespace qvt
