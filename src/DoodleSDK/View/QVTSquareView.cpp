/*
 * Keeps, hit-tests and draws a 30-60-90 set square that can be placed from a record, moved,
 * rotated, scaled and ruled along. Touches arrive in area coordinates and are turned into the
 * square's own, where the triangle is (0,0), (0,H), (W,H) with the right angle at the lower left;
 * results go back through the inverse mapping. The hit test also stores which edge was touched,
 * and the stroke that follows reads it to snap points to that edge. Strokes go to the touch
 * delegate, while moves, rotations and scalings are reported to the other delegate. A stroke or a
 * scaling must begin before its later steps, as those rely on values saved at the start.
 */
#include "DoodleSDK/View/QVTSquareView.h"

#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/Graphics/UIGraphics.h"
#include "Platform/Runtime/MainQueue.h"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

namespace qvt {

namespace {

constexpr double kPi = std::numbers::pi;

// Which side of a→b the point p lies on (the sign of the cross product).
double side(CGPoint a, CGPoint b, CGPoint p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// A point exactly on an edge gives a zero cross product, sets neither flag and so counts as
// inside.
bool inPolygon(const std::vector<CGPoint>& poly, CGPoint p) {
    // Convex polygons only: inside when on the same side of every edge.
    bool pos = false, neg = false;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const double s = side(poly[i], poly[(i + 1) % poly.size()], p);
        pos |= s > 0;
        neg |= s < 0;
    }
    return !(pos && neg);
}

bool finitePoint(CGPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// "%.0f°" without a minus sign on a zero.
std::string degreesText(double degrees) {
    std::string s = fmt::format("{:.0f}", degrees);
    if (s == "-0") s = "0";
    return s + "°";
}

}  // namespace

// Setting the tip takes a weak pointer to the object, which works only while a shared pointer owns
// it.
std::shared_ptr<QVTSquareView> QVTSquareView::initWithFrame(CGRect frame, ExecutorPtr mainQueue, bool tablet) {
    return std::make_shared<QVTSquareView>(Token{}, frame, mainQueue ? std::move(mainQueue) : MainQueue::shared(), tablet);
}

QVTSquareView::QVTSquareView(Token, CGRect f, ExecutorPtr mainQueue, bool tablet)
    : frame(f), main_(std::move(mainQueue)), tablet_(tablet), baseWidth_(f.size.width) {
    const CGPoint h = btn4Center();
    // Angle at the right-angle corner between the bottom edge and the rotate handle, for H = 300
    // atan2(40, 370.3) or about 6.2 degrees. Adding it to the finger's direction keeps the handle,
    // not the bottom edge, under the finger.
    diffAngle = std::atan2(frame.size.height - h.y, h.x);
}

QVTSquareView::~QVTSquareView() {
    if (tipTimer_) clock().cancel(*tipTimer_);
}

// Restores the square from a record's points; on false nothing has been changed, since the checks
// come before the first assignment. Height is the vertical distance of the first two points, and
// width follows from it by the fixed ratio. The record's angle is in degrees and runs opposite to
// rotateAngle, so 30 becomes -π/6.
bool QVTSquareView::placeWithRecord(const QVTLineObject& record) {
    const auto& pts = record.drawGrapPointList.size() >= 6 ? record.drawGrapPointList : record.pointList;
    if (pts.size() < 6) return false;
    // The sixth point is not checked here because it may be absent; it then becomes the zero
    // point.
    for (std::size_t i = 0; i < 5; ++i)
        if (!pts[i] || !finitePoint(pts[i]->doodlePoint)) return false;
    const CGPoint p0 = pts[0]->doodlePoint, p1 = pts[1]->doodlePoint, p3 = pts[3]->doodlePoint, p4 = pts[4]->doodlePoint;
    const double h = std::abs(p0.y - p1.y), w = h * kSqrt3;
    frame = {{p0.x, p0.y}, {w, h}};
    // Margin and scale travel multiplied by 100: a stored 2000 means a margin of 20.
    dialMargin = p3.x / 100;
    pixelsPerMillimeter = p3.y / 100;
    minSize = {p4.x, p4.x / kSqrt3};
    maxSize = {p4.y, p4.y / kSqrt3};
    // Negative insets grow the bounds, so touches up to 40 points outside still reach the edges.
    touchInsets = UIEdgeInsetsMake(-40, -40, -40, -40);
    teacherFifthP = p4;
    teacherSixthP = pts[5] ? pts[5]->doodlePoint : CGPoint{};
    rotateAngle = -record.angle * kPi / 180;
    setBaseWidth(w);
    setSquareAngle(record.angle);
    return true;
}

// Rotates by minus rotateAngle about the corner, which itself maps to (0, H). With H = 300 and
// rotateAngle at -30 degrees, the area point corner + (86.6, -50) becomes (100, 300), on the
// bottom edge. Must stay the exact inverse of toArea.
CGPoint QVTSquareView::toOwn(CGPoint a) const {
    const CGPoint c = corner();
    const double dx = a.x - c.x, dy = a.y - c.y, cs = std::cos(rotateAngle), sn = std::sin(rotateAngle);
    return {dx * cs + dy * sn, -dx * sn + dy * cs + frame.size.height};
}

CGPoint QVTSquareView::toArea(CGPoint o) const {
    const CGPoint c = corner();
    const double dx = o.x, dy = o.y - frame.size.height, cs = std::cos(rotateAngle), sn = std::sin(rotateAngle);
    return {c.x + dx * cs - dy * sn, c.y + dx * sn + dy * cs};
}

// Besides answering, sets type: 1 left of the vertical edge, 2 below the bottom edge, 3 in the
// band outside the hypotenuse, 0 on the body. Left wins where 1 and 2 overlap. The type can be set
// even when the final bounds check says no, so use it only after a true result.
bool QVTSquareView::pointInside(CGPoint p) {
    const double W = frame.size.width, H = frame.size.height;
    if (p.x < 0 && p.x > touchInsets.left) {
        type = 1;
    } else if (p.y > H && p.y < H - touchInsets.bottom) {
        type = 2;
    } else if (inPolygon({{0, 0}, {40, 0}, {W, H - 40}, {W, H}}, p)) {
        type = 3;
    } else {
        type = 0;
        if (!inPolygon({{0, 0}, {0, H}, {W, H}, {W, H - 40}, {40, 0}}, p)) return false;
    }
    return UIEdgeInsetsInsetRect(bounds(), touchInsets).contains(p);
}

QVTSquareView::Hit QVTSquareView::hitTest(CGPoint p) {
    if (!pointInside(p)) return Hit::none;
    // Buttons are hit as squares of side btnWidth, including the left and top borders but not the
    // right and bottom ones.
    auto onButton = [&](CGPoint c) {
        const double r = btnWidth() / 2;
        return p.x >= c.x - r && p.x < c.x + r && p.y >= c.y - r && p.y < c.y + r;
    };
    // Front to back: rotate handle, scale handle, close button (hidden without permission), move area.
    if (authorize_) {
        if (onButton(btn4Center())) return Hit::rotateHandle;
        if (onButton(btn2Center())) return Hit::scaleHandle;
        if (onButton(btn1Center())) return Hit::closeButton;
    }
    const CGRect m = moveArea();
    const CGPoint local{p.x - m.origin.x, p.y - m.origin.y};
    // The move area is a triangle too, so its rectangle alone would also catch touches on the
    // hypotenuse side.
    if (inPolygon({{0, 20}, {0, m.size.height}, {m.size.width - 20, m.size.height}}, local) && m.contains(p))
        return Hit::moveArea;
    return Hit::square;
}

// Snaps an own-coordinate touch to the edge held in type and returns it in area coordinates,
// shifted outward for the line width: a width of 5 gives x = -2 on the left edge. Touches on the
// body (type 0) give no point, so no stroke starts there.
std::optional<CGPoint> QVTSquareView::edgePoint(CGPoint q, bool beginning) {
    const double w = lineWidth;
    switch (type) {
        case 1:
            q.x = std::trunc(-w / 2);
            break;
        case 2:
            q.y = frame.size.height + std::trunc(w / 2);
            break;
        case 3:
            if (beginning) {
                const CGRect r = bounds();
                if (r.minY() == r.maxY()) return toArea(q);  // no hypotenuse: the touch stays
                // The hypotenuse as y = kx + b, kept for the later points of the same stroke.
                k = (r.minY() - r.maxY()) / (r.minX() - r.maxX());
                b = r.maxY() - k * r.maxX();
            }
            // Keeps y and moves x onto the hypotenuse: with H = 300 and y = 150, x is about 259.8
            // plus the line width.
            if (k != 0) q.x = (q.y - b) / k + w;
            break;
        default:
            return std::nullopt;
    }
    return toArea(q);
}

void QVTSquareView::touchesBegan(CGPoint area) {
    // Without drawing permission the area passes no touches on.
    if (!authorize_) return;
    const CGPoint own = toOwn(area);
    // Must precede edgePoint, since the hit test sets the type. Moves and the end do not test
    // again, so a stroke stays on its edge even when the finger wanders off.
    if (hitTest(own) != Hit::square) return;
    const auto q = edgePoint(own, true);
    if (!q) return;
    stroking_ = true;
    startPoint = *q;
    if (auto d = touchDelegate.lock()) d->QVTSquareViewtouchesBeganWithPoint(*q);
}

void QVTSquareView::touchesMoved(CGPoint area) {
    if (!stroking_) return;
    const auto q = edgePoint(toOwn(area), false);
    if (!q) return;
    if (auto d = touchDelegate.lock()) d->QVTSquareViewtouchesMovedWithPoint(*q);
    const double length = std::hypot(q->x - startPoint.x, q->y - startPoint.y);
    // Points to centimetres: at 5 points per millimetre, 300 points show as 6.0cm.
    setTip(fmt::format("{:.1f}cm", length / 10 / pixelsPerMillimeter));
}

void QVTSquareView::touchesEnded(CGPoint area) {
    if (!stroking_) return;
    stroking_ = false;
    const auto q = edgePoint(toOwn(area), false);
    if (!q) return;
    if (auto d = touchDelegate.lock()) d->QVTSquareViewtouchesEndedWithPoint(*q);
}

// The translation is in area axes, as it is added to the frame's origin, but the touch is in own
// coordinates to be tested against the move triangle.
void QVTSquareView::moveWithTranslation(CGPoint t, CGPoint ownTouch) {
    const CGRect m = moveArea();
    const CGPoint local{ownTouch.x - m.origin.x, ownTouch.y - m.origin.y};
    if (!inPolygon({{0, 20}, {0, m.size.height}, {m.size.width - 20, m.size.height}}, local)) return;
    if (!authorize_ || !finitePoint(t)) return;
    frame.origin.x += t.x;
    frame.origin.y += t.y;
    report();
}

void QVTSquareView::rotateWithFinger(CGPoint f) {
    if (!authorize_) return;
    const CGPoint c = corner();
    const double theta = std::atan2(f.y - c.y, f.x - c.x) + diffAngle;
    if (std::isfinite(theta)) {
        rotateAngle = theta;
        // Screen angles grow clockwise, so the sign is flipped to show counterclockwise turns as
        // positive.
        setTip(degreesText(theta * 180 / -kPi));
    }
    report();
}

void QVTSquareView::scaleBegan() {
    if (!authorize_) return;
    // Saves the bottom edge, which the clamped cases of scaleChanged hang the square from. Without
    // it they would use the 0 left by scaleEnded and make the square jump.
    maxY = frame.origin.y + frame.size.height;
    report();
}

void QVTSquareView::scaleEnded() {
    if (!authorize_) return;
    maxY = 0;
    report();
}

// Dragging down by dy shrinks the height by dy and lowers the top by the same amount, so the
// corner, which is the rotation pivot, stays put. Near a limit the height snaps to it: with a
// maximum of 400, 398 becomes 400; with a minimum of 100, 102.9 becomes 100.
void QVTSquareView::scaleChanged(double dy) {
    if (!authorize_ || !std::isfinite(dy)) return;
    const CGRect F = frame;
    double h = F.size.height - dy, y;
    if (h + 2 >= std::trunc(maxSize.height)) {
        h = maxSize.height;
        y = maxY - h;
    } else if (minSize.height >= std::trunc(h) - 2) {
        h = minSize.height;
        y = maxY - h;
    } else {
        y = F.origin.y + dy;
        maxY = y + h;
    }
    frame = {{F.origin.x, y}, {h * kSqrt3, h}};
    setBaseWidth(frame.size.width);
    report();
}

void QVTSquareView::closeBtnClick() {
    // Cleared before the delegate is told, so it already sees the square as closed; draw skips it
    // from then on.
    onBoard = false;
    if (auto d = delegate.lock()) d->sendCloseSquareViewData();
}

void QVTSquareView::setAuthorize(bool authorize) { authorize_ = authorize; }

void QVTSquareView::setBaseWidth(double width) {
    if (width == baseWidth_) return;
    baseWidth_ = width;
}

// Degrees in the record's direction: -π/6 gives 30 and π/6 gives 330.
double QVTSquareView::currentRotateAngle() const {
    const double r = rotateAngle;
    return (r > 0 ? std::abs(r - 2 * kPi) : std::abs(r)) * 180 / kPi;
}

// Shows angles from 180 up as negative, so 330 reads -30°.
void QVTSquareView::setSquareAngle(double degrees) { setTip(degreesText(degrees >= 180 ? degrees - 360 : degrees)); }

void QVTSquareView::setTip(std::string text) {
    tipText_ = std::move(text);
    tipVisible_ = true;
    auto& clk = clock();
    // Restarts the countdown, so an older timer cannot hide a newer tip early.
    if (tipTimer_) clk.cancel(*tipTimer_);
    tipTimer_ = clk.schedule(clk.now() + kTipLabelSeconds, main_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->tipVisible_ = false;
            self->tipTimer_.reset();
        }
    });
}

