#include "SocketIO/SocketManager.h"

#include "Platform/Runtime/MainQueue.h"
#include "SocketIO/SocketLogger.h"
#include "SocketIO/detail/Network.h"

#include <atomic>
#include <cstdlib>
#include <thread>
#include <utility>

namespace qvt {

// Receives the engine's reports on the engine queue and hands them to the handle queue. Socket.io
// packet texts are decoded here already, so the handle queue only routes them.
class QVTSocketManager::Bridge final : public QVTSocketEngineClient, public std::enable_shared_from_this<Bridge> {
public:
    Bridge(std::weak_ptr<QVTSocketManager> manager, ExecutorPtr queue)
        : manager_(std::move(manager)), queue_(std::move(queue)) {}

    void setQueue(ExecutorPtr queue) {
        std::lock_guard lock(mutex_);
        queue_ = std::move(queue);
    }
    // Where handled packets go to be released: the queue that decoded them. Memory freed on the
    // thread that allocated it stays cheap; freed on another it costs the allocator's locks.
    void setDecodingQueue(const ExecutorPtr& queue) {
        std::lock_guard lock(mutex_);
        decodingQueue_ = queue;
    }

    void engineDidOpenWithReason(const std::string& reason) override {
        post([reason](QVTSocketManager& m) { m._engineDidOpenWithReason(reason); });
    }
    void engineDidCloseWithReason(const std::string& reason) override {
        post([reason](QVTSocketManager& m) { m._engineDidCloseWithReason(reason); });
    }
    void engineDidErrorWithReason(const std::string& reason) override {
        post([reason](QVTSocketManager& m) { m._engineDidErrorWithReason(reason); });
    }
    void engineDidSendPing() override {
        post([](QVTSocketManager& m) { m._engineDidSendPing(); });
    }
    void engineDidReceivePong() override {
        post([](QVTSocketManager& m) { m._engineDidReceivePong(); });
    }
    void parseEngineMessage(std::string_view message) override {
        auto packet = QVTSocketParser::parseSocketMessage(message);
        if (!packet) return;
        post(Report{{}, std::move(packet).toOptional()});
    }
    void parseEngineBinaryData(SocketBytes data) override {
        post([data = std::move(data)](QVTSocketManager& m) mutable { m._parseEngineBinaryData(std::move(data)); });
    }
    // Within a batch, reports wait for its end: one wake of the handle queue per batch.
    // The batch's own reports gather without the lock and go over at its end.
    void engineWillReportBatch() override {
        std::lock_guard lock(mutex_);
        if (++batchDepth_ == 1) batchThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void engineDidReportBatch() override {
        {
            std::lock_guard lock(mutex_);
            if (batchThread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
                for (auto& report : batch_) pending_.push_back(std::move(report));
                batch_.clear();
            }
            if (batchDepth_ > 0 && --batchDepth_ == 0) batchThread_.store(std::thread::id(), std::memory_order_relaxed);
        }
        schedule();
    }

private:
    // A decoded packet, or any other report as a call.
    struct Report {
        std::function<void(QVTSocketManager&)> call;
        std::optional<QVTSocketPacket> packet;
    };
    using Reports = std::vector<Report>;

    void post(std::function<void(QVTSocketManager&)> call) { post(Report{std::move(call), std::nullopt}); }

    // Reports gather in order and one task on the handle queue runs all that are there, so a burst
    // of messages costs one hand-over, not one per message.
    void post(Report report) {
        if (batchThread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
            batch_.push_back(std::move(report));
            return;
        }
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(report));
            if (scheduled_ || batchDepth_ > 0) return;
        }
        schedule();
    }

    void schedule() {
        ExecutorPtr queue;
        {
            std::lock_guard lock(mutex_);
            if (scheduled_ || batchDepth_ > 0 || pending_.empty()) return;
            scheduled_ = true;
            queue = queue_;
        }
        // The queued reports keep the manager alive until they have run.
        auto manager = manager_.lock();
        if (!manager) {
            std::lock_guard lock(mutex_);
            pending_.clear();
            scheduled_ = false;
            return;
        }
        queue->post([self = shared_from_this(), manager = std::move(manager)] { self->drain(*manager); });
    }

