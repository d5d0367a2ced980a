/*
 * Checks how a DelegateProxy turns one delegate call into many. The proxy is itself a
 * ChannelDelegate, so a Channel can hold it as its delegate, and its overrides hand their
 * arguments to forward, which reaches listeners, single-operation handlers and signals in the
 * order they were added. What arrives is written to a Log, so an expected Log checks both content
 * and order. Several cases end a subscription, a listener or the proxy itself in the middle of a
 * call, then check what is still delivered and when captured objects are released.
 */
#include "Platform/Reactive/Reactive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace qvt {
namespace {

using Log = std::vector<std::string>;

// A sample delegate protocol, shaped like a channel's.
class ChannelDelegate {
public:
    virtual ~ChannelDelegate() = default;
    // The empty bodies make every operation optional: Listener overrides only this one and ignores
    // the other two.
    virtual void didJoinRoom(int /*code*/, const std::string& /*room*/) {}
    virtual void reconnected() {}
    virtual void updateNetDelay(unsigned /*delay*/) {}
};

// All the code a protocol needs: one line per operation.
class ChannelDelegateProxy final : public DelegateProxy<ChannelDelegate> {
public:
    void didJoinRoom(int code, const std::string& room) override {
        // The member pointer names the operation being forwarded. signalFor and addHandler take
        // the same pointer to pick out its calls, so an override that names the wrong member would
        // reach the wrong subscribers.
        forward<&ChannelDelegate::didJoinRoom>(code, room);
    }
    void reconnected() override { forward<&ChannelDelegate::reconnected>(); }
    void updateNetDelay(unsigned delay) override { forward<&ChannelDelegate::updateNetDelay>(delay); }
};

// A component that calls its weakly held delegate.
struct Channel {
    // Does not keep the proxy alive; whoever sets it must hold the proxy elsewhere, as the test
    // does with its own shared_ptr.
    std::weak_ptr<ChannelDelegate> delegate;
    void join(int code) {
        // The locked pointer keeps the delegate alive until didJoinRoom returns, and a delegate
        // that is gone is skipped.
        if (auto d = delegate.lock()) d->didJoinRoom(code, "r1");
    }
};

class Listener : public ChannelDelegate {
public:
    Listener(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
    void didJoinRoom(int code, const std::string& room) override {
        log_.push_back(name_ + ":" + std::to_string(code) + room);
    }

private:
    // Held by reference, so the log must outlive the listener; the tests declare it first.
    Log& log_;
    std::string name_;
};

TEST(DelegateProxy, FansOutInSubscriptionOrderToListenersAndSignals) {
    auto proxy = std::make_shared<ChannelDelegateProxy>();
    Channel channel;
    channel.delegate = proxy;
    Log log;
    auto first = std::make_shared<Listener>(log, "first");
    DisposeBag bag;
    proxy->addListener(first).disposedBy(bag);
    // Subscribed between the two listeners, so its entry must fall between theirs: one order
    // covers listeners and signals alike.
    proxy->signalFor<&ChannelDelegate::didJoinRoom>()
        .subscribeNext([&](const std::tuple<int, std::string>& args) {
            log.push_back("signal:" + std::to_string(std::get<0>(args)) + std::get<1>(args));
        })
        .disposedBy(bag);
    proxy->signalFor<&ChannelDelegate::reconnected>()
        .subscribeNext([&](const std::tuple<>&) { log.push_back("reconnected"); })
        .disposedBy(bag);
    auto last = std::make_shared<Listener>(log, "last");
    proxy->addListener(last).disposedBy(bag);

    channel.join(7);
    proxy->reconnected();
    EXPECT_EQ(log, (Log{"first:7r1", "signal:7r1", "last:7r1", "reconnected"}));
}

TEST(DelegateProxy, SkipsAndDropsListenersThatAreGone) {
    auto proxy = std::make_shared<ChannelDelegateProxy>();
    Log log;
    auto gone = std::make_shared<Listener>(log, "gone");
    auto stays = std::make_shared<Listener>(log, "stays");
    // The returned Disposable is dropped here, and the listener stays registered all the same: the
    // count below is 2.
    proxy->addListener(gone);
    proxy->addListener(stays);
    EXPECT_EQ(proxy->listenerCount(), 2u);
    // The proxy held no ownership, so this destroys the listener. The next call passes over it,
    // and afterwards the count is down to 1.
    gone.reset();
    proxy->didJoinRoom(1, "x");
    EXPECT_EQ(log, Log{"stays:1x"});
    EXPECT_EQ(proxy->listenerCount(), 1u);
}

TEST(DelegateProxy, ListenerRemovedDuringACallGetsNothingAfter) {
    auto proxy = std::make_shared<ChannelDelegateProxy>();
    Log log;
    // Declared before the first subscription, whose handler disposes it by reference, and assigned
    // only once the second one exists.
    Disposable second;
    proxy->signalFor<&ChannelDelegate::updateNetDelay>().subscribeNext([&](const std::tuple<unsigned>& d) {
        log.push_back("a" + std::to_string(std::get<0>(d)));
        // At 30 this ends the second subscription before its turn, so "b30" is never logged
        // although it was subscribed when the call began. At 40 it is disposed again, with no
        // effect.
        second.dispose();
    });
    second = proxy->signalFor<&ChannelDelegate::updateNetDelay>().subscribeNext(
        [&](const std::tuple<unsigned>& d) { log.push_back("b" + std::to_string(std::get<0>(d))); });
    proxy->updateNetDelay(30);
    proxy->updateNetDelay(40);
    EXPECT_EQ(log, (Log{"a30", "a40"}));
}

TEST(DelegateProxy, ProxyGoingAwayCompletesItsSignals) {
    auto proxy = std::make_shared<ChannelDelegateProxy>();
    Log log;
    proxy->signalFor<&ChannelDelegate::reconnected>().subscribeCompleted([&] { log.push_back("done"); });
    // Taken while the proxy lives and subscribed only after it has gone, to show that such a
    // signal completes at once instead of staying silent.
    Signal<std::tuple<>> kept = proxy->signalFor<&ChannelDelegate::reconnected>();
    // A listener whose handler drops the last reference to the proxy, mid-call.
    proxy->signalFor<&ChannelDelegate::reconnected>().subscribeNext([&](const std::tuple<>&) { proxy.reset(); });
    proxy->reconnected();
    EXPECT_EQ(proxy, nullptr);
    kept.subscribeCompleted([&] { log.push_back("late"); });
    EXPECT_EQ(log, (Log{"done", "late"}));
}

TEST(DelegateProxy, ProxyDroppedInANestedCallGoesWhenTheOuterCallEnds) {
    auto proxy = std::make_shared<ChannelDelegateProxy>();
    auto owned = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = owned;
    Log log;
    // Captures proxy by reference, because a copy would keep the proxy alive from inside its own
    // handler. The copy of owned ties that object's life to the closure, so watch tells when the
    // closure is destroyed. With 1 the handler logs "a1" and calls in again; with 2 it logs "a2"
    // and drops the proxy while both calls are still running.
    proxy->addHandler<&ChannelDelegate::updateNetDelay>([&log, &proxy, owned](unsigned d) {
        log.push_back("a" + std::to_string(d));
        if (d == 1)
            proxy->updateNetDelay(2);  // re-entered; the proxy goes in there
        else
            proxy.reset();
    });
    // Leaves the closure's copy as the only owner; without this, watch could not expire at the
    // end.
    owned.reset();
    proxy->addHandler<&ChannelDelegate::updateNetDelay>([&log](unsigned d) { log.push_back("b" + std::to_string(d)); });
    proxy->updateNetDelay(1);
    EXPECT_EQ(proxy, nullptr);
    // The second handler was let go with the proxy, before its turn in either call.
    EXPECT_EQ(log, (Log{"a1", "a2"}));
    EXPECT_TRUE(watch.expired());
}

TEST(DelegateProxy, HandlersSeeTheCallersArgumentsInOrderAmongTheOtherListeners) {
    auto proxy = std::make_shared<ChannelDelegateProxy>();
    Log log;
    const std::string* seen = nullptr;
    DisposeBag bag;
    proxy->signalFor<&ChannelDelegate::didJoinRoom>()
        .subscribeNext([&](const std::tuple<int, std::string>& args) { log.push_back("signal:" + std::get<1>(args)); })
        .disposedBy(bag);
    Disposable handler = proxy->addHandler<&ChannelDelegate::didJoinRoom>([&](int code, const std::string& room) {
        // Keeps the address, not the text, so the check below can tell the caller's string from an
        // equal copy. The signal above gets its arguments as a tuple that holds its own string.
        seen = &room;
        log.push_back("handler:" + std::to_string(code) + room);
    });
    auto last = std::make_shared<Listener>(log, "last");
    proxy->addListener(last).disposedBy(bag);
    // Another operation's handler hears nothing of this one.
    proxy->addHandler<&ChannelDelegate::updateNetDelay>([&](unsigned) { log.push_back("delay"); }).disposedBy(bag);

    const std::string room = "r1";
    proxy->didJoinRoom(3, room);
    EXPECT_EQ(log, (Log{"signal:r1", "handler:3r1", "last:3r1"}));
    EXPECT_EQ(seen, &room) << "the handler gets the caller's own string, not a copy";
    // Counts one signal subscription, two handlers and one listener, whichever operation they are
    // for.
    EXPECT_EQ(proxy->listenerCount(), 4u);

    handler.dispose();
    log.clear();
    proxy->didJoinRoom(4, room);
    EXPECT_EQ(log, (Log{"signal:r1", "last:4r1"}));
    EXPECT_EQ(proxy->listenerCount(), 3u);
}

TEST(DelegateProxy, SignalSubscriptionEndedDuringACallIsReleasedWhenItIsOver) {
    auto proxy = std::make_shared<ChannelDelegateProxy>();
    auto owned = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owned;
    Disposable self;
    // Captures self by reference because it is assigned only after subscribeNext returns. The
    // closure ends its own subscription while it runs, and its captured owned must be released
    // once updateNetDelay is over.
    self = proxy->signalFor<&ChannelDelegate::updateNetDelay>().subscribeNext(
        [owned, &self](const std::tuple<unsigned>&) { self.dispose(); });
    owned.reset();
    EXPECT_EQ(proxy->listenerCount(), 1u);
    proxy->updateNetDelay(5);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(proxy->listenerCount(), 0u);
}

TEST(DelegateProxy, AHandlerIsHeldUntilTheProxyGoes) {
    auto proxy = std::make_shared<ChannelDelegateProxy>();
    auto owned = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owned;
    // Dropping the returned Disposable does not remove the handler: it still runs below, and it is
    // released only with the proxy.
    proxy->addHandler<&ChannelDelegate::reconnected>([owned] { ++*owned; });
    owned.reset();
    proxy->reconnected();
    // Has to be an ASSERT, since the next line dereferences the locked pointer and would crash on
    // null.
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(*watch.lock(), 1);
    proxy.reset();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace qvt
