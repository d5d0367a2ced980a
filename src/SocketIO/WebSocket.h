#pragma once

#include "Platform/Runtime/Executor.h"
#include "SocketIO/SocketSecurity.h"
#include "SocketIO/SocketValue.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

class QVTWebSocket;

// Callbacks of a WebSocket, on the queue its owner named.
class QVTWebSocketDelegate {
public:
    virtual ~QVTWebSocketDelegate() = default;
    virtual void websocketDidConnect(QVTWebSocket& socket) = 0;
    // error is empty for a normal close (either side) and for a close this side asked for.
    virtual void websocketDidDisconnect(QVTWebSocket& socket, const std::optional<std::string>& error) = 0;
    // The payload is valid during the call only.
    virtual void websocketDidReceiveMessage(QVTWebSocket& socket, std::string_view text) = 0;
    virtual void websocketDidReceiveData(QVTWebSocket& socket, std::string_view data) = 0;
    // Bracket each run of callbacks handed over together.
    virtual void websocketWillReceiveBatch(QVTWebSocket&) {}
    virtual void websocketDidReceiveBatch(QVTWebSocket&) {}
};

// A WebSocket client (ws and wss). Its I/O runs on the network thread; every callback is posted to
// `callbackQueue`. Releasing it drops the connection at once. Writes may come from any thread once
// connect() was called, and leave in the order they came; on ws, a write to an idle socket goes out
// from the writer's own thread.
class QVTWebSocket : public std::enable_shared_from_this<QVTWebSocket> {
public:
    static std::shared_ptr<QVTWebSocket> make(std::string url, ExecutorPtr callbackQueue);
    ~QVTWebSocket();
    QVTWebSocket(const QVTWebSocket&) = delete;
    QVTWebSocket& operator=(const QVTWebSocket&) = delete;

    const std::string& url() const { return url_; }
    void setSelfSigned(bool selfSigned) { selfSigned_ = selfSigned; }
    void setSecurity(QVTSocketSecurity security) { security_ = std::move(security); }
    void setDelegate(std::weak_ptr<QVTWebSocketDelegate> delegate);

    void connect();
    // A normal close: pending frames go out, then the closing handshake.
    void disconnect();
    // Drops the connection without a closing handshake (a peer that stopped answering).
    void abort();
    void writeString(std::string text);
    void writeData(SocketBytes frame);
    // True from the moment the opening handshake succeeded, before the connect callback.
    bool isConnected() const;

    struct Shared;
    struct Transport;

private:
    QVTWebSocket(std::string url, ExecutorPtr callbackQueue);

    std::string url_;
    bool selfSigned_ = false;
    QVTSocketSecurity security_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Transport> transport_;
    bool disconnectRequested_ = false;
};

}  // namespace qvt
