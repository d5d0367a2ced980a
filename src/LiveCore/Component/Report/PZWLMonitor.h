#pragma once

// Watches the main queue while a classroom is open and writes into the UI log when it has been busy
// for 2 s or more without running out of work: a banner line, then the main thread's call stack. It
// only logs. The main queue tells a process-wide observer when each turn of work starts and ends; a
// thread of the monitor's own ("monitorControllerThread") looks at those records every 0.5 s.

#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qvt {

class SerialExecutor;
class XOLLogs;

inline constexpr std::string_view kPZWLMonitorBanner =
    "================================== app卡住了，下面是主线程堆栈 ==================================";

class PZWLMonitor : public std::enable_shared_from_this<PZWLMonitor> {
    struct Token {};

public:
    // Where the two lines go.
    using LogSink = std::function<void(const std::string& line)>;
    // Into the room UI's log `logs`.
    static LogSink uiLogSink(std::shared_ptr<XOLLogs> logs);

    static constexpr double kCheckInterval = 0.5;
    static constexpr double kStallSeconds = 2.0;

    // Installs (or, given none, removes) the one watcher of the main queue's turns.
    using QueueWatch = std::function<void(MainQueueActivityObserver observer)>;

    // Times the main queue's turns, watched through `watch`, and its checks on `clock`.
    static std::shared_ptr<PZWLMonitor> make(LogSink sink, ClockPtr clock, QueueWatch watch);
    PZWLMonitor(Token, LogSink sink, ClockPtr clock, QueueWatch watch);
    ~PZWLMonitor();

    // Main thread. Starting twice starts one watcher; stopping twice is harmless.
    void startMonitor();
    void stopMonitor();
    bool monitoring() const { return monitoring_; }

    // Checks made so far (any thread), so a test can wait for one to have happened.
    std::uint64_t checkCount() const { return checks_.load(); }
    // Checks finished (banner written, if any) by every monitor of the process (for a test that cannot reach the monitor).
    static std::uint64_t allChecks();

private:
    void scheduleCheck();
    void check();

    LogSink sink_;
    bool monitoring_ = false;
    std::shared_ptr<SerialExecutor> thread_;
    const ClockPtr clock_;
    const QueueWatch watch_;
    std::mutex mutex_;  // guards the pending check against stop
    Clock::TimerId pending_ = 0;
    bool stopped_ = true;
    std::atomic<std::uint64_t> checks_{0};
};

}  // namespace qvt
