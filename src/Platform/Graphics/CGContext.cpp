/*
 * Turns drawing calls into Cairo operations, holding next to Cairo's own save stack a parallel
 * stack of the settings Cairo has no place for: colours, alpha, blend mode, shadow, interpolation
 * and a flag for a collapsed transform. Path calls add to the path inside the Cairo context;
 * painting calls then hand a callback to composite(), which sets the blend operator and, when a
 * shadow is set, draws into a group first so that the shadow can be made from the finished
 * content. saveGState() and restoreGState() move both stacks together and must stay paired.
 * Coordinates or sizes that are not finite make a call do nothing, which keeps them out of Cairo.
 * The rest gives callers direct access to target pixels and builds the memory-mapped buffer that a
 * display is drawn into.
 */
#include "Platform/Graphics/CGContext.h"

#include "Platform/Graphics/ImageBlur.h"
#include "Platform/Graphics/UIImage.h"

#include <cairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace qvt {

namespace {

constexpr CGFloat kPi = std::numbers::pi;
// Distance of a cubic's control points from its ends, as a fraction of the radius, when
// addEllipseInRect draws a quarter turn as one curve. For a radius of 50 it gives about 27.6.
constexpr CGFloat kKappa = 0.5522847498307936;
// Far enough to cover any surface, well inside Cairo's fixed-point range.
constexpr CGFloat kFar = 1.0e6;

// These overloads are the gate in front of Cairo: callers return before touching the context if a
// value is infinite or NaN, so the path and matrix stay as they were.
bool finite(CGFloat v) { return std::isfinite(v); }
bool finite(CGFloat a, CGFloat b) { return std::isfinite(a) && std::isfinite(b); }
bool finiteRect(const CGRect& r) {
    return finite(r.origin.x, r.origin.y) && finite(r.size.width, r.size.height);
}

// Signed sweep from `start` to `end`: positive when angles increase. A sweep of a full turn or more in the
// chosen direction is one full circle.
CGFloat arcSweep(CGFloat start, CGFloat end, bool increasing) {
    // With increasing angles, start 0 and end -π/2 give -π/2 here, which becomes 3π/2: the long
    // way round. With decreasing angles the same pair stays -π/2.
    CGFloat sweep = end - start;
    if (increasing) {
        if (sweep >= 2 * kPi) return 2 * kPi;
        if (sweep < 0) sweep = std::fmod(sweep, 2 * kPi) + 2 * kPi;
        // Adding 2π to a remainder of zero, or to a tiny negative one, lands on 2π. Start and end
        // are then the same direction reached from the wrong side, and the arc is empty, not a
        // full circle.
        if (sweep >= 2 * kPi) sweep = 0;
    } else {
        if (sweep <= -2 * kPi) return -2 * kPi;
        if (sweep > 0) sweep = std::fmod(sweep, 2 * kPi) - 2 * kPi;
        // Mirror of the increasing case: start 0 and end 2π leave a remainder of 0, then -2π, and
        // so an empty sweep.
        if (sweep <= -2 * kPi) sweep = 0;
    }
    return sweep;
}

// The Porter-Duff modes and the colour-mixing modes both map to a single Cairo operator. A value
// outside the enumerators leaves the switch and draws as ordinary source-over.
cairo_operator_t cairoOperator(CGBlendMode mode) {
    switch (mode) {
        case CGBlendMode::Normal: return CAIRO_OPERATOR_OVER;
        case CGBlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
        case CGBlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
        case CGBlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
        case CGBlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
        case CGBlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
        case CGBlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
        case CGBlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
        case CGBlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
        case CGBlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
        case CGBlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
        case CGBlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
        case CGBlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
        case CGBlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
        case CGBlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
        case CGBlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
        case CGBlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
        case CGBlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
        case CGBlendMode::SourceIn: return CAIRO_OPERATOR_IN;
        case CGBlendMode::SourceOut: return CAIRO_OPERATOR_OUT;
        case CGBlendMode::SourceAtop: return CAIRO_OPERATOR_ATOP;
        case CGBlendMode::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
        case CGBlendMode::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
        case CGBlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
        case CGBlendMode::DestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
        case CGBlendMode::XOR: return CAIRO_OPERATOR_XOR;
        case CGBlendMode::PlusLighter: return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

// The choice also decides how drawImage works: drawScaledCopy accepts only GOOD and BEST, so None
// and Low go straight to the picture's full-size surface.
cairo_filter_t cairoFilter(CGInterpolationQuality q) {
    switch (q) {
        case CGInterpolationQuality::None: return CAIRO_FILTER_NEAREST;
        case CGInterpolationQuality::Low: return CAIRO_FILTER_FAST;
        case CGInterpolationQuality::High: return CAIRO_FILTER_BEST;
        case CGInterpolationQuality::Default:
        case CGInterpolationQuality::Medium: return CAIRO_FILTER_GOOD;
    }
    return CAIRO_FILTER_GOOD;
}

// Cairo takes colour components that are not premultiplied, so only the alpha is multiplied: a
// colour at 0.5 under a context alpha of 0.5 is drawn at 0.25.
void setSource(cairo_t* cr, const CGColor& c, CGFloat alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha); }

// The context alpha goes into the stops themselves, so the gradient can afterwards be painted with
// a plain cairo_paint.
void addStops(cairo_pattern_t* p, const CGGradient& g, CGFloat alpha) {
    const std::size_t n = g.colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Colours without a location are spread evenly: three of them land on 0, 0.5 and 1. A
        // single colour is handled apart because the division would be 0 / 0.
        CGFloat loc = n == 1 ? 0 : static_cast<CGFloat>(i) / static_cast<CGFloat>(n - 1);
        // Checked by index, so a location list that is too short, or that has a non-finite entry,
        // falls back to even spacing just for the colours concerned.
        if (i < g.locations.size() && finite(g.locations[i])) loc = std::clamp(g.locations[i], 0.0, 1.0);
        const CGColor& c = g.colors[i];
        cairo_pattern_add_color_stop_rgba(p, loc, c.r, c.g, c.b, c.a * alpha);
    }
}

// Keeps only the half-plane on the far side of the line through `at` perpendicular to `axis`, the side
// `axis` points to when `forward`.
void clipHalfPlane(cairo_t* cr, CGPoint at, CGPoint axis, bool forward) {
    const CGFloat len = std::hypot(axis.x, axis.y);
    // A zero-length axis has no direction to cut along, so the clip is left as it is.
    if (len == 0) return;
    cairo_save(cr);
    cairo_translate(cr, at.x, at.y);
    cairo_rotate(cr, std::atan2(axis.y, axis.x));
    if (forward) {
        cairo_rectangle(cr, 0, -kFar, kFar, 2 * kFar);
    } else {
        cairo_rectangle(cr, -kFar, -kFar, kFar, 2 * kFar);
    }
    // The path is not part of what cairo_save keeps, so the rectangle survives this restore in its
    // rotated place. The clip is part of it: clipping before the restore would be undone at once.
    // The narrowed clip lasts until the caller's own restore.
    cairo_restore(cr);
    cairo_clip(cr);
}

}  // namespace

