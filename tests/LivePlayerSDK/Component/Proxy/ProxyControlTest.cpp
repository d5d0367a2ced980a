/*
 * Runs the proxy control and the proxy URL protocol against live loopback peers: a node classroom
 * service that holds the proxy list, a SOCKS5 server, and an echo or page server as the
 * destination. ProxyService starts the service, sends it the list and gathers the JSON lines it
 * prints, which the tests read back as load values and request counts. Results gathers the
 * statuses that the control reports. Completion is asynchronous, so a test starts an operation,
 * waits in runUntil for an expected count, and only then checks values. The socket hook, the test
 * host and the URL protocol are static state that the fixtures put back on teardown.
 */
#include "Base/Core/Settings.h"
#include "LivePlayerSDK/Component/Proxy/ProxyPeers.h"
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxyControl.h"
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxyURLProtocol.h"
#include "Platform/Net/Connect.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace qvt {
namespace {

using namespace qvt::testing;

// The local classroom service with a list of proxy servers.
class ProxyService {
public:
    // Port 0 lets the system pick a free port, which is learned from the "listening" line the
    // service prints. Once the service is up, the list goes to it as a serviceClass command, and
    // the constructor waits for a reply line so that the list is in place before a test asks for
    // it.
    explicit ProxyService(const boost::json::array& servers) {
        ChildProcess::Options o;
        o.args = {"node", std::string(QVT_SOURCE_DIR) + "/tools/classroom/server.js", "--port", "0", "--host", "127.0.0.1"};
        o.onLine = [this](const std::string& line) {
            // With an error code, parse does not throw on plain log text; such lines, and JSON
            // that is not an object, are dropped.
            boost::system::error_code ec;
            auto v = boost::json::parse(line, ec);
            if (ec || !v.is_object()) return;
            std::lock_guard lock(mutex_);
            lines_.push_back(v.as_object());
            if (auto* t = v.as_object().if_contains("type"); t && *t == "listening")
                port_ = static_cast<int>(v.as_object().at("port").to_number<int>());
        };
        // A port_ of 0 means "not listening yet", so the "listening" line has to be parsed before
        // the service counts as ready.
        o.ready = [this](const std::string&) {
            std::lock_guard lock(mutex_);
            return port_ != 0;
        };
        o.readyLimit = std::chrono::seconds(60);  // a busy machine starts node slowly
        if (child_.start(std::move(o)) != ChildProcess::StartResult::started)
            throw std::runtime_error("classroom service did not start: " + child_.error());
        boost::json::object cmd{{"cmd", "serviceClass"}, {"id", 1}, {"class", {{"proxyServers", servers}}}};
        child_.writeLine(boost::json::serialize(cmd));
        // The limit only bounds a hang: a busy machine may answer slowly.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!replied() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The line callback captures this, so the child is stopped while the members it writes to
    // still exist.
    ~ProxyService() { child_.stop(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The load counts the service printed, in order.
    std::vector<std::int64_t> loads() const {
        std::lock_guard lock(mutex_);
        std::vector<std::int64_t> out;
        for (auto& l : lines_)
            if (auto* t = l.if_contains("type"); t && *t == "proxyLoad") out.push_back(l.at("load").to_number<std::int64_t>());
        return out;
    }
    // Counts the printed lines whose path matches exactly. The leading slash is part of it:
    // "/update/agency/ip/load" counts, the same text without the slash does not.
    std::size_t requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (auto& l : lines_)
            if (auto* p = l.if_contains("path"); p && *p == path.c_str()) ++n;
        return n;
    }

private:
    // Looks at no id: the constructor sends a single command, so any reply line answers it.
    bool replied() const {
        std::lock_guard lock(mutex_);
        for (auto& l : lines_)
            if (auto* t = l.if_contains("type"); t && *t == "reply") return true;
        return false;
    }
    // Guards lines_, which the output callback appends to while the tests read; mutable so that
    // the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<boost::json::object> lines_;
    int port_ = 0;
    // Declared last and so destroyed first, before the mutex and the lines that its callbacks use.
    ChildProcess child_;
};

// Keeps statuses in order of arrival, so the size tells how many reports came and back() is the
// latest one.
struct Results : QVTLivePlayerProxyControlDelegate {
    std::vector<std::int64_t> statuses;
    void openProxyFinishedWithStatus(std::int64_t status) override { statuses.push_back(status); }
};

class ProxyControlTest : public ClockTest {
protected:
    ProxyControlTest() {
        // Points the proxy's connection test at the local echo server instead of a public host.
        // echo_ is a member, so it is already listening when this body runs.
        QVTLivePlayerProxyTestConnect::setTestHost("127.0.0.1", static_cast<std::uint16_t>(echo_.port()));
        // Every peer here answers: the waits only bound a hang, and a real server on a loaded machine
        // may take longer than the usual 3 x 0.2 s to greet.
        QVTLivePlayerProxyTestConnect::setWaits(2.0, 5);
    }
    ~ProxyControlTest() override {
        // The hook is shared by the whole process; left running, a test that ends with a proxy
        // open would pass it on to the next test.
        QVTLivePlayerProxySocketHook::sharedHook().stop();
        QVTLivePlayerProxyTestConnect::setTestHost("www.apple.com", 443);
    }
    // The two hosts differ by the "/production" suffix, so a request built for the wrong
    // environment would show up under another path.
    std::shared_ptr<QVTLivePlayerProxyControl> control(const ProxyService& service, std::int64_t env = 0) {
        QVTLivePlayerProxySettings s;
        s.testAPIHost = service.url();
        s.productionAPIHost = service.url() + "/production";
        auto c = std::make_shared<QVTLivePlayerProxyControl>(s, env);
        c->setDelegate(results_);
        return c;
    }
    // Turns the completion into a return value. The lambda holds references to locals, so the
    // function waits for it before returning. A missing list comes back as an empty vector, which
    // is why callers assert the size first.
    std::vector<QVTLivePlayerProxyConfiguration> list(QVTLivePlayerProxyControl& c) {
        std::vector<QVTLivePlayerProxyConfiguration> got;
        bool done = false;
        c.getProxyConfigurationListWithCompletion([&](auto l) {
            if (l) got = std::move(*l);
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; }));
        return got;
    }

    EchoServer echo_;
    std::shared_ptr<Results> results_ = std::make_shared<Results>();
};

TEST_F(ProxyControlTest, OpensAListedProxyAndTellsTheServiceOfItsLoad) {
    SocksServer socks(SocksServer::Kind::microsocks, "student", "pa55word");
    ProxyService service(boost::json::array{
        boost::json::object{{"agency_ip", "127.0.0.1"}, {"port", socks.port()}, {"user_name", "student"},
                            {"password", "pa55word"}, {"region", "local"}, {"status", 1}, {"capacity", 5}}});
    auto c = control(service);
    auto servers = list(*c);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].port, socks.port());
    EXPECT_EQ(servers[0].authPassword(), "pa55word");

