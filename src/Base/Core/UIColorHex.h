#pragma once

#include "Platform/UIKit/UIColor.h"

#include <cstdint>
#include <string_view>

namespace qvt {

// Colours from the hexadecimal numbers and texts the service and the skins write. Main thread, as
// every colour use.
struct UIColorHex {
    // 0xRRGGBB: each byte / 255.
    static UIColor qvt_colorWithHex(std::uint32_t rgb, CGFloat alpha = 1);

    // "RRGGBB" with whitespace at both ends, letters in either case and an optional leading "0X" then
    // "#". A text shorter than 6 characters, or of another length once the prefixes are gone, gives
    // the clear colour; a pair that does not read as hexadecimal counts as 0. Unlike
    // UIColor::colorWithHexString this never fails and knows no short or alpha forms.
    static UIColor colorWithHexString(std::string_view text, CGFloat alpha = 1);
};

}  // namespace qvt
