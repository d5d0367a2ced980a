#include "SocketIO/WebSocket.h"

#include "Platform/Net/AsioConnect.h"

#include "SocketIO/detail/Network.h"
#include "SocketIO/detail/WebSocketFrames.h"

#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/SerialExecutor.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/http.hpp>

#include <deque>
#include <mutex>
#include <algorithm>
#include <array>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <random>
#include <sys/socket.h>

namespace qvt {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// Inbox blocks beyond what an inbox keeps, kept for the next burst of any socket (up to a bound):
// a block given back to the heap after a burst went back to the system, and the next burst's
// copies faulted it in again page by page on the network thread.
class SpareBlocks {
public:
    static constexpr std::size_t kKept = 48;
    static constexpr std::size_t kBlock = 64 * 1024;

    static SpareBlocks& shared() {
        static auto* spares = new SpareBlocks();
        return *spares;
    }
    // An empty block, with its memory when one is kept.
    std::string take() {
        std::lock_guard lock(mutex_);
        if (blocks_.empty()) return {};
        std::string block = std::move(blocks_.back());
        blocks_.pop_back();
        return block;
    }
    void give(std::string block) {
        // A block made for one huge payload is not kept.
        if (block.capacity() > kBlock) return;
        block.clear();
        std::lock_guard lock(mutex_);
        if (blocks_.size() < kKept) blocks_.push_back(std::move(block));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> blocks_;
};

}  // namespace

struct QVTWebSocket::Shared : std::enable_shared_from_this<QVTWebSocket::Shared> {
    enum class Kind : std::uint8_t { connect, text, binary, disconnect, disconnectWithError };

    // What the network thread gathered for the owner's queue: entries in order, their payloads back
    // to back in blocks that never move once written. Two of these take turns (pending and current),
    // so a burst of frames costs one hand-over and, once warm, no allocation.
    struct Inbox {
        static constexpr std::size_t kBlock = SpareBlocks::kBlock;
        // Blocks a drained inbox keeps for the next burst.
        static constexpr std::size_t kKeptBlocks = 16;

        struct Entry {
            Kind kind;
            std::uint32_t block;
            std::size_t offset;
            std::size_t size;
        };
        std::vector<Entry> entries;
        std::vector<std::string> blocks;
        std::size_t used = 0;  // blocks written to so far

        void add(Kind kind, std::string_view payload) {
            if (used == 0 || blocks[used - 1].capacity() - blocks[used - 1].size() < payload.size()) {
                if (used == blocks.size()) blocks.push_back(SpareBlocks::shared().take());
                auto& fresh = blocks[used++];
                fresh.clear();
                fresh.reserve(std::max(kBlock, payload.size()));
            }
            auto& block = blocks[used - 1];
            entries.push_back(Entry{kind, static_cast<std::uint32_t>(used - 1), block.size(), payload.size()});
            block.append(payload);
        }
        std::string_view payload(const Entry& e) const {
            return std::string_view(blocks[e.block]).substr(e.offset, e.size);
        }
        bool empty() const { return entries.empty(); }
        void clear() {
            entries.clear();
            used = 0;
            while (blocks.size() > kKeptBlocks) {
                SpareBlocks::shared().give(std::move(blocks.back()));
                blocks.pop_back();
            }
            for (auto& block : blocks) {
                // A block made for one huge payload is not kept.
                if (block.capacity() > kBlock) block = std::string();
                else block.clear();
            }
        }
    };

    ExecutorPtr queue;
    // The same queue when it can run a short drain on the network thread itself.
    std::shared_ptr<SerialExecutor> serialQueue;
    std::mutex mutex;
    std::weak_ptr<QVTWebSocketDelegate> delegate;
    // Counts changes of `delegate`, so a drain re-reads it only after one, not per message.
    std::atomic<std::uint64_t> delegateChanges{0};
    std::weak_ptr<QVTWebSocket> owner;
    std::atomic<bool> connected{false};
    Inbox pending;
    bool scheduled = false;

