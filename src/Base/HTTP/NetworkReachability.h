#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qvt {

// Reachability statuses of the HTTP client.
enum NetworkReachabilityStatus : std::int64_t {
    NetworkReachabilityStatusUnknown = -1,
    NetworkReachabilityStatusNotReachable = 0,
    NetworkReachabilityStatusReachableViaWWAN = 1,
    NetworkReachabilityStatusReachableViaWiFi = 2,
};

class NetlinkSource;
class SystemNetworkWatch;

// Where reachability comes from. The system itself, watched through a netlink source (its link,
// address and default-route changes), and the host, which may report each change here from any
// thread. A host report overrides: once the host has reported, the system's changes are kept but
// not passed on until reset(). Until either has said anything the network's state is unknown.
class NetworkReachability {
public:
    static void report(std::int64_t status);
    // The last host report, none before the first.
    static std::optional<std::int64_t> lastReport();
    // Back to "never reported" by the host (a host that starts over, tests); the system's last
    // status, if any, is what monitors hear from then on, at its next change.
    static void reset();

    // Watches the system through `source` from now on, instead of any earlier source.
    static void watchSystem(std::shared_ptr<NetlinkSource> source);
    // The same with the machine's route netlink socket, unless a watch already runs.
    static void watchSystemIfIdle();
    // Ends the system watch and forgets its status.
    static void stopWatchingSystem();
    // The system's status as the watch last reported it; none without a watch or before its first.
    static std::optional<std::int64_t> systemStatus();
};

// A monitor of the default route. Its status is unknown (-1) until the first report after
// startMonitoring(); when the host has already reported, that report arrives as the first change
// shortly after the start. Changes reach the block on the main queue. Main thread only, apart from
// networkReachabilityStatus().
class NetworkReachabilityManager : public std::enable_shared_from_this<NetworkReachabilityManager> {
public:
    static std::shared_ptr<NetworkReachabilityManager> manager();
    // One process-wide monitor, made and started on first use.
    static std::shared_ptr<NetworkReachabilityManager> sharedManager();

    std::int64_t networkReachabilityStatus() const;
    bool isReachable() const;

    void setReachabilityStatusChangeBlock(std::function<void(std::int64_t)> block);
    void startMonitoring();
    void stopMonitoring();

    // Called by the source on the main queue.
    void deliver(std::int64_t status);

private:
    NetworkReachabilityManager() = default;

    mutable std::mutex mutex_;
    std::int64_t status_ = NetworkReachabilityStatusUnknown;
    bool monitoring_ = false;
    std::function<void(std::int64_t)> block_;
};

}  // namespace qvt
