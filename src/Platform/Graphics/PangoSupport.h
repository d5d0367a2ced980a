#pragma once

#include "Platform/Graphics/UIFont.h"

#include <pango/pangocairo.h>

namespace qvt::pango {

// This thread's context for laying out text: unhinted metrics and unrounded glyph positions, so sizes
// scale exactly with the drawing scale and measuring matches drawing.
PangoContext* context();
// A new description of `font` (the caller frees it).
PangoFontDescription* describe(const UIFont& font);

}  // namespace qvt::pango