    c->openProxyWithConfiguration(servers[0]);
    // The status goes to the delegate and the load to the service, by separate routes, so both are
    // awaited rather than assuming which arrives first.
    ASSERT_TRUE(runUntil([&] { return results_->statuses.size() == 1 && service.loads().size() == 1; }));
    EXPECT_EQ(results_->statuses, std::vector<std::int64_t>{0});
    EXPECT_TRUE(c->isProxyOpening());
    EXPECT_TRUE(c->proxyManager()->isProxyStarted());
    EXPECT_TRUE(hasConnectHook());
    EXPECT_EQ(service.loads(), std::vector<std::int64_t>{1});
    EXPECT_EQ(c->lastLog().connectErrorCode, 0);

    // A second open closes the first (load back to 0) before it opens again.
    c->openProxyWithConfiguration(servers[0]);
    // Totals run on from the first open: one more status makes 2, and the close and reopen add
    // loads 0 and 1 to make 3.
    ASSERT_TRUE(runUntil([&] { return results_->statuses.size() == 2 && service.loads().size() == 3; }));
    EXPECT_EQ(service.loads(), (std::vector<std::int64_t>{1, 0, 1}));

    c->closeProxy();
    ASSERT_TRUE(runUntil([&] { return service.loads().size() == 4; }));
    EXPECT_EQ(service.loads().back(), 0);
    EXPECT_FALSE(hasConnectHook());
    // Lets the request count settle at 4 (open, close, open, close) before the extra close;
    // otherwise a late line could be taken for a request caused by that close.
    ASSERT_TRUE(runUntil([&] { return service.requests("/update/agency/ip/load") == 4; }));
    c->closeProxy();  // nothing open: no request
    bool listed = false;
    c->getProxyConfigurationListWithCompletion([&](auto) { listed = true; });
    ASSERT_TRUE(runUntil([&] { return listed; }));
    EXPECT_EQ(service.requests("/update/agency/ip/load"), 4u) << "the later list request was answered after any update";
}

