#pragma once

// Dragging a tool card by its transform inside a range: the card never leaves the range.

#include "Platform/Graphics/Geometry.h"
#include "Platform/UIKit/UIResponder.h"
#include "Platform/UIKit/UIView.h"

#include <algorithm>

namespace qvt {

struct QVTToolDrag {
    // The move (dx, dy) cut so that `frame` moved by it stays inside `range` (when it fits at all).
    static CGPoint clampedMove(const CGRect& frame, const CGRect& range, CGFloat dx, CGFloat dy) {
        const CGFloat minDx = range.minX() - frame.minX(), maxDx = range.maxX() - frame.maxX();
        const CGFloat minDy = range.minY() - frame.minY(), maxDy = range.maxY() - frame.maxY();
        return {std::min(std::max(dx, minDx), maxDx), std::min(std::max(dy, minDy), maxDy)};
    }
    // Moves `view` by one touch's step: the zero range stands for the superview's bounds.
    static void follow(UIView& view, const UITouchSet& touches, const CGRect& movingRange) {
        if (touches.empty()) return;
        const auto& touch = *touches.begin();
        const CGPoint now = touch->locationInView(&view), before = touch->previousLocationInView(&view);
        CGRect range = movingRange;
        if (range == CGRectZero) {
            auto parent = view.superview();
            if (!parent) return;
            range = parent->bounds();
        }
        const CGPoint move = clampedMove(view.frame(), range, now.x - before.x, now.y - before.y);
        view.setTransform(view.transform().translated(move.x, move.y));
    }
};

}  // namespace qvt
