/*
 * Turns route netlink traffic into one reachability number: -1 unknown, 0 unreachable, 1 cellular,
 * 2 another kind of link. Datagrams are decoded into changes, the changes update a table of links
 * and default routes, and the resulting status is published when it differs from the last. The
 * watch asks for links, then addresses, then routes, each request waiting for the end of the dump
 * before it; until the third ends the state counts as incomplete. The watch's mutex guards that
 * state and is released before calls to the source or the change callback.
 */
#include "Base/HTTP/NetworkReachabilitySystem.h"

#include "Base/HTTP/HTTPLog.h"

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace qvt {

namespace {

// Reads a plain header out of a byte range that need not be aligned for it.
template <class T>
T readStruct(std::span<const std::uint8_t> bytes) {
    T out{};
    // Does no size check of its own: callers make sure that the range holds at least sizeof(T)
    // bytes.
    std::memcpy(&out, bytes.data(), sizeof(T));
    return out;
}

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
constexpr std::size_t align4(std::size_t n) { return (n + 3u) & ~std::size_t{3}; }

// The attributes after a message's fixed header: type and payload, or an error for one that runs
// past its message.
Result<std::vector<std::pair<std::uint16_t, std::span<const std::uint8_t>>>> attributes(
    std::span<const std::uint8_t> bytes) {
    std::vector<std::pair<std::uint16_t, std::span<const std::uint8_t>>> out;
    // Leftover bytes too few for an attribute header are ignored.
    while (bytes.size() >= sizeof(rtattr)) {
        const auto attr = readStruct<rtattr>(bytes);
        // A length below the header's would make the payload size below wrap around, and zero
        // would never advance the loop.
        if (attr.rta_len < sizeof(rtattr) || attr.rta_len > bytes.size())
            return decodingError("netlink attribute of " + std::to_string(attr.rta_len) + " bytes in " +
                                 std::to_string(bytes.size()));
        // The mask strips the nested and byte-order flags from the type. The payload is a view
        // into the caller's bytes, not a copy, and must not outlive them.
        out.emplace_back(static_cast<std::uint16_t>(attr.rta_type & NLA_TYPE_MASK),
                         bytes.subspan(sizeof(rtattr), attr.rta_len - sizeof(rtattr)));
        // An rta_len of 7 means 3 payload bytes and a step of 8. The cap lets the last attribute
        // come without its padding.
        bytes = bytes.subspan(std::min(bytes.size(), align4(attr.rta_len)));
    }
    return out;
}

// Cuts at the first NUL, since a name attribute carries its terminator; without one the whole
// payload is taken.
std::string text(std::span<const std::uint8_t> bytes) {
    std::string s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return s;
}

Result<void> decodeLink(std::uint16_t type, std::span<const std::uint8_t> payload, std::vector<NetlinkChange>& out) {
    if (payload.size() < sizeof(ifinfomsg)) return decodingError("link message shorter than its header");
    const auto info = readStruct<ifinfomsg>(payload);
    auto attrs = attributes(payload.subspan(NLMSG_ALIGN(sizeof(ifinfomsg)) <= payload.size()
                                                ? NLMSG_ALIGN(sizeof(ifinfomsg))
                                                : payload.size()));
    if (!attrs) return *attrs.error();
    NetlinkChange change;
    change.kind = type == RTM_DELLINK ? NetlinkChange::Kind::linkGone : NetlinkChange::Kind::link;
    change.index = info.ifi_index;
    change.flags = info.ifi_flags;
    change.type = info.ifi_type;
    for (const auto& [attrType, data] : *attrs) {
        // Without this attribute the name stays empty, which apply() takes as "keep the name
        // already known".
        if (attrType == IFLA_IFNAME) change.name = text(data);
    }
    out.push_back(std::move(change));
    return {};
}

Result<void> decodeAddress(std::uint16_t type, std::span<const std::uint8_t> payload,
                           std::vector<NetlinkChange>& out) {
    if (payload.size() < sizeof(ifaddrmsg)) return decodingError("address message shorter than its header");
    const auto info = readStruct<ifaddrmsg>(payload);
    auto attrs = attributes(payload.subspan(std::min(payload.size(), NLMSG_ALIGN(sizeof(ifaddrmsg)))));
    if (!attrs) return *attrs.error();
    // Only an address of global scope reaches past the link.
    if (info.ifa_scope != RT_SCOPE_UNIVERSE) return {};
    NetlinkChange change;
    change.kind = type == RTM_DELADDR ? NetlinkChange::Kind::addressGone : NetlinkChange::Kind::address;
    change.index = static_cast<int>(info.ifa_index);
    change.family = info.ifa_family;
    for (const auto& [attrType, data] : *attrs) {
        // IFA_ADDRESS wins in whichever order the two arrive, and IFA_LOCAL fills in when it is
        // absent. Additions and removals share this choice, so a removal builds its key in the
        // same way as the addition did.
        if (attrType == IFA_ADDRESS || (attrType == IFA_LOCAL && change.address.empty()))
            change.address.assign(reinterpret_cast<const char*>(data.data()), data.size());
    }
    out.push_back(std::move(change));
    return {};
}

Result<void> decodeRoute(std::uint16_t type, std::span<const std::uint8_t> payload, std::vector<NetlinkChange>& out) {
    if (payload.size() < sizeof(rtmsg)) return decodingError("route message shorter than its header");
    const auto info = readStruct<rtmsg>(payload);
    auto attrs = attributes(payload.subspan(std::min(payload.size(), NLMSG_ALIGN(sizeof(rtmsg)))));
    if (!attrs) return *attrs.error();
    // The header's table field is a single byte, so the 32-bit RTA_TABLE attribute replaces it
    // when present.
    std::uint32_t table = info.rtm_table;
    // Stays 0 when the route names no outgoing link; status() then accepts any link that carries
    // traffic.
    int oif = 0;
    for (const auto& [attrType, data] : *attrs) {
        if (attrType == RTA_TABLE && data.size() >= sizeof(std::uint32_t)) table = readStruct<std::uint32_t>(data);
        if (attrType == RTA_OIF && data.size() >= sizeof(std::int32_t)) oif = readStruct<std::int32_t>(data);
    }
    // A default route of the main table that delivers packets somewhere.
    if (info.rtm_dst_len != 0 || table != RT_TABLE_MAIN || info.rtm_type != RTN_UNICAST) return {};
    NetlinkChange change;
    change.kind = type == RTM_DELROUTE ? NetlinkChange::Kind::defaultRouteGone : NetlinkChange::Kind::defaultRoute;
    change.index = oif;
    change.family = info.rtm_family;
    out.push_back(std::move(change));
    return {};
}

}  // namespace

// All or nothing: one malformed message returns an error and discards the changes already decoded
// from the same datagram. Message types without a case are stepped over.
Result<std::vector<NetlinkChange>> decodeNetlinkDatagram(std::span<const std::uint8_t> datagram) {
    std::vector<NetlinkChange> out;
    while (!datagram.empty()) {
        if (datagram.size() < sizeof(nlmsghdr))
            return decodingError("netlink datagram ends inside a message header (" + std::to_string(datagram.size()) +
                                 " bytes left)");
        const auto header = readStruct<nlmsghdr>(datagram);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > datagram.size())
            return decodingError("netlink message of " + std::to_string(header.nlmsg_len) + " bytes in " +
                                 std::to_string(datagram.size()));
        const auto payload = datagram.subspan(sizeof(nlmsghdr), header.nlmsg_len - sizeof(nlmsghdr));
        Result<void> step;
        switch (header.nlmsg_type) {
            case NLMSG_DONE: {
                NetlinkChange done;
                done.kind = NetlinkChange::Kind::dumpDone;
                out.push_back(std::move(done));
                break;
            }
            case NLMSG_ERROR: {
                if (payload.size() < sizeof(nlmsgerr)) return decodingError("netlink error shorter than its header");
                const auto error = readStruct<nlmsgerr>(payload);
                // Zero is an acknowledgement.
                if (error.error != 0) {
                    NetlinkChange failure;
                    failure.kind = NetlinkChange::Kind::failure;
                    // Netlink sends errno values negated, so -16 is kept in flags as 16. Widening
                    // to 64 bits first keeps the negation from overflowing.
                    failure.flags = static_cast<std::uint32_t>(-static_cast<std::int64_t>(error.error));
                    out.push_back(std::move(failure));
                }
                break;
            }
            case RTM_NEWLINK:
            case RTM_DELLINK: step = decodeLink(header.nlmsg_type, payload, out); break;
            case RTM_NEWADDR:
            case RTM_DELADDR: step = decodeAddress(header.nlmsg_type, payload, out); break;
            case RTM_NEWROUTE:
            case RTM_DELROUTE: step = decodeRoute(header.nlmsg_type, payload, out); break;
            default: break;
        }
        if (!step) return *step.error();
        // Messages start on 4-byte boundaries: one of 30 bytes is followed by the next at 32. The
        // cap covers a last message without padding.
        datagram = datagram.subspan(std::min(datagram.size(), static_cast<std::size_t>(NLMSG_ALIGN(header.nlmsg_len))));
    }
    return out;
}

