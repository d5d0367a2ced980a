/*
 * Reads and changes a view's geometry through its frame, except for the centre helpers, which use
 * center() and bounds(). The edge setters move the view and keep its size, while the size setters
 * keep its origin. Each frame setter copies the frame, alters one field and writes the whole frame
 * back.
 */
#pragma once

#include "Platform/UIKit/UIView.h"

// Frame arithmetic on views, in points on the view's frame (centre: in its superview).
namespace qvt::frame {

inline CGFloat x(const UIView& v) { return v.frame().origin.x; }
inline CGFloat y(const UIView& v) { return v.frame().origin.y; }
inline CGFloat left(const UIView& v) { return x(v); }
inline CGFloat top(const UIView& v) { return y(v); }
inline CGFloat minX(const UIView& v) { return x(v); }
inline CGFloat minY(const UIView& v) { return y(v); }
inline CGFloat width(const UIView& v) { return v.frame().size.width; }
inline CGFloat height(const UIView& v) { return v.frame().size.height; }
inline CGSize size(const UIView& v) { return v.frame().size; }
inline CGPoint origin(const UIView& v) { return v.frame().origin; }
// Origin plus extent: x 20 and width 100 give 120.
inline CGFloat right(const UIView& v) { return x(v) + width(v); }
inline CGFloat bottom(const UIView& v) { return y(v) + height(v); }
inline CGFloat maxX(const UIView& v) { return right(v); }
inline CGFloat maxY(const UIView& v) { return bottom(v); }
inline CGFloat centerX(const UIView& v) { return v.center().x; }
inline CGFloat centerY(const UIView& v) { return v.center().y; }
// In the view's own coordinates, from the bounds size alone: a 100 by 40 view gives (50, 20)
// wherever it sits in its superview.
inline CGPoint boundsCenter(const UIView& v) { return {v.bounds().size.width / 2, v.bounds().size.height / 2}; }

inline void setX(UIView& v, CGFloat value) {
    auto f = v.frame();
    f.origin.x = value;
    v.setFrame(f);
}
inline void setY(UIView& v, CGFloat value) {
    auto f = v.frame();
    f.origin.y = value;
    v.setFrame(f);
}
inline void setLeft(UIView& v, CGFloat value) { setX(v, value); }
inline void setTop(UIView& v, CGFloat value) { setY(v, value); }
inline void setWidth(UIView& v, CGFloat value) {
    auto f = v.frame();
    f.size.width = value;
    v.setFrame(f);
}
inline void setHeight(UIView& v, CGFloat value) {
    auto f = v.frame();
    f.size.height = value;
    v.setFrame(f);
}
// Writes the frame twice, so for a moment the view has the new width with the old height.
inline void setSize(UIView& v, CGSize value) {
    setWidth(v, value.width);
    setHeight(v, value.height);
}
inline void setOrigin(UIView& v, CGPoint value) {
    setX(v, value.x);
    setY(v, value.y);
}
// Moves the view without stretching it: width 100 and value 300 give x 200. The current width is
// used, so set a new width before the right edge. setBottom depends on the height in the same way.
inline void setRight(UIView& v, CGFloat value) { setX(v, value - width(v)); }
inline void setBottom(UIView& v, CGFloat value) { setY(v, value - height(v)); }
inline void setCenterX(UIView& v, CGFloat value) { v.setCenter({value, v.center().y}); }
inline void setCenterY(UIView& v, CGFloat value) { v.setCenter({v.center().x, value}); }

}  // namespace qvt::frame
