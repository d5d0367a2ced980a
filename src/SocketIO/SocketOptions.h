#pragma once

#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"
#include "SocketIO/SocketSecurity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvt {

// Options of a socket manager and its engine. Each takes effect only when set, so a later
// setConfigs changes only what it names.
struct QVTSocketOptions {
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    // Manager.
    std::optional<bool> forceNew;
    std::optional<ExecutorPtr> handleQueue;
    std::optional<bool> reconnects;
    std::optional<std::int64_t> reconnectAttempts;
    std::optional<std::int64_t> reconnectWait;  // seconds; its absolute value is used
    std::optional<bool> log;

    // Engine.
    std::optional<Pairs> connectParams;  // extra query parameters, in order
    std::optional<std::vector<std::string>> cookies;  // "name=value", sent with polling requests
    std::optional<Pairs> extraHeaders;  // sent with polling requests
    std::optional<bool> forcePolling;
    std::optional<bool> forceWebsockets;
    std::optional<std::string> path;
    std::optional<bool> secure;
    std::optional<bool> selfSigned;
    std::optional<QVTSocketSecurity> security;
    // How long opening a session (connection, TLS, WebSocket handshake and the server's open
    // packet) may take before the attempt counts as failed; seconds on the clock.
    std::optional<TimeInterval> connectTimeout;

    // Copies every option that `other` sets.
    void merge(const QVTSocketOptions& other);
};

}  // namespace qvt
