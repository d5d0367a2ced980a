#pragma once

// The white rounded box with an arrow on one side that the tip bubble and the drop-down menu draw.

#include "Platform/Graphics/Geometry.h"

namespace qvt {

class CGContext;

enum class QVTArrowSide { None, Up, Down, Left, Right };

struct QVTArrowShape {
    CGFloat halfWidth = 0;  // half the arrow's base
    CGFloat depth = 0;      // from the tip to the base
    CGFloat strip = 0;      // what the arrow takes from the box on its side
};

// Fills the box inside `frame` (corner radius 3) and its arrow, the tip on `frame`'s edge at
// `position` along that side.
void QVTFillArrowBubble(CGContext& context, const CGRect& frame, QVTArrowSide side, CGFloat position,
                        const QVTArrowShape& shape);

}  // namespace qvt
