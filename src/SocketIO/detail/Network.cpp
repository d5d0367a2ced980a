/*
 * Runs the socket layer's single I/O thread and prepares what a connection needs before it opens:
 * the parts of its URL and a TLS context. The io_context and its thread are made together by the
 * first call of networkContext and last as long as the process. parseURL works on the caller's
 * thread, while TLS contexts are built on the network thread, with a caller from elsewhere waiting
 * for the result.
 */
#include "SocketIO/detail/Network.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/url/parse.hpp>

#include <openssl/rand.h>

#include <future>
#include <mutex>
#include <thread>

namespace qvt::detail {

namespace asio = boost::asio;

asio::io_context& networkContext() {
    // The member order matters: the guard and the thread both use io, so it has to be constructed
    // first. The guard keeps run() from returning while no work is queued.
    struct Holder {
        asio::io_context io{1};
        asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
        std::thread thread{[this] { io.run(); }};
    };
    // Never torn down: sockets may still be closing while the process exits.
    static auto* holder = new Holder();
    return holder->io;
}

void startNetworkThread() {
    static std::once_flag once;
    std::call_once(once, [] {
        asio::post(networkContext(), [] {
            unsigned char warm[16];
            (void)RAND_bytes(warm, sizeof warm);
        });
    });
}

std::optional<ParsedURL> parseURL(const std::string& url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    const auto& u = *parsed;
    ParsedURL out;
    const std::string scheme(u.scheme());
    if (scheme == "wss" || scheme == "https") out.secure = true;
    else if (scheme != "ws" && scheme != "http") return std::nullopt;
    out.host = std::string(u.encoded_host());
    if (out.host.empty()) return std::nullopt;
    // The brackets of an IPv6 literal belong to URL syntax, not to the address: [::1] becomes ::1.
    if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']') out.host = out.host.substr(1, out.host.size() - 2);
    out.port = u.has_port() ? std::string(u.port()) : (out.secure ? "443" : "80");
    out.target = std::string(u.encoded_path());
    if (out.target.empty()) out.target = "/";
    if (u.has_query()) out.target += "?" + std::string(u.encoded_query());
    return out;
}

namespace {

std::shared_ptr<asio::ssl::context> buildTLSContext(const QVTSocketSecurity& security, bool selfSigned,
                                                    std::string& error) {
    auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    boost::system::error_code ec;
    if (selfSigned) {
        ctx->set_verify_mode(asio::ssl::verify_none);
        return ctx;
    }
    ctx->set_verify_mode(asio::ssl::verify_peer);
    if (security.useSystemRoots) ctx->set_default_verify_paths(ec);
    if (!security.caFile.empty()) {
        ctx->load_verify_file(security.caFile, ec);
        if (ec) {
            error = "Could not load CA file: " + ec.message();
            return nullptr;
        }
    }
    for (const auto& pem : security.certificatesPEM) {
        ctx->add_certificate_authority(asio::buffer(pem), ec);
        if (ec) {
            error = "Could not add certificate: " + ec.message();
            return nullptr;
        }
    }
    return ctx;
}

}  // namespace

// OpenSSL keeps state for each thread that uses it, freed when the thread ends; a queue's thread
// still ending as the process exits would leave it behind. Contexts are built on the network thread,
// which runs every handshake anyway and lives as long as the process.
std::shared_ptr<asio::ssl::context> makeTLSContext(const QVTSocketSecurity& security, bool selfSigned,
                                                   std::string& error) {
    auto& io = networkContext();
    // Posting and then waiting from the network thread itself would block the thread that has to
    // run the task, so there the context is built directly.
    if (io.get_executor().running_in_this_thread()) return buildTLSContext(security, selfSigned, error);
    std::promise<std::shared_ptr<asio::ssl::context>> built;
    auto result = built.get_future();
    // Capturing by reference holds because get() below keeps this frame, and the caller's error,
    // in place until the task has set its value.
    asio::post(io, [&] { built.set_value(buildTLSContext(security, selfSigned, error)); });
    return result.get();
}

}  // namespace qvt::detail
