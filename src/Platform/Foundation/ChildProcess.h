#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace qvt {

// A program run as a child process, its stdin and stdout on pipes (stderr stays ours). Its output is
// read line by line on a thread of its own, so the pipe never fills. Start, write, pause, resume and
// stop from one thread at a time; the line callbacks run on the reader thread and must not stop it.
class ChildProcess {
public:
    struct Options {
        // args[0] is the program, looked up on PATH.
        std::vector<std::string> args;
        // Set on top of our own environment.
        std::vector<std::pair<std::string, std::string>> env;
        // Each printed line, without its newline (reader thread).
        std::function<void(const std::string&)> onLine;
        // Once the output has ended: the child closed it or went away (reader thread).
        std::function<void()> onEnd;
        // When set, start() waits for the first line this accepts (asked after onLine saw it).
        std::function<bool(const std::string&)> ready;
        std::chrono::milliseconds readyLimit{20000};
        // In a process group of its own: a Ctrl-C at the terminal reaches us, and we stop the child
        // when we are done with it, rather than both at once.
        bool ownProcessGroup = false;
    };

    enum class StartResult { started, spawnFailed, endedBeforeReady, notReadyInTime };

    ChildProcess() = default;
    // Stops the child if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program and waits (real time) until it is ready. A child that did not get ready is
    // stopped again; error() then says why. A stopped child may be started again.
    StartResult start(Options options);
    const std::string& error() const { return error_; }

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Writes `line` and a newline to the child's stdin. False once it cannot take it (closed, or
    // the child went away); never raises SIGPIPE.
    bool writeLine(const std::string& line);
    void closeInput();

    // SIGSTOP, returning once the child has stopped; SIGCONT.
    void pause();
    void resume();

    // Closes its stdin, sends SIGTERM and, if it is still there after `grace`, SIGKILL; reaps it and
    // waits for the reader. Answers the wait status, or -1 when nothing ran.
    int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

private:
    void readLoop(int fd, Options options);
    bool reap(bool block);

    pid_t pid_ = -1;
    int in_ = -1;
    int status_ = -1;
    std::string error_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool ended_ = false;
};

}  // namespace qvt
