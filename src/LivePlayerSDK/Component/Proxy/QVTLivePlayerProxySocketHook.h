#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qvt {

class QVTLivePlayerProxySocketHookDelegate {
public:
    virtual ~QVTLivePlayerProxySocketHookDelegate() = default;
    // Runs the SOCKS5 handshake for a diverted stream socket: 0 when the tunnel stands, -1 otherwise.
    virtual int hookedProxyServerConnectingSocket(int socket, const std::string& destServer, std::int32_t port) = 0;
};

// Diverts the connects of our own sockets (those that connect through qvtConnect) to the delegate. The
// host application's sockets and the C library's connect stay as they are.
class QVTLivePlayerProxySocketHook {
public:
    static QVTLivePlayerProxySocketHook& sharedHook();
    ~QVTLivePlayerProxySocketHook();

    void startWithDelegate(const std::shared_ptr<QVTLivePlayerProxySocketHookDelegate>& delegate);
    void stop();
    bool isHooking() const;
    std::shared_ptr<QVTLivePlayerProxySocketHookDelegate> delegate() const;

    // The hook itself: what a hooked connect answers.
    int hookedConnect(int fd, const sockaddr* address, socklen_t length);

private:
    QVTLivePlayerProxySocketHook();
    struct State;
    std::shared_ptr<State> state_;
};

// The SOCKS5 handshake on an application's socket: connect it to the proxy (IPv4; an IPv6 socket
// through the proxy's IPv4-mapped address), then greeting, authentication and CONNECT. 0 or -1.
struct QVTLivePlayerProxyHookConnect {
    static int socket(int fd, const std::string& proxyServerHost, std::int32_t proxyServerPort, bool needsAuth,
                      const std::string& authUsername, const std::string& authPassword,
                      const std::string& targetServerHost, std::int32_t targetPort);
    // Seconds of each wait (2 s).
    static void setWaitInterval(double seconds);
};

}  // namespace qvt
