/*
 * Hands out the reachability monitor and starts it on the first request, then turns each status it
 * reports into a notification carrying the new value and the one before it.
 */
#include "DoodleSDK/Utils/QVTHttpRequestManager.h"

#include "Base/HTTP/NetworkReachability.h"
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace qvt {

QVTHttpRequestManager::QVTHttpRequestManager(std::shared_ptr<NetworkReachabilityManager> monitor,
                                             std::shared_ptr<NotificationCenter> notifications)
    : monitor_(std::move(monitor)), notifications_(std::move(notifications)) {}

QVTHttpRequestManager::~QVTHttpRequestManager() {
    // The monitor is shared and may outlive this object, so the block is taken back, but only if
    // it was installed here.
    if (started_ && monitor_) monitor_->setReachabilityStatusChangeBlock(nullptr);
}

const std::shared_ptr<NetworkReachabilityManager>& QVTHttpRequestManager::networkReachabilityManager() {
    if (!started_ && monitor_) {
        started_ = true;
        // The block goes in before monitoring starts, so the first report has a receiver. It holds
        // a weak reference, so an object not owned by a shared_ptr would get no reports.
        monitor_->setReachabilityStatusChangeBlock([weak = weak_from_this()](std::int64_t status) {
            if (auto self = weak.lock()) self->networkStatusChanged(status);
        });
        monitor_->startMonitoring();
    }
    return monitor_;
}

void QVTHttpRequestManager::networkStatusChanged(std::int64_t status) {
    QVT_LOG_INFO(QVTDoodleLogger::sharedLogger(), "QVTHttpRequestManager networkStatusChanged {}", status);
    const std::int64_t previous = previous_;
    // Updated before posting, so an observer calling previousStatus() already reads the new
    // status.
    previous_ = status;
    if (notifications_)
        notifications_->postNotificationName(kQVTDoodleNetworkStatusNotification, nullptr,
                                             {{kQVTDoodleNetworkStatusKey, status},
                                              {kQVTDoodlePreviousNetworkStatusKey, previous}});
}

}  // namespace qvt
