/*
 * Wraps an inner page view, forwards taps on it to the delegate and gives it a shadow that can be
 * switched on and off. The inner view is attached and sized by the first setFrame that finds it
 * with zero size, so isAfterClass and the insets must be set before that call. Later setFrame
 * calls move only the wrapper, while followFrame resizes the page as well.
 */
#include "LiveUI/Courseware/View/QVTSCAnswerView.h"

#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIBezierPath.h"
#include "Platform/UIKit/UIColor.h"

namespace qvt {

// Create the view here and not by its constructor: the recognizer's delegate and target need a
// shared_ptr to the view, which does not exist during construction.
std::shared_ptr<QVTSCAnswerView> QVTSCAnswerView::initWithInnerView(std::shared_ptr<UIView> innerView) {
    auto view = std::make_shared<QVTSCAnswerView>(std::move(innerView));
    if (view->innerView_) {
        view->tap_ = std::make_shared<UITapGestureRecognizer>();
        // Lets the inner view go on receiving the touches that the recognizer also sees.
        view->tap_->cancelsTouchesInView = false;
        view->tap_->delegate = std::weak_ptr<UIGestureRecognizerDelegate>(view);
        view->tap_->addTarget(view, [](QVTSCAnswerView& self, UIGestureRecognizer& g) { self.answerWebViewTapAction(g); });
        view->innerView_->addGestureRecognizer(view->tap_);
    }
    return view;
}

QVTSCAnswerView::QVTSCAnswerView(std::shared_ptr<UIView> innerView) : innerView_(std::move(innerView)) {}

QVTSCAnswerView::~QVTSCAnswerView() {
    if (innerView_) innerView_->removeFromSuperview();
}

void QVTSCAnswerView::answerWebViewTapAction(UIGestureRecognizer& gesture) {
    if (auto d = delegate.lock()) d->answerWebViewTapGes(gesture);
}

void QVTSCAnswerView::setFrame(const CGRect& frame) {
    if (innerView_ && innerView_->frame().size == CGSize{0, 0}) {
        addSubview(innerView_);
        CGRect page{{0, 0}, frame.size};
        // The page is widened beyond the wrapper by the insets. Width 300 with insets 10 and 20
        // gives x = -10 and width 330.
        if (isAfterClass && bottomInset != 0)
            page = {{-leftInset, 0}, {frame.size.width + leftInset + rightInset, frame.size.height}};
        innerView_->setFrame(page);
        innerView_->layer()->setCornerRadius(5);
        innerView_->setClipsToBounds(true);
        auto self = std::static_pointer_cast<UIView>(shared_from_this());
        QVTLiveUIUtil::addShadowView(self, innerView_);
        // Keep a copy of the path before showShadow(false) clears it from the layer;
        // showShadow(true) puts this copy back.
        if (const auto& shadow = layer()->shadowPath()) path_ = std::make_shared<UIBezierPath>(*shadow);
        showShadow(false);
    }
    UIView::setFrame(frame);
}

void QVTSCAnswerView::followFrame(const CGRect& frame) {
    // Read before setFrame overwrites it, since the page grows by the difference. Going from width
    // 300 to 400 takes a page of 330 to 430, which keeps its insets.
    const CGSize was = this->frame().size;
    setFrame(frame);
    // An inner view that now sits under another parent is left alone.
    if (!innerView_ || innerView_->superview().get() != this) return;
    CGRect page = innerView_->frame();
    page.size.width += frame.size.width - was.width;
    page.size.height += frame.size.height - was.height;
    innerView_->setFrame(page);
}

void QVTSCAnswerView::showShadow(bool show) {
    if (show) {
        layer()->setShadowPath(path_ ? std::optional<UIBezierPath>(*path_) : std::nullopt);
        layer()->setShadowColor(UIColor::colorWithHex(0x5A5A5A));
        layer()->setShadowOffset({2, 3});
        layer()->setShadowOpacity(0.3);
    } else {
        layer()->setShadowPath(std::nullopt);
        layer()->setShadowColor(UIColor::clearColor());
        layer()->setShadowOffset({0, 0});
        layer()->setShadowOpacity(0);
    }
}

}  // namespace qvt
