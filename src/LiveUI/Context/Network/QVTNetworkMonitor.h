#pragma once

#include "Base/HTTP/NetworkReachability.h"
#include "Platform/Reactive/Property.h"

#include <cstdint>
#include <memory>

namespace qvt {

// Watches the default route's reachability for as long as it lives and publishes it: 0 no network,
// 1 cellular, 2 Wi-Fi; before the first report, the reachability manager's own starting value (-1).
// Reports arrive on the main queue. Main thread only.
class QVTNetworkMonitor {
public:
    // `reachabilityManager`: the source of the reports, the monitor's own (none: a new manager of the
    // default route). The monitor installs its change handler, starts it, and stops it when it goes.
    explicit QVTNetworkMonitor(std::shared_ptr<NetworkReachabilityManager> reachabilityManager = nullptr);
    ~QVTNetworkMonitor();
    QVTNetworkMonitor(const QVTNetworkMonitor&) = delete;
    QVTNetworkMonitor& operator=(const QVTNetworkMonitor&) = delete;

    const Property<std::int64_t>& reachabilityStatus() const { return reachabilityStatus_; }
    const std::shared_ptr<NetworkReachabilityManager>& reachabilityManager() const { return reachabilityManager_; }

private:
    void reachabilityChanged(std::int64_t status);

    std::shared_ptr<NetworkReachabilityManager> reachabilityManager_;
    Property<std::int64_t> reachabilityStatus_;
};

}  // namespace qvt
