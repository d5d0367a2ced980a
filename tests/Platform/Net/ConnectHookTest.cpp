// Our own sockets connect through the replaceable connect function: with a SOCKS5 hook installed, a
// whiteboard session and a socket.io connection reach their servers through a real microsocks on
// loopback; with the hook pointing at a dead proxy they fail.
#include "DoodleSDK/Utils/QVTDoodleSocketManager.h"
#include "support/WhiteboardServerProcess.h"
#include "LivePlayerSDK/Component/Proxy/ProxyPeers.h"
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxySocketHook.h"
#include "Platform/Net/Connect.h"
#include "SocketIO/SocketTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <mutex>
#include <set>

namespace qvt {
namespace {

// Installs a hook that diverts every connect through the SOCKS5 server on `proxyPort` and notes the
// destinations; removes it at the end.
class SocksHook {
public:
    explicit SocksHook(int proxyPort) {
        setConnectHook([this, proxyPort](int fd, const sockaddr* address, socklen_t) {
            if (address->sa_family != AF_INET) return platformConnect(fd, address, sizeof(sockaddr_in));
            const auto* in = reinterpret_cast<const sockaddr_in*>(address);
            char ip[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &in->sin_addr, ip, sizeof ip);
            const int port = ntohs(in->sin_port);
            {
                std::lock_guard lock(mutex_);
                ports_.insert(port);
            }
            return QVTLivePlayerProxyHookConnect::socket(fd, "127.0.0.1", proxyPort, false, "", "", ip, port);
        });
    }
    ~SocksHook() { setConnectHook(nullptr); }
    bool diverted(int port) const {
        std::lock_guard lock(mutex_);
        return ports_.contains(port);
    }

private:
    mutable std::mutex mutex_;
    std::set<int> ports_;
};

struct SocketRecorder : QVTDoodleSocketDelegate {
    std::atomic<int> connected = 0, disconnected = 0;
    void doodleSocketDidConnect() override { ++connected; }
    void doodleSocketDidDisConnect(const std::optional<QVTError>&) override { ++disconnected; }
};

class ConnectHookTest : public testing::ServerTest {
protected:
    // A port nothing listens on.
    static int deadPort() {
        int port = 0;
        ::close(testing::listenLoopback(port));
        return port;
    }
};

TEST_F(ConnectHookTest, WhiteboardSessionGoesThroughTheProxyOrFailsWithIt) {
    testing::WhiteboardServerProcess whiteboard;
    testing::SocksServer socks(testing::SocksServer::Kind::microsocks);
    struct Case {
        int proxyPort;
        bool connects;
    };
    for (const auto c : {Case{socks.port(), true}, Case{deadPort(), false}}) {
        SocksHook hook(c.proxyPort);
        auto session = QVTDoodleSocketManager::create();
        auto rec = std::make_shared<SocketRecorder>();
        session->socketDelegate = rec;
        session->tcpUrl = "127.0.0.1";
        session->tcpPort = std::to_string(whiteboard.port());
        session->connect();
        ASSERT_TRUE(runUntil([&] { return rec->connected + rec->disconnected > 0; })) << c.proxyPort;
        EXPECT_EQ(rec->connected == 1, c.connects) << c.proxyPort;
        EXPECT_TRUE(hook.diverted(whiteboard.port()));
        session->disconnect();
        runUntil([&] { return session->connectStatus() == -1; });
    }
}

TEST_F(ConnectHookTest, SocketIOConnectionGoesThroughTheProxy) {
    testing::SocksServer socks(testing::SocksServer::Kind::microsocks);
    auto& server = startServer();
    SocksHook hook(socks.port());
    auto manager = makeManager();
    auto socket = join(manager, "/test");
    EXPECT_TRUE(hook.diverted(server.port()));
    std::vector<SocketItems> answers;
    socket->emitWithAck("hello", {"via proxy"}).timingOutAfter(30, [&](const SocketItems& items) {
        answers.push_back(items);
    });
    ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers[0], (SocketItems{"via proxy"}));
}

}  // namespace
}  // namespace qvt
