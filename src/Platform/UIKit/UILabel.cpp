#include "Platform/UIKit/UILabel.h"

#include "Platform/Graphics/CGContext.h"
#include "Platform/Runtime/MainQueueCheck.h"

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

void UILabel::contentChanged() {
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UILabel::setText(std::optional<std::string> text) {
    QVT_ASSERT_MAIN_QUEUE();
    attributed_.reset();
    text_ = std::move(text);
    contentChanged();
}

void UILabel::setAttributedText(std::optional<NSAttributedString> text) {
    QVT_ASSERT_MAIN_QUEUE();
    attributed_ = std::move(text);
    text_ = attributed_ ? std::optional<std::string>(attributed_->string()) : std::nullopt;
    contentChanged();
}

void UILabel::setFont(const UIFont& font) {
    QVT_ASSERT_MAIN_QUEUE();
    font_ = font;
    contentChanged();
}

void UILabel::setTextColor(std::optional<UIColor> color) {
    QVT_ASSERT_MAIN_QUEUE();
    textColor_ = color.value_or(UIColor::blackColor());
    setNeedsDisplay();
}

void UILabel::setHighlightedTextColor(std::optional<UIColor> color) {
    QVT_ASSERT_MAIN_QUEUE();
    highlightedTextColor_ = color;
    setNeedsDisplay();
}

void UILabel::setHighlighted(bool highlighted) {
    QVT_ASSERT_MAIN_QUEUE();
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void UILabel::setEnabled(bool enabled) {
    QVT_ASSERT_MAIN_QUEUE();
    enabled_ = enabled;
    setNeedsDisplay();
}

void UILabel::setTextAlignment(NSTextAlignment alignment) {
    QVT_ASSERT_MAIN_QUEUE();
    alignment_ = alignment;
    setNeedsDisplay();
}

void UILabel::setNumberOfLines(int lines) {
    QVT_ASSERT_MAIN_QUEUE();
    numberOfLines_ = std::max(0, lines);
    contentChanged();
}

void UILabel::setLineBreakMode(NSLineBreakMode mode) {
    QVT_ASSERT_MAIN_QUEUE();
    lineBreakMode_ = mode;
    contentChanged();
}

void UILabel::setAdjustsFontSizeToFitWidth(bool adjusts) {
    QVT_ASSERT_MAIN_QUEUE();
    adjustsFontSize_ = adjusts;
    setNeedsDisplay();
}

void UILabel::setMinimumScaleFactor(CGFloat factor) {
    QVT_ASSERT_MAIN_QUEUE();
    minimumScaleFactor_ = std::isfinite(factor) ? std::clamp(factor, 0.0, 1.0) : 0;
    setNeedsDisplay();
}

void UILabel::setPreferredMaxLayoutWidth(CGFloat width) {
    QVT_ASSERT_MAIN_QUEUE();
    preferredMaxLayoutWidth_ = std::isfinite(width) ? std::max(0.0, width) : 0;
    contentChanged();
}

NSAttributedString UILabel::composed() const {
    if (attributed_) return *attributed_;
    return NSAttributedString(text_.value_or(""));
}

TextLayoutOptions UILabel::options(CGFloat width, CGFloat height, int lines) const {
    TextLayoutOptions o;
    o.width = width > 0 ? width : kTextUnlimited;
    o.height = height > 0 ? height : kTextUnlimited;
    o.maxLines = lines;
    o.breaking = TextBreaking::Label;
    o.lineBreakMode = lineBreakMode_;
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

NSAttributedString UILabel::displayedText() const {
    NSAttributedString text = composed();
    const CGFloat width = bounds().size.width;
    if (!adjustsFontSize_ || minimumScaleFactor_ <= 0 || numberOfLines_ != 1 || width <= 0 || text.length() == 0) {
        return text;
    }
    TextLayoutOptions natural = options(0, 0, 1);
    natural.breaking = TextBreaking::Unwrapped;
    const CGFloat needed = TextLayout(text, natural).size().width;
    if (needed <= width) return text;
    const CGFloat factor = std::max(minimumScaleFactor_, width / needed);
    NSMutableAttributedString shrunk(text);
    for (const auto& run : text.runs()) {
        NSTextAttributes a = run.attributes;
        const UIFont f = a.font.value_or(font_);
        a.font = f.fontWithSize(f.pointSize() * factor);
        shrunk.setAttributes(a, run.range);
    }
    return shrunk;
}

TextLayout UILabel::layoutInBounds() const {
    const CGRect b = bounds();
    return TextLayout(displayedText(), options(b.size.width, b.size.height, numberOfLines_));
}

CGSize UILabel::intrinsicContentSize() {
    const NSAttributedString text = composed();
    if (text.length() == 0) return {0, 0};
    // A one-line label asks for its whole text; a wrapping one for the width it wraps at.
    CGFloat width = 0;
    if (numberOfLines_ != 1) width = preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : bounds().size.width;
    measuredWidth_ = width;
    const CGSize s = TextLayout(text, options(width, 0, numberOfLines_)).size();
    return {up(s.width), up(s.height)};
}

CGSize UILabel::sizeThatFits(CGSize size) {
    const NSAttributedString text = composed();
    if (text.length() == 0) return {0, 0};
    const CGFloat width = numberOfLines_ != 1 && size.width > 0 && std::isfinite(size.width) ? size.width : 0;
    const CGSize s = TextLayout(text, options(width, 0, numberOfLines_)).size();
    return {up(s.width), up(s.height)};
}

void UILabel::layoutSubviews() {
    UIView::layoutSubviews();
    // A wrapping label measured at another width than it got asks to be measured again.
    if (numberOfLines_ != 1 && preferredMaxLayoutWidth_ <= 0 && measuredWidth_ >= 0 &&
        std::abs(bounds().size.width - measuredWidth_) > 1e-6) {
        invalidateIntrinsicContentSize();
    }
}

CGRect UILabel::textRectForBounds(const CGRect& bounds, int numberOfLines) {
    const CGSize s = TextLayout(displayedText(), options(bounds.size.width, bounds.size.height, numberOfLines)).size();
    return {{bounds.origin.x, bounds.origin.y + (bounds.size.height - s.height) / 2}, {bounds.size.width, s.height}};
}

void UILabel::drawTextInRect(CGContext& context, const CGRect& rect) {
    const TextLayout layout(displayedText(), options(rect.size.width, rect.size.height, numberOfLines_));
    layout.draw(context, rect.origin, rect.size.width);
}

void UILabel::drawRect(CGContext& context, CGRect rect) {
    (void)rect;
    if (composed().length() == 0) return;
    drawTextInRect(context, textRectForBounds(bounds(), numberOfLines_));
}

}  // namespace qvt
