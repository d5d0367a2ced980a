// The loopback HTTP server of the UI network service's tests.

#include "LiveUI/Context/Network/ShellNetworkTestServer.h"

#include <boost/asio.hpp>

#include <cctype>
#include <mutex>
#include <sstream>
#include <thread>

namespace qvt::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

struct ShellNetworkTestServer::State {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, Answer> answers;
    std::vector<Request> requests;
    int port = 0;
};

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void serveOne(ShellNetworkTestServer::State& st, tcp::socket& socket) {
    boost::system::error_code ec;
    asio::streambuf buffer;
    asio::read_until(socket, buffer, "\r\n\r\n", ec);
    if (ec) return;
    std::istream in(&buffer);
    ShellNetworkTestServer::Request request;
    std::string line, version;
    std::getline(in, line);
    {
        std::istringstream first(line);
        first >> request.method >> request.target >> version;
    }
    // getline cuts only at the line feed, so the blank line that ends the headers reads as a lone
    // carriage return.
    while (std::getline(in, line) && line != "\r") {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers[lower(line.substr(0, colon))] = value;
    }
    const std::string path = request.target.substr(0, request.target.find('?'));
    ShellNetworkTestServer::Answer answer{404, "text/plain", "not found", {}};
    {
        std::lock_guard lock(st.mutex);
        if (auto it = st.answers.find(path); it != st.answers.end()) answer = it->second;
        // Recorded before the answer is written, so a test that has its reply already finds the
        // request here.
        st.requests.push_back(request);
    }
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nContent-Type: " + answer.contentType +
                      "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
    out += "\r\n" + answer.body;
    asio::write(socket, asio::buffer(out), ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
}

// The state outlives the thread that runs these (the destructor joins it), so it is held plainly.
void acceptNext(ShellNetworkTestServer::State* st) {
    st->acceptor.async_accept([st](boost::system::error_code ec, tcp::socket socket) {
        if (ec) return;
        serveOne(*st, socket);
        acceptNext(st);
    });
}

}  // namespace

ShellNetworkTestServer::ShellNetworkTestServer() : state_(std::make_shared<State>()) {
    // Port 0 lets the system pick a free port, which is read back once bind has run.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    state_->port = state_->acceptor.local_endpoint().port();
    // The first accept is queued before the thread starts, since run() returns at once when it has
    // no work.
    acceptNext(state_.get());
    state_->thread = std::thread([st = state_.get()] { st->io.run(); });
}

ShellNetworkTestServer::~ShellNetworkTestServer() {
    // stop() makes run() return although an accept is still pending; without it the join would not
    // end.
    state_->io.stop();
    state_->thread.join();
}

void ShellNetworkTestServer::setAnswer(const std::string& path, Answer answer) {
    std::lock_guard lock(state_->mutex);
    state_->answers[path] = std::move(answer);
}

std::string ShellNetworkTestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + path;
}

std::vector<ShellNetworkTestServer::Request> ShellNetworkTestServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

}  // namespace qvt::testing
