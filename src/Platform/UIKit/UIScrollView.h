#pragma once

#include "Platform/UIKit/UIView.h"

#include <memory>

namespace qvt {

class UIScrollView;
class UIPanGestureRecognizer;
class UITapGestureRecognizer;
class UIPinchGestureRecognizer;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(UIScrollView& scrollView) { (void)scrollView; }
    // `targetContentOffset` is where the scroll will come to rest; the delegate may move it.
    virtual void scrollViewWillEndDragging(UIScrollView& scrollView, CGPoint velocity, CGPoint& targetContentOffset) {
        (void)scrollView, (void)velocity, (void)targetContentOffset;
    }
    virtual void scrollViewDidEndDragging(UIScrollView& scrollView, bool willDecelerate) { (void)scrollView, (void)willDecelerate; }
    virtual void scrollViewWillBeginDecelerating(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDecelerating(UIScrollView& scrollView) { (void)scrollView; }
    // After setContentOffset(…, true) or a scroll to a row or item with animation.
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) { (void)scrollView; }
    // The view that zooms; none (the default) means the scroll view does not zoom.
    virtual std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView& scrollView) { (void)scrollView; return nullptr; }
    virtual void scrollViewWillBeginZooming(UIScrollView& scrollView, UIView* view) { (void)scrollView, (void)view; }
    virtual void scrollViewDidZoom(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndZooming(UIScrollView& scrollView, UIView* view, CGFloat scale) { (void)scrollView, (void)view, (void)scale; }
};

// A view whose bounds origin (the content offset) moves over a larger content. A pan of the user scrolls
// it; a pinch zooms the delegate's zooming view between the minimum and maximum scale. Without bouncing
// the offset stays within the content (plus insets); with it a drag may pull past the edge by half the
// distance and the content springs back when the finger lifts. With paging the scroll comes to rest on a
// multiple of the bounds size. Ends of scrolls animate on the clock (kScrollAnimationDuration).
class UIScrollView : public UIView {
public:
    static constexpr TimeInterval kScrollAnimationDuration = 0.3;
    // A lift faster than this (points per second) carries on to the next page.
    static constexpr CGFloat kPagingFlickVelocity = 300;

    explicit UIScrollView(const CGRect& frame = CGRectZero);
    ~UIScrollView() override;

    void setDelegate(std::weak_ptr<UIScrollViewDelegate> delegate) { scrollDelegate_ = std::move(delegate); }
    std::shared_ptr<UIScrollViewDelegate> delegate() const { return scrollDelegate_.lock(); }

    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize size);
    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint offset);
    // Animated: moves on the clock, then scrollViewDidEndScrollingAnimation.
    void setContentOffset(CGPoint offset, bool animated);
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets insets);
    UIEdgeInsets adjustedContentInset() const { return contentInset_; }
    // The offsets the content may rest at: from minus the top/left inset to the content's far edge plus
    // the bottom/right inset, less the bounds.
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;
    // Brings `rect` (content coordinates) into view with the least movement.
    void scrollRectToVisible(const CGRect& rect, bool animated);

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool paging) { pagingEnabled_ = paging; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool b) { scrollsToTop_ = b; }
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool b) { delaysContentTouches_ = b; }

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    // ---- Zoom ----
    CGFloat minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(CGFloat scale);
    CGFloat maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(CGFloat scale);
    CGFloat zoomScale() const { return zoomScale_; }
    // Clamped to the minimum and maximum; scales the zooming view about its top-left corner and the
    // content size with it; the offset keeps the same content point at the centre of the bounds.
    void setZoomScale(CGFloat scale, bool animated = false);
    bool isZooming() const { return zooming_; }
    bool bouncesZoom() const { return bouncesZoom_; }
    void setBouncesZoom(bool b) { bouncesZoom_ = b; }

    const std::shared_ptr<UIPanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    const std::shared_ptr<UIPinchGestureRecognizer>& pinchGestureRecognizer() const { return pinch_; }

    // The wheel moves the offset within the content, as a pan would without bouncing.
    bool wheelScrolled(CGPoint point, CGFloat dx, CGFloat dy) override;

protected:
    // Subclasses that place content by the visible area (tables, collections) hear every offset change.
    virtual void contentOffsetDidChange() {}

private:
    void handlePan();
    void handlePinch();
    void finishScroll(CGPoint target, bool decelerate);
    CGPoint clamped(CGPoint offset) const;
    bool scrollsHorizontally() const;
    bool scrollsVertically() const;
    void applyZoom(CGFloat scale, CGPoint keepCentreAt);
    std::shared_ptr<UIView> zoomingView();

    std::weak_ptr<UIScrollViewDelegate> scrollDelegate_;
    CGSize contentSize_;
    UIEdgeInsets contentInset_;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    bool scrollsToTop_ = true;
    bool delaysContentTouches_ = true;
    bool tracking_ = false;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool zooming_ = false;
    bool bouncesZoom_ = true;
    CGFloat minimumZoomScale_ = 1;
    CGFloat maximumZoomScale_ = 1;
    CGFloat zoomScale_ = 1;
    CGFloat pinchStartScale_ = 1;
    CGPoint dragStartOffset_;
    unsigned scrollGeneration_ = 0;  // a newer scroll end supersedes an older one
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    std::shared_ptr<UIPinchGestureRecognizer> pinch_;
};

using UIScrollViewPtr = std::shared_ptr<UIScrollView>;

}  // namespace qvt
