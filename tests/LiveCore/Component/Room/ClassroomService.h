#pragma once

// The local classroom service (tools/classroom/server.js) on a free loopback port, for the room's
// end-to-end tests and its join benchmark. Header-only so the benchmark can use it too.

#include "Platform/Foundation/ChildProcess.h"

#include <boost/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef QVT_SOURCE_DIR
#error "QVT_SOURCE_DIR must name the source tree"
#endif

namespace qvt::testing {

class ClassroomService {
public:
    // `env`: extra environment of the service (recordings, media).
    explicit ClassroomService(std::vector<std::pair<std::string, std::string>> env = {}) {
        ChildProcess::Options options;
        options.env = std::move(env);
        options.args = {"node", std::string(QVT_SOURCE_DIR) + "/tools/classroom/server.js", "--port", "0", "--host",
                        "127.0.0.1"};
        options.onLine = [this](const std::string& line) { onLine(line); };
        options.ready = [this](const std::string&) {
            std::lock_guard<std::mutex> lock(mutex_);
            return port_ != 0 && mediaPort_ != 0;
        };
        options.readyLimit = std::chrono::seconds(60);
        if (child_.start(std::move(options)) != ChildProcess::StartResult::started)
            throw std::runtime_error("classroom service did not start (run scripts/install-deps.sh): " + child_.error());
    }
    ~ClassroomService() { child_.stop(); }
    ClassroomService(const ClassroomService&) = delete;
    ClassroomService& operator=(const ClassroomService&) = delete;

    std::string url() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return "http://127.0.0.1:" + std::to_string(port_);
    }
    // "127.0.0.1:PORT" of the media service it started beside its HTTP API.
    std::string mediaEndpoint() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return "127.0.0.1:" + std::to_string(mediaPort_);
    }

    // Sends a test command and waits for its reply (a failing reply throws).
    boost::json::object command(boost::json::object cmd) {
        long long id;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            id = nextId_++;
        }
        cmd["id"] = id;
        if (!child_.writeLine(boost::json::serialize(cmd))) throw std::runtime_error("classroom service stdin closed");
        std::unique_lock<std::mutex> lock(mutex_);
        boost::json::object reply;
        const bool got = changed_.wait_for(lock, std::chrono::seconds(60), [&] {
            for (auto& e : events_) {
                const auto* t = e.if_contains("type");
                const auto* i = e.if_contains("id");
                if (t && *t == "reply" && i && i->is_int64() && i->get_int64() == id) {
                    reply = e;
                    return true;
                }
            }
            return false;
        });
        if (!got) throw std::runtime_error("no reply to " + boost::json::serialize(cmd));
        if (const auto* ok = reply.if_contains("ok"); !ok || !ok->is_bool() || !ok->get_bool())
            throw std::runtime_error("command failed: " + boost::json::serialize(reply));
        return reply;
    }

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
    void onLine(const std::string& line) {
        boost::json::error_code ec;
        auto v = boost::json::parse(line, ec);
        if (ec || !v.is_object()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto& o = v.as_object();
            const auto* type = o.if_contains("type");
            const auto* event = o.if_contains("event");
            if (type && *type == "listening") port_ = static_cast<int>(o.at("port").to_number<int>());
            if (type && *type == "media" && event && *event == "listening" && !mediaPort_)
                mediaPort_ = static_cast<int>(o.at("port").to_number<int>());
            events_.push_back(std::move(v.as_object()));
        }
        changed_.notify_all();
    }

    int port_ = 0;
    int mediaPort_ = 0;
    long long nextId_ = 1;
    std::condition_variable changed_;
    mutable std::mutex mutex_;
    std::vector<boost::json::object> events_;
    // Last, so its reader (which fills the fields above) is gone before they are.
    ChildProcess child_;
};

}  // namespace qvt::testing