TEST_F(ProxyControlTest, RefusalsAndFailuresReportTheirStatus) {
    SocksServer socks(SocksServer::Kind::microsocks, "student", "pa55word");
    ProxyService service(boost::json::array{
        boost::json::object{{"agency_ip", "127.0.0.1"}, {"port", socks.port()}, {"user_name", "student"},
                            {"password", "wrong"}, {"capacity", 5}},
        boost::json::object{{"agency_ip", "127.0.0.2"}, {"port", 1}, {"capacity", 0}}});
    auto c = control(service);
    auto servers = list(*c);
    ASSERT_EQ(servers.size(), 2u);
    // Wrong password: the test says 2004, the proxy is not open, and the load is left alone.
    c->openProxyWithConfiguration(servers[0]);
    ASSERT_TRUE(runUntil([&] { return results_->statuses.size() == 1; }));
    EXPECT_EQ(results_->statuses.back(), 2004);
    EXPECT_FALSE(c->isProxyOpening());
    EXPECT_FALSE(hasConnectHook());
    // A full server: 2009, nothing started.
    c->openProxyWithConfiguration(servers[1]);
    ASSERT_TRUE(runUntil([&] { return results_->statuses.size() == 2; }));
    EXPECT_EQ(results_->statuses.back(), 2009);
    EXPECT_FALSE(c->isProxyOpening());
    // Covers both refusals above: neither the failed login nor the full server changed a load.
    EXPECT_TRUE(service.loads().empty());
    // No configuration, or one without an address: nothing at all.
    c->openProxyWithConfiguration(std::nullopt);
    // Neither call may add a status. If one did, the wait for a third status below would end on it
    // instead of on 2008.
    c->openProxyWithConfiguration(QVTLivePlayerProxyConfiguration{});
    // The service unreachable: 2008.
    QVTLivePlayerProxySettings dead;
    // Listening on a free port and closing it at once yields a port number with no listener, so
    // connecting there is refused.
    int port;
    ::close(listenLoopback(port));
    dead.testAPIHost = "http://127.0.0.1:" + std::to_string(port);
    auto d = std::make_shared<QVTLivePlayerProxyControl>(dead, 0);
    d->setDelegate(results_);
    // The same entry gave 2004 above; with the service unreachable the status is 2008 instead.
    d->openProxyWithConfiguration(servers[0]);
    ASSERT_TRUE(runUntil([&] { return results_->statuses.size() == 3; }));
    EXPECT_EQ(results_->statuses.back(), 2008);
}

TEST(ProxyControlRequests, AddressAndSignFollowTheEnvironment) {
    QVTLivePlayerProxySettings s;
    s.testAPIHost = "http://test.host";
    s.productionAPIHost = "https://prod.host";
    s.signKey = "abcdefghijklmnopqrstuvwxyz";
    // Environment 0 selects the test host and 2 the production host; the router is appended after
    // a single slash.
    EXPECT_EQ(QVTLivePlayerProxyControl(s, 0).requestUrlWithRouter("get/agency/ip/list"), "http://test.host/get/agency/ip/list");
    EXPECT_EQ(QVTLivePlayerProxyControl(s, 2).requestUrlWithRouter("get/agency/ip/list"), "https://prod.host/get/agency/ip/list");
    auto params = QVTLivePlayerProxyControl(s, 0).paramsWithAppIdAndSign();
    EXPECT_EQ(params.at("applicationID"), "02643");
    EXPECT_EQ(params.at("sign"), "16b0fe658805ea305c93f21dfd560fec");  // md5 of "02643" and the key
}

// Checks the precedence of the key: signKey when handed in, then the setting, which may come from
// Settings or from the environment variable, then the built-in key. The last case gives both and
// expects the sign of the handed-in one.
TEST(ProxyControlRequests, TheSignKeyIsTheHandedInOneElseTheSetting) {
    // md5 of "02643" and each key.
    const std::string local = "007e9a95da367a6c0722b80943c820b7";    // the built-in local key
    const std::string issued = "16b0fe658805ea305c93f21dfd560fec";   // "abcdefghijklmnopqrstuvwxyz"
    struct Case {
        const char* name;
        // An empty optional means that the source is absent in this case, not that the key is an
        // empty string.
        std::optional<std::string> handedIn, setting;
        bool fromEnvironment;
        std::string sign;
    };
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, false, local},
        {"setting", std::nullopt, std::string("abcdefghijklmnopqrstuvwxyz"), false, issued},
        {"environment", std::nullopt, std::string("abcdefghijklmnopqrstuvwxyz"), true, issued},
        {"handed in over the setting", std::string("abcdefghijklmnopqrstuvwxyz"), std::string("another"), false, issued},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting && c.fromEnvironment) ::setenv("QVT_ProxySignKey", c.setting->c_str(), 1);
        if (c.setting && !c.fromEnvironment) Settings::set(QVTLivePlayerProxySettings::kSignKeySetting, *c.setting);
        // Built after the variable or setting is in place, so the case holds whether the key is
        // read here or when signing.
        QVTLivePlayerProxySettings s;
        s.signKey = c.handedIn;
        EXPECT_EQ(QVTLivePlayerProxyControl(s, 0).paramsWithAppIdAndSign().at("sign"), c.sign.c_str());
        // Both sources outlast a round of the loop. Without this reset the value from the
        // "setting" case would let the "environment" case pass without the variable ever being
        // read, as both use the same key.
        Settings::reset(QVTLivePlayerProxySettings::kSignKeySetting);
        ::unsetenv("QVT_ProxySignKey");
    }
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

