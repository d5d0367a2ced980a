// Reachability from the system: rtnetlink datagrams decoded, kept as the network's state, mapped to
// the statuses, fed by a fake source; once against the machine's own netlink socket; and the host's
// report over the system's.

#include "Base/HTTP/NetworkReachability.h"
#include "Base/HTTP/NetworkReachabilitySystem.h"
#include "Platform/Runtime/MainQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>

namespace qvt {
namespace {

using Bytes = std::vector<std::uint8_t>;
using K = NetlinkChange::Kind;

// ---- building datagrams ----

template <class T>
void put(Bytes& out, const T& value) {
    // Copies the struct's bytes as they lie in memory, which is right here because netlink uses
    // the machine's own byte order and layout.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// Netlink starts messages and attributes on 4-byte boundaries. The filler is not counted in the
// length fields, so it has to be added after the length is set.
void pad(Bytes& out) {
    while (out.size() % 4) out.push_back(0);
}

void attribute(Bytes& out, std::uint16_t type, const void* data, std::size_t size) {
    rtattr a{};
    // RTA_LENGTH adds the 4-byte attribute header but no filler. The name "eth0" with its final
    // zero has 5 bytes, so the length says 9 while the attribute takes up 12.
    a.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    a.rta_type = type;
    put(out, a);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
    pad(out);
}

// One message: header, then `body`.
Bytes message(std::uint16_t type, const Bytes& body) {
    nlmsghdr h{};
    // Counts the 16-byte header and the body. A link message for "eth0" is 16 + 16 + 12 = 44
    // bytes, the size the broken datagrams further down are derived from.
    h.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + body.size());
    h.nlmsg_type = type;
    Bytes out;
    put(out, h);
    // Makes the body begin at NLMSG_HDRLEN, the offset where a reader of the message looks for it.
    out.resize(NLMSG_HDRLEN);
    out.insert(out.end(), body.begin(), body.end());
    pad(out);
    return out;
}

// Builds a link message as the kernel would announce it. With `gone` only the message type
// changes; the body still names the link.
Bytes link(int index, unsigned flags, std::uint16_t type, const std::string& name, bool gone = false) {
    ifinfomsg info{};
    info.ifi_index = index;
    info.ifi_flags = flags;
    info.ifi_type = type;
    Bytes body;
    put(body, info);
    // The extra byte is the terminating zero, which belongs to a netlink string.
    attribute(body, IFLA_IFNAME, name.c_str(), name.size() + 1);
    return message(gone ? RTM_DELLINK : RTM_NEWLINK, body);
}

// The address goes in as raw bytes, 4 for AF_INET and 16 for AF_INET6. The scope matters to the
// decoder, which passes over link-local ones.
Bytes address(int index, std::uint8_t family, std::uint8_t scope, const Bytes& bytes, bool gone = false) {
    ifaddrmsg info{};
    info.ifa_family = family;
    info.ifa_scope = scope;
    info.ifa_index = static_cast<unsigned>(index);
    Bytes body;
    put(body, info);
    attribute(body, IFA_ADDRESS, bytes.data(), bytes.size());
    return message(gone ? RTM_DELADDR : RTM_NEWADDR, body);
}

// The defaults describe a default route: a destination length of 0 matches every address, and the
// route is a unicast one in the main table. Tests change one argument at a time to get a route
// that must not count.
Bytes route(int oif, std::uint8_t dstLen = 0, std::uint8_t table = RT_TABLE_MAIN, std::uint8_t kind = RTN_UNICAST,
            bool gone = false) {
    rtmsg info{};
    info.rtm_family = AF_INET;
    info.rtm_dst_len = dstLen;
    info.rtm_table = table;
    info.rtm_type = kind;
    Bytes body;
    put(body, info);
    // An `oif` of 0 leaves the attribute out altogether, which gives a route that names no link.
    if (oif) attribute(body, RTA_OIF, &oif, sizeof oif);
    return message(gone ? RTM_DELROUTE : RTM_NEWROUTE, body);
}

// Ends a dump. The four zero bytes are the status number that follows the header in such a
// message.
Bytes done() { return message(NLMSG_DONE, Bytes(4, 0)); }

// The kernel sends error numbers negated, so the sign is turned here and callers pass the plain
// errno. An error of 0 is an acknowledgement, not a failure.
Bytes failure(int error) {
    nlmsgerr e{};
    e.error = -error;
    Bytes body;
    put(body, e);
    return message(NLMSG_ERROR, body);
}

// Sets messages one after another as one datagram. Each part is already padded, so the next header
// falls on a 4-byte boundary.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Two IPv4 addresses from ranges reserved for documentation. They differ so that a link can hold
// two and lose just one.
const Bytes kV4 = {192, 0, 2, 7};
const Bytes kV4b = {198, 51, 100, 9};
// A link that is switched on and also working; IFF_UP alone is the state of a link without a
// carrier in these tests.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

// ---- the decoder ----

TEST(NetlinkDecoderTest, ReadsLinksAddressesRoutesAndEnds) {
    // Thirteen messages go in and seven changes come out. Dropped without an error are the
    // link-scope address, the /24 route, the route of the local table, the unreachable route, the
    // neighbour message and the acknowledgement with error 0.
    const auto datagram = join({link(2, kUp, ARPHRD_ETHER, "eth0"), address(2, AF_INET, RT_SCOPE_UNIVERSE, kV4),
                                address(2, AF_INET6, RT_SCOPE_LINK, Bytes(16, 0xfe)), route(2), route(2, 24),
                                route(2, 0, RT_TABLE_LOCAL), route(3, 0, RT_TABLE_MAIN, RTN_UNREACHABLE),
                                link(3, 0, ARPHRD_NONE, "wwan0", true), route(2, 0, RT_TABLE_MAIN, RTN_UNICAST, true),
                                message(RTM_NEWNEIGH, Bytes(12, 0)), failure(EPERM), failure(0), done()});
    auto changes = decodeNetlinkDatagram(datagram);
    ASSERT_TRUE(changes) << changes.error()->localizedDescription();
    std::vector<NetlinkChange> expected(7);
    expected[0] = {.kind = K::link, .index = 2, .flags = kUp, .type = ARPHRD_ETHER, .family = 0, .name = "eth0", .address = ""};
    // The address is kept as its four raw bytes in a string, not as dotted text.
    expected[1] = {.kind = K::address, .index = 2, .flags = 0, .type = 0, .family = AF_INET, .name = "",
                   .address = std::string(kV4.begin(), kV4.end())};
    expected[2] = {.kind = K::defaultRoute, .index = 2, .flags = 0, .type = 0, .family = AF_INET, .name = "", .address = ""};
    expected[3] = {.kind = K::linkGone, .index = 3, .flags = 0, .type = ARPHRD_NONE, .family = 0, .name = "wwan0", .address = ""};
    expected[4] = {.kind = K::defaultRouteGone, .index = 2, .flags = 0, .type = 0, .family = AF_INET, .name = "", .address = ""};
    // A failure carries its errno in `flags`, made positive again: the message holds -EPERM, the
    // change EPERM.
    expected[5] = {.kind = K::failure, .index = 0, .flags = EPERM, .type = 0, .family = 0, .name = "", .address = ""};
    expected[6] = {.kind = K::dumpDone, .index = 0, .flags = 0, .type = 0, .family = 0, .name = "", .address = ""};
    EXPECT_EQ(*changes, expected);
    // An empty datagram is a success with no changes, not an error.
    EXPECT_TRUE(decodeNetlinkDatagram({})->empty());
}

TEST(NetlinkDecoderTest, RefusesADatagramThatDoesNotHoldTogether) {
    const auto good = link(2, kUp, ARPHRD_ETHER, "eth0");
    auto longer = good;
    // The length is the first field of the header, low byte first on a little-endian machine, so
    // changing one byte is enough: 44 becomes 52.
    longer[0] = static_cast<std::uint8_t>(good.size() + 8);  // nlmsg_len past the datagram
    auto shortLen = good;
    // All four length bytes are cleared first so that the 8 stands alone. A decoder that trusted
    // so short a length would step into the middle of the header.
    std::memset(shortLen.data(), 0, 4);
    shortLen[0] = 8;  // shorter than a header
    auto badAttr = good;
    // Byte 32, after the 16-byte header and the 16-byte link body, is the low byte of the
    // attribute's length. It now claims 200 bytes where 12 are left.
    badAttr[NLMSG_HDRLEN + sizeof(ifinfomsg)] = 200;  // the name attribute runs past its message
    const struct {
        const char* name;
        Bytes datagram;
    } cases[] = {
        {"a header cut short", Bytes(good.begin(), good.begin() + 10)},
        {"a length past the datagram", longer},
        {"a length under a header", shortLen},
        {"an attribute past its message", badAttr},
        {"a link body under its header", message(RTM_NEWLINK, Bytes(4, 0))},
        {"an address body under its header", message(RTM_NEWADDR, Bytes(4, 0))},
        {"a route body under its header", message(RTM_NEWROUTE, Bytes(4, 0))},
        {"an error body under its header", message(NLMSG_ERROR, Bytes(2, 0))},
        {"a good message, then a broken one", join({good, Bytes(good.begin(), good.begin() + 20)})},
    };
    // The last case has a whole message of 44 bytes before 20 bytes of a second one. The entire
    // datagram is refused, so a caller never gets the changes of the good part alone.
    for (const auto& c : cases) {
        auto r = decodeNetlinkDatagram(c.datagram);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error()->domain(), kQVTDecodingErrorDomain) << c.name;
        EXPECT_FALSE(r.error()->localizedDescription().empty());
    }
}

TEST(NetlinkDecoderTest, DumpRequestsAskForEveryFamily) {
    const struct {
        NetlinkDump dump;
        std::uint16_t type;
    } cases[] = {{NetlinkDump::links, RTM_GETLINK}, {NetlinkDump::addresses, RTM_GETADDR},
                 {NetlinkDump::routes, RTM_GETROUTE}};
    for (const auto& c : cases) {
        const auto request = netlinkDumpRequest(c.dump, 41);
        nlmsghdr h{};
        // The byte after the header is read below, so the request must be at least that long
        // before it is looked at.
        ASSERT_GE(request.size(), sizeof h + 1);
        std::memcpy(&h, request.data(), sizeof h);
        EXPECT_EQ(h.nlmsg_type, c.type);
        EXPECT_EQ(h.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
        EXPECT_EQ(h.nlmsg_seq, 41u);
        // The buffer may be longer than the stated length because of filler, but never shorter.
        EXPECT_LE(h.nlmsg_len, request.size());
        // The family is the first byte of the link, address and route bodies alike, so one check
        // serves all three kinds of dump.
        EXPECT_EQ(request[NLMSG_HDRLEN], AF_UNSPEC);
    }
}

// ---- the state ----

TEST(SystemNetworkStateTest, MapsTheNetworkToAStatus) {
    // These three helpers make decoded changes directly, so the state is tested without the
    // decoder.
    auto linkChange = [](int index, unsigned flags, std::uint16_t type, const char* name) {
        return NetlinkChange{.kind = K::link, .index = index, .flags = flags, .type = type, .family = 0, .name = name, .address = ""};
    };
    auto addressChange = [](int index, const Bytes& bytes, bool gone = false) {
        return NetlinkChange{.kind = gone ? K::addressGone : K::address, .index = index, .flags = 0, .type = 0,
                             .family = AF_INET, .name = "", .address = std::string(bytes.begin(), bytes.end())};
    };
    auto routeChange = [](int index, bool gone = false) {
        return NetlinkChange{.kind = gone ? K::defaultRouteGone : K::defaultRoute, .index = index, .flags = 0,
                             .type = 0, .family = AF_INET, .name = "", .address = ""};
    };
    const auto eth = linkChange(2, kUp, ARPHRD_ETHER, "eth0");
    // IFF_LOWER_UP stands in for IFF_RUNNING here; either one next to IFF_UP lets the link carry.
    const auto wlan = linkChange(4, IFF_UP | IFF_LOWER_UP, ARPHRD_ETHER, "wlan0");
    const auto wwan = linkChange(3, kUp, ARPHRD_NONE, "wwan0");
    const auto lo = linkChange(1, kUp | IFF_LOOPBACK, ARPHRD_LOOPBACK, "lo");
    // Status 0 is no network, 1 is reachable only through a modem and 2 is reachable through
    // another link. A link counts when it is up, is not loopback, has an address and has a default
    // route through it. With both kinds usable the wired one wins, so the result is 2.
    const struct {
        const char* name;
        std::vector<NetlinkChange> changes;
        std::int64_t status;
    } cases[] = {
        {"nothing", {}, 0},
        {"a link with an address but no default route", {eth, addressChange(2, kV4)}, 0},
        {"a default route through an addressed link", {eth, addressChange(2, kV4), routeChange(2)}, 2},
        {"the same on a link that is only lower-up", {wlan, addressChange(4, kV4), routeChange(4)}, 2},
        {"the route's link has no address", {eth, routeChange(2)}, 0},
        {"the address went", {eth, addressChange(2, kV4), routeChange(2), addressChange(2, kV4, true)}, 0},
        {"one of two addresses went", {eth, addressChange(2, kV4), addressChange(2, kV4b), routeChange(2), addressChange(2, kV4, true)}, 2},
        {"the link went down", {eth, addressChange(2, kV4), routeChange(2), linkChange(2, IFF_UP, ARPHRD_ETHER, "eth0")}, 0},
        {"the link is gone", {eth, addressChange(2, kV4), routeChange(2), NetlinkChange{.kind = K::linkGone, .index = 2, .flags = 0, .type = 0, .family = 0, .name = "", .address = ""}}, 0},
        {"the route is gone", {eth, addressChange(2, kV4), routeChange(2), routeChange(2, true)}, 0},
        {"one of two equal routes is gone", {eth, addressChange(2, kV4), routeChange(2), routeChange(2), routeChange(2, true)}, 2},
        {"only through a modem", {wwan, addressChange(3, kV4), routeChange(3)}, 1},
        {"a modem and a wired link", {wwan, addressChange(3, kV4), routeChange(3), eth, addressChange(2, kV4b), routeChange(2)}, 2},
        {"loopback never carries", {lo, addressChange(1, kV4), routeChange(1)}, 0},
        {"a route naming no link goes through any that carries", {wwan, addressChange(3, kV4), routeChange(0)}, 1},
    };
    for (const auto& c : cases) {
        SystemNetworkState state;
        // The changes are applied in order, and equal routes are counted rather than merged: two
        // added and one removed leave one, so the status stays 2.
        for (const auto& change : c.changes) state.apply(change);
        EXPECT_EQ(state.status(), -1) << c.name << ": unknown until the dumps are complete";
        state.setComplete(true);
        EXPECT_EQ(state.status(), c.status) << c.name;
    }
    EXPECT_TRUE(SystemNetworkState::isCellular(ARPHRD_PPP, "ppp0"));
    // The interface type here is plain Ethernet, so the name has to tell that it is cellular. The
    // same type with the name "enp0s3" is not.
    EXPECT_TRUE(SystemNetworkState::isCellular(ARPHRD_ETHER, "rmnet_data0"));
    EXPECT_FALSE(SystemNetworkState::isCellular(ARPHRD_ETHER, "enp0s3"));
}

// ---- the watch, on a fake source ----

class FakeNetlinkSource : public NetlinkSource {
public:
    // Keeps the two callbacks. `feed` and `fail` call them, so the watch must have been started
    // before a test uses either.
    void start(Datagram datagram, Failure failed) override {
        datagram_ = std::move(datagram);
        failed_ = std::move(failed);
        started = true;
    }
    // Only notes the request. The answer comes when the test feeds it, which lets a test look at
    // the state between two dumps.
    void requestDump(NetlinkDump dump) override { dumps.push_back(dump); }
    void stop() override { started = false; }

    // Calls straight into the watch on the test's thread, so its effect can be checked on the next
    // line.
    void feed(const Bytes& bytes) const { datagram_(bytes); }
    void fail(int error) const { failed_(QVTError("NSPOSIXErrorDomain", error)); }

    bool started = false;
    std::vector<NetlinkDump> dumps;

private:
    Datagram datagram_;
    Failure failed_;
};

// Links, addresses and routes of a machine on a wired network.
void dumpWiredMachine(const FakeNetlinkSource& source) {
    // Answers the three dumps in the order the watch asks for them, each closed by its own "done",
    // since that is what makes the watch ask for the next.
    source.feed(join({link(1, kUp | IFF_LOOPBACK, ARPHRD_LOOPBACK, "lo"), link(2, kUp, ARPHRD_ETHER, "eth0"), done()}));
    // This dump is spread over two datagrams, with the "done" alone in the second, so its end must
    // not be tied to the datagram that holds the data.
    source.feed(join({address(1, AF_INET, RT_SCOPE_HOST, {127, 0, 0, 1}), address(2, AF_INET, RT_SCOPE_UNIVERSE, kV4)}));
    source.feed(done());
    source.feed(join({route(2), done()}));
}

TEST(SystemNetworkWatchTest, DumpsInTurnThenFollowsChanges) {
    auto source = std::make_shared<FakeNetlinkSource>();
    std::vector<std::int64_t> seen;
    SystemNetworkWatch watch(source, [&](std::int64_t s) { seen.push_back(s); });
    watch.start();
    EXPECT_TRUE(source->started);
    // Only the links are asked for at the start; each further request waits for the "done" of the
    // one before.
    EXPECT_EQ(source->dumps, std::vector<NetlinkDump>{NetlinkDump::links});

    // A change notice during the dumps counts, but nothing is said before the dumps are complete.
    source->feed(link(5, kUp, ARPHRD_ETHER, "eth1"));
    dumpWiredMachine(*source);
    EXPECT_EQ(source->dumps, (std::vector<NetlinkDump>{NetlinkDump::links, NetlinkDump::addresses, NetlinkDump::routes}));
    // One report for three dumps: had the watch spoken at each step, a 0 would stand before the 2.
    EXPECT_EQ(seen, std::vector<std::int64_t>{2});
    EXPECT_EQ(watch.status(), 2);

    // A broken datagram changes nothing, not even its good first half.
    const auto down = link(2, IFF_UP, ARPHRD_ETHER, "eth0");
    // The second message is cut to 12 bytes, less than a header. Had the first half been applied,
    // eth0 would be down and a 0 would follow the 2.
    source->feed(join({down, Bytes(down.begin(), down.begin() + 12)}));
    EXPECT_EQ(seen, std::vector<std::int64_t>{2});

    // Taking eth0 down gives 0 and bringing it up gives 2 at once, because its address and route
    // were kept meanwhile. Removing the route then gives the last 0.
    source->feed(down);
    source->feed(link(2, kUp, ARPHRD_ETHER, "eth0"));
    source->feed(route(2, 0, RT_TABLE_MAIN, RTN_UNICAST, true));
    // A later "done" (another program's dump on a shared group) starts nothing again.
    source->feed(done());
    EXPECT_EQ(seen, (std::vector<std::int64_t>{2, 0, 2, 0}));
    EXPECT_EQ(source->dumps.size(), 3u);
    watch.stop();
    EXPECT_FALSE(source->started);
}

TEST(SystemNetworkWatchTest, OverrunDumpsAgainAndAFailedSourceIsUnknown) {
    auto source = std::make_shared<FakeNetlinkSource>();
    std::vector<std::int64_t> seen;
    SystemNetworkWatch watch(source, [&](std::int64_t s) { seen.push_back(s); });
    watch.start();
    dumpWiredMachine(*source);
    ASSERT_EQ(seen, std::vector<std::int64_t>{2});

    // Changes were lost: everything is learned again; the last status stands meanwhile.
    source->fail(ENOBUFS);
    EXPECT_EQ(source->dumps.size(), 4u);
    EXPECT_EQ(source->dumps.back(), NetlinkDump::links);
    source->feed(join({link(2, kUp, ARPHRD_ETHER, "eth0"), done()}));
    source->feed(join({address(2, AF_INET, RT_SCOPE_UNIVERSE, kV4), done()}));
    EXPECT_EQ(seen, std::vector<std::int64_t>{2});
    // This ends the route dump with no route in it. Had the route from before the overrun been
    // kept, the status would still be 2.
    source->feed(done());  // no default route any more
    EXPECT_EQ(seen, (std::vector<std::int64_t>{2, 0}));

    // Any status known before is given up on an error such as this one, and the change to -1 is
    // reported like any other.
    source->fail(EBADF);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{2, 0, -1}));
    EXPECT_EQ(watch.status(), -1);
}

