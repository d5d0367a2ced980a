/*
 * Draws the board's lines and pictures with the square and compass on top, and turns touches into
 * strokes or tool movements. Changes ask for a redraw of a rectangle, and drawRect skips lines
 * outside it, then starts loads for pictures not yet tried. A touch gets a grip when it begins and
 * keeps it until it ends; workGrip passes its steps to a tool or to the touch delegate, and tool
 * strokes return through callbacks to that same delegate. Board points are scaled by
 * contentSize_.width / originSuperWidth into content points, and subtracting contentOffset_ gives
 * view points.
 */
#include "DoodleSDK/View/QVTDrawView.h"

#include "Base/Logging/Log.h"
#include "DoodleSDK/Model/QVTDoodleViewModel.h"
#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/Graphics/UIGraphics.h"
#include "Platform/Runtime/MainQueue.h"
#include "DoodleSDK/View/QVTToolPartViews.h"
#include "Platform/UIKit/UIImageView.h"

#include <cmath>
#include <numbers>

namespace qvt {

namespace {

bool finite(CGPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool isHttpURL(const std::string& url) {
    auto starts = [&](const char* prefix) {
        const std::string p(prefix);
        if (url.size() <= p.size()) return false;
        for (std::size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

// The midpoint of two points; a point exactly at (0, 0) counts as missing.
CGPoint mid(CGPoint a, CGPoint b) {
    // (2, 2) and (4, 6) give (3, 4), but (0, 0) and (4, 6) give (4, 6) rather than (2, 3).
    const bool aMissing = a.x == 0 && a.y == 0, bMissing = b.x == 0 && b.y == 0;
    if (aMissing && bMissing) return {};
    if (aMissing) return b;
    if (bMissing) return a;
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// Takes each character's length from its lead byte. drawText compares the number of pieces with
// the number of points, so the split decides how a text is read. A sequence cut off at the end
// gives a shorter last piece, because substr stops at the end of the string.
std::vector<std::string> utf8Characters(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 1;
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        out.push_back(s.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace

// Without a queue the shared main queue is used. The view has to be made through make_shared
// because weakSelf relies on shared ownership.
std::shared_ptr<QVTDrawView> QVTDrawView::create(ExecutorPtr mainQueue) {
    return std::make_shared<QVTDrawView>(Token{}, mainQueue ? std::move(mainQueue) : MainQueue::shared());
}

// With no background and not opaque, the view lets whatever lies beneath show between the lines.
QVTDrawView::QVTDrawView(Token, ExecutorPtr mainQueue) : UIView(CGRect{}), main_(std::move(mainQueue)) {
    setBackgroundColor(std::nullopt);
    setOpaque(false);
}

// Works only once a shared_ptr owns the view, so it cannot be called from the constructor.
std::weak_ptr<QVTDrawView> QVTDrawView::weakSelf() {
    return std::static_pointer_cast<QVTDrawView>(shared_from_this());
}

void QVTDrawView::layoutSubviews() {
    UIView::layoutSubviews();
    dirty_ = {{0, 0}, boundsSize()};
    setNeedsDisplay();
}

QVTDrawView::~QVTDrawView() {
    // Nothing scheduled for this view outlives it.
    for (auto& [key, load] : loads_)
        if (load.retry) clock().cancel(*load.retry);
}

void QVTDrawView::setContentSize(CGSize size) {
    // An unchanged size ends here, so a delegate that sets the same size again from its callback
    // does not start a loop.
    if (size == contentSize_) return;
    contentSize_ = size;
    QVT_LOG_INFO(QVTDoodleLogger::sharedLogger(), "contentSize: {{{}, {}}}", size.width, size.height);
    if (auto d = delegate.lock()) d->drawViewDidSetContentSize(*this, size);
    dirty_ = {{0, 0}, boundsSize()};
    setNeedsDisplay();
}

void QVTDrawView::setContentOffset(CGPoint offset) {
    if (offset == contentOffset_) return;
    // Stored before the delegate is told, so the delegate reads the new offset. Everything is
    // drawn relative to the offset, so a scroll dirties the whole view.
    contentOffset_ = offset;
    if (auto d = delegate.lock()) d->drawViewDidSetContentOffset(*this, offset);
    dirty_ = {{0, 0}, boundsSize()};
    setNeedsDisplay();
}

void QVTDrawView::setAllLines(const std::vector<QVTLinePtr>* lines) {
    // Only the pointer is kept: the vector must stay alive until another is set. Null means there
    // are no lines to draw.
    lines_ = lines;
    dirty_ = {{0, 0}, boundsSize()};
    setNeedsDisplay();
}

void QVTDrawView::refreshRect(CGRect contentRect) {
    // A line without a box yet has nothing to redraw.
    if (contentRect.isNull() || contentRect == CGRect{}) return;
    // Callers pass content coordinates. With an offset of (100, 0), a box at (150, 40) is redrawn
    // at (50, 40) in the view.
    const CGRect view = contentRect.offsetBy(-contentOffset_.x, -contentOffset_.y);
    dirty_ = dirty_.unionWith(view);
    setNeedsDisplayInRect(view);
}

// Both axes use the width ratio, which keeps shapes in proportion. With a content width of 800, an
// original width of 400 and an offset of 100, x = 80 becomes 160 - 100 = 60. An original width of
// 0 gives non-finite values, which the drawing code checks for.
CGPoint QVTDrawView::getRealPointWithOriginPoint(CGPoint p, const QVTLineObject& line) const {
    const double s = contentSize_.width / line.originSuperWidth;
    return {p.x * s - contentOffset_.x, p.y * s - contentOffset_.y};
}

double QVTDrawView::getRealWidthWithLineObject(const QVTLineObject& line) const {
    // With absoluteLineWidth the width is used as it stands. Otherwise it scales with the board: 2
    // on a board 400 wide becomes 4 at 800.
    if (absoluteLineWidth) return line.lineWidth;
    return contentSize_.width * line.lineWidth / line.originSuperWidth;
}

double QVTDrawView::getRealFontSizeWithLineObject(const QVTLineObject& line) const {
    // Converts from 72 to 96 units per inch before scaling: size 12 becomes 16, and 32 on a board
    // shown at twice its original width.
    return contentSize_.width * (line.fontSize / 72.0 * 96.0) / line.originSuperWidth;
}

CGColor QVTDrawView::colorWithHex(std::int32_t hex) {
    // Reads the low three bytes as red, green and blue. 0xFF8000 gives 1, about 0.5 and 0; the top
    // byte is ignored and the colour is opaque.
    const auto v = static_cast<std::uint32_t>(hex);
    return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, 1};
}

void QVTDrawView::drawRect(CGContext& cg, CGRect dirtyView) {
    // drawText draws through NSStringDrawing, which paints into the current context, so this one
    // has to be pushed for the whole pass.
    UIGraphicsPushContext(cg);
    cg.saveGState();
    // Only the dirty area changes on screen.
    cg.clipToRect(dirtyView);
    cg.setLineCap(CGLineCap::Round);
    cg.setLineJoin(CGLineJoin::Round);
    const CGRect dirtyContent = dirtyView.offsetBy(contentOffset_.x, contentOffset_.y);
    // Set only while lines are drawn. penMeetsClip and drawPen read it through boardClip to skip
    // what lies outside, and once it is null again boardClip skips nothing.
    clipContent_ = dirtyContent;
    // List order is paint order, so later lines cover earlier ones. Pen strokes get a second test
    // because a long diagonal can have a box that crosses the dirty area while none of its points
    // come near it.
    if (lines_)
        for (const auto& line : *lines_)
            if (line && line->show() && line->drawRect.intersects(dirtyContent) &&
                (line->drawType != kQVTDrawTypePen || penMeetsClip(*line))) {
                // Each line sets its own dash, cap, colour and width; saving the state keeps them
                // from reaching the next line.
                cg.saveGState();
                drawLine(cg, *line);
                cg.restoreGState();
            }
    if (squareView && squareView->onBoard && squareView->coveredRect().intersects(dirtyContent)) squareView->draw(cg, contentOffset_);
    if (compassView && compassView->onBoard && compassView->coveredRect().intersects(dirtyContent)) compassView->draw(cg, contentOffset_);
    cg.restoreGState();
    clipContent_ = CGRect::null();
    // Runs after the drawing state is restored and covers every shown picture, not just those in
    // the dirty area.
    if (lines_)
        for (const auto& line : *lines_)
            if (line && line->drawType == kQVTDrawTypeImage && line->show() && !line->imageUrl.empty()) {
                // The lookup creates an entry on first sight. Only an untouched entry starts a
                // load here; after a failure the retry timer takes over, so frequent redraws
                // cannot send extra requests.
                auto& load = loads_[line->keyName()];
                if (!load.pending && !load.retry && load.attempts == 0) loadPicture(line);
            }
    UIGraphicsPopContext();
    dirty_ = CGRect::null();
}

// ---- Touches ----

QVTDrawView::Grip QVTDrawView::gripAt(CGPoint c) {
    // Takes a content point. The square is asked first, and a miss on it falls through to the
    // compass; a point on neither tool is an ordinary finger stroke.
    if (squareView && squareView->onBoard) {
        switch (squareView->hitTest(squareView->toOwn(c))) {
            case QVTSquareView::Hit::none: break;
            case QVTSquareView::Hit::square: return Grip::squareEdge;
            case QVTSquareView::Hit::moveArea: return Grip::squareMove;
            case QVTSquareView::Hit::rotateHandle: return Grip::squareRotate;
            case QVTSquareView::Hit::scaleHandle: return Grip::squareScale;
            case QVTSquareView::Hit::closeButton: return Grip::squareClose;
        }
    }
    if (compassView && compassView->onBoard) {
        switch (compassView->hitPart(compassView->toOwn(c))) {
            case QVTCompassView::Part::none: break;
            case QVTCompassView::Part::cap:
            case QVTCompassView::Part::needleLeg: return Grip::compassMove;
            case QVTCompassView::Part::penLeg: return Grip::compassTurn;
            case QVTCompassView::Part::radiusHandle: return Grip::compassRadius;
            case QVTCompassView::Part::penZone: return Grip::compassDraw;
            case QVTCompassView::Part::closeButton: return Grip::compassClose;
        }
    }
    return Grip::finger;
}

void QVTDrawView::workGrip(Grip grip, CGPoint c, UITouchPhase phase, CGPoint& last) {
    const bool began = phase == UITouchPhase::Began;
    const bool ended = phase == UITouchPhase::Ended || phase == UITouchPhase::Cancelled;
    // Tools want the movement since the last event. The first event has none, and `last` is
    // updated before the switch so that early returns do not leave it stale.
    const CGPoint step = began ? CGPoint{} : CGPoint{c.x - last.x, c.y - last.y};
    last = c;
    const CGRect before = squareView ? squareView->coveredRect() : compassView ? compassView->coveredRect() : CGRect::null();
    switch (grip) {
        case Grip::none:
            return;
        case Grip::finger: {
            // A tool stroke owns the board until it ends.
            if (squareOping_ || compassOping_) return;
            auto d = touchEventDelegate.lock();
            if (!d) return;
            if (began) d->touchesBegan(c);
            else if (ended) d->touchesEnded(c);
            else d->touchesMoved(c);
            return;
        }
        case Grip::squareEdge:
            if (!squareView) return;
            // If the square reports no end of its own, the start point is passed back as the end.
            // That counts as a stroke that did not move, so squareOping_ is cleared and no line is
            // sent.
            if (began) squareView->touchesBegan(c);
            else if (ended) squareView->touchesEnded(c);
            else squareView->touchesMoved(c);
            // An edge stroke whose end found no edge still ends: the board is free again.
            if (ended && squareOping_) QVTSquareViewtouchesEndedWithPoint(squareStartPoint_);
            break;
        case Grip::squareMove:
            if (squareView && !began) squareView->moveWithTranslation(step, squareView->toOwn(c));
            break;
        case Grip::squareRotate:
            if (squareView && !began && !ended) squareView->rotateWithFinger(c);
            break;
        case Grip::squareScale:
            if (!squareView) return;
            if (began) squareView->scaleBegan();
            else if (ended) squareView->scaleEnded();
            else {
                // Keeps only the part of the step along the square's own y axis. At a rotation of
                // pi/2, a step of (-5, 0) counts as 5.
                const double a = squareView->rotateAngle;
                squareView->scaleChanged(-step.x * std::sin(a) + step.y * std::cos(a));
            }
            break;
        case Grip::squareClose:
            // Closes only when the finger lifts while still on the button, so sliding off it or a
            // cancelled touch leaves the square open.
            if (squareView && ended && phase != UITouchPhase::Cancelled && squareView->hitTest(squareView->toOwn(c)) == QVTSquareView::Hit::closeButton)
                squareView->closeBtnClick();
            break;
        case Grip::compassMove:
            if (compassView && !began) compassView->moveWithTranslation(step);
            break;
        case Grip::compassTurn:
            if (compassView && !began && !ended) compassView->rotateWithFinger(c);
            break;
        case Grip::compassRadius:
            if (compassView && !began) {
                // Turns the step into the compass's own coordinates, where the radius runs along
                // x. At a rotation of pi/2, a step of (0, 5) opens it by 5.
                const double a = compassView->rotation();
                compassView->dragWithTranslation({step.x * std::cos(a) + step.y * std::sin(a), -step.x * std::sin(a) + step.y * std::cos(a)});
            }
            break;
        case Grip::compassDraw:
            if (!compassView) return;
            // A cancelled touch is passed on as ended. The compass does nothing on its own
            // cancelled phase, so compassOping_ would stay set and block finger strokes.
            compassView->drawWithFinger(began ? QVTCompassView::Phase::began
                                        : phase == UITouchPhase::Cancelled ? QVTCompassView::Phase::ended
                                        : ended                            ? QVTCompassView::Phase::ended
                                                                           : QVTCompassView::Phase::changed,
                                        c);
            break;
        case Grip::compassClose:
            if (compassView && ended && phase != UITouchPhase::Cancelled && compassView->hitPart(compassView->toOwn(c)) == QVTCompassView::Part::closeButton)
                compassView->capBtnClick();
            break;
    }
    // The tool moved, turned or closed: what it covered and covers now is drawn again.
    CGRect after = squareView ? squareView->coveredRect() : compassView ? compassView->coveredRect() : CGRect::null();
    // The old area is included so that the tool's former picture is wiped; if only one of the two
    // exists, that one is used.
    if (!before.isNull()) after = after.isNull() ? before : after.unionWith(before);
    if (!after.isNull()) refreshRect(after);
}

void QVTDrawView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    // One touch at a time works the board; others are ignored until it ends or is cancelled.
    if (touches.empty() || gripTouch_) return;
    const auto& touch = touches.front();
    // Pictures and the tools' own views keep their touches.
    if (auto hit = touch->view(); hit && hit.get() != this && std::dynamic_pointer_cast<UIImageView>(hit)) return;
    const CGPoint c = convertPointToVirtualData(touch->locationInView(this));
    // Chosen once for the whole touch, so a finger that slides off a handle keeps working the same
    // handle.
    grip_ = gripAt(c);
    // Kept as a raw pointer and used in these handlers only to recognise the touch again.
    gripTouch_ = touch.get();
    workGrip(grip_, c, UITouchPhase::Began, gripLast_);
}

void QVTDrawView::touchesMoved(const UITouchSet& touches, UIEvent*) {
    for (const auto& touch : touches)
        if (touch.get() == gripTouch_)
            workGrip(grip_, convertPointToVirtualData(touch->locationInView(this)), UITouchPhase::Moved, gripLast_);
}

void QVTDrawView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    for (const auto& touch : touches)
        if (touch.get() == gripTouch_) {
            // The last step is worked before the grip is cleared, because the tool still needs its
            // end event.
            workGrip(grip_, convertPointToVirtualData(touch->locationInView(this)), UITouchPhase::Ended, gripLast_);
            grip_ = Grip::none;
            gripTouch_ = nullptr;
        }
}

void QVTDrawView::touchesCancelled(const UITouchSet& touches, UIEvent*) {
    for (const auto& touch : touches)
        if (touch.get() == gripTouch_) {
            // Goes the same way as an end, but the Cancelled phase keeps the close buttons from
            // acting.
            workGrip(grip_, convertPointToVirtualData(touch->locationInView(this)), UITouchPhase::Cancelled, gripLast_);
            grip_ = Grip::none;
            gripTouch_ = nullptr;
        }
}

void QVTDrawView::installToolParts() {
    // The parts are built once and stay for the life of the list, whichever tool is on the board.
    if (!parts_.empty()) return;
    // The parts are owned by this view, so they get a weak reference back; a strong one would form
    // a cycle.
    auto self = weakSelf();
    auto add = [&](std::shared_ptr<QVTToolPartView> part) {
        // Each part covers the whole view and grows with it. addSubview puts a new part above the
        // earlier ones, so the order of the calls below is their stacking order.
        part->setFrame(bounds());
        part->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        addSubview(part);
        parts_.push_back(std::move(part));
    };
    add(std::make_shared<QVTDragView>(self));
    add(std::make_shared<QVTSquareOpView>(self, Grip::squareScale));
    add(std::make_shared<QVTSquareOpView>(self, Grip::squareRotate));
    add(std::make_shared<QVTToolPartView>(self, Grip::squareClose));
    add(std::make_shared<QVTCapView>(self));
    add(std::make_shared<QVTLeftView>(self));
    add(std::make_shared<QVTRightView>(self));
    add(std::make_shared<QVTCompassDragView>(self));
    add(std::make_shared<QVTCompassDrawView>(self));
    add(std::make_shared<QVTToolPartView>(self, Grip::compassClose));
}

std::shared_ptr<UIView> QVTDrawView::hitTest(CGPoint point, UIEvent* event) {
    // Built on the first hit test with a tool present, since weakSelf does not work in the
    // constructor. It must come before the base call, which searches the subviews.
    if ((squareView || compassView) && parts_.empty()) installToolParts();
    return UIView::hitTest(point, event);
}

// The tools lie on the content: their points are content points; strokes along them go on in whole
// points, as the other participants' boards place them.
namespace {
// Cuts toward zero: (10.9, -3.7) becomes (10, -3).
CGPoint wholePoint(CGPoint p) { return {std::trunc(p.x), std::trunc(p.y)}; }
}  // namespace

void QVTDrawView::QVTSquareViewtouchesBeganWithPoint(CGPoint point) {
    // While this is set, workGrip drops finger events, so two strokes cannot mix.
    squareOping_ = true;
    squareStartPoint_ = wholePoint(point);
    if (auto d = touchEventDelegate.lock()) d->touchesDrawLineBeganPoint(squareStartPoint_);
}

void QVTDrawView::QVTSquareViewtouchesMovedWithPoint(CGPoint point) {
    if (auto d = touchEventDelegate.lock()) d->touchesDrawLineMovedPoint(wholePoint(point));
}

void QVTDrawView::QVTSquareViewtouchesEndedWithPoint(CGPoint point) {
    // Compared after cutting to whole points: a stroke from x = 10.2 to 10.9 on the same row
    // starts and ends at 10 and sends no line.
    const CGPoint end = wholePoint(point);
    // An edge stroke that did not move is no line.
    if (auto d = touchEventDelegate.lock(); d && !(end == squareStartPoint_))
        d->touchesDrawLineEndedStartPoint(squareStartPoint_, end);
    // Cleared even when the delegate is gone, otherwise finger strokes would stay blocked.
    squareOping_ = false;
}

void QVTDrawView::QVTCompassPenViewtouchesBeganWithCenterPoint(CGPoint center, double radius, double startAngle) {
    compassOping_ = true;
    // Only the centre is cut to whole points; the radius and the angle go on as the compass gave
    // them.
    if (auto d = touchEventDelegate.lock()) d->touchesDrawCompassLineBeganWithCenterPoint(wholePoint(center), radius, startAngle);
}

void QVTDrawView::QVTCompassPenViewtouchesMovedWithCenterPoint(CGPoint center, double radius, double startAngle,
                                                               double endAngle) {
    if (auto d = touchEventDelegate.lock())
        d->touchesDrawCompassLineMovedWithCenterPoint(wholePoint(center), radius, startAngle, endAngle);
}

void QVTDrawView::QVTCompassPenViewtouchesLineEndedWithEndPoint(CGPoint endPoint, CGPoint center, double radius,
                                                                double startAngle, double endAngle) {
    // endPoint is in the compass's own coordinates, unlike the centre, and is passed on unchanged.
    if (auto d = touchEventDelegate.lock())
        d->touchesDrawCompassLineEndedWithEndPoint(endPoint, wholePoint(center), radius, startAngle, endAngle);
    compassOping_ = false;
}

// Sets the shared pen state, then draws by type. Bad or incomplete data leaves the switch through
// break rather than return, so the dash is still reset at the end.
void QVTDrawView::drawLine(CGContext& cg, QVTLineObject& line) {
    const double width = getRealWidthWithLineObject(line);
    const bool dashed = line.dottedLineLength != 0;
    cg.setLineCap(CGLineCap::Round);
    if (dashed) cg.setLineDash(0, std::vector<CGFloat>{line.dottedLineLength, line.dottedLineLength2});
    const CGColor color = colorWithHex(line.strokeColor);
    cg.setStrokeColorWithColor(color);
    cg.setFillColorWithColor(color);
    cg.setLineWidth(width);
    // Gives view points. It does not check the index or a null entry, so each case tests n before
    // using it.
    auto point = [&](std::size_t i) { return getRealPointWithOriginPoint(line.pointList[i]->doodlePoint, line); };
    const std::size_t n = line.pointList.size();
    switch (line.drawType) {
        case kQVTDrawTypePen:
            drawPen(cg, line, width);
            break;
        case kQVTDrawTypeLine:
        case kQVTDrawTypeDottedLine: {
            // Only the first and last points count; points between them are ignored.
            if (n < 2) break;
            const CGPoint a = point(0), b = point(n - 1);
            if (!finite(a) || !finite(b)) break;
            // Round caps would lengthen each dash by half the line width at both ends and fill the
            // gaps.
            if (dashed || line.drawType == kQVTDrawTypeDottedLine) cg.setLineCap(CGLineCap::Butt);
            // Replaces the line's own dash lengths with the view's dottedLengths. The phase
            // follows the start's x in the view.
            if (line.drawType == kQVTDrawTypeDottedLine)
                cg.setLineDash(a.x, std::vector<CGFloat>(dottedLengths.begin(), dottedLengths.end()));
            cg.beginPath();
            cg.moveToPoint(a);
            cg.addLineToPoint(b);
            cg.strokePath();
            break;
        }
        case kQVTDrawTypeArrow: {
            if (n < 2) break;
            const CGPoint t = point(0), h = point(n - 1);
            if (!finite(t) || !finite(h)) break;
            if (dashed) cg.setLineCap(CGLineCap::Butt);
            cg.beginPath();
            cg.moveToPoint(t);
            cg.addLineToPoint(h);
            cg.strokePath();
            // Only the shaft is dashed; the head is drawn solid.
            cg.setLineDash(0, std::vector<CGFloat>{});
            cg.setLineCap(CGLineCap::Round);
            auto [b1, b2] = QVTArrowBarbs(t, h, 20);
            cg.beginPath();
            cg.moveToPoint(h);
            cg.addLineToPoint(b1);
            cg.addLineToPoint(b2);
            cg.closePath();
            cg.drawPath(CGPathDrawingMode::FillStroke);
            break;
        }
        case kQVTDrawTypeTriangle: {
            const CGPoint c = n ? line.pointList[0]->doodlePoint : CGPoint{};
            // The corners are worked out again at each draw and stored in the line, so drawing a
            // triangle changes its drawGrapPointList.
            line.drawGrapPointList = QVTDoodlePointCoder::decodeTriangleWithCenterPoint(c, line.grapWidth, line.grapHeight);
            const CGPoint a = getRealPointWithOriginPoint(line.drawGrapPointList[0]->doodlePoint, line);
            const CGPoint b = getRealPointWithOriginPoint(line.drawGrapPointList[1]->doodlePoint, line);
            if (!finite(a) || !finite(b)) break;
            if (dashed) cg.setLineCap(CGLineCap::Butt);
            cg.beginPath();
            cg.moveToPoint(a);
            cg.addLineToPoint(b);
            // The third corner mirrors b across the vertical through a: with a.x = 50 and b.x = 30
            // it lies at x = 70, level with b.
            cg.addLineToPoint({2 * a.x - b.x, b.y});
            cg.closePath();
            cg.strokePath();
            break;
        }
        case kQVTDrawTypeRectangle:
        case kQVTDrawTypeEllipse: {
            if (line.drawRect == CGRect{} || !std::isfinite(width)) break;
            // Moves the outline inward by half the pen so that its outer edge meets drawRect. A
            // box 100 wide with a pen of 4 is stroked 96 wide, starting 2 in. drawRect already
            // holds content points, so only the offset is subtracted.
            CGRect r{{line.drawRect.origin.x + width / 2 - contentOffset_.x, line.drawRect.origin.y + width / 2 - contentOffset_.y},
                     {line.drawRect.size.width - width, line.drawRect.size.height - width}};
            if (dashed) cg.setLineCap(CGLineCap::Butt);
            if (line.drawType == kQVTDrawTypeRectangle) cg.strokeRect(r);
            else cg.strokeEllipseInRect(r);
            break;
        }
        case kQVTDrawTypeArc: {
            if (line.drawRect == CGRect{} || line.imageUrl.empty() || n < 2) break;
            // For arcs imageUrl holds the start angle and the sweep, joined by exactly one
            // underscore; text with none or several is not drawn.
            const auto sep = line.imageUrl.find('_');
            if (sep == std::string::npos || line.imageUrl.find('_', sep + 1) != std::string::npos) break;
            char* end = nullptr;
            const double a = std::strtod(line.imageUrl.c_str(), &end);
            const double w = std::strtod(line.imageUrl.c_str() + sep + 1, &end);
            const CGPoint c = point(0);
            // The second point is not a position: its x is the radius in board units.
            const double radius = line.pointList[1]->doodlePoint.x * contentSize_.width / line.originSuperWidth;
            if (!finite(c) || !std::isfinite(radius) || !std::isfinite(a) || !std::isfinite(w)) break;
            const double rad = std::numbers::pi / 180;
            cg.beginPath();
            // Stored angles run anticlockwise and are subtracted from 360 for the context. "90_45"
            // runs from 270 to 225 degrees, and the sign of the sweep picks the direction.
            cg.addArc(c.x, c.y, std::abs(radius), (360 - a) * rad, (360 - (a + w)) * rad, w > 0 ? 1 : 0);
            cg.strokePath();
            break;
        }
        case kQVTDrawTypeImage:
            drawPicture(cg, line);
            break;
        case kQVTDrawTypeText:
            drawText(cg, line);
            break;
        default:
            break;
    }
    cg.setLineDash(0, std::vector<CGFloat>{});
}

bool QVTDrawView::BoardClip::meets(const CGRect& r) const {
    if (all) return true;
    if (r.isNull()) return false;
    // Touching edges count as meeting, so the flat box of a level or upright stroke is not lost.
    return r.origin.x <= x1 && r.origin.x + r.size.width >= x0 && r.origin.y <= y1 && r.origin.y + r.size.height >= y0;
}

// Brings the clip into board units, so stored points can be compared without converting each one.
QVTDrawView::BoardClip QVTDrawView::boardClip(const QVTLineObject& line, double width) const {
    BoardClip clip;
    const double s = contentSize_.width / line.originSuperWidth;
    // Without a usable clip or scale it returns before `all` is cleared, and nothing is skipped.
    if (clipContent_.isNull() || !std::isfinite(s) || !(s > 0) || !std::isfinite(width)) return clip;
    // Half the pen plus a pixel of antialiasing each side.
    const double margin = (std::abs(width) / 2 + 2) / s;
    clip.all = false;
    clip.x0 = clipContent_.minX() / s - margin;
    clip.y0 = clipContent_.minY() / s - margin;
    clip.x1 = clipContent_.maxX() / s + margin;
    clip.y1 = clipContent_.maxY() / s + margin;
    return clip;
}

bool QVTDrawView::penMeetsClip(const QVTLineObject& line) const {
    const BoardClip clip = boardClip(line, getRealWidthWithLineObject(line));
    if (clip.all) return true;
    // Looks at chunk boxes rather than points, which keeps the test cheap for long strokes. A
    // match means only that the stroke may show; drawPen sorts out the pieces.
    for (const CGRect& r : line.pointChunkBounds())
        if (clip.meets(r)) return true;
    return false;
}

// Smooths the stroke by joining midpoints. For points A, B, C it draws a straight piece from A to
// the middle of AB, a curve from there to the middle of BC with B as control point, and a straight
// piece to C. Neighbouring pieces meet at a midpoint with the same direction, so no corner shows.
void QVTDrawView::drawPen(CGContext& cg, const QVTLineObject& line, double width) {
    const std::size_t n = line.pointList.size();
    if (n == 0) return;
    const CGPoint b0 = line.pointList[0]->doodlePoint;
    bool dot = n == 1;
    if (n == 2) {
        const CGPoint b1 = line.pointList[1]->doodlePoint;
        // Two points at most 1 board unit apart, adding both axes, are drawn as a dot as wide as
        // the pen.
        dot = b0 == b1 || std::abs(b1.x - b0.x) + std::abs(b1.y - b0.y) <= 1;
    }
    auto v = [&](std::size_t i) { return getRealPointWithOriginPoint(line.pointList[i]->doodlePoint, line); };
    if (dot) {
        const CGPoint p = v(0);
        if (!finite(p) || !std::isfinite(width)) return;
        cg.fillEllipseInRect({{p.x - width / 2, p.y - width / 2}, {width, width}});
        return;
    }
    // A long line mostly lies outside a small redraw: skip whole chunks of points, then single pieces,
    // whose box misses the clip. Each piece lies within the box of the points it is built from.
    const BoardClip clip = boardClip(line, width);
    const auto& chunks = line.pointChunkBounds();
    auto pieceMeets = [&](std::size_t lo, std::size_t hi) {
        if (clip.all) return true;
        // Only the chunk of the first point is looked up, so a chunk's box must also cover the
        // pieces that start in it and reach into the next one.
        if (!clip.meets(chunks[lo / QVTLineObject::kPointChunk])) return false;
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (std::size_t i = lo; i <= hi; ++i) {
            const CGPoint p = line.pointList[i]->doodlePoint;
            // A piece with a non-finite point cannot be drawn, so it counts as outside.
            if (!finite(p)) return false;
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        return clip.meets({{x0, y0}, {x1 - x0, y1 - y0}});
    };
    // Each piece is a path of its own, so a bad point costs only the pieces that use it and not
    // the rest of the stroke.
    auto stroke = [&](std::initializer_list<CGPoint> pts, const std::function<void()>& path) {
        for (const auto& p : pts)
            if (!finite(p)) return;
        cg.beginPath();
        path();
        cg.strokePath();
    };
    if (pieceMeets(0, 1)) {
        const CGPoint a = v(0), m = mid(a, v(1));
        stroke({a, m}, [&] {
            cg.moveToPoint(a);
            cg.addLineToPoint(m);
        });
    }
    for (std::size_t k = 0; k + 2 < n; ++k) {
        if (!clip.all && k % QVTLineObject::kPointChunk == 0 && !clip.meets(chunks[k / QVTLineObject::kPointChunk])) {
            // Stops one short because the loop adds the last step. If a chunk held 64 points, k =
            // 64 would become 127 and go on at 128.
            k += QVTLineObject::kPointChunk - 1;
            continue;
        }
        if (!pieceMeets(k, k + 2)) continue;
        const CGPoint a = v(k), b = v(k + 1), c = v(k + 2);
        const CGPoint m0 = mid(a, b), m1 = mid(b, c);
        stroke({m0, b, m1}, [&] {
            cg.moveToPoint(m0);
            cg.addQuadCurveToPoint(b.x, b.y, m1.x, m1.y);
        });
    }
    // A single point has already returned as a dot, so n is at least 2 and n - 2 cannot wrap
    // around.
    if (pieceMeets(n - 2, n - 1)) {
        const CGPoint a = v(n - 2), b = v(n - 1), m = mid(a, b);
        stroke({m, b}, [&] {
            cg.moveToPoint(m);
            cg.addLineToPoint(b);
        });
    }
}

void QVTDrawView::drawText(CGContext&, const QVTLineObject& line) {
    const std::size_t n = line.pointList.size();
    if (n == 0 || line.text.empty()) return;
    const double s = contentSize_.width / line.originSuperWidth;
    double fontSize = getRealFontSizeWithLineObject(line);
    if (!std::isfinite(s) || !std::isfinite(fontSize) || fontSize <= 0) return;
    const auto chars = utf8Characters(line.text);
    const CGPoint last = line.pointList.back()->doodlePoint;
    // An extended text has one point for each character, then one whose y is the line height, then
    // the marker. "ab" needs four points; with any other count the text is drawn in one piece from
    // its first point.
    const bool extended = last.x == kExtendedTextMarker && last.y == kExtendedTextMarker && n == chars.size() + 2;
    if (extended) {
        const double target = line.pointList[n - 2]->doodlePoint.y * s;
        if (!std::isfinite(target) || target <= 0) return;
        // Line height grows with the font size: aim at it directly, then settle by a few steps.
        const double unit = UIFont::systemFontOfSize(100).lineHeight() / 100;
        // With a target of 30 and a line height of 1.2 per unit of size, the search starts at 25.
        if (unit > 0) fontSize = std::max(1.0, std::floor(target / unit));
        // Grows until the line is tall enough, then shrinks while it is too tall. Both loops stop
        // after 64 steps, so a font whose height does not follow its size cannot hang the drawing.
        for (int i = 0; i < 64 && UIFont::systemFontOfSize(fontSize).lineHeight() < target; ++i) fontSize += 1;
        for (int i = 0; i < 64 && fontSize > 1 && UIFont::systemFontOfSize(fontSize).lineHeight() > target; ++i) fontSize -= 1;
    }
    NSTextAttributes attributes;
    attributes.font = UIFont::systemFontOfSize(fontSize);
    attributes.foregroundColor = colorWithHex(line.strokeColor);
    auto drawPiece = [&](const std::string& text, CGPoint at) {
        if (!finite(at)) return;
        // The space left to the right and below limits the text, so long text wraps; where nothing
        // is left, nothing is drawn.
        const CGSize room{contentSize_.width - at.x, contentSize_.height - at.y};
        if (!(room.width > 0) || !(room.height > 0)) return;
        const CGRect box = NSStringDrawing::boundingRectWithSize(text, room, NSStringDrawingUsesLineFragmentOrigin, attributes);
        NSStringDrawing::drawInRect(text, {at, box.size}, attributes);
    };
    if (!extended) {
        drawPiece(line.text, getRealPointWithOriginPoint(line.pointList[0]->doodlePoint, line));
        return;
    }
    const CGPoint p0 = line.pointList[0]->doodlePoint;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        CGPoint board = p0;
        // Later points are offsets from the first one, not positions: with p0 = (100, 50), an
        // entry of (12, 0) puts its character at (112, 50).
        if (i > 0) board = {p0.x + line.pointList[i]->doodlePoint.x, p0.y + line.pointList[i]->doodlePoint.y};
        drawPiece(chars[i], getRealPointWithOriginPoint(board, line));
    }
}

std::shared_ptr<UIImage> QVTDrawView::placeholder() {
    // The library's own loading picture; a drawn grey box when the resources are not installed.
    if (!placeholder_) placeholder_ = UIImage::imageNamed("doodleImageLoading", ImageBundle::framework());
    // Whichever picture is chosen stays in placeholder_, so the grey box is drawn once and then
    // shared by all lines.
    if (!placeholder_ || placeholder_->isEmpty()) {
        UIGraphicsImageRendererFormat format;
        format.scale = 1;
        UIGraphicsImageRenderer renderer({48, 36}, format);
        placeholder_ = renderer.imageWithActions([](UIGraphicsImageRendererContext& ctx) {
            auto& cg = ctx.CGContext();
            cg.setFillColorWithColor({0.9, 0.9, 0.9, 1});
            cg.fillRect({{0, 0}, {48, 36}});
            cg.setStrokeColorWithColor({0.6, 0.6, 0.6, 1});
            cg.setLineWidth(2);
            cg.strokeRect({{1, 1}, {46, 34}});
        });
    }
    return placeholder_;
}

void QVTDrawView::drawPicture(CGContext& cg, QVTLineObject& line) {
    if (line.imageUrl.empty() || line.drawRect == CGRect{}) return;
    const CGRect target = line.drawRect.offsetBy(-contentOffset_.x, -contentOffset_.y);
    // The cast is unchecked: line.image must hold a UIImage or nothing.
    auto image = std::static_pointer_cast<UIImage>(line.image);
    if (!image) {
        // Storing the placeholder does not hold back the real picture, since drawRect decides by
        // loads_ and not by line.image.
        line.image = placeholder();
        cg.drawImage(target, *placeholder());
        return;
    }
    // The picture at its own size, rotated about the centre of its rotated box.
    const double scale = contentSize_.width / line.originSuperWidth;
    // drawRect is the box around the rotated picture, so the picture's own size comes from
    // grapWidth and grapHeight. A 40 by 20 picture turned a quarter has a box of 20 by 40 but is
    // drawn 40 by 20 about the same centre.
    const double iw = line.grapWidth * scale, ih = line.grapHeight * scale;
    if (!std::isfinite(iw) || !std::isfinite(ih) || iw <= 0 || ih <= 0) return;
    // Passed to the context as it is, so picture angles are in radians, while compass records use
    // degrees.
    const double a = line.angle;
    cg.saveGState();
    cg.translateCTM(target.midX(), target.midY());
    cg.rotateCTM(a);
    cg.drawImage({{-iw / 2, -ih / 2}, {iw, ih}}, *image);
    cg.restoreGState();
}

void QVTDrawView::loadPicture(const QVTLinePtr& line) {
    auto& load = loads_[line->keyName()];
    if (!isHttpURL(line->imageUrl)) {
        QVT_LOG_INFO(QVTDoodleLogger::sharedLogger(), "图片加载失败：not an http(s) address");
        // Uses up all attempts at once, so neither a redraw nor a retry looks at this address
        // again.
        load.attempts = kMaxPictureAttempts;
        return;
    }
    // A missing loader returns before the attempt is counted, so a later redraw can still start
    // the load.
    if (!imageLoader || load.attempts >= kMaxPictureAttempts) return;
    ++load.attempts;
    // Set before the request, because a loader that answers at once clears it inside the call.
    load.pending = true;
    // The view is held weakly and the line strongly: an answer that comes after the view is gone
    // is dropped, while the line stays valid until then.
    imageLoader->loadImage(line->imageUrl, [weak = weakSelf(), line](std::shared_ptr<UIImage> image,
                                                                          const std::string& error) {
        auto self = weak.lock();
        if (!self) return;
        // Looked up again through the live view; a captured reference would dangle once the view
        // was destroyed.
        auto& state = self->loads_[line->keyName()];
        state.pending = false;
        // An empty picture counts as a failure and goes on to the retry below.
        if (image && !image->isEmpty()) {
            line->image = image;
            // Drawn on the next turn, as after any change.
            self->refreshRect(line->drawRect);
            return;
        }
        QVT_LOG_INFO(QVTDoodleLogger::sharedLogger(), "图片加载失败：{}", error);
        // After the last attempt no retry is set, and the placeholder stays on the board.
        if (state.attempts >= kMaxPictureAttempts) return;
        auto& clk = clock();
        // The wait doubles with each failure: one, two, then four times kPictureRetryDelay, as far
        // as the attempts allow.
        const double delay = kPictureRetryDelay * std::pow(2.0, state.attempts - 1);
        // The handle is kept so that the destructor can cancel the wait; while it is set, drawRect
        // starts no load of its own.
        state.retry = clk.schedule(clk.now() + delay, self->main_, [weak, line] {
            auto view = weak.lock();
            if (!view) return;
            // The timer has fired, so its handle is dropped before the next attempt, which may
            // store a new one.
            view->loads_[line->keyName()].retry.reset();
            view->loadPicture(line);
        });
    });
}

ImageData QVTDrawView::snapshotPNG() {
    UIGraphicsImageRendererFormat format;
    // One pixel for each point, whatever the screen's own scale.
    format.scale = 1;
    const CGSize size = boundsSize();
    UIGraphicsImageRenderer renderer(size, format);
    return renderer.PNGDataWithActions([&](UIGraphicsImageRendererContext& ctx) {
        auto& cg = ctx.CGContext();
        // drawRect paints no background, so without this fill the empty parts would stay
        // transparent.
        cg.setFillColorWithColor({1, 1, 1, 1});
        cg.fillRect({{0, 0}, size});
        // Takes the same path as the screen, so tools on the board appear in the picture, and
        // pictures not yet tried start loading.
        drawRect(cg, {{0, 0}, size});
    });
}

}  // namespace qvt