// Reads four numbers per colour, so components must hold 4 * count values and locations, if given,
// count values. Null components give an empty gradient, which the drawing methods skip; null
// locations leave the list empty, and addStops spaces the colours evenly.
CGGradient CGGradient::withColorComponents(const CGFloat* components, const CGFloat* locations, std::size_t count) {
    CGGradient g;
    if (components == nullptr) return g;
    for (std::size_t i = 0; i < count; ++i) {
        g.colors.emplace_back(components[4 * i], components[4 * i + 1], components[4 * i + 2], components[4 * i + 3]);
        if (locations != nullptr) g.locations.push_back(locations[i]);
    }
    return g;
}

CGGradient CGGradient::withColors(std::vector<CGColor> colors, std::vector<CGFloat> locations) {
    CGGradient g;
    g.colors = std::move(colors);
    g.locations = std::move(locations);
    return g;
}

namespace {
// Contexts alive at once on a thread, nested, in a drawing: their lists are kept for the next drawing.
constexpr std::size_t kSpareStateLists = 16;
// Set once the thread's lists are gone: a context that ends after them (a static's, at exit) keeps none.
thread_local bool tSpareStatesGone = false;
// Exists for its destructor, which raises the flag when the thread's lists are destroyed. It is a
// template because the element type is a nested type of CGContext that is defined further down.
template <class State>
struct SpareStateLists {
    std::vector<std::vector<State>> lists;
    ~SpareStateLists() { tSpareStatesGone = true; }
};
template <class State>
std::vector<std::vector<State>>* spareStateLists() {
    // Tested before the thread_local below is touched, since using that object after its
    // destruction is undefined. The flag is a plain bool with no destructor, so it can still be
    // read at that point.
    if (tSpareStatesGone) return nullptr;
    thread_local SpareStateLists<State> spare;
    return &spare.lists;
}
}  // namespace

// One level of the settings kept outside Cairo. Line width, caps, joins, dashes, clip and matrix
// live in the Cairo context and are saved by cairo_save instead.
struct CGContext::State {
    CGColor fill = CGColor::black();
    CGColor stroke = CGColor::black();
    CGFloat alpha = 1;
    CGBlendMode blend = CGBlendMode::Normal;
    std::optional<CGColor> shadowColor;
    CGSize shadowOffset;
    CGFloat shadowBlur = 0;
    CGInterpolationQuality interpolation = CGInterpolationQuality::Default;
    // Set when a transform flattens the plane to a line or a point. Path building, clipping and
    // painting are then skipped at this level and at levels saved from it, until a restore returns
    // to one without the flag.
    bool degenerate = false;
};

// Hands out a list that giveStates() emptied but whose memory is still allocated, so a short-lived
// context need not allocate for its first level. With no spare list the result is an ordinary
// empty vector, so the constructors must push the first level in either case.
std::vector<CGContext::State> CGContext::takeStates() {
    auto* spare = spareStateLists<State>();
    if (!spare || spare->empty()) return {};
    std::vector<State> states = std::move(spare->back());
    spare->pop_back();
    return states;
}

void CGContext::giveStates(std::vector<State>&& states) {
    auto* spare = spareStateLists<State>();
    // A list with no capacity has no memory worth keeping, and the cap bounds what a thread holds
    // on to. A refused list is simply freed by its owner.
    if (!spare || spare->size() >= kSpareStateLists || states.capacity() == 0) return;
    states.clear();
    spare->push_back(std::move(states));
}

// Takes its own reference to the surface, so the caller keeps and must release theirs. A scale
// that is zero, negative or not finite counts as 1, which keeps the division in getCTM() valid.
CGContext::CGContext(cairo_surface_t* surface, CGFloat scale)
    : ownedSurface_(cairo_surface_reference(surface)), baseScale_(scale > 0 && finite(scale) ? scale : 1),
      states_(takeStates()) {
    cr_ = cairo_create(surface);
    // Set before any other transform, so one user unit covers baseScale_ device pixels; getCTM()
    // divides the factor out again.
    cairo_scale(cr_, baseScale_, baseScale_);
    // The bottom level. restoreGState() refuses to pop it, so state() can rely on there being a
    // last element.
    states_.emplace_back();
}

// Shares an existing Cairo context and leaves its matrix alone: baseScale is not applied here, it
// only tells getCTM() and the shadow code how many device pixels a unit has.
CGContext::CGContext(cairo_t* cr, CGFloat baseScale)
    : cr_(cairo_reference(cr)), baseScale_(baseScale > 0 && finite(baseScale) ? baseScale : 1), states_(takeStates()) {
    states_.emplace_back();
}

CGContext::~CGContext() {
    giveStates(std::move(states_));
    // The Cairo context goes before the surface it draws on. The flush afterwards completes
    // pending drawing, so that code reading the surface's memory sees the result.
    cairo_destroy(cr_);
    if (ownedSurface_ != nullptr) {
        cairo_surface_flush(ownedSurface_);
        cairo_surface_destroy(ownedSurface_);
    }
}

CGContext::State& CGContext::state() { return states_.back(); }
const CGContext::State& CGContext::state() const { return states_.back(); }

void CGContext::saveGState() {
    cairo_save(cr_);
    // Copies the top level, the degenerate flag included. push_back copes with an argument that
    // lies inside the same vector even when it has to reallocate.
    states_.push_back(states_.back());
}

void CGContext::restoreGState() {
    // An unmatched restore would put Cairo into a permanent error state; it is ignored instead.
    if (states_.size() <= 1) return;
    cairo_restore(cr_);
    states_.pop_back();
}

bool CGContext::isDegenerate() const { return state().degenerate; }

// ---- Transform ----

