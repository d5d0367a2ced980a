/*
 * Paints the bubble as two separate white fills, first the arrow triangle and then a rounded box
 * that gives up a strip on the arrow's side. When depth is greater than strip, the triangle's base
 * reaches into the box by the difference, so no seam shows between the two shapes.
 */
#include "LiveUI/Toolkit/View/QVTArrowBubble.h"

#include "Platform/Graphics/CGContext.h"

namespace qvt {

void QVTFillArrowBubble(CGContext& context, const CGRect& frame, QVTArrowSide side, CGFloat p,
                        const QVTArrowShape& shape) {
    const CGFloat X0 = frame.minX(), Y0 = frame.minY(), X1 = frame.maxX(), Y1 = frame.maxY();
    const CGFloat A = shape.halfWidth, T = shape.depth, S = shape.strip;
    context.setFillColorWithColor(CGColor(1, 1, 1, 1));
    auto triangle = [&](CGPoint a, CGPoint b, CGPoint c) {
        context.beginPath();
        context.moveToPoint(a);
        context.addLineToPoint(b);
        context.addLineToPoint(c);
        context.closePath();
        context.fillPath();
    };
    // With no arrow side the box stays the whole frame, and the position and shape values go
    // unused.
    CGRect box = frame;
    switch (side) {
        case QVTArrowSide::Up:
            // The position p is an absolute coordinate, not an offset from the frame's corner.
            triangle({p, Y0}, {p + A, Y0 + T}, {p - A, Y0 + T});
            box = CGRectMake(X0, Y0 + S, X1 - X0, Y1 - Y0 - S);
            break;
        case QVTArrowSide::Down:
            triangle({p, Y1}, {p + A, Y1 - T}, {p - A, Y1 - T});
            box = CGRectMake(X0, Y0, X1 - X0, Y1 - Y0 - S);
            break;
        case QVTArrowSide::Left:
            triangle({X0, p}, {X0 + T, p - A}, {X0 + T, p + A});
            box = CGRectMake(X0 + S, Y0, X1 - X0 - S, Y1 - Y0);
            break;
        case QVTArrowSide::Right:
            triangle({X1, p}, {X1 - T, p - A}, {X1 - T, p + A});
            box = CGRectMake(X0, Y0, X1 - X0 - S, Y1 - Y0);
            break;
        case QVTArrowSide::None: break;
    }
    context.beginPath();
    context.addRoundedRect(box, 3);
    context.fillPath();
}

}  // namespace qvt
