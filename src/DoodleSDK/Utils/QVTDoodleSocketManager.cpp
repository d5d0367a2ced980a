/*
 * Runs one whiteboard session over TCP on two threads: a private I/O thread owns the socket, while
 * session state, timers and delegate calls belong to the main executor. connect() starts a
 * Connection whose callbacks post to that executor with a generation number, and an event whose
 * number is no longer current is dropped. Received bytes pass through the packet decoder, which
 * calls back with whole packets that are turned into typed messages for the delegate. Outgoing
 * requests are encoded, checked for a valid frame and posted to the I/O thread. Room, user and
 * address fields must be set before connect(), because the entry request is built from them.
 */
#include "DoodleSDK/Utils/QVTDoodleSocketManager.h"

#include "Platform/Net/AsioConnect.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "Platform/Runtime/MainQueue.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <deque>
#include <thread>

#define WB_LOG_INFO(...) QVT_LOG_INFO(::qvt::QVTDoodleLogger::sharedLogger(), __VA_ARGS__)
#define WB_LOG_ERROR(...) QVT_LOG_ERROR(::qvt::QVTDoodleLogger::sharedLogger(), __VA_ARGS__)
#define WB_LOG_DEBUG(...) QVT_LOG_DEBUG(::qvt::QVTDoodleLogger::sharedLogger(), __VA_ARGS__)

namespace qvt {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
constexpr const char* kSocketErrorDomain = "QVTDoodleSocketErrorDomain";

// Codes given here: 1 for a failed resolve, connect, read or write, 3 for the connect timeout, 7
// for a close by the peer.
QVTError socketError(std::int64_t code, const std::string& text) {
    return QVTError(kSocketErrorDomain, code, {{std::string(NSLocalizedDescriptionKey), text}});
}
}  // namespace

// The session's own I/O thread.
struct QVTDoodleSocketManager::Net {
    asio::io_context io{1};
    // Without this guard io.run() would return as soon as no work is pending, and later posts
    // would never run.
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    // Must stay the last member: the thread starts in its initialiser and uses io at once, so io
    // and the guard have to exist already.
    std::thread thread{[this] { io.run(); }};
    ~Net() {
        guard.reset();
        // Pending handlers are abandoned rather than finished; join() then waits for the one that
        // may still be running, so io is not destroyed under it.
        io.stop();
        thread.join();
    }
};

// One TCP connection, used on the I/O thread only. Exactly one read is outstanding at a time; writes
// queue until the connection is up and go out one after another.
struct QVTDoodleSocketManager::Connection : std::enable_shared_from_this<Connection> {
    explicit Connection(asio::io_context& io) : socket(io), resolver(io) {}

    tcp::socket socket;
    tcp::resolver resolver;
    // The front element is the buffer of the write in progress, so it stays here until that write
    // completes. Appending to a deque leaves references to its elements valid, so write() may
    // queue more meanwhile.
    std::deque<DoodleBytes> writes;
    std::array<std::uint8_t, 64 * 1024> buffer{};
    bool connected = false;
    bool writing = false;
    // Set once and never cleared: a Connection is not reused, and a new connect() makes a new one.
    bool closed = false;
    // The three callbacks are set before start() and run on the I/O thread, so they may only hand
    // work over to the main executor.
    std::function<void()> onConnected;
    std::function<void(QVTError)> onLost;
    std::function<void(DoodleBytes)> onBytes;

    // Each handler holds a shared pointer to the connection, which keeps it and its buffers alive
    // after the session has let go of it. The object must therefore be owned by a shared_ptr.
    void start(const std::string& host, const std::string& port) {
        resolver.async_resolve(host, port, [self = shared_from_this()](auto ec, tcp::resolver::results_type results) {
            // Cancelled operations still complete, so each handler first checks closed; a
            // deliberate close is thus not reported as a loss.
            if (self->closed) return;
            if (ec) return self->lost(socketError(1, ec.message()));
            asyncConnectThroughHook(self->socket, results, [self](auto ec2, const tcp::endpoint&) {
                if (self->closed) return;
                if (ec2) return self->lost(socketError(1, ec2.message()));
                self->connected = true;
                // Posted before the first read starts, so the session hears of the connection
                // ahead of its first bytes.
                self->onConnected();
                self->read();
                // Sends what was queued while the connection was still being made.
                self->writeNext();
            });
        });
    }

