#pragma once

#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/Graphics/TextLayout.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIView.h"

#include <memory>
#include <optional>
#include <vector>
#include <string>

namespace qvt {

// A view that shows text: plain (with the label's font, colour and alignment) or attributed (the label's
// font, colour, alignment and line-break mode fill in what its ranges leave unset). The text wraps at
// words (at characters for character wrapping) into at most `numberOfLines` lines (0: any number) within
// the bounds; when text is left out, the last line shown is truncated by the line-break mode. The text
// block is centred vertically in the bounds.
//
// Sizes: intrinsicContentSize and sizeThatFits measure with the same layout that draws (rounded up to
// whole points); a multi-line label without preferredMaxLayoutWidth wraps at its current width, and asks
// to be measured again when layout changes that width.
//
// Measuring is the expensive part of a label: measured sizes (by width) and the laid-out text it draws
// (by box) are kept until the text, a font, the line settings or the width change; the colours and the
// alignment keep the sizes. Setters given the value the label already has change nothing.
class UILabel : public UIView {
public:
    explicit UILabel(const CGRect& frame = CGRectZero);

    // The shown text; nothing when none was ever set (or it was set to nothing).
    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text);
    const std::optional<NSAttributedString>& attributedText() const { return attributed_; }
    // Also sets text to its string.
    void setAttributedText(std::optional<NSAttributedString> text);

    const UIFont& font() const { return font_; }
    void setFont(const UIFont& font);
    UIColor textColor() const { return textColor_; }
    // Nothing means black.
    void setTextColor(std::optional<UIColor> color);
    std::optional<UIColor> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<UIColor> color);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isEnabled() const { return enabled_; }
    // A disabled label draws its text at half strength.
    void setEnabled(bool enabled);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode mode);
    // With minimumScaleFactor above 0, a one-line label shrinks its fonts, down to that factor, to fit its
    // width (0 keeps the size, as the platform does).
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    CGFloat minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(CGFloat factor);
    CGFloat preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(CGFloat width);

    CGSize intrinsicContentSize() override;
    CGSize sizeThatFits(CGSize size) override;
    // Where the text goes within `bounds` when at most `numberOfLines` lines show.
    virtual CGRect textRectForBounds(const CGRect& bounds, int numberOfLines);
    virtual void drawTextInRect(CGContext& context, const CGRect& rect);
    void drawRect(CGContext& context, CGRect rect) override;
    void layoutSubviews() override;

    // The text as drawn now (fonts shrunk to fit when asked) and its layout within the bounds.
    NSAttributedString displayedText() const;
    TextLayout layoutInBounds() const;
    // How many times this label laid out its text (for tests of the caches).
    std::size_t layoutCount() const { return layoutCount_; }

private:
    NSAttributedString composed() const;
    TextLayoutOptions options(CGFloat width, CGFloat height, int lines) const;
    void contentChanged();
    void lookChanged();
    TextLayout makeLayout(const NSAttributedString& text, const TextLayoutOptions& o) const;
    CGSize measured(CGFloat width);
    const TextLayout& drawnLayout(CGSize box, int lines);

    struct DrawnLayout {
        CGSize box;
        int lines;
        std::shared_ptr<TextLayout> layout;
    };
    std::vector<std::pair<CGFloat, CGSize>> measuredSizes_;  // by wrapping width, newest last
    std::vector<DrawnLayout> drawnLayouts_;                  // by box, newest last
    mutable std::size_t layoutCount_ = 0;

    std::optional<std::string> text_;
    std::optional<NSAttributedString> attributed_;
    UIFont font_ = UIFont::systemFontOfSize(17);
    UIColor textColor_ = UIColor::blackColor();
    std::optional<UIColor> highlightedTextColor_;
    bool highlighted_ = false;
    bool enabled_ = true;
    NSTextAlignment alignment_ = NSTextAlignment::Natural;
    int numberOfLines_ = 1;
    NSLineBreakMode lineBreakMode_ = NSLineBreakMode::ByTruncatingTail;
    bool adjustsFontSize_ = false;
    CGFloat minimumScaleFactor_ = 0;
    CGFloat preferredMaxLayoutWidth_ = 0;
    CGFloat measuredWidth_ = -1;  // the width the last intrinsic size wrapped at
};

using UILabelPtr = std::shared_ptr<UILabel>;

}  // namespace qvt
