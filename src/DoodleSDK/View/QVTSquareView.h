#pragma once

// The set square lying on a whiteboard area, headless: a right triangle with legs 1 : √3 whose
// right-angle corner is its position (it moves and turns about that corner). It answers touches with
// zones, puts edge strokes exactly on an edge, moves, turns and resizes within its limits, lays out its
// millimetre scales, keeps its tip label, and draws itself for the renderer. Lengths are in area view
// points, y down, angles clockwise positive unless a name says otherwise.

#include "DoodleSDK/Model/QVTLineObject.h"
#include "Platform/Graphics/CGContext.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTSquareView;

class QVTSquareViewDelegate {
public:
    virtual ~QVTSquareViewDelegate() = default;
    virtual void sendSquareDataWithView(QVTSquareView& square) = 0;
    virtual void sendCloseSquareViewData() = 0;
};

// Edge strokes, each point on an edge in area view coordinates.
class QVTSquareViewTouchesDelegate {
public:
    virtual ~QVTSquareViewTouchesDelegate() = default;
    virtual void QVTSquareViewtouchesBeganWithPoint(CGPoint point) = 0;
    virtual void QVTSquareViewtouchesMovedWithPoint(CGPoint point) = 0;
    virtual void QVTSquareViewtouchesEndedWithPoint(CGPoint point) = 0;
};

class QVTSquareView : public std::enable_shared_from_this<QVTSquareView> {
    struct Token {};

public:
    static constexpr double kSqrt3 = 1.7320508075688772;
    static constexpr double kDefaultPixelsPerMillimeter = 72 / 25.4;
    static constexpr double kTipLabelSeconds = 5;

    // `frame` is the wanted frame with the rotation removed (origin top-left, corner at its bottom-left).
    static std::shared_ptr<QVTSquareView> initWithFrame(CGRect frame, ExecutorPtr mainQueue = nullptr, bool tablet = false);
    QVTSquareView(Token, CGRect frame, ExecutorPtr mainQueue, bool tablet);
    ~QVTSquareView();

    // Places (or re-places) from a received state record, scaled to this area (its drawGrapPointList
    // when the line store scaled it, else its points). Answers false for a record with under six points.
    bool placeWithRecord(const QVTLineObject& record);

    // Own coordinates <-> area view coordinates.
    CGPoint corner() const { return {frame.origin.x, frame.origin.y + frame.size.height}; }
    CGPoint toOwn(CGPoint area) const;
    CGPoint toArea(CGPoint own) const;
    CGRect bounds() const { return {{0, 0}, frame.size}; }

    // Hit zones: the answer says whether the touch counts; `type` keeps the zone.
    bool pointInside(CGPoint own);
    enum class Hit { none, square, closeButton, scaleHandle, rotateHandle, moveArea };
    Hit hitTest(CGPoint own);

    // Touches that reached the set square itself (area view points): strokes along the hit zone's edge.
    void touchesBegan(CGPoint area);
    void touchesMoved(CGPoint area);
    void touchesEnded(CGPoint area);

    // Gestures. Move: a pan on the move area (translation since the last event, area view).
    void moveWithTranslation(CGPoint translation, CGPoint ownTouch);
    // Turn: the finger on the rotate handle, in the changed state (area view).
    void rotateWithFinger(CGPoint area);
    // Resize from the scale handle: began, each step's translation along the own y axis, ended.
    void scaleBegan();
    void scaleChanged(double dy);
    void scaleEnded();
    void closeBtnClick();

    void setAuthorize(bool authorize);
    bool authorize() const { return authorize_; }
    void setLineWidth(int width) { lineWidth = width == 0 ? 3 : width; }
    void setBaseWidth(double width);
    double baseWidth() const { return baseWidth_; }
    // Anticlockwise degrees of `rotateAngle`, as the state record carries.
    double currentRotateAngle() const;
    void setCurrentRotateAngle(double radians) { rotateAngle = radians; }
    // The tip label shows the angle (degrees, anticlockwise), less 360 from 180 on.
    void setSquareAngle(double degrees);
    const std::string& tipText() const { return tipText_; }
    bool tipVisible() const { return tipVisible_; }

    // Scales: ticks and their centimetre labels, in own coordinates.
    struct Tick {
        CGPoint from, to;
        std::optional<std::string> label;
        CGPoint labelOrigin;
    };
    std::vector<Tick> ticks() const;
    CGPoint btn1Center() const { return {40, 40 * kSqrt3}; }
    CGPoint btn4Center() const;
    CGPoint btn2Center() const;
    double btnWidth() const { return tablet_ ? 30 : 20; }
    CGRect moveArea() const { return {{20, 20}, {frame.size.width - 40, frame.size.height - 40}}; }

    // Draws the set square over the board; `offset` is the area's scroll offset.
    void draw(CGContext& cg, CGPoint offset) const;
    // The area view rectangle it covers, insets and handles included.
    CGRect coveredRect() const;

    std::weak_ptr<QVTSquareViewDelegate> delegate;
    std::weak_ptr<QVTSquareViewTouchesDelegate> touchDelegate;

    CGRect frame;  // area view, rotation removed
    double rotateAngle = 0;
    double diffAngle = 0;
    double pixelsPerMillimeter = kDefaultPixelsPerMillimeter;
    double dialMargin = 0;
    CGSize minSize, maxSize;
    double maxY = 0;
    int lineWidth = 3;
    int type = 0;
    double k = 0, b = 0;
    CGPoint startPoint;
    UIEdgeInsets touchInsets;
    CGPoint teacherFifthP, teacherSixthP;
    bool onBoard = true;

private:
    void report();
    void setTip(std::string text);
    std::optional<CGPoint> edgePoint(CGPoint own, bool beginning);

    ExecutorPtr main_;
    bool tablet_ = false;
    bool authorize_ = false;
    double baseWidth_ = 0;
    std::string tipText_ = "0°";
    bool tipVisible_ = false;
    std::optional<Clock::TimerId> tipTimer_;
    bool stroking_ = false;
};

}  // namespace qvt