    void drain(QVTSocketManager& manager) {
        Reports reports;
        std::shared_ptr<Executor> decodingQueue;
        {
            std::lock_guard lock(mutex_);
            reports.swap(spare_);
            reports.swap(pending_);
            scheduled_ = false;
            decodingQueue = decodingQueue_.lock();
        }
        for (auto& report : reports) {
            if (report.packet) manager._handleDecodedPacket(*report.packet);
            else report.call(manager);
        }
        // A few packets are freed here at once: waking the decoding queue for them would cost more
        // than the allocator's locks do.
        if (!decodingQueue || decodingQueue->isCurrent() || reports.size() <= kFreedHereAtMost) {
            recycle(std::move(reports));
            return;
        }
        decodingQueue->post([self = shared_from_this(), reports = std::move(reports)]() mutable {
            self->recycle(std::move(reports));
        });
    }

    // Releases handled reports and keeps their list for the next burst.
    void recycle(Reports reports) {
        reports.clear();
        if (reports.capacity() > kKeptReports) return;
        std::lock_guard lock(mutex_);
        if (spare_.capacity() < reports.capacity()) spare_ = std::move(reports);
    }

    static constexpr std::size_t kKeptReports = 4096;
    static constexpr std::size_t kFreedHereAtMost = 4;

    Reports pending_;
    Reports spare_;
    // Only the thread inside a batch touches batch_; batchThread_ names it (none outside a batch).
    Reports batch_;
    std::atomic<std::thread::id> batchThread_{};
    bool scheduled_ = false;
    int batchDepth_ = 0;
    std::weak_ptr<QVTSocketManager> manager_;
    std::mutex mutex_;
    ExecutorPtr queue_;
    std::weak_ptr<Executor> decodingQueue_;
};

QVTSocketManager::QVTSocketManager(std::string socketURL)
    : socketURL_(std::move(socketURL)), handleQueue_(MainQueue::shared()) {}

void QVTSocketManager::startNetworkThread() {
    detail::startNetworkThread();
    QVTSocketEngine::prepareQueue();
}

std::shared_ptr<QVTSocketManager> QVTSocketManager::make(std::string socketURL, QVTSocketOptions config) {
    std::shared_ptr<QVTSocketManager> manager(new QVTSocketManager(std::move(socketURL)));
    manager->bridge_ = std::make_shared<Bridge>(manager, manager->handleQueue_);
    manager->setConfigs(config);
    return manager;
}

QVTSocketManager::~QVTSocketManager() {
    QVTSocketLogger::log("Manager is being released", logType_);
    reconnectCall_.cancel();
    if (engine_) {
        engine_->setClient({});
        engine_->disconnectWithReason("Manager Dealloc");
    }
    // Nobody can answer the sockets' pending acknowledgements any more.
    for (auto& [nsp, socket] : nsps_) socket->ackHandlers().failAll(handleQueue_);
}

void QVTSocketManager::setConfigs(const QVTSocketOptions& config) {
    if (config.forceNew) forceNew_ = *config.forceNew;
    if (config.handleQueue && *config.handleQueue) {
        handleQueue_ = *config.handleQueue;
        if (bridge_) bridge_->setQueue(handleQueue_);
    }
    if (config.reconnects) reconnects_ = *config.reconnects;
    if (config.reconnectAttempts) reconnectAttempts_ = *config.reconnectAttempts;
    if (config.reconnectWait) reconnectWait_ = std::llabs(*config.reconnectWait);
    if (config.log) QVTSocketLogger::setLog(*config.log);
    config_.merge(config);
    // A wss address is as secure as an https one.
    if (socketURL_.rfind("https://", 0) == 0 || socketURL_.rfind("wss://", 0) == 0) config_.secure = true;
    config_.path = "/socket.io/";
    // The engine gets the whole set, so options it already had (the path above all) stay.
    if (engine_) engine_->setConfigs(config_);
}

std::shared_ptr<QVTSocketIOClient> QVTSocketManager::socketForNamespace(const std::string& nsp) {
    auto it = nsps_.find(nsp);
    if (it != nsps_.end()) return it->second;
    auto socket = QVTSocketIOClient::make(shared_from_this(), nsp);
    nsps_.emplace(nsp, socket);
    return socket;
}