// Builds one dump request; the kind of dump selects both the message type and the size of the
// zeroed body after the header.
std::vector<std::uint8_t> netlinkDumpRequest(NetlinkDump dump, std::uint32_t sequence) {
    std::uint16_t type = RTM_GETLINK;
    std::size_t body = sizeof(ifinfomsg);
    switch (dump) {
        case NetlinkDump::links: break;
        case NetlinkDump::addresses:
            type = RTM_GETADDR;
            body = sizeof(ifaddrmsg);
            break;
        case NetlinkDump::routes:
            type = RTM_GETROUTE;
            body = sizeof(rtmsg);
            break;
    }
    nlmsghdr header{};
    // The length counts the 16-byte message header as well: 16 + 16 = 32 for links, 16 + 8 = 24
    // for addresses, 16 + 12 = 28 for routes.
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(body));
    header.nlmsg_type = type;
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    header.nlmsg_seq = sequence;
    std::vector<std::uint8_t> out(NLMSG_ALIGN(header.nlmsg_len), 0);
    std::memcpy(out.data(), &header, sizeof header);
    // Every family: the first byte of each request header is its family.
    out[NLMSG_HDRLEN] = AF_UNSPEC;
    return out;
}

// ---- state ----

void SystemNetworkState::apply(const NetlinkChange& change) {
    using K = NetlinkChange::Kind;
    switch (change.kind) {
        case K::link: {
            // Updated in place, so a repeated link message leaves the addresses collected for that
            // link untouched.
            auto& link = links_[change.index];
            link.flags = change.flags;
            link.type = change.type;
            if (!change.name.empty()) link.name = change.name;
            break;
        }
        // The link's addresses go with its entry.
        case K::linkGone: links_.erase(change.index); break;
        // Creates the entry when an address is heard before its link; the link message fills in
        // flags, type and name later.
        case K::address: links_[change.index].addresses.emplace(change.family, change.address); break;
        case K::addressGone:
            // Looked up with find(), because indexing would create an entry for a link that is not
            // known.
            if (auto it = links_.find(change.index); it != links_.end())
                it->second.addresses.erase({change.family, change.address});
            break;
        case K::defaultRoute: defaultRoutes_.insert(change.index); break;
        case K::defaultRouteGone:
            // Erasing through the iterator removes a single entry for each message, and a route
            // not on record is ignored.
            if (auto it = defaultRoutes_.find(change.index); it != defaultRoutes_.end()) defaultRoutes_.erase(it);
            break;
        case K::dumpDone:
        case K::failure: break;
    }
}