    void read() {
        socket.async_read_some(asio::buffer(buffer), [self = shared_from_this()](auto ec, std::size_t n) {
            if (self->closed) return;
            if (ec) {
                if (ec == asio::error::eof) return self->lost(socketError(7, "Socket closed by remote peer"));
                return self->lost(socketError(1, ec.message()));
            }
            // The bytes are copied out because the next read fills the same buffer while the main
            // executor may still be decoding these.
            self->onBytes(DoodleBytes(self->buffer.begin(), self->buffer.begin() + static_cast<std::ptrdiff_t>(n)));
            self->read();
        });
    }

    void write(DoodleBytes bytes) {
        if (closed) return;
        writes.push_back(std::move(bytes));
        writeNext();
    }

    // Starts at most one write. It is called after a push, after connecting and after each
    // finished write, and returns at once when there is nothing it may do. Overlapping async_write
    // calls on one socket could interleave their bytes and break the framing.
    void writeNext() {
        if (!connected || writing || writes.empty() || closed) return;
        writing = true;
        asio::async_write(socket, asio::buffer(writes.front()), [self = shared_from_this()](auto ec, std::size_t) {
            self->writing = false;
            if (self->closed) return;
            if (ec) return self->lost(socketError(1, ec.message()));
            self->writes.pop_front();
            self->writeNext();
        });
    }

    // Reports a failure at most once: close() sets closed, so a read and a write failing together
    // give a single onLost.
    void lost(QVTError error) {
        if (closed) return;
        onLost(std::move(error));
        close();
    }

    void close() {
        // Set before the cancels below so that the handlers they complete find it and return
        // quietly.
        closed = true;
        boost::system::error_code ec;
        resolver.cancel();
        // Errors go into ec and are ignored, since shutdown fails on a socket that never got
        // connected.
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        writes.clear();
    }
};

// The session must be owned by a shared_ptr: its timers and socket callbacks hold
// weak_from_this(), which would be empty otherwise, and they would all do nothing. A null executor
// selects the shared main queue.
std::shared_ptr<QVTDoodleSocketManager> QVTDoodleSocketManager::create(ExecutorPtr mainQueue) {
    return std::make_shared<QVTDoodleSocketManager>(Token{}, mainQueue ? std::move(mainQueue) : MainQueue::shared());
}

QVTDoodleSocketManager::QVTDoodleSocketManager(Token, ExecutorPtr mainQueue)
    : main_(std::move(mainQueue)), net_(std::make_unique<Net>()) {}

// net_ goes last because closeSocket() still posts to it. Resetting it joins the I/O thread, so
// the destructor must not run on that thread. The delegate is not told of this end.
QVTDoodleSocketManager::~QVTDoodleSocketManager() {
    cancelEntryGuard();
    cancelConnectTimeout();
    stopHeartbeat();
    closeSocket();
    net_.reset();
}

std::uint16_t QVTDoodleSocketManager::portFromText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::uint32_t value = 0;
    // Reducing at every digit keeps value below 65536, so a text of any length cannot overflow it.
    // "65616" goes 6, 65, 656, 6561 and then 65616 % 65536 = 80; "8080x" stops at the x with 8080.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = (value * 10 + (text[i] - '0')) % 65536;
    return static_cast<std::uint16_t>(value);
}