std::vector<std::shared_ptr<QVTSocketIOClient>> QVTSocketManager::socketList() const {
    std::vector<std::shared_ptr<QVTSocketIOClient>> list;
    list.reserve(nsps_.size());
    for (const auto& [nsp, socket] : nsps_) list.push_back(socket);
    return list;
}

void QVTSocketManager::setStatus(QVTSocketIOStatus status) {
    status_ = status;
    if (status == QVTSocketIOStatus::connected) {
        reconnecting_ = false;
        currentReconnectAttempt_ = 0;
    }
}

void QVTSocketManager::addEngine() {
    if (engine_) {
        engine_->setClient({});
        engine_->disconnectWithReason("Adding new engine");
    }
    if (engineFactory_) engine_ = engineFactory_(bridge_, socketURL_, config_);
    else engine_ = QVTSocketEngine::make(bridge_, socketURL_, config_);
    bridge_->setDecodingQueue(engine_->engineQueue());
}

void QVTSocketManager::connect() {
    if (status_ == QVTSocketIOStatus::connected || status_ == QVTSocketIOStatus::connecting) return;
    if (!engine_ || forceNew_) addEngine();
    setStatus(QVTSocketIOStatus::connecting);
    engine_->connect();
    connectsOnOpen_.clear();
    for (auto& socket : socketList())
        if (socket->status() == QVTSocketIOStatus::connecting) connectNamespaceOnOpen(*socket);
}

// Handed to the engine, the connect leaves with the open instead of waiting for a turn of the
// handle queue, which may be busy when the open comes in.
void QVTSocketManager::connectNamespaceOnOpen(QVTSocketIOClient& socket) {
    if (socket.nsp() == "/" || connectsOnOpen_.contains(socket.nsp())) return;
    if (engine_ && engine_->connectNamespaceOnOpen(socket.nsp())) connectsOnOpen_.insert(socket.nsp());
}

void QVTSocketManager::disconnect() {
    QVTSocketLogger::log("Manager closing", logType_);
    reconnectCall_.cancel();
    setStatus(QVTSocketIOStatus::disconnected);
    if (engine_) {
        engine_->disconnectWithReason("Disconnect");
    } else {
        // No engine will report a close: tell the sockets here.
        didDisconnectWithReason("Disconnect");
    }
}

void QVTSocketManager::reconnect() {
    if (reconnecting_ || !engine_) return;
    engine_->disconnectWithReason("manual reconnect");
}

void QVTSocketManager::connectSocket(QVTSocketIOClient& socket) {
    if (status_ == QVTSocketIOStatus::connected && engine_) {
        engine_->sendMessage("0" + socket.nsp() + ",", {});
    } else if (status_ == QVTSocketIOStatus::connecting && engine_) {
        connectNamespaceOnOpen(socket);
    } else {
        connect();
    }
}

void QVTSocketManager::disconnectSocket(QVTSocketIOClient& socket) {
    if (connectsOnOpen_.erase(socket.nsp()) && engine_) engine_->forgetNamespaceOnOpen(socket.nsp());
    if (engine_) engine_->sendMessage("1" + socket.nsp() + ",", {});
    socket.didDisconnectWithReason("Namespace leave");
}

void QVTSocketManager::disconnectSocketForNamespace(const std::string& nsp) {
    auto it = nsps_.find(nsp);
    if (it == nsps_.end()) {
        QVTSocketLogger::log("Could not find socket for " + nsp + " to disconnect", logType_);
        return;
    }
    auto socket = it->second;
    nsps_.erase(it);
    disconnectSocket(*socket);
}

std::shared_ptr<QVTSocketIOClient> QVTSocketManager::removeSocket(QVTSocketIOClient& socket) {
    auto it = nsps_.find(socket.nsp());
    if (it == nsps_.end()) return nullptr;
    if (connectsOnOpen_.erase(socket.nsp()) && engine_) engine_->forgetNamespaceOnOpen(socket.nsp());
    auto removed = it->second;
    nsps_.erase(it);
    return removed;
}

void QVTSocketManager::emitAll(const std::string& event, const SocketItems& items) {
    for (auto& socket : socketList()) socket->emit(event, items);
}

void QVTSocketManager::emitAllWithClientEvent(QVTSocketClientEvent event, const SocketItems& items) {
    for (auto& socket : socketList()) socket->handleClientEvent(event, items);
}

