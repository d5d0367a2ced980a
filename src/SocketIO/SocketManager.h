#pragma once

#include "Platform/Runtime/Dispatch.h"
#include "SocketIO/SocketEngine.h"
#include "SocketIO/SocketIOClient.h"
#include "SocketIO/SocketOptions.h"
#include "SocketIO/SocketPacket.h"
#include "SocketIO/SocketTypes.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace qvt {

// One connection to a socket.io server, shared by the namespace sockets made from it. Turns engine
// reports into statuses and client events, routes packets to their namespace and reconnects after
// an unexpected close. Used on its handle queue (the main queue unless the options name another).
class QVTSocketManager : public std::enable_shared_from_this<QVTSocketManager> {
public:
    using EngineFactory = std::function<std::shared_ptr<QVTSocketEngineSpec>(
        std::weak_ptr<QVTSocketEngineClient> client, const std::string& url, const QVTSocketOptions& config)>;

    static std::shared_ptr<QVTSocketManager> make(std::string socketURL, QVTSocketOptions config = {});
    // Starts the sockets' network thread and makes the next engine's queue now, so that a process's
    // first connection waits for neither. Any thread; a later call only makes a queue again once the
    // one made ahead was taken.
    static void startNetworkThread();
    ~QVTSocketManager();
    QVTSocketManager(const QVTSocketManager&) = delete;
    QVTSocketManager& operator=(const QVTSocketManager&) = delete;

    void setConfigs(const QVTSocketOptions& config);
    std::shared_ptr<QVTSocketIOClient> socketForNamespace(const std::string& nsp);
    std::shared_ptr<QVTSocketIOClient> defaultSocket() { return socketForNamespace("/"); }

    void connect();
    void disconnect();
    void reconnect();
    void connectSocket(QVTSocketIOClient& socket);
    void disconnectSocket(QVTSocketIOClient& socket);
    void disconnectSocketForNamespace(const std::string& nsp);
    std::shared_ptr<QVTSocketIOClient> removeSocket(QVTSocketIOClient& socket);
    void emitAll(const std::string& event, const SocketItems& items);
    void emitAllWithClientEvent(QVTSocketClientEvent event, const SocketItems& items);
    void didDisconnectWithReason(const std::string& reason);

    // Engine reports, on the handle queue.
    void _engineDidOpenWithReason(const std::string& reason);
    void _engineDidCloseWithReason(const std::string& reason);
    void _engineDidErrorWithReason(const std::string& reason);
    void _engineDidReceivePong();
    void _engineDidSendPing();
    void _parseEngineMessage(const std::string& message);
    void _parseEngineBinaryData(SocketBytes data);
    // A packet already decoded (off the handle queue) from an engine message. A packet that waits
    // for attachments is moved out; any other is handled in place.
    void _handleDecodedPacket(QVTSocketPacket& packet);

    void tryReconnectWithReason(const std::string& reason);
    void _tryReconnect();

    const std::string& socketURL() const { return socketURL_; }
    std::shared_ptr<QVTSocketEngineSpec> engine() const { return engine_; }
    const ExecutorPtr& handleQueue() const { return handleQueue_; }
    QVTSocketIOStatus status() const { return status_; }
    bool reconnects() const { return reconnects_; }
    std::int64_t reconnectWait() const { return reconnectWait_; }
    std::int64_t reconnectAttempts() const { return reconnectAttempts_; }
    std::int64_t currentReconnectAttempt() const { return currentReconnectAttempt_; }
    bool reconnecting() const { return reconnecting_; }
    bool forceNew() const { return forceNew_; }
    const QVTSocketOptions& config() const { return config_; }
    const std::deque<QVTSocketPacket>& waitingPackets() const { return parser_.waitingPackets(); }
    const std::map<std::string, std::shared_ptr<QVTSocketIOClient>>& nsps() const { return nsps_; }

    // Replaces how engines are made (tests put a scripted engine in).
    void setEngineFactory(EngineFactory factory) { engineFactory_ = std::move(factory); }

private:
    class Bridge;
    explicit QVTSocketManager(std::string socketURL);
    void addEngine();
    void connectNamespaceOnOpen(QVTSocketIOClient& socket);
    void setStatus(QVTSocketIOStatus status);
    void routePacket(QVTSocketPacket& packet);
    std::vector<std::shared_ptr<QVTSocketIOClient>> socketList() const;

    const std::string socketURL_;
    const std::string logType_ = "QVTSocketManager";
    std::shared_ptr<QVTSocketEngineSpec> engine_;
    std::shared_ptr<Bridge> bridge_;
    EngineFactory engineFactory_;
    ExecutorPtr handleQueue_;
    std::map<std::string, std::shared_ptr<QVTSocketIOClient>> nsps_;
    // Namespaces whose connect the engine sends when the session opens (not sent again here).
    std::set<std::string> connectsOnOpen_;
    bool reconnects_ = true;
    std::int64_t reconnectWait_ = 10;
    std::int64_t reconnectAttempts_ = -1;
    std::int64_t currentReconnectAttempt_ = 0;
    bool reconnecting_ = false;
    QVTSocketIOStatus status_ = QVTSocketIOStatus::notConnected;
    bool forceNew_ = false;
    QVTSocketParser parser_;
    QVTSocketOptions config_;
    DelayedCall reconnectCall_;
};

}  // namespace qvt
