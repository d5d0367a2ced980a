#pragma once

// The local classroom service (tools/classroom/server.js) on a free loopback port, for the room's
// end-to-end tests and its join benchmark. Header-only so the benchmark can use it too.

#include <boost/json.hpp>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef QVT_SOURCE_DIR
#error "QVT_SOURCE_DIR must name the source tree"
#endif

namespace qvt::testing {

class ClassroomService {
public:
    ClassroomService() {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::string script = std::string(QVT_SOURCE_DIR) + "/tools/classroom/server.js";
        std::vector<std::string> args = {"node", script, "--port", "0", "--host", "127.0.0.1"};
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp("node", argv.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        pid_ = pid;
        in_ = toChild[1];
        reader_ = std::thread([this, fd = fromChild[0]] { readLoop(fd); });
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return port_ != 0 || eof_; }) || port_ == 0) {
            lock.unlock();
            stop();
            throw std::runtime_error("classroom service did not start (run scripts/install-deps.sh)");
        }
    }
    ~ClassroomService() { stop(); }
    ClassroomService(const ClassroomService&) = delete;
    ClassroomService& operator=(const ClassroomService&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Lines the service printed, in order.
    std::vector<boost::json::object> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // The printed lines of HTTP requests to `path`.
    std::vector<boost::json::object> httpRequests(const std::string& path) const {
        std::vector<boost::json::object> out;
        for (auto& e : events()) {
            const auto* t = e.if_contains("type");
            const auto* p = e.if_contains("path");
            if (t && *t == "http" && p && *p == path.c_str()) out.push_back(e);
        }
        return out;
    }

private:
    void stop() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
        if (pid_ > 0) {
            int status = 0;
            for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
    }

    void readLoop(int fd) {
        std::string buffer;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = buffer.find('\n')) != std::string::npos) {
                const std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                boost::json::error_code ec;
                auto v = boost::json::parse(line, ec);
                if (ec || !v.is_object()) continue;
                std::lock_guard<std::mutex> lock(mutex_);
                const auto* type = v.as_object().if_contains("type");
                if (type && *type == "listening") port_ = static_cast<int>(v.as_object().at("port").to_number<int>());
                events_.push_back(std::move(v.as_object()));
                changed_.notify_all();
            }
        }
        ::close(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        eof_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int port_ = 0;
    bool eof_ = false;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<boost::json::object> events_;
};

}  // namespace qvt::testing
