/*
 * Turns one namespace of a shared connection into event callbacks and sends. Packets come in
 * through handlePacket, which filters on the namespace and then changes the status, runs handlers
 * or completes an acknowledgement; sends go through emitWithData to the engine that the manager
 * holds. An emit that wants an answer takes a number first, and its callback waits in the
 * acknowledgement table until an answer, a time-out, a dropped write or the end of the connection
 * removes it. Status changes drive the rest: emits and server events pass only while connected,
 * and entering disconnected ends the pending acknowledgements. State is unlocked, so calls belong
 * on the handle queue.
 */
#include "SocketIO/SocketIOClient.h"

#include "Platform/Runtime/MainQueue.h"
#include "SocketIO/SocketLogger.h"
#include "SocketIO/SocketManager.h"

#include <sys/random.h>

#include <cstdio>
#include <random>

namespace qvt {

namespace {

// Straight from the kernel: a thread's first id does not wait for std::random_device to set itself up.
std::uint64_t freshSeed() {
    // A failed or short read falls through to two 32-bit draws, one for each half of the seed.
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed)) return seed;
    return (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
}

// One generator per thread, so no lock is needed. The masks set the version 4 and variant bits:
// low bits 0xABC of `a` print as 4ABC, and the fourth group stays within 8000 to BFFF. The text is
// 36 characters, plus the terminator.
std::string makeUUID() {
    thread_local std::mt19937_64 rng{freshSeed()};
    const std::uint64_t a = rng(), b = rng();
    char buf[37];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>((a & 0x0FFF) | 0x4000),
                  static_cast<unsigned>(((b >> 48) & 0x3FFF) | 0x8000),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return buf;
}

SocketItems noAckItems() { return {SocketValue(kNoAck)}; }

}  // namespace

// ---- records ----

void QVTSocketAckEmitter::with(const SocketItems& items) const {
    // An answer for a socket that has since been released is silently discarded.
    if (!expected()) return;
    if (auto socket = socket_.lock()) socket->emitAck(ackNum_, items);
}

std::string QVTSocketAnyEvent::description() const {
    return "SocketAnyEvent: Event: " + event + " items: " + redactSecrets(describeItems(items));
}

void QVTSocketEventHandler::executeCallbackWithItems(const SocketItems& items, std::int64_t ack,
                                                     const std::shared_ptr<QVTSocketIOClient>& socket) const {
    // Without an ack to send the emitter needs no hold on the socket (one counted copy less per message).
    callback(items, ack == -1 ? QVTSocketAckEmitter({}, -1) : QVTSocketAckEmitter(socket, ack));
}

// The number must not be pending already, because assignment replaces the entry together with its
// callback. The time-out stays empty until setTimeout.
void QVTSocketAckManager::addAck(std::int64_t ack, QVTAckOutcomeCallback callback) {
    acks_[ack] = Entry{std::move(callback), {}};
}

void QVTSocketAckManager::setTimeout(std::int64_t ack, DelayedCall call) {
    auto it = acks_.find(ack);
    // The acknowledgement may have ended between the send and this call; the timer then has
    // nothing left to end and is cancelled.
    if (it != acks_.end()) it->second.timeout = std::move(call);
    else call.cancel();
}

bool QVTSocketAckManager::executeAck(std::int64_t ack, const SocketItems& items) {
    auto it = acks_.find(ack);
    if (it == acks_.end()) return false;
    // The entry leaves the table before its callback runs, so the callback may emit again or
    // change the table, and a second answer with the same number finds nothing.
    Entry entry = std::move(it->second);
    acks_.erase(it);
    entry.timeout.cancel();
    if (entry.callback) entry.callback(QVTAckOutcome::acknowledged, items);
    return true;
}

// Called by the timer itself, so there is nothing to cancel. An answer arriving later finds no
// entry and executeAck returns false.
void QVTSocketAckManager::timeoutAck(std::int64_t ack) {
    auto it = acks_.find(ack);
    if (it == acks_.end()) return;
    Entry entry = std::move(it->second);
    acks_.erase(it);
    if (entry.callback) entry.callback(QVTAckOutcome::timedOut, noAckItems());
}

