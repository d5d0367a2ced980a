#pragma once

// Which URL a line is played from, and the network-status notice the live player follows.

#include "LivePlayerSDK/Player/QVTLivePlayerModels.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qvt {

struct QVTLiveNetDispatcher {
    // Answers at once, on the caller's thread, with the line's own URL (none when it has none).
    static void dispatchRequestWithStreamInfo(const QVTLiveStreamInfo& line,
                                              const std::function<void(std::optional<std::string>)>& result);
};

// Reachability: 0 none, 1 Wi-Fi, 2…5 cellular. The monitor's changes come in through netStatusChanged;
// listeners hear 1 when the network came back and 0 when it was lost. Main thread.
class QVTLiveNetWorkingManager {
public:
    static constexpr const char* kNetWorkStatusChangeNotification = "QVTLiveNetWorkStatusChangeNotification";
    using Listener = std::function<void(std::int64_t netStatus)>;

    std::uint64_t addListener(Listener listener);
    void removeListener(std::uint64_t token);

    void netStatusChanged(std::int64_t status);
    std::int64_t lastNetStatus() const { return lastNetStatus_; }

private:
    std::int64_t lastNetStatus_ = -1;
    std::uint64_t nextToken_ = 1;
    std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace qvt
