/*
 * Lays out a flag and a name along the bottom of a bar, chaining the name's left edge to the
 * flag's right edge. Changing the flag therefore moves the name too. Later changes only adjust the
 * constants of constraints made in the constructor.
 */
#include "LiveUI/Shell/Video/QVTPlayerUserNameView.h"

#include "LiveUI/Toolkit/Category/QVTKeptConstraints.h"

namespace qvt {

namespace {
using A = NSLayoutAttribute;
}  // namespace

QVTPlayerUserNameView::QVTPlayerUserNameView(bool isPad) {
    nameLabel_ = std::make_shared<UILabel>();
    nameLabel_->setFont(UIFont::systemFontOfSize(isPad ? 16 : 14));
    nameLabel_->setTextAlignment(NSTextAlignment::Left);
    nameLabel_->setTextColor(UIColor::whiteColor());
    flagView_ = std::make_shared<UIImageView>();
    addSubview(flagView_);
    addSubview(nameLabel_);
    flagView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    nameLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);

    UIView* bar = this;
    UIView* flag = flagView_.get();
    UIView* name = nameLabel_.get();
    // The flag starts with no width on the left edge, so the name begins 8 points in. Constraints
    // that change later are also kept in their own members.
    flagLeft_ = kept::pin(constraints_, flag, A::Left, bar, A::Left, 0);
    flagWidth_ = kept::pinSize(constraints_, flag, A::Width, 0);
    // Bottom and right insets are negative because the constants count downwards and to the right.
    kept::pin(constraints_, flag, A::Bottom, bar, A::Bottom, -kFlagBottom);
    nameBottom_ = kept::pin(constraints_, name, A::Bottom, bar, A::Bottom, -kNameBottom);
    nameLeft_ = kept::pin(constraints_, name, A::Left, flag, A::Right, kNameAfterFlag);
    kept::pin(constraints_, name, A::Right, bar, A::Right, -kNameRight);
}

QVTPlayerUserNameView::~QVTPlayerUserNameView() {
    NSLayoutConstraint::deactivateConstraints(constraints_);
}

// A picture 20 points wide puts the flag at 6 and, with the default gap, the name at 6 + 20 + 8 =
// 34.
void QVTPlayerUserNameView::setFlagImage(UIImagePtr image) {
    flagImage_ = std::move(image);
    flagView_->setImage(flagImage_);
    layoutFlag(flagImage_ ? flagImage_->size().width : 0);
}

// These insets stay in force when the flag changes, as layoutFlag leaves them alone.
void QVTPlayerUserNameView::setNameInsets(CGFloat left, CGFloat bottom) {
    nameLeft_->setConstant(left);
    nameBottom_->setConstant(-bottom);
    setNeedsLayout();
}

void QVTPlayerUserNameView::layoutFlag(CGFloat width) {
    // The height follows the picture (the image view's own size).
    flagLeft_->setConstant(width > 0 ? kFlagInset : 0);
    flagWidth_->setConstant(width);
    setNeedsLayout();
}

}  // namespace qvt
