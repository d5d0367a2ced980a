/*
 * Routes each connect to a process-wide hook or, without one, to the system call.
 */
#include "Platform/Net/Connect.h"

#include <mutex>

namespace qvt {

namespace {
std::mutex gMutex;
std::shared_ptr<const ConnectFunction> gHook;
}  // namespace

int platformConnect(int fd, const sockaddr* address, socklen_t length) { return ::connect(fd, address, length); }

int qvtConnect(int fd, const sockaddr* address, socklen_t length) {
    std::shared_ptr<const ConnectFunction> hook;
    {
        // The lock covers only the pointer copy, so a slow hook holds up no other thread and may
        // itself call setConnectHook.
        std::lock_guard lock(gMutex);
        hook = gHook;
    }
    return hook ? (*hook)(fd, address, length) : platformConnect(fd, address, length);
}

void setConnectHook(ConnectFunction hook) {
    std::lock_guard lock(gMutex);
    gHook = hook ? std::make_shared<const ConnectFunction>(std::move(hook)) : nullptr;
}

bool hasConnectHook() {
    std::lock_guard lock(gMutex);
    return gHook != nullptr;
}

}  // namespace qvt
