#pragma once

#include "Platform/Runtime/Dispatch.h"
#include "SocketIO/SocketEngine.h"
#include "SocketIO/SocketPacket.h"
#include "SocketIO/SocketTypes.h"
#include "SocketIO/SocketValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTSocketIOClient;
class QVTSocketManager;

// How an acknowledgement ended. The numbers are the result codes the channels report.
enum class QVTAckOutcome : int {
    acknowledged = 0,
    timedOut = 1,  // no answer in time, or the connection ended first
    notEmitted = 3,  // nothing left this client
};

// The single item an acknowledgement callback gets when no answer came.
inline constexpr const char* kNoAck = "NO ACK";

// Answers a server event that asked for an acknowledgement.
class QVTSocketAckEmitter {
public:
    QVTSocketAckEmitter(std::weak_ptr<QVTSocketIOClient> socket, std::int64_t ackNum)
        : socket_(std::move(socket)), ackNum_(ackNum) {}
    std::int64_t ackNum() const { return ackNum_; }
    bool expected() const { return ackNum_ != -1; }
    // Sends the answer; nothing when the server asked for none.
    void with(const SocketItems& items) const;

private:
    std::weak_ptr<QVTSocketIOClient> socket_;
    std::int64_t ackNum_;
};

using QVTNormalCallback = std::function<void(const SocketItems& items, const QVTSocketAckEmitter& ack)>;
// Gets the server's answer items, or the single item "NO ACK".
using QVTAckCallback = std::function<void(const SocketItems& items)>;
// Gets how the acknowledgement ended and the answer items (["NO ACK"] when there was no answer).
using QVTAckOutcomeCallback = std::function<void(QVTAckOutcome outcome, const SocketItems& items)>;

struct QVTSocketAnyEvent {
    std::string event;
    SocketItems items;
    std::string description() const;
};

struct QVTSocketEventHandler {
    std::string event;
    std::string ID;
    QVTNormalCallback callback;
    void executeCallbackWithItems(const SocketItems& items, std::int64_t ack,
                                  const std::shared_ptr<QVTSocketIOClient>& socket) const;
};

// The pending acknowledgements of one socket. Each callback runs exactly once: with the answer,
// with "NO ACK" (time-out, or the connection ended), or as not emitted.
class QVTSocketAckManager {
public:
    void addAck(std::int64_t ack, QVTAckOutcomeCallback callback);
    void setTimeout(std::int64_t ack, DelayedCall call);
    // Runs the callback of `ack` with the answer; false when none is pending (late or unknown).
    bool executeAck(std::int64_t ack, const SocketItems& items);
    void timeoutAck(std::int64_t ack);
    // Ends `ack` as not emitted, on `queue`.
    void notEmitted(std::int64_t ack, const ExecutorPtr& queue);
    // Ends every pending acknowledgement with "NO ACK", on `queue`.
    void failAll(const ExecutorPtr& queue);
    std::size_t count() const { return acks_.size(); }

private:
    struct Entry {
        QVTAckOutcomeCallback callback;
        DelayedCall timeout;
    };
    std::map<std::int64_t, Entry> acks_;
};

// An emit that waits for the server's acknowledgement; nothing is sent until timingOutAfter.
class QVTOnAckCallback {
public:
    QVTOnAckCallback(std::int64_t ackNumber, SocketItems items, std::weak_ptr<QVTSocketIOClient> socket, bool binary)
        : ackNumber_(ackNumber), items_(std::move(items)), socket_(std::move(socket)), binary_(binary) {}

    std::int64_t ackNumber() const { return ackNumber_; }
    const SocketItems& items() const { return items_; }
    bool binary() const { return binary_; }

    // Registers the callback, sends, and (for a time-out other than 0) arms the time-out on the
    // handle queue. False, with nothing sent, when the socket is gone. A send that cannot leave
    // the client ends at once: the callback gets ["NO ACK"] (outcome notEmitted) on the next turn.
    bool timingOutAfter(double seconds, QVTAckCallback callback) const;
    bool timingOutAfter(double seconds, QVTAckOutcomeCallback callback) const;

private:
    std::int64_t ackNumber_;
    SocketItems items_;
    std::weak_ptr<QVTSocketIOClient> socket_;
    bool binary_;
};

