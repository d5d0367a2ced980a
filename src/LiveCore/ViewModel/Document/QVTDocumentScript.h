#pragma once

// Text that goes into page script: JSON written so that it can stand anywhere in a script (the
// line and paragraph separators and "</" escaped), and the recorded-animation list.

#include "Base/Core/Result.h"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// The value's JSON text, safe inside a script and inside an HTML script element.
std::string qvt_scriptJSON(const boost::json::value& value);

// Recorded slide animations: each element is the URL-encoded standard Base64 of one animation's
// JSON text. Elements that are blank or do not decode to a JSON value are skipped; the rest are
// parsed and written again as one JSON array. None when nothing is left.
std::optional<std::string> qvt_kphAnimationArrayText(const boost::json::array& animations);

// Why a recorded animation's Base64 did not decode.
inline constexpr std::string_view kQVTDocumentBase64ErrorDomain = "com.qvt.error.documentbase64";
enum QVTDocumentBase64ErrorCode : std::int64_t {
    QVTDocumentBase64ErrorLength = 1,         // "length not a multiple of 4"
    QVTDocumentBase64ErrorCharacter = 2,      // a character outside the alphabet (its offset named)
    QVTDocumentBase64ErrorAfterPadding = 3,   // "data after padding"
};

// Strict standard Base64 (padding required, no other characters); an error for anything else.
Result<std::string> qvt_base64Decode(std::string_view text);

}  // namespace qvt
