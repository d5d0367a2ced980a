/*
 * Builds a one-row banner and switches it between two looks: the upload prompt, with countdown and
 * close button hidden, and the answering look, with both shown. The constructor creates and places
 * the child views, and initWithFrame then connects the taps, which needs a shared_ptr to the
 * finished banner. An upload tap goes out to the delegate, while a close tap is handled by the
 * banner itself.
 */
#include "LiveUI/Courseware/Exercise/QVTExercisesView.h"

#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/Graphics/UIFont.h"

namespace qvt {

namespace {
std::shared_ptr<UILabel> bannerLabel(std::string_view text) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(UIColor::whiteColor());
    label->setFont(UIFont::systemFontOfSize(14));
    label->setText(std::string(text));
    return label;
}

std::shared_ptr<UIButton> bannerButton(const char* title) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setTitle(std::string(title), UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(14, UIFontWeightRegular));
    return button;
}
}  // namespace

QVTExercisesView::QVTExercisesView(const CGRect& frame) : UIView(frame) {
    setBackgroundColor(UIColor::blackColor().colorWithAlphaComponent(0.5));
    descLabel_ = bannerLabel(kUploadPrompt);
    timeLabel_ = bannerLabel("");
    timeLabel_->setHidden(true);
    cameraBtn_ = bannerButton("拍照上传");
    cameraBtn_->setBackgroundColor(UIColor::colorWithHex(0x5280FB));
    closeBtn_ = bannerButton("关闭");
    closeBtn_->setHidden(true);
    addSubview(descLabel_);
    addSubview(timeLabel_);
    addSubview(cameraBtn_);
    addSubview(closeBtn_);
    descLabel_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(this).offset(16);
        make.centerY().equalTo(this);
    });
    // The countdown hangs off the prompt's right edge, so it moves by itself when a state change
    // swaps in a prompt of another length.
    timeLabel_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(descLabel_->mas_right()).offset(10);
        make.centerY().equalTo(this);
    });
    cameraBtn_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(this).offset(-16);
        make.centerY().equalTo(this);
        make.width().equalTo(88);
        make.height().equalTo(30);
    });
    closeBtn_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(this).offset(-16);
        make.centerY().equalTo(this);
        make.width().equalTo(44);
        make.height().equalTo(44);
    });
}

std::shared_ptr<QVTExercisesView> QVTExercisesView::initWithFrame(const CGRect& frame) {
    // The targets are added here and not in the constructor, because no shared_ptr to the banner
    // exists until make_shared has returned.
    auto me = std::make_shared<QVTExercisesView>(frame);
    me->cameraBtn_->addTarget(me, [](QVTExercisesView& v, UIControl&) { v.cameraBtnClick(); }, UIControlEventTouchUpInside);
    me->closeBtn_->addTarget(me, [](QVTExercisesView& v, UIControl&) { v.closeBtnClick(); }, UIControlEventTouchUpInside);
    return me;
}

// Sets back everything setTimeDuration changes, so the two may be called in either order and
// repeatedly. The old countdown text stays in its label, hidden.
void QVTExercisesView::setDesTitle(const std::string&) {
    descLabel_->setText(std::string(kUploadPrompt));
    cameraBtn_->setTitle(std::string("拍照上传"), UIControlStateNormal);
    timeLabel_->setHidden(true);
    closeBtn_->setHidden(true);
}

// No timer runs here: the caller passes each new value, and 90 is shown as "(90)".
void QVTExercisesView::setTimeDuration(std::int64_t seconds) {
    descLabel_->setText(std::string(kAnsweringPrompt));
    timeLabel_->setText("(" + std::to_string(seconds) + ")");
    cameraBtn_->setTitle(std::string("拍照上传"), UIControlStateNormal);
    timeLabel_->setHidden(false);
    closeBtn_->setHidden(false);
}

void QVTExercisesView::cameraBtnClick() {
    // The delegate is held weakly; once it is gone, a tap does nothing.
    if (auto d = delegate.lock()) d->QVTExercisesViewDelegateOpenCamera();
}

// Keeps the labels and state, so an owner that still holds the banner can add it again.
void QVTExercisesView::closeBtnClick() { removeFromSuperview(); }

}  // namespace qvt
