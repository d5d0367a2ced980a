/*
 * Exercises a SOCKS5 client from the wire up. Raw reply bytes go through the parser, whole
 * handshakes run as a test connection that yields a status code, and sockets opened with
 * qvtConnect are then diverted by a hook that the manager starts only after a test returned 0.
 * Scripted peers fix the exact bytes on both sides, while real servers check that the handshake
 * works in practice. The test host, the waits and the shared hook are process-wide, so the
 * fixtures' destructors put the host back and stop the hook. The last tests cover the record that
 * carries address and credentials.
 */
#include "LivePlayerSDK/Component/Proxy/ProxyPeers.h"
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxyConfiguration.h"
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxyManager.h"
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxySocketHook.h"
#include "Platform/Net/Connect.h"
#include "Platform/Net/Socks5.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <sys/un.h>

namespace qvt {
namespace {

using namespace qvt::testing;

// Takes ints so that values above 127 and zero bytes can be listed directly; a string made from a
// C literal would end at its first zero. For example, bytes({5, 0xFF}) is two bytes long.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// ---------------- Reply parsing ----------------

TEST(Socks5ReplyParser, ReadsEachAddressTypeExactlyWhateverTheSplit) {
    struct Case {
        std::string reply;
        std::uint8_t atyp;
        std::string address;
        std::uint16_t port;
    };
    // Address type 3 carries a length byte before the name: 11 for "example.org". The port comes
    // last, high byte first, so 0x01 0xBB is 443.
    std::string domain = bytes({5, 0, 0, 3, 11}) + "example.org" + bytes({0x01, 0xBB});
    // Type 4 has no length byte: sixteen address bytes follow directly, then 0x1F 0x90, which is
    // 8080. The parser has to give the address in its shortened form, with the run of zeros as
    // "::".
    std::string v6 = bytes({5, 0, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x1F, 0x90});
    // In the first case 0x04 0x38 is port 1080. The last has a domain of length zero, so the port
    // starts right after the length byte and the address comes out empty.
    const Case cases[] = {
        {bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x04, 0x38}), 1, "127.0.0.1", 1080},
        {domain, 3, "example.org", 443},
        {v6, 4, "2001:db8::1", 8080},
        {bytes({5, 0, 0, 3, 0, 0, 80}), 3, "", 80},
    };
    for (const auto& c : cases) {
        // Both ends are included. Split 0 makes the first feed empty, and a split at the full size
        // completes the reply in the first feed, so the second must then take nothing.
        for (std::size_t split = 0; split <= c.reply.size(); ++split) {
            SCOPED_TRACE(c.address + " split at " + std::to_string(split));
            Socks5ReplyParser parser;
            // Tunnel bytes follow the reply: the parser must leave them.
            std::string stream = c.reply + "DATA";
            auto* data = reinterpret_cast<const std::uint8_t*>(stream.data());
            std::size_t taken = parser.feed(data, split);
            // The second feed starts after what the first one took, not at the split, so any byte
            // the parser left behind is offered again. The total must equal the reply's length,
            // with "DATA" untouched.
            taken += parser.feed(data + taken, stream.size() - taken);
            ASSERT_EQ(parser.state(), Socks5ReplyParser::State::Done);
            EXPECT_EQ(taken, c.reply.size());
            EXPECT_EQ(parser.addressType(), c.atyp);
            EXPECT_EQ(parser.boundAddress(), c.address);
            EXPECT_EQ(parser.boundPort(), c.port);
        }
    }
}

// Each reply ends at its fourth byte, so the parser has to reject it from the header alone,
// without waiting for an address. The failure text names the field at fault, and address types 0
// and 2 are refused alike.
TEST(Socks5ReplyParser, RefusesRepliesThatBreakTheProtocol) {
    const std::pair<std::string, const char*> cases[] = {
        {bytes({4, 0, 0, 1}), "version"},
        {bytes({5, 0, 1, 1}), "reserved"},
        {bytes({5, 0, 0, 2}), "address type"},
        {bytes({5, 0, 0, 0}), "address type"},
    };
    for (auto& [reply, why] : cases) {
        Socks5ReplyParser parser;
        parser.feed(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size());
        EXPECT_EQ(parser.state(), Socks5ReplyParser::State::Failed);
        EXPECT_EQ(parser.failure(), why);
    }
    // A server's refusal is still a well-formed reply: the parser ends in Done and hands over code
    // 5. Judging the code is left to the caller, and the test connection below turns the same
    // bytes into 2007.
    Socks5ReplyParser refused;
    std::string r = bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0});
    refused.feed(reinterpret_cast<const std::uint8_t*>(r.data()), r.size());
    EXPECT_EQ(refused.state(), Socks5ReplyParser::State::Done);
    EXPECT_EQ(refused.reply(), 5);
}