// IFF_UP says that the link is enabled; either IFF_RUNNING or IFF_LOWER_UP is accepted as the sign
// that it is operational. Loopback and links without a global address do not count.
bool SystemNetworkState::carries(const Link& link) const {
    const bool up = (link.flags & IFF_UP) && (link.flags & (IFF_RUNNING | IFF_LOWER_UP));
    return up && !(link.flags & IFF_LOOPBACK) && !link.addresses.empty();
}

bool SystemNetworkState::isCellular(std::uint16_t type, const std::string& name) {
    if (type == ARPHRD_PPP || type == ARPHRD_NONE || type == 519 /* ARPHRD_RAWIP */) return true;
    // rfind with position 0 tests the start of the name alone: "wwan0" matches, "mywwan0" does
    // not.
    for (const char* prefix : {"wwan", "rmnet", "ccmni", "usb"}) {
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// Looks for the best link behind a default route. With routes over links 3 (cellular) and 5
// (Ethernet), both carrying traffic, link 3 sets the flag and link 5 returns 2; if link 5 has no
// address, the result is 1. With no usable link it is 0.
std::int64_t SystemNetworkState::status() const {
    if (!complete_) return -1;
    bool cellular = false;
    for (const int index : defaultRoutes_) {
        // A default route without an outgoing link (several next hops) leaves through any link
        // that carries traffic.
        for (const auto& [i, link] : links_) {
            if ((index != 0 && i != index) || !carries(link)) continue;
            if (!isCellular(link.type, link.name)) return 2;
            cellular = true;
        }
    }
    return cellular ? 1 : 0;
}

void SystemNetworkState::clear() {
    links_.clear();
    defaultRoutes_.clear();
    complete_ = false;
}

// ---- watch ----

SystemNetworkWatch::SystemNetworkWatch(std::shared_ptr<NetlinkSource> source, StatusBlock changed)
    : source_(std::move(source)), changed_(std::move(changed)) {}

// The source's callbacks capture this, so the source has to be stopped before the watch goes away.
SystemNetworkWatch::~SystemNetworkWatch() { stop(); }

void SystemNetworkWatch::start() {
    if (!source_) return;
    {
        // Reset before the source starts, because datagrams may arrive on its thread as soon as it
        // does.
        std::lock_guard lock(mutex_);
        state_.clear();
        dumping_ = NetlinkDump::links;
        resyncing_ = false;
    }
    source_->start([this](std::span<const std::uint8_t> datagram) { onDatagram(datagram); },
                   [this](const QVTError& error) { onFailure(error); });
    // Requested after the source has started listening, so changes made during the dump are heard
    // as well.
    source_->requestDump(NetlinkDump::links);
}

// Leaves the collected state and the published status as they are; start() clears the former.
void SystemNetworkWatch::stop() {
    if (source_) source_->stop();
}

std::int64_t SystemNetworkWatch::status() const {
    std::lock_guard lock(mutex_);
    return published_;
}

void SystemNetworkWatch::onDatagram(std::span<const std::uint8_t> datagram) {
    auto changes = decodeNetlinkDatagram(datagram);
    if (!changes) {
        http_log::error("network watch: datagram dropped: " + changes.error()->localizedDescription());
        return;
    }
    std::optional<NetlinkDump> next;
    {
        std::lock_guard lock(mutex_);
        for (const auto& change : *changes) {
            if (change.kind != NetlinkChange::Kind::dumpDone) {
                state_.apply(change);
                continue;
            }
            // Once the state is complete, a further end-of-dump message has nothing to advance.
            if (state_.complete()) continue;
            // dumping_ names the dump in progress, and its end selects the next: links, addresses,
            // routes, then complete. Only the routes step lets status() give something other than
            // -1.
            switch (dumping_) {
                case NetlinkDump::links: next = dumping_ = NetlinkDump::addresses; break;
                case NetlinkDump::addresses: next = dumping_ = NetlinkDump::routes; break;
                case NetlinkDump::routes:
                    state_.setComplete(true);
                    resyncing_ = false;
                    break;
            }
        }
    }
    // Sent after unlocking, so the source is not called with the mutex held.
    if (next) source_->requestDump(*next);
    publish();
}

void SystemNetworkWatch::onFailure(const QVTError& error) {
    http_log::error("network watch: " + error.localizedDescription());
    if (error.code() == ENOBUFS) {
        // Changes were lost: learn everything again, keeping the last status until then.
        {
            std::lock_guard lock(mutex_);
            state_.clear();
            dumping_ = NetlinkDump::links;
            resyncing_ = true;
        }
        // Restarts the same three-step chain as start(), on a source that is still running.
        source_->requestDump(NetlinkDump::links);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Clearing the state makes status() return -1, and resyncing_ has to be false for
        // publish() to pass that on.
        state_.clear();
        resyncing_ = false;
    }
    publish();
}

// Comparing and storing under one lock keeps an unchanged status from being reported again. The
// callback runs after unlocking, so it may call status() without deadlock.
void SystemNetworkWatch::publish() {
    std::int64_t status;
    {
        std::lock_guard lock(mutex_);
        // While dumping again after an overrun, the last status stands.
        if (resyncing_) return;
        status = state_.status();
        if (status == published_) return;
        published_ = status;
    }
    if (changed_) changed_(status);
}

}  // namespace qvt
