/*
 * Runs a small HTTP server on a thread of its own, which records each request and answers it with
 * a chosen status and the body "{}". The accept handler passes a connection on and then waits for
 * the next. Serving reads the headers, notes the method, path and decoded query, and replies. The
 * test's thread and the server's thread meet only in the recorded requests and the statuses, under
 * one mutex.
 */
#include "ReportTestServer.h"

#include <boost/asio.hpp>

#include <thread>

namespace qvt::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

std::string decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A "%" without two characters after it is copied as it stands. "a%2Fb+c" becomes "a/b c".
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

struct ReportTestServer::Impl {
    asio::io_context io;
    // Port 0 lets the system pick a free port, which url() reads back.
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<SeenRequest> seen;
    std::map<std::string, int> statuses;

    void accept() {
        acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec) return;
            serve(std::make_shared<tcp::socket>(std::move(socket)));
            accept();
        });
    }

    void serve(std::shared_ptr<tcp::socket> socket) {
        // The handlers hold the socket and buffer, keeping both alive after this function returns.
        auto buffer = std::make_shared<asio::streambuf>();
        asio::async_read_until(*socket, *buffer, "\r\n\r\n", [this, socket, buffer](boost::system::error_code ec,
                                                                                     std::size_t) {
            if (ec) return;
            std::istream in(buffer.get());
            std::string method, target, version;
            in >> method >> target >> version;
            SeenRequest r;
            r.method = method;
            const auto q = target.find('?');
            r.path = target.substr(0, q);
            if (q != std::string::npos) {
                std::string query = target.substr(q + 1);
                std::size_t start = 0;
                while (start <= query.size()) {
                    // For "a=1&b" the pairs end at 3 and 5. The next start, 6, is past the size
                    // and ends the loop.
                    const auto end = std::min(query.find('&', start), query.size());
                    const std::string pair = query.substr(start, end - start);
                    if (!pair.empty()) {
                        const auto eq = pair.find('=');
                        r.query[decode(pair.substr(0, eq))] =
                            eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
                    }
                    start = end + 1;
                }
            }
            int status = 200;
            {
                // Recorded before the reply is written, so a client that has its answer finds its
                // request in the list.
                std::lock_guard lock(mutex);
                if (auto it = statuses.find(r.path); it != statuses.end()) status = it->second;
                seen.push_back(std::move(r));
            }
            // Writing does not copy the text, so the handler keeps it alive.
            auto reply = std::make_shared<std::string>("HTTP/1.1 " + std::to_string(status) +
                                                       " X\r\nContent-Type: application/json\r\n"
                                                       "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
            asio::async_write(*socket, asio::buffer(*reply), [socket, reply](boost::system::error_code, std::size_t) {
                boost::system::error_code ignored;
                socket->shutdown(tcp::socket::shutdown_both, ignored);
            });
        });
    }
};

ReportTestServer::ReportTestServer() : impl_(std::make_unique<Impl>()) {
    // Must come before the thread starts, since run() returns at once without pending work.
    impl_->accept();
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

ReportTestServer::~ReportTestServer() {
    impl_->io.stop();
    // The thread uses impl_, so it must end before that is destroyed.
    impl_->thread.join();
}

std::string ReportTestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port()) + path;
}

void ReportTestServer::setStatus(const std::string& path, int status) {
    std::lock_guard lock(impl_->mutex);
    impl_->statuses[path] = status;
}

std::vector<SeenRequest> ReportTestServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->seen;
}

}  // namespace qvt::testing