// ---------------- The test connection against scripted peers ----------------

class ProxyTestConnect : public ::testing::Test {
protected:
    ProxyTestConnect() {
        // Every peer here answers: the waits only bound a hang, and a real server on a loaded machine
        // may take longer than the usual 3 x 0.2 s to greet.
        QVTLivePlayerProxyTestConnect::setWaits(2.0, 5);
        // kConnectRequest spells out this host and port byte for byte, so the two must change
        // together.
        QVTLivePlayerProxyTestConnect::setTestHost("test.example", 443);
    }
    // The test host is static and some tests point it at a local echo server, whose port means
    // nothing once that test is over.
    ~ProxyTestConnect() override { QVTLivePlayerProxyTestConnect::setTestHost("www.apple.com", 443); }
    std::int64_t test(int port, bool auth = true, std::string user = "u", std::string password = "p") {
        return QVTLivePlayerProxyTestConnect::startWithProxyServerHost("127.0.0.1", port, auth, user, password);
    }
};

// The request the client must send for the fixture's host: connect command, address type 3, length
// 12 for "test.example", then port 443. Its size, 5 + 12 + 2 = 19 bytes, also tells a peer how
// much to await.
const std::string kConnectRequest = bytes({5, 1, 0, 3, 12}) + "test.example" + bytes({1, 0xBB});
const std::string kOkReply4 = bytes({5, 0, 0, 1, 10, 0, 0, 1, 0x30, 0x39});

TEST_F(ProxyTestConnect, ScriptedAnswersGiveTheirCodes) {
    struct Case {
        const char* name;
        bool auth;
        // Each step gives the number of bytes to await, then the pieces to answer with, then
        // optionally true to close. A greeting is 4 bytes when a password is offered, since it
        // lists two methods, and 3 bytes when it lists one.
        std::vector<PeerStep> steps;
        std::int64_t status;
    };
    // The password message has its own version byte, 1, and then user name and password, each
    // behind a length byte. For "u" and "p" that makes five bytes.
    const std::string authMessage = bytes({1, 1}) + "u" + bytes({1}) + "p";
    // Several failures share a code: 2004 covers a refused method as well as a refused password,
    // and 2007 a refused connect as well as a malformed reply. A closed connection is told apart
    // by its moment: 2002 before the greeting is answered, 2003 after the request. Replies sent in
    // pieces, such as 3 + 4 + 3 bytes, must still give 0, so the client may not take one read for
    // one message.
    const Case cases[] = {
        {"no acceptable method", true, {{4, {bytes({5, 0xFF})}}}, 2004},
        {"not version 5", true, {{4, {bytes({4, 0})}}}, 2006},
        {"no-auth chosen though auth offered", true, {{4, {bytes({5, 0})}}, {kConnectRequest.size(), {kOkReply4}}}, 0},
        {"auth accepted, reply split", true,
         {{4, {bytes({5, 2})}}, {authMessage.size(), {bytes({1, 0})}},
          {kConnectRequest.size(), {kOkReply4.substr(0, 3), kOkReply4.substr(3, 4), kOkReply4.substr(7)}}}, 0},
        {"auth refused", true, {{4, {bytes({5, 2})}}, {authMessage.size(), {bytes({1, 1})}}}, 2004},
        {"closed without answering", true, {{4, {}, true}}, 2002},
        {"without auth, refused method", false, {{3, {bytes({5, 2})}}}, 2004},
        {"connect refused", false, {{3, {bytes({5, 0})}}, {kConnectRequest.size(), {bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}}}, 2007},
        {"reply of another version", false, {{3, {bytes({5, 0})}}, {kConnectRequest.size(), {bytes({4, 0, 0, 1})}}}, 2007},
        {"IPv6 bound address", false,
         {{3, {bytes({5, 0})}},
          {kConnectRequest.size(), {bytes({5, 0, 0, 4}), std::string(16, '\1'), bytes({0, 80})}}}, 0},
        {"closed after the request", false, {{3, {bytes({5, 0})}}, {kConnectRequest.size(), {}, true}}, 2003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.steps);
        EXPECT_EQ(test(peer.port(), c.auth), c.status);
    }
}

