#pragma once

#include <array>
#include <string>

namespace qvt {

// Connection status of a manager or a namespace socket.
enum class QVTSocketIOStatus : int {
    notConnected = 0,
    disconnected = 1,
    connecting = 2,
    connected = 3,
};

// The status names, indexed by the number.
inline constexpr std::array<const char*, 4> QVTSocketIOStatusDic = {"notConnected", "disconnected", "connecting",
                                                                    "connected"};

// Events the manager and the sockets raise themselves.
enum class QVTSocketClientEvent : int {
    connect = 0,
    disconnect = 1,
    error = 2,
    ping = 3,
    pong = 4,
    reconnect = 5,
    reconnectAttempt = 6,
    statusChange = 7,
};

inline constexpr std::array<const char*, 8> QVTSocketClientEventDic = {
    "connect", "disconnect", "error", "ping", "pong", "reconnect", "reconnectAttempt", "statusChange"};

inline std::string statusName(QVTSocketIOStatus status) { return QVTSocketIOStatusDic.at(static_cast<int>(status)); }
inline std::string clientEventName(QVTSocketClientEvent event) {
    return QVTSocketClientEventDic.at(static_cast<int>(event));
}

}  // namespace qvt
