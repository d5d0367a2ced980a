/*
 * Lays out an award picture with a count beside it and works out how wide the badge must be for
 * its text. The constructor picks one of two constraint sets by type and keeps them until
 * destruction. The width is only computed, not applied, so it has to be asked for again after the
 * text or font changes.
 */
#include "LiveUI/Shell/Video/QVTPlayerAwardView.h"

#include "LiveUI/Toolkit/Category/QVTKeptConstraints.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "Platform/Graphics/NSAttributedString.h"

#include <limits>

namespace qvt {

namespace {

using A = NSLayoutAttribute;

constexpr CGFloat kLabelGap = 2;
constexpr CGFloat kPadFont = 14, kPhoneFont = 12;
constexpr CGFloat kPadCornerLeft = 10, kPadCornerTop = 9;
constexpr CGFloat kPhoneCornerLeft = 7, kPhoneCornerTop = 7;

}  // namespace

std::shared_ptr<QVTPlayerAwardView> QVTPlayerAwardView::initWithType(std::uint64_t type, bool isPad,
                                                                     const QVTLiveUISkinManager& skin) {
    return std::make_shared<QVTPlayerAwardView>(type, isPad, skin);
}

QVTPlayerAwardView::QVTPlayerAwardView(std::uint64_t type, bool isPad, const QVTLiveUISkinManager& skin)
    : type_(type) {
    const auto& video = skin.videoContext();
    awardIcon_ = std::make_shared<UIImageView>(skin.qvtSkinImage(video ? video->awardLogo : nullptr, "playerView_award"));
    awardLabel_ = std::make_shared<UILabel>();
    awardLabel_->setTextColor(UIColor::whiteColor());
    awardLabel_->setFont(UIFont::systemFontOfSize(isPad ? kPadFont : kPhoneFont));
    awardLabel_->setClipsToBounds(true);
    // One above UIKit's default of 750, so views at the default priority give way before the count
    // is cut short.
    awardLabel_->setContentCompressionResistancePriority(751, UILayoutConstraintAxis::Horizontal);
    addSubview(awardIcon_);
    addSubview(awardLabel_);
    // Without this, constraints made from the views' frames would conflict with the ones below.
    awardIcon_->setTranslatesAutoresizingMaskIntoConstraints(false);
    awardLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);

    UIView* badge = this;
    UIView* icon = awardIcon_.get();
    UIView* label = awardLabel_.get();
    kept::pinSize(constraints_, icon, A::Width, kIconSide);
    kept::pinSize(constraints_, icon, A::Height, kIconSide);
    // Any type other than Corner gets the inline layout.
    if (type_ == Corner) {
        kept::pin(constraints_, icon, A::Left, badge, A::Left, isPad ? kPadCornerLeft : kPhoneCornerLeft);
        kept::pin(constraints_, icon, A::Top, badge, A::Top, isPad ? kPadCornerTop : kPhoneCornerTop);
        kept::pin(constraints_, label, A::Left, icon, A::Right, kLabelGap);
    } else {
        kept::pin(constraints_, icon, A::Left, badge, A::Left, 0);
        kept::pin(constraints_, icon, A::CenterY, badge, A::CenterY, 0);
        kept::pin(constraints_, label, A::Left, icon, A::Right, kLabelGap);
        // Ties the count to the right edge, which is why the badge's width matters here; the
        // corner layout leaves that side free.
        kept::pin(constraints_, label, A::Right, badge, A::Right, -kLabelGap);
    }
    // In both layouts the count is centred on the badge's full height, even where the icon hangs
    // from the top.
    kept::pin(constraints_, label, A::Height, badge, A::Height, 0);
    kept::pin(constraints_, label, A::CenterY, badge, A::CenterY, 0);
}

QVTPlayerAwardView::~QVTPlayerAwardView() {
    NSLayoutConstraint::deactivateConstraints(constraints_);
}

CGFloat QVTPlayerAwardView::caculateAwardViewWidth() const {
    const auto& text = awardLabel_->text();
    // Only absent text takes this path; an empty string is measured like any other.
    if (!text) return kEmptyWidth;
    NSTextAttributes attributes;
    attributes.font = awardLabel_->font();
    // The unlimited width keeps long text from wrapping, which would make the measured width too
    // small.
    const CGRect box = NSStringDrawing::boundingRectWithSize(
        *text, CGSize{std::numeric_limits<CGFloat>::max(), kMeasureHeight},
        NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingUsesFontLeading, attributes);
    // The padding equals the inline layout's fixed parts: icon 14, gap 2 and right inset 2. Text
    // 10 points wide therefore gives 28.
    return box.size.width + kTextPadding;
}

}  // namespace qvt
