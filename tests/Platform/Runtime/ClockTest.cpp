/*
 * Exercises delayed calls, timers, serial queues and the main queue. The Runtime tests use a clock
 * that starts at 1000 and moves only when advance() is called, so timeouts are exact and cost no
 * real time. The SystemClock tests run on real time with short delays. The SerialExecutor tests
 * use promises and atomics to force particular overlaps between threads, such as a task releasing
 * the executor that runs it. Their 60-second limits only bound a failure; a wait returns as soon
 * as its condition holds.
 */
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/SerialExecutor.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace qvt {
namespace {

using Runtime = testing::ClockTest;

TEST_F(Runtime, DueTimersFireInDeadlineOrderIncludingOnesScheduledByCallbacks) {
    std::vector<std::string> log;
    // Logs the time since the start at 1000. A callback sees its own deadline as the current time,
    // not the end of the step: "c" reads 3 although advance(4) goes on to 1004.
    dispatchAfter(3, [&] { log.push_back("c@" + std::to_string(int(monotonicNow() - 1000))); });
    dispatchAfter(1, [&] {
        log.push_back("a@" + std::to_string(int(monotonicNow() - 1000)));
        // Falls inside the same step, before "c".
        dispatchAfter(1, [&] { log.push_back("b@" + std::to_string(int(monotonicNow() - 1000))); });
    });
    dispatchAfter(5, [&] { log.push_back("late"); });
    advance(4);
    EXPECT_EQ(log, (std::vector<std::string>{"a@1", "b@2", "c@3"}));
    EXPECT_DOUBLE_EQ(monotonicNow(), 1004);
    advance(1);
    EXPECT_EQ(log.back(), "late");
}

TEST_F(Runtime, EqualDeadlinesKeepSchedulingOrder) {
    std::string order;
    // The character is copied, since the loop variable is gone by the time the callbacks run.
    for (char c : std::string("xyz")) dispatchAfter(2, [&order, c] { order += c; });
    advance(2);
    EXPECT_EQ(order, "xyz");
}

TEST_F(Runtime, LongTimeoutTakesNoRealTime) {
    bool fired = false;
    dispatchAfter(60, [&] { fired = true; });
    // One millisecond short must not fire; arriving at the deadline must.
    advance(59.999);
    EXPECT_FALSE(fired);
    advance(0.001);
    EXPECT_TRUE(fired);
}

TEST_F(Runtime, CancelledCallsNeverRun) {
    int runs = 0;
    auto call = dispatchAfter(1, [&] { ++runs; });
    EXPECT_TRUE(call.isPending());
    call.cancel();
    call.cancel();
    advance(2);
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(call.isPending());
    // Cancelling takes the timer out of the clock instead of leaving it there to fire without
    // effect.
    EXPECT_EQ(clock_->pendingTimers(), 0u);
}

TEST_F(Runtime, CancelAllForTargetLeavesOtherTargetsAlone) {
    int a = 0, b = 0;
    // Only the addresses matter, as the identity of each target; the values are not used.
    int targetA = 0, targetB = 0;
    performAfter(&targetA, 1, [&] { ++a; });
    performAfter(&targetA, 2, [&] { ++a; });
    performAfter(&targetB, 1, [&] { ++b; });
    // Drops both requests of targetA, whatever their deadlines. The one for targetB is due at the
    // same time as the first of them and still runs.
    cancelPreviousPerformRequests(&targetA);
    advance(3);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST_F(Runtime, RepeatingTimerKeepsScheduleAndFireDateCanMove) {
    std::vector<double> fires;
    auto timer = Timer::scheduled(10, true, [&](Timer&) { fires.push_back(monotonicNow() - 1000); });
    // Fires at 10 and 20; the next one would be due at 30.
    advance(25);
    EXPECT_EQ(fires, (std::vector<double>{10, 20}));
    // Replaces the pending fire at 30 and shifts the whole schedule. The clock stands at 25, so
    // advance(12) reaches 37 and covers 26 and 36.
    timer->setFireDate(monotonicNow() + 1);  // 26, then every 10 s from there
    advance(12);
    EXPECT_EQ(fires, (std::vector<double>{10, 20, 26, 36}));
    timer->invalidate();
    advance(100);
    EXPECT_EQ(fires.size(), 4u);
}

TEST_F(Runtime, OneShotTimerInvalidatesItselfAndCanInvalidateInsideBlock) {
    int runs = 0;
    auto once = Timer::scheduled(1, false, [&](Timer&) { ++runs; });
    // Repeating, so five seconds would give five runs; ending itself in the first leaves one.
    // Together with the one-shot timer that makes 2.
    auto self = Timer::scheduled(1, true, [&](Timer& t) {
        ++runs;
        t.invalidate();
    });
    advance(5);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(once->isValid());
    EXPECT_FALSE(self->isValid());
}

TEST_F(Runtime, TimersFireOnTheirOwnExecutor) {
    auto serial = SerialExecutor::make("com.socketio.engineHandleQueue");
    bool onSerial = false;
    bool backOnMain = false;
    dispatchAfter(
        1,
        [&, serial] {
            onSerial = serial->isCurrent();
            dispatchMain([&] { backOnMain = isMainThread(); });
        },
        serial);
    // The checks follow directly, so advance() must not return before the serial task and its hop
    // back to the main queue have both run.
    advance(1);
    EXPECT_TRUE(onSerial);
    EXPECT_TRUE(backOnMain);
}

TEST_F(Runtime, WallAndMonotonicTimeAreSeparate) {
    const double mono = monotonicNow();
    clock_->setWallTime(1'800'000'000.5);
    EXPECT_DOUBLE_EQ(monotonicNow(), mono);
    // Seconds become whole microseconds: 1,800,000,000.5 s is 1,800,000,000,500,000. The half
    // second is exact in binary, so no rounding blurs the comparison.
    EXPECT_EQ(unixMicros(), 1'800'000'000'500'000);
    advance(2);
    EXPECT_DOUBLE_EQ(unixTime(), 1'800'000'002.5);
}

TEST_F(Runtime, PostedWorkFromOtherThreadsRunsOnMainQueue) {
    auto serial = SerialExecutor::make("worker");
    bool done = false;
    // The flag is written on the main queue, not on the worker, so runUntil() can read it on this
    // thread without a lock.
    serial->post([&] { dispatchMain([&] { done = isMainThread(); }); });
    EXPECT_TRUE(runUntil([&] { return done; }));
}

TEST(SystemClockTest, RealTimerFiresAndCancelledOneDoesNot) {
    ClockScope scope(std::make_shared<SystemClock>());
    MainQueue::shared()->adoptCurrentThread();
    bool fired = false, cancelled = false;
    // Due before the call that ends the wait, so it would have had its chance to run by the time
    // `fired` is seen.
    auto c = dispatchAfter(0.01, [&] { cancelled = true; });
    c.cancel();
    dispatchAfter(0.02, [&] { fired = true; });
    EXPECT_TRUE(MainQueue::shared()->runUntil([&] { return fired; }, std::chrono::seconds(60)));
    EXPECT_FALSE(cancelled);
}

TEST(SystemClockTest, FarDeadlinesLeaveTheClockWorking) {
    // Centuries ahead or never: the clock thread's wait must neither overflow nor hold its lock.
    ClockScope scope(std::make_shared<SystemClock>());
    MainQueue::shared()->adoptCurrentThread();
    bool far = false;
    auto never = dispatchAfter(std::numeric_limits<double>::infinity(), [&] { far = true; });
    // In nanoseconds this is 1e22, while a signed 64-bit count ends near 9.2e18, so the wait
    // cannot simply be converted to such a count.
    auto centuries = dispatchAfter(1e13, [&] { far = true; });
    // Near timers of 5, 10 and 15 ms are added while the two far ones are pending; each has to get
    // through to the clock and fire.
    for (int i = 1; i <= 3; ++i) {
        bool fired = false;
        dispatchAfter(0.005 * i, [&] { fired = true; });
        EXPECT_TRUE(MainQueue::shared()->runUntil([&] { return fired; }, std::chrono::seconds(60))) << i;
    }
    never.cancel();
    centuries.cancel();
    EXPECT_FALSE(far);
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

TEST(SerialExecutorTest, LastOwnerMayLetGoFromItsOwnTask) {
    MainQueue::shared()->adoptCurrentThread();
    auto serial = SerialExecutor::make("short-lived");
    std::atomic<bool> after{false};
    bool ranAfterRelease = false;
    // The first task drops the only reference once both are queued; the queue still runs the second.
    std::promise<void> queued;
    // Takes `serial` by reference, so the reset clears the test's own pointer. Waiting for
    // `queued` keeps that from happening before the second post() has used the pointer.
    serial->post([&serial, ready = queued.get_future().share()] {
        ready.wait();
        serial.reset();
    });
    serial->post([&] {
        ranAfterRelease = true;
        dispatchMain([&] { after = true; });
    });
    queued.set_value();
    EXPECT_TRUE(MainQueue::shared()->runUntil([&] { return after.load(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(ranAfterRelease);
}

TEST(SerialExecutorTest, IdleQueueRunsAShortTaskOnTheCallersThreadAsItsTurn) {
    auto serial = SerialExecutor::make("worker");
    bool current = false;
    std::atomic<bool> guestOver{false};
    std::promise<bool> posted;
    EXPECT_TRUE(serial->runHereIfIdle([&] {
        current = serial->isCurrent();
        // Posted during the turn: runs on the queue's thread, once this turn is over.
        serial->post([&] { posted.set_value(guestOver.load()); });
        // Gives the queue's thread ample chance to start the posted task too early. If it did,
        // guestOver would still be false and the promise would carry false.
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        guestOver = true;
    }));
    EXPECT_TRUE(current);
    EXPECT_FALSE(serial->isCurrent());
    auto after = posted.get_future();
    // Must stop the test on failure, because get() would otherwise block.
    ASSERT_EQ(after.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(after.get());
}

TEST(SerialExecutorTest, BusyQueueRunsNothingHere) {
    auto serial = SerialExecutor::make("worker");
    int ranHere = 0;
    auto here = [&] { ++ranHere; };
    // Inside its own turn, whether on its thread or run here.
    std::promise<bool> nested;
    serial->post([&] { nested.set_value(serial->runHereIfIdle(here)); });
    auto fromQueue = nested.get_future();
    ASSERT_EQ(fromQueue.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(fromQueue.get());
    // Starts as true, so the false checked below can only come from the nested call.
    bool inner = true;
    // The task above may still be ending its turn: wait until the queue is idle.
    while (!serial->runHereIfIdle([&] { inner = serial->runHereIfIdle(here); })) std::this_thread::yield();
    EXPECT_FALSE(inner);
    // While a task runs on the queue's thread, and while another waits behind it.
    std::promise<void> started, release;
    serial->post([&, gate = release.get_future().share()] {
        // Tells the test that the task now occupies the queue's thread; the gate then holds it
        // there while both refusals are checked.
        started.set_value();
        gate.wait();
    });
    started.get_future().wait();
    EXPECT_FALSE(serial->runHereIfIdle(here));
    std::promise<void> behind;
    serial->post([&] { behind.set_value(); });
    EXPECT_FALSE(serial->runHereIfIdle(here));
    release.set_value();
    // The second task runs only after the first, so this also waits out the one that was held at
    // the gate.
    behind.get_future().wait();
    EXPECT_EQ(ranHere, 0);
}

TEST(SerialExecutorTest, TaskRunHereMayLetGoOfTheLastReference) {
    auto serial = SerialExecutor::make("short-lived");
    std::promise<void> queuedRan;
    // Fetched beforehand because the task clears `serial` while this call is still under way. The
    // executor must last until its turn is over and the task posted inside has run.
    SerialExecutor* raw = serial.get();
    EXPECT_TRUE(raw->runHereIfIdle([&] {
        serial->post([&] { queuedRan.set_value(); });
        serial.reset();
    }));
    auto done = queuedRan.get_future();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

TEST(MainQueueTest, RunUntilSeesConditionsMetWithoutAPost) {
    MainQueue::shared()->adoptCurrentThread();
    std::atomic<bool> flag{false};
    // Sets the flag without posting, so nothing wakes the queue; runUntil() has to look at the
    // condition again by itself.
    std::thread other([&] { flag = true; });
    EXPECT_TRUE(MainQueue::shared()->runUntil([&] { return flag.load(); }, std::chrono::seconds(60)));
    other.join();
}

}  // namespace
}  // namespace qvt