void CGContext::translateCTM(CGFloat tx, CGFloat ty) {
    // Nothing applied on top of a collapsed transform can undo the collapse, so later transforms
    // are dropped along with the drawing.
    if (!finite(tx, ty) || state().degenerate) return;
    cairo_translate(cr_, tx, ty);
}

void CGContext::scaleCTM(CGFloat sx, CGFloat sy) {
    if (!finite(sx, sy) || state().degenerate) return;
    // Cairo needs an invertible matrix, and a zero scale would put its context into an error state
    // that no restore clears. The collapse is recorded in our own state instead, where
    // restoreGState() can take it back.
    if (sx == 0 || sy == 0) {
        state().degenerate = true;
        return;
    }
    cairo_scale(cr_, sx, sy);
}

void CGContext::rotateCTM(CGFloat angle) {
    if (!finite(angle) || state().degenerate) return;
    cairo_rotate(cr_, angle);
}

void CGContext::concatCTM(const CGAffineTransform& t) {
    if (state().degenerate) return;
    if (!finite(t.a, t.b) || !finite(t.c, t.d) || !finite(t.tx, t.ty)) return;
    // A zero determinant means the two axes fall on one line: a=2, b=1, c=4, d=2 gives 2*2 - 1*4 =
    // 0. It is treated like a zero scale.
    if (t.a * t.d - t.b * t.c == 0) {
        state().degenerate = true;
        return;
    }
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0) return;  // every layer at its origin
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

// Reports the transform without the base scale. At a base scale of 2, translateCTM(10, 0) is held
// by Cairo as an offset of 20 and comes back as 10. After a collapse it returns the last
// invertible matrix, because the flattening one was not passed on.
CGAffineTransform CGContext::getCTM() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    const CGFloat s = 1 / baseScale_;
    return {m.xx * s, m.yx * s, m.xy * s, m.yy * s, m.x0 * s, m.y0 * s};
}

// ---- Path ----

void CGContext::beginPath() { cairo_new_path(cr_); }

void CGContext::moveToPoint(CGFloat x, CGFloat y) {
    if (!finite(x, y) || state().degenerate) return;
    cairo_move_to(cr_, x, y);
}

void CGContext::addLineToPoint(CGFloat x, CGFloat y) {
    if (!finite(x, y) || state().degenerate) return;
    cairo_line_to(cr_, x, y);
}

void CGContext::addQuadCurveToPoint(CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) {
    if (!finite(cpx, cpy) || !finite(x, y) || state().degenerate) return;
    // Without a current point the curve starts at its own control point.
    if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, cpx, cpy);
    double x0 = 0, y0 = 0;
    // From (0, 0) with control point (3, 3) to (6, 0), the cubic's control points come out as (2,
    // 2) and (4, 2).
    cairo_get_current_point(cr_, &x0, &y0);
    // The same curve as a cubic: control points two thirds of the way towards the quadratic's one.
    cairo_curve_to(cr_, x0 + 2.0 / 3 * (cpx - x0), y0 + 2.0 / 3 * (cpy - y0), x + 2.0 / 3 * (cpx - x),
                   y + 2.0 / 3 * (cpy - y), x, y);
}

void CGContext::addCurveToPoint(CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y) {
    if (!finite(cp1x, cp1y) || !finite(cp2x, cp2y) || !finite(x, y) || state().degenerate) return;
    if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, cp1x, cp1y);
    cairo_curve_to(cr_, cp1x, cp1y, cp2x, cp2y, x, y);
}

// Common end of the three arc methods, which have already settled direction and length into a
// signed sweep. Cairo joins the current point, if there is one, to the start of the arc with a
// straight line.
void CGContext::appendArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat start, CGFloat sweep) {
    if (!finite(x, y) || !finite(radius) || !finite(start, sweep) || radius < 0 || state().degenerate) return;
    // The sign picks the function, because cairo_arc raises an end angle below the start by full
    // turns and would draw the other part of the circle for a negative sweep.
    if (sweep >= 0) {
        cairo_arc(cr_, x, y, radius, start, start + sweep);
    } else {
        cairo_arc_negative(cr_, x, y, radius, start, start + sweep);
    }
}

// A zero clockwise flag means increasing angles here, which look clockwise on a screen with y
// pointing down. pathArcScreenClockwise reads its flag the opposite way, so the two are not
// interchangeable.
void CGContext::addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, int clockwise) {
    if (!finite(startAngle, endAngle)) return;
    appendArc(x, y, radius, startAngle, arcSweep(startAngle, endAngle, clockwise == 0));
}

// The flag describes what is seen with y down: true walks the circle with increasing angles.
void CGContext::pathArcScreenClockwise(CGPoint c, CGFloat r, CGFloat start, CGFloat end, bool clockwise) {
    if (!finite(start, end)) return;
    appendArc(c.x, c.y, r, start, arcSweep(start, end, clockwise));
}

// Rounds the corner at (x1, y1) between the current point and (x2, y2). The path ends where the
// arc touches the second side, not at (x2, y2), so a caller wanting the rest of that side adds a
// line.
void CGContext::addArcToPoint(CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius) {
    if (!finite(x1, y1) || !finite(x2, y2) || !finite(radius) || radius < 0 || state().degenerate) return;
    if (!cairo_has_current_point(cr_)) {
        cairo_move_to(cr_, x1, y1);
        return;
    }
    double x0 = 0, y0 = 0;
    cairo_get_current_point(cr_, &x0, &y0);
    const CGFloat ax = x0 - x1, ay = y0 - y1, bx = x2 - x1, by = y2 - y1;
    const CGFloat la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    const CGFloat cross = ax * by - ay * bx;
    // The cross product is compared with the product of the lengths, so the test is on the sine of
    // the angle and does not depend on scale. With the sides on one line, a zero-length side or a
    // zero radius there is no arc to fit, and a straight line to the corner takes its place.
    if (radius == 0 || la == 0 || lb == 0 || std::abs(cross) < 1e-12 * la * lb) {
        cairo_line_to(cr_, x1, y1);
        return;
    }
    // Example: from (0, 0) by the corner (10, 0) to (10, 10) with radius 2. The unit vectors away
    // from the corner are (-1, 0) and (0, 1), half the angle between them is 45°, and d = 2, so
    // the arc touches the sides at (8, 0) and (10, 2).
    const CGFloat ux = ax / la, uy = ay / la, vx = bx / lb, vy = by / lb;
    const CGFloat half = std::acos(std::clamp(ux * vx + uy * vy, -1.0, 1.0)) / 2;
    const CGFloat d = radius / std::tan(half);
    // d is not limited to the side lengths, so a large radius puts these points beyond the ends of
    // the sides.
    const CGFloat t1x = x1 + ux * d, t1y = y1 + uy * d, t2x = x1 + vx * d, t2y = y1 + vy * d;
    CGFloat bisx = ux + vx, bisy = uy + vy;
    const CGFloat lbis = std::hypot(bisx, bisy);
    bisx /= lbis;
    bisy /= lbis;
    // The centre lies on the bisector of the corner. In the example it is 2 / sin 45° ≈ 2.83 from
    // the corner, at (8, 2), and the arc runs from -π/2 to 0.
    const CGFloat dc = radius / std::sin(half);
    const CGFloat cx = x1 + bisx * dc, cy = y1 + bisy * dc;
    cairo_line_to(cr_, t1x, t1y);
    const CGFloat a1 = std::atan2(t1y - cy, t1x - cx), a2 = std::atan2(t2y - cy, t2x - cx);
    // Turning right along the path (y down) walks the circle with increasing angles.
    const bool increasing = ((x1 - x0) * (y2 - y1) - (y1 - y0) * (x2 - x1)) > 0;
    appendArc(cx, cy, radius, a1, arcSweep(a1, a2, increasing));
}