// The entry goes now but the callback is posted, so it does not run inside the timingOutAfter call
// that registered it. The closure owns the callback and needs neither this table nor the socket.
void QVTSocketAckManager::notEmitted(std::int64_t ack, const ExecutorPtr& queue) {
    auto it = acks_.find(ack);
    if (it == acks_.end()) return;
    Entry entry = std::move(it->second);
    acks_.erase(it);
    entry.timeout.cancel();
    queue->post([callback = std::move(entry.callback)] {
        if (callback) callback(QVTAckOutcome::notEmitted, noAckItems());
    });
}

void QVTSocketAckManager::failAll(const ExecutorPtr& queue) {
    if (acks_.empty()) return;
    // Clearing after the move matters: a moved-from map is valid but its contents are unspecified.
    // Working on a local copy leaves the table empty and ready for new entries.
    auto pending = std::move(acks_);
    acks_.clear();
    std::vector<QVTAckOutcomeCallback> callbacks;
    for (auto& [ack, entry] : pending) {
        entry.timeout.cancel();
        callbacks.push_back(std::move(entry.callback));
    }
    // One post runs the callbacks in ascending number order. It captures no `this`, since the
    // socket's destructor also comes through here.
    queue->post([callbacks = std::move(callbacks)] {
        for (const auto& callback : callbacks)
            if (callback) callback(QVTAckOutcome::timedOut, noAckItems());
    });
}

// Adapts a callback that does not want the outcome; it sees a time-out and a failed send alike, as
// the "NO ACK" item.
bool QVTOnAckCallback::timingOutAfter(double seconds, QVTAckCallback callback) const {
    return timingOutAfter(seconds, QVTAckOutcomeCallback([callback = std::move(callback)](QVTAckOutcome, const SocketItems& items) {
                              if (callback) callback(items);
                          }));
}

bool QVTOnAckCallback::timingOutAfter(double seconds, QVTAckOutcomeCallback callback) const {
    auto socket = socket_.lock();
    if (!socket || ackNumber_ == -1) return false;
    const auto queue = socket->handleQueue();
    const std::int64_t ack = ackNumber_;
    // Registered before the send, so that an answer or a dropped write can already find the entry.
    socket->ackHandlers().addAck(ack, std::move(callback));
    // The engine may still drop the packet (its session ended meanwhile): that too is "not emitted".
    QVTEngineWriteDropped dropped = [weak = std::weak_ptr<QVTSocketIOClient>(socket), queue, ack] {
        // Posting moves the table change to the handle queue wherever the engine reports the drop.
        // The weak reference suffices: if the socket is gone, its destructor has already ended the
        // entry.
        queue->post([weak, queue, ack] {
            if (auto s = weak.lock()) s->ackHandlers().notEmitted(ack, queue);
        });
    };
    // Still true on this path, because the callback will run; false is kept for the case where it
    // was never registered.
    if (!socket->emitWithData(items_, ack, binary_, false, std::move(dropped))) {
        socket->ackHandlers().notEmitted(ack, queue);
        return true;
    }
    // With 0 no timer exists, and the entry waits until an answer, a dropped write or the end of
    // the connection.
    if (seconds != 0) {
        // The armed time-out keeps the socket alive until it fires.
        auto call = dispatchAfter(
            seconds, [socket, ack] { socket->ackHandlers().timeoutAck(ack); }, queue);
        socket->ackHandlers().setTimeout(ack, std::move(call));
    }
    return true;
}

void QVTSocketRawView::emit(const std::string& event, const SocketItems& items) const {
    SocketItems all;
    all.reserve(items.size() + 1);
    all.emplace_back(event);
    all.insert(all.end(), items.begin(), items.end());
    socket_->emitWithData(all, -1, false, false);
}

