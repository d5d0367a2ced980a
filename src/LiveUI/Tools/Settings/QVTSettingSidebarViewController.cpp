#include "LiveUI/Tools/Settings/QVTSettingSidebarViewController.h"

namespace qvt {

class QVTSettingTableViewTextCell : public UITableViewCell {};
class QVTSettingRoutesTableViewCell : public UITableViewCell {};
class QVTSettingSidebarViewController::Impl {};

QVTSettingSidebarViewController::QVTSettingSidebarViewController(QVTClassRoomContextPtr context) : context_(std::move(context)) {}
QVTSettingSidebarViewController::~QVTSettingSidebarViewController() = default;
void QVTSettingSidebarViewController::loadView() { UIViewController::loadView(); }
void QVTSettingSidebarViewController::viewDidLoad() {}
void QVTSettingSidebarViewController::viewWillAppear(bool) {}
void QVTSettingSidebarViewController::setRouteNameArrays(std::vector<std::string> routes) { routeNameArrays_ = std::move(routes); }
void QVTSettingSidebarViewController::setSelectedRoute(std::uint64_t index) { selectedRoute_ = index; }
void QVTSettingSidebarViewController::setFullScreen(bool v) { fullScreen_ = v; }
void QVTSettingSidebarViewController::setOpenCamera(bool) {}
void QVTSettingSidebarViewController::setOpenMicrophone(bool) {}
void QVTSettingSidebarViewController::setOpenBarrage(bool) {}
void QVTSettingSidebarViewController::setCameraCellHidden(bool v) { cameraCellHidden_ = v; }
void QVTSettingSidebarViewController::setMicrophoneCellHidden(bool v) { microphoneCellHidden_ = v; }
void QVTSettingSidebarViewController::setBarrageCellHidden(bool v) { barrageCellHidden_ = v; }
void QVTSettingSidebarViewController::setHelpBtnHidden(bool v) { helpBtnHidden_ = v; }
const std::shared_ptr<QVTSettingTableViewTextCell>& QVTSettingSidebarViewController::titleViewCell() { return titleViewCell_; }
const std::shared_ptr<QVTSettingTableViewTextCell>& QVTSettingSidebarViewController::fullScreenSettingViewCell() { return fullScreenSettingViewCell_; }
const std::shared_ptr<QVTSettingTableViewTextCell>& QVTSettingSidebarViewController::routeTitleViewCell() { return routeTitleViewCell_; }
const std::shared_ptr<QVTSettingTableViewTextCell>& QVTSettingSidebarViewController::protectionEyeCell() { return protectionEyeCell_; }
const std::shared_ptr<QVTSettingRoutesTableViewCell>& QVTSettingSidebarViewController::routesViewCell() { return routesViewCell_; }
const std::shared_ptr<QVTSettingTableViewTextCell>& QVTSettingSidebarViewController::cameraAuthorizeViewCell() { return cameraAuthorizeViewCell_; }
const std::shared_ptr<QVTSettingTableViewTextCell>& QVTSettingSidebarViewController::microphoneAuthorizeViewCell() { return microphoneAuthorizeViewCell_; }
const std::shared_ptr<QVTSettingTableViewTextCell>& QVTSettingSidebarViewController::barrageViewCell() { return barrageViewCell_; }
void QVTSettingSidebarViewController::updateCellArraysAndreloadData() {}

}  // namespace qvt
