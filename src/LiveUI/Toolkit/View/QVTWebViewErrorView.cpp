/*
 * Builds a cover with two faces, an error column and a progress overlay, and switches between them
 * over whichever view the caller hands in. The constructor creates the subviews and their
 * constraints once; afterwards the two show methods toggle visibility and use coverView to attach,
 * raise and stretch the cover. The current face is spread over contentView_, closeButton_ and
 * hud_, so each show method has to deal with all three. A shared_ptr must already own the cover
 * when a face is shown, because it hands out shared_from_this.
 */
#include "LiveUI/Toolkit/View/QVTWebViewErrorView.h"

#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/MASConstraint.h"

namespace qvt {

QVTWebViewErrorView::QVTWebViewErrorView(bool closeButtonHidden, bool isPad)
    : closeButtonHidden_(closeButtonHidden), isPad_(isPad) {
    setBackgroundColor(UIColor::whiteColor());
    setClipsToBounds(true);
    contentView_ = std::make_shared<UIView>();
    closeButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    closeButton_->setImage(UIImage::imageNamed("close_normal", ImageBundle::framework()), UIControlStateNormal);
    closeButton_->setImage(UIImage::imageNamed("close_selected", ImageBundle::framework()), UIControlStateSelected);
    // Stays hidden until showErrorViewTo applies closeButtonHidden_.
    closeButton_->setHidden(true);
    addSubview(contentView_);
    addSubview(closeButton_);
    buildContent();
    // Only the centre and the outer limits are fixed here. The height follows from the chain in
    // buildContent, which runs from the column's top through image, label and button to its
    // bottom.
    contentView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.center().equalTo(this);
        make.left().greaterThanOrEqualTo(this);
        make.right().lessThanOrEqualTo(this);
        make.width().equalTo(0).priorityLow();  // as narrow as its content allows
    });
    // Inside the safe area: a page may reach the phone's screen edge.
    closeButton_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(mas_safeAreaLayoutGuideTop()).offset(10);
        make.right().equalTo(mas_safeAreaLayoutGuideRight()).offset(-10);
    });
}

void QVTWebViewErrorView::buildContent() {
    label_ = std::make_shared<UILabel>();
    label_->setText("啊哦，网络开了个小差");
    label_->setFont(UIFont::systemFontOfSize(isPad_ ? 16 : 13));
    label_->setTextColor(UIColor::colorWithHex(0x7C8AA8));

    auto image = UIImage::imageNamed("error_pgae_image", ImageBundle::framework());
    imageView_ = std::make_shared<UIImageView>();
    imageView_->setImage(image);
    // A missing image gives width 0 and, through the square constraint below, height 0, so the
    // label and button still lay out.
    const CGFloat imageWidth = image ? image->size().width : 0;

    retryButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    retryButton_->setBackgroundColor(UIColor::colorWithHex(0x57C8B4));
    retryButton_->setTitle("重试", UIControlStateNormal);
    retryButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    retryButton_->titleLabel()->setFont(UIFont::systemFontOfSize(14));
    const CGFloat buttonWidth = isPad_ ? 105 : 100;
    const CGFloat buttonRatio = isPad_ ? 40.0 / 105 : 35.0 / 100;
    const CGFloat gapBelowImage = isPad_ ? 30 : 18;
    const CGFloat gapBelowLabel = isPad_ ? 40 : 20;

    contentView_->addSubview(imageView_);
    contentView_->addSubview(label_);
    contentView_->addSubview(retryButton_);
    auto* column = contentView_.get();
    imageView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(column);
        make.centerX().equalTo(column);
        make.left().greaterThanOrEqualTo(column).offset(10);
        make.right().lessThanOrEqualTo(column).offset(-10);
        // Priority 999 lets the image shrink in a narrow cover: the required 10 point margins win
        // over its natural width.
        make.width().equalTo(imageWidth).priority(999);
        make.height().equalTo(imageView_->mas_width());
    });
    label_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(imageView_->mas_bottom()).offset(gapBelowImage);
        make.centerX().equalTo(column);
        make.left().greaterThanOrEqualTo(column);
        make.right().lessThanOrEqualTo(column);
    });
    retryButton_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(label_->mas_bottom()).offset(gapBelowLabel);
        make.bottom().equalTo(column);
        make.centerX().equalTo(column);
        make.left().greaterThanOrEqualTo(column).offset(30);
        make.right().lessThanOrEqualTo(column).offset(-30);
        make.width().equalTo(buttonWidth).priority(999);
        // The ratio keeps the button's shape if its width has to give way: 100 wide gives 35 high
        // on a phone, 105 gives 40 on a pad.
        make.height().equalTo(retryButton_->mas_width()).multipliedBy(buttonRatio);
    });
}

// Safe to repeat for the same or another view: remaking drops the earlier edge constraints instead
// of adding to them. The cover has to be a subview before its edges can be tied to the view. With
// a null view it stays where it is, though the callers still switch the face.
void QVTWebViewErrorView::coverView(const std::shared_ptr<UIView>& view) {
    if (!view) return;
    view->addSubview(shared_from_this());
    view->bringSubviewToFront(this);
    mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(view.get()); });
}

void QVTWebViewErrorView::showErrorViewTo(const std::shared_ptr<UIView>& view) {
    if (hud_) hud_->hideAnimated(false);
    coverView(view);
    contentView_->setHidden(false);
    closeButton_->setHidden(closeButtonHidden_);
}

void QVTWebViewErrorView::hideErrorViewAndShowLoadViewTo(const std::shared_ptr<UIView>& view) {
    if (!hud_) {
        hud_ = MBProgressHUD::showHUDAddedTo(shared_from_this(), false);
        // Keeps the hidden overlay attached to the cover, so that the next loading face can simply
        // show it again. It hangs on the cover itself, not on contentView_, and so stays visible
        // when the content is hidden.
        hud_->removeFromSuperViewOnHide = false;
    } else {
        hud_->showAnimated(false);
    }
    coverView(view);
    contentView_->setHidden(true);
    closeButton_->setHidden(true);
}

}  // namespace qvt
