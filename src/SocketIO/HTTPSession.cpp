/*
 * Performs HTTP requests, one connection each, on the shared network context and reports results
 * on the owner's queue. dataTask builds the request and an Exchange, which resolves, connects,
 * shakes hands when TLS is on, writes, reads and ends in finish. The State object is shared by the
 * session and its reports, so a report can check for invalidation even after the session is gone.
 * invalidate sets that flag and then aborts what is outstanding.
 */
#include "SocketIO/HTTPSession.h"

#include "Platform/Net/AsioConnect.h"

#include "SocketIO/detail/Network.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <list>
#include <mutex>
#include <openssl/ssl.h>

namespace qvt {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// Lets one list hold plain and TLS exchanges alike. Both start and abort are posted to the network
// context instead of being called from the session's thread.
struct Request {
    virtual ~Request() = default;
    virtual void start() = 0;
    virtual void abort() = 0;
};

}  // namespace

// The mutex guards the list, while the flag is atomic because it is also read without the lock.
// The list holds weak pointers, so it never prolongs an exchange.
struct QVTHTTPSession::State {
    std::mutex mutex;
    std::atomic<bool> invalidated{false};
    std::list<std::weak_ptr<Request>> outstanding;
};

namespace {

// One request from start to finish. Its own pending handlers keep it alive through
// shared_from_this, so it goes away once the last of them has run.
template <bool TLS>
class Exchange final : public Request, public std::enable_shared_from_this<Exchange<TLS>> {
public:
    using Stream = std::conditional_t<TLS, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;
    using Done = std::function<void(QVTHTTPSession::Response)>;

    Exchange(detail::ParsedURL url, std::shared_ptr<ssl::context> tls, http::request<http::string_body> req, Done done)
        : resolver_(detail::networkContext()), tls_(std::move(tls)), url_(std::move(url)), req_(std::move(req)),
          done_(std::move(done)) {
        if constexpr (TLS) stream_ = std::make_unique<Stream>(detail::networkContext(), *tls_);
        else stream_ = std::make_unique<Stream>(detail::networkContext());
    }

    void start() override {
        resolver_.async_resolve(url_.host, url_.port,
                                [self = this->shared_from_this()](beast::error_code ec, tcp::resolver::results_type r) {
                                    if (ec) return self->finish(ec);
                                    asyncConnectThroughHook(
                                        beast::get_lowest_layer(*self->stream_).socket(), r,
                                        [self](beast::error_code e, const tcp::endpoint&) { self->onConnect(e); });
                                });
    }

    // The cancelled resolve or closed socket makes the pending step fail, and that failure reaches
    // finish. The flag is set first so that finish reports "cancelled" instead of the system's
    // text.
    void abort() override {
        aborted_ = true;
        resolver_.cancel();
        beast::error_code ec;
        beast::get_lowest_layer(*stream_).socket().close(ec);
    }

private:
    void onConnect(beast::error_code ec) {
        if (ec) return finish(ec);
        if constexpr (TLS) {
            boost::system::error_code addrEc;
            asio::ip::make_address(url_.host, addrEc);
            // Server name indication takes host names, not IP literals, so it is set only when the
            // host does not parse as an address.
            if (addrEc) SSL_set_tlsext_host_name(stream_->native_handle(), url_.host.c_str());
            // The callback must be in place before the handshake, the step that would run it.
            stream_->set_verify_callback(ssl::host_name_verification(url_.host));
            stream_->async_handshake(ssl::stream_base::client, [self = this->shared_from_this()](beast::error_code e) {
                if (e) return self->finish(e);
                self->write();
            });
        } else {
            write();
        }
    }

    void write() {
        http::async_write(*stream_, req_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->finish(ec);
            http::async_read(*self->stream_, self->buffer_, self->res_,
                             [self](beast::error_code e, std::size_t) { self->finish(e); });
        });
    }

    // Each path through the exchange, failed or complete, ends here. An HTTP status such as 404 is
    // not an error at this level: it arrives as a status with a body.
    void finish(beast::error_code ec) {
        if (!done_) return;
        QVTHTTPSession::Response response;
        if (ec) {
            response.error = aborted_ ? std::string("cancelled") : ec.message();
        } else {
            response.status = static_cast<int>(res_.result_int());
            response.body = std::move(res_.body());
        }
        beast::error_code ignored;
        beast::get_lowest_layer(*stream_).socket().close(ignored);
        // Taken out before the call, so a second arrival finds done_ empty and returns. A
        // moved-from std::function has no defined content, hence the explicit null.
        auto done = std::move(done_);
        done_ = nullptr;
        done(std::move(response));
    }