void QVTSocketManager::didDisconnectWithReason(const std::string& reason) {
    for (auto& socket : socketList()) socket->didDisconnectWithReason(reason);
}

// ---- engine reports ----

void QVTSocketManager::_engineDidOpenWithReason(const std::string& reason) {
    QVTSocketLogger::log("Engine opened " + reason, logType_);
    reconnectCall_.cancel();
    setStatus(QVTSocketIOStatus::connected);
    const auto sentByEngine = std::exchange(connectsOnOpen_, {});
    for (auto& socket : socketList()) {
        if (socket->nsp() == "/") socket->didConnectToNamespace("/");
        else if (socket->status() == QVTSocketIOStatus::connecting && !sentByEngine.contains(socket->nsp()))
            connectSocket(*socket);
    }
}

void QVTSocketManager::_engineDidCloseWithReason(const std::string& reason) {
    connectsOnOpen_.clear();
    parser_.clearWaitingPackets();
    if (status_ != QVTSocketIOStatus::disconnected) setStatus(QVTSocketIOStatus::notConnected);
    if (status_ == QVTSocketIOStatus::disconnected || !reconnects_) {
        didDisconnectWithReason(reason);
    } else if (!reconnecting_) {
        reconnecting_ = true;
        tryReconnectWithReason(reason);
    }
}

void QVTSocketManager::_engineDidErrorWithReason(const std::string& reason) {
    QVTSocketLogger::error(reason, logType_);
    emitAllWithClientEvent(QVTSocketClientEvent::error, {SocketValue(reason)});
}

void QVTSocketManager::_engineDidReceivePong() { emitAllWithClientEvent(QVTSocketClientEvent::pong, {}); }

void QVTSocketManager::_engineDidSendPing() { emitAllWithClientEvent(QVTSocketClientEvent::ping, {}); }

void QVTSocketManager::_parseEngineMessage(const std::string& message) {
    auto packet = QVTSocketParser::parseSocketMessage(message);
    if (packet) _handleDecodedPacket(*packet);
}

void QVTSocketManager::_handleDecodedPacket(QVTSocketPacket& packet) {
    const auto type = packet.type();
    const bool binary = type == QVTSocketPacketType::binaryEvent || type == QVTSocketPacketType::binaryAck;
    // A binary packet that announces no attachments is complete as it is.
    if (binary && packet.placeholders() > 0) {
        parser_.addWaitingPacket(std::move(packet));
        return;
    }
    routePacket(packet);
}

void QVTSocketManager::_parseEngineBinaryData(SocketBytes data) {
    auto packet = parser_.parseBinaryData(std::move(data));
    if (packet) routePacket(*packet);
}

void QVTSocketManager::routePacket(QVTSocketPacket& packet) {
    auto it = nsps_.find(packet.nsp());
    if (it == nsps_.end()) return;
    // The socket keeps itself alive before it runs anything that could drop it from the table.
    it->second->handlePacket(packet);
}

// ---- reconnection ----

void QVTSocketManager::tryReconnectWithReason(const std::string& reason) {
    if (!reconnecting_) return;
    QVTSocketLogger::log("Starting reconnect", logType_);
    for (auto& socket : socketList()) {
        if (socket->status() == QVTSocketIOStatus::connected) socket->setReconnectingWithReason(reason);
    }
    _tryReconnect();
}

void QVTSocketManager::_tryReconnect() {
    if (!reconnects_ || !reconnecting_ || status_ == QVTSocketIOStatus::disconnected) return;
    if (reconnectAttempts_ != -1 && currentReconnectAttempt_ >= reconnectAttempts_) {
        didDisconnectWithReason("Reconnect Failed");
        return;
    }
    QVTSocketLogger::log("Trying to reconnect", logType_);
    emitAllWithClientEvent(QVTSocketClientEvent::reconnectAttempt,
                           {SocketValue(reconnectAttempts_ - currentReconnectAttempt_)});
    ++currentReconnectAttempt_;
    connect();
    // One tick at a time, however often the connection dropped meanwhile.
    reconnectCall_.cancel();
    reconnectCall_ = dispatchAfter(
        static_cast<TimeInterval>(reconnectWait_),
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->_tryReconnect();
        },
        handleQueue_);
}

}  // namespace qvt
