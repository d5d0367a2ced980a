#pragma once

// The connect call of our own sockets. Every socket the library opens itself connects through
// qvtConnect, which a diverting hook (a SOCKS5 proxy) may replace; the host application's sockets and
// the C library's connect are never touched, and the hook's own connection to the proxy uses
// platformConnect, so no thread ever sees the hook half installed.

#include <sys/socket.h>

#include <functional>
#include <memory>

namespace qvt {

using ConnectFunction = std::function<int(int fd, const sockaddr* address, socklen_t length)>;

// The system's connect, unchanged.
int platformConnect(int fd, const sockaddr* address, socklen_t length);
// The installed hook's answer, or platformConnect when none is installed. Any thread.
int qvtConnect(int fd, const sockaddr* address, socklen_t length);
// Installs (or, with none, removes) the hook. Any thread; a connect in progress finishes with the hook
// it started with.
void setConnectHook(ConnectFunction hook);
bool hasConnectHook();

}  // namespace qvt