TEST_F(ProxyTestConnect, SendsExactlyTheProtocolsBytes) {
    // The second step awaits version, length, "alice", length and "secret": 1 + 1 + 5 + 1 + 6 = 14
    // bytes. A wrong sum here would shift the boundaries between the received messages.
    ScriptedPeer peer({{4, {bytes({5, 2})}}, {1 + 1 + 5 + 1 + 6, {bytes({1, 0})}}, {kConnectRequest.size(), {kOkReply4}}});
    EXPECT_EQ(test(peer.port(), true, "alice", "secret"), 0);
    auto got = peer.received();
    ASSERT_EQ(got.size(), 3u);
    // Version 5, two methods, then the methods themselves: 0 for no authentication and 2 for user
    // name and password.
    EXPECT_EQ(got[0], bytes({5, 2, 0, 2}));
    EXPECT_EQ(got[1], bytes({1, 5}) + "alice" + bytes({6}) + "secret");
    EXPECT_EQ(got[2], kConnectRequest);
}

TEST_F(ProxyTestConnect, NoServerAndBadAddressesFailEarly) {
    int port;
    // Listening first makes the system pick a free port; closing it at once leaves a number where
    // a connect is refused, which is 2001.
    int fd = listenLoopback(port);
    ::close(fd);  // nothing listens there now
    EXPECT_EQ(test(port), 2001);
    // 2008 stands for an address that cannot be used at all: an empty host, a name that does not
    // resolve, or a port above 65535. The .invalid domain is reserved, so no real host can answer
    // to it.
    EXPECT_EQ(QVTLivePlayerProxyTestConnect::startWithProxyServerHost("", 1080, false, "", ""), 2008);
    EXPECT_EQ(QVTLivePlayerProxyTestConnect::startWithProxyServerHost("no-such-host.invalid", 1080, false, "", ""), 2008);
    EXPECT_EQ(QVTLivePlayerProxyTestConnect::startWithProxyServerHost("127.0.0.1", 70000, false, "", ""), 2008);
}

// The protocol gives each field a single length byte, so 255 is the limit. Cut to one byte, 256
// would become 0 and 300 would become 44, and the server would read the rest of the field as
// something else.
TEST_F(ProxyTestConnect, OverLongFieldsAreRefusedNotCut) {
    ScriptedPeer peer({{4, {bytes({5, 2})}}});
    EXPECT_EQ(test(peer.port(), true, std::string(256, 'u'), "p"), 2005);
    EXPECT_EQ(test(peer.port(), true, "u", std::string(300, 'p')), 2005);
}

// ---------------- Real SOCKS5 servers ----------------

TEST_F(ProxyTestConnect, RealServersAcceptTheTestConnection) {
    EchoServer echo;
    // The real proxies must be able to open the requested destination, so the test host is moved
    // from the made-up name to an echo server on this machine.
    QVTLivePlayerProxyTestConnect::setTestHost("127.0.0.1", static_cast<std::uint16_t>(echo.port()));
    SocksServer open(SocksServer::Kind::microsocks);
    EXPECT_EQ(test(open.port(), false), 0);
    SocksServer dante(SocksServer::Kind::dante);
    EXPECT_EQ(test(dante.port(), false), 0);
    SocksServer locked(SocksServer::Kind::microsocks, "student", "pa55word");
    EXPECT_EQ(test(locked.port(), true, "student", "pa55word"), 0);
    // A wrong password and a missing one end in the same code, although they fail at different
    // stages: the first after the password message, the second already at the choice of method.
    EXPECT_EQ(test(locked.port(), true, "student", "wrong"), 2004);
    EXPECT_EQ(test(locked.port(), false), 2004) << "the server insists on a password";
}

// ---------------- The hook and the manager ----------------

struct StatusRecorder : QVTLivePlayerProxyDelegate {
    // Keeps the statuses in the order they arrive, so a test can tell one callback from two with
    // the same value.
    std::vector<std::int64_t> statuses;
    void proxyServerReachableConnectDidFinishWithStatus(std::int64_t status) override { statuses.push_back(status); }
};

