#pragma once

// The local media service (tools/media/main.js) on a free loopback port, with its command lines:
// faults (kill, restart, freeze, expire) and Node participants that publish test cards. Header-only
// so benchmarks can use it too.

#include "Platform/Foundation/ChildProcess.h"
#include "Platform/MediaService/MediaServiceClient.h"

#include <boost/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef QVT_SOURCE_DIR
#error "QVT_SOURCE_DIR must name the source tree"
#endif

namespace qvt::testing {

class MediaServiceProcess {
public:
    MediaServiceProcess() {
        ChildProcess::Options options;
        options.args = {"node", std::string(QVT_SOURCE_DIR) + "/tools/media/main.js", "--port", "0"};
        options.onLine = [this](const std::string& line) { onLine(line); };
        options.ready = [this](const std::string&) {
            std::lock_guard<std::mutex> lock(mutex_);
            return port_ != 0;
        };
        options.readyLimit = std::chrono::seconds(60);
        if (child_.start(std::move(options)) != ChildProcess::StartResult::started)
            throw std::runtime_error("media service did not start: " + child_.error());
    }
    ~MediaServiceProcess() { child_.stop(); }
    MediaServiceProcess(const MediaServiceProcess&) = delete;
    MediaServiceProcess& operator=(const MediaServiceProcess&) = delete;

    MediaServiceEndpoint endpoint() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return {"127.0.0.1", static_cast<std::uint16_t>(port_)};
    }

    // Sends a command and waits for its reply (failing replies throw).
    boost::json::object command(boost::json::object cmd) {
        long long id;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            id = nextId_++;
        }
        cmd["id"] = id;
        if (!child_.writeLine(boost::json::serialize(cmd))) throw std::runtime_error("media service stdin closed");
        boost::json::object reply;
        const bool got = waitFor([&](const boost::json::object& e) {
            const auto* t = e.if_contains("type");
            const auto* i = e.if_contains("id");
            if (!t || *t != "reply" || !i || !i->is_int64() || i->get_int64() != id) return false;
            reply = e;
            return true;
        });
        if (!got) throw std::runtime_error("no reply to " + boost::json::serialize(cmd));
        if (const auto* ok = reply.if_contains("ok"); !ok || !ok->is_bool() || !ok->get_bool())
            throw std::runtime_error("command failed: " + boost::json::serialize(reply));
        return reply;
    }

    std::string token(const std::string& userId, long long ttl = 3600) {
        auto reply = command({{"cmd", "mediaToken"}, {"userId", userId}, {"ttl", ttl}});
        return std::string(reply.at("token").as_string());
    }

    // Waits (up to `limit`) until a printed line, past or future, satisfies `match`.
    bool waitFor(const std::function<bool(const boost::json::object&)>& match,
                 std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::size_t seen = 0;
        return changed_.wait_for(lock, limit, [&] {
            for (; seen < events_.size(); ++seen)
                if (match(events_[seen])) return true;
            return false;
        });
    }
    // A line of {"type":"media","event":event} with the given text fields. Blocks the calling thread:
    // where the main queue must turn meanwhile, poll hasMedia() from the test's run loop instead.
    bool waitForMedia(const std::string& event, const std::vector<std::pair<std::string, std::string>>& fields = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return waitFor([&](const boost::json::object& e) {
            const auto* t = e.if_contains("type");
            const auto* ev = e.if_contains("event");
            if (!t || *t != "media" || !ev || *ev != event.c_str()) return false;
            for (auto& [k, v] : fields) {
                const auto* f = e.if_contains(k);
                if (!f || !f->is_string() || f->get_string() != v.c_str()) return false;
            }
            return true;
        }, limit);
    }
    bool hasMedia(const std::string& event, const std::vector<std::pair<std::string, std::string>>& fields = {}) {
        return waitForMedia(event, fields, std::chrono::milliseconds(0));
    }

private:
    void onLine(const std::string& line) {
        boost::json::error_code ec;
        auto v = boost::json::parse(line, ec);
        if (ec || !v.is_object()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto& o = v.as_object();
            const auto* type = o.if_contains("type");
            const auto* event = o.if_contains("event");
            if (type && *type == "media" && event && *event == "listening" && port_ == 0)
                port_ = static_cast<int>(o.at("port").to_number<int>());
            events_.push_back(std::move(o));
        }
        changed_.notify_all();
    }

    int port_ = 0;
    long long nextId_ = 1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<boost::json::object> events_;
    ChildProcess child_;  // last: its reader is gone before the fields it fills
};

}  // namespace qvt::testing