    tcp::resolver resolver_;
    // Declared before stream_, so it is destroyed after the stream made from it.
    std::shared_ptr<ssl::context> tls_;
    std::unique_ptr<Stream> stream_;
    detail::ParsedURL url_;
    http::request<http::string_body> req_;
    http::response<http::string_body> res_;
    beast::flat_buffer buffer_;
    Done done_;
    bool aborted_ = false;
};

}  // namespace

std::shared_ptr<QVTHTTPSession> QVTHTTPSession::make(ExecutorPtr queue, QVTSocketSecurity security, bool selfSigned) {
    std::shared_ptr<QVTHTTPSession> session(new QVTHTTPSession());
    session->queue_ = std::move(queue);
    session->security_ = std::move(security);
    session->selfSigned_ = selfSigned;
    session->state_ = std::make_shared<State>();
    return session;
}

QVTHTTPSession::~QVTHTTPSession() { invalidate(); }

bool QVTHTTPSession::isInvalidated() const { return state_->invalidated; }

// Calling this again is harmless, since the list is empty by then. The list is swapped out under
// the lock and the aborts are posted outside it.
void QVTHTTPSession::invalidate() {
    std::list<std::weak_ptr<Request>> pending;
    {
        std::lock_guard lock(state_->mutex);
        state_->invalidated = true;
        pending.swap(state_->outstanding);
    }
    for (auto& weak : pending) {
        if (auto r = weak.lock()) asio::post(detail::networkContext(), [r] { r->abort(); });
    }
}

void QVTHTTPSession::dataTask(const std::string& method, const std::string& url, const Headers& headers,
                              std::string body, Completion completion, bool detached) {
    // Captures the queue and the state, not the session. The flag is read again on the queue, so a
    // completion already waiting there is dropped when the session was invalidated meanwhile.
    auto report = [queue = queue_, state = state_, completion = std::move(completion), detached](Response r) {
        if (detached || !completion) return;
        queue->post([state, completion, r = std::move(r)]() mutable {
            if (!state->invalidated) completion(std::move(r));
        });
    };
    // On an invalidated session an ordinary request vanishes without a completion; a detached one
    // still goes out.
    if (!detached && state_->invalidated) return;
    const auto parsed = detail::parseURL(url);
    if (!parsed) {
        report(Response{0, {}, std::string("Invalid URL")});
        return;
    }
    // Any method other than "POST" is sent as GET, and a body given with it is ignored. The 11 is
    // Beast's notation for HTTP/1.1.
    http::request<http::string_body> req{method == "POST" ? http::verb::post : http::verb::get, parsed->target, 11};
    req.set(http::field::host, parsed->host + ":" + parsed->port);
    req.set(http::field::user_agent, "QVTLiveUI");
    req.set(http::field::connection, "close");
    // set replaces a field of the same name, so the caller's headers win over the three above and
    // a repeated name keeps its last value.
    for (const auto& [name, value] : headers) req.set(name, value);
    if (method == "POST") {
        req.body() = std::move(body);
        // Computes the content length, so the body has to be in place first.
        req.prepare_payload();
    }
    std::shared_ptr<Request> exchange;
    if (parsed->secure) {
        std::string error;
        auto ctx = detail::makeTLSContext(security_, selfSigned_, error);
        if (!ctx) {
            report(Response{0, {}, error});
            return;
        }
        exchange = std::make_shared<Exchange<true>>(*parsed, std::move(ctx), std::move(req), std::move(report));
    } else {
        exchange = std::make_shared<Exchange<false>>(*parsed, nullptr, std::move(req), std::move(report));
    }
    if (!detached) {
        // Finished requests are weeded out here, which keeps the list from growing. Detached ones
        // are not listed, so invalidate cannot reach them.
        std::lock_guard lock(state_->mutex);
        state_->outstanding.remove_if([](const std::weak_ptr<Request>& w) { return w.expired(); });
        state_->outstanding.push_back(exchange);
    }
    // The posted task owns the exchange until start has handed that ownership to its first
    // handler.
    asio::post(detail::networkContext(), [exchange] { exchange->start(); });
}

}  // namespace qvt