// Emits without turning byte buffers into attachments.
class QVTSocketRawView {
public:
    explicit QVTSocketRawView(std::shared_ptr<QVTSocketIOClient> socket) : socket_(std::move(socket)) {}
    void emit(const std::string& event, const SocketItems& items) const;
    QVTOnAckCallback emitWithAck(const std::string& event, const SocketItems& items) const;

private:
    std::shared_ptr<QVTSocketIOClient> socket_;
};

// One namespace on a manager's connection: events, acknowledgements, status. Used on the
// manager's handle queue (the main queue).
class QVTSocketIOClient : public std::enable_shared_from_this<QVTSocketIOClient> {
public:
    static std::shared_ptr<QVTSocketIOClient> make(const std::shared_ptr<QVTSocketManager>& manager, std::string nsp);
    ~QVTSocketIOClient();
    QVTSocketIOClient(const QVTSocketIOClient&) = delete;
    QVTSocketIOClient& operator=(const QVTSocketIOClient&) = delete;

    const std::string& nsp() const { return nsp_; }
    std::shared_ptr<QVTSocketManager> manager() const { return manager_.lock(); }
    QVTSocketIOStatus status() const { return status_; }
    std::int64_t currentAck() const { return currentAck_; }
    QVTSocketAckManager& ackHandlers() { return ackHandlers_; }
    std::string sid() const;

    void connect();
    void connectWithTimeoutAfter(double timeout, std::function<void()> handler);
    void disconnect();
    void reconnect() {}

    std::string on(const std::string& event, QVTNormalCallback callback);
    std::string once(const std::string& event, QVTNormalCallback callback);
    std::string onWithClientEvent(QVTSocketClientEvent event, QVTNormalCallback callback);
    std::string onceWithClientEvent(QVTSocketClientEvent event, QVTNormalCallback callback);
    void off(const std::string& event);
    void offWithID(const std::string& ID);
    void offWithClientEvent(QVTSocketClientEvent event);
    void onAny(std::function<void(const QVTSocketAnyEvent&)> handler);
    void removeAllHandlers();
    std::size_t handlerCount() const { return handlers_->size(); }

    void emit(const std::string& event, const SocketItems& items);
    QVTOnAckCallback emitWithAck(const std::string& event, const SocketItems& items);
    QVTSocketRawView rawEmitView() { return QVTSocketRawView(shared_from_this()); }

    // Used by the manager and the records above.
    void handlePacket(QVTSocketPacket& packet);
    void handleEvent(const std::string& event, const SocketItems& items, bool isInternalMessage, std::int64_t ack);
    void handleClientEvent(QVTSocketClientEvent event, const SocketItems& items);
    void handleAck(std::int64_t ack, const SocketItems& items);
    void emitAck(std::int64_t ack, const SocketItems& items);
    // False when nothing was sent (not connected, or no engine).
    bool emitWithData(const SocketItems& items, std::int64_t ack, bool binary, bool isAck,
                      QVTEngineWriteDropped dropped = {});
    QVTOnAckCallback createOnAckWithItems(SocketItems items, bool binary);
    void didConnectToNamespace(const std::string& nsp);
    void didDisconnectWithReason(const std::string& reason);
    void didErrorWithReason(const std::string& reason);
    void setReconnectingWithReason(const std::string& reason);
    void joinNamespace();
    void leaveNamespace();
    void setNsp(std::string nsp);
    void setStatus(QVTSocketIOStatus status);
    ExecutorPtr handleQueue() const;

private:
    QVTSocketIOClient(const std::shared_ptr<QVTSocketManager>& manager, std::string nsp);
    std::string addHandler(const std::string& event, QVTNormalCallback callback);

    std::weak_ptr<QVTSocketManager> manager_;
    ExecutorPtr handleQueue_;
    std::string nsp_;
    std::string logType_;
    QVTSocketIOStatus status_ = QVTSocketIOStatus::notConnected;
    // Counts connect calls and connections: a connect time-out acts only on its own attempt.
    std::uint64_t connectEpoch_ = 0;
    // Copy on write: a delivery runs over the list as it was when the event came.
    std::shared_ptr<const std::vector<QVTSocketEventHandler>> handlers_;
    std::function<void(const QVTSocketAnyEvent&)> anyHandler_;
    std::int64_t currentAck_ = -1;
    QVTSocketAckManager ackHandlers_;
};

}  // namespace qvt
