/*
 * Magnifies and moves one view by changing its transform and centre, in small steps, as pinch and
 * drag events arrive. Each handler applies a step, checks the resulting frame against the display
 * and takes the step back if part of the display would show through. Both then reset their
 * recogniser, so the next event reports only the change since this one. The object must be owned
 * by a shared_ptr, because the recognisers reach it through weak pointers.
 */
#include "LiveUI/Shell/Controller/QVTRoomZoom.h"

#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIView.h"

namespace qvt {

QVTRoomZoom::QVTRoomZoom(std::function<CGRect()> screenBounds) : screenBounds_(std::move(screenBounds)) {}

const std::shared_ptr<UIPinchGestureRecognizer>& QVTRoomZoom::pinchGestureRecognizer() {
    if (!pinch_) {
        pinch_ = std::make_shared<UIPinchGestureRecognizer>();
        // The recogniser is owned by this object, so a strong capture in its handler would form a
        // cycle and neither would be freed.
        std::weak_ptr<QVTRoomZoom> weak = weak_from_this();
        pinch_->addTarget([weak](UIGestureRecognizer& r) {
            if (auto self = weak.lock()) self->pinchView(static_cast<UIPinchGestureRecognizer&>(r));
        });
    }
    return pinch_;
}

const std::shared_ptr<UIPanGestureRecognizer>& QVTRoomZoom::panGestureRecognizer() {
    if (!pan_) {
        pan_ = std::make_shared<UIPanGestureRecognizer>();
        std::weak_ptr<QVTRoomZoom> weak = weak_from_this();
        pan_->addTarget([weak](UIGestureRecognizer& r) {
            if (auto self = weak.lock()) self->panView(static_cast<UIPanGestureRecognizer&>(r));
        });
    }
    return pan_;
}

void QVTRoomZoom::addZoomAndMoveGesture(const std::shared_ptr<UIView>& view) {
    view_ = view;
    auto& pinch = pinchGestureRecognizer();
    auto& pan = panGestureRecognizer();
    pinch->delegate = weak_from_this();
    pan->delegate = weak_from_this();
    pan->minimumNumberOfTouches = 2;
    pan->maximumNumberOfTouches = 3;
    // Touches still reach the panes while a gesture is being recognised.
    pinch->cancelsTouchesInView = false;
    pan->cancelsTouchesInView = false;
    view->addGestureRecognizer(pinch);
    view->addGestureRecognizer(pan);
}

void QVTRoomZoom::restoreDefaultZoomSize() {
    scale_ = 1;
    auto view = view_.lock();
    if (!view) return;
    // The transform and anchor are reset before the frame is set, because a view's frame is
    // derived from both.
    view->setTransform(CGAffineTransform::identity());
    view->layer()->setAnchorPoint({0.5, 0.5});
    view->setFrame(screenBounds_());
}

// Moving the anchor shifts the frame, so the centre is moved back by the same amount. For an
// unscaled view 200 wide at x 0, going from 0.5 to 0.25 shifts the frame to 50; the centre then
// goes from 100 to 50 and the frame returns to 0.
void QVTRoomZoom::setAnchorPoint(CGPoint point, UIView& view) {
    const CGRect before = view.frame();
    view.layer()->setAnchorPoint(point);
    const CGRect after = view.frame();
    const CGPoint c = view.center();
    view.setCenter({c.x - (after.origin.x - before.origin.x), c.y - (after.origin.y - before.origin.y)});
}

bool QVTRoomZoom::coversScreen(const CGRect& f) const {
    const CGRect s = screenBounds_();
    return !(f.minX() > 0 || f.minY() > 0 || f.maxX() < s.maxX() || f.maxY() < s.maxY());
}

void QVTRoomZoom::pinchView(UIPinchGestureRecognizer& pinch) {
    auto view = view_.lock();
    if (!view || !zoomEnable_ || pinch.numberOfTouches() < 2) return;
    const double step = pinch.scale();
    // Past the limit the event is ignored; the pinch keeps counting from where it was.
    if (step * scale_ > maxScale_) return;
    scale_ *= step;

    const CGRect b = view->bounds();
    const CGPoint p1 = pinch.locationOfTouch(0, view.get());
    const CGPoint p2 = pinch.locationOfTouch(1, view.get());
    if (b.size.width > 0 && b.size.height > 0)
        setAnchorPoint({(p1.x + p2.x) / 2 / b.size.width, (p1.y + p2.y) / 2 / b.size.height}, *view);

    const auto state = pinch.state();
    if (state != UIGestureRecognizerState::Began && state != UIGestureRecognizerState::Changed) return;
    const CGAffineTransform before = view->transform();
    view->setTransform(before.concat(CGAffineTransform::scale(step, step)));

    const CGRect s = screenBounds_();
    CGRect f = view->frame();
    // True when the view is wider than the display, the only case where sliding it can close a
    // gap. With a display 400 wide and a frame from 20 to 620, the origin is pulled back to 0.
    if (f.maxX() - s.maxX() > f.minX()) {
        if (f.minX() > 0) f.origin.x = 0;
        if (f.maxX() < s.maxX()) f.origin.x = s.maxX() - f.size.width;
    }
    if (f.maxY() - s.maxY() > f.minY()) {
        if (f.minY() > 0) f.origin.y = 0;
        if (f.maxY() < s.maxY()) f.origin.y = s.maxY() - f.size.height;
    }
    if (f.origin.x != view->frame().origin.x || f.origin.y != view->frame().origin.y) {
        const CGPoint c = view->center();
        view->setCenter({c.x + f.origin.x - view->frame().origin.x, c.y + f.origin.y - view->frame().origin.y});
    }
    // This is what stops shrinking below normal size: at scale 1 a step of 0.9 turns 400 into 360,
    // which cannot cover the display, so transform and scale are both restored.
    if (!coversScreen(view->frame())) {
        view->setTransform(before);
        scale_ /= step;
    }
    pinch.setScale(1);
}

void QVTRoomZoom::panView(UIPanGestureRecognizer& pan) {
    auto view = view_.lock();
    if (!view || !zoomEnable_) return;
    const auto state = pan.state();
    if (state != UIGestureRecognizerState::Began && state != UIGestureRecognizerState::Changed) return;
    auto super = view->superview();
    // Measured in the superview because the centre is expressed in its coordinates.
    const CGPoint t = pan.translationInView(super ? super.get() : view.get());
    const CGPoint c = view->center();
    view->setCenter({c.x + t.x, c.y + t.y});
    // The whole move is undone, so a diagonal drag that crosses one edge moves along neither axis.
    if (!coversScreen(view->frame())) view->setCenter(c);
    pan.setTranslation({0, 0}, super ? super.get() : view.get());
}

}  // namespace qvt
