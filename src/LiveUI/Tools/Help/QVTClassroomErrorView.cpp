#include "LiveUI/Tools/Help/QVTClassroomErrorView.h"

namespace qvt {

QVTClassroomErrorViewTableViewCell::QVTClassroomErrorViewTableViewCell(bool) {}
std::shared_ptr<QVTClassroomErrorView> QVTClassroomErrorView::loadFromNib(QVTClassRoomContextPtr context) {
    return std::make_shared<QVTClassroomErrorView>(std::move(context));
}
QVTClassroomErrorView::QVTClassroomErrorView(QVTClassRoomContextPtr context) : context_(std::move(context)) {}
QVTClassroomErrorView::~QVTClassroomErrorView() = default;
void QVTClassroomErrorView::setHideChangeRouteButton(bool v) { hideChangeRouteButton_ = v; }
void QVTClassroomErrorView::setHideHelpButton(bool v) { hideHelpButton_ = v; }
std::int64_t QVTClassroomErrorView::numberOfSections() const { return 1 + !hideChangeRouteButton_ + !hideHelpButton_; }

}  // namespace qvt
