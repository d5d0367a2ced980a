/*
 * Builds the empty seat's label once, with a larger font on a pad, and pins it to the view's
 * edges; after that only its text changes.
 */
#include "LiveUI/Shell/Video/QVTSeatPlaceHolderView.h"

#include "LiveUI/Toolkit/Category/QVTKeptConstraints.h"

namespace qvt {

QVTSeatPlaceHolderView::QVTSeatPlaceHolderView(bool isPad) {
    namelLabel_ = std::make_shared<UILabel>();
    namelLabel_->setTextAlignment(NSTextAlignment::Center);
    namelLabel_->setTextColor(UIColor::whiteColor());
    namelLabel_->setFont(UIFont::systemFontOfSize(isPad ? 16 : 14));
    addSubview(namelLabel_);
    namelLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    kept::pinEdges(constraints_, namelLabel_.get(), this);
}

// The edge constraints are kept in constraints_ so that they can be switched off here.
QVTSeatPlaceHolderView::~QVTSeatPlaceHolderView() {
    NSLayoutConstraint::deactivateConstraints(constraints_);
}

void QVTSeatPlaceHolderView::setName(std::optional<std::string> name) {
    name_ = std::move(name);
    namelLabel_->setText(name_);
}

}  // namespace qvt
