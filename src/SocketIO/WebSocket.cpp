#include "SocketIO/WebSocket.h"

#include "Platform/Net/AsioConnect.h"

#include "SocketIO/detail/Network.h"

#include "Platform/Runtime/Dispatch.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <mutex>
#include <openssl/ssl.h>

namespace qvt {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

struct QVTWebSocket::Shared : std::enable_shared_from_this<QVTWebSocket::Shared> {
    enum class Kind : std::uint8_t { connect, text, binary, disconnect, disconnectWithError };

    // What the network thread gathered for the owner's queue: entries in order, their payloads back
    // to back in one buffer. Two of these take turns, so a burst of frames costs one hand-over and
    // no allocation per frame.
    struct Inbox {
        struct Entry {
            Kind kind;
            std::size_t offset;
            std::size_t size;
        };
        std::vector<Entry> entries;
        std::string bytes;

        void add(Kind kind, std::string_view payload) {
            entries.push_back(Entry{kind, bytes.size(), payload.size()});
            bytes.append(payload);
        }
        std::string_view payload(const Entry& e) const { return std::string_view(bytes).substr(e.offset, e.size); }
        bool empty() const { return entries.empty(); }
        void clear() {
            entries.clear();
            bytes.clear();
        }
    };
    // A drained inbox keeps its buffer for the next burst unless a burst made it this big.
    static constexpr std::size_t kKeptCapacity = 1 << 20;

    ExecutorPtr queue;
    std::mutex mutex;
    std::weak_ptr<QVTWebSocketDelegate> delegate;
    std::weak_ptr<QVTWebSocket> owner;
    std::atomic<bool> connected{false};
    Inbox pending;
    Inbox spare;
    bool scheduled = false;

    // Queues a delegate call for the owner's queue; dropped when the socket or its delegate is gone.
    void deliver(Kind kind, std::string_view payload = {}) {
        {
            std::lock_guard lock(mutex);
            pending.add(kind, payload);
            if (scheduled) return;
            scheduled = true;
        }
        queue->post([self = shared_from_this()] { self->drain(); });
    }

