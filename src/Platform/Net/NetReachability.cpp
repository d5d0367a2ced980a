/*
 * Turns the machine's interface list into one reachability number and tells a listener when that
 * number changes. A single probe judges the interfaces by flags, address and name; the poller
 * repeats that probe on a timer and compares the result with the last one it told. The poller's
 * callbacks hold it weakly, so neither the timer nor a queued look keeps it alive.
 */
#include "Platform/Net/NetReachability.h"

#include "Platform/Runtime/Dispatch.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <string_view>

namespace qvt {

namespace {

// Null addresses, which getifaddrs can list, and families other than IPv4 and IPv6 do not count.
bool routable(const sockaddr* address) {
    if (!address) return false;
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        const std::uint32_t host = ntohl(in->sin_addr.s_addr);
        // 0.0.0.0 and link-local 169.254/16 reach nothing beyond the link.
        return host != 0 && (host >> 16) != 0xA9FE;
    }
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        const auto* b = in6->sin6_addr.s6_addr;
        // fe80::/10 fixes ten bits, so the mask keeps the top two of the second byte: fe80 to febf
        // match, fec0 does not.
        const bool linkLocal = b[0] == 0xFE && (b[1] & 0xC0) == 0x80;
        return !linkLocal && !IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr) && !IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

class InterfaceReachability final : public NetReachability,
                                    public std::enable_shared_from_this<InterfaceReachability> {
public:
    explicit InterfaceReachability(TimeInterval interval) : interval_(interval) {}
    ~InterfaceReachability() override {
        if (timer_) timer_->invalidate();
    }

    std::int64_t currentStatus() override { return probeInterfaceReachability(); }

    void start(Listener listener) override {
        listener_ = std::move(listener);
        if (timer_) return;
        // The probe returns -1 to 2, so -2 differs from every result and the first look is told
        // even when it is -1.
        last_ = -2;
        std::weak_ptr<InterfaceReachability> weak = shared_from_this();
        timer_ = Timer::scheduled(interval_, true, [weak](Timer&) {
            if (auto self = weak.lock()) self->look();
        });
        dispatchMain([weak] {
            if (auto self = weak.lock()) self->look();
        });
    }

    void stop() override {
        if (timer_) timer_->invalidate();
        timer_.reset();
        listener_ = nullptr;
    }

private:
    void look() {
        // A look queued before stop() may still run; the missing timer marks it as stale.
        if (!timer_) return;
        const auto status = probeInterfaceReachability();
        if (status == last_) return;
        last_ = status;
        // The copy keeps the callable alive if the listener calls stop() or start() while it runs.
        if (auto l = listener_) l(status);
    }

    TimeInterval interval_;
    Listener listener_;
    std::shared_ptr<Timer> timer_;
    std::int64_t last_ = -2;
};

}  // namespace

bool isCellularInterfaceName(const char* name) {
    if (!name) return false;
    const std::string_view n(name);
    for (std::string_view prefix : {"wwan", "wwp", "rmnet", "ccmni", "pdp_ip", "ppp"})
        if (n.starts_with(prefix)) return true;
    return false;
}

std::int64_t probeInterfaceReachability() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return -1;
    bool other = false, cellular = false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        const unsigned flags = i->ifa_flags;
        if ((flags & IFF_LOOPBACK) || !(flags & IFF_UP) || !(flags & IFF_RUNNING)) continue;
        if (!routable(i->ifa_addr)) continue;
        if (isCellularInterfaceName(i->ifa_name)) cellular = true;
        else other = true;
    }
    ::freeifaddrs(list);
    // One link that is not cellular decides: wlan0 with wwan0 gives 1, wwan0 alone gives 2.
    return other ? 1 : cellular ? 2 : 0;
}

std::shared_ptr<NetReachability> makeInterfaceReachability(TimeInterval interval) {
    return std::make_shared<InterfaceReachability>(interval);
}

}  // namespace qvt
