#pragma once

#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/NSAttributedString.h"

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <string>

namespace qvt {

class CGContext;

inline constexpr CGFloat kTextUnlimited = std::numeric_limits<CGFloat>::infinity();

// How text breaks into lines.
enum class TextBreaking {
    // As string drawing does: word and character wrapping modes wrap at the width; clipping and
    // truncating modes keep each paragraph on one line, truncated to the width.
    Paragraph,
    // As a label does: the text always wraps (at characters for character wrapping, else at words); when
    // lines are left out, the last line shown ends with an ellipsis for the truncating modes.
    Label,
    // No wrapping; only line breaks in the text start new lines.
    Unwrapped,
};

struct TextLayoutOptions {
    CGFloat width = kTextUnlimited;
    // Lines whose bottom would pass this are left out; the first line always stays.
    CGFloat height = kTextUnlimited;
    // 0 for any number.
    int maxLines = 0;
    TextBreaking breaking = TextBreaking::Paragraph;
    // Over the paragraph style of the text.
    std::optional<NSLineBreakMode> lineBreakMode;
    std::optional<NSTextAlignment> alignment;
    // Attributes for the parts of the text that set none: the system font of 12 points in black unless
    // given.
    NSTextAttributes defaults;
};

struct TextLine {
    CGFloat top = 0;       // from the top of the layout
    CGFloat height = 0;
    CGFloat baseline = 0;  // from the top of the layout
    CGFloat width = 0;
};

// Text laid out into lines, with the installed fonts through Pango or, in the deterministic metrics
// mode, with the model TextMetrics describes. Measuring and drawing use the same layout.
// What is shown of a text that may come from another person: direction overrides, embeddings and isolates
// (U+202A–U+202E, U+2066–U+2069) become zero-width spaces, and control characters other than tab, line
// feed and carriage return become spaces (C1 ones no-break spaces), so a name cannot reorder what is
// drawn around it. Each replacement keeps its byte and UTF-16 lengths, so attribute ranges still hold;
// ordinary right-to-left letters are left alone.
void neutraliseDisplayControls(std::string& text);

class TextLayout {
public:
    TextLayout(const NSAttributedString& text, const TextLayoutOptions& options);
    ~TextLayout();
    TextLayout(TextLayout&&) noexcept;
    TextLayout& operator=(TextLayout&&) noexcept;

    // Widest line by the height of the lines kept, unrounded.
    CGSize size() const;
    const std::vector<TextLine>& lines() const;
    // Whether text was left out or shortened with an ellipsis.
    bool isTruncated() const;
    // Ascender of the first line (for baseline-origin measuring).
    CGFloat firstAscender() const;

    // Draws with the top-left of the layout at `origin`, each line aligned within `boxWidth` (the option
    // width when finite, else the layout's own width when this is not positive).
    void draw(CGContext& context, CGPoint origin, CGFloat boxWidth = 0) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvt
