/*
 * Scrolls and zooms a view by moving its bounds origin, which is the content offset. Pans, the
 * wheel, programmatic scrolls and zooming all end in the one-argument setContentOffset, which
 * changes the bounds, calls the subclass hook and then tells the delegate. handlePan follows the
 * finger, works out a resting offset at the lift and hands it to finishScroll, which sets it or
 * animates to it. Animation completions compare the scrollGeneration_ they captured with the
 * current one, so a superseded scroll reports no end.
 */
#include "Platform/UIKit/UIScrollView.h"

#include "Platform/UIKit/UIGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace qvt {

namespace {

bool finite(CGPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

UIScrollView::UIScrollView(const CGRect& frame) : UIView(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<UIPanGestureRecognizer>();
    pan_->cancelsTouchesInView = true;
    // The action captures a bare this, as no shared pointer to the view exists yet during
    // construction; the destructor has to remove it.
    pan_->addTarget([this](UIGestureRecognizer&) { handlePan(); });
    addGestureRecognizer(pan_);
    pinch_ = std::make_shared<UIPinchGestureRecognizer>();
    pinch_->addTarget([this](UIGestureRecognizer&) { handlePinch(); });
    // Both zoom limits start at 1, so there is no range to pinch through until a limit setter
    // opens one.
    pinch_->setEnabled(false);
    addGestureRecognizer(pinch_);
}

UIScrollView::~UIScrollView() {
    // The recognisers may outlive the view in someone's hands: their actions must not.
    pan_->removeTarget(nullptr);
    pinch_->removeTarget(nullptr);
}

void UIScrollView::setContentSize(CGSize size) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return;
    // A negative side becomes 0: {-5, 300} is stored as {0, 300}. The offset is not clamped again
    // here.
    contentSize_ = {std::max(0.0, size.width), std::max(0.0, size.height)};
}

void UIScrollView::setContentInset(UIEdgeInsets insets) {
    // The offset stays where it is (the content size may not be known yet); the next scroll respects the
    // new insets.
    contentInset_ = insets;
}

// Does not clamp, because a bouncing drag has to store offsets past the edge; callers that need
// the limits use clamped() first.
void UIScrollView::setContentOffset(CGPoint offset) {
    if (!finite(offset)) return;
    const CGRect b = bounds();
    // An unchanged offset ends here, so a delegate that sets the same offset again from
    // scrollViewDidScroll does not recurse.
    if (b.origin.x == offset.x && b.origin.y == offset.y) return;
    setBounds({offset, b.size});
    contentOffsetDidChange();
    if (auto d = scrollDelegate_.lock()) d->scrollViewDidScroll(*this);
}

bool UIScrollView::wheelScrolled(CGPoint point, CGFloat dx, CGFloat dy) {
    (void)point;
    if (!scrollEnabled_ || !std::isfinite(dx) || !std::isfinite(dy)) return false;
    const CGPoint now = contentOffset();
    CGPoint next = now;
    if (scrollsHorizontally()) next.x += dx;
    if (scrollsVertically()) next.y += dy;
    next = clamped(next);
    // At an edge the clamped offset equals the current one: the wheel is reported as unused and a
    // running scroll is not superseded.
    if (next.x == now.x && next.y == now.y) return false;
    ++scrollGeneration_;
    setContentOffset(next);
    return true;
}

void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
    if (!animated) {
        ++scrollGeneration_;
        setContentOffset(offset);
        return;
    }
    // If this scroll takes number 5 and a later one takes 6, the completion of the first finds 5
    // != 6 and returns without calling the delegate.
    const unsigned generation = ++scrollGeneration_;
    // Held weakly, so a pending completion does not keep the view alive.
    std::weak_ptr<UIView> weak = weak_from_this();
    UIView::animateWithDuration(kScrollAnimationDuration, [&] { setContentOffset(offset); }, [weak, generation](bool) {
        auto self = std::static_pointer_cast<UIScrollView>(weak.lock());
        if (!self || self->scrollGeneration_ != generation) return;
        if (auto d = self->scrollDelegate_.lock()) d->scrollViewDidEndScrollingAnimation(*self);
    });
}