void QVTSquareView::report() {
    if (auto d = delegate.lock()) d->sendSquareDataWithView(*this);
}

// Places the handle 40 points from both the bottom edge and the hypotenuse. For H = 300 it is
// (370.3, 260), while the hypotenuse at that height is at x = 450.3; 80 across is 40 at right
// angles.
CGPoint QVTSquareView::btn4Center() const {
    const double H = frame.size.height;
    return {(H - 40 - 40 * kSqrt3) * kSqrt3 + 40, H - 40};
}

CGPoint QVTSquareView::btn2Center() const {
    const CGPoint a = btn1Center(), c = btn4Center();
    return {(a.x + c.x) / 2, (a.y + c.y) / 2};
}

// Builds three millimetre scales in own coordinates, stopping short of the sharp ends. Each tenth
// tick is longest and labelled in centimetres, so tick 30 reads 3. With L = 520, margin 20 and 5
// points per millimetre, the bottom scale has 87 ticks.
std::vector<QVTSquareView::Tick> QVTSquareView::ticks() const {
    std::vector<Tick> out;
    const double L = baseWidth_, H = L / kSqrt3, m = dialMargin == 0 ? 20 : dialMargin, p = pixelsPerMillimeter;
    if (!(p > 0) || !std::isfinite(p) || !std::isfinite(L)) return out;
    auto length = [](int i) { return i % 10 == 0 ? 10.0 : i % 5 == 0 ? 7.5 : 5.0; };
    auto label = [](int i) { return fmt::format("{}", i / 10); };
    // Bounded by the edges; a tiny scale on a huge square still ends.
    constexpr int kMaxTicks = 100000;
    if (m <= L - 70)
        for (int i = 0; i < kMaxTicks && m + i * p <= L - 70; ++i) {
            const double x = m + i * p;
            Tick t{{x, H}, {x, H - length(i)}, std::nullopt, {}};
            if (i % 10 == 0) t.label = label(i), t.labelOrigin = {x - 2, H - 20};
            out.push_back(std::move(t));
        }
    if (H - m >= 30)
        for (int i = 0; i < kMaxTicks && H - m - i * p >= 30; ++i) {
            const double y = H - m - i * p;
            Tick t{{0, y}, {length(i), y}, std::nullopt, {}};
            // Zero is left out here: with a margin of 20 it would land at (10, H - 24), over the
            // bottom scale's zero at (18, H - 20).
            if (i % 10 == 0 && i != 0) t.label = label(i), t.labelOrigin = {10, y - 4};
            out.push_back(std::move(t));
        }
    const double C = std::hypot(L, H);
    const double s30 = std::sin(kPi / 6), c30 = std::cos(kPi / 6);
    if (2 * m <= C - 70)
        for (int i = 0; i < kMaxTicks && 2 * m + i * p <= C - 70; ++i) {
            const double s = 2 * m + i * p;
            const CGPoint P{s * L / C, s * H / C};
            // The direction (-sin 30°, cos 30°) is perpendicular to the hypotenuse and points into
            // the body.
            Tick t{P, {P.x - length(i) * s30, P.y + length(i) * c30}, std::nullopt, {}};
            if (i % 10 == 0) t.label = label(i), t.labelOrigin = {P.x - 10 * s30 - 4, P.y + 10 * c30 + 2};
            out.push_back(std::move(t));
        }
    return out;
}

