#pragma once

// The compass lying on a whiteboard area, headless: a needle leg whose tip is the circle's centre, a
// pen leg whose tip traces the circle, and the cap at the hinge where the legs meet. It turns about the
// needle tip, opens and closes within its limits, turns arc pans into strokes, and draws itself for the
// renderer. Lengths are in area view points, y down; the compass's own coordinates have the needle tip
// at the origin with the rotation removed.

#include "DoodleSDK/Model/QVTLineObject.h"
#include "Platform/Graphics/CGContext.h"

#include <memory>
#include <optional>

namespace qvt {

class QVTCompassView;

class QVTCompassViewDelegate {
public:
    virtual ~QVTCompassViewDelegate() = default;
    // leftAngle: the pen leg's tilt in radians (negative when open); the rotation through the compass.
    virtual void sendCompassViewDataWithCenterP(CGPoint center, double radius, double leftAngle, QVTCompassView& compass) = 0;
    virtual void sendCloseCompassView() = 0;
};

// Arc strokes: angles in degrees, anticlockwise; `endAngle` carries the accumulated sweep.
class QVTCompassPenViewTouchesDelegate {
public:
    virtual ~QVTCompassPenViewTouchesDelegate() = default;
    virtual void QVTCompassPenViewtouchesBeganWithCenterPoint(CGPoint center, double radius, double startAngle) = 0;
    virtual void QVTCompassPenViewtouchesMovedWithCenterPoint(CGPoint center, double radius, double startAngle,
                                                             double endAngle) = 0;
    virtual void QVTCompassPenViewtouchesLineEndedWithEndPoint(CGPoint endPoint, CGPoint center, double radius,
                                                              double startAngle, double endAngle) = 0;
};

class QVTCompassView {
public:
    // The limit of the opening: cos 15° in single precision, widened.
    static constexpr double kMaxRotate = 0.9659258127212524;
    static constexpr double kDiffAngle = 0.3491;

    QVTCompassView(CGSize capSize, CGSize leftSize, CGSize rightSize, bool tablet = false);

    // Places from a received state record scaled to this area (drawGrapPointList when the line store
    // scaled it, else its points). `creating` takes the part sizes from the record. False when the
    // record has under five points or non-finite values.
    bool placeWithRecord(const QVTLineObject& record, bool creating);
    // Centre (needle tip, area view), radius, leg tilts in degrees, leg length.
    void setCenterP(CGPoint center, double radius, double leftRotate, double rightRotate, double lrHeight);

    // Own coordinates <-> area view coordinates.
    CGPoint toArea(CGPoint own) const;
    CGPoint toOwn(CGPoint area) const;

    // Rotation in degrees, anticlockwise, from the compass's transform; and the state record's angle.
    double getCompassViewRotationAngle() const;
    double currentRotateAngle() const;
    void setRotation(double radians) { rotation_ = radians; }
    double rotation() const { return rotation_; }

    // Gestures (area view points): move by a translation, turn toward the finger (changed state),
    // open or close by a horizontal step of the radius handle (own coordinates).
    void moveWithTranslation(CGPoint translation);
    void rotateWithFinger(CGPoint area);
    void dragWithTranslation(CGPoint ownTranslation);
    enum class Phase { began, changed, ended, cancelled };
    void drawWithFinger(Phase phase, CGPoint area);
    void capBtnClick();

    // The part under a point (own coordinates): the cap and the needle leg move the compass, the pen
    // leg turns it, the radius handle (the pen leg's middle) opens and closes it, the pen zone (the pen
    // leg's lower part) draws; the close button above the cap shows only while authorised.
    enum class Part { none, cap, needleLeg, penLeg, radiusHandle, penZone, closeButton };
    Part hitPart(CGPoint own) const;
    // The close button's centre (own), when a hinge exists.
    std::optional<CGPoint> closeButtonCenter() const;

    void setAuthorize(bool authorize) { authorize_ = authorize; }
    bool authorize() const { return authorize_; }

    CGPoint leftCenterPoint;   // needle tip, area view
    int syncRaduis = 0;        // radius, truncated
    double penTipDistance = 0; // the pen leg's tip, right of the needle tip (own)
    double needleTilt = 0;     // radians, clockwise positive; opens the legs when > 0
    double penTilt = 0;        // the pen leg's rotateAngle: radians, negative when open
    double lrHeight = 0;
    std::optional<CGPoint> hinge;  // own coordinates, none until the legs can meet
    CGPoint rightViewPenPoint;
    double startAngle = 0, sDrawStartAngle = 0, sweepAngle = 0;
    CGSize thirdP, forthP, fifthP;  // cap, needle leg, pen leg
    double paddingCapH() const { return tablet_ ? 21.5 : 12; }
    double closeBtnW() const { return tablet_ ? 40 : 20; }
    bool onBoard = true;
    std::weak_ptr<QVTCompassViewDelegate> delegate;
    std::weak_ptr<QVTCompassPenViewTouchesDelegate> penDelegate;

    // The cap's centre (own), when a hinge exists.
    std::optional<CGPoint> capCenter() const;
    void draw(CGContext& cg, CGPoint offset) const;
    CGRect coveredRect() const;

private:
    bool placeHinge(double penX);
    void report();
    void updateSweep();

    bool tablet_ = false;
    bool authorize_ = false;
    double rotation_ = 0;  // radians, clockwise positive, about the needle tip
    double suRotate_ = 0;
};

}  // namespace qvt
