/*
 * Checks the signal operators by the sequence of values, errors and completions that reach an
 * observer. Sources are either Subjects driven by hand or signals made with create, whose function
 * runs once per subscription and returns the Disposable that releases that run. Many checks also
 * look at what is left behind: subscribers on a source, runs counted as released, or timers still
 * pending. Time-based cases use the ClockTest fixture and move its clock with advance, so they do
 * not wait in real time.
 */
#include "Platform/Reactive/Reactive.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/SerialExecutor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qvt {
namespace {

using Log = std::vector<std::string>;

// Logs a value as its digits, an error as "!" and its description, and a completion as ".", so one
// Log shows the whole life of a subscription. The log is captured by reference and must outlive
// it.
template <class T>
Observer<T> recorder(Log& log) {
    return Observer<T>{[&log](const T& v) { log.push_back(std::to_string(v)); },
                       [&log](const SignalError& e) { log.push_back("!" + e.description); },
                       [&log] { log.push_back("."); }};
}

// A request that fails its first `failures` runs, then succeeds with the run number; each run is
// counted. Async requests answer on the clock, as the HTTP service answers on the main queue.
Signal<int> flakyRequest(std::shared_ptr<int> runs, int failures, bool async) {
    return Signal<int>::create([runs, failures, async](const Subscriber<int>& s) {
        // The counter is shared by all subscriptions, but each keeps its own run number, so an
        // answer that comes later still reports the run it belongs to.
        const int run = ++*runs;
        auto answer = [s, run, failures] {
            if (run <= failures) {
                s.sendError({"QVTLiveRoomErrorDomain", 2, "fail" + std::to_string(run)});
            } else {
                s.sendNext(run);
                s.sendCompleted();
            }
        };
        if (!async) {
            // Answers before this function has returned its Disposable, so retry is told of the
            // failure while it is still subscribing.
            answer();
            return Disposable();
        }
        auto call = dispatchAfter(1, answer);
        // Disposing cancels the timer, so an abandoned run neither answers nor stays among the
        // pending timers.
        return Disposable([call]() mutable { call.cancel(); });
    });
}

struct RetryCase {
    int failures;
    int retries;
    bool async;
    // The first run plus the retries used: with 5 failures and 2 retries it is 3, and the error
    // passed on is that of the last run, "!fail3".
    int expectedRuns;
    Log expected;
};

// Built on ClockTest for the async cases; the synchronous ones have finished before advance is
// called.
class SignalRetry : public testing::ClockTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(SignalRetry, ResubscribesUpToTheLimitThenPassesTheError) {
    const auto& c = GetParam();
    auto runs = std::make_shared<int>(0);
    Log log;
    flakyRequest(runs, c.failures, c.async).retry(c.retries).subscribe(recorder<int>(log));
    advance(10);
    EXPECT_EQ(*runs, c.expectedRuns);
    EXPECT_EQ(log, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalRetry,
                         ::testing::Values(RetryCase{0, 1, false, 1, {"1", "."}},
                                           RetryCase{1, 1, false, 2, {"2", "."}},
                                           RetryCase{2, 1, false, 2, {"!fail2"}},
                                           RetryCase{3, 3, false, 4, {"4", "."}},
                                           RetryCase{1, 0, false, 1, {"!fail1"}},
                                           RetryCase{1, 1, true, 2, {"2", "."}},
                                           RetryCase{2, 1, true, 2, {"!fail2"}},
                                           RetryCase{5, 2, true, 3, {"!fail3"}}));

using SignalClock = testing::ClockTest;

TEST_F(SignalClock, DisposingDuringARetryStopsFurtherRuns) {
    auto runs = std::make_shared<int>(0);
    Log log;
    Disposable d = flakyRequest(runs, 5, true).retry(5).subscribe(recorder<int>(log));
    advance(1.5);  // first run failed, second pending
    d.dispose();
    advance(10);
    // The first error was used up by retry, so nothing was logged. The second run was due at 2 and
    // was cancelled at 1.5.
    EXPECT_EQ(*runs, 2);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(clock_->pendingTimers(), 0u);
}

TEST(Signal, ColdSignalRunsItsSubscribeFunctionPerSubscription) {
    int runs = 0;
    auto s = Signal<int>::create([&runs](const Subscriber<int>& sub) {
        sub.sendNext(++runs);
        sub.sendCompleted();
        return Disposable();
    });
    Log log;
    s.subscribe(recorder<int>(log));
    s.subscribe(recorder<int>(log));
    EXPECT_EQ(log, (Log{"1", ".", "2", "."}));
}

TEST(Signal, EndedSubscriptionReleasesItsResources) {
    int released = 0;
    Subject<int> source;
    auto s = Signal<int>::create([&](const Subscriber<int>& sub) {
        // The handlers copy the subscriber because they run long after this function, and its
        // reference parameter, are gone.
        Disposable inner = Signal<int>(source).subscribe(
            Observer<int>{[sub](int v) { sub.sendNext(v); }, nullptr, [sub] { sub.sendCompleted(); }});
        return Disposable([&released, inner] {
            ++released;
            inner.dispose();
        });
    });
    Disposable byHand = s.subscribeNext([](int) {});
    // A second run of s, with its own inner subscription to source. Its end must release that run
    // alone, leaving byHand for the explicit dispose.
    Disposable completes = s.take(1).subscribeNext([](int) {});
    source.sendNext(1);  // take(1) completes and releases its run
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(completes.isDisposed());
    byHand.dispose();
    EXPECT_EQ(released, 2);
    EXPECT_FALSE(source.hasSubscribers());
}

TEST(Signal, MergeInterleavesAndCompletesWhenAllHaveCompleted) {
    Log log;
    Subject<int> a, b;
    merge(std::vector<Signal<int>>{a, b}).subscribe(recorder<int>(log));
    a.sendNext(1);
    b.sendNext(2);
    a.sendNext(3);
    a.sendCompleted();
    // One source completing does not end the merge; the completion comes only after b has
    // completed too.
    b.sendNext(4);
    EXPECT_EQ(log, (Log{"1", "2", "3", "4"}));
    b.sendCompleted();
    EXPECT_EQ(log.back(), ".");

    Log none;
    // With no sources there is nothing to wait for, so it completes on subscription.
    merge(std::vector<Signal<int>>{}).subscribe(recorder<int>(none));
    EXPECT_EQ(none, Log{"."});
}

TEST(Signal, MergeFirstErrorWinsAndEndsTheRest) {
    Subject<int> a, b, c;
    int cReleased = 0;
    auto cTracked = Signal<int>::create([&](const Subscriber<int>& s) {
        Disposable inner = Signal<int>(c).subscribe(Observer<int>{[s](int v) { s.sendNext(v); }, nullptr, nullptr});
        return Disposable([&cReleased, inner] {
            ++cReleased;
            inner.dispose();
        });
    });
    Log log;
    merge(std::vector<Signal<int>>{a, b, cTracked}).subscribe(recorder<int>(log));
    a.sendNext(1);
    b.sendError({"d", 1, "first"});
    // The merge already ended with b's error, so this error, the value from c and the completion
    // of a all go unheard. The release count of exactly 1 shows that c was let go once, not again
    // by the later events.
    a.sendError({"d", 2, "second"});
    c.sendNext(5);
    a.sendCompleted();
    EXPECT_EQ(log, (Log{"1", "!first"}));
    EXPECT_EQ(cReleased, 1);
    EXPECT_FALSE(a.hasSubscribers());
    EXPECT_FALSE(c.hasSubscribers());
}

TEST(Signal, MergeStopsSubscribingAfterASynchronousError) {
    int laterRuns = 0;
    auto later = Signal<int>::create([&](const Subscriber<int>&) {
        ++laterRuns;
        return Disposable();
    });
    Log log;
    // The first signal fails while it is being subscribed, so merge knows the outcome before it
    // reaches the second one.
    merge(std::vector<Signal<int>>{Signal<int>::fail({"d", 1, "now"}), later}).subscribe(recorder<int>(log));
    EXPECT_EQ(log, Log{"!now"});
    EXPECT_EQ(laterRuns, 0);
}

TEST(Signal, MapFilterAndDistinctUntilChanged) {
    Subject<int> s;
    std::vector<std::string> out;
    // Only neighbours are compared: the 1 that follows the 2s is passed on again although 1 was
    // sent before.
    s.filter([](int v) { return v >= 0; })
        .distinctUntilChanged()
        .map([](int v) { return "v" + std::to_string(v); })
        .subscribeNext([&](const std::string& v) { out.push_back(v); });
    for (int v : {1, 1, -1, 1, 2, 2, 1, 3, 3}) s.sendNext(v);
    // -1 is filtered before distinct, so the 1 after it still equals the one before.
    EXPECT_EQ(out, (std::vector<std::string>{"v1", "v2", "v1", "v3"}));
}

TEST(Signal, TakeCountsBeforeDeliveringAndLetsGoOfTheSource) {
    Log log;
    Subject<int> s;
    s.take(2).subscribe(Observer<int>{[&](int v) {
                                          log.push_back(std::to_string(v));
                                          // The nested send delivers 100 as the second value and
                                          // uses up the limit, so the 2 sent later finds no
                                          // subscriber.
                                          if (v == 1) s.sendNext(100);  // re-entering: this is the second
                                      },
                                      nullptr, [&] { log.push_back("."); }});
    s.sendNext(1);
    s.sendNext(2);
    EXPECT_EQ(log, (Log{"1", "100", "."}));
    EXPECT_FALSE(s.hasSubscribers());

    Log zero;
    s.take(0).subscribe(recorder<int>(zero));
    EXPECT_EQ(zero, Log{"."});
}

TEST(Signal, TakeUntilEndsOnTriggerValueOrCompletionButNotItsError) {
    struct Case {
        const char* name;
        std::function<void(Subject<Unit>&)> fire;
        bool ends;
    };
    for (const Case& c : {Case{"value", [](Subject<Unit>& t) { t.sendNext({}); }, true},
                          Case{"completion", [](Subject<Unit>& t) { t.sendCompleted(); }, true},
                          Case{"error", [](Subject<Unit>& t) { t.sendError({"d", 1, "x"}); }, false}}) {
        SCOPED_TRACE(c.name);
        Log log;
        Subject<int> s;
        Subject<Unit> trigger;
        s.takeUntil(trigger).subscribe(recorder<int>(log));
        s.sendNext(1);
        c.fire(trigger);
        s.sendNext(2);
        EXPECT_EQ(log, c.ends ? (Log{"1", "."}) : (Log{"1", "2"}));
        // The source is let go exactly when the trigger ended the signal; after a trigger error it
        // stays subscribed and the 2 still arrives.
        EXPECT_EQ(s.hasSubscribers(), !c.ends);
    }
}

TEST(Signal, TakeUntilAnEndedTriggerNeverSubscribesTheSource) {
    int runs = 0;
    auto source = Signal<int>::create([&](const Subscriber<int>&) {
        ++runs;
        return Disposable();
    });
    Log log;
    // This trigger sends its value as soon as it is subscribed. That the source never runs shows
    // the trigger is subscribed first.
    source.takeUntil(Signal<Unit>::just({})).subscribe(recorder<int>(log));
    {
        DisposeBag gone;
        source.takeUntil(gone);  // only making the signal subscribes nothing
    }
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(log, Log{"."});
}

TEST(Signal, TakeUntilOwnerEndsWhenTheOwnerGoes) {
    Log log;
    Subject<int> s;
    auto bag = std::make_unique<DisposeBag>();
    s.takeUntil(*bag).subscribe(recorder<int>(log));
    // Subscribed after takeUntil has attached to the same owner, so its entry follows the "." in
    // the log.
    bag->ended().subscribeCompleted([&] { log.push_back("owner gone"); });
    s.sendNext(1);
    bag.reset();
    s.sendNext(2);
    EXPECT_EQ(log, (Log{"1", ".", "owner gone"}));
}

TEST(Signal, StartWithSendsItsValueFirst) {
    Log log;
    Subject<int> s;
    s.startWith(0).subscribe(recorder<int>(log));
    s.sendNext(1);
    EXPECT_EQ(log, (Log{"0", "1"}));
}

TEST_F(SignalClock, DeliverOnPostsInOrderAndNothingAfterDisposal) {
    Log log;
    Subject<int> s;
    Disposable d = s.deliverOn(MainQueue::shared()).subscribe(recorder<int>(log));
    s.sendNext(1);
    s.sendNext(2);
    EXPECT_TRUE(log.empty());
    MainQueue::shared()->poll();
    EXPECT_EQ(log, (Log{"1", "2"}));
    // Already posted when the subscription is disposed, yet dropped, because delivery would only
    // have happened in the poll that follows.
    s.sendNext(3);
    d.dispose();
    MainQueue::shared()->poll();
    EXPECT_EQ(log, (Log{"1", "2"}));
}

TEST_F(SignalClock, IntervalTicksOnTheClockUntilDisposed) {
    std::vector<double> ticks;
    // Ticks carry the clock's time, and 1000 is subtracted to get the time since the start. The
    // first tick comes after one full interval, not on subscription.
    Disposable d = interval(10).subscribeNext([&](double t) { ticks.push_back(t - 1000); });
    advance(25);
    EXPECT_EQ(ticks, (std::vector<double>{10, 20}));
    d.dispose();
    advance(100);
    EXPECT_EQ(ticks.size(), 2u);
    EXPECT_EQ(clock_->pendingTimers(), 0u);
}

TEST_F(SignalClock, IntervalEndsWithItsOwnerAndTakeStopsIt) {
    int ownerTicks = 0;
    std::vector<double> firstTwo;
    {
        DisposeBag bag;
        // Ticks at 0.5, 1, 1.5 and 2, so the one due exactly at the end of advance(2) counts,
        // which makes 4. Leaving the scope ends it.
        interval(0.5).takeUntil(bag).subscribeNext([&](double) { ++ownerTicks; });
        // Not tied to the bag, so it outlives the scope and stops by itself after the ticks at 30
        // and 60, leaving no timer behind.
        interval(30).take(2).subscribeNext([&](double t) { firstTwo.push_back(t - 1000); });
        advance(2);
    }
    advance(100);
    EXPECT_EQ(ownerTicks, 4);
    EXPECT_EQ(firstTwo, (std::vector<double>{30, 60}));
    EXPECT_EQ(clock_->pendingTimers(), 0u);
}

TEST_F(SignalClock, IntervalTicksOnItsExecutor) {
    auto serial = SerialExecutor::make("background");
    bool onSerial = false;
    int ticks = 0;
    DisposeBag bag;
    interval(30, serial)
        .subscribeNext([&, serial](double) {
            onSerial = serial->isCurrent();
            ++ticks;
        })
        .disposedBy(bag);
    // Just past the second tick at 60. The flag holds the answer of the latest tick, as each one
    // overwrites it.
    advance(61);
    EXPECT_TRUE(onSerial);
    EXPECT_EQ(ticks, 2);
}

TEST(Signal, WeaklyCallsOnlyWhileTheOwnerLives) {
    struct Owner {
        std::vector<int> seen;
        void onValue(int v) { seen.push_back(v); }
    };
    auto owner = std::make_shared<Owner>();
    Subject<int> s;
    DisposeBag bag;
    // weakly takes a member function or, as on the next line, a callable that gets the owner by
    // reference.
    s.subscribeNext(weakly(owner, &Owner::onValue)).disposedBy(bag);
    s.subscribeNext(weakly(owner, [](Owner& o, int v) { o.seen.push_back(-v); })).disposedBy(bag);
    s.sendNext(1);
    std::weak_ptr<Owner> weak = owner;
    // Copied because the owner, and its vector with it, is destroyed on the next line; the 2 sent
    // afterwards must not reach it.
    auto seen = owner->seen;
    owner.reset();
    EXPECT_TRUE(weak.expired());  // the subscriptions did not keep it alive
    s.sendNext(2);
    EXPECT_EQ(seen, (std::vector<int>{1, -1}));
}

}  // namespace
}  // namespace qvt
