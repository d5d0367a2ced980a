/*
 * Models a pair of compasses as a needle tip, a radius, two leg tilts and a rotation, and turns
 * gestures into changes of that pose. placeWithRecord sets the whole pose from a received record,
 * while the gesture methods change parts of it and report to the delegate, and do so only while
 * authorised. Drawing turns the compass first and then reads its angle, so the swept arc follows
 * the rotation actually applied. Hit testing and drawing work in own coordinates and share the
 * hinge, which stays empty until a radius fits the leg length.
 */
#include "DoodleSDK/View/QVTCompassView.h"

#include "Base/Logging/Log.h"
#include "DoodleSDK/Model/QVTDoodleViewModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvt {

namespace {

constexpr double kPi = std::numbers::pi;

bool finitePoint(CGPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

QVTCompassView::QVTCompassView(CGSize capSize, CGSize leftSize, CGSize rightSize, bool tablet)
    : thirdP(capSize), forthP(leftSize), fifthP(rightSize), tablet_(tablet) {
    lrHeight = rightSize.height;
}

// All five points and the angle are checked before anything is written, so a rejected record
// leaves the compass as it was. Point 0 is the needle tip, point 1 holds the radius in x and the
// tilt value in y, and points 2 to 4 hold the part sizes, which are required even when `creating`
// is false.
bool QVTCompassView::placeWithRecord(const QVTLineObject& record, bool creating) {
    const auto& pts = record.drawGrapPointList.size() >= 5 ? record.drawGrapPointList : record.pointList;
    if (pts.size() < 5) return false;
    for (std::size_t i = 0; i < 5; ++i)
        if (!pts[i] || !finitePoint(pts[i]->doodlePoint)) return false;
    if (!std::isfinite(record.angle)) return false;
    if (creating) {
        auto size = [&](std::size_t i) { return CGSize{pts[i]->doodlePoint.x, pts[i]->doodlePoint.y}; };
        thirdP = size(2);
        forthP = size(3);
        fifthP = size(4);
    }
    const CGPoint c = pts[0]->doodlePoint, p1 = pts[1]->doodlePoint;
    // For example, y = 3000 gives 15 degrees for each leg.
    const double tilt = p1.y / 200;  // each leg's share of the opening, degrees
    setCenterP(c, p1.x, tilt, tilt, fifthP.height);
    // Records count anticlockwise in degrees and rotation_ clockwise in radians: an angle of 90
    // becomes -pi/2, which currentRotateAngle turns back into 90.
    suRotate_ = -record.angle * kPi / 180;
    rotation_ = suRotate_;
    return true;
}

void QVTCompassView::setCenterP(CGPoint center, double radius, double leftRotate, double rightRotate, double height) {
    lrHeight = height;
    // A double outside the range of int must not be cast, so it is clamped first, and a non-finite
    // radius becomes 0. A radius of 120.7 is stored as 120.
    syncRaduis = std::isfinite(radius) ? static_cast<int>(std::clamp(std::trunc(radius), -1e9, 1e9)) : 0;
    leftCenterPoint = center;
    penTipDistance = radius;
    rightViewPenPoint = toArea({radius, 0});
    // No hinge for this radius and leg length: the cap and the tilts stay as they were.
    if (!placeHinge(radius)) return;
    // The legs lean toward each other, so equal inputs get opposite signs: 15 and 15 degrees
    // become about 0.262 and -0.262 radians.
    needleTilt = leftRotate * kPi / 180;
    penTilt = -rightRotate * kPi / 180;
}

// The legs are equally long, so the hinge sits above the middle of the baseline, at a height given
// by Pythagoras. With legs of 100 and a radius of 120 it lies at (60, -80). A radius over twice
// the leg length makes the root NaN; the old hinge is then kept and false returned.
bool QVTCompassView::placeHinge(double penX) {
    const double mx = penX / 2, hx = std::abs(penX) / 2;
    const double y = -std::sqrt(lrHeight * lrHeight - hx * hx);
    if (std::isnan(mx) || std::isnan(y)) return false;
    hinge = CGPoint{mx, y};
    return true;
}

std::optional<CGPoint> QVTCompassView::capCenter() const {
    if (!hinge) return std::nullopt;
    return CGPoint{hinge->x, hinge->y - paddingCapH()};
}

// Rotates about the needle tip, then shifts to it. With y down a positive rotation is clockwise:
// at pi/2, own (10, 0) lands 10 below the tip.
CGPoint QVTCompassView::toArea(CGPoint o) const {
    const double cs = std::cos(rotation_), sn = std::sin(rotation_);
    return {leftCenterPoint.x + o.x * cs - o.y * sn, leftCenterPoint.y + o.x * sn + o.y * cs};
}

// The exact inverse of toArea: shift first, then rotate by the opposite angle. The two must be
// changed together.
CGPoint QVTCompassView::toOwn(CGPoint a) const {
    const double dx = a.x - leftCenterPoint.x, dy = a.y - leftCenterPoint.y;
    const double cs = std::cos(rotation_), sn = std::sin(rotation_);
    return {dx * cs + dy * sn, -dx * sn + dy * cs};
}

double QVTCompassView::getCompassViewRotationAngle() const {
    // atan2 folds any number of turns into -180 to 180 degrees. The sign is then flipped to count
    // anticlockwise: a rotation of -90 gives 90, and 90 gives 270.
    const double theta = std::atan2(std::sin(rotation_), std::cos(rotation_)) * 57.29577951308232;
    if (theta > -180 && theta < 0) return -theta;
    if (theta > 0 && theta < 180) return 360 - theta;
    return theta;
}

double QVTCompassView::currentRotateAngle() const {
    // Reads suRotate_, which setRotation does not touch, so it can differ from the angle of the
    // transform. A positive pi/2 gives 270, a negative one 90.
    const double s = suRotate_;
    return (s > 0 ? std::abs(s - 2 * kPi) : std::abs(s)) * 180 / kPi;
}

void QVTCompassView::report() {
    if (auto d = delegate.lock()) d->sendCompassViewDataWithCenterP(leftCenterPoint, syncRaduis, penTilt, *this);
}

void QVTCompassView::moveWithTranslation(CGPoint t) {
    if (!authorize_ || !finitePoint(t)) return;
    leftCenterPoint.x += t.x;
    leftCenterPoint.y += t.y;
    report();
}

void QVTCompassView::rotateWithFinger(CGPoint f) {
    if (!authorize_) return;
    // The rotation is the finger's direction from the needle tip plus a fixed offset of kDiffAngle
    // radians, about 20 degrees.
    const double theta = static_cast<float>(std::atan2(f.y - leftCenterPoint.y, f.x - leftCenterPoint.x)) + kDiffAngle;
    if (!std::isfinite(theta)) return;
    suRotate_ = theta;
    rotation_ = theta;
    report();
}

void QVTCompassView::dragWithTranslation(CGPoint t) {
    if (!authorize_ || !finitePoint(t) || !std::isfinite(penTipDistance)) return;
    const double fx = penTipDistance, L = lrHeight;
    double x = fx + t.x;
    // The needle leg's right edge as it leans.
    const double rightEdge = std::max(0.0, forthP.height * std::sin(needleTilt));
    // The pen tip may not pass under the leaning needle leg; such a step is dropped whole and
    // nothing changes.
    if (x < rightEdge) {
        QVT_LOG_INFO(QVTDoodleLogger::sharedLogger(), "超出了左侧,veiw return");
        return;
    }
    const double d = std::abs(fx);
    // alpha is the angle between a leg and the baseline, so each leg leans pi/2 - alpha from
    // upright. With legs of 100 and fx = 100, alpha is 60 degrees and the tilts are 30 and -30.
    const double alpha = std::acos(static_cast<float>(d / 2 / L));
    // At the opening limit an outward step keeps the radius, while an inward one still counts.
    // With legs of 100 the limit is about 193.2.
    if (d > 2 * L * kMaxRotate && t.x >= 0) x = fx;
    if (std::isnan(alpha)) {
        // Stretched past the legs: only closing, without a report.
        penTipDistance = fx - std::abs(t.x);
        return;
    }
    penTilt = alpha - kPi / 2;
    needleTilt = kPi / 2 - alpha;
    penTipDistance = x;
    placeHinge(fx);
    if (delegate.lock()) {
        rightViewPenPoint = {fx, 0};
        syncRaduis = static_cast<int>(std::trunc(d));
        report();
    }
}

void QVTCompassView::updateSweep() {
    const double now = getCompassViewRotationAngle();
    double d = now - sDrawStartAngle;
    // Takes the short way across 0/360: from 350 to 10 the raw difference is -340, which becomes
    // +20. This holds only while one step turns less than half a circle. sweepAngle itself is not
    // wrapped, so it can pass 360.
    if (d < -180) d += 360;
    if (d > 180) d -= 360;
    sweepAngle += d;
    sDrawStartAngle = now;
}

void QVTCompassView::drawWithFinger(Phase phase, CGPoint area) {
    if (!authorize_) return;
    // The turn comes before updateSweep, which reads the new rotation. It also happens without a
    // pen delegate, so the compass still follows the finger.
    if (phase == Phase::changed) rotateWithFinger(area);
    auto pen = penDelegate.lock();
    if (!pen) return;
    switch (phase) {
        case Phase::began:
            // startAngle stays fixed for the whole stroke, while sDrawStartAngle moves along with
            // every update.
            startAngle = getCompassViewRotationAngle();
            sDrawStartAngle = startAngle;
            sweepAngle = 0;
            pen->QVTCompassPenViewtouchesBeganWithCenterPoint(leftCenterPoint, syncRaduis, startAngle);
            break;
        case Phase::changed:
            updateSweep();
            pen->QVTCompassPenViewtouchesMovedWithCenterPoint(leftCenterPoint, syncRaduis, startAngle, sweepAngle);
            break;
        case Phase::ended:
            updateSweep();
            pen->QVTCompassPenViewtouchesLineEndedWithEndPoint(toOwn(area), leftCenterPoint, syncRaduis, startAngle,
                                                               sweepAngle);
            break;
        case Phase::cancelled:
            break;
    }
}

void QVTCompassView::capBtnClick() {
    if (auto d = delegate.lock()) d->sendCloseCompassView();
    onBoard = false;
}

std::optional<CGPoint> QVTCompassView::closeButtonCenter() const {
    const auto cap = capCenter();
    if (!cap) return std::nullopt;
    const double capR = std::clamp(thirdP.height / 2, 6.0, 60.0);
    // Stacks the cap's radius, a gap of 20 and half the button above the cap's centre. On a phone
    // with the hinge at (60, -80) and a cap height of 40, the result is (60, -142).
    return CGPoint{cap->x, cap->y - capR - 20 - closeBtnW() / 2};
}

QVTCompassView::Part QVTCompassView::hitPart(CGPoint p) const {
    // `!(lrHeight > 0)` also catches NaN; `along` divides by the square of this length.
    if (!onBoard || !finitePoint(p) || !std::isfinite(lrHeight) || !(lrHeight > 0) || !std::isfinite(penTipDistance))
        return Part::none;
    // Tests run in a fixed order, and the first match wins where parts overlap: close button, cap,
    // pen leg, needle leg.
    if (authorize_)
        if (auto c = closeButtonCenter(); c && std::abs(p.x - c->x) <= closeBtnW() / 2 && std::abs(p.y - c->y) <= closeBtnW() / 2)
            return Part::closeButton;
    if (auto c = capCenter()) {
        const double r = std::max(std::clamp(thirdP.width / 2, 6.0, 60.0), 12.0);
        if (std::hypot(p.x - c->x, p.y - c->y) <= r) return Part::cap;
    }
    // Where along a leg (0 at its tip, 1 at its top) a point lies, when within the leg's half width.
    auto along = [&](CGPoint tip, double tilt, double width) -> std::optional<double> {
        const CGPoint top{tip.x + lrHeight * std::sin(tilt), tip.y - lrHeight * std::cos(tilt)};
        const double dx = top.x - tip.x, dy = top.y - tip.y;
        // Projects the point onto the leg. For an upright leg of 100 with its tip at the origin,
        // (5, -25) gives t = 0.25 and a distance of 5, a hit; on the pen leg that is the pen zone.
        const double t = ((p.x - tip.x) * dx + (p.y - tip.y) * dy) / (lrHeight * lrHeight);
        if (t < 0 || t > 1) return std::nullopt;
        const double dist = std::hypot(p.x - (tip.x + t * dx), p.y - (tip.y + t * dy));
        if (!(dist <= std::max(width / 2, 12.0))) return std::nullopt;
        return t;
    };
    if (auto t = along({penTipDistance, 0}, penTilt, fifthP.width)) {
        if (*t <= 0.3) return Part::penZone;
        if (*t <= 0.6) return Part::radiusHandle;
        return Part::penLeg;
    }
    if (along({0, 0}, needleTilt, forthP.width)) return Part::needleLeg;
    return Part::none;
}

CGRect QVTCompassView::coveredRect() const {
    // Adds up the sizes of all parts, so the square around the needle tip covers the compass at
    // any rotation.
    const double extent = std::abs(penTipDistance) + std::abs(lrHeight) + std::abs(thirdP.height) + paddingCapH() + 20 +
                          closeBtnW() + std::max(std::abs(forthP.width) + 20, std::abs(fifthP.width));
    if (!std::isfinite(extent) || !finitePoint(leftCenterPoint)) return CGRect::null();
    return {{leftCenterPoint.x - extent, leftCenterPoint.y - extent}, {2 * extent, 2 * extent}};
}

void QVTCompassView::draw(CGContext& cg, CGPoint offset) const {
    const double L = lrHeight, d = penTipDistance;
    if (!onBoard || !finitePoint(leftCenterPoint) || !std::isfinite(L) || !(L > 0) || !std::isfinite(d) ||
        !std::isfinite(rotation_))
        return;
    // Every early return stands above this save, which keeps it paired with the restore at the
    // end. From here on, coordinates are the compass's own.
    cg.saveGState();
    cg.translateCTM(leftCenterPoint.x - offset.x, leftCenterPoint.y - offset.y);
    cg.rotateCTM(rotation_);
    cg.setLineCap(CGLineCap::Round);
    const CGColor leg = authorize_ ? CGColor{0.2, 0.4, 0.8, 1} : CGColor{0.55, 0.55, 0.55, 1};
    cg.setStrokeColorWithColor(leg);
    cg.setLineWidth(std::clamp(forthP.width / 4, 3.0, 12.0));
    // Each leg leans about its own tip.
    cg.beginPath();
    cg.moveToPoint(0, 0);
    cg.addLineToPoint(L * std::sin(needleTilt), -L * std::cos(needleTilt));
    cg.strokePath();
    cg.beginPath();
    cg.moveToPoint(d, 0);
    cg.addLineToPoint(d + L * std::sin(penTilt), -L * std::cos(penTilt));
    cg.strokePath();
    if (auto c = capCenter()) {
        const double r = std::clamp(thirdP.width / 2, 6.0, 60.0);
        cg.setFillColorWithColor(authorize_ ? CGColor{0.15, 0.15, 0.15, 1} : CGColor{0.6, 0.6, 0.6, 1});
        cg.fillEllipseInRect({{c->x - r, c->y - r}, {2 * r, 2 * r}});
    }
    // Shown under the same condition hitPart uses, so a visible button can be pressed and a hidden
    // one cannot.
    if (auto c = closeButtonCenter(); c && authorize_) {
        // The close button: a cross in a square.
        const double h = closeBtnW() / 2;
        cg.setStrokeColorWithColor({0.3, 0.3, 0.3, 1});
        cg.setLineWidth(2);
        cg.strokeRect({{c->x - h, c->y - h}, {2 * h, 2 * h}});
        cg.beginPath();
        cg.moveToPoint(c->x - h / 2, c->y - h / 2);
        cg.addLineToPoint(c->x + h / 2, c->y + h / 2);
        cg.moveToPoint(c->x + h / 2, c->y - h / 2);
        cg.addLineToPoint(c->x - h / 2, c->y + h / 2);
        cg.strokePath();
    }
    // A dot marks the needle tip, drawn last so that it lies over the legs.
    cg.setFillColorWithColor({0, 0, 0, 1});
    cg.fillEllipseInRect({{-3, -3}, {6, 6}});
    cg.restoreGState();
}

}  // namespace qvt
