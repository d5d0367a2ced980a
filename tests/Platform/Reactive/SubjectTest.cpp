/*
 * Checks how Subject hands out values and endings, above all when handlers change the subject in
 * the middle of a delivery. Most tests compare a whole Log, so order and missing entries count as
 * much as what was heard. The ReentryCase table subscribes, disposes or sends from inside a
 * handler, while the Center and ViewModel tests destroy an owner instead. The remaining tests
 * watch closures through weak pointers, or count calls, to pin down when subscriptions, composites
 * and bags release or end what they hold.
 */
#include "Platform/Reactive/Reactive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qvt {
namespace {

using Log = std::vector<std::string>;

// Records what one subscriber hears, tagged with its name.
Observer<int> recorder(Log& log, std::string name) {
    // The log is held by reference and has to exist whenever the subscription can still fire; the
    // name is copied. Subscriber "f" hearing the error "boom" leaves "f!boom", and a completion
    // leaves "f.".
    return Observer<int>{[&log, name](int v) { log.push_back(name + std::to_string(v)); },
                         [&log, name](const SignalError& e) { log.push_back(name + "!" + e.description); },
                         [&log, name] { log.push_back(name + "."); }};
}

TEST(Subject, DeliversSynchronouslyInSubscriptionOrderWithoutReplay) {
    Log log;
    Subject<int> subject;
    // The returned handle is dropped here, yet "a" goes on hearing values: letting go of a handle
    // does not unsubscribe.
    subject.subscribe(recorder(log, "a"));
    subject.sendNext(1);
    subject.subscribe(recorder(log, "b"));
    subject.subscribe(recorder(log, "c"));
    subject.sendNext(2);
    subject.sendCompleted();
    subject.sendNext(3);  // after the end: dropped
    EXPECT_EQ(log, (Log{"a1", "a2", "b2", "c2", "a.", "b.", "c."}));
}

TEST(Subject, LateSubscriberOfEndedSubjectHearsOnlyTheEnd) {
    Subject<int> failed;
    failed.sendError({"d", 3, "boom"});
    Subject<int> completed;
    completed.sendCompleted();
    Log log;
    failed.subscribe(recorder(log, "f"));
    completed.subscribe(recorder(log, "c"));
    EXPECT_EQ(log, (Log{"f!boom", "c."}));
}

// What a subscriber does while a value is being delivered, and what everyone hears as a result.
struct ReentryCase {
    // Becomes part of the gtest test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Only subscribes; the handlers run later, in the two sends of the test body. They may keep
    // references to the arguments because those are locals of that body.
    std::function<void(Subject<int>&, Log&, std::vector<Disposable>&)> setUp;
    Log expected;
};

class SubjectReentry : public ::testing::TestWithParam<ReentryCase> {};

TEST_P(SubjectReentry, KeepsTheDeliveryRules) {
    // Declared before the subject so that it is destroyed after it: a dying subject completes its
    // remaining recorders, and they still write here.
    Log log;
    Subject<int> subject;
    std::vector<Disposable> subs;
    GetParam().setUp(subject, log, subs);
    subject.sendNext(1);
    subject.sendNext(2);
    EXPECT_EQ(log, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SubjectReentry,
    ::testing::Values(
        ReentryCase{"AddedDuringSendMissesThatValue",
                    [](Subject<int>& s, Log& log, std::vector<Disposable>& subs) {
                        // Value 1 logs "a1" and adds "late", which is not part of the delivery
                        // already running. The v == 1 guard stops value 2 from adding another one.
                        subs.push_back(s.subscribeNext([&s, &log, &subs](int v) {
                            log.push_back("a" + std::to_string(v));
                            if (v == 1) subs.push_back(s.subscribe(recorder(log, "late")));
                        }));
                    },
                    Log{"a1", "a2", "late2"}},
        ReentryCase{"RemovedDuringSendGetsNothingAfter",
                    [](Subject<int>& s, Log& log, std::vector<Disposable>& subs) {
                        // Sized first because the first handler reaches for subs[1], which is
                        // filled only afterwards: "b" has to subscribe second to stand behind "a"
                        // in the order.
                        subs.resize(2);
                        subs[0] = s.subscribeNext([&log, &subs](int v) {
                            log.push_back("a" + std::to_string(v));
                            // On value 1 "b" is still waiting for its turn and is skipped, so
                            // there is no "b1". On value 2 this disposes an ended subscription
                            // again, without effect.
                            subs[1].dispose();
                        });
                        subs[1] = s.subscribe(recorder(log, "b"));
                    },
                    Log{"a1", "a2"}},
        ReentryCase{"SubscriberDisposesItselfInItsHandler",
                    [](Subject<int>& s, Log& log, std::vector<Disposable>& subs) {
                        subs.resize(1);
                        subs[0] = s.subscribeNext([&log, &subs](int v) {
                            log.push_back("a" + std::to_string(v));
                            subs[0].dispose();
                        });
                        s.subscribe(recorder(log, "b"));
                    },
                    Log{"a1", "b1", "b2"}},
        ReentryCase{"SendFromHandlerIsDeliveredDepthFirst",
                    [](Subject<int>& s, Log& log, std::vector<Disposable>&) {
                        s.subscribeNext([&s, &log](int v) {
                            log.push_back("a" + std::to_string(v));
                            // The inner send runs through all subscribers before the outer one
                            // goes on, so "b" hears 10 before 1. Values 10 and 2 fail the test on
                            // v, which ends the recursion.
                            if (v == 1) s.sendNext(10);
                        });
                        s.subscribe(recorder(log, "b"));
                    },
                    Log{"a1", "a10", "b10", "b1", "a2", "b2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A message center: owns its subjects; they complete when it goes.
struct Center {
    Subject<int> joins;
    Subject<std::string> texts;
};

TEST(Subject, CompletesWhenItsOwnerGoes) {
    auto center = std::make_unique<Center>();
    Log log;
    center->joins.subscribe(recorder(log, "j"));
    Signal<int> kept = center->joins;  // a signal copy refers to the subject weakly
    center.reset();
    kept.subscribe(recorder(log, "after"));
    EXPECT_EQ(log, (Log{"j.", "after."}));
}

TEST(Subject, OwnerDestroyedMidDeliveryEndsEveryoneSafely) {
    auto center = std::make_unique<Center>();
    Log log;
    // Captures the unique_ptr by reference so that it can destroy its own subject. The reset
    // completes "b" on the spot, and the outer loop must then find nobody left to call.
    center->joins.subscribeNext([&](int v) {
        log.push_back("a" + std::to_string(v));
        center.reset();  // the subject that is delivering goes away under its own loop
    });
    center->joins.subscribe(recorder(log, "b"));
    center->joins.sendNext(1);
    EXPECT_EQ(center, nullptr);
    // b is ended before its turn comes, so it never sees the value.
    EXPECT_EQ(log, (Log{"a1", "b."}));
}

TEST(Subject, OwnerDestroyedInANestedDeliveryGoesWhenTheOuterOneEnds) {
    auto center = std::make_unique<Center>();
    auto owned = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = owned;
    Log log;
    center->joins.subscribeNext([&log, &center, owned](int v) {
        log.push_back("a" + std::to_string(v));
        // Value 1 logs "a1" and sends 2 from inside; that call logs "a2" and destroys the center,
        // which gives "b.". Back in the outer loop, "b" must not get value 1.
        if (v == 1)
            center->joins.sendNext(2);  // re-entered; the subject goes in there
        else
            center.reset();
    });
    owned.reset();
    center->joins.subscribe(recorder(log, "b"));
    center->joins.sendNext(1);
    EXPECT_EQ(center, nullptr);
    EXPECT_EQ(log, (Log{"a1", "a2", "b."}));
    // The handler's closure lived through both loops and went with the outer one.
    EXPECT_TRUE(watch.expired());
}

// A view model that subscribes with `this`: its bag is its last member, so subscriptions end first.
class ViewModel {
public:
    ViewModel(Center& center, Log& log) : log_(log) {
        center.joins.subscribeNext([this](int v) { log_.push_back(name_ + std::to_string(v)); }).disposedBy(bag_);
        center.texts.subscribeNext([this](const std::string& t) { log_.push_back(name_ + t); }).disposedBy(bag_);
        // Not put in the bag: takeUntil() turns the end of the bag into a completion, so this
        // handler still runs while the view model is being destroyed and logs "vm done".
        center.joins.takeUntil(bag_).subscribeCompleted([this] { log_.push_back(name_ + " done"); });
    }

private:
    Log& log_;
    std::string name_ = "vm";
    // Members are destroyed in reverse order of declaration. Were the bag declared above name_,
    // the " done" handler would read a string that is already gone.
    DisposeBag bag_;
};

TEST(Subject, NoSubscriptionOutlivesItsOwner) {
    Center center;
    Log log;
    auto vm = std::make_unique<ViewModel>(center, log);
    center.joins.sendNext(1);
    center.texts.sendNext("x");
    vm.reset();
    center.joins.sendNext(2);
    center.texts.sendNext("y");
    EXPECT_EQ(log, (Log{"vm1", "vmx", "vm done"}));
    EXPECT_FALSE(center.joins.hasSubscribers());
    EXPECT_FALSE(center.texts.hasSubscribers());
}

TEST(Subject, ViewModelDestroyedByItsOwnHandlerMidDelivery) {
    Center center;
    Log log;
    std::unique_ptr<ViewModel> vm;
    // Subscribed before the view model exists, so its turn comes first. By value 2 the pointer is
    // null and the reset does nothing.
    center.joins.subscribeNext([&](int) { vm.reset(); });
    vm = std::make_unique<ViewModel>(center, log);
    center.joins.sendNext(1);  // the first handler kills the view model before its turn
    center.joins.sendNext(2);
    EXPECT_EQ(log, (Log{"vm done"}));
}

TEST(Subject, SubscriptionHandleDoesNotKeepTheClosureAlive) {
    Subject<int> subject;
    auto guard = std::make_shared<int>(0);
    std::weak_ptr<int> weak = guard;
    Disposable d = subject.subscribeNext([guard](int) {});
    guard.reset();
    EXPECT_FALSE(weak.expired());
    d.dispose();
    EXPECT_TRUE(weak.expired());  // released although the handle `d` is still held
    EXPECT_TRUE(d.isDisposed());
}

TEST(Subject, SubscriptionEndedDuringADeliveryIsReleasedWhenItIsOver) {
    Subject<int> subject;
    auto guard = std::make_shared<int>(0);
    std::weak_ptr<int> weak = guard;
    Disposable self;
    bool releasedDuringDelivery = true;
    self = subject.subscribeNext([guard, &self](int) { self.dispose(); });
    // Comes second in the same delivery, after the first handler has disposed itself, so it can
    // see whether that closure was released too early. The flag starts as true so that a missed
    // call fails the test.
    subject.subscribeNext([&](int) { releasedDuringDelivery = weak.expired(); });
    guard.reset();
    subject.sendNext(1);
    EXPECT_FALSE(releasedDuringDelivery);  // never under a running delivery
    EXPECT_TRUE(weak.expired());           // but as soon as it is over, without another value
}

TEST(Disposable, RunsItsCleanupOnceAndCompositeDisposesLateAdditions) {
    int runs = 0;
    Disposable d([&] { ++runs; });
    Disposable copy = d;
    d.dispose();
    copy.dispose();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(copy.isDisposed());

    CompositeDisposable all;
    int a = 0, b = 0;
    all.add(Disposable([&] { ++a; }));
    all.dispose();
    // Adding to a composite that is already disposed still ends the addition, while the first
    // entry is not run again: both counts stay at 1.
    all.add(Disposable([&] { ++b; }));
    all.dispose();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
}

TEST(Disposable, BagEndsItsContentsOnDestructionAndStaysSmall) {
    int heard = 0;
    Subject<int> subject;
    {
        DisposeBag bag;
        // An owner that keeps subscribing for one value: ended subscriptions are dropped as it goes.
        for (int i = 0; i < 1000; ++i) {
            subject.take(1).subscribeNext([&](int) { ++heard; }).disposedBy(bag);
            subject.sendNext(i);
        }
        // A bag that kept every handle would hold 1000 by now; ended ones have to be dropped along
        // the way.
        EXPECT_LE(bag.size(), 16u);
        subject.subscribeNext([&](int) { ++heard; }).disposedBy(bag);
        // Clearing ends the contents but leaves the bag usable: -1 goes unheard, while the
        // subscription added next hears -2.
        bag.clear();
        subject.sendNext(-1);
        subject.subscribeNext([&](int) { ++heard; }).disposedBy(bag);
        subject.sendNext(-2);
    }
    subject.sendNext(-3);
    EXPECT_EQ(heard, 1000 + 1);
    EXPECT_FALSE(subject.hasSubscribers());
}

}  // namespace
}  // namespace qvt
