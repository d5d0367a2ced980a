/*
 * Stands between the SDK's own connect calls and the system's: while it is started, TCP connects
 * are tunnelled through a SOCKS5 proxy and other kinds go straight out. startWithDelegate installs
 * a function that leads into hookedConnect, which filters by address family and socket type and
 * hands the numeric target to the delegate. The manager, as delegate, adds the proxy's details and
 * calls QVTLivePlayerProxyHookConnect::socket, which connects the same descriptor to the proxy and
 * runs the handshake, so the caller's own socket becomes the tunnel. The state's mutex is not held
 * during that work.
 */
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxySocketHook.h"

#include "Base/Logging/Log.h"
#include "Platform/Net/Connect.h"
#include "Platform/Net/Socks5.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace qvt {

namespace {
// Atomic because connects on other threads read it while it may be set.
std::atomic<double> gWaitInterval{2.0};
}

// Kept behind a shared_ptr so that the installed function can hold a weak reference and notice
// when the hook object is gone.
struct QVTLivePlayerProxySocketHook::State {
    mutable std::mutex mutex;
    std::weak_ptr<QVTLivePlayerProxySocketHookDelegate> delegate;
    bool hooking = false;
};

QVTLivePlayerProxySocketHook::QVTLivePlayerProxySocketHook() : state_(std::make_shared<State>()) {}
QVTLivePlayerProxySocketHook::~QVTLivePlayerProxySocketHook() = default;

QVTLivePlayerProxySocketHook& QVTLivePlayerProxySocketHook::sharedHook() {
    static QVTLivePlayerProxySocketHook hook;
    return hook;
}

void QVTLivePlayerProxySocketHook::startWithDelegate(const std::shared_ptr<QVTLivePlayerProxySocketHookDelegate>& delegate) {
    QVT_LOG_INFO(QVTLivePlayerLogger::sharedLogger(), "开启Socket网络监听");
    {
        // The delegate is in place before the function is installed, so the first diverted connect
        // finds it. A second start simply replaces it.
        std::lock_guard lock(state_->mutex);
        state_->delegate = delegate;
        state_->hooking = true;
    }
    std::weak_ptr<State> weak = state_;
    setConnectHook([this, weak](int fd, const sockaddr* address, socklen_t length) {
        // Once the state is destroyed the hook object must not be touched, so the connect goes
        // direct.
        if (weak.expired()) return platformConnect(fd, address, length);
        return hookedConnect(fd, address, length);
    });
}

void QVTLivePlayerProxySocketHook::stop() {
    std::lock_guard lock(state_->mutex);
    // A repeated stop does nothing. Connects already inside hookedConnect run on to their end.
    if (!state_->hooking) return;
    QVT_LOG_INFO(QVTLivePlayerLogger::sharedLogger(), "关闭Socket网络监听");
    state_->hooking = false;
    setConnectHook(nullptr);
}

bool QVTLivePlayerProxySocketHook::isHooking() const {
    std::lock_guard lock(state_->mutex);
    return state_->hooking;
}

std::shared_ptr<QVTLivePlayerProxySocketHookDelegate> QVTLivePlayerProxySocketHook::delegate() const {
    std::lock_guard lock(state_->mutex);
    return state_->delegate.lock();
}

int QVTLivePlayerProxySocketHook::hookedConnect(int fd, const sockaddr* address, socklen_t length) {
    // Local sockets and the like have no host and port to tunnel; a null address is left for the
    // system call to judge.
    if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) {
        QVT_LOG_DEBUG(QVTLivePlayerLogger::sharedLogger(), "hooked the other type socket");
        return platformConnect(fd, address, length);
    }
    // Stays 0 if getsockopt fails, which is not SOCK_STREAM, so such a socket goes direct.
    int type = 0;
    socklen_t typeLength = sizeof type;
    ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength);
    QVT_LOG_DEBUG(QVTLivePlayerLogger::sharedLogger(), "hooked connecting socket[Type-FID-AF] : [{}-{}-{}]", type, fd,
                  static_cast<int>(address->sa_family));
    // The tunnel is a SOCKS5 CONNECT, which carries a stream; datagram sockets therefore bypass
    // it.
    if (type != SOCK_STREAM) return platformConnect(fd, address, length);
    if (address->sa_family == AF_INET6) {
        // The proxy is reached over IPv4; an IPv6-only socket cannot get there, so it goes direct.
        int v6only = 0;
        socklen_t v6Length = sizeof v6only;
        if (::getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &v6Length) == 0 && v6only)
            return platformConnect(fd, address, length);
    }
    char host[1024] = {};
    char service[20] = {};
    // The numeric flags avoid a name lookup inside connect; port 443 arrives as the text "443".
    if (::getnameinfo(address, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return -1;
    const int port = std::atoi(service);
    QVT_LOG_DEBUG(QVTLivePlayerLogger::sharedLogger(), "hooked socket proxy connect to: <{}:{}>", host, port);
    // The strong reference keeps the delegate alive through the handshake. Without a delegate the
    // connect fails instead of slipping past the proxy.
    auto d = delegate();
    if (!d) return -1;
    return d->hookedProxyServerConnectingSocket(fd, host, port);
}

void QVTLivePlayerProxyHookConnect::setWaitInterval(double seconds) { gWaitInterval = seconds; }

int QVTLivePlayerProxyHookConnect::socket(int fd, const std::string& proxyServerHost, std::int32_t proxyServerPort,
                                          bool needsAuth, const std::string& authUsername,
                                          const std::string& authPassword, const std::string& targetServerHost,
                                          std::int32_t targetPort) {
    // Both ports are checked before they are narrowed to 16 bits further down.
    if (proxyServerHost.empty() || proxyServerPort < 0 || proxyServerPort > 65535 || targetPort < 0 || targetPort > 65535)
        return -1;
    in_addr v4{};
    // Only an IPv4 literal is accepted; no name is resolved here.
    if (::inet_pton(AF_INET, proxyServerHost.c_str(), &v4) != 1) return -1;
    int family = AF_INET;
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    // The socket's own family decides the address form, as an IPv6 socket cannot take a
    // sockaddr_in. If the query fails, IPv4 is assumed.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0) family = local.ss_family;
    // The handshake's own connection goes straight to the proxy; the hook stays in place for every
    // other thread meanwhile.
    int rc;
    if (family == AF_INET6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(proxyServerPort));
        // Ten zero bytes, two of 0xFF and the four IPv4 bytes make up the mapped address.
        a.sin6_addr.s6_addr[10] = 0xFF;
        a.sin6_addr.s6_addr[11] = 0xFF;
        std::memcpy(&a.sin6_addr.s6_addr[12], &v4, 4);
        rc = platformConnect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(proxyServerPort));
        a.sin_addr = v4;
        rc = platformConnect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // One try per wait, so each wait lasts at most the interval, 2 s by default.
    const Socks5Waits waits{gWaitInterval.load(), 1};
    if (rc != 0) {
        // A blocking socket returns 0 and skips this; a non-blocking one reports the connect as
        // pending and is waited for.
        if (errno != EINPROGRESS && errno != EAGAIN) return -1;
        if (!socks5WaitConnected(fd, waits)) return -1;
    }
    Socks5Credentials credentials{needsAuth, authUsername, authPassword};
    const auto error = socks5Handshake(fd, credentials, targetServerHost, static_cast<std::uint16_t>(targetPort), waits);
    // The detailed error is dropped because the caller expects connect's 0 or -1.
    return error == Socks5Error::None ? 0 : -1;
}

}  // namespace qvt