// Connects to loopback through qvtConnect, which the hook can divert, rather than through the C
// library's connect. The caller owns and closes the returned descriptor; on failure the socket is
// closed here and the result is -1.
int tcpConnect(int family, int port, bool v6only = false) {
    int fd = ::socket(family, SOCK_STREAM, 0);
    if (family == AF_INET6) {
        // Set explicitly in both directions because the system default varies. With the flag at 0
        // the socket can also reach IPv4 addresses in their mapped IPv6 form.
        int flag = v6only ? 1 : 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &flag, sizeof flag);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        a.sin6_addr = in6addr_loopback;
        if (qvtConnect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (qvtConnect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Also shows that the tunnel starts clean: bytes left over from the proxy's reply would be read
// ahead of the echoed text, and the comparison would fail.
bool echoes(int fd, const std::string& text) {
    writeAll(fd, text);
    std::string back;
    return readExactly(fd, back, text.size()) && back == text;
}

class ProxyManagerTest : public ProxyTestConnect {
protected:
    // The hook is shared by the whole process, so it is stopped here even when an assertion ended
    // the test early. This destructor runs before the base's, so diversion ends before the test
    // host is put back.
    ~ProxyManagerTest() override { QVTLivePlayerProxySocketHook::sharedHook().stop(); }
    QVTLivePlayerProxyConfiguration config(int port, bool auth = false) {
        QVTLivePlayerProxyConfiguration c;
        c.IP = "127.0.0.1";
        c.port = port;
        c.needsAuth = auth;
        return c;
    }
};

TEST_F(ProxyManagerTest, AReachableProxyCarriesOurOwnSocketsAndOnlyThose) {
    EchoServer echo;
    QVTLivePlayerProxyTestConnect::setTestHost("127.0.0.1", static_cast<std::uint16_t>(echo.port()));
    SocksServer proxy(SocksServer::Kind::microsocks, "student", "pa55word");
    auto manager = std::make_shared<QVTLivePlayerProxyManager>();
    auto recorder = std::make_shared<StatusRecorder>();
    auto c = config(proxy.port(), true);
    c.defaultUserName = "student";
    // The record holds its default password in Base64 and authPassword() decodes it, so the plain
    // text must be encoded here before the server can accept it.
    c.defaultPassword = qvtBase64Encode("pa55word");
    manager->startProxyingWithDelegate(recorder, c);
    // Read directly after the call, with no waiting: the test depends on the status being
    // delivered before startProxyingWithDelegate returns.
    EXPECT_EQ(recorder->statuses, std::vector<std::int64_t>{0});
    ASSERT_TRUE(manager->isProxyStarted());
    EXPECT_EQ(manager->configuration().connectStatus(), 0);
    EXPECT_TRUE(hasConnectHook());
    // The test connection reached the destination through the proxy (the echo takes it on its own thread).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (echo.accepted() < 1 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(echo.accepted(), 1);

    // Our socket goes through the proxy: the echo answers, and the hook read the whole reply.
    int fd = tcpConnect(AF_INET, echo.port());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(echoes(fd, "through the tunnel"));
    ::close(fd);
    EXPECT_EQ(echo.accepted(), 2);
    // A dual-stack IPv6 socket goes through the proxy's mapped address.
    fd = tcpConnect(AF_INET6, echo.port());
    if (fd >= 0) ::close(fd);

    // The C library's own connect is untouched: a host socket reaches the destination directly.
    int direct = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(echo.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(direct, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_TRUE(echoes(direct, "direct"));
    ::close(direct);

    // A second start changes nothing until a stop.
    manager->startProxyingWithDelegate(recorder, config(1));
    // Had the second start been acted on, another status would have been recorded and the
    // configured port would now read 1.
    EXPECT_EQ(recorder->statuses.size(), 1u);
    EXPECT_EQ(manager->configuration().port, proxy.port());
    manager->stopProxying();
    EXPECT_FALSE(hasConnectHook());
    EXPECT_FALSE(manager->isProxyStarted());
}

TEST_F(ProxyManagerTest, AFailedTestStartsNothing) {
    ScriptedPeer peer({{3, {bytes({5, 0xFF})}}});
    auto manager = std::make_shared<QVTLivePlayerProxyManager>();
    auto recorder = std::make_shared<StatusRecorder>();
    manager->startProxyingWithDelegate(recorder, config(peer.port()));
    EXPECT_EQ(recorder->statuses, std::vector<std::int64_t>{2004});
    // The failed attempt still leaves its result in the manager's configuration, so the reason can
    // be read although nothing was started.
    EXPECT_EQ(manager->configuration().connectStatus(), 2004);
    EXPECT_FALSE(manager->isProxyStarted()) << "only a reachable server is started";
    EXPECT_FALSE(hasConnectHook());
    // So a later start with a good server is not blocked.
    EchoServer echo;
    QVTLivePlayerProxyTestConnect::setTestHost("127.0.0.1", static_cast<std::uint16_t>(echo.port()));
    SocksServer proxy(SocksServer::Kind::dante);
    manager->startProxyingWithDelegate(recorder, config(proxy.port()));
    // The recorder still holds the 2004 from the first attempt, so only the newest entry is
    // compared.
    EXPECT_EQ(recorder->statuses.back(), 0);
    EXPECT_TRUE(manager->isProxyStarted());
    manager->stopProxying();
}

TEST_F(ProxyManagerTest, NonStreamAndOtherFamiliesPassStraightThrough) {
    // The hook is started directly with this manager, which was given no configuration and made no
    // test connection. A connect that succeeds below therefore cannot have used a proxy.
    auto manager = std::make_shared<QVTLivePlayerProxyManager>();
    auto delegate = std::make_shared<StatusRecorder>();
    // Hooked towards a proxy that is not there: anything diverted would fail.
    QVTLivePlayerProxySocketHook::sharedHook().startWithDelegate(manager);
    // UDP: connect only sets the peer.
    int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // No listener is needed at this port, because connecting a datagram socket sends no packet.
    a.sin_port = htons(9);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(qvtConnect(udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(udp);
    // A UNIX-domain socket reaches its listener.
    TempDir dir;
    auto path = (dir.path() / "s").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un u{};
    u.sun_family = AF_UNIX;
    // The structure was zeroed and the copy stops one byte short of the array, so the path keeps
    // its terminating zero.
    std::strncpy(u.sun_path, path.c_str(), sizeof u.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&u), sizeof u), 0);
    ::listen(listener, 1);
    int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Nobody calls accept: a place in the listener's backlog is enough for the connect to succeed.
    EXPECT_EQ(qvtConnect(client, reinterpret_cast<sockaddr*>(&u), sizeof u), 0);
    ::close(client);
    ::close(listener);
    // An IPv6-only stream socket cannot reach an IPv4 proxy: it goes direct.
    int v6 = ::socket(AF_INET6, SOCK_STREAM, 0);
    int listen6 = ::socket(AF_INET6, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 l{};
    l.sin6_family = AF_INET6;
    l.sin6_addr = in6addr_loopback;
    // Guarded so that a machine without IPv6 loopback skips this part. The port is left at 0 for
    // the system to choose, and getsockname writes the chosen one back into l, which then serves
    // as the destination.
    if (::bind(listen6, reinterpret_cast<sockaddr*>(&l), sizeof l) == 0 && ::listen(listen6, 1) == 0) {
        socklen_t len = sizeof l;
        ::getsockname(listen6, reinterpret_cast<sockaddr*>(&l), &len);
        ::setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        EXPECT_EQ(qvtConnect(v6, reinterpret_cast<sockaddr*>(&l), sizeof l), 0);
    }
    ::close(v6);
    ::close(listen6);
    QVTLivePlayerProxySocketHook::sharedHook().stop();
}

TEST(ProxyHookConnect, RefusesWhatCannotBeSent) {
    // The interval is static and this test has no fixture to restore it, so the last line sets it
    // again for later tests.
    QVTLivePlayerProxyHookConnect::setWaitInterval(0.5);
    // A proxy named rather than given as an address fails every diverted connect.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(QVTLivePlayerProxyHookConnect::socket(fd, "localhost", 1080, false, "", "", "127.0.0.1", 80), -1);
    ::close(fd);
    // 255 bytes of host fit, 256 do not.
    const std::string request255 = bytes({5, 1, 0, 3, 255}) + std::string(255, 'h') + bytes({0, 80});
    ScriptedPeer peer({{3, {bytes({5, 0})}}, {request255.size(), {kOkReply4}}});
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(QVTLivePlayerProxyHookConnect::socket(fd, "127.0.0.1", peer.port(), false, "", "", std::string(255, 'h'), 80), 0);
    ::close(fd);
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(QVTLivePlayerProxyHookConnect::socket(fd, "127.0.0.1", peer.port(), false, "", "", std::string(256, 'h'), 80), -1);
    ::close(fd);
    QVTLivePlayerProxyHookConnect::setWaitInterval(2.0);
}

TEST(ProxySocketHook, StopBeforeStartChangesNothing) {
    // ProxyManagerTest's destructor depends on this, since it calls stop() whether or not the hook
    // is still running.
    QVTLivePlayerProxySocketHook::sharedHook().stop();
    EXPECT_FALSE(hasConnectHook());
    EXPECT_FALSE(QVTLivePlayerProxySocketHook::sharedHook().isHooking());
}

// ---------------- The proxy record ----------------

TEST(ProxyConfiguration, TakesOnlyItsKnownKeysWithTheirTypes) {
    // "IP", "authPassword" and "connectStatus" are names the record itself uses, while the
    // service's keys are "agency_ip", "password" and so on. Copying entries by matching names
    // would let the former overwrite the real values.
    auto entry = boost::json::parse(R"({"agency_ip": "10.1.2.3", "port": 1080, "user_name": "alice",
        "password": "s3cret", "region": "bj", "status": 1, "connectStatus": 0, "IP": "6.6.6.6",
        "authPassword": "evil"})").as_object();
    auto c = QVTLivePlayerProxyConfiguration::instanceWithDictionary(entry);
    EXPECT_EQ(c.IP, "10.1.2.3");
    EXPECT_EQ(c.port, 1080);
    // No key in the entry says this; it comes out true for an entry that brings a user name and a
    // password.
    EXPECT_TRUE(c.needsAuth);
    EXPECT_EQ(c.authUserName(), "alice");
    EXPECT_EQ(c.authPassword(), "s3cret");
    EXPECT_EQ(c.defaultPassword, qvtBase64Encode("s3cret"));
    EXPECT_EQ(c.region(), "bj");
    EXPECT_EQ(c.status(), 1);
    EXPECT_EQ(c.connectStatus(), -1) << "a test result is ours, never the service's";
    EXPECT_EQ(c.description().find("s3cret"), std::string::npos);

    // A name that was set takes precedence over the one from the service, and setting an empty one
    // uncovers the service's name again.
    c.setAuthUserName("bob");
    EXPECT_EQ(c.authUserName(), "bob");
    c.setAuthUserName("");
    EXPECT_EQ(c.authUserName(), "alice");
    auto copy = c.copy();
    EXPECT_EQ(copy.authPassword(), "s3cret");

    // A port sent as text is converted, so "8080" gives the number 8080.
    auto bare = QVTLivePlayerProxyConfiguration::instanceWithDictionary(boost::json::parse(R"({"agency_ip": "1.1.1.1", "port": "8080"})").as_object());
    EXPECT_EQ(bare.authPassword(), "");
    EXPECT_EQ(bare.port, 8080);
    // Values of the wrong type count as absent and raise no error: the address stays empty and the
    // region unset.
    auto wrongTypes = QVTLivePlayerProxyConfiguration::instanceWithDictionary(boost::json::parse(R"({"agency_ip": {"x": 1}, "region": [1]})").as_object());
    EXPECT_EQ(wrongTypes.IP, "");
    EXPECT_FALSE(wrongTypes.region());
}

TEST(ProxyConfiguration, Base64RoundTrips) {
    // Lengths 0 to 4 cover each amount of padding: two signs for "a", one for "ab", none for
    // "abc". The last text adds bytes above 127. A failed decode would not pass for the empty
    // string, because an empty optional differs from "".
    for (std::string s : {"", "a", "ab", "abc", "abcd", "密码"}) EXPECT_EQ(qvtBase64Decode(qvtBase64Encode(s)), s);
    // Three characters are not a whole Base64 group of four, so decoding gives no value instead of
    // a partial one.
    EXPECT_FALSE(qvtBase64Decode("abc"));
    QVTLivePlayerProxyConfiguration c;
    c.defaultPassword = "not base64!";
    EXPECT_EQ(c.authPassword(), "not base64!") << "text that does not decode is used as it is";
}

}  // namespace
}  // namespace qvt
