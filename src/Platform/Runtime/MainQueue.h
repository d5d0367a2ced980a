#pragma once

#include "Platform/Runtime/Executor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace qvt {

// Another event loop that has to turn on the main thread, such as the web engine's GLib loop. Once
// installed, the main queue dispatches its ready work between tasks and sleeps in it instead of
// waiting on its own, so work of either kind wakes the thread.
class MainLoopIntegration {
public:
    virtual ~MainLoopIntegration() = default;
    // Main thread: runs what is ready without blocking; answers whether anything ran.
    virtual bool dispatchReady() = 0;
    // Main thread: blocks until the loop has work, wake() is called, or `until` passes.
    virtual void waitUntil(std::chrono::steady_clock::time_point until) = 0;
    // Any thread: makes a waitUntil in progress (or the next one) return.
    virtual void wake() = 0;
};

// What the main queue is doing, for watchers of its responsiveness: it starts a turn of work
// (AfterWaiting) or has run out of work and goes back to its caller or to sleep (BeforeWaiting).
enum class MainQueueActivity { AfterWaiting, BeforeWaiting };
using MainQueueActivityObserver = void (*)(MainQueueActivity);

// The one queue that views, view models, the room and the channels run on. The host either runs it
// (run / runUntil) or pumps it from its own loop (poll). Any thread may post.
class MainQueue final : public Executor {
public:
    static std::shared_ptr<MainQueue> shared();

    void post(Task task) override;
    bool isCurrent() const override;
    const std::string& name() const override { return name_; }

    // Runs tasks until stop() is called.
    void run();
    void stop();
    // Runs tasks until `done` answers true or `realTimeout` of real time passes; answers `done()`.
    // The limit is a guard against hangs, not a class timer: those run on the clock.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds realTimeout = std::chrono::seconds(10));
    // Runs everything that is ready, including what those tasks post; answers how many ran.
    std::size_t poll();
    // Runs at most one ready task; answers whether one ran.
    bool pollOne();

    std::size_t pendingCount() const;
    // Installs the loop to turn with this one (main thread; none to remove it).
    void setLoopIntegration(std::shared_ptr<MainLoopIntegration> loop);
    // Makes the calling thread the main thread (the creating thread is, until then).
    void adoptCurrentThread();
    // One process-wide observer (none to remove), told on the main thread when the queue starts and
    // ends a turn, however it is driven (run, runUntil, poll). It runs on every turn: a few stores.
    static void setActivityObserver(MainQueueActivityObserver observer);

private:
    MainQueue();
    bool takeOne(Task& out);
    // Sleeps until a task is posted, `until` passes or (with `untilStop`) stop() is called.
    void waitForWork(std::chrono::steady_clock::time_point until, bool untilStop);

    const std::string name_ = "com.apple.main-thread";
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    // Read by every main-queue check, so without the lock.
    std::atomic<std::thread::id> owner_;
    bool stopRequested_ = false;
    std::shared_ptr<MainLoopIntegration> loop_;  // set and read on the main thread only
    std::shared_ptr<MainLoopIntegration> loopForWake_;  // the same, read by post() under the mutex
};

// Shorthands for the common case.
void dispatchMain(Task task);
bool isMainThread();

}  // namespace qvt