// ---- the host over the system ----

class SystemReachabilityTest : public testing::ClockTest {
protected:
    void SetUp() override {
        source_ = std::make_shared<FakeNetlinkSource>();
        // Reachability is shared by the whole process. The fake takes the system's place first,
        // then an earlier host report is forgotten, and the poll runs what is still queued so that
        // it cannot reach the coming test.
        NetworkReachability::watchSystem(source_);
        NetworkReachability::reset();
        MainQueue::shared()->poll();
    }
    void TearDown() override {
        // The watch is stopped before the reset and the poll, so that the fake adds nothing new
        // while the queue is being emptied.
        NetworkReachability::stopWatchingSystem();
        NetworkReachability::reset();
        MainQueue::shared()->poll();
    }
    std::shared_ptr<FakeNetlinkSource> source_;
};

TEST_F(SystemReachabilityTest, MonitorsFollowTheSystemUntilTheHostReports) {
    auto monitor = NetworkReachabilityManager::manager();
    std::vector<std::int64_t> seen;
    monitor->setReachabilityStatusChangeBlock([&](std::int64_t s) { seen.push_back(s); });
    monitor->startMonitoring();
    // Until the dumps are complete there is no system status to read, although the watch is
    // already running.
    EXPECT_FALSE(NetworkReachability::systemStatus());

    dumpWiredMachine(*source_);
    // Monitors are told through the main queue, so the test has to run that queue before it can
    // see what `feed` has caused.
    ASSERT_TRUE(runUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<std::int64_t>{2});
    EXPECT_EQ(NetworkReachability::systemStatus(), 2);

    // The host's word stands over the system's.
    NetworkReachability::report(NetworkReachabilityStatusReachableViaWWAN);
    // The system falls to 0 between two host reports. The monitor hears 2, 1, 2 without a 0, while
    // `systemStatus` does follow the system.
    source_->feed(route(2, 0, RT_TABLE_MAIN, RTN_UNICAST, true));
    NetworkReachability::report(NetworkReachabilityStatusReachableViaWiFi);
    ASSERT_TRUE(runUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<std::int64_t>{2, 1, 2}));
    EXPECT_EQ(NetworkReachability::systemStatus(), 0);

    // A monitor started now hears the host's last word first.
    auto late = NetworkReachabilityManager::manager();
    std::vector<std::int64_t> lateSeen;
    late->setReachabilityStatusChangeBlock([&](std::int64_t s) { lateSeen.push_back(s); });
    late->startMonitoring();
    ASSERT_TRUE(runUntil([&] { return !lateSeen.empty(); }));
    // The system stands at 0 by now, so the 2 can only come from the host's report.
    EXPECT_EQ(lateSeen, std::vector<std::int64_t>{2});

    // Once the host's report is taken back, the system speaks again at its next change.
    NetworkReachability::reset();
    // Brings the system from 0 back to 2. The monitor last heard a 2 from the host and hears this
    // one too, so an equal value from the other side is not swallowed.
    source_->feed(route(2));
    ASSERT_TRUE(runUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen.back(), 2);
}

