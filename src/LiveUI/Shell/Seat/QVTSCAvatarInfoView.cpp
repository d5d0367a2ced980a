/*
 * Shows a placeholder for a person whose video is not in the seat: the name along the bottom, with
 * a picture and a text around the centre. setPlayerStatusModel binds a model and follows its
 * screen sharing value, which onScreenSharing turns into either the sharing text alone or the
 * on-stage text with its picture. Each change of text asks for a layout pass, where layoutSubviews
 * measures the labels and moves the picture and text clear of the name.
 */
#include "LiveUI/Shell/Seat/QVTSCAvatarInfoView.h"

#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/UIKit/MASConstraint.h"

#include <algorithm>

namespace qvt {

namespace {

constexpr std::uint64_t kAvatarTeacherRole = 2;
constexpr std::uint64_t kAvatarPowerAssistantRole = 5;
// The comparison is strict: a view exactly 120 high still gets the small picture.
constexpr CGFloat kAvatarTallView = 120;
constexpr CGFloat kAvatarLargeSeat = 44, kAvatarSmallSeat = 22;
constexpr CGFloat kAvatarPadLineSpacing = 8;
constexpr CGFloat kAvatarCentreGap = 2;      // the picture above and the text below the centre
constexpr CGFloat kAvatarNameBarBottom = 2;  // the name bar above the bottom edge

}  // namespace

QVTSCAvatarInfoView::QVTSCAvatarInfoView(QVTSeatServices services) : services_(std::move(services)) {
    setupUI();
    layoutUI();
}

QVTSCAvatarInfoView::~QVTSCAvatarInfoView() = default;

void QVTSCAvatarInfoView::setupUI() {
    // There may be no skin, in which case the background picture starts without an image.
    const auto skin = services_.videoContext();
    avatarView_ = std::make_shared<UIImageView>(skin ? skin->videoScreenSharingImage : nullptr);
    avatarView_->setBackgroundColor(UIColor::blackColor());
    avatarView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    avatarView_->setClipsToBounds(true);
    userNameView_ = std::make_shared<QVTPlayerUserNameView>(services_.isPad);
    seatImgView_ = std::make_shared<UIImageView>(services_.frameworkImage("upStage"));
    seatImgView_->setBackgroundColor(UIColor::blackColor());
    seatImgView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    seatImgView_->setClipsToBounds(true);
    // Hidden until a bound model reports that its user is not sharing the screen.
    seatImgView_->setHidden(true);
    onPlatLabel_ = std::make_shared<UILabel>();
    onPlatLabel_->setText(std::string("已上讲台"));
    onPlatLabel_->setBackgroundColor(UIColor::clearColor());
    onPlatLabel_->setFont(UIFont::systemFontOfSize(services_.byIdiom<CGFloat>(10, 15)));
    onPlatLabel_->setTextColor(UIColor::colorWithHex(0x4F546D));
    onPlatLabel_->setTextAlignment(NSTextAlignment::Center);
    onPlatLabel_->setNumberOfLines(0);
    onPlatLabel_->setLineBreakMode(NSLineBreakMode::ByWordWrapping);
    // Later subviews lie over earlier ones, so the full-size background has to be added first.
    addSubview(avatarView_);
    addSubview(userNameView_);
    addSubview(seatImgView_);
    addSubview(onPlatLabel_);
}

void QVTSCAvatarInfoView::layoutUI() {
    UIView* self = this;
    avatarView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(self); });
    userNameView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(self).offset(5);
        make.right().equalTo(self).offset(-5);
        make.bottom().equalTo(self).offset(-kAvatarNameBarBottom);
        // The bar scales with the view: 100 high gives a bar of 42.
        make.height().equalTo(self).multipliedBy(0.42);
    });
    onPlatLabel_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.centerX().equalTo(self);
        make.top().equalTo(self->mas_centerY()).offset(2);
    });
    // These are starting positions; layoutSubviews remakes both centre constraints once real
    // heights are known.
    seatImgView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.centerX().equalTo(self);
        make.bottom().equalTo(self->mas_centerY()).offset(-2);
        make.width().equalTo(22);
        make.height().equalTo(18);
    });
}

