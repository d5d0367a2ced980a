/*
 * Measures text by laying it out without drawing and reading back the size of the layout.
 */
#include "LiveUI/Toolkit/View/QVTTextMeasure.h"

#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/Graphics/TextLayout.h"

#include <cmath>

namespace qvt {

CGSize QVTMeasureText(std::string_view text, const UIFont& font, CGFloat width) {
    if (text.empty()) return {0, 0};
    NSTextAttributes attributes;
    attributes.font = font;
    TextLayoutOptions options;
    // Infinity and NaN both take the one-line branch, where options.width keeps its default.
    if (std::isfinite(width)) {
        options.width = width;
        options.lineBreakMode = NSLineBreakMode::ByWordWrapping;
    } else {
        options.breaking = TextBreaking::Unwrapped;
    }
    return TextLayout(NSAttributedString(text, attributes), options).size();
}

}  // namespace qvt
