#pragma once

#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"

#include <memory>

namespace qvt {

// Handle of one delayed call. Copies share the call; dropping every copy does not cancel it.
class DelayedCall {
public:
    DelayedCall() = default;
    // Stops the call if it has not run yet; safe to call again or on an empty handle.
    void cancel();
    bool isPending() const;
    explicit operator bool() const { return static_cast<bool>(state_); }

private:
    friend DelayedCall dispatchAfterOn(ClockPtr, TimeInterval, Task, ExecutorPtr);
    struct State;
    std::shared_ptr<State> state_;
};

// Runs `task` on `executor` after `delay` seconds on `clock`. Named apart from dispatchAfter so the
// room core's check can refuse the current-clock form by name.
DelayedCall dispatchAfterOn(ClockPtr clock, TimeInterval delay, Task task, ExecutorPtr executor);
// The same on the current clock, on `executor` (the main queue by default).
DelayedCall dispatchAfter(TimeInterval delay, Task task, ExecutorPtr executor = MainQueue::shared());

// Delayed calls grouped by a target, so all of a target's pending calls can be cancelled at once
// (an object that goes away, or a debounce). Main queue only.
DelayedCall performAfter(const void* target, TimeInterval delay, Task task);
void cancelPreviousPerformRequests(const void* target);

// A timer that fires once or repeatedly on an executor (the main queue by default). Repeating
// timers fire on a fixed schedule from their fire date; fire dates missed while the queue was busy
// are skipped, not queued. A valid timer keeps itself alive until invalidated, so its owner must
// invalidate it when it goes.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    // A timer on `clock`, firing on `executor`.
    static std::shared_ptr<Timer> scheduledOn(ClockPtr clock, TimeInterval interval, bool repeats,
                                              std::function<void(Timer&)> block, ExecutorPtr executor);
    // The same on the current clock, on `executor` (the main queue by default).
    static std::shared_ptr<Timer> scheduled(TimeInterval interval, bool repeats, std::function<void(Timer&)> block,
                                            ExecutorPtr executor = MainQueue::shared());
    ~Timer();

    void invalidate();
    bool isValid() const { return valid_; }
    // Fires now (a repeating timer keeps its schedule; a one-shot timer becomes invalid).
    void fire();
    TimeInterval interval() const { return interval_; }
    // The monotonic time of the next firing.
    TimeInterval fireDate() const { return fireDate_; }
    void setFireDate(TimeInterval monotonicDate);

private:
    Timer(ClockPtr clock, TimeInterval interval, bool repeats, std::function<void(Timer&)> block,
          ExecutorPtr executor);
    void arm();
    void onDue(Clock::TimerId id);

    TimeInterval interval_;
    bool repeats_;
    std::function<void(Timer&)> block_;
    ExecutorPtr executor_;
    TimeInterval fireDate_ = 0;
    bool valid_ = true;
    Clock::TimerId pending_ = 0;
    ClockPtr clock_;
    std::shared_ptr<Timer> selfHold_;
};

}  // namespace qvt
