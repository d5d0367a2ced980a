/*
 * Records a path as a list of elements and answers geometric questions by turning that list into
 * polylines. The shape builders go through the same add methods as callers do, and these keep the
 * current point and the start of the subpath up to date, so each new element begins where the last
 * one ended. Curves and arcs are stored exactly; flattened() approximates them when needed, and
 * bounds, containsPoint and applyTransform all work on its output.
 */
#include "Platform/UIKit/UIBezierPath.h"

#include <cmath>
#include <numbers>

namespace qvt {

namespace {

constexpr CGFloat kPi = std::numbers::pi;
// Kappa for approximating a quarter circle with a cubic curve.
constexpr CGFloat kKappa = 0.5522847498307936;

// An exact comparison, so points that differ by mere rounding count as different; addArcWithCenter
// then adds a tiny joining line.
bool samePoint(CGPoint a, CGPoint b) { return a.x == b.x && a.y == b.y; }

// With y pointing down, angle 0 is to the right and pi/2 is below the centre.
CGPoint arcPoint(CGPoint c, CGFloat r, CGFloat angle) { return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)}; }

// Signed sweep of an arc: clockwise on screen (y down) means increasing angle.
CGFloat arcSweep(CGFloat start, CGFloat end, bool clockwise) {
    // Clockwise results lie in 0 to 2 pi, the others in -2 pi to 0, and equal angles give 0. From
    // pi/2 to 0 clockwise, the difference of -pi/2 becomes 3 pi/2, the long way round;
    // counterclockwise it stays -pi/2.
    CGFloat sweep = end - start;
    if (clockwise) {
        if (sweep < 0) sweep = std::fmod(sweep, 2 * kPi) + 2 * kPi;
        // Tests the original difference: a range of one turn or more is drawn as a single full
        // circle, so 0 to 5 pi gives 2 pi.
        if (end - start >= 2 * kPi) sweep = 2 * kPi;
    } else {
        if (sweep > 0) sweep = std::fmod(sweep, 2 * kPi) - 2 * kPi;
        if (start - end >= 2 * kPi) sweep = -2 * kPi;
    }
    return sweep;
}

}  // namespace

UIBezierPath UIBezierPath::bezierPathWithRect(const CGRect& rect) {
    UIBezierPath p;
    // Standardizing turns a negative width or height into a positive one, so the corners run
    // clockwise on screen from the top left whatever sign the caller used.
    const CGRect r = rect.standardized();
    p.moveToPoint({r.minX(), r.minY()});
    p.addLineToPoint({r.maxX(), r.minY()});
    p.addLineToPoint({r.maxX(), r.maxY()});
    p.addLineToPoint({r.minX(), r.maxY()});
    p.closePath();
    return p;
}

