#pragma once

#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/SerialExecutor.h"
#include "SocketIO/EnginePacket.h"
#include "SocketIO/SocketOptions.h"
#include "SocketIO/SocketValue.h"
#include "SocketIO/WebSocket.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

class QVTHTTPSession;

// What the engine reports to its client (the manager). Called on the engine queue.
class QVTSocketEngineClient {
public:
    virtual ~QVTSocketEngineClient() = default;
    virtual void engineDidOpenWithReason(const std::string& reason) = 0;
    virtual void engineDidCloseWithReason(const std::string& reason) = 0;
    virtual void engineDidErrorWithReason(const std::string& reason) = 0;
    virtual void engineDidSendPing() = 0;
    virtual void engineDidReceivePong() = 0;
    // The socket.io packet text of one engine message, valid during the call only.
    virtual void parseEngineMessage(std::string_view message) = 0;
    // One attachment's bytes.
    virtual void parseEngineBinaryData(SocketBytes data) = 0;
    // Bracket a run of reports from one read: those in between may be handed on together at its end.
    virtual void engineWillReportBatch() {}
    virtual void engineDidReportBatch() {}
};

// Called (on the engine queue) for a write the engine dropped because no session was open.
using QVTEngineWriteDropped = std::function<void()>;

// The engine as the manager sees it. Operations return at once; the work runs on the engine queue.
class QVTSocketEngineSpec {
public:
    virtual ~QVTSocketEngineSpec() = default;
    virtual void connect() = 0;
    virtual void disconnectWithReason(const std::string& reason) = 0;
    virtual void sendMessage(std::string message, std::vector<SocketBytes> data, QVTEngineWriteDropped dropped = {}) = 0;
    virtual void write(std::string message, QVTSocketEnginePacketType type, std::vector<SocketBytes> data,
                       QVTEngineWriteDropped dropped = {}) = 0;
    // Replaces the client; waits for the engine queue unless called on it.
    virtual void setClient(std::weak_ptr<QVTSocketEngineClient> client) = 0;
    // Asks for a namespace connect ("0/nsp,") to go out as soon as the session is open (at once if it
    // is), from the engine queue, ahead of the open's report. False: the engine does not do this, and
    // the caller sends the connect itself once it hears of the open.
    virtual bool connectNamespaceOnOpen(const std::string& nsp) {
        (void)nsp;
        return false;
    }
    // Withdraws a namespace connect asked for with connectNamespaceOnOpen that is still waiting for the open.
    virtual void forgetNamespaceOnOpen(const std::string& nsp) { (void)nsp; }
    // Applies engine options; waits for the engine queue unless called on it.
    virtual void setConfigs(const QVTSocketOptions& config) = 0;
    virtual void setConnectParams(QVTSocketOptions::Pairs params) = 0;

    virtual ExecutorPtr engineQueue() const = 0;
    virtual std::string sid() const = 0;
    virtual bool connected() const = 0;
    virtual bool closed() const = 0;
    virtual bool polling() const = 0;
    virtual bool probing() const = 0;
    virtual bool fastUpgrade() const = 0;
    virtual bool forcePolling() const = 0;
    virtual bool forceWebsockets() const = 0;
    virtual std::string urlPolling() const = 0;
    virtual std::string urlWebSocket() const = 0;
    virtual std::string socketPath() const = 0;
};

