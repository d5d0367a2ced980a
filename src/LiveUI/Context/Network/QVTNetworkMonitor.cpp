#include "LiveUI/Context/Network/QVTNetworkMonitor.h"

namespace qvt {

QVTNetworkMonitor::QVTNetworkMonitor(std::shared_ptr<NetworkReachabilityManager> reachabilityManager)
    : reachabilityManager_(reachabilityManager ? std::move(reachabilityManager) : NetworkReachabilityManager::manager()),
      reachabilityStatus_(reachabilityManager_->networkReachabilityStatus()) {
    // The manager delivers on the main queue, where the monitor is destroyed too: once the destructor
    // has cleared the handler, no report can reach a monitor that is gone.
    reachabilityManager_->setReachabilityStatusChangeBlock([this](std::int64_t status) { reachabilityChanged(status); });
    reachabilityManager_->startMonitoring();
}

QVTNetworkMonitor::~QVTNetworkMonitor() {
    reachabilityManager_->stopMonitoring();
    reachabilityManager_->setReachabilityStatusChangeBlock(nullptr);
}

void QVTNetworkMonitor::reachabilityChanged(std::int64_t status) {
    switch (status) {
    case NetworkReachabilityStatusUnknown:
    case NetworkReachabilityStatusNotReachable: reachabilityStatus_.set(0); break;
    case NetworkReachabilityStatusReachableViaWWAN: reachabilityStatus_.set(1); break;
    case NetworkReachabilityStatusReachableViaWiFi: reachabilityStatus_.set(2); break;
    default: break;
    }
}

}  // namespace qvt
