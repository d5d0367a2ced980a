#pragma once

// Reachability from the system itself: rtnetlink link, address and default-route messages, decoded,
// kept as the network's state and mapped to the reachability statuses (-1 unknown, 0 not reachable,
// 1 via a cellular link, 2 via any other link). The raw netlink socket sits behind NetlinkSource,
// so a fake source drives the tests.

#include "Base/Core/QVTError.h"
#include "Base/Core/Result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qvt {

// One fact a netlink message states.
struct NetlinkChange {
    enum class Kind : std::uint8_t {
        link,          // a link exists with these flags, type and name (new or changed)
        linkGone,      // the link is gone
        address,       // a global address on the link (family)
        addressGone,   // that address is gone
        defaultRoute,  // a default route of the main table leaves through the link (0: not named)
        defaultRouteGone,
        dumpDone,      // the end of a dump
        failure,       // the kernel refused a request (its errno in `flags`)
    };
    Kind kind = Kind::link;
    int index = 0;              // interface index
    std::uint32_t flags = 0;    // link: IFF_* flags; failure: the error number
    std::uint16_t type = 0;     // link: ARPHRD_* type
    std::uint8_t family = 0;    // address and route: AF_INET or AF_INET6
    std::string name;           // link: its name
    std::string address;        // address: its bytes, to tell addresses apart
    friend bool operator==(const NetlinkChange&, const NetlinkChange&) = default;
};

// Decodes one datagram of rtnetlink messages. Messages of other types, other address scopes and
// other route kinds state nothing and are skipped; a datagram whose framing or payloads do not
// hold together is refused whole, so a state fed only decoded datagrams never takes half of one.
Result<std::vector<NetlinkChange>> decodeNetlinkDatagram(std::span<const std::uint8_t> datagram);

// A dump request the watch asks its source to send: link, address or route dump.
enum class NetlinkDump : std::uint8_t { links, addresses, routes };

// The request datagram for a dump (one nlmsghdr and the request's zeroed header, NLM_F_DUMP).
std::vector<std::uint8_t> netlinkDumpRequest(NetlinkDump dump, std::uint32_t sequence);

// The network's state as the netlink messages built it.
class SystemNetworkState {
public:
    void apply(const NetlinkChange& change);
    // -1 until the caller says the first dumps are complete; then 2 when a default route leaves
    // through an up, running, non-loopback link with a global address that is not cellular, 1 when
    // such links are all cellular, and 0 when there is none.
    std::int64_t status() const;
    void setComplete(bool complete) { complete_ = complete; }
    bool complete() const { return complete_; }
    void clear();

    // Cellular links: point-to-point and raw-IP types, and the names modems use.
    static bool isCellular(std::uint16_t type, const std::string& name);

private:
    struct Link {
        std::uint32_t flags = 0;
        std::uint16_t type = 0;
        std::string name;
        std::set<std::pair<std::uint8_t, std::string>> addresses;
    };
    bool carries(const Link& link) const;

    std::map<int, Link> links_;
    std::multiset<int> defaultRoutes_;  // outgoing interface of each default route
    bool complete_ = false;
};

// Where rtnetlink datagrams come from. start() hands every datagram to `datagram` and any failure
// to `failed`, from the source's own thread; requestDump() asks for a dump (the answer arrives as
// datagrams); after stop() returns, no callback runs any more.
class NetlinkSource {
public:
    using Datagram = std::function<void(std::span<const std::uint8_t>)>;
    using Failure = std::function<void(const QVTError&)>;
    virtual ~NetlinkSource() = default;
    virtual void start(Datagram datagram, Failure failed) = 0;
    virtual void requestDump(NetlinkDump dump) = 0;
    virtual void stop() = 0;
};

// The route netlink socket of this machine, read through Asio on a thread of its own. Its start
// reports a failure when the system refuses the socket (a sandbox without netlink).
std::shared_ptr<NetlinkSource> makeSystemNetlinkSource();

// Feeds a source's datagrams into a SystemNetworkState: dumps links, then addresses, then routes,
// and from then on reports each change of status (from the source's thread). A datagram that does
// not decode changes nothing; an overrun of the socket (ENOBUFS) dumps everything again.
class SystemNetworkWatch {
public:
    using StatusBlock = std::function<void(std::int64_t)>;
    SystemNetworkWatch(std::shared_ptr<NetlinkSource> source, StatusBlock changed);
    ~SystemNetworkWatch();
    SystemNetworkWatch(const SystemNetworkWatch&) = delete;
    SystemNetworkWatch& operator=(const SystemNetworkWatch&) = delete;

    void start();
    void stop();
    // The status as the watch knows it: -1 until the dumps completed (or after the source failed).
    std::int64_t status() const;

private:
    void onDatagram(std::span<const std::uint8_t> datagram);
    void onFailure(const QVTError& error);
    void publish();

    const std::shared_ptr<NetlinkSource> source_;
    const StatusBlock changed_;
    mutable std::mutex mutex_;
    SystemNetworkState state_;
    NetlinkDump dumping_ = NetlinkDump::links;
    std::int64_t published_ = -1;
    bool resyncing_ = false;
};

}  // namespace qvt