void CGContext::addRect(const CGRect& rect) {
    if (!finiteRect(rect) || state().degenerate) return;
    // Width and height keep their signs. A negative one covers the same area but can reverse the
    // winding, which matters where rectangles overlap in one winding fill.
    cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

void CGContext::addRects(const CGRect* rects, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) addRect(rects[i]);
}

void CGContext::addEllipseInRect(const CGRect& rect) {
    if (!finiteRect(rect) || state().degenerate) return;
    const CGRect r = rect.standardized();
    // Four cubics, a quarter turn each, starting at the rightmost point and going with increasing
    // angles. Centre and radii come from the standardized rectangle, so a negative size gives the
    // same ellipse.
    const CGFloat cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    const CGFloat kx = rx * kKappa, ky = ry * kKappa;
    cairo_new_sub_path(cr_);
    cairo_move_to(cr_, cx + rx, cy);
    cairo_curve_to(cr_, cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    cairo_curve_to(cr_, cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    cairo_curve_to(cr_, cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    cairo_curve_to(cr_, cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    cairo_close_path(cr_);
}

void CGContext::addRoundedRect(const CGRect& rect, CGFloat cornerRadius) {
    if (!finiteRect(rect) || !finite(cornerRadius) || state().degenerate) return;
    const CGRect r = rect.standardized();
    // The radius is held to half the shorter side, so opposite corners meet at most: a 40 by 20
    // rectangle asked for 15 gets 10, and its short ends become half circles.
    const CGFloat rad = std::clamp(cornerRadius, 0.0, std::min(r.width(), r.height()) / 2);
    if (rad <= 0) {
        addRect(r);
        return;
    }
    // Drops the current point; otherwise the first arc would be joined to the earlier path by a
    // line.
    cairo_new_sub_path(cr_);
    // Top right, bottom right, bottom left, top left. Only the corners are given: cairo_arc adds
    // the straight edges between them, and closing the path adds the last one.
    cairo_arc(cr_, r.maxX() - rad, r.minY() + rad, rad, -kPi / 2, 0);
    cairo_arc(cr_, r.maxX() - rad, r.maxY() - rad, rad, 0, kPi / 2);
    cairo_arc(cr_, r.minX() + rad, r.maxY() - rad, rad, kPi / 2, kPi);
    cairo_arc(cr_, r.minX() + rad, r.minY() + rad, rad, kPi, 3 * kPi / 2);
    cairo_close_path(cr_);
}

void CGContext::addLines(const CGPoint* points, std::size_t count) {
    if (points == nullptr || count == 0) return;
    // Starts a new subpath, so the points are not joined to what came before. A single point only
    // moves.
    moveToPoint(points[0]);
    for (std::size_t i = 1; i < count; ++i) addLineToPoint(points[i]);
}

void CGContext::closePath() {
    if (cairo_has_current_point(cr_)) cairo_close_path(cr_);
}

// Judged by the current point, so a lone moveToPoint already counts as a path.
bool CGContext::isPathEmpty() const { return !cairo_has_current_point(cr_); }

CGPoint CGContext::getPathCurrentPoint() const {
    double x = 0, y = 0;
    cairo_get_current_point(cr_, &x, &y);
    return {x, y};
}

// Null for no path, which callers can tell from a path of zero size. Line width and clip are not
// counted.
CGRect CGContext::getPathBoundingBox() const {
    if (isPathEmpty()) return CGRect::null();
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_path_extents(cr_, &x1, &y1, &x2, &y2);
    return {{x1, y1}, {x2 - x1, y2 - y1}};
}

// ---- Painting ----

void CGContext::applyOperator(cairo_t* cr) const { cairo_set_operator(cr, cairoOperator(state().blend)); }

// Lets a caller write pixels straight into the target, but only where plain drawing would copy
// them one to one: no alpha, blending or shadow, a matrix that only shifts, whole-pixel edges and
// no clip edge crossing the rectangle. An empty result means drawing the normal way. After
// writing, the caller must pass the result to markWritten().
std::optional<CGContext::WritablePixels> CGContext::writablePixels(const CGRect& rect) {
    const State& s = state();
    if (s.degenerate || s.alpha < 1 || s.blend != CGBlendMode::Normal || (s.shadowColor && !s.shadowColor->isClear()))
        return std::nullopt;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || !finiteRect(rect)) return std::nullopt;
    const CGRect r = rect.standardized();
    const double ux = r.minX(), uy = r.minY();
    if (ux != std::floor(ux) || uy != std::floor(uy) || r.width() != std::floor(r.width()) ||
        r.height() != std::floor(r.height()) || m.x0 != std::floor(m.x0) || m.y0 != std::floor(m.y0) || r.isEmpty())
        return std::nullopt;
    // Inside one rectangle of the clip (user space).
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr_);
    bool inside = false;
    // The list has an error status when the clip cannot be expressed as rectangles, and inside
    // then stays false. A rectangle covered only by two clip rectangles together is also refused.
    if (clips->status == CAIRO_STATUS_SUCCESS)
        for (int i = 0; i < clips->num_rectangles && !inside; ++i) {
            const cairo_rectangle_t& c = clips->rectangles[i];
            inside = c.x <= ux && c.y <= uy && ux + r.width() <= c.x + c.width && uy + r.height() <= c.y + c.height;
        }
    // The list has to be released in the error case too.
    cairo_rectangle_list_destroy(clips);
    if (!inside) return std::nullopt;
    // Inside a pushed group this is the group's surface, not the one the context was made for. Its
    // device offset says where that surface sits, so it is added to the position below.
    cairo_surface_t* target = cairo_get_group_target(cr_);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return std::nullopt;
    const cairo_format_t format = cairo_image_surface_get_format(target);
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return std::nullopt;
    double ox = 0, oy = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(target, &ox, &oy);
    cairo_surface_get_device_scale(target, &sx, &sy);
    if (sx != 1 || sy != 1 || ox != std::floor(ox) || oy != std::floor(oy)) return std::nullopt;
    // From user space to the surface's own pixels: x 10 with a shift of 5 and a device offset of
    // -3 is column 12.
    const double px = ux + m.x0 + ox, py = uy + m.y0 + oy;
    const int sw = cairo_image_surface_get_width(target), sh = cairo_image_surface_get_height(target);
    if (px < 0 || py < 0 || px + r.width() > sw || py + r.height() > sh) return std::nullopt;
    // Drawing still pending in Cairo must reach memory before the caller writes there, or it could
    // land on top later.
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    if (data == nullptr) return std::nullopt;
    WritablePixels out;
    out.stride = cairo_image_surface_get_stride(target);
    out.x = static_cast<int>(px), out.y = static_cast<int>(py);
    out.width = static_cast<int>(r.width()), out.height = static_cast<int>(r.height());
    // Rows are stride bytes apart, and both accepted formats use 4 bytes per pixel.
    out.data = data + out.y * out.stride + std::ptrdiff_t{out.x} * 4;
    out.surface = target;
    return out;
}

namespace {

// Cairo compares the address of this key, not its content.
const cairo_user_data_key_t kMappingKey{};

// Records what munmap needs once the surface is gone. It lives on the heap, and unmap, called by
// Cairo when the surface is destroyed, frees both the pixels and the record.
struct Mapping {
    void* at;
    std::size_t size;
    static void unmap(void* p) {
        const auto* m = static_cast<Mapping*>(p);
        munmap(m->at, m->size);
        delete m;
    }
};

}  // namespace

// Makes an RGB24 surface on memory aligned to 2 MiB, so that the kernel can back it with huge
// pages. Where that cannot be had it returns an ordinary Cairo surface, so the caller treats the
// result the same way and releases it with cairo_surface_destroy.
cairo_surface_t* createDisplayBackBuffer(int width, int height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    // The stride is negative for a width Cairo cannot handle. Cairo's own function then reports
    // the problem through the surface's status.
    if (width <= 0 || height <= 0 || stride <= 0) return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    // Rounded up to whole huge pages: 1920 by 1080 takes 7680 * 1080 = 8,294,400 bytes and gets
    // four pages, 8,388,608 bytes.
    const std::size_t size = (bytes + kHuge - 1) / kHuge * kHuge;
    // Mapped with room to start on a huge page's boundary; what lies outside is given back.
    void* raw = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    auto* base = static_cast<std::uint8_t*>(raw);
    // If the mapping starts 0.5 MiB past a boundary, lead is 1.5 MiB and 0.5 MiB is left over at
    // the end. lead is less than a huge page, so the tail has a length; lead itself can be 0,
    // which munmap would refuse.
    const std::size_t lead = (kHuge - reinterpret_cast<std::uintptr_t>(base) % kHuge) % kHuge;
    if (lead > 0) munmap(base, lead);
    munmap(base + lead + size, kHuge - lead);
    base += lead;
    // A hint: without huge pages the buffer works the same, only slower.
    madvise(base, size, MADV_HUGEPAGE);
    // Its pages are had now, while the window is made, rather than in the middle of a frame (a huge
    // page may first have to be gathered).
    for (std::size_t at = 0; at < size; at += 4096) static_cast<volatile std::uint8_t*>(base)[at] = 0;
    // Fresh anonymous pages read as zero: black.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(base, CAIRO_FORMAT_RGB24, width, height, stride);
    auto* mapping = new Mapping{base, size};
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &kMappingKey, mapping, &Mapping::unmap) != CAIRO_STATUS_SUCCESS) {
        // The surface goes first because it points into the mapping. The callback was not
        // attached, so the memory is released by hand.
        cairo_surface_destroy(surface);
        Mapping::unmap(mapping);
        return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    }
    return surface;
}

