/*
 * Keeps the process's current clock in a mutex-guarded slot and implements the two kinds of clock
 * that can sit there. Both hold timers in a map ordered by deadline and then id, with a second map
 * from id to key for cancelling. The real clock has a thread that sleeps until the first deadline
 * and posts the task to its executor. The manual clock has no thread: advancing it takes out due
 * timers one by one, moves time to each deadline and waits for the task to finish. Neither holds
 * its timer mutex while handing over or running a task, so tasks may schedule and cancel.
 */
#include "Platform/Runtime/Clock.h"

#include "Platform/Runtime/MainQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>
#include <unordered_map>

namespace qvt {

namespace {

std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}

ClockPtr& clockSlot() {
    // Never destroyed, so code that runs during static destruction can still read the time.
    static auto* slot = new ClockPtr(std::make_shared<SystemClock>());
    return *slot;
}

// Runs a task on its executor and waits until it (and what it posted to the main queue) has run.
void runOn(const ExecutorPtr& executor, Task task) {
    // Posting to our own executor and waiting would deadlock, so the task runs in place.
    if (executor->isCurrent()) {
        task();
    } else {
        std::promise<void> done;
        auto future = done.get_future();
        // Capturing by reference works because this frame stays until the task has signalled the
        // promise.
        executor->post([&] {
            task();
            done.set_value();
        });
        future.wait();
    }
    auto main = MainQueue::shared();
    if (main->isCurrent()) main->poll();
}

}  // namespace

// The reference owns nothing: it lasts only while the clock stays installed or someone else holds
// it. Use currentClock() to keep the clock alive.
Clock& clock() { return *currentClock(); }

ClockPtr currentClock() {
    std::lock_guard lock(clockMutex());
    return clockSlot();
}

void setClock(ClockPtr clock) {
    std::lock_guard lock(clockMutex());
    // Null installs a fresh system clock, so the slot is never empty.
    clockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

// These are read from any thread (log lines carry the time): hold the clock while reading it, so a
// test that swaps clocks cannot free it underneath.
TimeInterval monotonicNow() { return currentClock()->now(); }
TimeInterval unixTime() { return currentClock()->wallNow(); }
// Fractions of a microsecond are cut off: 1.5 seconds gives 1500000.
std::int64_t unixMicros() { return static_cast<std::int64_t>(currentClock()->wallNow() * 1e6); }

// ---- SystemClock ----

struct SystemClock::State {
    static constexpr TimeInterval kLongestWait = 3600;

    struct Entry {
        TimeInterval deadline;
        ExecutorPtr executor;
        Task task;
        std::shared_ptr<std::atomic<bool>> live;
    };
    std::mutex mutex;
    std::condition_variable wake;
    // The id in the key keeps equal deadlines apart and orders them as they were scheduled.
    std::map<std::pair<TimeInterval, TimerId>, Entry> queue;
    std::unordered_map<TimerId, std::pair<TimeInterval, std::shared_ptr<std::atomic<bool>>>> index;
    // Ids start at 1, which leaves 0 free to mean "no timer"; Timer relies on that.
    TimerId nextId = 1;
    bool stopping = false;
    std::thread thread;

    void loop() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (queue.empty()) {
                // No predicate is needed: after any wake-up, spurious ones included, the loop
                // looks at the queue and the stop flag again.
                wake.wait(lock);
                continue;
            }
            const auto first = queue.begin();
            const TimeInterval due = first->first.first;
            const TimeInterval current = steadySeconds();
            if (due > current) {
                // A far deadline (or an infinite one) would overflow the wait's conversion to the
                // clock's ticks and turn into a spin; waking once an hour to look again costs nothing.
                const TimeInterval wait = std::min(due - current, kLongestWait);
                wake.wait_for(lock, std::chrono::duration<double>(wait));
                continue;
            }
            Entry entry = std::move(first->second);
            // Must come before the queue's erase, which destroys the node this id is read from.
            index.erase(first->first.second);
            queue.erase(first);
            // Posting happens unlocked, so an executor that calls back into schedule or cancel
            // does not block on this mutex.
            lock.unlock();
            auto live = entry.live;
            entry.executor->post([live, task = std::move(entry.task)] {
                if (live->exchange(false)) task();
            });
            lock.lock();
        }
    }

    static TimeInterval steadySeconds() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

SystemClock::SystemClock() : state_(std::make_shared<State>()) {
    state_->thread = std::thread([s = state_.get()] { s->loop(); });
}