// Only reserves a number and packs the items; the send happens in timingOutAfter.
QVTOnAckCallback QVTSocketRawView::emitWithAck(const std::string& event, const SocketItems& items) const {
    SocketItems all;
    all.reserve(items.size() + 1);
    all.emplace_back(event);
    all.insert(all.end(), items.begin(), items.end());
    return socket_->createOnAckWithItems(std::move(all), false);
}

// ---- the socket ----

QVTSocketIOClient::QVTSocketIOClient(const std::shared_ptr<QVTSocketManager>& manager, std::string nsp)
    : manager_(manager), handleQueue_(manager ? manager->handleQueue() : MainQueue::shared()), nsp_(std::move(nsp)),
      handlers_(std::make_shared<const std::vector<QVTSocketEventHandler>>()) {
    logType_ = nsp_.empty() ? "QVTSocketIOClient" : "QVTSocketIOClient{" + nsp_ + "}";
}

// The constructor is private, which rules out std::make_shared. Shared ownership is required, as
// the methods use shared_from_this and weak_from_this.
std::shared_ptr<QVTSocketIOClient> QVTSocketIOClient::make(const std::shared_ptr<QVTSocketManager>& manager,
                                                           std::string nsp) {
    return std::shared_ptr<QVTSocketIOClient>(new QVTSocketIOClient(manager, std::move(nsp)));
}

QVTSocketIOClient::~QVTSocketIOClient() {
    QVTSocketLogger::log("Client is being released", logType_);
    // Callbacks still waiting get "NO ACK" even though the socket is going away. The queue noted
    // at construction serves even when the manager is already gone.
    ackHandlers_.failAll(handleQueue_);
}

ExecutorPtr QVTSocketIOClient::handleQueue() const {
    if (auto m = manager_.lock()) return m->handleQueue();
    return handleQueue_;
}

// The default namespace uses the engine's id as it is; others prefix it, so "/chat" with engine id
// "abc" gives "/chat#abc". Empty without a manager or engine.
std::string QVTSocketIOClient::sid() const {
    auto m = manager_.lock();
    auto engine = m ? m->engine() : nullptr;
    if (!engine) return "";
    const std::string sid = engine->sid();
    return nsp_ == "/" ? sid : nsp_ + "#" + sid;
}

// A local change only: nothing is joined or left, but handlePacket matches packets against the new
// name from here on.
void QVTSocketIOClient::setNsp(std::string nsp) {
    nsp_ = std::move(nsp);
    logType_ = "QVTSocketIOClient{" + nsp_ + "}";
}

void QVTSocketIOClient::setStatus(QVTSocketIOStatus status) {
    // Worked out before status_ is overwritten, so only the step into disconnected ends
    // acknowledgements, not a repeated disconnected. Handlers run in between and may drop the last
    // outside reference, so callers must hold one across this call.
    const bool ending = status == QVTSocketIOStatus::disconnected && status_ != QVTSocketIOStatus::disconnected;
    status_ = status;
    handleClientEvent(QVTSocketClientEvent::statusChange, {SocketValue(statusName(status))});
    // A namespace that is left gets no more answers: end what still waits for one.
    if (ending) ackHandlers_.failAll(handleQueue());
}

// ---- connecting ----

void QVTSocketIOClient::connect() { connectWithTimeoutAfter(0, nullptr); }

