/*
 * Runs an engine.io client session over HTTP long polling, a WebSocket, or a move from the first
 * to the second. Session work runs on one serial queue; fieldsMutex_ guards the values read from
 * other threads, and directMutex_ a shortcut for writes to an open WebSocket. _connect starts a
 * transport, the open packet starts the pings and perhaps a WebSocket probe, and the probe's
 * answer leads through upgradeTransport to doFastUpgrade. closeOutEngineWithReason ends a session
 * and tells the client. generation_ rises with each reset, so timers of an earlier session
 * recognise themselves as stale.
 */
#include "SocketIO/SocketEngine.h"

#include "Base/JSON/JSONText.h"

#include "SocketIO/HTTPSession.h"
#include "SocketIO/SocketLogger.h"
#include "SocketIO/SocketStringReader.h"
#include "SocketIO/detail/Network.h"

#include <boost/json/parse.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <future>
#include <limits>
#include <mutex>
#include <utility>

namespace qvt {

namespace json = boost::json;

namespace {

constexpr const char* kPollingType = "QVTSocketEnginePolling";

// Works because the types are single digits: message, 4, becomes '4'.
char typeDigit(QVTSocketEnginePacketType type) { return static_cast<char>('0' + static_cast<int>(type)); }

}  // namespace

namespace {

// Many objects hold the engine queue (sockets, sessions, timers); whichever lets go last may do so
// from a task on that very queue, which cannot tear itself down. Such a last release hands the
// queue to another thread.
std::shared_ptr<SerialExecutor> makeEngineQueue() {
    return std::shared_ptr<SerialExecutor>(new SerialExecutor(QVTSocketEngine::kQueueName), [](SerialExecutor* queue) {
        if (queue->isCurrent()) BackgroundExecutor::shared()->post([queue] { delete queue; });
        else delete queue;
    });
}

// A queue made ahead for the next engine; each engine still has a queue of its own.
struct SpareQueue {
    std::mutex mutex;
    std::shared_ptr<SerialExecutor> queue;
};

SpareQueue& spareQueue() {
    static auto* spare = new SpareQueue();  // never torn down: its thread may outlive static destruction
    return *spare;
}

std::shared_ptr<SerialExecutor> takeEngineQueue() {
    {
        auto& spare = spareQueue();
        std::lock_guard lock(spare.mutex);
        // The spare is emptied under the lock, so two engines can never take the same queue.
        if (spare.queue) return std::exchange(spare.queue, nullptr);
    }
    return makeEngineQueue();
}

}  // namespace

// Does nothing while an unused spare is still waiting.
void QVTSocketEngine::prepareQueue() {
    auto& spare = spareQueue();
    std::lock_guard lock(spare.mutex);
    if (!spare.queue) spare.queue = makeEngineQueue();
}

QVTSocketEngine::QVTSocketEngine(std::weak_ptr<QVTSocketEngineClient> client, std::string url)
    : client_(std::move(client)), url_(std::move(url)), queue_(takeEngineQueue()) {}

// The options come first because the URLs need the path, parameters and secure flag, and the HTTP
// session the security settings. No queue is needed yet, as nobody else holds the engine.
std::shared_ptr<QVTSocketEngine> QVTSocketEngine::make(std::weak_ptr<QVTSocketEngineClient> client, std::string url,
                                                       const QVTSocketOptions& config) {
    std::shared_ptr<QVTSocketEngine> engine(new QVTSocketEngine(std::move(client), std::move(url)));
    engine->applyConfigs(config);
    engine->createURLs();
    engine->session_ = QVTHTTPSession::make(engine->queue_, engine->security_, engine->selfSigned_);
    return engine;
}

QVTSocketEngine::~QVTSocketEngine() {
    QVTSocketLogger::log("Engine is being released", logType_);
    pingCall_.cancel();
    pongDeadlineCall_.cancel();
    connectTimeoutCall_.cancel();
    if (session_) session_->invalidate();
    if (ws_) {
        // The delegate goes first so the socket does not report to an engine being destroyed. A
        // closed engine has already told its socket how to end, and an abort now could cut off a
        // goodbye still being sent.
        ws_->setDelegate({});
        if (!closed_) ws_->abort();
    }
}

// Blocks the caller until the task has run on the engine queue. On the queue itself the task runs
// directly, since waiting there for a later turn would never end.
void QVTSocketEngine::runSync(const std::function<void()>& task) {
    if (queue_->isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    auto future = done.get_future();
    // Capturing by reference holds because the caller's frame stays put until set_value.
    queue_->post([&] {
        task();
        done.set_value();
    });
    future.wait();
}

// ---- options and URLs ----

void QVTSocketEngine::applyConfigs(const QVTSocketOptions& config) {
    // An option that is not set keeps its present value; the path is the exception and returns to
    // its default.
    if (config.connectParams) connectParams_ = *config.connectParams;
    if (config.cookies) cookies_ = *config.cookies;
    if (config.extraHeaders) extraHeaders_ = *config.extraHeaders;
    if (config.forcePolling) forcePolling_ = *config.forcePolling;
    if (config.forceWebsockets) forceWebsockets_ = *config.forceWebsockets;
    if (config.secure) secure_ = *config.secure;
    if (config.selfSigned) selfSigned_ = *config.selfSigned;
    if (config.security) security_ = *config.security;
    // A zero or negative timeout is ignored.
    if (config.connectTimeout && *config.connectTimeout > 0) connectTimeout_ = *config.connectTimeout;
    std::lock_guard lock(fieldsMutex_);
    socketPath_ = config.path ? *config.path : "/engine.io/";
    // The query is appended straight after the path, so the path must end in a slash: "/live"
    // becomes "/live/" and an empty path becomes "/".
    if (socketPath_.empty() || socketPath_.back() != '/') socketPath_ += '/';
}

void QVTSocketEngine::setConfigs(const QVTSocketOptions& config) {
    // The new URLs and settings serve later requests and connects; a running transport is not
    // restarted.
    runSync([&] {
        applyConfigs(config);
        createURLs();
    });
}

void QVTSocketEngine::setConnectParams(QVTSocketOptions::Pairs params) {
    runSync([&] {
        connectParams_ = std::move(params);
        createURLs();
    });
}

void QVTSocketEngine::createURLs() {
    // Only the host and port are taken from the given URL: the scheme follows secure_ and the path
    // socketPath_. A URL that does not parse leaves localhost.
    std::string authority = "localhost";
    if (!client_.expired()) {
        if (auto parsed = boost::urls::parse_uri(url_)) {
            authority = std::string(parsed->encoded_host_and_port());
        }
    }
    std::string extra;
    // A parameter "a" with the value "b c" adds "&a=b%20c".
    for (const auto& [key, value] : connectParams_) extra += "&" + percentEncode(key) + "=" + percentEncode(value);
    std::lock_guard lock(fieldsMutex_);
    if (client_.expired()) {
        urlPolling_ = urlWebSocket_ = "http://localhost/";
        return;
    }
    // b64=1 goes with text-only polling bodies: attachments travel in them as "b4" records, which
    // handleBase64 decodes.
    urlPolling_ = std::string(secure_ ? "https" : "http") + "://" + authority + socketPath_ + "?transport=polling&b64=1" + extra;
    urlWebSocket_ = std::string(secure_ ? "wss" : "ws") + "://" + authority + socketPath_ + "?transport=websocket" + extra;
}

std::string QVTSocketEngine::sid() const {
    std::lock_guard lock(fieldsMutex_);
    return sid_;
}

std::string QVTSocketEngine::urlPolling() const {
    std::lock_guard lock(fieldsMutex_);
    return urlPolling_;
}

std::string QVTSocketEngine::urlWebSocket() const {
    std::lock_guard lock(fieldsMutex_);
    return urlWebSocket_;
}

std::string QVTSocketEngine::socketPath() const {
    std::lock_guard lock(fieldsMutex_);
    return socketPath_;
}

std::string QVTSocketEngine::urlPollingWithSid() const {
    std::lock_guard lock(fieldsMutex_);
    return urlPolling_ + "&sid=" + percentEncode(sid_);
}

std::string QVTSocketEngine::urlWebSocketWithSid() const {
    std::lock_guard lock(fieldsMutex_);
    // Without a sid the WebSocket opens a session of its own; with one it joins the session that
    // polling began.
    return sid_.empty() ? urlWebSocket_ : urlWebSocket_ + "&sid=" + percentEncode(sid_);
}

void QVTSocketEngine::setClient(std::weak_ptr<QVTSocketEngineClient> client) {
    // The URLs stay as they are until createURLs runs again, although it depends on whether a
    // client is present.
    runSync([&] { client_ = std::move(client); });
}

// ---- public operations: queued on the engine queue ----

void QVTSocketEngine::connect() {
    // The handshake is what a join waits for longest: with the queue idle (a new engine's thread may
    // not even have been scheduled yet) it starts now, on this thread, as the queue's own turn.
    auto self = shared_from_this();
    if (queue_->runHereIfIdle([&self] { self->_connect(); })) return;
    queue_->post([self = std::move(self)] { self->_connect(); });
}

void QVTSocketEngine::disconnectWithReason(const std::string& reason) {
    queue_->post([self = shared_from_this(), reason] { self->_disconnectWithReason(reason); });
}

void QVTSocketEngine::sendMessage(std::string message, std::vector<SocketBytes> data, QVTEngineWriteDropped dropped) {
    write(std::move(message), QVTSocketEnginePacketType::message, std::move(data), std::move(dropped));
}

void QVTSocketEngine::write(std::string message, QVTSocketEnginePacketType type, std::vector<SocketBytes> data,
                            QVTEngineWriteDropped dropped) {
    {
        // The lock is held through the send, so a message and its attachments are not split by
        // another thread's direct write. The direct way is open only while no write is queued,
        // otherwise this one would overtake earlier ones.
        std::lock_guard lock(directMutex_);
        // A WebSocket that has just ended leaves the write to the queue, which answers it as dropped
        // once it has heard of the end.
        if (directSocket_ && queuedWrites_ == 0 && directSocket_->isConnected()) {
            QVTSocketLogger::logLazy(logType_, [&] {
                return "Writing ws: " + redactSecrets(message) + " has data: " + (data.empty() ? "0" : "1");
            });
            sendWebSocketMessage(*directSocket_, message, type, data);
            return;
        }
        // Counted before posting, so later writes from any thread also take the queue until this
        // one is through.
        ++queuedWrites_;
    }
    queue_->post([self = shared_from_this(), message = std::move(message), type, data = std::move(data),
                  dropped = std::move(dropped)]() mutable {
        self->_write(std::move(message), type, std::move(data), std::move(dropped));
        // Lowered only after _write has returned; earlier, a direct write could slip in ahead of
        // this message.
        std::lock_guard lock(self->directMutex_);
        --self->queuedWrites_;
    });
}

// Taking the lock also waits for a direct write in progress, so after passing null no other thread
// is still writing through the shortcut.
void QVTSocketEngine::setDirectSocket(std::shared_ptr<QVTWebSocket> socket) {
    std::lock_guard lock(directMutex_);
    directSocket_ = std::move(socket);
}

bool QVTSocketEngine::connectNamespaceOnOpen(const std::string& nsp) {
    queue_->post([self = shared_from_this(), nsp] {
        // Open already: its report may still be on its way to the manager, which leaves this one to us.
        if (self->opened_ && self->connected_) self->writeNamespaceConnect(nsp);
        else self->namespacesOnOpen_.push_back(nsp);
    });
    return true;
}

void QVTSocketEngine::forgetNamespaceOnOpen(const std::string& nsp) {
    // Takes back only a connect still waiting for the open; one already written is not undone.
    queue_->post([self = shared_from_this(), nsp] { std::erase(self->namespacesOnOpen_, nsp); });
}

void QVTSocketEngine::writeNamespaceConnect(const std::string& nsp) {
    // The "0" is socket.io's connect type inside an engine.io message, so the namespace "/room"
    // goes out as "40/room,".
    _write("0" + nsp + ",", QVTSocketEnginePacketType::message, {}, nullptr);
}

// ---- connecting and closing ----

void QVTSocketEngine::_connect() {
    setDirectSocket(nullptr);
    if (connected_) {
        QVTSocketLogger::error("Engine tried opening while connected. Assuming this was a reconnect", logType_);
        // Put the old session away quietly: its owner already moved on to a new one.
        pingCall_.cancel();
        pongDeadlineCall_.cancel();
        connectTimeoutCall_.cancel();
        if (ws_) {
            ws_->setDelegate({});
            ws_->disconnect();
        }
        stopPolling();
    }
    resetEngine();
    // Read after the reset, which raises it; an earlier value would make the time-out look stale
    // at once.
    const auto generation = generation_;
    connectTimeoutCall_ = dispatchAfter(
        connectTimeout_,
        [weak = weak_from_this(), generation] {
            if (auto self = weak.lock()) self->onConnectTimeout(generation);
        },
        queue_);
    if (forceWebsockets_) {
        // The reset has just set polling_ to true, so a WebSocket-only session must clear it.
        polling_ = false;
        createWebSocketAndConnect();
        return;
    }
    // The first GET has no sid and goes out before connected_ is true, which doPoll would refuse.
    // Its answer carries the open packet.
    doLongPoll(urlPolling());
}

// Returns every per-session field to its start, with polling as the assumed transport. Called on
// the queue before a new transport is started.
void QVTSocketEngine::resetEngine() {
    // What was asked for an earlier session is asked again by the manager for this one.
    namespacesOnOpen_.clear();
    closed_ = false;
    connected_ = false;
    fastUpgrade_ = false;
    polling_ = true;
    probing_ = false;
    invalidated_ = false;
    opened_ = false;
    // An invalidated HTTP session takes no ordinary requests any more, so the old one silences
    // late answers and a fresh one takes over.
    if (session_) session_->invalidate();
    session_ = QVTHTTPSession::make(queue_, security_, selfSigned_);
    {
        std::lock_guard lock(fieldsMutex_);
        sid_.clear();
    }
    waitingForPoll_ = false;
    waitingForPost_ = false;
    postWait_.clear();
    // Moved out before the callbacks run, so one that leads back into the engine cannot change the
    // list being walked. Each parked write is answered as dropped.
    auto parked = std::move(probeWait_);
    probeWait_.clear();
    for (auto& p : parked)
        if (p.dropped) p.dropped();
    ++generation_;
}

void QVTSocketEngine::onConnectTimeout(std::uint64_t generation) {
    // The timer matters only to the session that set it, and only while that session has neither
    // opened nor closed. A connected WebSocket without an open packet still times out.
    if (generation != generation_ || opened_ || closed_) return;
    const std::string reason = "Connect timed out";
    QVTSocketLogger::error(reason, logType_);
    if (auto c = client()) c->engineDidErrorWithReason(reason);
    // Aborts, because a transport that never got as far as the open packet need not be waited for.
    closeOutEngineWithReason(reason, true);
}

void QVTSocketEngine::_disconnectWithReason(const std::string& reason) {
    // The goodbye below is the last write of the session.
    setDirectSocket(nullptr);
    if (!connected_ || closed_) {
        closeOutEngineWithReason(reason);
        return;
    }
    if (polling_) {
        // The goodbye goes out on its own; nobody waits for its answer.
        std::string body;
        // Texts still waiting travel in the same body ahead of the close packet: a waiting "42x"
        // gives "3:42x1:1".
        for (const auto& text : postWait_) appendPollingRecord(body, text);
        appendPollingRecord(body, "1");
        postWait_.clear();
        auto headers = pollingHeaders();
        headers.emplace_back("Content-Type", "text/plain; charset=UTF-8");
        // Sent detached, since the close below invalidates the session and would cancel an
        // ordinary request. The URL also has to be built here, before the close clears the sid.
        session_->dataTask("POST", urlPollingWithSid(), headers, std::move(body), nullptr, true);
    } else if (ws_) {
        ws_->writeString("1");
    }
    closeOutEngineWithReason(reason);
}

// Ends the session locally and tells the client last, when timers, transports and flags are
// already settled, so the client may react at once. It has no guard of its own: a disconnect on a
// closed engine reports to the client again. abortTransport drops the socket instead of
// disconnecting it in an orderly way.
void QVTSocketEngine::closeOutEngineWithReason(const std::string& reason, bool abortTransport) {
    setDirectSocket(nullptr);
    {
        std::lock_guard lock(fieldsMutex_);
        sid_.clear();
    }
    closed_ = true;
    invalidated_ = true;
    namespacesOnOpen_.clear();
    connected_ = false;
    probing_ = false;
    pingCall_.cancel();
    pongDeadlineCall_.cancel();
    connectTimeoutCall_.cancel();
    if (ws_) {
        // The socket's own disconnect report would only repeat this close.
        ws_->setDelegate({});
        if (abortTransport) ws_->abort();
        else ws_->disconnect();
    }
    stopPolling();
    auto parked = std::move(probeWait_);
    probeWait_.clear();
    for (auto& p : parked)
        if (p.dropped) p.dropped();
    if (auto c = client()) c->engineDidCloseWithReason(reason);
}

// Invalidating also silences answers on their way. Ordinary polling requests are ignored from here
// until resetEngine makes a new session.
void QVTSocketEngine::stopPolling() {
    waitingForPoll_ = false;
    waitingForPost_ = false;
    if (session_) session_->invalidate();
}

// The client hears the error first and then the close that _disconnectWithReason brings about.
void QVTSocketEngine::didErrorWithReason(const std::string& reason) {
    QVTSocketLogger::error(reason, logType_);
    if (auto c = client()) c->engineDidErrorWithReason(reason);
    _disconnectWithReason(reason);
}

void QVTSocketEngine::createWebSocketAndConnect() {
    setDirectSocket(nullptr);
    // A replaced socket must not report into the new attempt.
    if (ws_) ws_->setDelegate({});
    ws_ = QVTWebSocket::make(urlWebSocketWithSid(), queue_);
    ws_->setSelfSigned(selfSigned_);
    ws_->setSecurity(security_);
    // Set before connecting, so the first report has somewhere to go.
    ws_->setDelegate(weak_from_this());
    ws_->connect();
}

// ---- WebSocket callbacks ----

void QVTSocketEngine::websocketDidConnect(QVTWebSocket& socket) {
    // Events of a socket that has since been replaced are ignored here and in the callbacks below.
    if (&socket != ws_.get()) {
        QVTSocketLogger::error("websocketDidConnect websocket not match current websocket", logType_);
        return;
    }
    if (forceWebsockets_) {
        // Writes may go out from now on, but opened_ stays false until the open packet arrives,
        // and with it the connect time-out stays in force.
        connected_ = true;
        polling_ = false;
        probing_ = false;
        return;
    }
    // From here _write parks messages until the probe is answered or the socket ends, while
    // polling itself goes on.
    probing_ = true;
    probeWebSocket();
}

void QVTSocketEngine::websocketDidDisconnect(QVTWebSocket& socket, const std::optional<std::string>& error) {
    if (&socket != ws_.get()) {
        QVTSocketLogger::error("websocketDidDisconnect websocket not match current websocket", logType_);
        return;
    }
    // Cleared before flushProbeWait, or _write would park the same messages again.
    probing_ = false;
    setDirectSocket(nullptr);
    if (closed_) return;
    if (polling_) {
        // A probe that failed: the session carries on by polling.
        flushProbeWait();
        return;
    }
    // Cleared first, so the disconnect below finds no connection and tries no goodbye on the lost
    // socket.
    connected_ = false;
    polling_ = true;
    if (error) didErrorWithReason(*error);
    else closeOutEngineWithReason("Socket Disconnected");
}

void QVTSocketEngine::websocketDidReceiveMessage(QVTWebSocket& socket, std::string_view text) {
    if (&socket != ws_.get()) {
        QVTSocketLogger::error("didReceiveMessage websocket not match current websocket", logType_);
        return;
    }
    parseEngineMessage(text);
}

void QVTSocketEngine::websocketDidReceiveData(QVTWebSocket& socket, std::string_view data) {
    if (&socket != ws_.get()) {
        QVTSocketLogger::error("didReceiveData websocket not match current websocket", logType_);
        return;
    }
    QVTSocketLogger::logLazy(logType_, [&] { return "Got binary data: <" + std::to_string(data.size()) + " bytes>"; });
    if (data.empty()) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    // The first byte is the engine.io packet type that sendWebSocketMessage also writes: {4, 10,
    // 20} reaches the client as {10, 20}.
    if (auto c = client()) c->parseEngineBinaryData(SocketBytes(bytes + 1, bytes + data.size()));
}

// The client that heard a batch begin hears it end, whatever happened in between.
void QVTSocketEngine::websocketWillReceiveBatch(QVTWebSocket&) {
    // A second begin before the end is ignored. The client is held until then, even if setClient
    // swaps it meanwhile.
    if (batchClient_) return;
    batchClient_ = client();
    if (batchClient_) batchClient_->engineWillReportBatch();
}

void QVTSocketEngine::websocketDidReceiveBatch(QVTWebSocket&) {
    // Cleared before the call, so the end is reported once per begin.
    if (auto c = std::exchange(batchClient_, nullptr)) c->engineDidReportBatch();
}

// ---- incoming ----

void QVTSocketEngine::parseEngineMessage(std::string_view message) {
    QVTSocketLogger::logLazy(logType_, [&] { return "Got message: " + redactSecrets(message); });
    // Tested ahead of the type digit, because an attachment in a polling body starts with 'b' and
    // not with a number.
    if (message.size() >= 2 && message[0] == 'b' && message[1] == '4') {
        handleBase64(message.substr(2));
        return;
    }
    if (message.empty()) {
        QVTSocketLogger::log("Got unknown packet type", logType_);
        return;
    }
    switch (message[0]) {
    case '0':
        handleOpenWithData(message.substr(1));
        break;
    case '1':
        // The server ends the session: close our side before telling anyone.
        if (!closed_) closeOutEngineWithReason(std::string(message));
        break;
    case '2':
    case '5':
        QVTSocketLogger::log("Got unknown packet type", logType_);
        break;
    case '3':
        handlePongWithMessage(message);
        break;
    case '4':
        // Only the engine.io digit is removed: "42[...]" reaches the client as "2[...]", still
        // with its socket.io type.
        if (auto c = client()) c->parseEngineMessage(message.substr(1));
        break;
    case '6':
        // Inside a poll response this returns at once, since waitingForPoll_ is cleared only after
        // parsing; onPollDone then starts the next GET.
        doPoll();
        break;
    default:
        checkAndHandleEngineError(message);
        break;
    }
}

void QVTSocketEngine::handleBase64(std::string_view message) {
    auto bytes = base64Decode(message);
    if (!bytes) {
        QVTSocketLogger::error("Got an attachment that is not base64", logType_);
        // The attachment is dropped and the session goes on.
        return;
    }
    if (auto c = client()) c->parseEngineBinaryData(std::move(*bytes));
}

// Text that is not JSON is ignored. An object with a string "message" ends the session with that
// text, and an object without one is ignored. Other JSON, such as an array, is reported to the
// client but leaves the session open.
void QVTSocketEngine::checkAndHandleEngineError(std::string_view message) {
    const auto parsed = parseJSONText(message);
    if (!parsed) return;
    const json::value& v = *parsed;
    if (v.is_object()) {
        const auto* text = v.get_object().if_contains("message");
        if (text && text->is_string()) didErrorWithReason(std::string(text->get_string()));
        return;
    }
    if (auto c = client()) c->engineDidErrorWithReason("Got unknown error from server " + std::string(message));
}

void QVTSocketEngine::handleOpenWithData(std::string_view data) {
    auto open = decodeOpenPacket(data);
    if (!open) {
        didErrorWithReason(open.error()->localizedDescription());
        return;
    }
    {
        std::lock_guard lock(fieldsMutex_);
        // Stored before anything below, since the WebSocket and polling URLs of this session are
        // built from it.
        sid_ = std::move(open->sid);
    }
    connected_ = true;
    opened_ = true;
    connectTimeoutCall_.cancel();
    const bool upgradeOffered = open->upgradeWebSocket;
    pingInterval_ = open->pingInterval;
    pingTimeout_ = open->pingTimeout;
    armPongDeadline();
    if (!forcePolling_ && !forceWebsockets_ && upgradeOffered) createWebSocketAndConnect();
    // Goes out by the present transport: a probe socket just created has not reported its
    // connection, so probing_ is still false.
    sendPing();
    // The namespace connects go out in the open's own turn: the socket.io server drops a namespace's
    // packets until its connect has run, so every wait here is a wait of the whole join.
    for (auto& nsp : std::exchange(namespacesOnOpen_, {})) writeNamespaceConnect(nsp);
    // Opened only after the namespace connects are written, so no other thread's direct write can
    // get ahead of them. A polling session gets its shortcut in doFastUpgrade.
    if (!polling_ && !probing_ && ws_) setDirectSocket(ws_);
    // When the open packet came in a poll response, that GET still counts as waiting and this does
    // nothing; onPollDone carries on.
    if (!forceWebsockets_) doPoll();
    if (auto c = client()) c->engineDidOpenWithReason("Connect");
}

// Sends one ping and schedules the next, so the chain ends by itself once the connection is gone.
// An interval of 25000 ms waits 25 seconds.
void QVTSocketEngine::sendPing() {
    if (!connected_) return;
    _write("", QVTSocketEnginePacketType::ping, {}, nullptr);
    pingCall_ = dispatchAfter(
        static_cast<TimeInterval>(pingInterval_) / 1000.0,
        [weak = weak_from_this(), generation = generation_] {
            // The timer holds the engine weakly and so does not keep it alive between pings.
            auto self = weak.lock();
            if (self && self->generation_ == generation && !self->closed_) self->sendPing();
        },
        queue_);
    if (auto c = client()) c->engineDidSendPing();
}

// As engine.io 3 has it: the peer is dead once no pong came within the ping interval plus the
// ping time-out (counted from the open packet, then from each pong).
void QVTSocketEngine::armPongDeadline() {
    // The previous deadline must go, or it would fire although a newer pong has arrived. With the
    // default times the wait is 25000 + 5000 ms, or 30 seconds.
    pongDeadlineCall_.cancel();
    pongDeadlineCall_ = dispatchAfter(
        static_cast<TimeInterval>(deadPeerAfter()) / 1000.0,
        [weak = weak_from_this(), generation = generation_] {
            auto self = weak.lock();
            if (!self || self->generation_ != generation || self->closed_ || !self->connected_) return;
            // The peer stopped answering: drop the connection, then report.
            self->closeOutEngineWithReason("Ping timeout", true);
        },
        queue_);
}

void QVTSocketEngine::handlePongWithMessage(std::string_view message) {
    // Any packet of type 3 counts as a sign of life, the probe's answer included.
    if (opened_ && !closed_) armPongDeadline();
    // This is the reply to the "2probe" sent by probeWebSocket and proves that the WebSocket
    // carries packets both ways.
    if (message == "3probe") {
        QVTSocketLogger::log("Received probe response, should upgrade to WebSockets", logType_);
        upgradeTransport();
    }
    if (auto c = client()) c->engineDidReceivePong();
}

// ---- outgoing ----

void QVTSocketEngine::_write(std::string message, QVTSocketEnginePacketType type, std::vector<SocketBytes> data,
                             QVTEngineWriteDropped dropped) {
    // The order of these tests matters: probing_ comes before polling_ because both are true
    // during a probe. dropped is called only for a message that reaches no transport; once handed
    // over, nothing is reported back.
    if (!connected_) {
        if (dropped) dropped();
        return;
    }
    if (probing_) {
        probeWait_.push_back(Probe{std::move(message), type, std::move(data), std::move(dropped)});
        return;
    }
    if (polling_) {
        QVTSocketLogger::logLazy(logType_, [&] {
            return "Writing poll: " + redactSecrets(message) + " has data: " + (data.empty() ? "0" : "1");
        });
        sendPollMessage(message, type, data);
        return;
    }
    QVTSocketLogger::logLazy(logType_, [&] {
        return "Writing ws: " + redactSecrets(message) + " has data: " + (data.empty() ? "0" : "1");
    });
    sendWebSocketMessage(message, type, data);
}

void QVTSocketEngine::sendWebSocketMessage(const std::string& message, QVTSocketEnginePacketType type,
                                           const std::vector<SocketBytes>& data) {
    // With no socket nothing is sent.
    if (ws_) sendWebSocketMessage(*ws_, message, type, data);
}

// Sends one text frame and then a binary frame for each attachment, in that order. The text
// "2[...]" of type message becomes "42[...]".
void QVTSocketEngine::sendWebSocketMessage(QVTWebSocket& socket, const std::string& message,
                                           QVTSocketEnginePacketType type, const std::vector<SocketBytes>& data) {
    std::string frame;
    frame.reserve(message.size() + 1);
    frame += typeDigit(type);
    frame += message;
    socket.writeString(std::move(frame));
    for (const auto& bytes : data) {
        SocketBytes binary;
        binary.reserve(bytes.size() + 1);
        // Byte value 4, not the character '4': in a binary frame the type is a raw byte.
        binary.push_back(4);
        binary.insert(binary.end(), bytes.begin(), bytes.end());
        socket.writeData(std::move(binary));
    }
}

void QVTSocketEngine::sendPollMessage(const std::string& message, QVTSocketEnginePacketType type,
                                      const std::vector<SocketBytes>& data) {
    QVTSocketLogger::logLazy(kPollingType, [&] {
        return "Sending poll: " + redactSecrets(message) + " as type: " + std::to_string(static_cast<int>(type));
    });
    // The type digit is put on here, so waiting texts can later go out unchanged by POST or by
    // WebSocket.
    postWait_.push_back(std::string(1, typeDigit(type)) + message);
    // An attachment follows its message as a text of its own: the bytes "Ma" become "b4TWE=".
    for (const auto& bytes : data) postWait_.push_back("b4" + base64Encode(bytes));
    // One POST at a time keeps the order. While one is under way the text waits, and the answer's
    // handler flushes it.
    if (!waitingForPost_) flushWaitingForPost();
}

// ---- polling ----

QVTSocketOptions::Pairs QVTSocketEngine::pollingHeaders() const {
    QVTSocketOptions::Pairs headers;
    // Cookies share one header: "a=1" and "b=2" give "a=1; b=2". The extra headers follow, and as
    // dataTask replaces repeated names, a Cookie among them takes the place of this one.
    if (!cookies_.empty()) {
        std::string cookie;
        for (const auto& c : cookies_) {
            if (!cookie.empty()) cookie += "; ";
            cookie += c;
        }
        headers.emplace_back("Cookie", cookie);
    }
    for (const auto& h : extraHeaders_) headers.push_back(h);
    return headers;
}

void QVTSocketEngine::doPoll() {
    // One GET at a time, and only in an open session.
    if (!polling_ || waitingForPoll_ || !connected_ || closed_) return;
    doLongPoll(urlPollingWithSid());
}

void QVTSocketEngine::doLongPoll(const std::string& url) {
    // No new GET may start during an upgrade, because the switch waits for the outstanding one to
    // end.
    if (!polling_ || closed_ || invalidated_ || fastUpgrade_) return;
    waitingForPoll_ = true;
    QVTSocketLogger::logLazy(kPollingType, [&] { return "Doing polling GET " + redactQuery(url); });
    session_->dataTask("GET", url, pollingHeaders(), {},
                       [weak = weak_from_this()](QVTHTTPSession::Response r) {
                           if (auto self = weak.lock()) self->onPollDone(r.status, std::move(r.body), std::move(r.error));
                       });
}

void QVTSocketEngine::onPollDone(int status, std::string body, std::optional<std::string> error) {
    // An answer that comes after the move to the WebSocket, even a failed one, no longer concerns
    // the session.
    if (!polling_) return;
    if (error || status != 200) {
        const std::string description = error ? *error : "HTTP status " + std::to_string(status);
        QVTSocketLogger::error(error ? description : "Error during long poll request", kPollingType);
        if (polling_) didErrorWithReason(description);
        return;
    }
    QVTSocketLogger::log("Got polling response", kPollingType);
    parsePollingMessage(body);
    // Cleared only after parsing, so a packet that calls doPoll or upgradeTransport still sees
    // this GET as outstanding and leaves the next step to the lines below.
    waitingForPoll_ = false;
    if (fastUpgrade_) {
        // A POST still on its way would be refused once the server has switched transports.
        if (!waitingForPost_) doFastUpgrade();
    } else if (!closed_ && polling_) {
        doPoll();
    }
}

void QVTSocketEngine::parsePollingMessage(const std::string& payload) {
    // The shortest record, "0:", has two characters, so a single one cannot hold a packet.
    if (utf16Length(payload) == 1) return;
    QVTSocketLogger::logLazy("@QVTSocketEnginePolling", [&] { return "Got poll message: " + redactSecrets(payload); });
    const auto decoded = decodePollingPayload(payload);
    // Also catches a client that reconnects while handling a packet: closed_ is false again then,
    // but the generation has moved on.
    const auto generation = generation_;
    for (const auto& packet : decoded.value) {
        // A packet may end the session; what follows it belongs to nobody.
        if (generation != generation_ || closed_) return;
        parseEngineMessage(packet);
    }
    // Packets ahead of the damaged record have been delivered by now, and the damage itself does
    // not end the session.
    if (decoded.error) QVTSocketLogger::error(decoded.error->localizedDescription(), kPollingType);
}

void QVTSocketEngine::flushWaitingForPost() {
    // Called after each successful POST as well, where an empty list ends the round.
    if (postWait_.empty() || !connected_) return;
    if (!polling_) {
        flushWaitingForPostToWebSocket();
        return;
    }
    // During an upgrade the waiting texts go out on the WebSocket instead.
    if (fastUpgrade_ || closed_ || invalidated_) return;
    std::string body;
    // All waiting texts share one POST: "2" and "4a" make the body "1:22:4a".
    for (const auto& text : postWait_) appendPollingRecord(body, text);
    QVTSocketLogger::logLazy(kPollingType, [&] { return "Created POST string: " + redactSecrets(body); });
    // Emptied before sending, so texts added while the POST is under way form the next body.
    postWait_.clear();
    waitingForPost_ = true;
    QVTSocketLogger::log("POSTing", kPollingType);
    auto headers = pollingHeaders();
    headers.emplace_back("Content-Type", "text/plain; charset=UTF-8");
    session_->dataTask("POST", urlPollingWithSid(), headers, std::move(body),
                       [weak = weak_from_this()](QVTHTTPSession::Response r) {
                           auto self = weak.lock();
                           if (!self) return;
                           if (!r.error && r.status == 200) {
                               self->waitingForPost_ = false;
                               if (self->fastUpgrade_) {
                                   // GET and POST may end in either order, and whichever ends last
                                   // performs the switch.
                                   if (!self->waitingForPoll_) self->doFastUpgrade();
                               } else {
                                   // Sends what piled up during this POST.
                                   self->flushWaitingForPost();
                                   self->doPoll();
                               }
                               return;
                           }
                           const std::string description = r.error ? *r.error : "HTTP status " + std::to_string(r.status);
                           QVTSocketLogger::error(r.error ? description : "Error flushing waiting posts", kPollingType);
                           if (self->polling_) self->didErrorWithReason(description);
                       });
}

void QVTSocketEngine::flushWaitingForPostToWebSocket() {
    if (ws_) {
        // The texts already carry their type digit, so they are written as they are; an attachment
        // stays a "b4" text.
        for (auto& text : postWait_) ws_->writeString(std::move(text));
    }
    postWait_.clear();
}

// ---- probe and upgrade ----

void QVTSocketEngine::probeWebSocket() {
    // Sends "2probe" straight to the socket, because _write would park it now that probing_ is
    // set.
    if (ws_ && ws_->isConnected()) sendWebSocketMessage("probe", QVTSocketEnginePacketType::ping, {});
}

void QVTSocketEngine::upgradeTransport() {
    if (!ws_ || !ws_->isConnected()) return;
    QVTSocketLogger::log("Upgrading transport to WebSockets", logType_);
    // Set before the next call, so flushWaitingForPost holds the noop back. It stays in postWait_
    // and goes out on the WebSocket as "6" after the switch.
    fastUpgrade_ = true;
    sendPollMessage("", QVTSocketEnginePacketType::noop, {});
    // With no request outstanding nothing would finish the switch.
    if (!waitingForPoll_ && !waitingForPost_) doFastUpgrade();
}

void QVTSocketEngine::doFastUpgrade() {
    if (waitingForPoll_) {
        QVTSocketLogger::error(
            "Outstanding poll when switched to WebSockets, we'll probably disconnect soon. You should report this.",
            logType_);
    }
    QVTSocketLogger::log("Switching to WebSockets", logType_);
    // The upgrade packet "5" must be the first thing on the socket after the probe; the waiting
    // texts follow it.
    sendWebSocketMessage("", QVTSocketEnginePacketType::upgrade, {});
    // These flags change before the flushes, since _write would otherwise park or post the
    // messages again.
    polling_ = false;
    probing_ = false;
    fastUpgrade_ = false;
    waitingForPoll_ = false;
    waitingForPost_ = false;
    // Texts that waited for a POST are older than what was parked during the probe, so they go
    // first.
    flushWaitingForPostToWebSocket();
    flushProbeWait();
    // Opened last: a direct write from another thread must not overtake the messages just flushed.
    if (connected_ && ws_) setDirectSocket(ws_);
}

void QVTSocketEngine::flushProbeWait() {
    QVTSocketLogger::log("Flushing probe wait", logType_);
    // Moved out before the loop, because _write itself may add to probeWait_. Each message takes
    // whichever transport is now in force, or is answered as dropped when the connection is gone.
    auto parked = std::move(probeWait_);
    probeWait_.clear();
    for (auto& p : parked) _write(std::move(p.msg), p.type, std::move(p.data), std::move(p.dropped));
}

}  // namespace qvt