// Tells Cairo that this part was changed behind its back; otherwise it may go on using a copy of
// the old pixels.
void CGContext::markWritten(const WritablePixels& pixels) {
    if (pixels.surface) cairo_surface_mark_dirty_rectangle(pixels.surface, pixels.x, pixels.y, pixels.width, pixels.height);
}

// Runs paint with the blend mode and shadow in force. The callback receives the context to draw on
// and applies the context alpha itself. In a collapsed state it is not run, and the path is
// dropped since nothing will use it up.
void CGContext::composite(const std::function<void(cairo_t*)>& paint) {
    const State& s = state();
    if (s.degenerate) {
        cairo_new_path(cr_);
        return;
    }
    // With the Clear operator a shadow would erase the area around the shape, so it is left out.
    const bool shadow = s.shadowColor && !s.shadowColor->isClear() && s.blend != CGBlendMode::Clear;
    if (!shadow) {
        applyOperator(cr_);
        paint(cr_);
        // Source-over is the resting operator between calls.
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        return;
    }
    // The content is first drawn by itself with source-over. The blend mode is applied once to the
    // finished group, and the shadow can be made from the group's alpha.
    cairo_push_group(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    paint(cr_);
    cairo_pattern_t* content = cairo_pop_group(cr_);
    // Painted before the content, so that the content covers it.
    paintShadowOf(content, s.shadowOffset, s.shadowBlur, s.shadowColor->withAlpha(s.shadowColor->a * s.alpha));
    applyOperator(cr_);
    cairo_set_source(cr_, content);
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_pattern_destroy(content);
}

// Draws the content, moved by the offset, into an alpha-only mask, blurs the mask and paints the
// colour through it. contentBounds, in user space, only narrows the area worked on; without it the
// visible clip is used.
void CGContext::paintShadowOf(cairo_pattern_t* content, CGSize offset, CGFloat blur, const CGColor& color,
                              const CGRect* contentBounds) {
    if (content == nullptr || color.isClear() || state().degenerate || !finite(offset.width, offset.height) || !finite(blur)) {
        return;
    }
    // Offset and blur are scaled by the base scale and not by the current transform, so scaling or
    // rotating the drawing leaves them alone. A blur of 10 at base scale 2 gives a sigma of 10
    // pixels and a pad of 31.
    const CGFloat sigma = std::max(0.0, blur) / 2 * baseScale_;
    const CGFloat dx = offset.width * baseScale_, dy = offset.height * baseScale_;
    const double pad = std::ceil(3 * sigma) + 1;
    // Device area the shadow can reach: the visible clip, narrowed to the moved and blurred content.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_save(cr_);
    // With the identity matrix the clip extents come back in device pixels instead of user units.
    cairo_identity_matrix(cr_);
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    cairo_restore(cr_);
    if (contentBounds != nullptr && !contentBounds->isNull() && finiteRect(*contentBounds)) {
        const CGRect c = contentBounds->standardized();
        double bx1 = INFINITY, by1 = INFINITY, bx2 = -INFINITY, by2 = -INFINITY;
        // Four corners are needed because under a rotation any of them can become the outermost
        // one.
        for (CGPoint p : {CGPoint{c.minX(), c.minY()}, CGPoint{c.maxX(), c.minY()}, CGPoint{c.minX(), c.maxY()},
                          CGPoint{c.maxX(), c.maxY()}}) {
            double px = p.x, py = p.y;
            cairo_user_to_device(cr_, &px, &py);
            bx1 = std::min(bx1, px);
            by1 = std::min(by1, py);
            bx2 = std::max(bx2, px);
            by2 = std::max(by2, py);
        }
        x1 = std::max(x1, bx1 + dx - pad);
        y1 = std::max(y1, by1 + dy - pad);
        x2 = std::min(x2, bx2 + dx + pad);
        y2 = std::min(y2, by2 + dy + pad);
    }
    const double kLimit = 16384;
    // Bounds the area before the conversions to int below, as a target without edges can report a
    // huge clip.
    x1 = std::max(x1, -kLimit);
    y1 = std::max(y1, -kLimit);
    x2 = std::min(x2, kLimit);
    y2 = std::min(y2, kLimit);
    // Written as negations so that a NaN also ends here.
    if (!(x2 > x1) || !(y2 > y1)) return;
    // Padded once more, because content up to pad pixels outside the visible area still blurs into
    // it. With x1 = 100 and pad = 31 the mask starts at 69.
    const int x0 = static_cast<int>(std::floor(x1 - pad)), y0 = static_cast<int>(std::floor(y1 - pad));
    const int w = static_cast<int>(std::ceil(x2 + pad)) - x0, h = static_cast<int>(std::ceil(y2 + pad)) - y0;
    // A mask of more than 64 Mi pixels, at one byte each, is not made, and the shadow is left out.
    if (w <= 0 || h <= 0 || static_cast<double>(w) * h > 64.0 * 1024 * 1024) return;

    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* m = cairo_create(mask);
    // Applied after the user transform in effect, so this shift is in device pixels: it moves the
    // mask's corner to the origin and adds the shadow offset.
    cairo_translate(m, -x0 + dx, -y0 + dy);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr_, &ctm);
    // The content pattern is placed relative to user space, so it needs the same transform here to
    // land where it was drawn.
    cairo_transform(m, &ctm);
    cairo_set_source(m, content);
    cairo_paint(m);
    cairo_destroy(m);
    // Direct access to the pixels has to lie between this flush and the mark_dirty below.
    cairo_surface_flush(mask);
    blurAlpha(cairo_image_surface_get_data(mask), w, h, cairo_image_surface_get_stride(mask), sigma);
    cairo_surface_mark_dirty(mask);

    cairo_save(cr_);
    // The mask's pixels are device pixels already, so the user transform must not be applied
    // again. The restore brings back both matrix and operator.
    cairo_identity_matrix(cr_);
    applyOperator(cr_);
    setSource(cr_, color, 1);
    cairo_mask_surface(cr_, mask, x0, y0);
    cairo_restore(cr_);
    cairo_surface_destroy(mask);
}