// `handler` runs only when the time-out ends the attempt, not on success or on the early returns.
// A timeout of 0 or less sets no limit.
void QVTSocketIOClient::connectWithTimeoutAfter(double timeout, std::function<void()> handler) {
    auto manager = manager_.lock();
    if (!manager || status_ == QVTSocketIOStatus::connected) {
        QVTSocketLogger::log("Tried connecting on an already connected socket", logType_);
        return;
    }
    auto keep = shared_from_this();
    setStatus(QVTSocketIOStatus::connecting);
    joinNamespace();
    // On an open connection the default namespace counts as connected at once, without waiting for
    // a connect packet.
    if (manager->status() == QVTSocketIOStatus::connected && nsp_ == "/") {
        didConnectToNamespace("/");
        return;
    }
    // Example: this attempt takes epoch 5, a successful connection raises it to 6, and the timer
    // then finds 6 instead of 5 and does nothing.
    const std::uint64_t epoch = ++connectEpoch_;
    if (timeout > 0) {
        dispatchAfter(
            timeout,
            [weak = weak_from_this(), handler = std::move(handler), epoch] {
                auto socket = weak.lock();
                // Once this attempt connected (or a later one began), the time-out is not its to end:
                // a socket reconnecting after a drop belongs to the manager's reconnection.
                if (socket && socket->connectEpoch_ != epoch) return;
                // A socket released meanwhile counts as not connected, so the caller's handler
                // still learns that the attempt ended.
                const auto status = socket ? socket->status() : QVTSocketIOStatus::notConnected;
                if (status != QVTSocketIOStatus::connecting && status != QVTSocketIOStatus::notConnected) return;
                if (socket) {
                    // Set before leaving: didDisconnectWithReason returns early on this status, so
                    // the time-out shows up as a status change rather than a disconnect event.
                    socket->setStatus(QVTSocketIOStatus::disconnected);
                    socket->leaveNamespace();
                }
                if (handler) handler();
            },
            manager->handleQueue());
    }
}

void QVTSocketIOClient::disconnect() {
    QVTSocketLogger::log("Closing socket", logType_);
    leaveNamespace();
}

void QVTSocketIOClient::joinNamespace() {
    if (auto m = manager_.lock()) m->connectSocket(*this);
}

void QVTSocketIOClient::leaveNamespace() {
    // Leaving may make the manager or a handler give up its reference while this call is still
    // running.
    auto keep = shared_from_this();
    if (auto m = manager_.lock()) m->disconnectSocket(*this);
    else didDisconnectWithReason("Namespace leave");
}

void QVTSocketIOClient::didConnectToNamespace(const std::string& nsp) {
    // A repeated connect confirmation is ignored, so handlers see one connect event per
    // connection.
    if (status_ == QVTSocketIOStatus::connected) return;
    QVTSocketLogger::log("Socket connected", logType_);
    // Makes a connect time-out that is still armed stale.
    ++connectEpoch_;
    auto keep = shared_from_this();
    setStatus(QVTSocketIOStatus::connected);
    handleClientEvent(QVTSocketClientEvent::connect, {SocketValue(nsp)});
}

void QVTSocketIOClient::didDisconnectWithReason(const std::string& reason) {
    // Several paths can report the same ending; only the first one raises the event.
    if (status_ == QVTSocketIOStatus::disconnected) return;
    QVTSocketLogger::log("Disconnected: " + reason, logType_);
    auto keep = shared_from_this();
    setStatus(QVTSocketIOStatus::disconnected);
    handleClientEvent(QVTSocketClientEvent::disconnect, {SocketValue(reason)});
}

// Reports only; the status and the pending acknowledgements stay as they are.
void QVTSocketIOClient::didErrorWithReason(const std::string& reason) {
    QVTSocketLogger::error(reason, logType_);
    handleClientEvent(QVTSocketClientEvent::error, {SocketValue(reason)});
}

void QVTSocketIOClient::setReconnectingWithReason(const std::string& reason) {
    auto keep = shared_from_this();
    // Connecting, not disconnected: acknowledgements already pending survive the drop and can
    // still be answered or time out.
    setStatus(QVTSocketIOStatus::connecting);
    handleClientEvent(QVTSocketClientEvent::reconnect, {SocketValue(reason)});
}

// ---- handlers ----

std::string QVTSocketIOClient::addHandler(const std::string& event, QVTNormalCallback callback) {
    // Builds a new list instead of changing the current one, which a running delivery may be
    // walking. A handler added during a delivery first runs for the next event.
    auto next = std::make_shared<std::vector<QVTSocketEventHandler>>(*handlers_);
    std::string id = makeUUID();
    next->push_back(QVTSocketEventHandler{event, id, std::move(callback)});
    handlers_ = std::move(next);
    return id;
}

