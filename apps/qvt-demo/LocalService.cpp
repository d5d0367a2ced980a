/*
 * Spawns the classroom service as a node child and follows its output on a reader thread. That
 * thread picks the service port and the media port out of the printed lines, wakes start() through
 * changed_, and afterwards hands summaries to onLine. The ports and ended_ are written under
 * mutex_, while the callbacks run without it. stop() joins the reader, so it must not be called
 * from onLine or onExit.
 */
#include "LocalService.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace demo {

// A plain text search, not a parser: the first `"key":` in the line wins, at whatever depth, and
// the colon must follow the key directly. With key "port", `{"type":"listening","port": 8123}`
// gives "8123".
std::string jsonField(const std::string& line, const std::string& key) {
    const std::string name = "\"" + key + "\":";
    auto at = line.find(name);
    if (at == std::string::npos) return {};
    at += name.size();
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size()) return {};
    if (line[at] == '"') {
        std::string out;
        for (++at; at < line.size() && line[at] != '"'; ++at) {
            // A backslash is dropped and the character after it kept, so an escaped quote does not
            // end the text: `a\"b` gives `a"b`.
            if (line[at] == '\\' && at + 1 < line.size()) ++at;
            out += line[at];
        }
        return out;
    }
    const auto end = line.find_first_of(",}]", at);
    // Without a closing delimiter the rest of the line is the value. If that is only blanks, the
    // search below finds nothing, npos + 1 wraps to 0 and the whole text is erased.
    std::string value = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // `"roomType": 1 }`: the spaces and line breaks before the closing brace are not the value.
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    return value;
}

namespace {

// Only what a reader of the demo cares about; never parameters, which carry tokens and signatures.
std::string summarise(const std::string& line) {
    const std::string type = jsonField(line, "type");
    if (type == "http") {
        const std::string sign = jsonField(line, "sign");
        return "http " + jsonField(line, "method") + " " + jsonField(line, "path") + (sign.empty() ? "" : " (sign " + sign + ")");
    }
    if (type == "beacon") {
        const std::string opt = jsonField(line, "opt");
        const std::string subopt = jsonField(line, "subopt");
        // A beacon without "opt" is named by its "report" field; with opt "play" and subopt
        // "start" the name reads "play/start".
        return "beacon " + jsonField(line, "endpoint") + " " + (opt.empty() ? jsonField(line, "report") : opt) +
               (subopt.empty() ? "" : "/" + subopt);
    }
    if (type == "teacher" && jsonField(line, "what") == "reaction")
        return "teacher reaction " + jsonField(line, "reaction") + " to " + jsonField(line, "student");
    return {};
}

// Answers 0, the value for "no port yet", for everything but a whole number from 1 to 65535:
// "8123" gives 8123, while "80x", "70000" and an empty text give 0.
int number(const std::string& text) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    return end && *end == '\0' && v > 0 && v < 65536 ? static_cast<int>(v) : 0;
}

}  // namespace

LocalService::LocalService(Options options) : options_(std::move(options)) {
    // A service that died must not end the demo through a write to its closed pipe.
    std::signal(SIGPIPE, SIG_IGN);
}

LocalService::~LocalService() { stop(); }

std::string LocalService::start(int limitSeconds) {
    int fds[2];
    int in[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::string("pipe: ") + std::strerror(errno);
    }
    // These actions run in the child before node starts. The copies on stdin and stdout stay open
    // there, while the original pipe ends close on exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // The service ends when its input does: it never outlives the demo.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& [name, value] : options_.env) env.push_back(name + "=" + value);
    // The pointers are taken only once env is complete, since a growing vector may move its
    // strings. env and args must stay untouched until the spawn call returns.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {"node", options_.script, "--port", "0", "--host", "127.0.0.1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A process group of its own: a Ctrl-C at the terminal is the demo's to handle (it leaves the room,
    // then stops the service), not the service's.
    // It starts with no blocked signals: the demo blocks its stop signals, and stop() sends one.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without these flags the group and the signal mask set above would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    const int rc = ::posix_spawnp(&pid_, "node", &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ::close(in[0]);
    input_ = in[1];
    // posix_spawnp returns its error number instead of setting errno, so rc is what goes to
    // strerror.
    if (rc != 0) {
        ::close(fds[0]);
        ::close(input_);
        input_ = -1;
        // Keeps stop() from signalling or waiting for a child that was never started.
        pid_ = -1;
        return std::string("cannot start node: ") + std::strerror(rc);
    }
    reader_ = std::thread([this, fd = fds[0]] { read(fd); });
    std::unique_lock lock(mutex_);
    // The result is not needed: port_ and ended_ tell below whether the service listened, ended or
    // ran out of time.
    changed_.wait_for(lock, std::chrono::seconds(limitSeconds), [this] { return port_ != 0 || ended_; });
    if (port_ != 0) {
        // The media side listens on its own: the kits need its port before the class starts.
        changed_.wait_for(lock, std::chrono::seconds(5), [this] { return mediaPort_ != 0 || ended_; });
        // This is a success even if no media port came within those 5 s; mediaEndpoint() is then
        // empty.
        return {};
    }
    if (ended_)
        return "the classroom service stopped before it listened (see its message above; " +
               (options_.failureHint.empty() ? std::string("run scripts/install-deps.sh if its packages are missing")
                                             : options_.failureHint) +
               ")";
    // After a timeout the child and the reader thread are still running; stop() or the destructor
    // ends them.
    return "the classroom service did not listen within " + std::to_string(limitSeconds) + " s";
}

void LocalService::read(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const std::string type = jsonField(line, "type");
            bool listening;
            {
                std::lock_guard lock(mutex_);
                // Checked whatever port_ holds, so the media line may come before or after the
                // service's own "listening" line.
                if (type == "media" && jsonField(line, "event") == "listening") {
                    mediaPort_ = number(jsonField(line, "port"));
                    changed_.notify_all();
                }
                if (port_ == 0 && type == "listening") {
                    port_ = number(jsonField(line, "port"));
                    changed_.notify_all();
                    // The line that announces the port is not passed on to onLine.
                    continue;
                }
                // Copied under the lock so that onLine runs without it; a callback may then call
                // mediaEndpoint(), which takes the same mutex.
                listening = port_ != 0;
            }
            if (listening && onLine) {
                if (auto summary = summarise(line); !summary.empty()) onLine(summary);
            }
        }
    }
    ::close(fd);
    bool tell;
    {
        std::lock_guard lock(mutex_);
        // A service that ends before it listened is reported by start(), and one that stop() ended
        // is not reported through onExit.
        tell = port_ != 0 && !stopping_;
        ended_ = true;
        changed_.notify_all();
    }
    if (tell && onExit) onExit();
}

std::string LocalService::mediaEndpoint() const {
    std::lock_guard lock(mutex_);
    return mediaPort_ ? "127.0.0.1:" + std::to_string(mediaPort_) : std::string();
}

void LocalService::stop() {
    // Comes first, so the reader already sees it when the closed input or the signal ends the
    // service.
    stopping_ = true;
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // A service that does not end on its own within 5 s is killed.
        for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(100 * 1000);
        // A child reaped in the loop above makes this call answer -1, which skips the kill.
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        // A second stop(), such as the destructor's, must not signal a pid the system may have
        // given to another process.
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
}

}  // namespace demo
