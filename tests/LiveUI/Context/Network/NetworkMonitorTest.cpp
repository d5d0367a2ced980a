// The network monitor against the platform's reachability reports, as the host reports them.

#include "LiveUI/Context/Network/QVTNetworkMonitor.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvt {
namespace {

class UINetworkMonitorTest : public testing::ClockTest {
protected:
    ~UINetworkMonitorTest() override { NetworkReachability::reset(); }

    // Reports `status` as the host and waits until the monitor shows `expected`.
    void reportAndWait(QVTNetworkMonitor& monitor, std::int64_t status, std::int64_t expected) {
        NetworkReachability::report(status);
        EXPECT_TRUE(runUntil([&] { return monitor.reachabilityStatus().get() == expected; })) << status;
    }
};

TEST_F(UINetworkMonitorTest, StartsUnknownThenMapsEachReport) {
    QVTNetworkMonitor monitor;
    EXPECT_EQ(monitor.reachabilityStatus().get(), -1);

    std::vector<std::int64_t> seen;
    auto subscription = monitor.reachabilityStatus().changes().subscribeNext(
        [&](const PropertyChange<std::int64_t>& c) { seen.push_back(c.newValue); });
    reportAndWait(monitor, NetworkReachabilityStatusReachableViaWiFi, 2);
    reportAndWait(monitor, NetworkReachabilityStatusReachableViaWWAN, 1);
    reportAndWait(monitor, NetworkReachabilityStatusNotReachable, 0);
    reportAndWait(monitor, NetworkReachabilityStatusReachableViaWiFi, 2);
    // Not yet known after having been known: no network, never back to -1.
    reportAndWait(monitor, NetworkReachabilityStatusUnknown, 0);
    // A value the client does not define is ignored: the next real report is the next change seen.
    seen.clear();
    NetworkReachability::report(7);
    reportAndWait(monitor, NetworkReachabilityStatusReachableViaWWAN, 1);
    EXPECT_EQ(seen, std::vector<std::int64_t>{1});
    subscription.dispose();
}

TEST_F(UINetworkMonitorTest, AMonitorThatIsGoneHearsNothingAndItsManagerStops) {
    auto manager = NetworkReachabilityManager::manager();
    {
        QVTNetworkMonitor monitor(manager);
        reportAndWait(monitor, NetworkReachabilityStatusReachableViaWiFi, 2);
    }
    // The report below would reach the gone monitor through the manager that outlives it; a second
    // monitor hearing it shows it was delivered.
    QVTNetworkMonitor other;
    reportAndWait(other, NetworkReachabilityStatusReachableViaWWAN, 1);
    EXPECT_EQ(manager->networkReachabilityStatus(), NetworkReachabilityStatusReachableViaWiFi);
}

}  // namespace
}  // namespace qvt