    // Queues a delegate call for the owner's queue; dropped when the socket or its delegate is gone.
    void deliver(Kind kind, std::string_view payload = {}) {
        std::size_t count = 0;
        {
            std::lock_guard lock(mutex);
            pending.add(kind, payload);
            if (scheduled) return;
            scheduled = true;
            count = pending.entries.size();
        }
        schedule(count);
    }

    // Adds what `fill` puts in the inbox, under one lock.
    template <class Fill>
    void deliverMany(Fill&& fill) {
        std::size_t count = 0;
        {
            std::lock_guard lock(mutex);
            const std::size_t before = pending.entries.size();
            fill(pending);
            if (pending.entries.size() == before || scheduled) return;
            scheduled = true;
            count = pending.entries.size();
        }
        schedule(count);
    }

    // A few calls (an acknowledgement, a pong) run at once on this thread when the owner's queue is
    // idle, instead of waking its thread: one wake-up less on the way of each answer. A burst still
    // goes over to the queue, so its decoding keeps a thread of its own.
    static constexpr std::size_t kRunHereAtMost = 4;
    void schedule(std::size_t count) {
        auto self = shared_from_this();
        if (count <= kRunHereAtMost && serialQueue && serialQueue->runHereIfIdle([&] { self->drain(); })) return;
        queue->post([self = std::move(self)] { self->drain(); });
    }

    // Runs the gathered calls a slice at a time: tasks queued meanwhile on the owner's queue (the
    // release of packets already handled above all) run between slices, so a long burst does not
    // pile up memory before any of it is given back.
    void drain() {
        if (position == current.entries.size()) {
            current.clear();
            position = 0;
            std::lock_guard lock(mutex);
            std::swap(current, pending);
            scheduled = false;
        }
        auto socket = owner.lock();
        std::shared_ptr<QVTWebSocketDelegate> first;
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(mutex);
            first = delegate.lock();
            seen = delegateChanges.load(std::memory_order_relaxed);
        }
        if (socket && first) first->websocketWillReceiveBatch(*socket);
        const std::size_t end = std::min(current.entries.size(), position + kSlice);
        std::shared_ptr<QVTWebSocketDelegate> d = first;
        while (position < end) {
            const auto& entry = current.entries[position++];
            // A delegate call may set another delegate (or none): the next message goes to it.
            if (delegateChanges.load(std::memory_order_acquire) != seen) {
                std::lock_guard lock(mutex);
                d = delegate.lock();
                seen = delegateChanges.load(std::memory_order_relaxed);
            }
            if (!socket || !d) {
                position = current.entries.size();
                break;
            }
            const auto payload = current.payload(entry);
            switch (entry.kind) {
            case Kind::connect:
                d->websocketDidConnect(*socket);
                break;
            case Kind::text:
                d->websocketDidReceiveMessage(*socket, payload);
                break;
            case Kind::binary:
                d->websocketDidReceiveData(*socket, payload);
                break;
            case Kind::disconnect:
                d->websocketDidDisconnect(*socket, std::nullopt);
                break;
            case Kind::disconnectWithError:
                d->websocketDidDisconnect(*socket, std::string(payload));
                break;
            }
        }
        if (socket && first) first->websocketDidReceiveBatch(*socket);
        if (position < current.entries.size()) queue->post([self = shared_from_this()] { self->drain(); });
    }

    static constexpr std::size_t kSlice = 128;
    // On the owner's queue only: the calls being run and how far they got.
    Inbox current;
    std::size_t position = 0;
};

struct QVTWebSocket::Transport {
    virtual ~Transport() = default;
    virtual void start() = 0;
    virtual void send(bool text, std::string data) = 0;
    virtual void close() = 0;
    virtual void abort() = 0;
};

