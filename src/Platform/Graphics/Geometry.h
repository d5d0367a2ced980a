/*
 * Plain value types in double precision for points, sizes, rectangles and affine transforms, with
 * the arithmetic that combines them. A rectangle may carry a negative size, and its edge tests,
 * intersections and unions go through minX to maxY, so either orientation gives the same answer.
 * An infinite origin marks the null rectangle, which is distinct from a zero-sized one:
 * intersection returns it when nothing is shared and unionWith ignores it. Transforms compose by
 * concat, whose order matters, and the results are new values, so nothing here changes its
 * operands.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvt {

// Points, sizes and rectangles in y-down view space, as the screens are written.
using CGFloat = double;

struct CGPoint {
    CGFloat x = 0, y = 0;
    friend bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
    CGFloat width = 0, height = 0;
    friend bool operator==(const CGSize&, const CGSize&) = default;
};

struct CGVector {
    CGFloat dx = 0, dy = 0;
    friend bool operator==(const CGVector&, const CGVector&) = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
    // Compares the stored fields exactly, so a flipped rectangle and its standardized form are
    // unequal although they cover the same area.
    friend bool operator==(const CGRect&, const CGRect&) = default;

    // Edges of the standardized rectangle (negative sizes flipped).
    CGFloat minX() const { return std::min(origin.x, origin.x + size.width); }
    CGFloat maxX() const { return std::max(origin.x, origin.x + size.width); }
    CGFloat minY() const { return std::min(origin.y, origin.y + size.height); }
    CGFloat maxY() const { return std::max(origin.y, origin.y + size.height); }
    // Needs no flipping: origin 10 with width -4 gives 8, the middle of 6 to 10.
    CGFloat midX() const { return origin.x + size.width / 2; }
    CGFloat midY() const { return origin.y + size.height / 2; }
    CGFloat width() const { return std::abs(size.width); }
    CGFloat height() const { return std::abs(size.height); }
    // A negative size is not empty; only a zero side or the null marker is.
    bool isEmpty() const { return size.width == 0 || size.height == 0 || isNull(); }
    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }

    static CGRect null() {
        const CGFloat inf = std::numeric_limits<CGFloat>::infinity();
        return {{inf, inf}, {0, 0}};
    }
    CGRect standardized() const { return {{minX(), minY()}, {width(), height()}}; }
    // Half-open, so rectangles side by side never both claim a point: with x from 0 to 10, 0 is
    // inside and 10 is not. A zero-sized rectangle holds no point.
    bool contains(CGPoint p) const { return !isNull() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    // Edges are inclusive here, unlike the point test, so a rectangle contains itself.
    bool contains(const CGRect& r) const {
        return !isNull() && !r.isNull() && r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() &&
               r.maxY() <= maxY();
    }
    bool intersects(const CGRect& r) const { return !intersection(r).isNull(); }
    CGRect intersection(const CGRect& r) const {
        if (isNull() || r.isNull()) return null();
        const CGFloat x0 = std::max(minX(), r.minX()), x1 = std::min(maxX(), r.maxX());
        const CGFloat y0 = std::max(minY(), r.minY()), y1 = std::min(maxY(), r.maxY());
        // Strict comparison keeps touching rectangles: 0 to 10 and 10 to 15 meet in a zero-width
        // result at 10, which is not null, so intersects is true for them.
        if (x1 < x0 || y1 < y0) return null();
        return {{x0, y0}, {x1 - x0, y1 - y0}};
    }
    CGRect unionWith(const CGRect& r) const {
        // Null is the neutral element, so a bounding box can be accumulated starting from null().
        // A zero-sized rectangle still extends the result.
        if (isNull()) return r;
        if (r.isNull()) return *this;
        const CGFloat x0 = std::min(minX(), r.minX()), x1 = std::max(maxX(), r.maxX());
        const CGFloat y0 = std::min(minY(), r.minY()), y1 = std::max(maxY(), r.maxY());
        return {{x0, y0}, {x1 - x0, y1 - y0}};
    }
    CGRect insetBy(CGFloat dx, CGFloat dy) const {
        CGRect s = standardized();
        s.origin.x += dx;
        s.origin.y += dy;
        s.size.width -= 2 * dx;
        s.size.height -= 2 * dy;
        // A width of 10 inset by 5 leaves a valid zero width, while 6 would leave -2 and gives
        // null. Negative insets grow the rectangle.
        if (s.size.width < 0 || s.size.height < 0) return null();
        return s;
    }
    CGRect offsetBy(CGFloat dx, CGFloat dy) const { return {{origin.x + dx, origin.y + dy}, size}; }
};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
inline CGSize CGSizeMake(CGFloat w, CGFloat h) { return {w, h}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }
inline const CGPoint CGPointZero{};
inline const CGSize CGSizeZero{};
inline const CGRect CGRectZero{};

struct UIEdgeInsets {
    CGFloat top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const UIEdgeInsets&, const UIEdgeInsets&) = default;
};
inline UIEdgeInsets UIEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
    return {top, left, bottom, right};
}
// Works on the raw origin and size without standardizing or clamping, so insets larger than the
// rectangle yield a negative size.
inline CGRect UIEdgeInsetsInsetRect(const CGRect& r, const UIEdgeInsets& i) {
    return {{r.origin.x + i.left, r.origin.y + i.top},
            {r.size.width - i.left - i.right, r.size.height - i.top - i.bottom}};
}

// Affine transform [a b 0; c d 0; tx ty 1], applied to row vectors: x' = a*x + c*y + tx.
struct CGAffineTransform {
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const CGAffineTransform&, const CGAffineTransform&) = default;

    static CGAffineTransform identity() { return {}; }
    static CGAffineTransform translation(CGFloat x, CGFloat y) { return {1, 0, 0, 1, x, y}; }
    static CGAffineTransform scale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
    // A positive angle takes (1, 0) to (cos, sin), towards positive y, which is clockwise on
    // screen in y-down space.
    static CGAffineTransform rotation(CGFloat angle) {
        const CGFloat cs = std::cos(angle), sn = std::sin(angle);
        return {cs, sn, -sn, cs, 0, 0};
    }
    bool isIdentity() const { return *this == CGAffineTransform{}; }
    // this followed by t.
    CGAffineTransform concat(const CGAffineTransform& t) const {
        // Order matters: translation(10, 0) followed by scale(2, 2) has tx 20, the reverse order
        // has tx 10.
        return {a * t.a + b * t.c,         a * t.b + b * t.d,         c * t.a + d * t.c,
                c * t.b + d * t.d,         tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // Scale, rotate or translate applied before this transform, as the CG "transform by" calls do.
    CGAffineTransform translated(CGFloat x, CGFloat y) const { return translation(x, y).concat(*this); }
    CGAffineTransform scaled(CGFloat sx, CGFloat sy) const { return scale(sx, sy).concat(*this); }
    CGAffineTransform rotated(CGFloat angle) const { return rotation(angle).concat(*this); }
    CGAffineTransform inverted() const {
        const CGFloat det = a * d - b * c;
        // A singular transform has no inverse and comes back unchanged, which avoids dividing by
        // zero.
        if (det == 0) return *this;
        // The last two terms undo the translation in the inverse's own scale: for x' = 2x + 10
        // they give tx -5, so x = x' / 2 - 5.
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    CGPoint apply(CGPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // A size is a displacement, so translation is left out; a rotation can make its components
    // negative.
    CGSize apply(CGSize s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // Bounding box of the transformed rectangle.
    CGRect apply(const CGRect& r) const {
        // Infinity times a zero coefficient would be NaN, and the null marker would be lost.
        if (r.isNull()) return r;
        // All four corners are needed, since rotation or skew can make any of them the extreme
        // one.
        const CGPoint p[4] = {apply(CGPoint{r.minX(), r.minY()}), apply(CGPoint{r.maxX(), r.minY()}),
                              apply(CGPoint{r.minX(), r.maxY()}), apply(CGPoint{r.maxX(), r.maxY()})};
        CGFloat x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (const auto& q : p) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
        return {{x0, y0}, {x1 - x0, y1 - y0}};
    }
};

inline const CGAffineTransform CGAffineTransformIdentity{};

}  // namespace qvt
