#pragma once

// Loopback peers for the proxy tests: an echo server (the destination), a scripted SOCKS5 peer that
// answers with given bytes in given pieces, and real SOCKS5 servers (microsocks, dante) as child processes.

#include "Platform/Foundation/ChildProcess.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qvt::testing {

inline int listenLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0)
        throw std::runtime_error("cannot listen on loopback");
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Accepts connections on its own thread and hands each to `serve` (on that thread, one at a time). A
// subclass starts it once its own members exist and stops it before they go.
class LoopbackServer {
public:
    LoopbackServer() { fd_ = listenLoopback(port_); }
    virtual ~LoopbackServer() { stop(); }
    int port() const { return port_; }
    int accepted() const { return accepted_.load(); }

protected:
    void start(std::function<void(int)> serve) {
        serve_ = std::move(serve);
        thread_ = std::thread([this] {
            for (;;) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                ++accepted_;
                serve_(c);
                ::close(c);
            }
        });
    }
    void stop() {
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::function<void(int)> serve_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

inline bool readExactly(int fd, std::string& out, std::size_t n, int timeoutMs = 60000) {
    out.clear();
    char buf[512];
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0) return false;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return true;
}

inline void writeAll(int fd, const std::string& s) {
    std::size_t sent = 0;
    while (sent < s.size()) {
        ssize_t w = ::send(fd, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
        if (w <= 0) return;
        sent += static_cast<std::size_t>(w);
    }
}

// Echoes every byte back.
class EchoServer : public LoopbackServer {
public:
    EchoServer() {
        start([](int c) {
            char buf[512];
            for (;;) {
                ssize_t r = ::recv(c, buf, sizeof buf, 0);
                if (r <= 0) return;
                writeAll(c, std::string(buf, static_cast<std::size_t>(r)));
            }
        });
    }
    ~EchoServer() override { stop(); }
};

// One step of a scripted SOCKS5 peer: read `expect` bytes (recorded), then send each piece of `answer`
// with a send each; `close` ends the connection.
struct PeerStep {
    std::size_t expect = 0;
    std::vector<std::string> answer;
    bool close = false;
};

class ScriptedPeer : public LoopbackServer {
public:
    explicit ScriptedPeer(std::vector<PeerStep> steps) : steps_(std::move(steps)) {
        start([this](int c) { run(c); });
    }
    ~ScriptedPeer() override { stop(); }
    // What the client sent, step by step.
    std::vector<std::string> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void run(int c) {
        for (const auto& step : steps_) {
            std::string got;
            if (step.expect && !readExactly(c, got, step.expect)) return;
            {
                std::lock_guard lock(mutex_);
                received_.push_back(got);
            }
            int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            for (const auto& piece : step.answer) writeAll(c, piece);
            if (step.close) return;
        }
        // Keep the connection until the client closes it.
        char buf[64];
        while (::recv(c, buf, sizeof buf, 0) > 0) {
        }
    }
    std::vector<PeerStep> steps_;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
};

// A real SOCKS5 server on a free loopback port: microsocks (with user and password when given) or dante
// (no authentication).
class SocksServer {
public:
    enum class Kind { microsocks, dante };
    SocksServer(Kind kind, const std::string& user = "", const std::string& password = "") {
        for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
            int fd = listenLoopback(port_);
            ::close(fd);
            ChildProcess::Options o;
            if (kind == Kind::microsocks) {
                o.args = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port_)};
                if (!user.empty()) o.args.insert(o.args.end(), {"-u", user, "-P", password});
            } else {
                conf_ = std::make_unique<TempDir>();
                auto file = conf_->path() / "danted.conf";
                std::ofstream(file) << "logoutput: stderr\ninternal: 127.0.0.1 port = " << port_
                                    << "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                                       "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                       "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
                o.args = {"/usr/sbin/danted", "-f", file.string(), "-N", "1", "-p", (conf_->path() / "pid").string()};
            }
            auto ended = std::make_shared<std::atomic<bool>>(false);
            o.onEnd = [ended] { *ended = true; };
            ended_ = ended;
            if (child_.start(std::move(o)) != ChildProcess::StartResult::started) continue;
            started_ = waitListening();
            if (!started_) child_.stop();
        }
        if (!started_) throw std::runtime_error("SOCKS5 server did not start (run scripts/install-deps.sh)");
    }
    ~SocksServer() { child_.stop(); }
    int port() const { return port_; }

private:
    // Until it listens or ends; the limit only bounds a hang (a busy machine may start it slowly).
    bool waitListening() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit && !*ended_) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (ok) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    int port_ = 0;
    bool started_ = false;
    std::shared_ptr<std::atomic<bool>> ended_;
    std::unique_ptr<TempDir> conf_;
    ChildProcess child_;
};

}  // namespace qvt::testing