namespace {

constexpr TimeInterval kCloseGrace = 5.0;

// The opening handshake goes through Beast's HTTP; frames are read and written here, straight from
// and to large buffers, so a burst of small messages costs one read and one hand-over per chunk.
template <bool TLS>
class Session final : public QVTWebSocket::Transport, public std::enable_shared_from_this<Session<TLS>> {
public:
    // The network context's own executor type rather than the type-erased default: each read
    // copied and destroyed an erased executor, a measurable share of the receive path.
    using TCPStream = beast::basic_stream<tcp, asio::io_context::executor_type, beast::unlimited_rate_policy>;
    using Stream = std::conditional_t<TLS, beast::ssl_stream<TCPStream>, TCPStream>;

    Session(detail::ParsedURL url, std::shared_ptr<ssl::context> tls, std::shared_ptr<QVTWebSocket::Shared> shared)
        : io_(detail::networkContext()), resolver_(io_), tls_(std::move(tls)), url_(std::move(url)),
          shared_(std::move(shared)) {
        if constexpr (TLS) stream_ = std::make_unique<Stream>(io_, *tls_);
        else stream_ = std::make_unique<Stream>(io_);
    }

    void start() override {
        // An address needs no lookup: connecting at once saves a hop through the resolver's thread.
        beast::error_code numeric;
        auto direct = resolver_.resolve(url_.host, url_.port,
                                        tcp::resolver::numeric_host | tcp::resolver::numeric_service, numeric);
        if (!numeric) return onResolve(numeric, std::move(direct));
        resolver_.async_resolve(url_.host, url_.port,
                                [self = this->shared_from_this()](beast::error_code ec, tcp::resolver::results_type r) {
                                    self->onResolve(ec, std::move(r));
                                });
    }

    // Any thread: frames leave in the order they were handed in.
    void send(bool text, std::string data) override {
        std::lock_guard lock(writeMutex_);
        if (finished_ || closing_) return;
        queueFrameLocked(text ? detail::WebSocketOpcode::text : detail::WebSocketOpcode::binary, data);
    }

    void close() override {
        {
            std::lock_guard lock(writeMutex_);
            if (finished_ || closing_) return;
            closing_ = true;
            if (handshakeDone_) {
                sendCloseLocked({});
                return;
            }
        }
        abort();
    }

    void abort() override {
        aborted_ = true;
        resolver_.cancel();
        {
            // A sender on another thread may be using the descriptor.
            std::lock_guard lock(writeMutex_);
            beast::error_code ec;
            socket().close(ec);
        }
        finish(std::nullopt);
    }

private:
    typename TCPStream::socket_type& socket() { return beast::get_lowest_layer(*stream_).socket(); }

    void onResolve(beast::error_code ec, tcp::resolver::results_type results) {
        if (ec) return fail(ec, "resolve");
        asyncConnectThroughHook(socket(), results, [self = this->shared_from_this()](beast::error_code e, const tcp::endpoint&) {
            self->onConnect(e);
        });
    }

    void onConnect(beast::error_code ec) {
        if (ec) return fail(ec, "connect");
        socket().set_option(tcp::no_delay(true), ec);
        if constexpr (TLS) {
            auto& stream = *stream_;
            boost::system::error_code addrEc;
            asio::ip::make_address(url_.host, addrEc);
            // Server name indication only for names; addresses are checked against the certificate.
            if (addrEc && !SSL_set_tlsext_host_name(stream.native_handle(), url_.host.c_str())) {
                return fail(beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()),
                            "tls");
            }
            stream.set_verify_callback(ssl::host_name_verification(url_.host));
            stream.async_handshake(ssl::stream_base::client,
                                   [self = this->shared_from_this()](beast::error_code e) { self->onTLS(e); });
        } else {
            upgrade();
        }
    }

    void onTLS(beast::error_code ec) {
        if (ec) return fail(ec, "tls");
        upgrade();
    }