class ProxyURLProtocolTest : public testing::ClockTest {
protected:
    // Runs even when an ASSERT leaves a test early, so the static registration does not reach the
    // next test.
    ~ProxyURLProtocolTest() override { QVTLivePlayerProxyURLProtocol::stopProxying(); }
};

TEST_F(ProxyURLProtocolTest, StartsOnlyWithFullCredentialsAndTakesHTTPOnce) {
    using P = QVTLivePlayerProxyURLProtocol;
    P::startWithProxyHost("127.0.0.1", 1080, "student", "");
    EXPECT_FALSE(P::isStarted()) << "a missing password registers nothing";
    // With nothing registered, even an HTTPS address is turned down; the same address is accepted
    // after the full start below.
    P::Request r;
    r.url = "HTTPS://example.org/a";
    EXPECT_FALSE(P::canInitWithRequest(r));
    P::startWithProxyHost("127.0.0.1", 1080, "student", "pw");
    ASSERT_TRUE(P::isStarted());
    // The scheme decides, whatever its letter case: "HTTPS" passes, while ftp, file and text
    // without a scheme do not.
    const std::pair<const char*, bool> cases[] = {{"HTTPS://example.org/a", true}, {"http://x/", true},
                                                  {"ftp://x/", false}, {"file:///a", false}, {"nonsense", false}};
    for (auto& [url, can] : cases) {
        r.url = url;
        EXPECT_EQ(P::canInitWithRequest(r), can) << url;
    }
    r.url = "http://x/";
    // The address was accepted in the table above, so the mark alone causes the refusal.
    r.properties[P::kHandledKey] = true;
    EXPECT_FALSE(P::canInitWithRequest(r)) << "a request it already handles is not taken again";
    P::stopProxying();
    EXPECT_FALSE(P::isStarted());
    // After stopping, startLoading returns an empty result instead of a load.
    EXPECT_FALSE(P::startLoading(r, nullptr));
}

TEST_F(ProxyURLProtocolTest, LoadsThroughTheProxy) {
    using P = QVTLivePlayerProxyURLProtocol;
    // A one-answer HTTP server behind the proxy.
    class Page : public LoopbackServer {
    public:
        Page() {
            start([](int c) {
                std::string head;
                char b[1024];
                // The request head may arrive in several pieces, so reading goes on until the
                // blank line that ends it; a client that closes early gets no answer.
                while (head.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = ::recv(c, b, sizeof b, 0);
                    if (n <= 0) return;
                    head.append(b, static_cast<std::size_t>(n));
                }
                writeAll(c, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Through: yes\r\nConnection: close\r\n\r\nhello");
            });
        }
        ~Page() override { stop(); }
    } page;
    SocksServer socks(SocksServer::Kind::microsocks, "student", "pa55word");
    P::startWithProxyHost("127.0.0.1", socks.port(), "student", "pa55word");
    P::Request r;
    r.url = "http://127.0.0.1:" + std::to_string(page.port()) + "/page";
    // Counts callbacks over both loads: 1 after the first, 2 after the failing one. A second
    // callback from the first load would spoil these totals.
    int calls = 0;
    std::optional<P::Response> answer;
    auto loading = P::startLoading(r, [&](std::optional<P::Response> response, std::optional<std::string>) {
        answer = std::move(response);
        ++calls;
    });
    ASSERT_TRUE(loading);
    ASSERT_TRUE(runUntil([&] { return calls == 1; }));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->statusCode, 200);
    EXPECT_EQ(answer->body, "hello");
    // The server sends "X-Through"; the lookup uses the lower-case name.
    EXPECT_EQ(answer->headers["x-through"], "yes");
    // The server counts a connection before serving it, so the number is already settled once the
    // answer is here.
    EXPECT_EQ(page.accepted(), 1);
    // Wrong credentials: the load fails, once.
    P::stopProxying();
    // Only the password differs from the first start, so the failure comes from the login and not
    // from the address or the page.
    P::startWithProxyHost("127.0.0.1", socks.port(), "student", "wrong");
    std::optional<std::string> failure;
    P::startLoading(r, [&](std::optional<P::Response>, std::optional<std::string> error) {
        failure = error;
        ++calls;
    });
    ASSERT_TRUE(runUntil([&] { return calls == 2; }));
    EXPECT_TRUE(failure);
}

}  // namespace
}  // namespace qvt
