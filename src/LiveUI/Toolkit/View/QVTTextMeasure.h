#pragma once

#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/UIFont.h"

#include <string_view>

namespace qvt {

// The size `text` takes in `font`: on one line when `width` is not finite, else wrapped at words within
// `width`. Zero for no text. Shared by the small widgets that size themselves to their text.
CGSize QVTMeasureText(std::string_view text, const UIFont& font, CGFloat width);

}  // namespace qvt
