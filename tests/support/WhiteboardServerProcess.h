#pragma once

#include "Platform/Foundation/ChildProcess.h"

#include <boost/json.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qvt::testing {

// tools/whiteboard/main.js on a free loopback port. Its event lines are collected; commands go to
// its stdin and wait (real time) for their reply.
class WhiteboardServerProcess {
public:
    explicit WhiteboardServerProcess(int guardMs = 60000);
    ~WhiteboardServerProcess();

    int port() const { return port_; }
    boost::json::object command(boost::json::object cmd);
    std::size_t count(const std::function<bool(const boost::json::object&)>& match) const;
    std::vector<boost::json::object> events() const;

    static std::function<bool(const boost::json::object&)> type(const std::string& t);
    static std::function<bool(const boost::json::object&)> typeAndUser(const std::string& t, std::int64_t userId);

private:
    void onLine(const std::string& line);
    mutable std::mutex mutex_;
    std::vector<boost::json::object> events_;
    std::vector<boost::json::object> replies_;
    int port_ = 0;
    long long nextId_ = 1;
    ChildProcess child_;
};

}  // namespace qvt::testing
