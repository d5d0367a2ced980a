/*
 * Serves canned pages over loopback HTTP and records what was asked for. The constructor binds the
 * port and queues the first accept, then one thread runs the io_context, where each connection
 * loops through read, answer and write. Tests set pages and read the counts and headers from their
 * own thread, so those maps are shared under one mutex.
 */
#include "support/WebTestServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cctype>
#include <thread>

namespace qvt::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The mutex guards pages, hits and headers. The socket work needs no lock, because its handlers
// run only on the one thread that runs io.
struct WebTestServer::State {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, Page> pages;
    std::map<std::string, int> hits;
    std::map<std::string, std::map<std::string, std::string>> headers;

    Page answerFor(const http::request<http::string_body>& request) {
        const std::string target(request.target());
        // "/a?x=1" is looked up and counted as "/a". Without a '?', find gives npos and substr
        // keeps the whole target.
        const std::string path = target.substr(0, target.find('?'));
        std::lock_guard lock(mutex);
        ++hits[path];
        auto& seen = headers[path];
        // Headers from an earlier request must not linger when the latest one lacks them.
        seen.clear();
        for (const auto& field : request) {
            std::string name(field.name_string());
            // tolower is undefined for negative values, which a plain char can hold, hence the
            // cast through unsigned char.
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            seen[name] = std::string(field.value());
        }
        auto it = pages.find(path);
        // Returns a copy made under the lock, so a later setPage cannot change a page while it is
        // being sent.
        if (it != pages.end()) return it->second;
        return Page{404, "text/html; charset=utf-8", "<html><body>not found</body></html>"};
    }

    // One connection, one request at a time, on the server's thread (keep-alive as the client asks).
    void serve(std::shared_ptr<tcp::socket> socket) {
        // The handlers capture these shared pointers, which keeps the socket, buffer and message
        // alive until the asynchronous operation ends.
        auto buffer = std::make_shared<beast::flat_buffer>();
        auto request = std::make_shared<http::request<http::string_body>>();
        http::async_read(*socket, *buffer, *request, [this, socket, buffer, request](beast::error_code ec, std::size_t) {
            if (ec) return;
            Page page = answerFor(*request);
            auto response = std::make_shared<http::response<http::string_body>>(
                static_cast<http::status>(page.status), request->version());
            response->set(http::field::content_type, page.contentType);
            response->set(http::field::cache_control, "no-store");
            response->body() = std::move(page.body);
            response->keep_alive(request->keep_alive());
            // Sets the content length from the body, so it has to come after the body is filled
            // in.
            response->prepare_payload();
            http::async_write(*socket, *response, [this, socket, response](beast::error_code wec, std::size_t) {
                if (wec || !response->keep_alive()) {
                    beast::error_code ignored;
                    socket->shutdown(tcp::socket::shutdown_both, ignored);
                    return;
                }
                serve(socket);
            });
        });
    }

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;
            serve(std::make_shared<tcp::socket>(std::move(socket)));
            // serve only starts a read and returns, so the next connection is accepted without
            // waiting for this one to finish.
            accept();
        });
    }
};

WebTestServer::WebTestServer() : state_(std::make_shared<State>()) {
    // Port 0 lets the system pick a free port; the real number is known only after bind and is
    // read back below.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(asio::socket_base::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    port_ = state_->acceptor.local_endpoint().port();
    // Must come before the thread starts: run() returns at once when the io_context has no pending
    // work.
    state_->accept();
    state_->thread = std::thread([s = state_] { s->io.run(); });
}

WebTestServer::~WebTestServer() {
    // Pending accepts and reads would keep run() going, so it is stopped before the join.
    state_->io.stop();
    state_->thread.join();
}

void WebTestServer::setPage(const std::string& path, Page page) {
    std::lock_guard lock(state_->mutex);
    state_->pages[path] = std::move(page);
}

std::string WebTestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::map<std::string, std::string> WebTestServer::lastHeaders(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->headers.find(path);
    return it == state_->headers.end() ? std::map<std::string, std::string>() : it->second;
}

int WebTestServer::hits(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->hits.find(path);
    return it == state_->hits.end() ? 0 : it->second;
}

}  // namespace qvt::testing
