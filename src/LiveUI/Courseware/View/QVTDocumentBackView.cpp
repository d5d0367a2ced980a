/*
 * Asks the host's delegate once, at construction, for a watermark view and stretches it over this
 * view; without a context, configuration, delegate or returned view it stays empty.
 */
#include "LiveUI/Courseware/View/QVTDocumentBackView.h"

#include "Platform/UIKit/MASConstraint.h"

namespace qvt {

QVTDocumentBackView::QVTDocumentBackView(QVTClassRoomContextPtr context, CGSize documentSize)
    : context_(std::move(context)), documentSize_(documentSize) {
    // Set before the early returns, so touches are ignored even without a host view.
    setUserInteractionEnabled(false);
    if (!context_ || !context_->classConfig) return;
    auto host = context_->classConfig->delegate.lock();
    if (!host) return;
    hostView_ = host->watermarkViewWithClassInfo(context_->classInfo, context_->currentUserInfo);
    if (!hostView_) return;
    addSubview(hostView_);
    hostView_->mas_makeConstraints([this](MASConstraintMaker& make) { make.edges().equalTo(this); });
}

}  // namespace qvt
