#pragma once

#include "Platform/Foundation/ChildProcess.h"

#include <boost/json/object.hpp>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvt::testing {

// A node socket.io peer from tools/classroom, started on a free loopback port. Its stdout lines are
// collected (events the server saw); commands go to its stdin and wait for their reply.
class ServerProcess {
public:
    struct Options {
        std::string engine = "v2";  // "v2": socket.io 2.x; "v4": socket.io 4.x with EIO3 allowed
        int port = 0;
        int pingInterval = 25000;
        int pingTimeout = 5000;
        std::string tlsCert;
        std::string tlsKey;
    };

    explicit ServerProcess(Options options);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the process and waits (real time) for it to listen; the port stays the same on restart.
    void start();
    // Stops the process; its port stays reserved for a restart (connects to it are refused).
    void kill();
    void restart();
    void pause();   // SIGSTOP
    void resume();  // SIGCONT

    int port() const { return port_; }
    std::string url() const;

    // Sends a command and waits for its reply (real time). Throws when none comes.
    boost::json::object command(boost::json::object cmd);
    // Lines the server printed other than replies, in order.
    std::vector<boost::json::object> events() const;
    std::size_t countEvents(const std::function<bool(const boost::json::object&)>& match) const;
    std::optional<boost::json::object> lastEvent(const std::function<bool(const boost::json::object&)>& match) const;

    static std::string scriptPath();

private:
    void onLine(const std::string& line);
    void reservePort();
    void releasePort();

    Options options_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<boost::json::object> events_;
    std::vector<boost::json::object> replies_;
    bool listening_ = false;
    bool eof_ = false;
    long long nextId_ = 1;
    // A bound, never listening socket on the port while the process is down, so nothing else on
    // the machine takes the port (or connects from it) before a restart.
    int reservation_ = -1;
    // Last, so its reader (which fills the fields above) is gone before they are.
    ChildProcess child_;
};

// Whether another program could bind this loopback port now (a plain bind, as most do).
bool loopbackPortFree(int port);

// Predicates on server lines.
std::function<bool(const boost::json::object&)> isType(const std::string& type);
std::function<bool(const boost::json::object&)> isEvent(const std::string& event);

}  // namespace qvt::testing