void QVTDoodleSocketManager::connect() {
    // Status 0 covers both a pending and an established connection. While it is pending, the entry
    // sent here waits in the connection's write queue.
    if (connectStatus_ != -1) {
        requestEntryRoom();
        return;
    }
    if (qvt_isBlankString(tcpUrl) || qvt_isBlankString(tcpPort)) {
        WB_LOG_INFO("self.tcpUrl is null");
        return;
    }
    const std::uint16_t port = portFromText(tcpPort);
    closeSocket();
    connectStatus_ = 0;
    // The new number makes events still queued from an earlier connection stale.
    const std::uint64_t generation = ++generation_;
    auto conn = std::make_shared<Connection>(net_->io);
    // These run on the I/O thread: they touch nothing of the session but what they captured here.
    auto toMain = [weak = weak_from_this(), main = main_, generation](std::function<void(QVTDoodleSocketManager&)> f) {
        // The weak pointer is locked on the main executor, never on the I/O thread. Otherwise that
        // thread could drop the last reference and run the destructor, which would have it join
        // itself.
        main->post([weak, generation, f = std::move(f)] {
            auto self = weak.lock();
            // Checked when the event runs, not when it is posted, because the connection may have
            // been replaced while the event waited.
            if (!self || self->generation_ != generation) return;
            f(*self);
        });
    };
    conn->onConnected = [toMain, generation] {
        toMain([generation](QVTDoodleSocketManager& s) { s.connectionEstablished(generation); });
    };
    conn->onLost = [toMain, generation](QVTError error) {
        toMain([generation, error](QVTDoodleSocketManager& s) { s.connectionLost(generation, error); });
    };
    conn->onBytes = [toMain, generation](DoodleBytes bytes) {
        toMain([generation, bytes = std::move(bytes)](QVTDoodleSocketManager& s) { s.bytesReceived(generation, bytes); });
    };
    connection_ = conn;
    WB_LOG_INFO("doodleSocket Connect :{}:{}", tcpUrl, port);
    // The host is copied into the task, so the I/O thread never reads tcpUrl, which the main side
    // may change.
    asio::post(net_->io, [conn, host = tcpUrl, port] { conn->start(host, std::to_string(port)); });
    WB_LOG_INFO("QVTDoodleSocketManager createSocket doodleURL: {}", tcpUrl);

    auto& clk = clock();
    cancelConnectTimeout();
    // Covers resolving and connecting; connectionEstablished() cancels it.
    connectTimeout_ = clk.schedule(clk.now() + kConnectTimeout, main_, [weak = weak_from_this(), generation] {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        // The timer has fired, so its id is forgotten before connectionLost() cancels what is
        // still pending.
        self->connectTimeout_.reset();
        self->connectionLost(generation, socketError(3, "Attempt to connect to host timed out"));
    });
    cancelEntryGuard();
    // Counts from the start of connect(), not from the established connection, and ends only with
    // the entry acknowledgement or a loss. If connecting takes 15 s, the server has 10 s left to
    // answer the entry.
    entryGuard_ = clk.schedule(clk.now() + kEntryGuard, main_, [weak = weak_from_this(), generation] {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        self->entryGuard_.reset();
        WB_LOG_INFO("QVTDoodleSocketManager reconnectIfTimeout");
        // Code 1000 lets the delegate tell an unanswered entry from the socket errors 1, 3 and 7.
        self->connectionLost(generation, QVTError("timeout", kTimeoutErrorCode));
    });
}

void QVTDoodleSocketManager::connectionEstablished(std::uint64_t generation) {
    cancelConnectTimeout();
    WB_LOG_INFO("QVTDoodleSocketManager 涂鸦信道连接成功 didConnectToHost:{} port:{}", tcpUrl, tcpPort);
    auto keep = shared_from_this();
    // The delegate hears first, so changes it makes here to roomId, roomType or userId still go
    // into the entry request below.
    if (auto d = delegate()) d->doodleSocketDidConnect();
    // The delegate may have disconnected or reconnected inside the callback; a heartbeat and an
    // entry for the old connection must not follow.
    if (generation_ != generation) return;
    startHeartbeat();
    requestEntryRoom();
}

// Common end for socket errors and both timeouts. The first to arrive bumps generation_, so any
// later one for the same connection returns at the check and the delegate is told once.
void QVTDoodleSocketManager::connectionLost(std::uint64_t generation, std::optional<QVTError> error) {
    if (generation_ != generation) return;
    WB_LOG_INFO("QVTDoodleSocketManager 涂鸦信道断开链接 url:{} withError:{}", tcpUrl,
                error ? error->localizedDescription() : std::string("(null)"));
    cancelEntryGuard();
    cancelConnectTimeout();
    // A partial packet left in the decoder would otherwise be joined to the first bytes of the
    // next connection.
    decoder_.resetBuffer();
    // Nothing of a lost connection keeps running: no heartbeat, no socket.
    stopHeartbeat();
    closeSocket();
    connectStatus_ = -1;
    // State is fully reset before the delegate is called, so it may call connect() straight from
    // the callback. Bumping the generation after the call would invalidate that new connection.
    ++generation_;
    auto keep = shared_from_this();
    if (auto d = delegate()) d->doodleSocketDidDisConnect(error);
}

