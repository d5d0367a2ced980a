/*
 * Draws the text twice when the outline is on: a black stroke with the optional shadow, then the
 * label's normal fill on top. The setters store their values and request a redraw, and
 * drawTextInRect() reads them. With the outline off, the shadow settings have no effect.
 */
#include "LiveUI/Toolkit/View/QVTStokeLabel.h"

#include "Platform/Graphics/CGContext.h"
#include "Platform/Graphics/TextLayout.h"

namespace qvt {

void QVTStokeLabel::setNeedDrawStoke(bool draw) {
    if (needDrawStoke_ == draw) return;
    needDrawStoke_ = draw;
    setNeedsDisplay();
}

void QVTStokeLabel::setShadowColor(std::optional<UIColor> color) {
    shadowColor_ = color;
    setNeedsDisplay();
}

void QVTStokeLabel::setShadowOffset(CGSize offset) {
    shadowOffset_ = offset;
    setNeedsDisplay();
}

void QVTStokeLabel::drawTextInRect(CGContext& context, const CGRect& rect) {
    if (!needDrawStoke_) {
        UILabel::drawTextInRect(context, rect);
        return;
    }
    // Outline pass: the same layout as the label's, stroked in black.
    NSMutableAttributedString outline(displayedText());
    NSTextAttributes stroke;
    // A font size of zero would divide by zero below, so 1 is used instead.
    const CGFloat size = font().pointSize() > 0 ? font().pointSize() : 1;
    // A 20-point font gives 5 percent, which is 1 point.
    stroke.strokeWidth = 100.0 / size;  // percent of the font size: one point
    stroke.strokeColor = CGColor(0, 0, 0, 1);
    stroke.foregroundColor = CGColor(0, 0, 0, 1);
    outline.addAttributes(stroke, NSRange{0, outline.length()});
    // These options copy the label's own settings, so that the outline breaks and aligns its lines
    // like the fill.
    TextLayoutOptions options;
    options.width = rect.size.width;
    options.height = rect.size.height;
    options.maxLines = numberOfLines();
    options.breaking = TextBreaking::Label;
    options.lineBreakMode = lineBreakMode();
    options.alignment = textAlignment();

    context.saveGState();
    context.setLineWidth(1);
    context.setLineJoin(kCGLineJoinMiter);
    context.setLineCap(kCGLineCapSquare);
    if (shadowColor_) context.setShadowWithColor(shadowOffset_, 0, CGColor(*shadowColor_));
    TextLayout(outline, options).draw(context, rect.origin, rect.size.width);
    context.restoreGState();

    // Fill pass in the label's own colour, without shadow.
    context.saveGState();
    // A shadow here would fall on the outline just drawn.
    context.setShadowWithColor({0, 0}, 0, std::nullopt);
    UILabel::drawTextInRect(context, rect);
    context.restoreGState();
}

}  // namespace qvt
