#pragma once

// The blank test and the MD5 digest of texts have one definition for the whole system; the UI uses
// them from here.
#include "Base/Core/StringUtils.h"

#include <optional>
#include <string>
#include <string_view>

namespace qvt {

class QVTLiveRoomManager;

// A number of 1 to 13 decimal digits in Chinese numerals with place units: "10" gives "一十", "101"
// "一百零一", "100000" "一十万", "0" the empty text. Anything else (no digits, other characters,
// more than 13 digits) gives the empty text.
std::string qvt_translation(std::string_view digits);

// The UI language code the room manager reads from the host's defaults.
std::string getPreferredLanguage(const QVTLiveRoomManager& manager);

// Every byte but ASCII letters, digits and "-_.~" as an upper-case percent escape (so "!*'();:@&=+$,/?%#[]"
// and every non-ASCII character are escaped too).
std::string URLEncodedString(std::string_view text);
// Every percent escape decoded; a "+" stays a "+". None for a broken escape or a result that is not
// UTF-8.
std::optional<std::string> URLDecodedString(std::string_view text);

// Replaces "&quot;", "&apos;", "&lt;", "&gt;" and then "&amp;" over the whole text, in this order, so a
// doubly encoded entity ("&amp;lt;") comes out once decoded ("&lt;").
std::string htmlEntityDecode(std::string_view text);
inline std::string htmlDecodedString(std::string_view text) { return htmlEntityDecode(text); }

}  // namespace qvt