void QVTDoodleSocketManager::disconnect() {
    WB_LOG_INFO("QVTDoodleSocketManager disconnect");
    cancelEntryGuard();
    cancelConnectTimeout();
    decoder_.resetBuffer();
    stopHeartbeat();
    // With no connection there is no loss to report, so a repeated disconnect() stays silent.
    if (!connection_) return;
    closeSocket();
    connectStatus_ = -1;
    // The loss reaches the delegate afterwards, as a socket's own end would.
    main_->post([weak = weak_from_this()] {
        // No generation is checked here, since the increment that follows the post would make this
        // notice drop itself.
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->doodleSocketDidDisConnect(std::nullopt);
    });
    ++generation_;
}

// Closes on the I/O thread, where the connection is used. Handing over the pointer keeps the
// connection alive until then, and with connection_ empty further writes are dropped at once. The
// generation is left to the caller.
void QVTDoodleSocketManager::closeSocket() {
    if (!connection_) return;
    asio::post(net_->io, [c = std::move(connection_)] { c->close(); });
    connection_.reset();
}

void QVTDoodleSocketManager::bytesReceived(std::uint64_t generation, const DoodleBytes& bytes) {
    if (generation_ != generation) return;
    // Delegate calls made during decoding may release the session's other owners; this reference
    // keeps the decoder alive until decodeData() returns.
    auto keep = shared_from_this();
    decoder_.decodeData(bytes, this);
}

// Arms a one-shot timer that rearms itself after each beat, so the first beat goes out 5 s after
// connecting. Stopping first ensures that two timers never run side by side.
void QVTDoodleSocketManager::startHeartbeat() {
    stopHeartbeat();
    auto& clk = clock();
    heartbeatTimer_ = clk.schedule(clk.now() + kHeartbeatInterval, main_, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->heartbeatTimer_.reset();
        self->socketWriteData(DoodleHeartbeatMessage::init().sendData);
        self->startHeartbeat();
    });
}

void QVTDoodleSocketManager::stopHeartbeat() {
    if (heartbeatTimer_) clock().cancel(*heartbeatTimer_);
    heartbeatTimer_.reset();
}

void QVTDoodleSocketManager::cancelEntryGuard() {
    if (entryGuard_) clock().cancel(*entryGuard_);
    entryGuard_.reset();
}

void QVTDoodleSocketManager::cancelConnectTimeout() {
    if (connectTimeout_) clock().cancel(*connectTimeout_);
    connectTimeout_.reset();
}

// All outgoing messages pass through here. The frame is checked before the connection, so a
// malformed one is counted in refusedWrites_ even while disconnected. A frame without a connection
// is dropped, not kept for the next one.
void QVTDoodleSocketManager::socketWriteData(const DoodleBytes& bytes) {
    if (!doodleFrameLengthMatches(bytes) || bytes.size() < QVTDoodlePacketDecoder::kMinPacketLength ||
        bytes.size() > QVTDoodlePacketDecoder::kMaxPacketLength) {
        ++refusedWrites_;
        WB_LOG_ERROR("QVTXPSocketManager 数据格式长度error: frame of {} bytes refused (internal error)", bytes.size());
        return;
    }
    if (!connection_) {
        WB_LOG_DEBUG("QVTXPSocketManager no connection, {} bytes dropped", bytes.size());
        return;
    }
    // The bytes are copied because the task runs later on the I/O thread, when the caller's buffer
    // may be gone.
    asio::post(net_->io, [c = connection_, bytes] { c->write(bytes); });
}

void QVTDoodleSocketManager::requestEntryRoom() {
    // Reads the fields at the time of the call, so an entry repeated through connect() carries
    // their current values.
    socketWriteData(DoodleEntryMessage::initWithRoomId(roomId, 2, roomType, userId).sendData);
}

void QVTDoodleSocketManager::requestLaserMessageWithUserId(std::int32_t uid, const std::string& pageTypeId,
                                                           const QVTMouseMoveData& mouseMoveData) {
    socketWriteData(DoodleLaserMessageSend::initWithUserId(uid, pageTypeId, mouseMoveData).sendData);
}

void QVTDoodleSocketManager::requestDynamicDoodleSendWithDestinationUserId(std::int32_t destinationUserId,
                                                                           std::int32_t doodleCmd,
                                                                           const std::string& pageTypeId,
                                                                           const QVTLineObject& line) {
    socketWriteData(DoodleDynamicMessageSend::initWithDestinationUserId(destinationUserId, doodleCmd, pageTypeId, line).sendData);
}

