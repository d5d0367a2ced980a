#pragma once

#include "Platform/Runtime/Executor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace qvt {

// Seconds, as the system's intervals are written.
using TimeInterval = double;

// The one source of time behind every timer, delay, time-out and back-off. Monotonic time (for
// intervals) and wall time (Unix seconds, for trace ids and dates) are separate readings.
class Clock {
public:
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;
    // Monotonic seconds since an arbitrary origin.
    virtual TimeInterval now() const = 0;
    // Unix time in seconds, with fraction.
    virtual TimeInterval wallNow() const = 0;
    // Runs `task` on `executor` once `now()` reaches `deadline`. A cancelled timer never runs, even
    // if its deadline passed and its task is already queued on the executor.
    virtual TimerId schedule(TimeInterval deadline, ExecutorPtr executor, Task task) = 0;
    // Answers whether the timer was still pending.
    virtual bool cancel(TimerId id) = 0;
    virtual std::size_t pendingTimers() const = 0;
};

using ClockPtr = std::shared_ptr<Clock>;

// The current clock: the system clock unless a test or host installed another.
Clock& clock();
ClockPtr currentClock();
void setClock(ClockPtr clock);

// Readings of the current clock.
TimeInterval monotonicNow();
TimeInterval unixTime();
std::int64_t unixMicros();

// Real time, driven by a timer thread that posts due tasks to their executors.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;

    TimeInterval now() const override;
    TimeInterval wallNow() const override;
    TimerId schedule(TimeInterval deadline, ExecutorPtr executor, Task task) override;
    bool cancel(TimerId id) override;
    std::size_t pendingTimers() const override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Time that moves only when a test advances it. Call advance() on the main thread: due timers fire in
// deadline order (ties in scheduling order), each on its own executor, and the main queue is drained
// after each, so timers scheduled by fired callbacks fire too when they fall inside the step.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimeInterval start = 1000.0, TimeInterval wallStart = 1700000000.0);

    TimeInterval now() const override;
    TimeInterval wallNow() const override;
    TimerId schedule(TimeInterval deadline, ExecutorPtr executor, Task task) override;
    bool cancel(TimerId id) override;
    std::size_t pendingTimers() const override;

    void advance(TimeInterval seconds);
    // Advances to the next pending deadline (if any); answers whether a timer fired.
    bool advanceToNextTimer();
    // Moves wall time alone (as a user changing the date would); monotonic time stays.
    void setWallTime(TimeInterval unixSeconds);

private:
    struct Entry {
        TimeInterval deadline;
        ExecutorPtr executor;
        Task task;
    };
    using Key = std::pair<TimeInterval, TimerId>;
    bool fireNextUpTo(TimeInterval limit);

    mutable std::mutex mutex_;
    TimeInterval now_;
    TimeInterval wallOffset_;
    TimerId nextId_ = 1;
    std::map<Key, Entry> queue_;
    std::map<TimerId, Key> index_;
};

// Installs a clock for a scope (a test) and puts the previous one back afterwards.
class ClockScope {
public:
    explicit ClockScope(ClockPtr clock);
    ~ClockScope();
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;

private:
    ClockPtr previous_;
};

}  // namespace qvt
