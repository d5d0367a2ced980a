#pragma once

#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxyConfiguration.h"
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxySocketHook.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvt {

// Results of a proxy test (0 reachable).
enum : std::int64_t {
    QVTProxyStatusConnected = 0,
    QVTProxyStatusConnectFailed = 2001,
    QVTProxyStatusGreetingTimeout = 2002,
    QVTProxyStatusRequestTimeout = 2003,
    QVTProxyStatusRefusedMethodOrAuth = 2004,
    QVTProxyStatusSendFailed = 2005,
    QVTProxyStatusNotVersion5 = 2006,
    QVTProxyStatusConnectRefused = 2007,
    QVTProxyStatusNoSocket = 2008,
    QVTProxyStatusServerBusy = 2009,
};

class QVTLivePlayerProxyDelegate {
public:
    virtual ~QVTLivePlayerProxyDelegate() = default;
    virtual void proxyServerReachableConnectDidFinishWithStatus(std::int64_t status) = 0;
};

// A complete SOCKS5 handshake towards a test host on a socket of its own, synchronous.
class QVTLivePlayerProxyTestConnect {
public:
    // The host (and port) a test CONNECT asks for.
    static void setTestHost(std::string host, std::uint16_t port = 443);
    static std::string testHost();
    // Each wait is `tries` waits of `interval` seconds (3 × 0.2 s).
    static void setWaits(double interval, int tries);

    static std::int64_t startWithProxyServerHost(const std::string& host, std::int32_t port, bool needsAuth,
                                                 const std::string& authUsername, const std::string& authPassword);
};

// Tests a proxy and, when it is reachable, diverts our own sockets' connects through it.
class QVTLivePlayerProxyManager : public QVTLivePlayerProxySocketHookDelegate,
                                  public std::enable_shared_from_this<QVTLivePlayerProxyManager> {
public:
    bool isProxyStarted() const { return started_; }
    std::shared_ptr<QVTLivePlayerProxyDelegate> delegate() const { return delegate_.lock(); }
    const QVTLivePlayerProxyConfiguration& configuration() const { return configuration_; }

    // Runs the test on the calling thread; started only when the test connected.
    void startProxyingWithDelegate(const std::shared_ptr<QVTLivePlayerProxyDelegate>& delegate,
                                   const QVTLivePlayerProxyConfiguration& configuration);
    void stopProxying();
    // The two halves of a start, for a caller that runs the (blocking) test elsewhere: the test, and its
    // result applied (hook on for 0, the status stored and told to the delegate).
    static std::int64_t testConfiguration(const QVTLivePlayerProxyConfiguration& configuration);
    void applyTestResult(const std::shared_ptr<QVTLivePlayerProxyDelegate>& delegate,
                         const QVTLivePlayerProxyConfiguration& configuration, std::int64_t status);
    // The HTTP(S) path through the configuration's proxy (no caller in the system).
    void startHTTPsProxying();
    void stopHTTPsProxying();
    bool isCurrentHookingProxyServerConnectable() const { return configuration_.connectStatus() == 0; }

    int hookedProxyServerConnectingSocket(int socket, const std::string& destServer, std::int32_t port) override;

private:
    bool started_ = false;
    std::weak_ptr<QVTLivePlayerProxyDelegate> delegate_;
    QVTLivePlayerProxyConfiguration configuration_;
};

}  // namespace qvt
