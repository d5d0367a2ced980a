/*
 * Runs one accept thread that gives each connection its own worker thread, which reads a single
 * request, records it, waits while its path is held, then answers and closes. The test thread sets
 * handlers and holds and reads the records meanwhile, so mutex_ guards those maps, the records,
 * the open descriptors and stopping_. The condition variable released_ wakes held workers on
 * release or shutdown. Destruction ends the accept thread first and then joins the workers.
 */
#include "RoomTestServer.h"

#include "Platform/Runtime/MainQueue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace qvt::testing {

namespace {

// Turns "u%201" or "u+1" into "u 1". A '%' with fewer than two characters after it is kept, so
// "100%" comes out unchanged.
std::string decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else if (s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits before decoding, so an escaped %26 or %3D stays part of its value. Empty pairs are
// skipped and the last duplicate wins: "a=1&&a=2&b" gives a="2" and b="".
void parseParams(const std::string& text, std::map<std::string, std::string>& into) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (!pair.empty()) {
            if (eq == std::string::npos) into[decode(pair)] = "";
            else into[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
        }
        start = end + 1;
    }
}

}  // namespace

bool eventually(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
        if (MainQueue::shared()->runUntil(done, std::chrono::milliseconds(20))) return true;
    }
    // One last look, for a condition that came true after the final slice.
    return done();
}

RoomTestServer::RoomTestServer() {
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
        throw std::runtime_error("listen");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { serve(); });
}

RoomTestServer::~RoomTestServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // A client that keeps a connection open must not hold the server up.
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    // Held workers have stopping_ in their wait predicate, so this wakes them even if their path
    // was not released.
    released_.notify_all();
    ::shutdown(listenFd_, SHUT_RDWR);
    // serve() appends to workers_, so it has to end before the loop below walks that vector. The
    // listening descriptor is likewise closed only once the thread polling it is gone.
    acceptThread_.join();
    ::close(listenFd_);
    for (auto& t : workers_) t.join();
}

std::string RoomTestServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RoomTestServer::on(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[path] = std::move(handler);
}

void RoomTestServer::hold(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_[path] = true;
}

void RoomTestServer::release(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_[path] = false;
    }
    released_.notify_all();
}

void RoomTestServer::otherwise(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    otherwise_ = std::move(handler);
}

std::vector<RoomTestRequest> RoomTestServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<RoomTestRequest> RoomTestServer::requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RoomTestRequest> out;
    for (const auto& r : requests_)
        if (r.path == path) out.push_back(r);
    return out;
}

void RoomTestServer::serve() {
    for (;;) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 100 ms limit makes the loop look at stopping_ regularly even when no client
        // connects.
        if (::poll(&p, 1, 100) < 0) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        if (!(p.revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        // Registered before the worker can finish, so the destructor can shut the socket down and
        // unblock its recv.
        open_.insert(fd);
        workers_.emplace_back([this, fd] {
            handle(fd);
            std::lock_guard<std::mutex> l(mutex_);
            // Erased and closed under one lock, so the destructor cannot call shutdown on a number
            // the system has since given to another descriptor.
            open_.erase(fd);
            ::close(fd);
        });
    }
}

void RoomTestServer::handle(int fd) {
    std::string data;
    char buf[4096];
    std::size_t headerEnd = std::string::npos;
    // recv may return any part of the request, so bytes pile up until the blank line that ends the
    // headers. A peer that closes before it, or sends over about 1 MiB without it, gets no answer
    // and leaves no record.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0 || data.size() > (1u << 20)) return;
        data.append(buf, static_cast<std::size_t>(n));
    }
    RoomTestRequest request;
    const std::string head = data.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    // In "GET /a?x=1 HTTP/1.1" the first and last spaces bound the target "/a?x=1"; handlers are
    // then looked up by "/a", which is not percent-decoded.
    const std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    request.method = first.substr(0, sp1);
    std::string target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::size_t q = target.find('?');
    request.path = target.substr(0, q);
    if (q != std::string::npos) parseParams(target.substr(q + 1), request.params);
    std::size_t contentLength = 0;
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        const std::string line = head.substr(pos, e - pos);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers[name] = value;
            if (name == "content-length") contentLength = std::stoul(value);
        }
        pos = e + 2;
    }
    // Part of the body may have arrived with the headers, so those bytes count towards
    // Content-Length before more is read.
    std::string body = data.substr(headerEnd + 4);
    while (body.size() < contentLength) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        body.append(buf, static_cast<std::size_t>(n));
    }
    if (request.headers["content-type"].find("x-www-form-urlencoded") != std::string::npos) parseParams(body, request.params);

    Handler handler;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Recorded before the wait, so a test can see that a request arrived while its answer is
        // still held.
        requests_.push_back(request);
        released_.wait(lock, [&] { return stopping_ || !held_[request.path]; });
        // Looked up after the wait, so a handler set while the path was held is the one used.
        auto it = handlers_.find(request.path);
        handler = it != handlers_.end() ? it->second : otherwise_;
    }
    // Runs without mutex_, so a handler may itself call on(), release() or requests() without
    // deadlock. Handlers for different connections can run at the same time.
    RoomTestAnswer answer = handler ? handler(request) : RoomTestAnswer{404, "{}"};
    const std::string response = "HTTP/1.1 " + std::to_string(answer.status) +
                                 " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
    ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
}

}  // namespace qvt::testing
