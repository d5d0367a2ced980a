/*
 * Builds the two-layer container of an open document and keeps its lower layer in step with the
 * model's courseware. The whiteboard host is added once, at creation; the courseware's view is
 * swapped beneath it, so a change of document leaves the drawing layer in place.
 */
#include "LiveCore/ViewModel/Document/QVTDocumentView.h"

#include "LiveCore/Model/DocumentModel.h"
#include "LiveCore/ViewModel/Document/QVTDocumentCourseWare.h"
#include "Platform/UIKit/MASConstraint.h"

namespace qvt {

std::shared_ptr<QVTDocumentView> QVTDocumentView::create() {
    auto view = std::make_shared<QVTDocumentView>();
    view->doodleView_ = std::make_shared<UIView>();
    view->addSubview(view->doodleView_);
    view->pin(view->doodleView_);
    view->setUserInteractionEnabled(true);
    return view;
}

void QVTDocumentView::pin(const std::shared_ptr<UIView>& view) {
    view->mas_makeConstraints([this](MASConstraintMaker& make) { make.edges().equalTo(this); });
}

void QVTDocumentView::setDocumentView(std::shared_ptr<UIView> view) {
    if (documentView_ == view) return;
    if (documentView_) documentView_->removeFromSuperview();
    documentView_ = std::move(view);
    if (!documentView_) return;
    addSubview(documentView_);
    // addSubview puts the new view on top, where it would cover the whiteboard; sending it to the
    // back restores the order.
    sendSubviewToBack(documentView_.get());
    pin(documentView_);
}

std::shared_ptr<QVTDocumentView> QVTDocumentModel::documentModelView() {
    if (!view_) view_ = QVTDocumentView::create();
    return view_;
}

void QVTDocumentModel::setCourseWare(std::shared_ptr<QVTDocumentCourseWare> courseWare) {
    courseWare_ = std::move(courseWare);
    documentModelView()->setDocumentView(courseWare_ ? courseWare_->view() : nullptr);
}

}  // namespace qvt
