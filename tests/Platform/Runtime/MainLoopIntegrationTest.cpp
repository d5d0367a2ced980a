/*
 * Tests how the main queue shares its thread with a second event loop. Once FakeLoop is installed,
 * the queue runs its events through dispatchReady() and sleeps in waitUntil() instead of on its
 * own, so anything that needs the queue's attention must come through wake() or inject(). Three
 * tests let another thread act only after `waits` shows that the queue has gone to sleep there;
 * the polling test needs no second thread.
 */
#include "Platform/Runtime/MainQueue.h"
#include "support/TestSupport.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qvt {
namespace {

// Another event loop with its own ready events, as the web engine's GLib loop is.
class FakeLoop : public MainLoopIntegration {
public:
    // Any thread.
    void inject(std::function<void()> event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        cv_.notify_all();
    }
    // Swaps the events out under the lock and runs them without it, so an event may call inject()
    // itself; what it adds waits for the next call.
    bool dispatchReady() override {
        std::deque<std::function<void()>> ready;
        {
            std::lock_guard lock(mutex_);
            // The swap below moves this empty event into events_, where it keeps waitUntil() from
            // sleeping and is run by the next call.
            if (alwaysReady) ready.emplace_back([] {});
            ready.swap(events_);
        }
        for (auto& e : ready) e();
        return !ready.empty() || alwaysReady;
    }
    void waitUntil(std::chrono::steady_clock::time_point until) override {
        std::unique_lock lock(mutex_);
        // Counted under the lock, which is released only by the wait itself. A thread that sees
        // the count and then injects or wakes cannot slip in before the sleep.
        ++waits;
        cv_.wait_until(lock, until, [&] { return woken_ || !events_.empty(); });
        // One wake ends one sleep. The flag is kept until then, so a wake() that comes before the
        // wait is not lost.
        woken_ = false;
    }
    void wake() override {
        std::lock_guard lock(mutex_);
        woken_ = true;
        cv_.notify_all();
    }

    std::atomic<int> waits{0};
    bool alwaysReady = false;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> events_;
    bool woken_ = false;
};

class MainLoopIntegrationTest : public testing::ClockTest {
protected:
    MainLoopIntegrationTest() { MainQueue::shared()->setLoopIntegration(loop); }
    // The queue is shared by all tests in the process, so a later one would otherwise still sleep
    // in this loop.
    ~MainLoopIntegrationTest() override { MainQueue::shared()->setLoopIntegration(nullptr); }
    std::shared_ptr<FakeLoop> loop = std::make_shared<FakeLoop>();
};

TEST_F(MainLoopIntegrationTest, TheQueueSleepsInTheOtherLoopAndRunsItsEventsOnTheMainThread) {
    std::thread::id ranOn;
    bool taskRan = false;
    std::thread other([&] {
        while (loop->waits == 0) std::this_thread::yield();
        // An event of the other loop that hands work to the main queue, as engine callbacks do.
        loop->inject([&] {
            ranOn = std::this_thread::get_id();
            dispatchMain([&] { taskRan = true; });
        });
    });
    EXPECT_TRUE(runUntil([&] { return taskRan; }));
    other.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(MainLoopIntegrationTest, APostFromAnotherThreadWakesTheOtherLoop) {
    bool ran = false;
    std::thread other([&] {
        while (loop->waits == 0) std::this_thread::yield();
        // The sleeping queue waits on the loop's condition variable, so the post has to reach it
        // through wake().
        dispatchMain([&] { ran = true; });
    });
    EXPECT_TRUE(runUntil([&] { return ran; }));
    other.join();
}

TEST_F(MainLoopIntegrationTest, PollRunsBothUntilNeitherHasWorkAndStopsForABusyLoop) {
    std::vector<int> order;
    // The work crosses over twice: event 1 posts task 2, which injects event 3. Running each side
    // once would stop before 3.
    loop->inject([&] {
        order.push_back(1);
        dispatchMain([&] {
            order.push_back(2);
            loop->inject([&] { order.push_back(3); });
        });
    });
    MainQueue::shared()->poll();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // A loop that always has something ready (an animating page) does not keep poll() for ever.
    loop->alwaysReady = true;
    // Returning at all is the result here.
    MainQueue::shared()->poll();
}

TEST_F(MainLoopIntegrationTest, StopWakesRunSleepingInTheOtherLoop) {
    std::thread other([&] {
        while (loop->waits == 0) std::this_thread::yield();
        MainQueue::shared()->stop();
    });
    MainQueue::shared()->run();
    other.join();
    SUCCEED();
}

}  // namespace
}  // namespace qvt
