/*
 * Runs the classroom service as a forked node child, with its stdin and stdout on pipes. A reader
 * thread splits the output into JSON lines: the first "listening" line with a port completes
 * start(), and later lines go to onLine_ as short summaries. start() and the reader share port_,
 * eof_ and stopping_ under mutex_, with changed_ waking the waiter. stop() closes the child's
 * stdin, reaps it and joins the reader, so it must not be called from onLine_ or onExit_, which
 * run on that thread.
 */
#include "ClassroomProcess.h"

#include <boost/json/parse.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvt::demo {

namespace {

std::string textOf(const boost::json::object& obj, const char* key) {
    const auto* v = obj.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Only what a reader of the demo cares about; never parameters, which carry tokens and signatures.
std::string summarise(const boost::json::object& obj) {
    const std::string type = textOf(obj, "type");
    if (type == "http") {
        const std::string sign = textOf(obj, "sign");
        return "http " + textOf(obj, "method") + " " + textOf(obj, "path") + (sign.empty() ? "" : " (sign " + sign + ")");
    }
    if (type == "teacher" && textOf(obj, "what") == "reaction")
        return "teacher reaction " + textOf(obj, "reaction") + " to " + textOf(obj, "student");
    // An empty text means "not worth telling"; readLoop() then passes nothing to onLine_.
    return {};
}

}  // namespace

ClassroomProcess::ClassroomProcess(Options options) : options_(std::move(options)) {
    // A service that died must not end the host through a write to its closed stdin.
    std::signal(SIGPIPE, SIG_IGN);
}

ClassroomProcess::~ClassroomProcess() { stop(); }

std::string ClassroomProcess::start(int limitSeconds) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the host's pipe ends out of node. If the child inherited the write end
    // of its own stdin, closing in_ would never give it end of input. The copies dup2 makes do not
    // carry the flag.
    if (::pipe2(toChild, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return std::string("pipe: ") + std::strerror(errno);
    }
    // Port 0 lets the system pick a free port; the real number comes back in the "listening" line.
    std::vector<std::string> args = {"node", options_.script, "--port", "0", "--host", "127.0.0.1"};
    const pid_t pid = ::fork();
    if (pid < 0) return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        // This runs after the fork, so the host's own environment stays as it was; the 1 replaces
        // a variable that is already set.
        for (const auto& [name, value] : options_.env) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("node", argv.data());
        std::fprintf(stderr, "cannot run node: %s\n", std::strerror(errno));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    pid_ = pid;
    in_ = toChild[1];
    // The reader thread owns this descriptor and closes it when its loop ends.
    reader_ = std::thread([this, fd = fromChild[0]] { readLoop(fd); });
    std::unique_lock lock(mutex_);
    // An ended service also ends the wait, so a failed start is reported at once instead of after
    // the full limit.
    const bool ready =
        changed_.wait_for(lock, std::chrono::seconds(limitSeconds), [&] { return port_ != 0 || eof_; }) && port_ != 0;
    if (ready) return {};
    // Copied before stop(), which makes the reader set eof_ as well; read later, a timeout would
    // look like a service that had stopped.
    const bool ended = eof_;
    // stop() locks mutex_ and joins a thread that needs it too, so holding the lock here would
    // deadlock.
    lock.unlock();
    stop();
    return ended ? "the classroom service stopped before it listened (see its message above; "
                   "run scripts/install-deps.sh if its packages are missing)"
                 : "the classroom service did not listen within " + std::to_string(limitSeconds) + " s";
}

void ClassroomProcess::readLoop(int fd) {
    std::string buffer;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t nl;
        // One read may bring several lines or part of one; an unfinished tail stays in the buffer
        // for the next read.
        while ((nl = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            if (port_ != 0 && !onLine_) continue;
            boost::system::error_code ec;
            auto v = boost::json::parse(line, ec);
            if (ec || !v.is_object()) continue;
            const auto& obj = v.as_object();
            const auto* type = obj.if_contains("type");
            if (port_ != 0) {
                if (auto summary = summarise(obj); !summary.empty()) onLine_(summary);
                continue;
            }
            const auto* port = obj.if_contains("port");
            if (type && *type == "listening" && port && port->is_int64()) {
                std::lock_guard lock(mutex_);
                port_ = static_cast<int>(port->as_int64());
                changed_.notify_all();
            }
        }
    }
    ::close(fd);
    bool tell = false;
    {
        std::lock_guard lock(mutex_);
        eof_ = true;
        // The exit is told only if the service had listened and nobody asked it to stop; a failure
        // before that is start()'s to report.
        tell = port_ != 0 && !stopping_;
        changed_.notify_all();
    }
    if (tell && onExit_) onExit_();
}

void ClassroomProcess::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set before stdin closes, so the end that follows is not taken for an unexpected exit.
        stopping_ = true;
    }
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    if (pid_ > 0) {
        int status = 0;
        // Closing stdin ends the service; give it a moment before the hard stop.
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // If the loop above already reaped the child, this call fails with -1, not 0, and no
        // signal goes to the old pid. The loop waits about 2 s at most (100 times 20 ms).
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
}

}  // namespace qvt::demo