    void drain() {
        Inbox batch;
        {
            std::lock_guard lock(mutex);
            batch = std::move(spare);
            spare = Inbox{};
            std::swap(batch, pending);
            scheduled = false;
        }
        auto socket = owner.lock();
        for (const auto& entry : batch.entries) {
            std::shared_ptr<QVTWebSocketDelegate> d;
            {
                std::lock_guard lock(mutex);
                d = delegate.lock();
            }
            if (!socket || !d) break;
            const auto payload = batch.payload(entry);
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
        batch.clear();
        if (batch.bytes.capacity() > kKeptCapacity) return;
        std::lock_guard lock(mutex);
        if (spare.bytes.capacity() < batch.bytes.capacity()) spare = std::move(batch);
    }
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

template <bool TLS>
class Session final : public QVTWebSocket::Transport, public std::enable_shared_from_this<Session<TLS>> {
public:
    // The network context's own executor type rather than the type-erased default: each read
    // copied and destroyed an erased executor, a measurable share of the receive path.
    using TCPStream = beast::basic_stream<tcp, asio::io_context::executor_type, beast::unlimited_rate_policy>;
    using Stream = std::conditional_t<TLS, websocket::stream<beast::ssl_stream<TCPStream>>, websocket::stream<TCPStream>>;

    Session(detail::ParsedURL url, std::shared_ptr<ssl::context> tls, std::shared_ptr<QVTWebSocket::Shared> shared)
        : io_(detail::networkContext()), resolver_(io_), tls_(std::move(tls)), url_(std::move(url)),
          shared_(std::move(shared)) {
        if constexpr (TLS) ws_ = std::make_unique<Stream>(io_, *tls_);
        else ws_ = std::make_unique<Stream>(io_);
    }

    void start() override {
        resolver_.async_resolve(url_.host, url_.port,
                                [self = this->shared_from_this()](beast::error_code ec, tcp::resolver::results_type r) {
                                    self->onResolve(ec, std::move(r));
                                });
    }

    void send(bool text, std::string data) override {
        if (finished_ || closing_) return;
        writes_.emplace_back(text, std::move(data));
        if (handshakeDone_ && !writing_) writeNext();
    }

    void close() override {
        if (finished_ || closing_) return;
        closing_ = true;
        if (!handshakeDone_) {
            abort();
            return;
        }
        if (!writing_) closeNow();
    }

    void abort() override {
        aborted_ = true;
        resolver_.cancel();
        beast::error_code ec;
        beast::get_lowest_layer(*ws_).socket().close(ec);
        finish(std::nullopt);
    }

private:
    void onResolve(beast::error_code ec, tcp::resolver::results_type results) {
        if (ec) return fail(ec, "resolve");
        asyncConnectThroughHook(
            beast::get_lowest_layer(*ws_).socket(), results,
            [self = this->shared_from_this()](beast::error_code e, const tcp::endpoint&) { self->onConnect(e); });
    }

    void onConnect(beast::error_code ec) {
        if (ec) return fail(ec, "connect");
        beast::get_lowest_layer(*ws_).socket().set_option(tcp::no_delay(true), ec);
        if constexpr (TLS) {
            auto& stream = ws_->next_layer();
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
        websocket::stream_base::timeout t{};
        t.handshake_timeout = websocket::stream_base::none();
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        ws_->set_option(t);
        ws_->set_option(websocket::stream_base::decorator(
            [](websocket::request_type& req) { req.set(beast::http::field::user_agent, "QVTLiveUI"); }));
        ws_->auto_fragment(false);
        const std::string host = url_.host.find(':') != std::string::npos ? "[" + url_.host + "]" : url_.host;
        ws_->async_handshake(host + ":" + url_.port, url_.target,
                             [self = this->shared_from_this()](beast::error_code e) { self->onHandshake(e); });
    }

    void onHandshake(beast::error_code ec) {
        if (ec) return fail(ec, "handshake");
        if (finished_) return;
        handshakeDone_ = true;
        shared_->connected = true;
        shared_->deliver(QVTWebSocket::Shared::Kind::connect);
        read();
        if (closing_) closeNow();
        else if (!writes_.empty()) writeNext();
    }

    void read() {
        ws_->async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (ec) {
            if (ec == websocket::error::closed) return finish(std::nullopt);
            return fail(ec, "read");
        }
        const auto data = buffer_.data();
        shared_->deliver(ws_->got_text() ? QVTWebSocket::Shared::Kind::text : QVTWebSocket::Shared::Kind::binary,
                         std::string_view(static_cast<const char*>(data.data()), data.size()));
        buffer_.consume(buffer_.size());
        read();
    }

    void writeNext() {
        if (writes_.empty() || finished_) return;
        writing_ = true;
        ws_->text(writes_.front().first);
        ws_->async_write(asio::buffer(writes_.front().second),
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
    }

    void onWrite(beast::error_code ec) {
        writing_ = false;
        if (finished_) {
            writes_.clear();
            return;
        }
        if (ec) return fail(ec, "write");
        writes_.pop_front();
        if (!writes_.empty()) writeNext();
        else if (closing_) closeNow();
    }

    void closeNow() {
        if (finished_ || closeSent_) return;
        closeSent_ = true;
        ws_->async_close(websocket::close_code::normal, [self = this->shared_from_this()](beast::error_code ec) {
            if (ec) self->finish(std::nullopt);
        });
    }

    void fail(beast::error_code ec, const char* what) {
        if (aborted_ || closing_ || ec == asio::error::operation_aborted) return finish(std::nullopt);
        finish(std::string(what) + ": " + ec.message());
    }

    void finish(std::optional<std::string> error) {
        if (finished_) return;
        finished_ = true;
        shared_->connected = false;
        // A write in flight still owns the front buffer until its handler runs.
        if (!writing_) writes_.clear();
        beast::error_code ec;
        beast::get_lowest_layer(*ws_).socket().close(ec);
        if (error) shared_->deliver(QVTWebSocket::Shared::Kind::disconnectWithError, *error);
        else shared_->deliver(QVTWebSocket::Shared::Kind::disconnect);
    }

    asio::io_context& io_;
    tcp::resolver resolver_;
    std::shared_ptr<ssl::context> tls_;
    std::unique_ptr<Stream> ws_;
    detail::ParsedURL url_;
    std::shared_ptr<QVTWebSocket::Shared> shared_;
    beast::flat_buffer buffer_;
    std::deque<std::pair<bool, std::string>> writes_;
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
    if (transport_) asio::post(detail::networkContext(), [t = transport_, text = std::move(text)]() mutable {
        t->send(true, std::move(text));
    });
}

void QVTWebSocket::writeData(SocketBytes frame) {
    if (!transport_) return;
    std::string data(frame.begin(), frame.end());
    asio::post(detail::networkContext(), [t = transport_, data = std::move(data)]() mutable { t->send(false, std::move(data)); });
}

bool QVTWebSocket::isConnected() const { return shared_->connected; }

}  // namespace qvt
