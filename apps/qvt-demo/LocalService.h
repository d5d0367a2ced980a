#pragma once

// The local classroom service (node tools/classroom/server.js) on a free loopback port, as a child
// process of the demo. Its output is read on a thread of its own so the pipe never fills.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace demo {

class LocalService {
public:
    struct Options {
        std::string script;                                    // path of server.js
        std::vector<std::pair<std::string, std::string>> env;  // extra environment (scenario, speed, class)
        // What to look at when the service stops before it listens (the install script when empty).
        std::string failureHint;
    };

    explicit LocalService(Options options);
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // Starts the service and waits (real time, at most `limitSeconds`) until it listens. Answers an
    // empty text on success, else why it did not start.
    std::string start(int limitSeconds = 20);
    // Ends it (SIGTERM, then SIGKILL if it lingers) and waits for it.
    void stop();

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The media service the service runs beside it ("127.0.0.1:port"); empty when it announced none.
    std::string mediaEndpoint() const;

    // Called on the reader thread with a short summary of each line the service prints once it
    // listens (requests, beacons, stored objects, the teacher's reactions; never parameters). Set before start().
    std::function<void(const std::string&)> onLine;
    // Called on the reader thread when the service ends while it was meant to run.
    std::function<void()> onExit;

private:
    void read(int fd);

    Options options_;
    pid_t pid_ = -1;
    int input_ = -1;  // the service's stdin, held open while it runs
    int port_ = 0;
    int mediaPort_ = 0;
    bool ended_ = false;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread reader_;
};

// The value of `"key":` in a one-line JSON object the service printed: a string's text or a number's
// digits; empty when absent. Enough for the service's own flat lines.
std::string jsonField(const std::string& line, const std::string& key);

}  // namespace demo