void QVTDoodleSocketManager::requestDynamicDoodleVokeSendWithDestinationUserId(std::int32_t destinationUserId,
                                                                               std::int32_t doodleCmd,
                                                                               const std::string& pageTypeId,
                                                                               const QVTLineObject& line) {
    socketWriteData(DoodleDynamicMessageSend::initWithVokeDestinationUserId(destinationUserId, doodleCmd, pageTypeId,
                                                                            line, line.drawFlag)
                        .sendData);
}

void QVTDoodleSocketManager::sendSquareDataWithDestinationUserId(std::int32_t destinationUserId,
                                                                 std::int32_t doodleCmd, const std::string& pageTypeId,
                                                                 const QVTLineObject& line) {
    // Squares travel as ordinary dynamic lines; only doodleCmd and the line's own fields can set
    // them apart.
    requestDynamicDoodleSendWithDestinationUserId(destinationUserId, doodleCmd, pageTypeId, line);
}

void QVTDoodleSocketManager::sendCompassDataWithDestinationUserId(std::int32_t destinationUserId,
                                                                  std::int32_t doodleCmd,
                                                                  const std::string& pageTypeId,
                                                                  const QVTLineObject& line) {
    requestDynamicDoodleSendWithDestinationUserId(destinationUserId, doodleCmd, pageTypeId, line);
}

void QVTDoodleSocketManager::requestStaticDoodleCmdSendFromTeacherWithPageTypeId(const std::string& pageTypeId,
                                                                                 std::int32_t pageId) {
    // The request names teacherId, not the local user, so teacherId must be set beforehand.
    socketWriteData(DoodleStaticMessageCmdSend::initWithUserId(teacherId, pageTypeId, pageId).sendData);
}

void QVTDoodleSocketManager::requestStaticDoodleDataSendWithResultId(std::int32_t resultId, std::int32_t uid,
                                                                     std::int32_t msgCount,
                                                                     const std::string& pageTypeId,
                                                                     std::int32_t pageId,
                                                                     const std::vector<QVTLinePtr>& lineList) {
    if (lineList.empty()) {
        // An empty page is answered with a packet without lines only if resultId is not 0; with 0
        // nothing is sent.
        if (resultId != 0)
            socketWriteData(DoodleStaticMessageSend::initWithResultId(resultId, uid, msgCount, pageTypeId, pageId, {}).sendData);
        return;
    }
    // Sizes add up record by record, so the chunk need not be encoded again for every line.
    const std::size_t base =
        DoodleStaticMessageSend::initWithResultId(resultId, uid, msgCount, pageTypeId, pageId, {}).sendData.size();
    std::vector<QVTLinePtr> chunk;
    // base is the size of a packet without lines, so size tracks what the current chunk would
    // encode to.
    std::size_t size = base;
    for (std::size_t i = 0; i < lineList.size(); ++i) {
        const auto& line = lineList[i];
        if (!line) continue;
        chunk.push_back(line);
        size += DoodleDynamicMessage::encode(*line, line->pageTypeId).size();
        // The test follows the append, so a packet may exceed the limit by part of its last line,
        // and a single large line still goes out. With a base of 50 and lines of 1000 bytes, 30
        // lines make 30050 and stay, the 31st makes 31050 and sends the chunk.
        if (size >= kStaticChunkBytes || i + 1 == lineList.size()) {
            socketWriteData(
                DoodleStaticMessageSend::initWithResultId(resultId, uid, msgCount, pageTypeId, pageId, chunk).sendData);
            chunk.clear();
            size = base;
        }
    }
}

void QVTDoodleSocketManager::addOtherUser(const DoodleUserModel& user) {
    // Users are matched by userId alone; adding a known id again keeps the earlier record, even if
    // other fields differ.
    if (!containsUse(user)) userList.push_back(user);
}

void QVTDoodleSocketManager::removeOtherUser(const DoodleUserModel& user) {
    for (auto it = userList.begin(); it != userList.end(); ++it)
        if (it->userId == user.userId) {
            userList.erase(it);
            // Returning at once matters, because erase() invalidates the iterator the loop would
            // advance.
            return;
        }
}

bool QVTDoodleSocketManager::containsUse(const DoodleUserModel& user) const {
    for (const auto& u : userList)
        if (u.userId == user.userId) return true;
    return false;
}

