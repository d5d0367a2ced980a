#pragma once

// The local classroom service (tools/classroom/server.js) on a free loopback port, for the room's
// end-to-end tests and its join benchmark. Header-only so the benchmark can use it too.

#include "Platform/Foundation/ChildProcess.h"

#include <boost/json.hpp>

#include <chrono>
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
    ClassroomService() {
        ChildProcess::Options options;
        options.args = {"node", std::string(QVT_SOURCE_DIR) + "/tools/classroom/server.js", "--port", "0", "--host",
                        "127.0.0.1"};
        options.onLine = [this](const std::string& line) { onLine(line); };
        options.ready = [this](const std::string&) {
            std::lock_guard<std::mutex> lock(mutex_);
            return port_ != 0;
        };
        options.readyLimit = std::chrono::seconds(20);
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
        std::lock_guard<std::mutex> lock(mutex_);
        const auto* type = v.as_object().if_contains("type");
        if (type && *type == "listening") port_ = static_cast<int>(v.as_object().at("port").to_number<int>());
        events_.push_back(std::move(v.as_object()));
    }

    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<boost::json::object> events_;
    // Last, so its reader (which fills the fields above) is gone before they are.
    ChildProcess child_;
};

}  // namespace qvt::testing
