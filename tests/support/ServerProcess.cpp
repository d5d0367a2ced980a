/*
 * Runs the node server as a child process and talks to it in lines of JSON. command() writes a
 * numbered request to its stdin, and onLine() sorts what comes back into the listening notice,
 * replies and events. mutex_ guards those results, and changed_ wakes a waiting command() when a
 * line arrives or the output ends. start() must have succeeded before a command is sent. Between
 * kill() and the next start() a bound socket holds the port, so a restarted server comes back at
 * the same address.
 */
#include "support/ServerProcess.h"

#include "Platform/Runtime/MainQueue.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

namespace qvt::testing {

namespace json = boost::json;

namespace {
constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kReplyLimit = std::chrono::seconds(60);
}  // namespace

// Only stores the options; no process runs until start(). Port 0 leaves the choice to the server,
// and port_ then holds 0 until it reports the real one.
ServerProcess::ServerProcess(Options options) : options_(std::move(options)) {
    port_ = options_.port;
    // A server that died must fail a command, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
}

// Stopping the child explicitly comes first, while the fields its callbacks write to still exist.
ServerProcess::~ServerProcess() {
    child_.stop();
    releasePort();
}

std::string ServerProcess::scriptPath() { return std::string(QVT_SOURCE_DIR) + "/tools/classroom/server.js"; }

// With port 0 in the options, this is usable only once start() has returned.
std::string ServerProcess::url() const {
    return std::string(options_.tlsCert.empty() ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_);
}

// Does nothing when the child already runs. Events collected before a restart are kept, so counts
// span all runs of this object.
void ServerProcess::start() {
    if (child_.running()) return;
    std::vector<std::string> args = {"node",
                                     scriptPath(),
                                     "--engine",
                                     options_.engine,
                                     "--port",
                                     std::to_string(port_),
                                     "--ping-interval",
                                     std::to_string(options_.pingInterval),
                                     "--ping-timeout",
                                     std::to_string(options_.pingTimeout)};
    if (!options_.tlsCert.empty()) {
        args.insert(args.end(), {"--tls-cert", options_.tlsCert, "--tls-key", options_.tlsKey});
    }
    {
        // Both flags may be left over from the previous run. A stale eof_ would make command()
        // give up at once, and a stale listening_ would report readiness too early.
        std::lock_guard lock(mutex_);
        listening_ = false;
        eof_ = false;
    }
    ChildProcess::Options child;
    child.args = std::move(args);
    child.onLine = [this](const std::string& line) { onLine(line); };
    child.onEnd = [this] {
        std::lock_guard lock(mutex_);
        eof_ = true;
        changed_.notify_all();
    };
    // Goes by the flag that onLine() sets, not by the text of the line.
    child.ready = [this](const std::string&) {
        std::lock_guard lock(mutex_);
        return listening_;
    };
    child.readyLimit = kStartLimit;
    // The server binds with SO_REUSEADDR, so it can take the port while it is still reserved; it
    // is only let go once the server has it.
    const auto started = child_.start(std::move(child));
    // Let go on failure too, so a failed start leaves no reservation behind.
    releasePort();
    if (started != ChildProcess::StartResult::started) {
        throw std::runtime_error("socket.io server did not start on port " + std::to_string(port_) +
                                 " (is tools/classroom installed? run scripts/install-deps.sh): " + child_.error());
    }
}

void ServerProcess::onLine(const std::string& line) {
    json::error_code ec;
    auto v = json::parse(line, ec);
    // Anything that isn't a JSON object, such as plain log output, is dropped.
    if (ec || !v.is_object()) return;
    auto obj = std::move(v.as_object());
    {
        std::lock_guard lock(mutex_);
        const auto* type = obj.if_contains("type");
        if (type && type->is_string() && type->get_string() == "listening") {
            // The server's own report wins over the requested port. Started with 0, a line with
            // "port": 41873 makes port_ 41873, and that is what kill() reserves and restart() asks
            // for.
            port_ = static_cast<int>(obj.at("port").to_number<int>());
            listening_ = true;
        } else if (type && type->is_string() && type->get_string() == "reply") {
            // Kept apart from events_ until the command() with the same id takes it out.
            replies_.push_back(std::move(obj));
        } else {
            events_.push_back(std::move(obj));
        }
        changed_.notify_all();
    }
    // Wake a test that pumps the main queue while it waits for this line.
    MainQueue::shared()->post([] {});
}

// The order matters: the port can be bound here only after the server has stopped listening on it.
void ServerProcess::kill() {
    child_.stop();
    reservePort();
}

// Needs a known port and does nothing if one is already held. Without a listen() call the kernel
// refuses connections to it, as with a server that is down.
void ServerProcess::reservePort() {
    if (port_ <= 0 || reservation_ >= 0) return;
    // Close-on-exec keeps the restarted child from inheriting the reservation, which would then
    // outlive releasePort().
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // Somebody else has it already; the restart will say so.
        ::close(fd);
        return;
    }
    reservation_ = fd;
}

