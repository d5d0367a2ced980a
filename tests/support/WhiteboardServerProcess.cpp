/*
 * Runs the whiteboard server as a child process and talks to it in lines of JSON. Each line the
 * child prints is parsed and sorted into the port, the replies or the events, all under one mutex.
 * A command gets a fresh id, goes out as one line, and its caller polls the replies until one
 * carries that id.
 */
#include "support/WhiteboardServerProcess.h"

#include "Platform/Runtime/MainQueue.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace qvt::testing {

namespace json = boost::json;

WhiteboardServerProcess::WhiteboardServerProcess(int guardMs) {
    ChildProcess::Options options;
    options.args = {"node", std::string(QVT_SOURCE_DIR) + "/tools/whiteboard/main.js", "--guard-ms", std::to_string(guardMs)};
    options.onLine = [this](const std::string& line) { onLine(line); };
    // Whatever line is passed in, readiness depends on onLine having stored a port from a
    // "listening" message.
    options.ready = [this](const std::string&) {
        std::lock_guard lock(mutex_);
        return port_ > 0;
    };
    options.readyLimit = std::chrono::seconds(60);  // a busy machine starts node slowly
    if (child_.start(std::move(options)) != ChildProcess::StartResult::started)
        throw std::runtime_error("whiteboard server did not start: " + child_.error());
}

// Stops the child while the mutex and lists that onLine uses still exist.
WhiteboardServerProcess::~WhiteboardServerProcess() { child_.stop(); }

void WhiteboardServerProcess::onLine(const std::string& line) {
    json::error_code ec;
    auto v = json::parse(line, ec);
    // Output that is not a JSON object, such as plain log text, is dropped.
    if (ec || !v.is_object()) return;
    auto obj = std::move(v.as_object());
    {
        std::lock_guard lock(mutex_);
        const auto type = obj.contains("type") && obj.at("type").is_string() ? std::string(obj.at("type").as_string()) : "";
        if (type == "listening") port_ = static_cast<int>(obj.at("port").to_number<int>());
        else if (type == "reply") replies_.push_back(std::move(obj));
        else events_.push_back(std::move(obj));
    }
    // An empty task gives a loop that pumps the main queue something to run, after which it can
    // check its condition again.
    MainQueue::shared()->post([] {});
}

json::object WhiteboardServerProcess::command(json::object cmd) {
    long long id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
    }
    // Replaces any id the caller put in. Replies stay in the list after they are matched, so ids
    // must not repeat.
    cmd["id"] = id;
    child_.writeLine(json::serialize(cmd));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The lock is taken anew for each look and released before the sleep, because onLine needs it
    // to add the reply.
    while (std::chrono::steady_clock::now() < limit) {
        {
            std::lock_guard lock(mutex_);
            for (auto& r : replies_)
                if (r.contains("id") && r.at("id").to_number<long long>() == id) return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    throw std::runtime_error("no reply from the whiteboard server");
}

std::size_t WhiteboardServerProcess::count(const std::function<bool(const json::object&)>& match) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // match runs with the mutex held, so it must not call count or events on this object.
    for (const auto& e : events_)
        if (match(e)) ++n;
    return n;
}

std::vector<json::object> WhiteboardServerProcess::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::function<bool(const json::object&)> WhiteboardServerProcess::type(const std::string& t) {
    return [t](const json::object& e) { return e.contains("type") && e.at("type") == t.c_str(); };
}

std::function<bool(const json::object&)> WhiteboardServerProcess::typeAndUser(const std::string& t, std::int64_t userId) {
    return [t, userId](const json::object& e) {
        // The checks run left to right: at() throws on an absent key and to_number on a
        // non-number. A userId sent as the string "7" therefore just fails to match 7.
        return e.contains("type") && e.at("type") == t.c_str() && e.contains("userId") && e.at("userId").is_number() &&
               e.at("userId").to_number<std::int64_t>() == userId;
    };
}

}  // namespace qvt::testing
