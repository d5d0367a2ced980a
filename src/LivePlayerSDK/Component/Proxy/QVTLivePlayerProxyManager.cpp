/*
 * Tests a SOCKS5 proxy by a full handshake on a throwaway socket and, if that succeeds, turns on
 * the connect hook so that later stream connects are tunnelled through it. A start takes the
 * status from testConfiguration and passes it to applyTestResult, which stores the configuration,
 * switches the hook on for status 0 and reports to the delegate. Once the hook is on, a diverted
 * socket comes back through hookedProxyServerConnectingSocket, which reads that stored
 * configuration. The test's target and waits are globals behind a mutex, whereas the manager's own
 * members have no lock.
 */
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxyManager.h"

#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxyURLProtocol.h"
#include "Platform/Net/Connect.h"
#include "Platform/Net/Socks5.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace qvt {

namespace {
// Guards the three values below, which a setter may change while a test runs on another thread.
std::mutex gMutex;
std::string gTestHost = "www.apple.com";
std::uint16_t gTestPort = 443;
Socks5Waits gWaits{0.2, 3};

// Folds the handshake's finer errors into the status codes, so different causes can share one: a
// name that does not resolve and a socket that cannot be had both give 2008.
std::int64_t statusFor(Socks5Error e) {
    switch (e) {
        case Socks5Error::None: return QVTProxyStatusConnected;
        case Socks5Error::Resolve:
        case Socks5Error::Socket: return QVTProxyStatusNoSocket;
        case Socks5Error::ConnectFailed:
        case Socks5Error::GreetingSendFailed: return QVTProxyStatusConnectFailed;
        case Socks5Error::GreetingWait: return QVTProxyStatusGreetingTimeout;
        case Socks5Error::NotVersion5: return QVTProxyStatusNotVersion5;
        case Socks5Error::NoAcceptableMethod:
        case Socks5Error::AuthRefused: return QVTProxyStatusRefusedMethodOrAuth;
        case Socks5Error::FieldTooLong:
        case Socks5Error::AuthSendFailed:
        case Socks5Error::RequestSendFailed: return QVTProxyStatusSendFailed;
        case Socks5Error::RequestWait: return QVTProxyStatusRequestTimeout;
        case Socks5Error::RequestRefused:
        case Socks5Error::BadReply: return QVTProxyStatusConnectRefused;
    }
    // Reached only by a value outside the listed errors.
    return QVTProxyStatusConnectRefused;
}
}  // namespace

void QVTLivePlayerProxyTestConnect::setTestHost(std::string host, std::uint16_t port) {
    std::lock_guard lock(gMutex);
    gTestHost = std::move(host);
    gTestPort = port;
}

std::string QVTLivePlayerProxyTestConnect::testHost() {
    std::lock_guard lock(gMutex);
    return gTestHost;
}

void QVTLivePlayerProxyTestConnect::setWaits(double interval, int tries) {
    std::lock_guard lock(gMutex);
    gWaits = Socks5Waits{interval, tries};
}

std::int64_t QVTLivePlayerProxyTestConnect::startWithProxyServerHost(const std::string& host, std::int32_t port,
                                                                    bool needsAuth, const std::string& authUsername,
                                                                    const std::string& authPassword) {
    // The settings are copied so that the lock is not held through the blocking connect and
    // handshake, and so that one test sees a matching host and port even if setTestHost runs
    // meanwhile.
    std::string testHost;
    std::uint16_t testPort;
    Socks5Waits waits;
    {
        std::lock_guard lock(gMutex);
        testHost = gTestHost;
        testPort = gTestPort;
        waits = gWaits;
    }
    // Must come before the cast to 16 bits, which would wrap: 65537 would turn into port 1.
    if (port < 0 || port > 65535) return QVTProxyStatusNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // An IPv4 literal skips the resolver; any other host is looked up for IPv4 only, and the first
    // address found is used.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
            return QVTProxyStatusNoSocket;
        address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return QVTProxyStatusNoSocket;
    // Non-blocking, so connect returns at once and the time spent waiting is bounded by the waits
    // above instead of the system's connect timeout.
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        ::close(fd);
        return QVTProxyStatusNoSocket;
    }
    std::int64_t status;
    // A return of 0 means connected already, EINPROGRESS is waited for, and any other errno ends
    // the test with 2001.
    if (platformConnect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        (errno != EINPROGRESS || !socks5WaitConnected(fd, waits))) {
        status = QVTProxyStatusConnectFailed;
    } else {
        // The proxy is asked to CONNECT to the test host, so status 0 means it can reach the
        // outside, not merely that it answers.
        status = statusFor(socks5Handshake(fd, Socks5Credentials{needsAuth, authUsername, authPassword}, testHost,
                                           testPort, waits));
    }
    ::close(fd);
    return status;
}

