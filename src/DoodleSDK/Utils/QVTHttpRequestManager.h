#pragma once

// The whiteboard's watch on the network: its reachability monitor, started on first use, posts
// every change of status as a notification with the new and the previous status (-1 unknown, 0 not
// reachable, 1 cellular, 2 Wi-Fi).

#include <cstdint>
#include <memory>

namespace qvt {

class NetworkReachabilityManager;
class NotificationCenter;

inline constexpr const char* kQVTDoodleNetworkStatusNotification = "kQVTDoodleNetworkStatusNotification";
inline constexpr const char* kQVTDoodleNetworkStatusKey = "kQVTDoodleNetworkStatusKey";
inline constexpr const char* kQVTDoodlePreviousNetworkStatusKey = "PreviousNetworkStatusKey";

class QVTHttpRequestManager : public std::enable_shared_from_this<QVTHttpRequestManager> {
public:
    QVTHttpRequestManager(std::shared_ptr<NetworkReachabilityManager> monitor,
                          std::shared_ptr<NotificationCenter> notifications);
    ~QVTHttpRequestManager();

    // The monitor; the first call starts it (its status stays unknown until its first report).
    const std::shared_ptr<NetworkReachabilityManager>& networkReachabilityManager();
    // A change reported by the monitor (main queue): logged, posted, remembered.
    void networkStatusChanged(std::int64_t status);
    std::int64_t previousStatus() const { return previous_; }
    const std::shared_ptr<NotificationCenter>& notifications() const { return notifications_; }

private:
    std::shared_ptr<NetworkReachabilityManager> monitor_;
    std::shared_ptr<NotificationCenter> notifications_;
    bool started_ = false;
    std::int64_t previous_ = -1;
};

}  // namespace qvt
