/*
 * Checks that sending on a Subject, subscribing to one or setting a Property from another thread
 * aborts with a message naming the call, while the same send on the main queue works.
 */
#include "Platform/Reactive/DelegateProxy.h"
#include "Platform/Reactive/Property.h"
#include "Platform/Reactive/Subject.h"
#include "Platform/Runtime/MainQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace qvt {
namespace {

template <class F>
void callFromOtherThread(F f) {
    // Joined at once, so the captured references stay valid for as long as the thread runs.
    std::thread t(f);
    t.join();
}

// A missed re-post (a network or engine thread sending on a subject) must fail where it enters.
TEST(ReactiveMainQueueDeathTest, EntryPointsOffTheMainQueueAbortNamingTheCall) {
#if !defined(QVT_MAIN_QUEUE_CHECKS)
    GTEST_SKIP() << "main-queue checks are off in this build";
#endif
    // In this style the child process runs the test again from its start up to the death
    // statement, so the setup below is repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MainQueue::shared()->adoptCurrentThread();
    Subject<int> subject;
    int heard = 0;
    subject.subscribeNext([&](int v) { heard += v; });
    subject.sendNext(1);  // on the main queue: fine
    EXPECT_EQ(heard, 1);

    EXPECT_DEATH(callFromOtherThread([&] { subject.sendNext(2); }), "Subject::sendNext called off the main queue");
    EXPECT_DEATH(callFromOtherThread([&] { subject.sendCompleted(); }),
                 "Subject::sendCompleted called off the main queue");
    EXPECT_DEATH(callFromOtherThread([&] { subject.subscribeNext([](int) {}); }),
                 "Subject::subscribe called off the main queue");
    Property<int> property(0);
    EXPECT_DEATH(callFromOtherThread([&] { property.set(3); }), "Property::set called off the main queue");
    EXPECT_EQ(heard, 1) << "the parent process heard nothing of the children's calls";
}

}  // namespace
}  // namespace qvt