std::string QVTSocketIOClient::on(const std::string& event, QVTNormalCallback callback) {
    return addHandler(event, std::move(callback));
}

std::string QVTSocketIOClient::once(const std::string& event, QVTNormalCallback callback) {
    // The ID exists only after addHandler returns, yet the lambda needs it, so both share a string
    // that is filled in afterwards.
    auto id = std::make_shared<std::string>();
    std::weak_ptr<QVTSocketIOClient> weak = weak_from_this();
    *id = addHandler(event, [weak, id, callback = std::move(callback)](const SocketItems& items,
                                                                       const QVTSocketAckEmitter& ack) {
        // Removed before the callback runs, so an event raised from inside the callback does not
        // reach it again.
        if (auto socket = weak.lock()) socket->offWithID(*id);
        if (callback) callback(items, ack);
    });
    return *id;
}

std::string QVTSocketIOClient::onWithClientEvent(QVTSocketClientEvent event, QVTNormalCallback callback) {
    return on(clientEventName(event), std::move(callback));
}

std::string QVTSocketIOClient::onceWithClientEvent(QVTSocketClientEvent event, QVTNormalCallback callback) {
    return once(clientEventName(event), std::move(callback));
}

// Removes by name, and client events share that name table. A delivery already under way keeps its
// own list, so a handler removed here can still run for that event.
void QVTSocketIOClient::off(const std::string& event) {
    auto next = std::make_shared<std::vector<QVTSocketEventHandler>>();
    for (const auto& h : *handlers_)
        if (h.event != event) next->push_back(h);
    handlers_ = std::move(next);
}

void QVTSocketIOClient::offWithID(const std::string& ID) {
    auto next = std::make_shared<std::vector<QVTSocketEventHandler>>();
    for (const auto& h : *handlers_)
        if (h.ID != ID) next->push_back(h);
    handlers_ = std::move(next);
}

void QVTSocketIOClient::offWithClientEvent(QVTSocketClientEvent event) { off(clientEventName(event)); }

// Holds a single handler: a second call replaces the first, and an empty function turns it off.
void QVTSocketIOClient::onAny(std::function<void(const QVTSocketAnyEvent&)> handler) { anyHandler_ = std::move(handler); }

// The onAny handler is kept separately and stays set.
void QVTSocketIOClient::removeAllHandlers() { handlers_ = std::make_shared<const std::vector<QVTSocketEventHandler>>(); }

// ---- incoming ----

void QVTSocketIOClient::handlePacket(QVTSocketPacket& packet) {
    if (packet.nsp() != nsp_) return;
    const auto type = packet.type();
    if (type == QVTSocketPacketType::event || type == QVTSocketPacketType::binaryEvent) {
        // handleEvent keeps this client alive while its handlers run.
        const std::string event = packet.event();
        // The items stay in the packet: whoever decoded it also releases them.
        packet.dropEventName();
        // Passed as not internal, so the event is dropped unless connected. An ID other than -1
        // gives handlers an emitter that can answer.
        handleEvent(event, packet.data(), false, packet.ID());
        return;
    }
    // The handlers run below may release the last outside reference to this client.
    auto keep = shared_from_this();
    switch (type) {
    case QVTSocketPacketType::connect:
        didConnectToNamespace(nsp_);
        break;
    case QVTSocketPacketType::disconnect:
        didDisconnectWithReason("Got Disconnect");
        break;
    case QVTSocketPacketType::event:
    case QVTSocketPacketType::binaryEvent:
        break;
    case QVTSocketPacketType::ack:
    case QVTSocketPacketType::binaryAck:
        handleAck(packet.ID(), packet.data());
        break;
    case QVTSocketPacketType::error:
        // Internal, so that an error reaches handlers while the namespace is still connecting.
        handleEvent("error", packet.data(), true, packet.ID());
        break;
    }
}

