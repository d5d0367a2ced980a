/*
 * Shows a controller's view in a floating box over a window and takes it away again. Presenting
 * picks a place for the box, builds a full-window layer holding the box and the content, and adds
 * that layer to the window last. Dismissing marks the pop-over as closing and leaves the teardown
 * to a queued step that resets the state before running the completion. Only taps outside lead to
 * the delegate. The object must be owned by a shared_ptr, as closing calls shared_from_this.
 */
#include "Platform/UIKit/UIPopoverController.h"

#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIWindow.h"

#include <algorithm>
#include <cstdio>

namespace qvt {

UIPopoverController::UIPopoverController(std::shared_ptr<UIViewController> content) : content_(std::move(content)) {}

UIPopoverController::~UIPopoverController() {
    // The window's view tree also holds the layer, so without this it would stay on screen and go
    // on catching taps.
    if (layer_) layer_->removeFromSuperview();
}

CGRect UIPopoverController::popoverFrame() const {
    if (!visible_ || !box_) return CGRectZero;
    // A null target view means window coordinates.
    return box_->convertRectToView(box_->bounds(), nullptr);
}

void UIPopoverController::presentPopoverFromRect(CGRect rect, const std::shared_ptr<UIView>& view,
                                                 UIPopoverArrowDirection directions, bool animated) {
    QVT_ASSERT_MAIN_QUEUE();
    (void)animated;  // the box shows at once; its content appears as it enters the window
    auto window = view ? view->window() : nullptr;
    // A null view counts as being in no window.
    if (!window || !content_ || visible_) {
        std::fprintf(stderr, "UIPopoverController: %s\n", visible_ ? "already shown" : "no window to show in");
        return;
    }
    const CGRect b = window->bounds();
    const UIEdgeInsets safe = window->safeAreaInsets();
    const CGRect source = view->convertRectToView(rect, nullptr);
    const CGFloat left = safe.left + kMargin, top = safe.top + kMargin;
    const CGFloat right = b.size.width - safe.right - kMargin, bottom = b.size.height - safe.bottom - kMargin;
    // The box shrinks to the room between the margins. In a 768 by 1024 window with a top inset of
    // 20, that is x 10 to 758 and y 30 to 1014.
    const CGFloat w = std::max<CGFloat>(0, std::min(contentSize_.width, right - left));
    const CGFloat h = std::max<CGFloat>(0, std::min(contentSize_.height, bottom - top));
    const unsigned dirs = directions ? directions : UIPopoverArrowDirectionAny;
    // The inner max keeps the clamp's limits in order when the window is too small for its
    // margins. A 320-wide box around x 100 would start at -60 and is moved to 10.
    const auto clampX = [&](CGFloat x) { return std::clamp(x, left, std::max(left, right - w)); };
    const auto clampY = [&](CGFloat y) { return std::clamp(y, top, std::max(top, bottom - h)); };
    // Used as it stands when no allowed side has room; the box may then cover the source.
    CGPoint origin{clampX(source.midX() - w / 2), clampY(source.midY() - h / 2)};
    // The direction is the arrow's, so Up puts the box below the source. The first allowed side
    // with room wins, in the order below, above, right, left. In that same window, with a source
    // from y 560 to 600 and a box 480 high, below would end at 1090, past 1014, so the box goes
    // above at y 70.
    if ((dirs & UIPopoverArrowDirectionUp) && source.maxY() + kMargin + h <= bottom) {
        origin = {clampX(source.midX() - w / 2), source.maxY() + kMargin};
    } else if ((dirs & UIPopoverArrowDirectionDown) && source.minY() - kMargin - h >= top) {
        origin = {clampX(source.midX() - w / 2), source.minY() - kMargin - h};
    } else if ((dirs & UIPopoverArrowDirectionLeft) && source.maxX() + kMargin + w <= right) {
        origin = {source.maxX() + kMargin, clampY(source.midY() - h / 2)};
    } else if ((dirs & UIPopoverArrowDirectionRight) && source.minX() - kMargin - w >= left) {
        origin = {source.minX() - kMargin - w, clampY(source.midY() - h / 2)};
    }

    layer_ = std::make_shared<UIView>(b);
    layer_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    layer_->setBackgroundColor(UIColor::colorWithWhite(0, 0.1));
    auto tap = std::make_shared<UITapGestureRecognizer>();
    // The recognizer also sees touches inside the box, and these must still reach the content.
    tap->cancelsTouchesInView = false;
    // The layer owns the recognizer and this object owns the layer, so a strong reference here
    // would keep all three alive for good.
    std::weak_ptr<UIPopoverController> weak = weak_from_this();
    tap->addTarget([weak](UIGestureRecognizer& g) {
        if (g.state() != UIGestureRecognizerStateRecognized) return;
        auto self = weak.lock();
        if (!self || !self->box_) return;
        const CGPoint p = g.locationInView(self->box_.get());
        if (!self->box_->bounds().contains(p)) self->tappedOutside();
    });
    layer_->addGestureRecognizer(tap);
    box_ = std::make_shared<UIView>(CGRect{origin, {w, h}});
    box_->setBackgroundColor(UIColor::whiteColor());
    box_->layer()->setCornerRadius(13);
    box_->setClipsToBounds(true);
    layer_->addSubview(box_);
    auto shown = content_->view();
    shown->setFrame(box_->bounds());
    shown->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    box_->addSubview(shown);
    // Set before the layer enters the window, so that content reacting to its appearance already
    // finds the pop-over visible.
    visible_ = true;
    window->addSubview(layer_);
}

void UIPopoverController::dismissPopoverAnimated(bool animated, std::function<void()> completion) {
    QVT_ASSERT_MAIN_QUEUE();
    // A call made while hidden or already closing is ignored, and its completion does not run.
    if (!visible_ || closing_) return;
    closing_ = true;
    // Kept until it has gone, even when its owner lets go first.
    auto keep = shared_from_this();
    auto finish = [keep, completion = std::move(completion)] {
        // Taken out of the box so that the content controller's view is free to be shown
        // elsewhere.
        if (keep->content_ && keep->content_->isViewLoaded()) keep->content_->view()->removeFromSuperview();
        if (keep->layer_) keep->layer_->removeFromSuperview();
        keep->layer_.reset();
        keep->box_.reset();
        keep->visible_ = false;
        keep->closing_ = false;
        // Runs after the state is reset, so it may present the pop-over again.
        if (completion) completion();
    };
    if (animated) dispatchAfter(UIViewController::kTransitionDuration, std::move(finish));
    else dispatchMain(std::move(finish));
}

// The one path that tells the delegate, and only once the box has gone. The weak reference still
// locks then, because the teardown step holds the object.
void UIPopoverController::tappedOutside() {
    if (!visible_ || closing_) return;
    std::weak_ptr<UIPopoverController> weak = weak_from_this();
    dismissPopoverAnimated(true, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->popoverControllerDidDismissPopover(*self);
    });
}

}  // namespace qvt