// Upright area rectangle around the rotated bounds with their touch margins, so it is larger than
// the visible triangle; 2 more points are added on each side.
CGRect QVTSquareView::coveredRect() const {
    CGRect r = CGRect::null();
    const CGRect grown = UIEdgeInsetsInsetRect(bounds(), touchInsets);
    for (CGPoint c : {CGPoint{grown.minX(), grown.minY()}, CGPoint{grown.maxX(), grown.minY()},
                      CGPoint{grown.minX(), grown.maxY()}, CGPoint{grown.maxX(), grown.maxY()}}) {
        const CGPoint a = toArea(c);
        r = r.unionWith({a, {0, 0}});
    }
    return r.insetBy(-2, -2);
}

void QVTSquareView::draw(CGContext& cg, CGPoint offset) const {
    const double W = frame.size.width, H = frame.size.height;
    if (!onBoard || !(W > 0) || !(H > 0) || !std::isfinite(W) || !std::isfinite(rotateAngle)) return;
    const CGPoint c = corner();
    cg.saveGState();
    // Same mapping as toArea, less the scroll offset: own (0, H) lands on the corner. The order
    // matters, as the rotation must turn about that corner.
    cg.translateCTM(c.x - offset.x, c.y - offset.y);
    cg.rotateCTM(rotateAngle);
    cg.translateCTM(0, -H);
    // The body, masked to the triangle.
    const double grey = 216.0 / 255;
    cg.beginPath();
    cg.moveToPoint(0, 0);
    cg.addLineToPoint(0, H);
    cg.addLineToPoint(W, H);
    cg.closePath();
    cg.setFillColorWithColor({grey, grey, grey, 0.9});
    cg.fillPath();
    // Filling uses up the path, so it is built again for the clip, which also cuts ticks, handles
    // and tip to the triangle until the state is restored.
    cg.beginPath();
    cg.moveToPoint(0, 0);
    cg.addLineToPoint(0, H);
    cg.addLineToPoint(W, H);
    cg.closePath();
    cg.clip();
    // Ticks darker than the body so they show on the translucent grey.
    cg.setStrokeColorWithColor({0.35, 0.35, 0.35, 1});
    cg.setLineWidth(0.5);
    NSTextAttributes attributes;
    attributes.font = UIFont::systemFontOfSize(8);
    attributes.foregroundColor = {0, 0, 0, 1};
    for (const auto& t : ticks()) {
        cg.beginPath();
        cg.moveToPoint(t.from);
        cg.addLineToPoint(t.to);
        cg.strokePath();
        if (t.label) NSStringDrawing::drawInRect(*t.label, {t.labelOrigin, {20, 20}}, attributes);
    }
    // Handles: close button, scale handle, rotate handle (shown only with permission).
    if (authorize_) {
        const double r = btnWidth() / 2;
        cg.setFillColorWithColor({0.25, 0.25, 0.25, 1});
        for (CGPoint h : {btn1Center(), btn2Center(), btn4Center()}) cg.fillEllipseInRect({{h.x - r, h.y - r}, {2 * r, 2 * r}});
    }
    if (tipVisible_) {
        NSTextAttributes tip;
        tip.font = UIFont::systemFontOfSize(12);
        tip.foregroundColor = {0.6, 0.6, 0.6, 1};
        NSStringDrawing::drawInRect(tipText_, {{20, H - 40}, {100, 20}}, tip);
    }
    cg.restoreGState();
}

}  // namespace qvt