// engine.io (revision 3 framing) over a WebSocket or HTTP long polling, with the probe and
// upgrade from polling to WebSocket. All its state lives on its serial queue
// "com.socketio.engineHandleQueue"; its timers run on the current clock.
class QVTSocketEngine final : public QVTSocketEngineSpec,
                              public QVTWebSocketDelegate,
                              public std::enable_shared_from_this<QVTSocketEngine> {
public:
    static constexpr const char* kQueueName = "com.socketio.engineHandleQueue";
    // Used when the server announces no usable ping interval or time-out (engine.io 3's defaults),
    // so a dead peer is still noticed.
    static constexpr std::int64_t kDefaultPingInterval = QVTEngineOpenPacket::kDefaultPingInterval;
    static constexpr std::int64_t kDefaultPingTimeout = QVTEngineOpenPacket::kDefaultPingTimeout;
    // Bounds for the server's ping times (milliseconds).
    static constexpr std::int64_t kMinPingInterval = QVTEngineOpenPacket::kMinPingInterval;
    static constexpr std::int64_t kMaxPingTime = QVTEngineOpenPacket::kMaxPingTime;
    // Shorter than the manager's default reconnect wait, so each tick finds the last attempt over.
    static constexpr TimeInterval kDefaultConnectTimeout = 8.0;

    static std::shared_ptr<QVTSocketEngine> make(std::weak_ptr<QVTSocketEngineClient> client, std::string url,
                                                 const QVTSocketOptions& config);
    // Makes the next engine's queue (and its thread) now, so that the connection a join asks for
    // does not start a thread first (the process's first one: later engines make their own). Any
    // thread; while one waits, more calls change nothing.
    static void prepareQueue();
    ~QVTSocketEngine() override;

    // QVTSocketEngineSpec
    void connect() override;
    void disconnectWithReason(const std::string& reason) override;
    void sendMessage(std::string message, std::vector<SocketBytes> data, QVTEngineWriteDropped dropped = {}) override;
    void write(std::string message, QVTSocketEnginePacketType type, std::vector<SocketBytes> data,
               QVTEngineWriteDropped dropped = {}) override;
    void setClient(std::weak_ptr<QVTSocketEngineClient> client) override;
    bool connectNamespaceOnOpen(const std::string& nsp) override;
    void forgetNamespaceOnOpen(const std::string& nsp) override;
    void setConfigs(const QVTSocketOptions& config) override;
    void setConnectParams(QVTSocketOptions::Pairs params) override;
    ExecutorPtr engineQueue() const override { return queue_; }
    std::string sid() const override;
    bool connected() const override { return connected_; }
    bool closed() const override { return closed_; }
    bool polling() const override { return polling_; }
    bool probing() const override { return probing_; }
    bool fastUpgrade() const override { return fastUpgrade_; }
    bool forcePolling() const override { return forcePolling_; }
    bool forceWebsockets() const override { return forceWebsockets_; }
    std::string urlPolling() const override;
    std::string urlWebSocket() const override;
    std::string socketPath() const override;

    std::string urlPollingWithSid() const;
    std::string urlWebSocketWithSid() const;
    std::int64_t pingInterval() const { return pingInterval_; }
    std::int64_t pingTimeout() const { return pingTimeout_; }
    // Milliseconds without a pong after which the peer counts as dead.
    std::int64_t deadPeerAfter() const { return pingInterval_ + pingTimeout_; }

    // On the engine queue: an error ends the session (the client hears the error, then one close).
    void didErrorWithReason(const std::string& reason);
    // On the engine queue: dispatches one engine packet text.
    void parseEngineMessage(std::string_view message);
    // On the engine queue: splits and dispatches a polling payload.
    void parsePollingMessage(const std::string& payload);

    // QVTWebSocketDelegate (on the engine queue)
    void websocketDidConnect(QVTWebSocket& socket) override;
    void websocketDidDisconnect(QVTWebSocket& socket, const std::optional<std::string>& error) override;
    void websocketDidReceiveMessage(QVTWebSocket& socket, std::string_view text) override;
    void websocketDidReceiveData(QVTWebSocket& socket, std::string_view data) override;
    void websocketWillReceiveBatch(QVTWebSocket& socket) override;
    void websocketDidReceiveBatch(QVTWebSocket& socket) override;

private:
    struct Probe {
        std::string msg;
        QVTSocketEnginePacketType type;
        std::vector<SocketBytes> data;
        QVTEngineWriteDropped dropped;
    };

    QVTSocketEngine(std::weak_ptr<QVTSocketEngineClient> client, std::string url);
    void applyConfigs(const QVTSocketOptions& config);
    void createURLs();
    void runSync(const std::function<void()>& task);
    std::shared_ptr<QVTSocketEngineClient> client() const { return client_.lock(); }

    void _connect();
    void resetEngine();
    void _disconnectWithReason(const std::string& reason);
    void closeOutEngineWithReason(const std::string& reason, bool abortTransport = false);
    void stopPolling();
    void createWebSocketAndConnect();
    void onConnectTimeout(std::uint64_t generation);

    void writeNamespaceConnect(const std::string& nsp);  // "0/nsp,"
    void _write(std::string message, QVTSocketEnginePacketType type, std::vector<SocketBytes> data,
                QVTEngineWriteDropped dropped);
    static void sendWebSocketMessage(QVTWebSocket& socket, const std::string& message, QVTSocketEnginePacketType type,
                                     const std::vector<SocketBytes>& data);
    void sendWebSocketMessage(const std::string& message, QVTSocketEnginePacketType type,
                              const std::vector<SocketBytes>& data);
    // On the engine queue: the socket writes may go to straight from their caller's thread, or none.
    void setDirectSocket(std::shared_ptr<QVTWebSocket> socket);
    void sendPollMessage(const std::string& message, QVTSocketEnginePacketType type, const std::vector<SocketBytes>& data);

    void handleOpenWithData(std::string_view data);
    void handlePongWithMessage(std::string_view message);
    void checkAndHandleEngineError(std::string_view message);
    void handleBase64(std::string_view message);
    void sendPing();
    void armPongDeadline();

    QVTSocketOptions::Pairs pollingHeaders() const;
    void doPoll();
    void doLongPoll(const std::string& url);
    void onPollDone(int status, std::string body, std::optional<std::string> error);
    void flushWaitingForPost();
    void flushWaitingForPostToWebSocket();

    void probeWebSocket();
    void upgradeTransport();
    void doFastUpgrade();
    void flushProbeWait();

    std::weak_ptr<QVTSocketEngineClient> client_;
    std::shared_ptr<QVTSocketEngineClient> batchClient_;  // during a batch from the WebSocket
    const std::string url_;
    std::shared_ptr<SerialExecutor> queue_;
    const std::string logType_ = "QVTSocketEngine";

    // Options.
    QVTSocketOptions::Pairs connectParams_;
    std::vector<std::string> cookies_;
    QVTSocketOptions::Pairs extraHeaders_;
    std::atomic<bool> forcePolling_{false};
    std::atomic<bool> forceWebsockets_{false};
    bool secure_ = false;
    bool selfSigned_ = false;
    QVTSocketSecurity security_;
    TimeInterval connectTimeout_ = kDefaultConnectTimeout;

    mutable std::mutex fieldsMutex_;  // guards what other threads read: sid, paths, URLs
    std::string socketPath_ = "/engine.io/";
    std::string urlPolling_;
    std::string urlWebSocket_;
    std::string sid_;

    std::shared_ptr<QVTHTTPSession> session_;
    std::shared_ptr<QVTWebSocket> ws_;

    std::atomic<bool> connected_{false};
    std::atomic<bool> closed_{false};
    std::atomic<bool> polling_{true};
    std::atomic<bool> probing_{false};
    std::atomic<bool> fastUpgrade_{false};
    bool invalidated_ = false;
    bool waitingForPoll_ = false;
    bool waitingForPost_ = false;
    bool opened_ = false;  // the open packet of the current session arrived

    std::int64_t pingInterval_ = kDefaultPingInterval;
    std::int64_t pingTimeout_ = kDefaultPingTimeout;
    std::uint64_t generation_ = 0;
    DelayedCall pingCall_;
    DelayedCall pongDeadlineCall_;
    DelayedCall connectTimeoutCall_;

    std::vector<std::string> postWait_;
    std::vector<Probe> probeWait_;
    // Namespace connects to send once the open of the session arrives (asked after its connect).
    std::vector<std::string> namespacesOnOpen_;

    // While a session runs on the WebSocket alone, a write goes to it from the writer's thread
    // instead of waiting for a turn of the engine queue, unless a write handed to the queue is still
    // waiting there (the order holds).
    std::mutex directMutex_;
    std::shared_ptr<QVTWebSocket> directSocket_;
    std::size_t queuedWrites_ = 0;
};

}  // namespace qvt
