#pragma once

// The local classroom service (tools/classroom/server.js) on a free loopback port, with its test
// commands, for the offline store's downloads.

#include "Platform/Foundation/ChildProcess.h"

#include <boost/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qvt::testing {

class OfflineService {
public:
    explicit OfflineService(std::vector<std::pair<std::string, std::string>> env = {}) {
        ChildProcess::Options options;
        options.env = std::move(env);
        options.args = {"node", std::string(QVT_SOURCE_DIR) + "/tools/classroom/server.js", "--port", "0", "--host",
                        "127.0.0.1"};
        options.onLine = [this](const std::string& line) { onLine(line); };
        options.ready = [this](const std::string&) {
            std::lock_guard<std::mutex> lock(mutex_);
            return port_ != 0;
        };
        options.readyLimit = std::chrono::seconds(60);  // a busy machine starts node slowly
        if (child_.start(std::move(options)) != ChildProcess::StartResult::started)
            throw std::runtime_error("classroom service did not start: " + child_.error());
    }
    ~OfflineService() { child_.stop(); }

    std::string url(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Sends a command and waits (real time, a guard only) for its reply.
    boost::json::object command(boost::json::object cmd) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto id = ++nextId_;
        cmd["id"] = id;
        lock.unlock();
        child_.writeLine(boost::json::serialize(cmd));
        lock.lock();
        boost::json::object reply;
        const bool got = changed_.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const auto& e : events_) {
                const auto* type = e.if_contains("type");
                const auto* rid = e.if_contains("id");
                if (type && *type == "reply" && rid && rid->is_int64() && rid->as_int64() == id) {
                    reply = e;
                    return true;
                }
            }
            return false;
        });
        if (!got) throw std::runtime_error("no reply to " + boost::json::serialize(cmd));
        return reply;
    }

    // The printed request lines for a path ({"type":"http",…}).
    std::vector<boost::json::object> requests(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requestsLocked(path);
    }

    // The same once at least `count` have been printed (the service prints a request as it arrives,
    // which the client may see answered before its line is read here); a real-time guard only.
    std::vector<boost::json::object> requestsAtLeast(const std::string& path, std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return requestsLocked(path).size() >= count; });
        return requestsLocked(path);
    }

private:
    std::vector<boost::json::object> requestsLocked(const std::string& path) const {
        std::vector<boost::json::object> out;
        for (const auto& e : events_) {
            const auto* t = e.if_contains("type");
            const auto* p = e.if_contains("path");
            if (t && *t == "http" && p && *p == path.c_str()) out.push_back(e);
        }
        return out;
    }

    void onLine(const std::string& line) {
        boost::json::error_code ec;
        auto v = boost::json::parse(line, ec);
        if (ec || !v.is_object()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        const auto* type = v.as_object().if_contains("type");
        if (type && *type == "listening") port_ = static_cast<int>(v.as_object().at("port").to_number<int>());
        events_.push_back(std::move(v.as_object()));
        changed_.notify_all();
    }

    int port_ = 0;
    std::int64_t nextId_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<boost::json::object> events_;
    ChildProcess child_;
};

}  // namespace qvt::testing