// May be called repeatedly; -1 marks that nothing is held.
void ServerProcess::releasePort() {
    if (reservation_ >= 0) ::close(reservation_);
    reservation_ = -1;
}

void ServerProcess::restart() {
    kill();
    options_.port = port_;
    start();
}

// A command sent while the process is stopped gets no answer until resume(), so command() can run
// into its time limit.
void ServerProcess::pause() { child_.pause(); }

void ServerProcess::resume() { child_.resume(); }

// Returns the reply whatever it says; a caller that cares about failure must look inside it.
json::object ServerProcess::command(json::object cmd) {
    long long id;
    {
        // The lock covers only the number. It is free again during the write, so onLine() can go
        // on storing lines meanwhile.
        std::lock_guard lock(mutex_);
        id = nextId_++;
    }
    cmd["id"] = id;
    if (!child_.writeLine(json::serialize(cmd))) throw std::runtime_error("server stdin closed");
    std::unique_lock lock(mutex_);
    json::object reply;
    const bool got = changed_.wait_for(lock, kReplyLimit, [&] {
        // Replies are searched before eof_ is looked at, so one that arrived just before the
        // process ended still counts.
        for (auto it = replies_.begin(); it != replies_.end(); ++it) {
            const auto* rid = it->if_contains("id");
            if (rid && rid->is_int64() && rid->get_int64() == id) {
                reply = std::move(*it);
                replies_.erase(it);
                return true;
            }
        }
        return eof_;
    });
    // An ended output also satisfies the wait, but leaves `reply` empty; that is how it is told
    // from a real answer.
    if (!got || reply.empty()) throw std::runtime_error("no reply to command " + json::serialize(cmd));
    return reply;
}

std::vector<json::object> ServerProcess::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// `match` runs with the mutex held, so it must not call back into this object's locking methods.
std::size_t ServerProcess::countEvents(const std::function<bool(const json::object&)>& match) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : events_)
        if (match(e)) ++n;
    return n;
}

std::optional<json::object> ServerProcess::lastEvent(const std::function<bool(const json::object&)>& match) const {
    std::lock_guard lock(mutex_);
    // Searches from the newest line back and returns a copy, since events_ may grow once the lock
    // is released.
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
        if (match(*it)) return *it;
    return std::nullopt;
}

// Leaves out SO_REUSEADDR on purpose of the question asked: a port held by reservePort() counts as
// taken here, though the server can still bind it. Also false when no socket can be made.
bool loopbackPortFree(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound;
}

std::function<bool(const json::object&)> isType(const std::string& type) {
    // The name is captured by value, so the predicate can outlive the argument.
    return [type](const json::object& o) {
        const auto* t = o.if_contains("type");
        return t && t->is_string() && t->get_string() == type;
    };
}

// Needs both fields: {"type":"event","event":"join"} matches isEvent("join"), while the same
// "event" under another type does not.
std::function<bool(const json::object&)> isEvent(const std::string& event) {
    return [event](const json::object& o) {
        const auto* t = o.if_contains("type");
        const auto* e = o.if_contains("event");
        return t && t->is_string() && t->get_string() == "event" && e && e->is_string() && e->get_string() == event;
    };
}

}  // namespace qvt::testing