namespace {
// Parses the packet as message type M and passes it to f. A packet that does not parse is logged
// and dropped, and the connection goes on.
template <class M, class F>
void deliver(DoodleByteView packet, std::int32_t cmd, F&& f) {
    auto m = M::initWithReceivedStream(packet);
    if (!m) {
        WB_LOG_ERROR("涂鸦信道 message {} dropped: {}", cmd, m.error()->localizedDescription());
        return;
    }
    f(*m);
}
}  // namespace

// Called by the decoder for a whole packet. The command is read first and selects the message type
// to parse; packets with an unreadable header or an unlisted command are ignored without a log
// entry.
void QVTDoodleSocketManager::packetDecoderDidDecode(DoodleByteView packet) {
    std::int32_t cmd = 0;
    if (!DoodleMessageReader::readStreamData(packet, [&](std::int32_t, std::int32_t c) { cmd = c; })) return;
    // One strong reference serves the whole dispatch, so the delegate cannot vanish between the
    // null test and the call.
    auto d = delegate();
    switch (cmd) {
        case kDoodleCmdPermissionAck:
            deliver<DoodlePermissionMessageAck>(packet, cmd, [&](auto& m) { if (d) d->doodlePermissionAck(m); });
            break;
        case kDoodleCmdDynamicAck:
            deliver<DoodleDynamicMessageAck>(packet, cmd, [&](auto& m) { if (d) d->doodleDynamicAck(m); });
            break;
        case kDoodleCmdStaticAnswer:
            deliver<DoodleStaticMessageReceive>(packet, cmd, [&](auto& m) { if (d) d->doodleStaticDataMessageReceive(m); });
            break;
        case kDoodleCmdEntryAck:
            deliver<DoodleEntryMessageAck>(packet, cmd, [&](auto& m) {
                // An acknowledgement that parses ends the guard whatever result it carries, and
                // also without a delegate; judging the result is left to the delegate.
                cancelEntryGuard();
                if (d) d->doodleEntryRoomAck(m);
            });
            break;
        case kDoodleCmdLeaveAck:
            deliver<DoodleLeaveRoomMessageAck>(packet, cmd, [&](auto& m) {
                decoder_.resetBuffer();
                // disconnect() only posts its loss notice, so the delegate gets the leave
                // acknowledgement first and doodleSocketDidDisConnect afterwards.
                disconnect();
                if (d) d->doodleLeaveRoomAck(m);
            });
            break;
        case kDoodleCmdServerStaticRequest:
            deliver<DoodleStaticMessageSeverCmdSend>(packet, cmd, [&](auto& m) { if (d) d->doodleStaticSeverCmdSend(m); });
            break;
        case kDoodleCmdPermissionNoti:
            deliver<DoodlePermissionMessageNoti>(packet, cmd, [&](auto& m) { if (d) d->doodlePermissionNoti(m); });
            break;
        case kDoodleCmdDynamicNoti:
            deliver<DoodleDynamicMessageNoti>(packet, cmd, [&](auto& m) { if (d) d->doodleDynamicNoti(m); });
            break;
        case kDoodleCmdLoginOtherDevice:
            deliver<DoodleLoginOtherDeviceMessageNoti>(packet, cmd, [&](auto& m) { if (d) d->doodleLoginOnOtherDeviceNoti(m); });
            break;
        case kDoodleCmdLaserNoti:
            deliver<DoodleLaserMessageNoti>(packet, cmd, [&](auto& m) { if (d) d->doodleLaserNoti(m); });
            break;
        case kDoodleCmdStaticSync:
            deliver<DoodleStaticSyscMessageReceive>(packet, cmd, [&](auto& m) { if (d) d->doodleStaticDataSyscMessageReceive(m); });
            break;
        case kDoodleCmdOtherEntry:
            deliver<DoodleOtherEntryMessageNoti>(packet, cmd, [&](auto& m) { if (d) d->doodleEntryRoomNoti(m); });
            break;
        case kDoodleCmdOtherLeave:
            deliver<DoodleLeaveRoomMessageNoti>(packet, cmd, [&](auto& m) { if (d) d->doodleLeaveRoomNoti(m); });
            break;
        default:
            break;
    }
}

// Only reports the error; the connection is neither closed nor restarted here, so the reaction is
// up to the delegate.
void QVTDoodleSocketManager::packetDecoderDecodeError() {
    WB_LOG_ERROR("涂鸦信道--------->数据解析错误");
    if (auto d = delegate()) d->doodleDecodeDataError();
}

}  // namespace qvt
