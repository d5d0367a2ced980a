#pragma once

// Draws one area's current page: maps each line's board coordinates to the view through the content
// size and scroll offset, redraws only what changed, and shows pictures (a placeholder until loaded).

#include "DoodleSDK/Model/QVTLineObject.h"
#include "DoodleSDK/View/QVTCompassView.h"
#include "DoodleSDK/View/QVTSquareView.h"
#include "Platform/Graphics/CGContext.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"
#include "Platform/UIKit/UIView.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

// Loads a picture by URL; answers on the main queue with the picture, or none and a reason. The
// loader decides the size cap (the room's HTTP service answers only bounded bodies).
class QVTDoodleImageLoader {
public:
    virtual ~QVTDoodleImageLoader() = default;
    virtual void loadImage(const std::string& url,
                           std::function<void(std::shared_ptr<UIImage>, const std::string& error)> done) = 0;
};

class QVTDrawView;
class QVTToolPartView;

// Content size and offset changes of a renderer (its area passes them on).
class QVTDrawViewDelegate {
public:
    virtual ~QVTDrawViewDelegate() = default;
    virtual void drawViewDidSetContentSize(QVTDrawView&, CGSize) {}
    virtual void drawViewDidSetContentOffset(QVTDrawView&, CGPoint) {}
};

// Where a renderer's touches go (the area's touch source), in content coordinates: finger strokes,
// strokes along the set square's edge and arcs along the compass (whole points for the tools).
class QVTDrawViewTouchEventDelegate {
public:
    virtual ~QVTDrawViewTouchEventDelegate() = default;
    virtual void touchesBegan(CGPoint p) = 0;
    virtual void touchesMoved(CGPoint p) = 0;
    virtual void touchesEnded(CGPoint p) = 0;
    virtual void touchesDrawLineBeganPoint(CGPoint start) = 0;
    virtual void touchesDrawLineMovedPoint(CGPoint p) = 0;
    virtual void touchesDrawLineEndedStartPoint(CGPoint start, CGPoint end) = 0;
    virtual void touchesDrawCompassLineBeganWithCenterPoint(CGPoint center, double radius, double startAngle) = 0;
    virtual void touchesDrawCompassLineMovedWithCenterPoint(CGPoint center, double radius, double startAngle,
                                                            double endAngle) = 0;
    virtual void touchesDrawCompassLineEndedWithEndPoint(CGPoint end, CGPoint center, double radius,
                                                         double startAngle, double endAngle) = 0;
};

// The renderer is the area's view: pinned in the area's container, transparent over the courseware.
// Touches on the set square or the compass work the tool; others draw through the touch event
// delegate, except while a tool stroke is under way.
class QVTDrawView : public UIView, public QVTSquareViewTouchesDelegate, public QVTCompassPenViewTouchesDelegate {
    struct Token {};

public:
    // Picture loads: http(s) only, at most this many attempts, 2 s after the first failure and
    // doubling after each further one.
    static constexpr int kMaxPictureAttempts = 5;
    static constexpr TimeInterval kPictureRetryDelay = 2;
    // The marker of an extended-form text's last point.
    static constexpr double kExtendedTextMarker = 29999;

    static std::shared_ptr<QVTDrawView> create(ExecutorPtr mainQueue = nullptr);
    QVTDrawView(Token, ExecutorPtr mainQueue);
    ~QVTDrawView();

    void setContentSize(CGSize size);
    CGSize contentSize() const { return contentSize_; }
    void setContentOffset(CGPoint offset);
    CGPoint contentOffset() const { return contentOffset_; }
    CGRect contentBounds() const { return {{0, 0}, contentSize_}; }
    // The size pictures of the area are taken at (snapshotPNG, whole redraws): the content size unless
    // set. The view's own bounds follow its container.
    void setBoundsSize(CGSize size) { boundsSize_ = size; }
    CGSize boundsSize() const { return boundsSize_.width > 0 ? boundsSize_ : contentSize_; }
    // The lines to draw, in order: the current page's list of the area's line store, which must
    // outlive its use here (the area sets it again after every page switch).
    void setAllLines(const std::vector<QVTLinePtr>* lines);
    void refreshRect(CGRect contentRect);
    // The view rectangle waiting to be drawn (null when none) and whether any is.
    CGRect dirtyRect() const { return dirty_; }
    bool needsDisplay() const { return !dirty_.isNull(); }

    CGPoint getRealPointWithOriginPoint(CGPoint boardPoint, const QVTLineObject& line) const;
    double getRealWidthWithLineObject(const QVTLineObject& line) const;
    double getRealFontSizeWithLineObject(const QVTLineObject& line) const;
    static CGColor colorWithHex(std::int32_t hex);

