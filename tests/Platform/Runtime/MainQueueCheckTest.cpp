/*
 * Checks that the main queue assertions stay silent on the thread that owns the queue and abort
 * with the name of the call on another. Ownership belongs to whichever thread last called
 * adoptCurrentThread(), so each test adopts the queue before it checks anything.
 */
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <gtest/gtest.h>

#include <thread>

namespace qvt {
namespace {

// Joins before returning, so the function may write to the caller's locals and the result can be
// read without a lock.
template <class F>
void runOnOtherThread(F f) {
    std::thread t(f);
    t.join();
}

// Without an argument the macro reports the enclosing function, so this name is part of the
// message expected below.
void checkedByFunctionName() { QVT_ASSERT_MAIN_QUEUE(); }

TEST(MainQueueCheck, PassesOnTheMainQueue) {
    MainQueue::shared()->adoptCurrentThread();
    assertOnMainQueue("QVTLiveRoom::joinRoom");
    checkedByFunctionName();
    QVT_ASSERT_MAIN_QUEUE("a given name");
}

TEST(MainQueueCheckDeathTest, OffTheMainQueueAbortsNamingTheCall) {
    // Runs the dying statement in a freshly started copy of the test program rather than a plain
    // fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MainQueue::shared()->adoptCurrentThread();
    EXPECT_DEATH(runOnOtherThread([] { assertOnMainQueue("QVTLiveRoom::joinRoom"); }),
                 "main queue check failed: QVTLiveRoom::joinRoom called off the main queue");
#if defined(QVT_MAIN_QUEUE_CHECKS)
    EXPECT_DEATH(runOnOtherThread([] { checkedByFunctionName(); }),
                 "main queue check failed: checkedByFunctionName called off the main queue");
    EXPECT_DEATH(runOnOtherThread([] { QVT_ASSERT_MAIN_QUEUE("a given name"); }),
                 "main queue check failed: a given name called off the main queue");
#endif
}

TEST(MainQueueCheck, FollowsTheThreadThatAdoptsTheQueue) {
    MainQueue::shared()->adoptCurrentThread();
    bool otherIsMain = true;
    runOnOtherThread([&] { otherIsMain = MainQueue::shared()->isCurrent(); });
    EXPECT_FALSE(otherIsMain);
    runOnOtherThread([&] {
        MainQueue::shared()->adoptCurrentThread();
        otherIsMain = MainQueue::shared()->isCurrent();
    });
    EXPECT_TRUE(otherIsMain);
    EXPECT_FALSE(MainQueue::shared()->isCurrent());
    // Takes the queue back: the thread that owned it has already ended.
    MainQueue::shared()->adoptCurrentThread();
    EXPECT_TRUE(MainQueue::shared()->isCurrent());
}

}  // namespace
}  // namespace qvt
