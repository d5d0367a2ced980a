/*
 * Runs the classroom service through a ChildProcess and interprets what it prints. Each line
 * reaches onChildLine(), which records the service's port, passes the media service's port to
 * MediaServiceEndpoint, and sends summaries of later lines to onLine_. start() counts the child as
 * ready once port_ is set; onChildEnd() reports an end nobody asked for. port_ and stopping_ are
 * shared by these callbacks and by start() and stop(), under mutex_.
 */
#include "ClassroomProcess.h"

#include "Platform/MediaService/MediaServiceClient.h"

#include <boost/json/parse.hpp>

#include <chrono>
#include <csignal>

namespace qvt::demo {

namespace {

std::string textOf(const boost::json::object& obj, const char* key) {
    const auto* v = obj.if_contains(key);
    // A missing field and one that is not a string both read as empty, so numbers such as "size"
    // and "page" are fetched separately below.
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Only what a reader of the demo cares about; never parameters, which carry tokens and signatures.
std::string summarise(const boost::json::object& obj) {
    const std::string type = textOf(obj, "type");
    if (type == "http") {
        const std::string sign = textOf(obj, "sign");
        return "http " + textOf(obj, "method") + " " + textOf(obj, "path") + (sign.empty() ? "" : " (sign " + sign + ")");
    }
    // Beacons name their event only; objects their key and size (never credentials).
    if (type == "beacon") {
        // Quality and stall reports have no "opt": their kind names them.
        const std::string subopt = textOf(obj, "subopt");
        const std::string opt = textOf(obj, "opt");
        return "beacon " + textOf(obj, "endpoint") + " " + (opt.empty() ? textOf(obj, "report") : opt) +
               (subopt.empty() ? "" : "/" + subopt);
    }
    if (type == "object") {
        const auto* size = obj.if_contains("size");
        // An object line without a key stands for a refusal. With key "a.png" and size 2048 the
        // text is "object stored a.png (2048 bytes)"; a size that is not an integer is left out.
        return textOf(obj, "key").empty() ? "object refused " + textOf(obj, "reason")
                                          : "object stored " + textOf(obj, "key") +
                                                (size && size->is_int64() ? " (" + std::to_string(size->as_int64()) + " bytes)" : "");
    }
    // The mere presence of "reason" marks a refusal, whatever its type.
    if (type == "sts") return obj.contains("reason") ? "sts refused " + textOf(obj, "reason") : "sts token issued";
    if (type == "teacher" && textOf(obj, "what") == "reaction")
        return "teacher reaction " + textOf(obj, "reaction") + " to " + textOf(obj, "student");
    if (type == "teacher" && textOf(obj, "what") == "send" && textOf(obj, "event") == "whiteboard") {
        const auto* page = obj.if_contains("page");
        // A page that is missing or not an integer shows as "?", so the drawing is still reported.
        return "teacher drew on " + textOf(obj, "document") + " page " +
               (page && page->is_int64() ? std::to_string(page->as_int64()) : std::string("?"));
    }
    if (type == "teacher" && textOf(obj, "what") == "media" && textOf(obj, "event") == "firstFrame")
        return "teacher sees " + textOf(obj, "userId") + " (" + textOf(obj, "streamId") + ")";
    // Lines of other kinds give an empty text, which onChildLine() does not pass on.
    return {};
}

}  // namespace

ClassroomProcess::ClassroomProcess(Options options) : options_(std::move(options)) {
    // A service that died must not end the host through a write to its closed stdin.
    std::signal(SIGPIPE, SIG_IGN);
}

ClassroomProcess::~ClassroomProcess() { stop(); }

std::string ClassroomProcess::start(int limitSeconds) {
    {
        // Clears what an earlier run left: an old port_ would make the new child look ready at
        // once, and an old stopping_ would silence onExit_.
        std::lock_guard lock(mutex_);
        stopping_ = false;
        port_ = 0;
    }
    ChildProcess::Options child;
    // Port 0 lets the system choose a free port, which the service then prints in its "listening"
    // line.
    child.args = {"node", options_.script, "--port", "0", "--host", "127.0.0.1"};
    child.env = options_.env;
    child.onLine = [this](const std::string& line) { onChildLine(line); };
    child.onEnd = [this] { onChildEnd(); };
    // The line passed in is ignored; readiness rests on port_, which onChildLine() sets from the
    // parsed output.
    child.ready = [this](const std::string&) {
        std::lock_guard lock(mutex_);
        return port_ != 0;
    };
    child.readyLimit = std::chrono::seconds(limitSeconds);
    // A Ctrl-C at the terminal is the demo's to handle: it leaves the room, then stops the service.
    child.ownProcessGroup = true;
    switch (child_.start(std::move(child))) {
    case ChildProcess::StartResult::started:
        return {};
    case ChildProcess::StartResult::spawnFailed:
        return child_.error();
    case ChildProcess::StartResult::endedBeforeReady:
        return "the classroom service stopped before it listened (see its message above; " +
               (options_.failureHint.empty() ? std::string("run scripts/install-deps.sh if its packages are missing")
                                             : options_.failureHint) +
               ")";
    case ChildProcess::StartResult::notReadyInTime:
        // Leads to the timeout message after the switch.
        break;
    }
    return "the classroom service did not listen within " + std::to_string(limitSeconds) + " s";
}

void ClassroomProcess::onChildLine(const std::string& line) {
    int port;
    {
        std::lock_guard lock(mutex_);
        // The value from before this line decides how it is treated, so the line that announces
        // the port is not summarised as well. Copying it also keeps parsing and onLine_ outside
        // the lock.
        port = port_;
    }
    if (port != 0 && !onLine_) return;
    boost::system::error_code ec;
    auto v = boost::json::parse(line, ec);
    // Output that is not a JSON object, such as plain log text, is skipped.
    if (ec || !v.is_object()) return;
    const auto& obj = v.as_object();
    // The media service beside the classroom service: the kits connect there.
    if (const auto* t = obj.if_contains("type"); t && *t == "media") {
        // A media line never sets port_: its type is "media", and the check at the end wants
        // "listening". The kits therefore get their port here, while start() goes on waiting for
        // the service's own.
        const auto* event = obj.if_contains("event");
        const auto* p = obj.if_contains("port");
        if (event && *event == "listening" && p && p->is_int64())
            MediaServiceEndpoint::setDefault({"127.0.0.1", static_cast<std::uint16_t>(p->as_int64())});
    }
    if (port != 0) {
        if (auto summary = summarise(obj); !summary.empty()) onLine_(summary);
        return;
    }
    const auto* type = obj.if_contains("type");
    const auto* listening = obj.if_contains("port");
    if (type && *type == "listening" && listening && listening->is_int64()) {
        // Locked because the ready check in start() reads port_ under the same mutex.
        std::lock_guard lock(mutex_);
        port_ = static_cast<int>(listening->as_int64());
    }
}

void ClassroomProcess::onChildEnd() {
    bool tell;
    {
        std::lock_guard lock(mutex_);
        // With port_ still 0 the service never listened, and start() answers for that; after
        // stop() the end is expected. Both cases stay silent.
        tell = port_ != 0 && !stopping_;
    }
    // Called after the lock is released, so the callback does not run with mutex_ held.
    if (tell && onExit_) onExit_();
}

void ClassroomProcess::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set before the child is stopped, so that onChildEnd() knows the end was wanted. The lock
        // is released first because the child's callbacks take it too.
        stopping_ = true;
    }
    child_.stop();
}

}  // namespace qvt::demo
