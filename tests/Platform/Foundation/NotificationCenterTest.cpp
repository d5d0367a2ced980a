/*
 * Pins down which observers hear a post, in what order, and when an observation ends. Most tests
 * build a centre of their own, register blocks that write into a local log or counter, post, and
 * compare the log. An observation ends through its Disposable, through the owner it was registered
 * with, or through a DisposeBag, and each way is followed by another post that must stay unheard.
 * Two tests post from other threads and join them before reading results. The last test uses the
 * process-wide default centre, so its subscription has to end inside the test.
 */
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Reactive/DisposeBag.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qvt {
namespace {

using Log = std::vector<std::string>;

// The block holds the log by reference and the tag by copy, so the log must outlive each post that
// can still reach the block. Tag "a" and name "n" give the entry "a:n".
NotificationCenter::Block record(Log& log, std::string tag) {
    return [&log, tag](const Notification& n) { log.push_back(tag + ":" + n.name); };
}

TEST(NotificationCenter, DeliversByNameInRegistrationOrder) {
    NotificationCenter center;
    Log log;
    auto a = center.addObserverForName("MessageServiceNotification", nullptr, record(log, "a"));
    // No name means every name. Its place between a and b shows that named and unnamed observers
    // share one registration order, rather than being delivered group by group.
    auto all = center.addObserverForName(std::nullopt, nullptr, record(log, "all"));
    auto b = center.addObserverForName("MessageServiceNotification", nullptr, record(log, "b"));
    auto other = center.addObserverForName("kQVTDoodleNetworkStatusNotification", nullptr, record(log, "other"));
    center.postNotificationName("MessageServiceNotification");
    EXPECT_EQ(log, (Log{"a:MessageServiceNotification", "all:MessageServiceNotification", "b:MessageServiceNotification"}));
    b.dispose();
    log.clear();
    center.postNotificationName("MessageServiceNotification");
    EXPECT_EQ(log, (Log{"a:MessageServiceNotification", "all:MessageServiceNotification"}));
}

TEST(NotificationCenter, CarriesSenderAndUserInfoAndFiltersBySender) {
    NotificationCenter center;
    auto manager = std::make_shared<int>(1);
    auto otherSender = std::make_shared<int>(2);
    std::vector<long long> statuses;
    auto d = center.addObserverForName("QVTLiveNetWorkStatusChangeNotification", manager, [&](const Notification& n) {
        EXPECT_EQ(n.object, manager);
        statuses.push_back(n.userInfo.at("netStatus").as_int64());
    });
    // Of these three posts just the first passes the sender filter: 7 comes from another object
    // and 8 from none, so statuses stays {1}.
    center.postNotificationName("QVTLiveNetWorkStatusChangeNotification", manager, {{"netStatus", 1}});
    center.postNotificationName("QVTLiveNetWorkStatusChangeNotification", otherSender, {{"netStatus", 7}});
    center.postNotificationName("QVTLiveNetWorkStatusChangeNotification", nullptr, {{"netStatus", 8}});
    EXPECT_EQ(statuses, (std::vector<long long>{1}));

    // Once the sender has gone, nothing matches that observation any more.
    const void* oldAddress = manager.get();
    manager.reset();
    // Stands in for a new object that happens to get the freed address. The deleter does nothing
    // because the int is already gone. A centre that compared raw addresses would match here and
    // append a second status.
    auto impostor = std::shared_ptr<void>(const_cast<void*>(oldAddress), [](void*) {});
    center.postNotificationName("QVTLiveNetWorkStatusChangeNotification", impostor, {{"netStatus", 0}});
    EXPECT_EQ(statuses.size(), 1u);
}

TEST(NotificationCenter, ObserverAddedOrRemovedDuringAPost) {
    NotificationCenter center;
    Log log;
    // Declared before the first block because it captures both by reference; second gets its value
    // after that block is registered but before any post runs it.
    Disposable late, second;
    auto first = center.addObserverForName("n", nullptr, [&](const Notification&) {
        log.push_back("first");
        // Runs while the post is being delivered, with second still waiting its turn, so second
        // must be skipped even though it was registered when the post began.
        second.dispose();
        // Registered during the first post, late hears from the second one on. The check keeps the
        // second post from registering it again: post one logs "first", post two logs "first" and
        // "late:n".
        if (!late) late = center.addObserverForName("n", nullptr, record(log, "late"));
    });
    second = center.addObserverForName("n", nullptr, record(log, "second"));
    center.postNotificationName("n");
    center.postNotificationName("n");
    EXPECT_EQ(log, (Log{"first", "first", "late:n"}));
}

struct Pane {
    Log seen;
    void onKeyboard(const Notification& n) {
        // at() throws when the key is missing, so posts that reach this method must carry the
        // duration. std::to_string prints six decimals: 0.25 becomes "0.250000".
        seen.push_back(n.name + "@" + std::to_string(n.userInfo.at(UIKeyboardAnimationDurationUserInfoKey).as_double()));
    }
};

TEST(NotificationCenter, OwnerObservationsEndWithTheOwnerOrOnRemoval) {
    NotificationCenter center;
    auto pane = std::make_shared<Pane>();
    std::weak_ptr<Pane> weak = pane;
    center.addObserver(pane, std::string(UIKeyboardWillShowNotification), &Pane::onKeyboard);
    // The block is handed the pane as an argument. Capturing the shared_ptr instead would keep the
    // pane alive and break the expiry check below.
    center.addObserver(pane, std::string(UIKeyboardWillHideNotification),
                       [](Pane& p, const Notification&) { p.seen.push_back("hide"); });
    const boost::json::object info{{UIKeyboardAnimationDurationUserInfoKey, 0.25}};
    center.postNotificationName(UIKeyboardWillShowNotification, nullptr, info);
    center.postNotificationName(UIKeyboardWillHideNotification);
    EXPECT_EQ(pane->seen, (Log{"UIKeyboardWillShowNotification@0.250000", "hide"}));

    // Takes away just the hide observation of this owner; the show observation remains, which is
    // the count of 1 below.
    center.removeObserver(pane.get(), UIKeyboardWillHideNotification);
    center.postNotificationName(UIKeyboardWillHideNotification);
    EXPECT_EQ(pane->seen.size(), 2u);
    EXPECT_EQ(center.observerCount(), 1u);

    pane.reset();
    EXPECT_TRUE(weak.expired());  // the observation does not keep its owner
    center.postNotificationName(UIKeyboardWillShowNotification, nullptr, info);
    EXPECT_EQ(center.observerCount(), 0u);  // dropped once found gone

    auto again = std::make_shared<Pane>();
    center.addObserver(again, std::nullopt, &Pane::onKeyboard);
    // Without a name the removal covers the owner's observation for any name too.
    center.removeObserver(again.get());
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenter, DeliversOnThePostingThread) {
    NotificationCenter center;
    std::thread::id deliveredOn;
    auto d = center.addObserverForName(std::string(UIApplicationDidEnterBackgroundNotification), nullptr,
                                       [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread t([&] {
        poster = std::this_thread::get_id();
        center.postNotificationName(UIApplicationDidEnterBackgroundNotification);
    });
    // The join also orders the thread's writes to poster and deliveredOn before the reads below,
    // which is why neither needs a lock.
    t.join();
    EXPECT_EQ(deliveredOn, poster);
}

TEST(NotificationCenter, ConcurrentPostsAndRegistrationsLoseNothing) {
    NotificationCenter center;
    // Atomic because four posting threads run the counting block at the same time.
    std::atomic<int> heard{0};
    auto counter = center.addObserverForName("tick", nullptr, [&](const Notification&) { ++heard; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Adds and removes an observer around each post, so the list changes while other
                // threads are delivering. The counter must still hear 4 × 500 = 2000 posts and be
                // the one observer left.
                auto d = center.addObserverForName("tick", nullptr, [](const Notification&) {});
                center.postNotificationName("tick");
                d.dispose();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(heard.load(), 2000);
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, SignalEndsWithItsOwner) {
    Log log;
    auto& center = NotificationCenter::defaultCenter();
    {
        // The bag's end completes the stream, so "end" is logged as this scope closes. The "late"
        // post comes after that and must not reach the block, which refers to the local log.
        DisposeBag bag;
        center.signalForName("MessageServiceNotification")
            .takeUntil(bag)
            .subscribe(Observer<Notification>{[&](const Notification& n) { log.push_back(n.userInfo.at("api").as_string().c_str()); },
                                              nullptr, [&] { log.push_back("end"); }});
        center.postNotificationName("MessageServiceNotification", nullptr, {{"api", "enableTalk"}});
    }
    center.postNotificationName("MessageServiceNotification", nullptr, {{"api", "late"}});
    EXPECT_EQ(log, (Log{"enableTalk", "end"}));
}

}  // namespace
}  // namespace qvt