    // One draw pass over `dirtyView` (view coordinates); the dirty area is then clean.
    void drawRect(CGContext& context, CGRect dirtyView) override;
    void layoutSubviews() override;

    // Content <-> view coordinates (the scroll offset).
    CGPoint convertPointToDrawView(CGPoint content) const { return {content.x - contentOffset_.x, content.y - contentOffset_.y}; }
    CGPoint convertPointToVirtualData(CGPoint view) const { return {view.x + contentOffset_.x, view.y + contentOffset_.y}; }

    // Finger touches (platform handlers): to a tool under the finger, else to the touch event delegate.
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

    // The tools' strokes (view coordinates in, content coordinates out; whole points).
    void QVTSquareViewtouchesBeganWithPoint(CGPoint point) override;
    void QVTSquareViewtouchesMovedWithPoint(CGPoint point) override;
    void QVTSquareViewtouchesEndedWithPoint(CGPoint point) override;
    void QVTCompassPenViewtouchesBeganWithCenterPoint(CGPoint center, double radius, double startAngle) override;
    void QVTCompassPenViewtouchesMovedWithCenterPoint(CGPoint center, double radius, double startAngle,
                                                      double endAngle) override;
    void QVTCompassPenViewtouchesLineEndedWithEndPoint(CGPoint endPoint, CGPoint center, double radius,
                                                       double startAngle, double endAngle) override;
    bool squareOping() const { return squareOping_; }

    // What a finger at a content point works: drawing, or a part of a tool.
    enum class Grip { none, finger, squareEdge, squareMove, squareRotate, squareScale, squareClose, compassMove,
                      compassTurn, compassRadius, compassDraw, compassClose };
    Grip gripAt(CGPoint content);
    // One event of a finger holding `grip` (the tools' part views and the renderer itself).
    void workGrip(Grip grip, CGPoint content, UITouchPhase phase, CGPoint& last);
    // The tools' part views take the touches on their parts (made on first hit test).
    std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event) override;
    const std::vector<std::shared_ptr<QVTToolPartView>>& toolParts() const { return parts_; }
    bool compassOping() const { return compassOping_; }

    std::weak_ptr<QVTDrawViewDelegate> delegate;
    std::weak_ptr<QVTDrawViewTouchEventDelegate> touchEventDelegate;
    // The whole view as PNG, white behind the lines.
    ImageData snapshotPNG();

    bool absoluteLineWidth = false;
    std::vector<double> dottedLengths{12, 3};
    std::shared_ptr<QVTDoodleImageLoader> imageLoader;
    // The set square lying on the area, drawn over the lines (none while closed).
    std::shared_ptr<QVTSquareView> squareView;
    std::shared_ptr<QVTCompassView> compassView;

private:
    void drawLine(CGContext& cg, QVTLineObject& line);
    void drawPen(CGContext& cg, const QVTLineObject& line, double width);
    // The area being drawn in one line's board units, widened by the line's half width; `all` when it
    // cannot be told (nothing is skipped then).
    struct BoardClip {
        bool all = true;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool meets(const CGRect& r) const;
    };
    BoardClip boardClip(const QVTLineObject& line, double width) const;
    bool penMeetsClip(const QVTLineObject& line) const;
    void drawText(CGContext& cg, const QVTLineObject& line);
    void drawPicture(CGContext& cg, QVTLineObject& line);
    void loadPicture(const QVTLinePtr& line);
    std::shared_ptr<UIImage> placeholder();
    std::weak_ptr<QVTDrawView> weakSelf();
    void installToolParts();
    std::vector<std::shared_ptr<QVTToolPartView>> parts_;

    ExecutorPtr main_;
    Grip grip_ = Grip::none;
    const UITouch* gripTouch_ = nullptr;
    CGPoint gripLast_;
    bool squareOping_ = false;
    bool compassOping_ = false;
    CGPoint squareStartPoint_;
    CGSize boundsSize_;
    CGSize contentSize_;
    CGPoint contentOffset_;
    const std::vector<QVTLinePtr>* lines_ = nullptr;
    CGRect dirty_ = CGRect::null();
    // The content rectangle of the draw pass under way.
    CGRect clipContent_ = CGRect::null();
    std::shared_ptr<UIImage> placeholder_;
    struct Load {
        int attempts = 0;
        bool pending = false;
        std::optional<Clock::TimerId> retry;
    };
    std::map<std::string, Load> loads_;
};

}  // namespace qvt
