/*
 * Runs one raise of the hand as a small state machine around a button. A tap starts it; a second
 * tap, the clock or an outside cancel all end in finishRaise, which resets the views and tells the
 * delegate. handing_ decides whether a tap starts or ends a raise, and keepTimer_ holds the id of
 * the scheduled end, with 0 meaning that none is pending.
 */
#include "LiveUI/LargeClass/View/QVTHandUpView.h"

#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UILabel.h"

namespace qvt {

namespace {

constexpr CGRect kFallingTop{{0, 0}, {QVTHandUpView::kFallingSide, QVTHandUpView::kFallingSide}};

}  // namespace

QVTHandUpView::QVTHandUpView(const QVTUIServices& services) : clock_(services.clock), executor_(services.mainExecutor) {
    setUserInteractionEnabled(true);
    setBackgroundColor(UIColor::clearColor());
    fallingView_ = std::make_shared<UIView>(kFallingTop);
    fallingView_->setBackgroundColor(UIColor::colorWithHex(0x5FA2EE));
    fallingView_->setHidden(true);
    addSubview(fallingView_);

    handUpButton_ = std::make_shared<UIButton>();
    std::shared_ptr<UIImage> normal, press;
    if (services.skinManager) {
        normal = services.skinManager->loadLocalBundleImage("handUpNormal");
        press = services.skinManager->loadLocalBundleImage("handUpPress");
    }
    if (normal) handUpButton_->setImage(normal, UIControlStateNormal);
    if (press) handUpButton_->setImage(press, UIControlStateSelected);
    // One missing picture is enough for the text look, so neither state depends on a picture that
    // did not load.
    if (!normal || !press) {
        handUpButton_->setTitle(std::string("举手"), UIControlStateNormal);
        handUpButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        handUpButton_->titleLabel()->setFont(UIFont::systemFontOfSize(12));
        handUpButton_->setBackgroundColor(UIColor::lightGrayColor());
    }
    addSubview(handUpButton_);
    handUpButton_->addTarget(
        [this](UIControl&) { handleHandButtonClick(); }, UIControlEventTouchUpInside);
}

QVTHandUpView::~QVTHandUpView() {
    if (keepTimer_ && clock_) clock_->cancel(keepTimer_);
}

void QVTHandUpView::layoutSubviews() {
    UIView::layoutSubviews();
    handUpButton_->setFrame(bounds());
}

void QVTHandUpView::handleHandButtonClick() {
    if (handing_) {
        cancelHandUpAnimation();
        return;
    }
    handing_ = true;
    // Read before the delegate hears of the start, so a keep time it sets in onStartHandUp counts
    // from the next raise on.
    const double k = keepTime();
    if (auto d = delegate.lock()) d->onStartHandUp();
    fallingView_->setHidden(true);
    handUpButton_->setSelected(true);
    fallingView_->setFrame(kFallingTop);
    fallingView_->setFrame({{0, kFallingSide}, {kFallingSide, kFallingSide}});
    // Without a clock or an executor the raise has no timed end and lasts until a second tap or a
    // cancel.
    if (!clock_ || !executor_) return;
    // The timer is this raise's own: cancelled whenever the raise ends another way.
    std::weak_ptr<QVTHandUpView> weak = std::static_pointer_cast<QVTHandUpView>(shared_from_this());
    keepTimer_ = clock_->schedule(clock_->now() + k, executor_, [weak] {
        auto me = weak.lock();
        if (!me) return;
        // This timer has fired, so its id is dropped first and finishRaise has nothing to cancel.
        me->keepTimer_ = 0;
        if (me->handing_) me->finishRaise();
    });
}

void QVTHandUpView::cancelHandUpAnimation() {
    if (!handing_) return;
    finishRaise();
}

void QVTHandUpView::finishRaise() {
    if (keepTimer_ && clock_) clock_->cancel(keepTimer_);
    keepTimer_ = 0;
    // Cleared before the delegate is told, so a cancel made from inside onFinishHandUp finds no
    // raise and returns.
    handing_ = false;
    fallingView_->setFrame(kFallingTop);
    fallingView_->setHidden(true);
    handUpButton_->setSelected(false);
    if (auto d = delegate.lock()) d->onFinishHandUp();
}

}  // namespace qvt
