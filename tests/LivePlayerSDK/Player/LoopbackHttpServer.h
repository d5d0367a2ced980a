/*
 * The constructor binds, listens and starts a thread that accepts a connection, parses the
 * request, records it and looks up the reply for its path. Tests set replies and read requests
 * from their own thread, and one mutex guards both containers. A reply has to be set before the
 * client sends; a path without one gets 404. The destructor raises the stop flag, joins the thread
 * and then closes the sockets.
 */
#pragma once

// A loopback HTTP/1.1 server for the player's HTTP client and the vendor lookups: each path answers a
// set status and body, or holds the request without answering; every request is recorded. One
// connection at a time, each closed after its answer. Runs on its own thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvt::testing {

class LoopbackHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        bool hold = false;  // keep the connection open without answering
    };
    struct Request {
        std::string method, target, body;
        std::map<std::string, std::string> headers;  // names in lower case
    };

    LoopbackHttpServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The zeroed address leaves the port at 0, so the system picks a free one and getsockname
        // reads it back. Servers running side by side therefore do not collide.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 16);
        // Started last, once the socket listens and the port is known, because run() uses these
        // members at once.
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackHttpServer() {
        stop_ = true;
        // Joined before the sockets are closed, as the thread may still be using them. After that
        // held_ has one user left and needs no lock.
        thread_.join();
        for (int h : held_) ::close(h);
        ::close(fd_);
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    void setReply(const std::string& path, Reply reply) {
        // The key is a path without its query, because serve() cuts the target at the question
        // mark before the lookup.
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms limit is what lets an idle thread notice the stop flag. A time-out and an
            // error both go round again.
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c >= 0) serve(c);
        }
    }
    static std::string lower(std::string s) {
        // Taken as unsigned char because tolower is undefined for negative values, which a plain
        // char can hold.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return s;
    }
    void serve(int c) {
        std::string in;
        char buf[4096];
        std::size_t headEnd;
        // The head may arrive in several pieces, so reading goes on until the blank line. A peer
        // that closes sooner is dropped without a record.
        while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
            const auto n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return (void)::close(c);
            in.append(buf, static_cast<std::size_t>(n));
        }
        Request r;
        const std::string head = in.substr(0, headEnd);
        std::size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        r.method = first.substr(0, first.find(' '));
        // For "GET /a?x=1 HTTP/1.1" the target starts at 4 and the last space is at 10, so the
        // length is 10 - 3 - 1 = 6.
        r.target = first.substr(r.method.size() + 1, first.rfind(' ') - r.method.size() - 1);
        // The position stays on the line break before a header, hence the + 2. The last header has
        // no break after it, which ends the loop.
        for (std::size_t at = lineEnd; at != std::string::npos && at < head.size();) {
            const std::size_t next = head.find("\r\n", at + 2);
            const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
            // Split at the first colon, so a value such as a host with a port stays whole.
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                r.headers[lower(line.substr(0, colon))] = line.substr(line.find_first_not_of(' ', colon + 1));
            at = next;
        }
        std::size_t length = 0;
        if (auto it = r.headers.find("content-length"); it != r.headers.end()) length = std::stoul(it->second);
        // The last read may have gone past the head, so the body starts with what is already here,
        // after the four bytes of the blank line.
        r.body = in.substr(headEnd + 4);
        while (r.body.size() < length) {
            const auto n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            r.body.append(buf, static_cast<std::size_t>(n));
        }
        Reply reply{404, "not found"};
        {
            std::lock_guard lock(mutex_);
            const std::string path = r.target.substr(0, r.target.find('?'));
            if (auto it = replies_.find(path); it != replies_.end()) reply = it->second;
            // Recorded before the answer is sent, so a client that has its answer can rely on
            // finding its request in the list.
            requests_.push_back(std::move(r));
        }
        if (reply.hold) {
            // The socket stays open until the destructor, while the thread goes on to the next
            // connection.
            held_.push_back(c);
            return;
        }
        // The length and the close both tell the client where the body ends. MSG_NOSIGNAL keeps a
        // client that has already hung up from ending the test process with a signal.
        const std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Length: " +
                                std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
        ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
        ::close(c);
    }

    int fd_ = -1;
    int port_ = 0;
    // Written by the destroying thread and read by the server thread outside the mutex, hence
    // atomic.
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<Request> requests_;
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace qvt::testing