CGPoint UIScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

CGPoint UIScrollView::maximumContentOffset() const {
    const CGSize b = bounds().size;
    const CGPoint min = minimumContentOffset();
    // Content smaller than the bounds has no room to scroll: 200 points in 500 without insets
    // gives max(0, -300) = 0. Keeping the maximum at or above the minimum also meets std::clamp's
    // precondition in clamped().
    return {std::max(min.x, contentSize_.width + contentInset_.right - b.width),
            std::max(min.y, contentSize_.height + contentInset_.bottom - b.height)};
}

CGPoint UIScrollView::clamped(CGPoint p) const {
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

// With bounds from 0 to 400, a rect from 500 to 600 lies 200 past the bottom, so the offset
// becomes 600 - 400 = 200. A rect already inside leaves the offset alone, apart from the final
// clamp.
void UIScrollView::scrollRectToVisible(const CGRect& rect, bool animated) {
    const CGRect b = bounds();
    CGPoint o = b.origin;
    if (rect.origin.x < o.x) o.x = rect.origin.x;
    else if (rect.origin.x + rect.size.width > o.x + b.size.width) o.x = rect.origin.x + rect.size.width - b.size.width;
    if (rect.origin.y < o.y) o.y = rect.origin.y;
    else if (rect.origin.y + rect.size.height > o.y + b.size.height) o.y = rect.origin.y + rect.size.height - b.size.height;
    setContentOffset(clamped(o), animated);
}

void UIScrollView::setScrollEnabled(bool enabled) {
    // The wheel checks this flag itself, since it does not go through the pan recogniser; pinching
    // is not affected.
    scrollEnabled_ = enabled;
    pan_->setEnabled(enabled);
}

bool UIScrollView::scrollsHorizontally() const {
    return alwaysBounceHorizontal_ || maximumContentOffset().x > minimumContentOffset().x;
}

bool UIScrollView::scrollsVertically() const {
    return alwaysBounceVertical_ || maximumContentOffset().y > minimumContentOffset().y;
}

void UIScrollView::handlePan() {
    // Delegate callbacks may release the last other reference, so the view holds itself until the
    // handler returns.
    auto keep = shared_from_this();
    const auto state = pan_->state();
    if (state == UIGestureRecognizerState::Began) {
        // Raised before the animations are removed, so a completion that runs during the removal
        // already finds a newer number.
        ++scrollGeneration_;
        layer()->removeAllAnimations();
        tracking_ = dragging_ = true;
        decelerating_ = false;
        // Later steps apply the whole translation to this fixed start, so the halving past an edge
        // does not build up from step to step.
        dragStartOffset_ = contentOffset();
        if (auto d = scrollDelegate_.lock()) d->scrollViewWillBeginDragging(*this);
    }
    if (state == UIGestureRecognizerState::Began || state == UIGestureRecognizerState::Changed) {
        const CGPoint t = pan_->translationInView(this);
        const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
        auto axis = [&](CGFloat start, CGFloat delta, CGFloat min, CGFloat max, bool scrolls) {
            if (!scrolls) return start;
            // Dragging right or down moves the content with the finger, which lowers the offset.
            const CGFloat raw = start - delta;
            if (!bounces_) return std::clamp(raw, min, max);
            // Past an edge the content follows the finger at half the speed.
            if (raw < min) return min - (min - raw) / 2;
            // With a maximum of 600, a raw offset of 700 shows as 650.
            if (raw > max) return max + (raw - max) / 2;
            return raw;
        };
        setContentOffset({axis(dragStartOffset_.x, t.x, lo.x, hi.x, scrollsHorizontally()),
                          axis(dragStartOffset_.y, t.y, lo.y, hi.y, scrollsVertically())});
        return;
    }
    if (state != UIGestureRecognizerState::Ended && state != UIGestureRecognizerState::Cancelled) return;
    tracking_ = dragging_ = false;
    // A cancelled drag has no momentum; it settles from where it is.
    const CGPoint v = state == UIGestureRecognizerState::Ended ? pan_->velocityInView(this) : CGPoint{0, 0};
    const CGPoint now = contentOffset();
    CGPoint target = now;
    if (pagingEnabled_) {
        const CGSize page = bounds().size;
        auto pageAxis = [&](CGFloat start, CGFloat current, CGFloat velocity, CGFloat size) {
            // Without a size there are no pages, and the division below would fail.
            if (size <= 0) return current;
            long index = std::lround(current / size);
            const long from = std::lround(start / size);
            // A flick turns at least one page from where the drag began. With 320-point pages, a
            // drag from 0 to 100 rounds to page 0, but at -500 points per second it becomes max(0,
            // 0 + 1) = 1 and rests at 320.
            if (velocity < -kPagingFlickVelocity) index = std::max(index, from + 1);
            else if (velocity > kPagingFlickVelocity) index = std::min(index, from - 1);
            return static_cast<CGFloat>(index) * size;
        };
        if (scrollsHorizontally()) target.x = pageAxis(dragStartOffset_.x, now.x, v.x, page.width);
        if (scrollsVertically()) target.y = pageAxis(dragStartOffset_.y, now.y, v.y, page.height);
    } else {
        // Momentum: the content runs on about half a second's worth of the lift's speed.
        if (scrollsHorizontally()) target.x -= v.x * 0.5;
        // A lift at -800 points per second from offset 200 aims for 200 + 400 = 600.
        if (scrollsVertically()) target.y -= v.y * 0.5;
    }
    // This is also what springs a pulled edge back: from -40 the target becomes 0, far enough away
    // to be animated.
    target = clamped(target);
    if (auto d = scrollDelegate_.lock()) {
        // The delegate gets the velocity in points per millisecond, with the sign turned to match
        // the offset's direction.
        d->scrollViewWillEndDragging(*this, {-v.x / 1000, -v.y / 1000}, target);
        // The delegate may have moved the target through the reference, so the limits are applied
        // again.
        target = clamped(target);
    }
    const bool decelerate = std::abs(target.x - now.x) > 0.5 || std::abs(target.y - now.y) > 0.5;
    // Locked afresh, since the callback above may have replaced or released the delegate.
    if (auto d = scrollDelegate_.lock()) d->scrollViewDidEndDragging(*this, decelerate);
    finishScroll(target, decelerate);
}

void UIScrollView::finishScroll(CGPoint target, bool decelerate) {
    if (!decelerate) {
        setContentOffset(target);
        return;
    }
    decelerating_ = true;
    if (auto d = scrollDelegate_.lock()) d->scrollViewWillBeginDecelerating(*this);
    // Taken after the callback, so this scroll supersedes an animated one the delegate started
    // there.
    const unsigned generation = ++scrollGeneration_;
    std::weak_ptr<UIView> weak = weak_from_this();
    UIView::animateWithDuration(kScrollAnimationDuration, [&] { setContentOffset(target); }, [weak, generation](bool) {
        auto self = std::static_pointer_cast<UIScrollView>(weak.lock());
        if (!self || self->scrollGeneration_ != generation) return;
        // Cleared first, so the delegate already reads isDecelerating() as false.
        self->decelerating_ = false;
        if (auto d = self->scrollDelegate_.lock()) d->scrollViewDidEndDecelerating(*self);
    });
}

// ---- Zoom ----

std::shared_ptr<UIView> UIScrollView::zoomingView() {
    auto d = scrollDelegate_.lock();
    return d ? d->viewForZoomingInScrollView(*this) : nullptr;
}

void UIScrollView::setMinimumZoomScale(CGFloat scale) {
    if (!std::isfinite(scale) || scale <= 0) return;
    minimumZoomScale_ = scale;
    pinch_->setEnabled(maximumZoomScale_ > minimumZoomScale_);
}

void UIScrollView::setMaximumZoomScale(CGFloat scale) {
    if (!std::isfinite(scale) || scale <= 0) return;
    maximumZoomScale_ = scale;
    pinch_->setEnabled(maximumZoomScale_ > minimumZoomScale_);
}

// keepCentreAt is in unscaled content coordinates, so the same value holds at the old and the new
// scale.
void UIScrollView::applyZoom(CGFloat scale, CGPoint keepCentreAt) {
    auto view = zoomingView();
    if (!view || !std::isfinite(scale) || scale <= 0) return;
    // A transform leaves the bounds alone, so repeated zooms start from the natural size and do
    // not compound.
    const CGSize size = view->bounds().size;
    zoomScale_ = scale;
    view->setTransform(CGAffineTransform::scale(scale, scale));
    view->setFrame({{0, 0}, {size.width * scale, size.height * scale}});
    // Has to come before the offset, because clamped() reads the content size: a point at 100,
    // scaled by 2 in 320-point bounds, gives 200 - 160 = 40.
    setContentSize({size.width * scale, size.height * scale});
    const CGSize b = bounds().size;
    setContentOffset(clamped({keepCentreAt.x * scale - b.width / 2, keepCentreAt.y * scale - b.height / 2}));
    if (auto d = scrollDelegate_.lock()) d->scrollViewDidZoom(*this);
}

void UIScrollView::setZoomScale(CGFloat scale, bool animated) {
    if (!std::isfinite(scale)) return;
    // The upper limit is raised to the minimum if it lies below it, since std::clamp needs ordered
    // bounds.
    scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    const CGRect b = bounds();
    // Divides the current scale out: offset 40 in 320-point bounds at scale 2 gives (40 + 160) / 2
    // = 100.
    const CGPoint centre{(b.origin.x + b.size.width / 2) / zoomScale_, (b.origin.y + b.size.height / 2) / zoomScale_};
    if (animated) {
        UIView::animateWithDuration(kScrollAnimationDuration, [&] { applyZoom(scale, centre); });
    } else {
        applyZoom(scale, centre);
    }
}

void UIScrollView::handlePinch() {
    auto view = zoomingView();
    if (!view) return;
    auto keep = shared_from_this();
    const CGRect b = bounds();
    const CGPoint centre{(b.origin.x + b.size.width / 2) / zoomScale_, (b.origin.y + b.size.height / 2) / zoomScale_};
    switch (pinch_->state()) {
        case UIGestureRecognizerState::Began:
            zooming_ = true;
            // The recogniser's scale is relative to the start of the pinch, so it multiplies this
            // value and not the current scale.
            pinchStartScale_ = zoomScale_;
            if (auto d = scrollDelegate_.lock()) d->scrollViewWillBeginZooming(*this, view.get());
            [[fallthrough]];
        case UIGestureRecognizerState::Changed: {
            // With bouncing the zoom may overshoot its limits a little while the fingers are down.
            const CGFloat slack = bouncesZoom_ ? 1.25 : 1;
            // With limits of 1 and 4, bouncing lets the scale run from 0.8 to 5 during the pinch.
            const CGFloat s = std::clamp(pinchStartScale_ * pinch_->scale(), minimumZoomScale_ / slack, maximumZoomScale_ * slack);
            applyZoom(s, centre);
            break;
        }
        case UIGestureRecognizerState::Ended:
        case UIGestureRecognizerState::Cancelled: {
            zooming_ = false;
            const CGFloat s = std::clamp(zoomScale_, minimumZoomScale_, maximumZoomScale_);
            // An overshoot returns to the nearest limit: 5 with a maximum of 4 animates to 4.
            if (s != zoomScale_) setZoomScale(s, true);
            if (auto d = scrollDelegate_.lock()) d->scrollViewDidEndZooming(*this, view.get(), zoomScale_);
            break;
        }
        default:
            break;
    }
}

}  // namespace qvt