TEST_F(SystemReachabilityTest, AReplacedWatchIsNotHeard) {
    auto monitor = NetworkReachabilityManager::manager();
    std::vector<std::int64_t> seen;
    monitor->setReachabilityStatusChangeBlock([&](std::int64_t s) { seen.push_back(s); });
    monitor->startMonitoring();
    auto old = source_;
    auto fresh = std::make_shared<FakeNetlinkSource>();
    // Setting a new source stops the old one and starts the new one at once, before any queue has
    // run.
    NetworkReachability::watchSystem(fresh);
    EXPECT_FALSE(old->started);
    EXPECT_TRUE(fresh->started);
    dumpWiredMachine(*fresh);
    ASSERT_TRUE(runUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<std::int64_t>{2});
    NetworkReachability::stopWatchingSystem();
    EXPECT_FALSE(fresh->started);
    // Stopping also forgets the status that the watch had reached, so the 2 from before cannot be
    // read afterwards.
    EXPECT_FALSE(NetworkReachability::systemStatus());
}

// ---- the machine's own socket ----

TEST(SystemNetlinkSocketTest, ReadsTheInitialStateOfThisMachine) {
    // The callbacks may come from another thread, so everything they write is guarded by this
    // mutex. These variables are declared before the watch and therefore outlive it.
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::int64_t> status;
    std::optional<QVTError> refused;
    auto source = makeSystemNetlinkSource();
    // The watch reports only a change from "unknown"; a failure of the socket comes through the
    // source, so wrap it to see that too.
    struct Spy : NetlinkSource {
        std::shared_ptr<NetlinkSource> inner;
        std::function<void(const QVTError&)> onFail;
        void start(Datagram d, Failure f) override {
            // Notes the failure before passing it on. The watch itself stays silent when it fails
            // while still unknown, so `refused` is what wakes the waiting test. The lambda holds a
            // plain `this`, so the spy must live as long as the inner source can call it.
            inner->start(std::move(d), [this, f](const QVTError& e) {
                onFail(e);
                f(e);
            });
        }
        void requestDump(NetlinkDump dump) override { inner->requestDump(dump); }
        void stop() override { inner->stop(); }
    };
    auto spy = std::make_shared<Spy>();
    spy->inner = source;
    spy->onFail = [&](const QVTError& e) {
        std::lock_guard lock(mutex);
        // Keeps the first refusal only, the one that explains the later ones.
        if (!refused) refused = e;
        cv.notify_all();
    };
    SystemNetworkWatch watch(spy, [&](std::int64_t s) {
        std::lock_guard lock(mutex);
        status = s;
        cv.notify_all();
    });
    watch.start();
    // Taken after `start`, since both callbacks need the same mutex; the wait releases it while it
    // sleeps.
    std::unique_lock lock(mutex);
    // The dumps answer at once; the wait only bounds a broken kernel.
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return status || refused; });
    // Only a refusal with no status at all leaves the test undecided. The lock is released before
    // `stop`, so that a callback still waiting for it can finish.
    if (refused && !status) {
        lock.unlock();
        watch.stop();
        QVT_SKIP_OR_FAIL() << "this sandbox refuses route netlink: " << refused->localizedDescription();
    }
    ASSERT_TRUE(status) << "no answer to the dumps";
    // The real network of the machine is not known to the test, so it accepts each status that
    // completed dumps can give.
    EXPECT_GE(*status, 0);
    EXPECT_LE(*status, 2);
    lock.unlock();
    watch.stop();
}

}  // namespace
}  // namespace qvt