    void upgrade() {
        unsigned char nonce[16];
        {
            std::lock_guard lock(writeMutex_);
            randomBytesLocked(nonce, sizeof nonce);
        }
        unsigned char encoded[25];
        EVP_EncodeBlock(encoded, nonce, sizeof nonce);
        key_.assign(reinterpret_cast<const char*>(encoded), 24);
        const std::string host = url_.host.find(':') != std::string::npos ? "[" + url_.host + "]" : url_.host;
        request_ = {};
        request_.method(http::verb::get);
        request_.target(url_.target);
        request_.version(11);
        request_.set(http::field::host, host + ":" + url_.port);
        request_.set(http::field::upgrade, "websocket");
        request_.set(http::field::connection, "Upgrade");
        request_.set(http::field::sec_websocket_key, key_);
        request_.set(http::field::sec_websocket_version, "13");
        request_.set(http::field::user_agent, "QVTLiveUI");
        http::async_write(*stream_, request_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->fail(ec, "handshake");
            self->response_.emplace();
            self->response_->body_limit(64 * 1024);
            http::async_read(*self->stream_, self->in_, *self->response_,
                             [self](beast::error_code e, std::size_t) { self->onHandshake(e); });
        });
    }

    void onHandshake(beast::error_code ec) {
        if (ec) return fail(ec, "handshake");
        if (finished_) return;
        const auto& res = response_->get();
        const auto connection = res[http::field::connection];
        const bool upgraded = res.result() == http::status::switching_protocols &&
                              beast::iequals(res[http::field::upgrade], "websocket") &&
                              http::token_list(connection).exists("upgrade") &&
                              res[http::field::sec_websocket_accept] == detail::webSocketAccept(key_);
        if (!upgraded) {
            return finish("handshake: the server did not accept the WebSocket (HTTP " +
                          std::to_string(res.result_int()) + ")");
        }
        response_.reset();
        {
            std::lock_guard lock(writeMutex_);
            handshakeDone_ = true;
        }
        shared_->connected = true;
        shared_->deliver(QVTWebSocket::Shared::Kind::connect);
        // Frames the server sent right behind its answer are already here.
        if (!readFrames()) return;
        read();
        std::lock_guard lock(writeMutex_);
        startWritingLocked();
    }

    void read() {
        stream_->async_read_some(in_.prepare(kReadChunk), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
            self->in_.commit(n);
            self->onRead(ec);
        });
    }

    void onRead(beast::error_code ec) {
        if (finished_) return;
        // Whatever arrived is still read, even when the stream ended right behind it.
        if (!readFrames()) return;
        if (ec) {
            // The peer may drop the connection once the closing handshake is under way.
            if (closeSent_ || frames_.closed()) return finish(std::nullopt);
            return fail(ec, "read");
        }
        read();
    }

    // Delivers the whole messages in the buffer; false once reading is over.
    bool readFrames() {
        const auto data = in_.data();
        const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
        std::string error;
        std::size_t used = 0;
        bool closeReceived = false;
        std::string closePayload;
        shared_->deliverMany([&](QVTWebSocket::Shared::Inbox& inbox) {
            used = frames_.read(bytes, [&](detail::WebSocketOpcode op, std::string_view payload) {
                switch (op) {
                case detail::WebSocketOpcode::text:
                    inbox.add(QVTWebSocket::Shared::Kind::text, payload);
                    break;
                case detail::WebSocketOpcode::binary:
                    inbox.add(QVTWebSocket::Shared::Kind::binary, payload);
                    break;
                case detail::WebSocketOpcode::ping: {
                    std::lock_guard lock(writeMutex_);
                    queueFrameLocked(detail::WebSocketOpcode::pong, payload);
                    break;
                }
                case detail::WebSocketOpcode::close:
                    closeReceived = true;
                    closePayload.assign(payload.substr(0, 2));
                    break;
                default:
                    break;
                }
            }, error);
        });
        in_.consume(used);
        if (!error.empty()) {
            fail(beast::error_code(), ("read: " + error).c_str());
            return false;
        }
        if (!closeReceived) return true;
        if (closeSent_) {
            finish(std::nullopt);
        } else {
            // Answer the server's close; the connection ends once the answer is out.
            std::lock_guard lock(writeMutex_);
            closing_ = true;
            sendCloseLocked(closePayload);
        }
        return false;
    }

    // Masks and the handshake key come from the system's strong source, drawn a block at a time.
    void randomBytesLocked(unsigned char* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (randomUsed_ == random_.size()) {
                if (RAND_bytes(random_.data(), static_cast<int>(random_.size())) != 1) {
                    // Without the strong source, still never the same key twice in a row.
                    std::random_device device;
                    for (auto& b : random_) b = static_cast<unsigned char>(device());
                }
                randomUsed_ = 0;
            }
            out[i] = random_[randomUsed_++];
        }
    }

    // With writeMutex_ held, on any thread.
    void queueFrameLocked(detail::WebSocketOpcode op, std::string_view payload) {
        std::string frame;
        frame.reserve(payload.size() + 14);
        std::uint32_t mask;
        randomBytesLocked(reinterpret_cast<unsigned char*>(&mask), sizeof mask);
        detail::appendClientFrame(frame, op, payload, mask);
        if constexpr (!TLS) {
            // Nothing in flight: the caller's thread writes the frame itself, so a message sent
            // while the socket is idle costs no wake-up of the network thread. A close goes the
            // usual way: its written end is what finishes the closing handshake.
            if (op != detail::WebSocketOpcode::close && handshakeDone_ && !writing_ && writes_.empty() && !finished_) {
                const auto sent = ::send(socket().native_handle(), frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (sent == static_cast<ssize_t>(frame.size())) return;
                // What did not fit goes the usual way; an error is the network thread's to report.
                if (sent > 0) frame.erase(0, static_cast<std::size_t>(sent));
            }
        }
        writes_.push_back(std::move(frame));
        startWritingLocked();
    }

    // With writeMutex_ held: starts the write of the queued frames unless one is under way.
    void startWritingLocked() {
        if (!handshakeDone_ || writing_ || writes_.empty() || finished_) return;
        writing_ = true;
        if (io_.get_executor().running_in_this_thread()) {
            writeNextLocked();
            return;
        }
        asio::post(io_, [self = this->shared_from_this()] {
            std::lock_guard lock(self->writeMutex_);
            self->writeNextLocked();
        });
    }

    void sendCloseLocked(std::string_view payload) {
        if (closeSent_ || finished_) return;
        closeSent_ = true;
        std::string normal;
        if (payload.empty()) {
            normal = {static_cast<char>(1000 >> 8), static_cast<char>(1000 & 0xFF)};
            payload = normal;
        }
        queueFrameLocked(detail::WebSocketOpcode::close, payload);
    }

    // Network thread, writeMutex_ held, writing_ set.
    void writeNextLocked() {
        if (writes_.empty() || finished_) {
            writing_ = false;
            if (finished_) writes_.clear();
            return;
        }
        asio::async_write(*stream_, asio::buffer(writes_.front()),
                          [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
    }

    void onWrite(beast::error_code ec) {
        {
            std::lock_guard lock(writeMutex_);
            writing_ = false;
            if (finished_) {
                writes_.clear();
                return;
            }
            if (!ec) {
                writes_.pop_front();
                if (!writes_.empty()) {
                    writing_ = true;
                    writeNextLocked();
                    return;
                }
            }
        }
        if (ec) return fail(ec, "write");
        // Both closes exchanged: nothing more comes.
        if (closeSent_ && frames_.closed()) finish(std::nullopt);
    }

    void fail(beast::error_code ec, const std::string& what) {
        if (aborted_ || closing_ || ec == asio::error::operation_aborted) return finish(std::nullopt);
        finish(ec ? what + ": " + ec.message() : what);
    }

    void finish(std::optional<std::string> error) {
        if (finished_) return;
        {
            std::lock_guard lock(writeMutex_);
            finished_ = true;
            // A write in flight still owns the front buffer until its handler runs.
            if (!writing_) writes_.clear();
            beast::error_code ec;
            socket().close(ec);
        }
        shared_->connected = false;
        if (error) shared_->deliver(QVTWebSocket::Shared::Kind::disconnectWithError, *error);
        else shared_->deliver(QVTWebSocket::Shared::Kind::disconnect);
    }

    static constexpr std::size_t kReadChunk = 64 * 1024;

    asio::io_context& io_;
    tcp::resolver resolver_;
    std::shared_ptr<ssl::context> tls_;
    std::unique_ptr<Stream> stream_;
    detail::ParsedURL url_;
    std::shared_ptr<QVTWebSocket::Shared> shared_;
    std::array<unsigned char, 256> random_{};
    std::size_t randomUsed_ = sizeof random_;
    std::string key_;
    http::request<http::empty_body> request_;
    std::optional<http::response_parser<http::string_body>> response_;
    beast::flat_buffer in_;
    detail::WebSocketFrameReader frames_;
    // Guards the write side, which any thread may drive: the queue, the flags below that senders
    // read, the mask source and the descriptor's close. The network thread alone changes the flags.
    std::mutex writeMutex_;
    std::deque<std::string> writes_;
    bool writing_ = false;
    bool handshakeDone_ = false;
    bool closing_ = false;
    bool closeSent_ = false;
    bool aborted_ = false;
    bool finished_ = false;
};

}  // namespace

QVTWebSocket::QVTWebSocket(std::string url, ExecutorPtr callbackQueue)
    : url_(std::move(url)), shared_(std::make_shared<Shared>()) {
    shared_->serialQueue = std::dynamic_pointer_cast<SerialExecutor>(callbackQueue);
    shared_->queue = std::move(callbackQueue);
}

std::shared_ptr<QVTWebSocket> QVTWebSocket::make(std::string url, ExecutorPtr callbackQueue) {
    std::shared_ptr<QVTWebSocket> socket(new QVTWebSocket(std::move(url), std::move(callbackQueue)));
    socket->shared_->owner = socket;
    return socket;
}

QVTWebSocket::~QVTWebSocket() {
    // A close already under way finishes its handshake (or its grace period) on its own.
    if (transport_ && !disconnectRequested_) asio::post(detail::networkContext(), [t = std::move(transport_)] { t->abort(); });
}

void QVTWebSocket::setDelegate(std::weak_ptr<QVTWebSocketDelegate> delegate) {
    std::lock_guard lock(shared_->mutex);
    shared_->delegate = std::move(delegate);
    shared_->delegateChanges.fetch_add(1, std::memory_order_release);
}

void QVTWebSocket::connect() {
    if (transport_) return;
    const auto parsed = detail::parseURL(url_);
    if (!parsed) {
        shared_->deliver(Shared::Kind::disconnectWithError, "Invalid WebSocket URL");
        return;
    }
    if (parsed->secure) {
        std::string error;
        auto ctx = detail::makeTLSContext(security_, selfSigned_, error);
        if (!ctx) {
            shared_->deliver(Shared::Kind::disconnectWithError, error);
            return;
        }
        transport_ = std::make_shared<Session<true>>(*parsed, std::move(ctx), shared_);
    } else {
        transport_ = std::make_shared<Session<false>>(*parsed, nullptr, shared_);
    }
    asio::post(detail::networkContext(), [t = transport_] { t->start(); });
}

void QVTWebSocket::disconnect() {
    if (!transport_) return;
    disconnectRequested_ = true;
    asio::post(detail::networkContext(), [t = transport_] { t->close(); });
    // A peer that never answers the closing handshake is dropped after a grace period.
    std::weak_ptr<Transport> weak = transport_;
    dispatchAfter(kCloseGrace, [weak] {
        if (auto t = weak.lock()) asio::post(detail::networkContext(), [t] { t->abort(); });
    }, shared_->queue);
}

void QVTWebSocket::abort() {
    if (transport_) asio::post(detail::networkContext(), [t = transport_] { t->abort(); });
}

void QVTWebSocket::writeString(std::string text) {
    if (transport_) transport_->send(true, std::move(text));
}

void QVTWebSocket::writeData(SocketBytes frame) {
    if (!transport_) return;
    transport_->send(false, std::string(frame.begin(), frame.end()));
}

bool QVTWebSocket::isConnected() const { return shared_->connected; }

}  // namespace qvt