// The onAny handler runs first, then the matching handlers in the order they were registered.
// Internal messages skip the status check because they also report states other than connected.
void QVTSocketIOClient::handleEvent(const std::string& event, const SocketItems& items, bool isInternalMessage,
                                    std::int64_t ack) {
    if (status_ != QVTSocketIOStatus::connected && !isInternalMessage) return;
    QVTSocketLogger::logLazy(logType_, [&] {
        return "Handling event: " + event + " with data: " + redactSecrets(describeItems(items));
    });
    auto keep = shared_from_this();
    if (anyHandler_) {
        // Called through a copy: the handler may call onAny, which would otherwise destroy the
        // function while it runs.
        auto any = anyHandler_;
        any(QVTSocketAnyEvent{event, items});
    }
    // Holds the list for the whole loop, even when a handler calls on, off or removeAllHandlers.
    const auto snapshot = handlers_;
    for (const auto& handler : *snapshot) {
        if (handler.event == event) handler.executeCallbackWithItems(items, ack, keep);
    }
}

void QVTSocketIOClient::handleClientEvent(QVTSocketClientEvent event, const SocketItems& items) {
    handleEvent(clientEventName(event), items, true, -1);
}

void QVTSocketIOClient::handleAck(std::int64_t ack, const SocketItems& items) {
    // An answer counts whatever the status: it may arrive while a reconnection is under way.
    QVTSocketLogger::logLazy(logType_, [&] {
        return "Handling ack: " + std::to_string(ack) + " with data: " + redactSecrets(describeItems(items));
    });
    // The result is ignored: an answer that comes after its time-out, or with an unknown number,
    // has no effect.
    ackHandlers_.executeAck(ack, items);
}

// ---- outgoing ----

void QVTSocketIOClient::emit(const std::string& event, const SocketItems& items) {
    // The event name travels as the first item, ahead of its arguments.
    SocketItems all;
    all.reserve(items.size() + 1);
    all.emplace_back(event);
    all.insert(all.end(), items.begin(), items.end());
    emitWithData(all, -1, true, false);
}

QVTOnAckCallback QVTSocketIOClient::emitWithAck(const std::string& event, const SocketItems& items) {
    SocketItems all;
    all.reserve(items.size() + 1);
    all.emplace_back(event);
    all.insert(all.end(), items.begin(), items.end());
    return createOnAckWithItems(std::move(all), true);
}

// Counting starts at -1, so the first two calls give 0 and 1, and -1 stays free to mean no
// acknowledgement. A number is used up even if the emit is never sent.
QVTOnAckCallback QVTSocketIOClient::createOnAckWithItems(SocketItems items, bool binary) {
    ++currentAck_;
    return QVTOnAckCallback(currentAck_, std::move(items), weak_from_this(), binary);
}

// `ack` is the number from the server's event, not one of ours, and the items carry no event name.
void QVTSocketIOClient::emitAck(std::int64_t ack, const SocketItems& items) { emitWithData(items, ack, true, true); }

bool QVTSocketIOClient::emitWithData(const SocketItems& items, std::int64_t ack, bool binary, bool isAck,
                                     QVTEngineWriteDropped dropped) {
    auto manager = manager_.lock();
    auto engine = manager ? manager->engine() : nullptr;
    if (status_ != QVTSocketIOStatus::connected || !engine) {
        // Raised as an error event because plain emits ignore the return value. `dropped` is not
        // called here; the false result tells timingOutAfter to end the entry itself.
        handleClientEvent(QVTSocketClientEvent::error, {SocketValue("Tried emitting when not connected")});
        return false;
    }
    auto packet = QVTSocketPacket::packetFromEmitItems(items, ack, nsp_, isAck, binary);
    std::string text = packet.packetString();
    // Logged before the send, which moves `text` away.
    QVTSocketLogger::logLazy(logType_, [&] {
        return "Emitting: " + redactSecrets(text) + ", Ack: " + (isAck ? "1" : "0");
    });
    engine->sendMessage(std::move(text), packet.binary(), std::move(dropped));
    // True means handed to the engine, not delivered; a later loss is reported through `dropped`.
    return true;
}

}  // namespace qvt