SystemClock::~SystemClock() {
    {
        std::lock_guard lock(state_->mutex);
        // Set under the mutex, so the thread cannot check the flag, miss the notification and then
        // sleep on. Timers still queued are dropped without running.
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (state_->thread.get_id() == std::this_thread::get_id()) state_->thread.detach();
    else state_->thread.join();
}

TimeInterval SystemClock::now() const { return State::steadySeconds(); }

TimeInterval SystemClock::wallNow() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Clock::TimerId SystemClock::schedule(TimeInterval deadline, ExecutorPtr executor, Task task) {
    auto live = std::make_shared<std::atomic<bool>>(true);
    TimerId id;
    bool first = false;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->nextId++;
        const auto at = state_->queue.emplace(std::make_pair(deadline, id),
                                              State::Entry{deadline, std::move(executor), std::move(task), live}).first;
        state_->index.emplace(id, std::make_pair(deadline, live));
        // With the earliest deadline at 100, a new one at 130 leaves the thread asleep, while one
        // at 90 wakes it to shorten its wait.
        first = at == state_->queue.begin();
    }
    // The clock's thread sleeps until the earliest deadline: only a new earliest one needs it awake
    // (an acknowledgement's time-out behind the heartbeat's, armed with every emit, does not).
    if (first) state_->wake.notify_all();
    return id;
}

bool SystemClock::cancel(TimerId id) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->index.find(id);
    if (it == state_->index.end()) return false;
    const bool wasLive = it->second.second->exchange(false);
    state_->queue.erase(std::make_pair(it->second.first, id));
    state_->index.erase(it);
    return wasLive;
}

std::size_t SystemClock::pendingTimers() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

// ---- ManualClock ----

ManualClock::ManualClock(TimeInterval start, TimeInterval wallStart) : now_(start), wallOffset_(wallStart - start) {}

TimeInterval ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

TimeInterval ManualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    // Wall time is kept as an offset: starting at 1000 and 1700000000 the offset is 1699999000, so
    // at 1005 this gives 1700000005.
    return now_ + wallOffset_;
}

void ManualClock::setWallTime(TimeInterval unixSeconds) {
    std::lock_guard lock(mutex_);
    wallOffset_ = unixSeconds - now_;
}

// A deadline already past does not fire here; it waits for the next advance.
Clock::TimerId ManualClock::schedule(TimeInterval deadline, ExecutorPtr executor, Task task) {
    std::lock_guard lock(mutex_);
    const TimerId id = nextId_++;
    const Key key{deadline, id};
    queue_.emplace(key, Entry{deadline, std::move(executor), std::move(task)});
    index_.emplace(id, key);
    return id;
}

bool ManualClock::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(id);
    // A timer leaves both maps before its task runs, so cancelling it from then on answers false.
    if (it == index_.end()) return false;
    queue_.erase(it->second);
    index_.erase(it);
    return true;
}

std::size_t ManualClock::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool ManualClock::fireNextUpTo(TimeInterval limit) {
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty() || queue_.begin()->first.first > limit) return false;
        auto first = queue_.begin();
        entry = std::move(first->second);
        index_.erase(first->first.second);
        queue_.erase(first);
        // The task sees its own deadline as the time. An overdue timer does not turn time back: a
        // deadline of 990 at time 1000 leaves 1000.
        if (entry.deadline > now_) now_ = entry.deadline;
    }
    // The mutex is released by now; the task may read this clock, which would deadlock otherwise.
    runOn(entry.executor, std::move(entry.task));
    return true;
}

void ManualClock::advance(TimeInterval seconds) {
    TimeInterval target;
    {
        std::lock_guard lock(mutex_);
        // A negative step counts as zero, which still fires timers that are already due.
        target = now_ + (seconds > 0 ? seconds : 0);
    }
    // Work already queued on the main queue sees the time before the step.
    auto main = MainQueue::shared();
    if (main->isCurrent()) main->poll();
    // The queue's head is read anew each turn. Advancing by 5 from 1000 with a timer at 1002 that
    // schedules another at 1004 fires both, then time ends at 1005. A task that keeps scheduling
    // itself within the step keeps this loop going.
    while (fireNextUpTo(target)) {
    }
    {
        std::lock_guard lock(mutex_);
        // A fired task may itself have advanced the clock beyond our target; time must not go
        // back.
        if (target > now_) now_ = target;
    }
    if (main->isCurrent()) main->poll();
}

bool ManualClock::advanceToNextTimer() {
    TimeInterval next;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        next = queue_.begin()->first.first;
    }
    // An overdue deadline makes this step negative, which advance() treats as zero.
    advance(next - now());
    return true;
}

// The previous clock is read before the new one goes in. Holding it also keeps its pending timers
// alive through the scope.
ClockScope::ClockScope(ClockPtr clock) : previous_(currentClock()) { setClock(std::move(clock)); }

// Nested scopes must end in reverse order, or an inner clock would be put back.
ClockScope::~ClockScope() { setClock(previous_); }

}  // namespace qvt
