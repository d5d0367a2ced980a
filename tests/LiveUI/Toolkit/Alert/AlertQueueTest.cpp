// The alert queue: one alert at a time in request order, and every way an alert's turn ends.

#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

// Puts two controllers in one window, root and its contained child, so that alerts can be
// requested from different screens. Time and the main queue move only when a test drives them,
// which lets a test look at an alert halfway through its transition. Alert buttons and
// presentation completions write to one log, so its order shows how the turns followed each other.
class AlertQueueTest : public testing::ClockTest {
protected:
    AlertQueueTest() {
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 768));
        window->makeKeyAndVisible();
        window->setRootViewController(root);
        // The child is contained and its view is in the window, so it can present alerts of its
        // own beside the root.
        root->addChildViewController(child);
        root->view()->addSubview(child->view());
        child->didMoveToParentViewController(root.get());
        settle();
    }

    // Runs the queue's posted steps and lets every transition finish.
    void settle() {
        // Each pass first runs the posted steps, which may start a transition, and then moves the
        // clock to that transition's end. The poll after the loop runs whatever the last ending
        // posted.
        for (int i = 0; i < 2; ++i) {  // one alert leaving, the next one coming
            MainQueue::shared()->poll();
            advance(UIViewController::kTransitionDuration);
        }
        MainQueue::shared()->poll();
    }

    // An alert with one "好" button that logs its title when tapped.
    QVTAlertControllerPtr alert(const std::string& name) {
        // The title doubles as the name in the log, so names should differ within a test. The
        // handler copies the name but uses the fixture through this, so the alert must not be
        // tapped after the fixture is gone.
        auto a = QVTAlertController::alertControllerWithTitle(name, std::nullopt, UIAlertControllerStyle::Alert);
        a->addAction(UIAlertAction::actionWithTitle("好", UIAlertActionStyle::Default,
                                                    [this, name](UIAlertAction&) { log.push_back(name + " tapped"); }));
        return a;
    }
    // Passed as the presentation completion, so an entry means the alert finished coming in, not
    // just that it was requested.
    std::function<void()> shownLog(const std::string& name) {
        return [this, name] { log.push_back(name + " shown"); };
    }
    // Taps the middle of the button in window coordinates, so the touch goes through the window as
    // a user's would. The alert must be on screen and have an action. It settles before returning,
    // so the next queued alert is already up when the caller checks.
    void tapOk(const QVTAlertControllerPtr& a) {
        auto button = a->buttonForAction(*a->actions().front());
        const CGRect r = button->convertRectToView(button->bounds(), nullptr);
        window->tap({r.midX(), r.midY()});
        settle();
    }
    // Being presented is not enough: the view must also be in the test window. This already holds
    // while the alert is still animating in.
    bool onScreen(const QVTAlertControllerPtr& a) const {
        return a->presentingViewController() != nullptr && a->view()->window() == window;
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<UIViewController> child = std::make_shared<UIViewController>();
    // Uses the same shared main queue that settle polls; with another one, the queue's steps would
    // not run in these tests.
    QVTAlertQueue queue{MainQueue::shared()};
    std::vector<std::string> log;
};

// The order of requests decides, whichever controller made them and whether or not they are
// animated.
TEST_F(AlertQueueTest, AlertsFromTwoScreensShowOneAtATimeInRequestOrder) {
    auto a = alert("a"), b = alert("b"), c = alert("c");
    queue.presentAlertViewController(root, a, true, shownLog("a"));
    queue.presentAlertViewController(child, b, true, shownLog("b"));
    queue.presentAlertViewController(root, c, false, shownLog("c"));
    settle();
    EXPECT_TRUE(onScreen(a));
    EXPECT_FALSE(onScreen(b));
    // The alert on screen has left the waiting list, so b and c are the two counted.
    EXPECT_EQ(queue.waitingCount(), 2u);

    tapOk(a);
    EXPECT_FALSE(onScreen(a));
    EXPECT_TRUE(onScreen(b));
    EXPECT_FALSE(onScreen(c));
    tapOk(b);
    EXPECT_TRUE(onScreen(c));
    tapOk(c);
    EXPECT_EQ(queue.currentAlert(), nullptr);
    // Each tap is logged before the next alert is shown, so an alert's action runs before its turn
    // passes on.
    EXPECT_EQ(log, (std::vector<std::string>{"a shown", "a tapped", "b shown", "b tapped", "c shown", "c tapped"}));
    // The hook is the queue's only while the alert holds its turn.
    EXPECT_FALSE(c->disappearCompletion());
}