UIBezierPath UIBezierPath::bezierPathWithOvalInRect(const CGRect& rect) {
    UIBezierPath p;
    const CGRect r = rect.standardized();
    const CGFloat cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    // Distance of the control points from the axis points. For a 100 by 50 rectangle at the origin
    // these are about 27.6 and 13.8: the curve from (100, 50 / 2) to (50, 50) gets the controls
    // (100, 38.8) and (77.6, 50).
    const CGFloat kx = rx * kKappa, ky = ry * kKappa;
    p.moveToPoint({cx + rx, cy});
    p.addCurveToPoint({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
    p.addCurveToPoint({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
    p.addCurveToPoint({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
    p.addCurveToPoint({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
    p.closePath();
    return p;
}

UIBezierPath UIBezierPath::bezierPathWithRoundedRect(const CGRect& rect, CGFloat cornerRadius) {
    const CGRect r = rect.standardized();
    // At most half the shorter side, so neighbouring corners cannot overlap: in a 100 by 40
    // rectangle a radius of 30 becomes 20, and the short ends turn into half circles.
    const CGFloat rad = std::clamp(cornerRadius, 0.0, std::min(r.width(), r.height()) / 2);
    if (rad <= 0) return bezierPathWithRect(r);
    UIBezierPath p;
    p.moveToPoint({r.minX() + rad, r.minY()});
    p.addLineToPoint({r.maxX() - rad, r.minY()});
    // Each corner arc starts where the line before it ended and sweeps a quarter turn clockwise,
    // here from the top (-pi/2) to the right (0).
    p.addArcWithCenter({r.maxX() - rad, r.minY() + rad}, rad, -kPi / 2, 0, true);
    p.addLineToPoint({r.maxX(), r.maxY() - rad});
    p.addArcWithCenter({r.maxX() - rad, r.maxY() - rad}, rad, 0, kPi / 2, true);
    p.addLineToPoint({r.minX() + rad, r.maxY()});
    p.addArcWithCenter({r.minX() + rad, r.maxY() - rad}, rad, kPi / 2, kPi, true);
    p.addLineToPoint({r.minX(), r.minY() + rad});
    p.addArcWithCenter({r.minX() + rad, r.minY() + rad}, rad, kPi, 3 * kPi / 2, true);
    p.closePath();
    return p;
}

UIBezierPath UIBezierPath::bezierPathWithArcCenter(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                                                   bool clockwise) {
    UIBezierPath p;
    p.addArcWithCenter(center, radius, startAngle, endAngle, clockwise);
    return p;
}

// Starts a new subpath without drawing. The point is also remembered as the subpath's start, to
// which closePath returns.
void UIBezierPath::moveToPoint(CGPoint p) {
    Element e;
    e.type = ElementType::MoveTo;
    e.points[0] = p;
    elements_.push_back(e);
    current_ = subpathStart_ = p;
}

void UIBezierPath::addLineToPoint(CGPoint p) {
    // A path has to begin with a MoveTo, so drawing into an empty one first places the current
    // point. The two curve methods do the same.
    if (elements_.empty()) moveToPoint(current_);
    Element e;
    e.type = ElementType::LineTo;
    e.points[0] = p;
    elements_.push_back(e);
    current_ = p;
}

void UIBezierPath::addQuadCurveToPoint(CGPoint end, CGPoint control) {
    if (elements_.empty()) moveToPoint(current_);
    Element e;
    e.type = ElementType::QuadCurveTo;
    // The end point is the first parameter but is stored last, after the control. addCurveToPoint
    // does likewise, and flattened() reads the slots in this order.
    e.points[0] = control;
    e.points[1] = end;
    elements_.push_back(e);
    current_ = end;
}

void UIBezierPath::addCurveToPoint(CGPoint end, CGPoint control1, CGPoint control2) {
    if (elements_.empty()) moveToPoint(current_);
    Element e;
    e.type = ElementType::CurveTo;
    e.points[0] = control1;
    e.points[1] = control2;
    e.points[2] = end;
    elements_.push_back(e);
    current_ = end;
}

void UIBezierPath::addArcWithCenter(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                                    bool clockwise) {
    const CGPoint start = arcPoint(center, radius, startAngle);
    // Like the platform call: a line joins the current point to the arc's start.
    if (elements_.empty()) {
        moveToPoint(start);
    } else if (!samePoint(current_, start)) {
        addLineToPoint(start);
    }
    Element e;
    e.type = ElementType::Arc;
    e.points[0] = center;
    e.radius = radius;
    e.startAngle = startAngle;
    e.endAngle = endAngle;
    e.clockwise = clockwise;
    elements_.push_back(e);
    // Computed with the same arcSweep that flattened() uses, so the next element starts exactly
    // where the drawn arc ends, also when the sweep was wrapped or cut to one turn.
    current_ = arcPoint(center, radius, startAngle + arcSweep(startAngle, endAngle, clockwise));
}

void UIBezierPath::closePath() {
    if (elements_.empty()) return;
    Element e;
    e.type = ElementType::Close;
    elements_.push_back(e);
    // The pen goes back to the subpath's start, so a line added next without a move begins there.
    current_ = subpathStart_;
}

// Copies the elements unchanged, with no line joining the two paths, and goes on from the other
// path's current point. Line width and fill rule stay those of this path.
void UIBezierPath::appendPath(const UIBezierPath& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
    current_ = other.current_;
    subpathStart_ = other.subpathStart_;
}

void UIBezierPath::applyTransform(const CGAffineTransform& t) {
    // Arcs do not survive a general transform as arcs: turn them into curves first.
    UIBezierPath out;
    out.lineWidth = lineWidth;
    out.usesEvenOddFillRule = usesEvenOddFillRule;
    // From here on the path consists of straight lines, even if the transform changes nothing. The
    // tolerance applies to the coordinates before the transform.
    for (const auto& sub : flattened(0.1)) {
        if (sub.empty()) continue;
        out.moveToPoint(t.apply(sub.front()));
        for (std::size_t i = 1; i < sub.size(); ++i) out.addLineToPoint(t.apply(sub[i]));
    }
    // Keep closed subpaths closed: mark every subpath that ended with Close.
    std::vector<bool> closed;
    // True between a MoveTo and its Close. Move, line, close, move, line gives the flags {true,
    // false}. They are matched by position to the subpaths of flattened(), which relies on every
    // subpath starting with its own MoveTo.
    bool open = false;
    for (const auto& e : elements_) {
        if (e.type == ElementType::MoveTo) {
            if (open) closed.push_back(false);
            open = true;
        } else if (e.type == ElementType::Close) {
            closed.push_back(true);
            open = false;
        }
    }
    if (open) closed.push_back(false);
    UIBezierPath result;
    result.lineWidth = lineWidth;
    result.usesEvenOddFillRule = usesEvenOddFillRule;
    std::size_t sub = 0;
    for (std::size_t i = 0; i < out.elements_.size(); ++i) {
        const auto& e = out.elements_[i];
        // A subpath's end shows only when the next MoveTo arrives, so the Close for the previous
        // one is added just before it. The last subpath has no successor and is handled after the
        // loop.
        if (e.type == ElementType::MoveTo && i > 0) {
            if (sub < closed.size() && closed[sub]) result.closePath();
            ++sub;
        }
        if (e.type == ElementType::MoveTo) result.moveToPoint(e.points[0]);
        else result.addLineToPoint(e.points[0]);
    }
    if (!out.elements_.empty() && sub < closed.size() && closed[sub]) result.closePath();
    *this = std::move(result);
}

// Gives one list of points per MoveTo. Each element adds the points after its start, because the
// start is already the last point in the list; a lone MoveTo leaves a list with a single point.
std::vector<std::vector<CGPoint>> UIBezierPath::flattened(CGFloat tolerance) const {
    std::vector<std::vector<CGPoint>> subs;
    CGPoint cur;
    auto push = [&](CGPoint p) {
        if (subs.empty()) subs.push_back({cur});
        subs.back().push_back(p);
        cur = p;
    };
    // The lower limit keeps a zero or negative tolerance out of the divisions below.
    const CGFloat tol = std::max(tolerance, 0.01);
    for (const auto& e : elements_) {
        switch (e.type) {
            case ElementType::MoveTo:
                subs.push_back({e.points[0]});
                cur = e.points[0];
                break;
            case ElementType::LineTo:
                push(e.points[0]);
                break;
            case ElementType::QuadCurveTo: {
                const CGPoint p0 = cur, c = e.points[0], p1 = e.points[1];
                const CGFloat len = std::hypot(c.x - p0.x, c.y - p0.y) + std::hypot(p1.x - c.x, p1.y - c.y);
                // The control polygon is at least as long as the curve, so its length serves as
                // the estimate. A length of 100 at tolerance 0.1 gives the root of 1000, rounded
                // up to 32 pieces; a length of 0 still gives one.
                const int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(len / tol))), 1, 256);
                for (int i = 1; i <= n; ++i) {
                    const CGFloat t = CGFloat(i) / n, u = 1 - t;
                    push({u * u * p0.x + 2 * u * t * c.x + t * t * p1.x, u * u * p0.y + 2 * u * t * c.y + t * t * p1.y});
                }
                break;
            }
            case ElementType::CurveTo: {
                const CGPoint p0 = cur, c1 = e.points[0], c2 = e.points[1], p1 = e.points[2];
                const CGFloat len = std::hypot(c1.x - p0.x, c1.y - p0.y) + std::hypot(c2.x - c1.x, c2.y - c1.y) +
                                    std::hypot(p1.x - c2.x, p1.y - c2.y);
                const int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(len / tol))), 1, 256);
                for (int i = 1; i <= n; ++i) {
                    const CGFloat t = CGFloat(i) / n, u = 1 - t;
                    // The four cubic Bernstein weights, which add up to 1. At the last step t is 1
                    // and just d remains, so the curve ends on its end point without drift.
                    const CGFloat a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
                    push({a * p0.x + b * c1.x + cc * c2.x + d * p1.x, a * p0.y + b * c1.y + cc * c2.y + d * p1.y});
                }
                break;
            }
            case ElementType::Arc: {
                const CGFloat sweep = arcSweep(e.startAngle, e.endAngle, e.clockwise);
                const CGFloat r = std::abs(e.radius);
                // The largest angle whose chord strays from the circle by no more than tol. Radius
                // 10 and tolerance 0.1 give about 0.283, so a quarter circle takes 6 chords. For a
                // radius within the tolerance, quarter turns are enough.
                const CGFloat step = r > tol ? 2 * std::acos(std::max(-1.0, 1 - tol / r)) : kPi / 2;
                const int n = std::clamp(static_cast<int>(std::ceil(std::abs(sweep) / std::max(step, 1e-3))), 1, 1024);
                for (int i = 1; i <= n; ++i) push(arcPoint(e.points[0], e.radius, e.startAngle + sweep * i / n));
                break;
            }
            case ElementType::Close:
                // Repeats the first point, so the closing edge is part of the polyline.
                if (!subs.empty() && !subs.back().empty()) {
                    const CGPoint first = subs.back().front();
                    subs.back().push_back(first);
                    cur = first;
                }
                break;
        }
    }
    return subs;
}

CGRect UIBezierPath::bounds() const {
    // Starts from the null rectangle, since a zero one would pull the origin into the box. Curves
    // count by their flattened points, not their control points, and line width is left out. A
    // path without points yields CGRectZero.
    CGRect box = CGRect::null();
    for (const auto& sub : flattened()) {
        for (const auto& p : sub) box = box.unionWith(CGRect{p, {0, 0}});
    }
    return box.isNull() ? CGRectZero : box;
}

// Sends a ray from p to the right and counts the edges it crosses, adding 1 to winding for those
// running down the screen and subtracting 1 for those running up. In a 10 by 10 square, (5, 5)
// meets just the right edge, so winding is 1.
bool UIBezierPath::containsPoint(CGPoint p) const {
    int winding = 0;
    int crossings = 0;
    for (const auto& sub : flattened()) {
        if (sub.size() < 2) continue;
        const std::size_t n = sub.size();
        for (std::size_t i = 0; i < n; ++i) {
            // The index wraps around, so open subpaths are tested as if closed. On a closed one
            // this adds an edge of zero length, which counts for nothing.
            const CGPoint a = sub[i], b = sub[(i + 1) % n];
            // An edge includes its upper end but not its lower one, so a ray through a shared
            // corner is not counted twice on a continuing outline, and horizontal edges are
            // skipped.
            if (a.y <= p.y) {
                if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) {
                    ++winding;
                    ++crossings;
                }
            } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
                --winding;
                ++crossings;
            }
        }
    }
    // For two nested squares drawn in the same direction, a point in the inner one has winding 2
    // and 2 crossings: inside by the winding rule, outside by even-odd.
    return usesEvenOddFillRule ? (crossings % 2) == 1 : winding != 0;
}

// Compares how the paths were built, not the area they cover: the same square started at another
// corner is unequal. Numbers must match exactly.
bool operator==(const UIBezierPath& a, const UIBezierPath& b) {
    if (a.elements_.size() != b.elements_.size() || a.lineWidth != b.lineWidth ||
        a.usesEvenOddFillRule != b.usesEvenOddFillRule)
        return false;
    for (std::size_t i = 0; i < a.elements_.size(); ++i) {
        const auto& x = a.elements_[i];
        const auto& y = b.elements_[i];
        if (x.type != y.type || x.radius != y.radius || x.startAngle != y.startAngle || x.endAngle != y.endAngle ||
            x.clockwise != y.clockwise)
            return false;
        // Compares all three slots for every type, so slots an element does not use must hold
        // equal values too; the add methods leave those at their defaults.
        for (int k = 0; k < 3; ++k)
            if (!(x.points[k] == y.points[k])) return false;
    }
    return true;
}

}  // namespace qvt
