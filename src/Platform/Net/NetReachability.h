#pragma once

// The network's reachability as the live player counts it, behind a small interface so that tests
// drive a fake: -1 unknown, 0 not reachable, 1 reachable over a link that is not cellular, 2 reachable
// only over cellular links (the radio kind is not known here, so every cellular link is "any other
// radio").

#include "Platform/Runtime/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace qvt {

class NetReachability {
public:
    using Listener = std::function<void(std::int64_t status)>;
    virtual ~NetReachability() = default;

    // The status as it stands now.
    virtual std::int64_t currentStatus() = 0;
    // Tells `listener`, on the main queue, each status it sees from now on (the first included) until
    // stop(). Starting again only replaces the listener. Main thread.
    virtual void start(Listener listener) = 0;
    virtual void stop() = 0;
};

// The machine's interfaces, looked at on the clock every `interval` seconds: reachable when an
// interface other than loopback is up and running with a routable address. A change is told once.
std::shared_ptr<NetReachability> makeInterfaceReachability(TimeInterval interval = 2.0);

// One look at the interfaces: the status makeInterfaceReachability reports.
std::int64_t probeInterfaceReachability();

// Whether an interface of this name is a modem's (cellular) link.
bool isCellularInterfaceName(const char* name);

}  // namespace qvt
