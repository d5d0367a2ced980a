/*
 * Measures, lays out and draws a label's text. Setters store a value, then drop the kept results:
 * contentChanged when the size may differ, lookChanged when only the drawing does. The text from
 * composed() and the settings from options() meet in makeLayout. Sizes go through measured(),
 * which keeps results by width. Drawing goes from drawRect through the two overridable text
 * methods to drawnLayout(), which keeps whole layouts by box and line count.
 */
#include "Platform/UIKit/UILabel.h"

#include "Platform/Graphics/CGContext.h"

#include <cmath>

namespace qvt {

namespace {

// Measured sizes round up to whole points, so that the text never gets a hair less than it needs.
CGFloat up(CGFloat v) { return std::ceil(v - 1e-9); }

}  // namespace

UILabel::UILabel(const CGRect& frame) : UIView(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

// For changes that can alter the measured size: both caches go, and the layout system is told to
// ask for the size again.
void UILabel::contentChanged() {
    measuredSizes_.clear();
    drawnLayouts_.clear();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

// For changes that leave measured sizes valid. Shrinking counts as one of these, because
// measured() lays out composed(), not the shrunk displayedText().
void UILabel::lookChanged() {
    drawnLayouts_.clear();
    setNeedsDisplay();
}

void UILabel::setText(std::optional<std::string> text) {
    // The shortcut holds for plain text only: with attributed text set, even an equal string must
    // go on, to drop the attributes.
    if (!attributed_ && text == text_) return;
    attributed_.reset();
    text_ = std::move(text);
    contentChanged();
}

void UILabel::setAttributedText(std::optional<NSAttributedString> text) {
    if (text == attributed_) return;
    attributed_ = std::move(text);
    // Read from attributed_, since the parameter has been moved from. Setting nothing clears both
    // forms.
    text_ = attributed_ ? std::optional<std::string>(attributed_->string()) : std::nullopt;
    contentChanged();
}

void UILabel::setFont(const UIFont& font) {
    if (font == font_) return;
    font_ = font;
    contentChanged();
}

void UILabel::setTextColor(std::optional<UIColor> color) {
    const UIColor c = color.value_or(UIColor::blackColor());
    if (c == textColor_) return;
    textColor_ = c;
    lookChanged();
}

void UILabel::setHighlightedTextColor(std::optional<UIColor> color) {
    if (color == highlightedTextColor_) return;
    highlightedTextColor_ = color;
    lookChanged();
}

void UILabel::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    lookChanged();
}

void UILabel::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    lookChanged();
}

void UILabel::setTextAlignment(NSTextAlignment alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    lookChanged();
}

void UILabel::setNumberOfLines(int lines) {
    // Negative counts become 0, which means any number of lines.
    lines = std::max(0, lines);
    if (lines == numberOfLines_) return;
    numberOfLines_ = lines;
    contentChanged();
}

void UILabel::setLineBreakMode(NSLineBreakMode mode) {
    if (mode == lineBreakMode_) return;
    lineBreakMode_ = mode;
    contentChanged();
}

void UILabel::setAdjustsFontSizeToFitWidth(bool adjusts) {
    if (adjusts == adjustsFontSize_) return;
    adjustsFontSize_ = adjusts;
    lookChanged();
}

void UILabel::setMinimumScaleFactor(CGFloat factor) {
    // A non-finite factor becomes 0, which turns shrinking off. A stored NaN would never equal
    // itself, so the check below could not stop repeated redraws.
    factor = std::isfinite(factor) ? std::clamp(factor, 0.0, 1.0) : 0;
    if (factor == minimumScaleFactor_) return;
    minimumScaleFactor_ = factor;
    lookChanged();
}

void UILabel::setPreferredMaxLayoutWidth(CGFloat width) {
    // 0 means no preferred width: a wrapping label then wraps at its current bounds.
    width = std::isfinite(width) ? std::max(0.0, width) : 0;
    if (width == preferredMaxLayoutWidth_) return;
    preferredMaxLayoutWidth_ = width;
    contentChanged();
}

TextLayout UILabel::makeLayout(const NSAttributedString& text, const TextLayoutOptions& o) const {
    ++layoutCount_;
    return TextLayout(text, o);
}

// Width 0 asks for the unwrapped size, as options() turns it into no limit. Up to four widths are
// kept, matched exactly, and a fifth pushes out the oldest.
CGSize UILabel::measured(CGFloat width) {
    for (const auto& [w, size] : measuredSizes_)
        if (w == width) return size;
    const CGSize s = makeLayout(composed(), options(width, 0, numberOfLines_)).size();
    // A width of 41.2 becomes 42, while 42.0000000001 stays 42 because of the small tolerance in
    // up().
    const CGSize rounded{up(s.width), up(s.height)};
    if (measuredSizes_.size() >= 4) measuredSizes_.erase(measuredSizes_.begin());
    measuredSizes_.emplace_back(width, rounded);
    return rounded;
}

// The reference lasts only until its entry is dropped by a change to the label or by newer boxes,
// so use it at once and don't store it.
const TextLayout& UILabel::drawnLayout(CGSize box, int lines) {
    // A label that shrinks its fonts depends on its width for the text itself.
    for (const auto& d : drawnLayouts_)
        if (d.box == box && d.lines == lines) return *d.layout;
    auto layout = std::make_shared<TextLayout>(makeLayout(displayedText(), options(box.width, box.height, lines)));
    // One redraw can need two entries: the full bounds to place the text, then the text's own box
    // to draw it. With 100 by 40 bounds and text 18 high these are 100 by 40 and 100 by 18.
    // Keeping fewer would lay the text out again on every redraw.
    if (drawnLayouts_.size() >= 2) drawnLayouts_.erase(drawnLayouts_.begin());
    drawnLayouts_.push_back({box, lines, layout});
    return *layout;
}

NSAttributedString UILabel::composed() const {
    if (attributed_) return *attributed_;
    return NSAttributedString(text_.value_or(""));
}

// A width or height of 0 or less means no limit in that direction.
TextLayoutOptions UILabel::options(CGFloat width, CGFloat height, int lines) const {
    TextLayoutOptions o;
    o.width = width > 0 ? width : kTextUnlimited;
    o.height = height > 0 ? height : kTextUnlimited;
    o.maxLines = lines;
    o.breaking = TextBreaking::Label;
    o.lineBreakMode = lineBreakMode_;
    // For attributed text the label's alignment arrives only through the default paragraph style
    // below, so that a range's own style can win.
    if (!attributed_) o.alignment = alignment_;
    UIColor colour = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
    if (!enabled_) colour = colour.colorWithAlphaComponent(colour.alpha() / 2);
    NSParagraphStyle style;
    style.alignment = alignment_;
    style.lineBreakMode = lineBreakMode_;
    o.defaults.font = font_;
    o.defaults.foregroundColor = colour;
    o.defaults.paragraphStyle = style;
    return o;
}

// Shrinks only a non-empty one-line label that has a width and a minimum factor above 0; otherwise
// the text comes back as composed.
NSAttributedString UILabel::displayedText() const {
    NSAttributedString text = composed();
    const CGFloat width = bounds().size.width;
    if (!adjustsFontSize_ || minimumScaleFactor_ <= 0 || numberOfLines_ != 1 || width <= 0 || text.length() == 0) {
        return text;
    }
    TextLayoutOptions natural = options(0, 0, 1);
    natural.breaking = TextBreaking::Unwrapped;
    const CGFloat needed = makeLayout(text, natural).size().width;
    if (needed <= width) return text;
    // With a width of 100 and 160 needed the factor is 0.625, so 17 points become 10.625. If 400
    // were needed, 0.25 would be raised to a minimum of, say, 0.5, and the text would still be too
    // wide.
    const CGFloat factor = std::max(minimumScaleFactor_, width / needed);
    NSMutableAttributedString shrunk(text);
    for (const auto& run : text.runs()) {
        NSTextAttributes a = run.attributes;
        // A run without a font gets the label's font, shrunk, written into it; left unset, it
        // would fall back to the full-size default from options().
        const UIFont f = a.font.value_or(font_);
        a.font = f.fontWithSize(f.pointSize() * factor);
        shrunk.setAttributes(a, run.range);
    }
    return shrunk;
}

// Builds a new layout on each call, past the caches, and so raises layoutCount_ each time.
TextLayout UILabel::layoutInBounds() const {
    const CGRect b = bounds();
    return makeLayout(displayedText(), options(b.size.width, b.size.height, numberOfLines_));
}

CGSize UILabel::intrinsicContentSize() {
    const NSAttributedString text = composed();
    if (text.length() == 0) return {0, 0};
    // A one-line label asks for its whole text; a wrapping one for the width it wraps at.
    CGFloat width = 0;
    if (numberOfLines_ != 1) width = preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : bounds().size.width;
    // Remembered so that layoutSubviews can tell whether the label ended up at another width. It
    // stays -1 until the first measurement, which keeps that check quiet.
    measuredWidth_ = width;
    return measured(width);
}

CGSize UILabel::sizeThatFits(CGSize size) {
    const NSAttributedString text = composed();
    if (text.length() == 0) return {0, 0};
    // One-line labels ignore the offered width, so the answer can be wider than what was offered.
    // measuredWidth_ is left alone, as this is only a trial size.
    const CGFloat width = numberOfLines_ != 1 && size.width > 0 && std::isfinite(size.width) ? size.width : 0;
    return measured(width);
}

void UILabel::layoutSubviews() {
    UIView::layoutSubviews();
    // A wrapping label measured at another width than it got asks to be measured again.
    if (numberOfLines_ != 1 && preferredMaxLayoutWidth_ <= 0 && measuredWidth_ >= 0 &&
        std::abs(bounds().size.width - measuredWidth_) > 1e-6) {
        // The next intrinsicContentSize call records the new width, so a later pass at that width
        // asks for nothing more.
        invalidateIntrinsicContentSize();
    }
}

// The rectangle keeps the full width, since horizontal alignment is the layout's work. Text 18
// high in bounds 40 high starts 11 below the top.
CGRect UILabel::textRectForBounds(const CGRect& bounds, int numberOfLines) {
    const CGSize s = drawnLayout(bounds.size, numberOfLines).size();
    return {{bounds.origin.x, bounds.origin.y + (bounds.size.height - s.height) / 2}, {bounds.size.width, s.height}};
}

void UILabel::drawTextInRect(CGContext& context, const CGRect& rect) {
    drawnLayout(rect.size, numberOfLines_).draw(context, rect.origin, rect.size.width);
}

void UILabel::drawRect(CGContext& context, CGRect rect) {
    (void)rect;
    if (composed().length() == 0) return;
    drawTextInRect(context, textRectForBounds(bounds(), numberOfLines_));
}

}  // namespace qvt
