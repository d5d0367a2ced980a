/*
 * Overlays one set of options on another: fields set in the argument replace those here, and unset
 * ones leave the present value alone.
 */
#include "SocketIO/SocketOptions.h"

namespace qvt {

void QVTSocketOptions::merge(const QVTSocketOptions& other) {
    auto take = [](auto& mine, const auto& theirs) {
        // Tests whether the option is set, not its value, so reconnects explicitly set to false
        // still replaces true.
        if (theirs) mine = theirs;
    };
    take(forceNew, other.forceNew);
    take(handleQueue, other.handleQueue);
    take(reconnects, other.reconnects);
    take(reconnectAttempts, other.reconnectAttempts);
    take(reconnectWait, other.reconnectWait);
    take(log, other.log);
    take(connectParams, other.connectParams);
    take(cookies, other.cookies);
    take(extraHeaders, other.extraHeaders);
    take(forcePolling, other.forcePolling);
    take(forceWebsockets, other.forceWebsockets);
    take(path, other.path);
    take(secure, other.secure);
    take(selfSigned, other.selfSigned);
    take(security, other.security);
    take(connectTimeout, other.connectTimeout);
}

}  // namespace qvt
