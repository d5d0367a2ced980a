/*
 * Checks that view mutators called from a second thread end the process with a message naming the
 * call. Each death assertion runs its statement in a child process, so the parent's view and label
 * stay as they were built, which the closing checks confirm.
 */
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <gtest/gtest.h>

#include <thread>

namespace qvt {
namespace {

template <class F>
void mutateFromOtherThread(F f) {
    std::thread t(f);
    t.join();
}

TEST(ViewMainQueueDeathTest, MutatorsOffTheMainQueueAbortNamingTheCall) {
#if !defined(QVT_MAIN_QUEUE_CHECKS)
    GTEST_SKIP() << "main-queue checks are off in this build";
#endif
    // The threadsafe style starts the binary afresh for each death assertion and runs this test up
    // to it, so the setup below happens again in every child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MainQueue::shared()->adoptCurrentThread();
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 50, 20));
    view->addSubview(label);  // on the main queue: fine

    EXPECT_DEATH(mutateFromOtherThread([&] { view->setFrame(CGRectMake(0, 0, 10, 10)); }),
                 "setFrame called off the main queue");
    EXPECT_DEATH(mutateFromOtherThread([&] { view->setAlpha(0.5); }), "setAlpha called off the main queue");
    EXPECT_DEATH(mutateFromOtherThread([&] { label->removeFromSuperview(); }),
                 "removeFromSuperview called off the main queue");
    EXPECT_DEATH(mutateFromOtherThread([&] { label->setText("late"); }), "setText called off the main queue");
    EXPECT_EQ(view->frame().size.width, 100);
    EXPECT_EQ(label->superview(), view);
}

}  // namespace
}  // namespace qvt