// Three moments are kept apart here: the request posts work and returns, the next poll presents
// the alert, and the completion waits for the transition to end.
TEST_F(AlertQueueTest, AlertWithNothingQueuedShowsOnTheNextTurnAndItsCompletionWhenOnScreen) {
    auto a = alert("a");
    queue.presentAlertViewController(root, a, true, shownLog("a"));
    EXPECT_FALSE(onScreen(a));  // returns at once
    MainQueue::shared()->poll();
    EXPECT_TRUE(onScreen(a));
    EXPECT_TRUE(log.empty());  // still coming in
    advance(UIViewController::kTransitionDuration);
    EXPECT_EQ(log, std::vector<std::string>{"a shown"});
}

// The turn ends because the alert went away, not because a button was tapped, so the log has no
// entry for a tap on a.
TEST_F(AlertQueueTest, DismissalInCodeReleasesTheNextAlert) {
    auto a = alert("a"), b = alert("b");
    queue.presentAlertViewController(root, a, true);
    queue.presentAlertViewController(root, b, true, shownLog("b"));
    settle();
    root->dismissViewControllerAnimated(true);
    settle();
    EXPECT_TRUE(onScreen(b));
    EXPECT_EQ(log, std::vector<std::string>{"b shown"});
}

// Each way a due alert can fail to come on screen must end its turn, or every later alert waits forever.
TEST_F(AlertQueueTest, RefusedPresentationReleasesTheTurn) {
    struct Case {
        const char* name;
        // Makes the presenter of the refused alert; `next` is queued on the root screen.
        std::function<std::shared_ptr<UIViewController>(const QVTAlertControllerPtr& refused)> presenter;
    };
    // The presenter is built before anything is queued, so a case that presents something directly
    // has done so by the time the refused alert's turn comes.
    const std::vector<Case> cases = {
        {"presenter gone", [](const QVTAlertControllerPtr&) { return std::make_shared<UIViewController>(); }},
        {"not in a window", [](const QVTAlertControllerPtr&) {
             // Loads the view without adding it to a window, so the controller is alive but has
             // nowhere to present.
             auto loose = std::make_shared<UIViewController>();
             loose->view();
             return loose;
         }},
        {"already presenting", [this](const QVTAlertControllerPtr&) {
             // An unrelated controller occupies the child, while the root stays free to present
             // the next alert.
             child->presentViewController(std::make_shared<UIViewController>(), false);
             return child;
         }},
        {"alert already shown directly", [this](const QVTAlertControllerPtr& refused) {
             // The alert already has a presenter, so it cannot be presented a second time from the
             // root.
             child->presentViewController(refused, false);
             return root;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto refused = alert("refused"), next = alert("next");
        auto presenter = c.presenter(refused);
        queue.presentAlertViewController(presenter, refused, true, shownLog("refused"));
        queue.presentAlertViewController(root, next, true, shownLog("next"));
        // The reference is dropped after the request but before settle runs the queue's step, so
        // the test no longer keeps the controller alive when the alert falls due.
        if (std::string(c.name) == "presenter gone") presenter.reset();
        settle();
        EXPECT_TRUE(onScreen(next));
        // The completion of a refused alert is dropped, not run, so callers cannot rely on it as a
        // sign that the request is finished.
        EXPECT_EQ(log, std::vector<std::string>{"next shown"});
        EXPECT_EQ(queue.currentAlert(), next);
        tapOk(next);
        EXPECT_EQ(queue.currentAlert(), nullptr);
        // Take down whatever the case put on screen.
        child->dismissViewControllerAnimated(false);
        // All cases share one fixture, so a controller left up would make the next case fail for
        // the wrong reason.
        root->dismissViewControllerAnimated(false);
        settle();
        EXPECT_EQ(child->presentedViewController(), nullptr);
    }
}

// Withdrawing works in both states of an alert: a waiting one just leaves the list, and a shown
// one is dismissed and gives up its turn.
TEST_F(AlertQueueTest, WaitingAlertCanBeWithdrawnAndTheShownOneTakenDown) {
    auto a = alert("a"), rollCall = alert("rollCall"), c = alert("c");
    queue.presentAlertViewController(root, a, true);
    queue.presentAlertViewController(root, rollCall, true, shownLog("rollCall"));
    queue.presentAlertViewController(root, c, true, shownLog("c"));
    settle();
    EXPECT_TRUE(queue.withdrawAlertViewController(rollCall.get()));
    EXPECT_FALSE(queue.isWaiting(rollCall.get()));
    // A second withdrawal finds nothing and returns false, so the result tells the caller whether
    // the alert was still held by the queue.
    EXPECT_FALSE(queue.withdrawAlertViewController(rollCall.get()));
    EXPECT_EQ(queue.waitingCount(), 1u);

    // Withdrawing the alert on screen dismisses it without running its actions; its turn then ends.
    EXPECT_TRUE(queue.withdrawAlertViewController(a.get()));
    settle();
    EXPECT_FALSE(onScreen(a));
    EXPECT_TRUE(onScreen(c));
    EXPECT_FALSE(onScreen(rollCall));
    // No "a tapped" entry shows that the button's action did not run, and no rollCall entry shows
    // that the withdrawn alert was skipped.
    EXPECT_EQ(log, std::vector<std::string>{"c shown"});
}

// An alert presented straight from a controller does not pass through the queue, so it can appear
// over a queued one.
TEST_F(AlertQueueTest, DirectAlertNeitherWaitsForNorHoldsTheQueue) {
    auto queued = alert("queued"), later = alert("later");
    queue.presentAlertViewController(root, queued, true);
    settle();
    auto leave = alert("leave");
    child->presentViewController(leave, true, shownLog("leave"));
    settle();
    EXPECT_TRUE(onScreen(leave));
    // The queue hooks the alerts it presents through disappearCompletion; an empty hook here means
    // that this alert's end cannot reach the queue.
    EXPECT_FALSE(leave->disappearCompletion());

    queue.presentAlertViewController(root, later, true, shownLog("later"));
    tapOk(leave);  // the direct alert going does not release the queue
    EXPECT_FALSE(onScreen(later));
    // The queued alert still holds its turn after the direct one has gone, and later waits for
    // that turn to end.
    EXPECT_EQ(queue.currentAlert(), queued);
    tapOk(queued);
    EXPECT_TRUE(onScreen(later));
}

// A null alert takes no turn: the completion runs inside the call, even while another alert is up,
// and nothing is added to the waiting list.
TEST_F(AlertQueueTest, NothingAsTheAlertRunsTheCompletionAtOnce) {
    auto a = alert("a");
    queue.presentAlertViewController(root, a, true);
    settle();
    bool ran = false;
    queue.presentAlertViewController(root, nullptr, true, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(queue.waitingCount(), 0u);
    queue.presentAlertViewController(root, nullptr, true);  // no completion either
}

// All fifty are requested before the main queue is polled once, so they pile up and must then come
// out one for each tap.
TEST_F(AlertQueueTest, ManyQueuedAlertsDrainWithoutBlocking) {
    std::vector<QVTAlertControllerPtr> alerts;
    for (int i = 0; i < 50; ++i) {
        alerts.push_back(alert(std::to_string(i)));
        queue.presentAlertViewController(root, alerts.back(), false);
    }
    for (auto& a : alerts) {
        settle();
        // An assertion rather than an expectation, because tapping an alert that is not up would
        // make the remaining rounds meaningless.
        ASSERT_EQ(queue.currentAlert(), a);
        tapOk(a);
    }
    // No completions were passed, so the fifty entries are one tap for each alert.
    EXPECT_EQ(log.size(), 50u);
}

// Destroying the queue must clear the hook on the alert it was showing, or the alert's later
// dismissal would call into a queue that no longer exists. The alert itself stays up, and its
// button still closes it.
TEST_F(AlertQueueTest, QueueGoneWhileAnAlertIsUpLeavesTheAlertAlone) {
    auto a = alert("a");
    {
        QVTAlertQueue shortLived(MainQueue::shared());
        shortLived.presentAlertViewController(root, a, false);
        settle();
        EXPECT_TRUE(onScreen(a));
    }
    EXPECT_FALSE(a->disappearCompletion());
    tapOk(a);
    EXPECT_FALSE(onScreen(a));
}

}  // namespace
}  // namespace qvt
