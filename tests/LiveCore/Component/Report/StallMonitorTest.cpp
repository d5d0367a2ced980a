// The main-queue stall monitor on its real thread, on the manual clock: a main-queue task holds the
// queue while the clock moves on, so a block lasts exactly as long as the test says however busy the
// machine is, and the monitor's checks run (and look at the held main thread) as the clock passes them.

#include "LiveCore/Component/Report/PZWLMonitor.h"

#include "Platform/Runtime/Backtrace.h"
#include "Platform/Runtime/MainQueue.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qvt::testing {

// Exported (not in an anonymous namespace) so the stack names it.
[[gnu::noinline]] void blockTheMainQueueFor(double seconds, ManualClock& clock) {
    clock.advance(seconds);
    asm volatile("" ::: "memory");
}

[[gnu::noinline]] void spinInsideANamedFunction(std::atomic<bool>& inside, std::atomic<bool>& release) {
    inside = true;
    while (!release.load()) asm volatile("" ::: "memory");
}

namespace {

class StallMonitorTest : public ClockTest {
protected:
    void SetUp() override {
        monitor_ = PZWLMonitor::make(
            [this](const std::string& line) {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            },
            monitorClock_, [](MainQueueActivityObserver observer) { MainQueue::setActivityObserver(observer); });
        monitor_->startMonitor();
    }
    void TearDown() override {
        monitor_->stopMonitor();
        monitor_.reset();
    }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Blocks the main queue inside one of its tasks, then lets the monitor look twice more on a free
    // queue: whatever it was going to log about the block is logged by then.
    void blockAndSettle(double seconds) {
        MainQueue::shared()->post([this, seconds] { blockTheMainQueueFor(seconds, *monitorClock_); });
        MainQueue::shared()->poll();
        const auto seen = monitor_->checkCount();
        monitorClock_->advance(2 * PZWLMonitor::kCheckInterval);
        ASSERT_GE(monitor_->checkCount(), seen + 2);
    }

    // The monitor's own clock, not the process's, and far from it: only its time makes a block long.
    std::shared_ptr<ManualClock> monitorClock_ = std::make_shared<ManualClock>(5000.0);
    std::shared_ptr<PZWLMonitor> monitor_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(StallMonitorTest, ABlockOfThreeSecondsLogsOneBannerWithTheBlockingFunction) {
    blockAndSettle(3.0);
    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], kPZWLMonitorBanner);
    EXPECT_NE(got[1].find("Backtrace of Thread main:"), std::string::npos);
    EXPECT_NE(got[1].find("qvt::testing::blockTheMainQueueFor("), std::string::npos) << got[1];
}

TEST_F(StallMonitorTest, ABlockUnderTwoSecondsLogsNothing) {
    blockAndSettle(1.9);
    EXPECT_TRUE(lines().empty());
    // Started twice: still one watcher, and stopping twice is harmless.
    monitor_->startMonitor();
    monitor_->stopMonitor();
    monitor_->stopMonitor();
    EXPECT_FALSE(monitor_->monitoring());
}

TEST(BacktraceTest, AnotherThreadsStackIsReadAndNamed) {
    std::atomic<bool> inside{false}, release{false};
    std::thread other([&] { spinInsideANamedFunction(inside, release); });
    while (!inside.load()) std::this_thread::yield();
    const auto frames = Backtrace::captureThread(other.native_handle());
    release = true;
    other.join();
    ASSERT_TRUE(frames);
    const auto text = Backtrace::symbolise(*frames, "worker");
    EXPECT_EQ(text.rfind("Backtrace of Thread worker:\n", 0), 0u);
    EXPECT_NE(text.find("qvt::testing::spinInsideANamedFunction("), std::string::npos) << text;
}

}  // namespace
}  // namespace qvt::testing
