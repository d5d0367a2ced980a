#pragma once

#include "Platform/Foundation/ChildProcess.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qvt::demo {

// The local classroom service (node tools/classroom/server.js) on a free loopback port. Its printed
// lines are read on a thread of their own so the pipe never fills; the host hears only that the
// service went away.
class ClassroomProcess {
public:
    struct Options {
        std::string script;                                 // path of server.js
        std::vector<std::pair<std::string, std::string>> env;  // extra environment (scenario, speed, class)
        // What to look at when the service stops before it listens (the install script when empty).
        std::string failureHint;
    };

    explicit ClassroomProcess(Options options);
    ~ClassroomProcess();
    ClassroomProcess(const ClassroomProcess&) = delete;
    ClassroomProcess& operator=(const ClassroomProcess&) = delete;

    // Starts the service and waits (real time, at most `limitSeconds`) until it listens. Answers an
    // empty text on success, else why it did not start.
    std::string start(int limitSeconds = 20);
    // Ends it (SIGTERM, then SIGKILL if it lingers) and waits for it.
    void stop();

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Called on the reader thread when the service's output ends while it was meant to run.
    void setOnExit(std::function<void()> onExit) { onExit_ = std::move(onExit); }
    // Called on the reader thread with each line the service prints after it listens (a short
    // summary of HTTP requests and of the teacher's reactions; other lines are dropped). Set before start().
    void setOnLine(std::function<void(const std::string&)> onLine) { onLine_ = std::move(onLine); }

private:
    void onChildLine(const std::string& line);
    void onChildEnd();

    Options options_;
    int port_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::function<void()> onExit_;
    std::function<void(const std::string&)> onLine_;
    // Last, so its reader (which calls back into the fields above) is gone before they are.
    ChildProcess child_;
};

}  // namespace qvt::demo