void QVTSCAvatarInfoView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGFloat height = bounds().size.height;
    // In a short view the text under the centre would run into the name along the bottom: the picture
    // and the text move up as far as needed, and the picture shrinks to the room left above them.
    const CGFloat nameTop = height - kAvatarNameBarBottom - QVTPlayerUserNameView::kNameBottom -
                            userNameView_->nameLabel()->intrinsicContentSize().height;
    // The text starts just under the centre: in a view 60 high with a text of 12, it ends at 30 +
    // 2 + 12 = 44.
    const CGFloat textBottom = height / 2 + kAvatarCentreGap + onPlatLabel_->intrinsicContentSize().height;
    // Lift is the overlap with the name plus a gap. With the name's top at 40, it is 44 + 2 - 40 =
    // 6, which leaves 30 - 2 - 6 = 22 for the picture. Clamping at zero keeps the text from
    // sinking in tall views, and the clamp on room keeps the side from going negative.
    const CGFloat lift = std::max<CGFloat>(0, textBottom + kAvatarCentreGap - nameTop);
    const CGFloat room = std::max<CGFloat>(0, height / 2 - kAvatarCentreGap - lift);
    const CGFloat side = std::min(height > kAvatarTallView ? kAvatarLargeSeat : kAvatarSmallSeat, room);
    if (side == seatSide_ && lift == lift_) return;  // the same layout again would only ask for another pass
    seatSide_ = side;
    lift_ = lift;
    UIView* self = this;
    // Remaking drops the earlier constraints, which would otherwise conflict with the new offsets.
    // Both views take the same lift, so the gap between them stays at 4.
    seatImgView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.centerX().equalTo(self);
        make.bottom().equalTo(self->mas_centerY()).offset(-kAvatarCentreGap - lift);
        make.width().height().equalTo(side);
    });
    onPlatLabel_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.centerX().equalTo(self);
        make.top().equalTo(self->mas_centerY()).offset(kAvatarCentreGap - lift);
    });
}

std::string QVTSCAvatarInfoView::onStageText() const {
    // No model or no user information gives role 0, which falls through to the student's text.
    const auto info = model_ ? model_->userInfo.get() : nullptr;
    const std::uint64_t role = info ? info->role : 0;
    if (role == kAvatarTeacherRole) return services_.text("老师已上讲台");
    if (role == kAvatarPowerAssistantRole) return services_.text("助教已上讲台");
    return services_.text("学生已上讲台");
}

void QVTSCAvatarInfoView::setPlayerStatusModel(QVTSCPlayerStatusModelPtr model) {
    // Compares the pointers, not the contents: a new model object for the same person counts as a
    // change and is subscribed to afresh.
    const bool changed = model != model_;
    model_ = std::move(model);
    const auto info = model_ ? model_->userInfo.get() : nullptr;
    // Set before the early return, so binding the same model again still picks up a changed name.
    userNameView_->nameLabel()->setText(info ? info->name.value_or("") : std::string());
    setNeedsLayout();  // the name's and the text's heights place the text
    if (!changed) {
        // The strip binds every avatar again on each reload: the text follows the state, not the binding.
        if (model_) onScreenSharing(model_->isScreenSharing.get());
        return;
    }
    // Only the bound user's screen share speaks here; its current value sets the text at once.
    modelBag_.clear();
    // The bag is emptied first, so the previous model's sharing no longer changes this view.
    if (model_)
        model_->isScreenSharing.values().subscribeNext([this](const bool& v) { onScreenSharing(v); }).disposedBy(modelBag_);
    else
        onPlatLabel_->setText(onStageText());
}

void QVTSCAvatarInfoView::onScreenSharing(bool sharing) {
    if (sharing) {
        if (services_.isPad) {
            // Line spacing needs attributed text. The font, line breaking and alignment are copied
            // from the label so that the text looks the same apart from the spacing.
            NSTextAttributes attributes;
            attributes.font = onPlatLabel_->font();
            NSParagraphStyle style;
            style.lineSpacing = kAvatarPadLineSpacing;
            style.lineBreakMode = onPlatLabel_->lineBreakMode();
            style.alignment = onPlatLabel_->textAlignment();
            attributes.paragraphStyle = style;
            onPlatLabel_->setAttributedText(NSAttributedString(kScreenSharingText, attributes));
        } else {
            onPlatLabel_->setText(std::string(kScreenSharingText));
        }
        seatImgView_->setHidden(true);
    } else {
        // The role is read again here, so the wording follows the user information held at this
        // moment.
        onPlatLabel_->setText(onStageText());
        seatImgView_->setHidden(false);
    }
    // The two texts can differ in height, so the lift must be worked out again.
    setNeedsLayout();
}

}  // namespace qvt
