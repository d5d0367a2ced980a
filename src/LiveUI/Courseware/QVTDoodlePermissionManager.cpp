#include "LiveUI/Courseware/QVTDoodlePermissionManager.h"

#include "LiveUI/Context/Network/QVTNetworkMonitor.h"

namespace qvt {

QVTDoodlePermissionManager::QVTDoodlePermissionManager(QVTClassRoomContextPtr context) : context_(std::move(context)) {}
QVTDoodlePermissionManager::~QVTDoodlePermissionManager() = default;
void QVTDoodlePermissionManager::setClassStatus(std::uint64_t s) { classStatus_.set(s); }
void QVTDoodlePermissionManager::liveCorePermissionChange(bool p) { liveCorePermission_.set(p); }
void QVTDoodlePermissionManager::drawToolPermissionChange(bool p) { drawToolPermission_.set(p); }
bool QVTDoodlePermissionManager::calculatePermission(std::uint64_t, std::int64_t, bool, bool) { return false; }
void QVTDoodlePermissionManager::observe() {}
bool QVTDoodlePermissionManager::rule() const { return false; }

}  // namespace qvt