std::int64_t QVTLivePlayerProxyManager::testConfiguration(const QVTLivePlayerProxyConfiguration& c) {
    return QVTLivePlayerProxyTestConnect::startWithProxyServerHost(c.IP, static_cast<std::int32_t>(c.port), c.needsAuth,
                                                                   c.authUserName(), c.authPassword());
}

// Blocks the calling thread for the whole test. When already started it returns without telling
// the delegate.
void QVTLivePlayerProxyManager::startProxyingWithDelegate(const std::shared_ptr<QVTLivePlayerProxyDelegate>& delegate,
                                                          const QVTLivePlayerProxyConfiguration& configuration) {
    if (started_) return;
    applyTestResult(delegate, configuration, testConfiguration(configuration));
}

void QVTLivePlayerProxyManager::applyTestResult(const std::shared_ptr<QVTLivePlayerProxyDelegate>& delegate,
                                                const QVTLivePlayerProxyConfiguration& configuration,
                                                std::int64_t status) {
    // Checked again here because the test may have run elsewhere while another start was applied;
    // the late result is then dropped and its delegate hears nothing.
    if (started_) return;
    delegate_ = delegate;
    // Stored before the hook goes on, since a connect on another thread may be diverted at once
    // and read it.
    configuration_ = configuration;
    // Only a reachable server is started: a failed test leaves nothing to stop.
    if (status == QVTProxyStatusConnected) {
        // shared_from_this needs the manager to be owned by a shared_ptr. The hook keeps only a
        // weak reference, so it does not prolong the manager's life.
        QVTLivePlayerProxySocketHook::sharedHook().startWithDelegate(shared_from_this());
        started_ = true;
    }
    // Set after the configuration is copied in, which would otherwise overwrite it, and for
    // failures too.
    configuration_.setConnectStatus(status);
    if (auto d = delegate_.lock()) d->proxyServerReachableConnectDidFinishWithStatus(status);
}

void QVTLivePlayerProxyManager::stopProxying() {
    if (!started_) return;
    QVTLivePlayerProxySocketHook::sharedHook().stop();
    started_ = false;
}

void QVTLivePlayerProxyManager::startHTTPsProxying() {
    QVTLivePlayerProxyURLProtocol::startWithProxyHost(configuration_.IP, configuration_.port, configuration_.authUserName(),
                                                      configuration_.authPassword());
}

void QVTLivePlayerProxyManager::stopHTTPsProxying() { QVTLivePlayerProxyURLProtocol::stopProxying(); }

// Runs on the thread whose connect was diverted, and its result becomes the result of that
// connect.
int QVTLivePlayerProxyManager::hookedProxyServerConnectingSocket(int socket, const std::string& destServer,
                                                                 std::int32_t port) {
    return QVTLivePlayerProxyHookConnect::socket(socket, configuration_.IP, static_cast<std::int32_t>(configuration_.port),
                                                 configuration_.needsAuth, configuration_.authUserName(),
                                                 configuration_.authPassword(), destServer, port);
}

}  // namespace qvt