// Fill and stroke go through one composite() call, so together they cast one shadow. The alpha
// applies to them separately: below 1, the fill shows through the inner half of the stroke.
void CGContext::paintPath(bool fill, bool evenOdd, bool stroke, bool preserve) {
    const State s = state();
    composite([&](cairo_t* cr) {
        if (fill) {
            cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            setSource(cr, s.fill, s.alpha);
            // cairo_fill uses up the path, so it must be kept when a stroke still follows.
            if (stroke || preserve) {
                cairo_fill_preserve(cr);
            } else {
                cairo_fill(cr);
            }
            // Winding is the resting fill rule; left on even-odd, it would carry over to later
            // calls.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        }
        if (stroke) {
            setSource(cr, s.stroke, s.alpha);
            if (preserve) {
                cairo_stroke_preserve(cr);
            } else {
                cairo_stroke(cr);
            }
        }
    });
    if (!preserve) cairo_new_path(cr_);
}

void CGContext::strokePath() { paintPath(false, false, true, false); }
void CGContext::fillPath() { paintPath(true, false, false, false); }
void CGContext::eoFillPath() { paintPath(true, true, false, false); }

void CGContext::drawPath(CGPathDrawingMode mode) {
    switch (mode) {
        case CGPathDrawingMode::Fill: fillPath(); break;
        case CGPathDrawingMode::EOFill: eoFillPath(); break;
        case CGPathDrawingMode::Stroke: strokePath(); break;
        case CGPathDrawingMode::FillStroke: paintPath(true, false, true, false); break;
        case CGPathDrawingMode::EOFillStroke: paintPath(true, true, true, false); break;
    }
}

// Replaces any path being built. A rectangle that is not finite leaves the path empty, so nothing
// is painted.
void CGContext::fillRect(const CGRect& rect) {
    beginPath();
    addRect(rect);
    fillPath();
}

// One path for the whole set, so rectangles wound the same way are not painted twice where they
// overlap, which would show with a translucent colour.
void CGContext::fillRects(const CGRect* rects, std::size_t count) {
    beginPath();
    addRects(rects, count);
    fillPath();
}

void CGContext::strokeRect(const CGRect& rect) {
    beginPath();
    addRect(rect);
    strokePath();
}

void CGContext::strokeRectWithWidth(const CGRect& rect, CGFloat width) {
    // Limits the width to this one stroke, as Cairo saves line width with its state.
    saveGState();
    setLineWidth(width);
    strokeRect(rect);
    restoreGState();
}

void CGContext::fillEllipseInRect(const CGRect& rect) {
    beginPath();
    addEllipseInRect(rect);
    fillPath();
}

void CGContext::strokeEllipseInRect(const CGRect& rect) {
    beginPath();
    addEllipseInRect(rect);
    strokePath();
}

// Bypasses composite(): blend mode, alpha and shadow have no say, but the clip still limits what
// is erased. The current path is lost.
void CGContext::clearRect(const CGRect& rect) {
    if (!finiteRect(rect) || state().degenerate) return;
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void CGContext::strokeLineSegments(const CGPoint* points, std::size_t count) {
    if (points == nullptr) return;
    beginPath();
    // Points are taken in pairs and an odd last one is ignored. Written as i + 1 < count because
    // count - 1 would wrap round for an empty list.
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        moveToPoint(points[i]);
        addLineToPoint(points[i + 1]);
    }
    strokePath();
}

// ---- Clipping ----

void CGContext::clip() {
    if (state().degenerate) return;
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

void CGContext::eoClip() {
    if (state().degenerate) return;
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

// A rectangle that is not finite leaves the path empty, and clipping to an empty path shuts out
// further drawing until the state is restored.
void CGContext::clipToRect(const CGRect& rect) {
    cairo_new_path(cr_);
    addRect(rect);
    clip();
}

// The clip narrows to the union of the rectangles, within the clip already in force.
void CGContext::clipToRects(const CGRect* rects, std::size_t count) {
    cairo_new_path(cr_);
    addRects(rects, count);
    clip();
}

// In user space; under a rotation it is the box around the clip, not the clip itself.
CGRect CGContext::getClipBoundingBox() const {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    return {{x1, y1}, {x2 - x1, y2 - y1}};
}

// ---- State ----

void CGContext::setLineWidth(CGFloat width) {
    if (!finite(width)) return;
    // A negative width becomes 0, for which Cairo draws no line.
    cairo_set_line_width(cr_, std::max(0.0, width));
}

CGFloat CGContext::lineWidth() const { return cairo_get_line_width(cr_); }

void CGContext::setLineCap(CGLineCap cap) {
    cairo_set_line_cap(cr_, cap == CGLineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == CGLineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_BUTT);
}

void CGContext::setLineJoin(CGLineJoin join) {
    cairo_set_line_join(cr_, join == CGLineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : join == CGLineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                         : CAIRO_LINE_JOIN_MITER);
}

void CGContext::setMiterLimit(CGFloat limit) {
    if (!finite(limit)) return;
    // A miter's length is at least the line width, so a limit below 1 has no meaning.
    cairo_set_miter_limit(cr_, std::max(1.0, limit));
}

// Cairo goes into an error state for a negative length or for lengths that are all zero. Such a
// pattern, a null or empty list, or a non-finite phase gives a solid line: {4, 2} dashes, {0, 0}
// does not.
void CGContext::setLineDash(CGFloat phase, const CGFloat* lengths, std::size_t count) {
    bool valid = lengths != nullptr && count > 0 && finite(phase);
    bool anyPositive = false;
    for (std::size_t i = 0; valid && i < count; ++i) {
        if (!finite(lengths[i]) || lengths[i] < 0) valid = false;
        if (lengths[i] > 0) anyPositive = true;
    }
    if (!valid || !anyPositive) {
        cairo_set_dash(cr_, nullptr, 0, 0);
        return;
    }
    std::vector<double> dashes(lengths, lengths + count);
    cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), phase);
}

void CGContext::setShouldAntialias(bool antialias) {
    cairo_set_antialias(cr_, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void CGContext::setInterpolationQuality(CGInterpolationQuality quality) { state().interpolation = quality; }

void CGContext::setFillColorWithColor(const CGColor& color) { state().fill = color; }
void CGContext::setStrokeColorWithColor(const CGColor& color) { state().stroke = color; }
CGColor CGContext::fillColor() const { return state().fill; }
CGColor CGContext::strokeColor() const { return state().stroke; }

void CGContext::setAlpha(CGFloat alpha) {
    if (!finite(alpha)) return;
    state().alpha = std::clamp(alpha, 0.0, 1.0);
}

CGFloat CGContext::alpha() const { return state().alpha; }
void CGContext::setBlendMode(CGBlendMode mode) { state().blend = mode; }
CGBlendMode CGContext::blendMode() const { return state().blend; }

void CGContext::setShadow(CGSize offset, CGFloat blur) { setShadowWithColor(offset, blur, CGColor(0, 0, 0, 1.0 / 3)); }

void CGContext::setShadowWithColor(CGSize offset, CGFloat blur, std::optional<CGColor> color) {
    State& s = state();
    // A missing or clear colour is how a shadow is switched off. The old offset and blur stay
    // behind, but composite() reads them only while a colour is set.
    if (!color || color->isClear() || !finite(offset.width, offset.height) || !finite(blur)) {
        s.shadowColor.reset();
        return;
    }
    s.shadowColor = color;
    s.shadowOffset = offset;
    s.shadowBlur = blur;
}

// ---- Gradients and images ----

void CGContext::drawLinearGradient(const CGGradient& gradient, CGPoint start, CGPoint end,
                                   CGGradientDrawingOptions options) {
    if (gradient.colors.empty() || !finite(start.x, start.y) || !finite(end.x, end.y)) return;
    const CGFloat alpha = state().alpha;
    composite([&](cairo_t* cr) {
        cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
        addStops(p, gradient, alpha);
        const bool before = options & kCGGradientDrawsBeforeStartLocation;
        const bool after = options & kCGGradientDrawsAfterEndLocation;
        // Cairo's padding extends a gradient past both ends. When only one side is wanted, the
        // clip below cuts off the other: from (0, 0) to (100, 0) with only "before" set, what lies
        // beyond x = 100 is removed.
        cairo_pattern_set_extend(p, before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
        cairo_save(cr);
        const CGPoint axis{end.x - start.x, end.y - start.y};
        if (before && !after) clipHalfPlane(cr, end, axis, false);
        if (after && !before) clipHalfPlane(cr, start, axis, true);
        cairo_set_source(cr, p);
        // Fills the whole clip, so the current path plays no part.
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_pattern_destroy(p);
    });
}

void CGContext::drawRadialGradient(const CGGradient& gradient, CGPoint startCenter, CGFloat startRadius,
                                   CGPoint endCenter, CGFloat endRadius, CGGradientDrawingOptions options) {
    if (gradient.colors.empty() || !finite(startCenter.x, startCenter.y) || !finite(endCenter.x, endCenter.y) ||
        !finite(startRadius, endRadius) || startRadius < 0 || endRadius < 0) {
        return;
    }
    const CGFloat alpha = state().alpha;
    composite([&](cairo_t* cr) {
        cairo_pattern_t* p =
            cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius);
        addStops(p, gradient, alpha);
        cairo_pattern_set_extend(p, options != 0 ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    });
}

namespace {

// A picture drawn smaller than its pixels with a smoothing filter: Cairo's filter for that is a convolution
// per pixel and per draw. The picture keeps one copy made at the drawn size, which is then drawn nearly 1:1
// with a bilinear filter. Only for axis-aligned draws; anything else takes the general path.
bool drawScaledCopy(cairo_t* cr, const CGRect& r, const UIImage& image, cairo_filter_t filter, CGFloat alpha) {
    if (filter != CAIRO_FILTER_GOOD && filter != CAIRO_FILTER_BEST) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Rotated, skewed or mirrored draws are refused. The refusals come before cr is changed, so
    // the caller can carry on with the general path.
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
    const double dw = r.size.width * m.xx, dh = r.size.height * m.yy;
    const int pw = image.pixelWidth(), ph = image.pixelHeight();
    // One side at least must shrink and neither may grow, since a copy smaller than the drawn size
    // would lose detail.
    if (!(dw < pw || dh < ph) || dw > pw || dh > ph) return false;
    // A side that rounds to 0, say 0.3 pixels, still gets one pixel.
    const int tw = std::max(1, static_cast<int>(std::lround(dw))), th = std::max(1, static_cast<int>(std::lround(dh)));
    cairo_surface_t* copy = image.scaledSurface(tw, th, filter);
    if (copy == nullptr) return false;
    cairo_translate(cr, r.origin.x, r.origin.y);
    // Makes up for the rounding: a drawn width of 150.4 pixels uses a copy 150 wide, stretched by
    // about 0.3 %. The matrix stays changed; the caller's restore undoes it.
    cairo_scale(cr, r.size.width / tw, r.size.height / th);
    cairo_set_source_surface(cr, copy, 0, 0);
    cairo_pattern_t* p = cairo_get_source(cr);
    cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha);
    // The reference obtained above is given back; Cairo holds its own while the copy is the
    // source.
    cairo_surface_destroy(copy);
    return true;
}

}  // namespace

void CGContext::drawImage(const CGRect& rect, const UIImage& image) {
    drawImagePart(rect, image, {{0, 0}, image.size()});
}

void CGContext::drawImagePart(const CGRect& rect, const UIImage& image, const CGRect& source) {
    cairo_surface_t* surface = image.cairoSurface();
    if (surface == nullptr || !finiteRect(rect) || !finiteRect(source)) return;
    const CGRect r = rect.standardized();
    const CGRect src = source.standardized();
    // Both sizes are used as divisors or scale factors below, so neither may be empty.
    if (r.isEmpty() || src.isEmpty()) return;
    const CGFloat alpha = state().alpha;
    const cairo_filter_t filter = cairoFilter(state().interpolation);
    const CGFloat scale = image.scale();
    // Copies at the drawn size are made of the whole picture only, so a part goes through the
    // general path.
    const bool whole = src.origin.x == 0 && src.origin.y == 0 && src.size == image.size();
    composite([&](cairo_t* cr) {
        cairo_save(cr);
        cairo_new_path(cr);
        // Painting fills the whole clip and the padding repeats edge pixels outward, so the clip
        // has to confine the picture to its rectangle.
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        cairo_clip(cr);
        if (whole && drawScaledCopy(cr, r, image, filter, alpha)) {
            cairo_restore(cr);
            return;
        }
        // Read from the bottom up: pixels to image units, source origin to zero, stretch to the
        // target size, move into place. At image scale 2, a source of x 10, width 20 drawn to x
        // 100, width 40 puts pixel 20 at 100 and pixel 60 at 140.
        cairo_translate(cr, r.origin.x, r.origin.y);
        cairo_scale(cr, r.size.width / src.size.width, r.size.height / src.size.height);
        cairo_translate(cr, -src.origin.x, -src.origin.y);
        cairo_scale(cr, 1 / scale, 1 / scale);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_pattern_t* p = cairo_get_source(cr);
        cairo_pattern_set_filter(p, filter);
        // Keeps smoothing at the border from mixing in transparent pixels, which would fade the
        // edges.
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    });
}

// The rectangle gives the size and position of one tile, and the repetition covers the whole clip;
// callers set a clip to limit it.
void CGContext::drawTiledImage(const CGRect& rect, const UIImage& image) {
    cairo_surface_t* surface = image.cairoSurface();
    if (surface == nullptr || !finiteRect(rect)) return;
    const CGRect r = rect.standardized();
    if (r.isEmpty()) return;
    const CGFloat alpha = state().alpha;
    const cairo_filter_t filter = cairoFilter(state().interpolation);
    const int pw = image.pixelWidth(), ph = image.pixelHeight();
    composite([&](cairo_t* cr) {
        cairo_pattern_t* p = cairo_pattern_create_for_surface(surface);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(p, filter);
        cairo_matrix_t m;
        // A pattern matrix goes from user space to image pixels, the reverse of a drawing
        // transform. For a 64-pixel image with a tile at x 10, width 32, x 10 maps to pixel 0 and
        // x 42 to pixel 64, where the next tile begins.
        cairo_matrix_init_scale(&m, pw / r.size.width, ph / r.size.height);
        cairo_matrix_translate(&m, -r.origin.x, -r.origin.y);
        cairo_pattern_set_matrix(p, &m);
        cairo_set_source(cr, p);
        cairo_paint_with_alpha(cr, alpha);
        cairo_pattern_destroy(p);
    });
}

}  // namespace qvt
