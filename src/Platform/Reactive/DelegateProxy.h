#pragma once

#include "Platform/Reactive/Signal.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

namespace qvt {

namespace detail {

// A signal carries each argument by value, except a reference to something that cannot be copied (the
// sender of a delegate call), which it carries as a reference_wrapper valid during the call.
template <class A>
using DelegateArg = std::conditional_t<std::is_lvalue_reference_v<A> && !std::is_copy_constructible_v<std::decay_t<A>>,
                                       std::reference_wrapper<std::remove_reference_t<A>>, std::decay_t<A>>;

template <class M>
struct DelegateOp;
template <class C, class R, class... A>
struct DelegateOp<R (C::*)(A...)> {
    using Class = C;
    using Args = std::tuple<DelegateArg<A>...>;
    // The arguments of one call as they came, for handlers that only look during the call.
    using Refs = std::tuple<const std::remove_reference_t<A>&...>;
    using Decayed = std::tuple<std::remove_cvref_t<A>...>;
};

// One address per operation, the same in every translation unit.
template <auto Op>
inline constexpr char delegateOpTag = 0;

}  // namespace detail

// Stands as the one delegate of a component (for the delegate protocol P, an abstract class of
// virtual operations) and fans each call out to any number of listeners, in the order they started
// listening: whole listeners that implement P (held weakly; one that is gone is skipped and dropped)
// and per-operation signals carrying the call's arguments as a tuple.
//
// Per protocol, derive and forward each operation in one line:
//
//   class ChannelDelegateProxy final : public DelegateProxy<MessageChannelDelegate> {
//   public:
//       void updateNetDelay(unsigned delay) override { forward<&MessageChannelDelegate::updateNetDelay>(delay); }
//   };
//
// Make it with std::make_shared and hand it to the component as its (weak) delegate. Destroying the
// proxy completes its signals. An operation that answers a value answers the protocol's default from
// the proxy; listeners' answers are not collected. Main thread only.
template <class P>
class DelegateProxy : public P {
public:
    DelegateProxy() : state_(std::make_shared<State>()) {}
    ~DelegateProxy() override {
        auto st = state_;
        ++st->depth;
        const std::size_t n = st->entries.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (st->entries[i].sink && st->entries[i].active) {
                st->entries[i].active = false;
                st->entries[i].sink->completed();
            }
        }
        // Destroyed by a listener of one of its own calls: the state stays until that call is
        // over, and goes with it.
        if (st->depth > 1) st->orphan = st;
        st->leave();
    }
    DelegateProxy(const DelegateProxy&) = delete;
    DelegateProxy& operator=(const DelegateProxy&) = delete;

    // `listener` hears every operation until it goes or the answer is disposed.
    Disposable addListener(const std::shared_ptr<P>& listener) {
        QVT_ASSERT_MAIN_QUEUE("DelegateProxy::addListener");
        Entry e;
        e.listener = listener;
        e.id = ++state_->lastId;
        state_->entries.push_back(std::move(e));
        return removal(state_->lastId);
    }

    // The calls of one operation (`signalFor<&P::op>()`), each as a tuple of its arguments.
    template <auto Op>
    Signal<typename detail::DelegateOp<decltype(Op)>::Args> signalFor() const {
        using Args = typename detail::DelegateOp<decltype(Op)>::Args;
        static_assert(std::is_base_of_v<typename detail::DelegateOp<decltype(Op)>::Class, P>,
                      "the operation must belong to the proxy's protocol");
        return Signal<Args>::create([weak = std::weak_ptr<State>(state_)](const Subscriber<Args>& s) {
            QVT_ASSERT_MAIN_QUEUE("DelegateProxy::signalFor");
            auto st = weak.lock();
            if (!st) {
                s.sendCompleted();
                return Disposable();
            }
            Entry e;
            e.tag = &detail::delegateOpTag<Op>;
            e.sink = std::make_unique<Sink<Args>>(s);
            e.id = ++st->lastId;
            st->entries.push_back(std::move(e));
            return removal(weak, st->lastId);
        });
    }

    // The calls of one operation (`addHandler<&P::op>(f)`), each handed to `f` with the call's
    // arguments as const references, valid during the call: no copy is made, where a signal copies
    // them into its tuple. `f` is held, like a signal's subscriber, until the answer is disposed or
    // the proxy goes, and runs in order among the other listeners.
    template <auto Op, class F>
    Disposable addHandler(F handler) {
        using Refs = typename detail::DelegateOp<decltype(Op)>::Refs;
        static_assert(std::is_base_of_v<typename detail::DelegateOp<decltype(Op)>::Class, P>,
                      "the operation must belong to the proxy's protocol");
        QVT_ASSERT_MAIN_QUEUE("DelegateProxy::addHandler");
        Entry e;
        e.tag = &detail::delegateOpTag<Op>;
        e.sink = std::make_unique<Handler<Refs, F>>(std::move(handler));
        e.byReference = true;
        e.id = ++state_->lastId;
        state_->entries.push_back(std::move(e));
        return removal(state_->lastId);
    }

    // Listeners, handlers and signal subscriptions still in place.
    std::size_t listenerCount() const {
        std::size_t n = 0;
        for (const auto& e : state_->entries)
            if (e.active && (e.sink || !e.listener.expired())) ++n;
        return n;
    }

protected:
    // Hands one call to every listener of it, in order. The arguments reach whole listeners as they
    // came; signals get one copy of them, made only when some signal listens to this operation.
    template <auto Op, class... Params>
    void forward(Params&&... args) {
        using Tuple = typename detail::DelegateOp<decltype(Op)>::Args;
        static_assert(std::is_base_of_v<typename detail::DelegateOp<decltype(Op)>::Class, P>,
                      "the operation must belong to the proxy's protocol");
        QVT_ASSERT_MAIN_QUEUE("DelegateProxy::forward");
        using Refs = typename detail::DelegateOp<decltype(Op)>::Refs;
        const void* tag = &detail::delegateOpTag<Op>;
        // Not a counted copy (two atomic operations a call): a listener that destroys the proxy
        // leaves its state to this loop.
        State* st = state_.get();
        ++st->depth;
        // Views of the arguments themselves: one converted on the way would be a temporary.
        static_assert(std::is_same_v<std::tuple<std::remove_cvref_t<Params>...>,
                                     typename detail::DelegateOp<decltype(Op)>::Decayed>,
                      "forward the operation's own arguments");
        const Refs refs(args...);
        std::optional<Tuple> tuple;
        const std::size_t n = st->entries.size();
        for (std::size_t i = 0; i < n; ++i) {
            // Indexing anew each turn: a listener may add listeners and so move the vector.
            if (!st->entries[i].active) continue;
            if (SinkBase* sink = st->entries[i].sink.get()) {
                if (st->entries[i].tag != tag) continue;
                if (st->entries[i].byReference) {
                    sink->next(&refs);
                    continue;
                }
                if (!tuple) tuple.emplace(args...);
                sink->next(&*tuple);
            } else if (auto listener = st->entries[i].listener.lock()) {
                ((*listener).*Op)(args...);
            } else {
                st->entries[i].active = false;
                st->gone = true;
            }
        }
        st->leave();
    }

private:
    struct SinkBase {
        virtual ~SinkBase() = default;
        virtual void next(const void* tuple) = 0;
        virtual void completed() = 0;
        virtual bool stopped() const = 0;
    };
    template <class Args>
    struct Sink final : SinkBase {
        explicit Sink(Subscriber<Args> s) : sub(std::move(s)) {}
        void next(const void* tuple) override { sub.sendNext(*static_cast<const Args*>(tuple)); }
        void completed() override { sub.sendCompleted(); }
        bool stopped() const override { return sub.isStopped(); }
        Subscriber<Args> sub;
    };
    template <class Refs, class F>
    struct Handler final : SinkBase {
        explicit Handler(F f) : fn(std::move(f)) {}
        void next(const void* refs) override { std::apply(fn, *static_cast<const Refs*>(refs)); }
        void completed() override {}
        bool stopped() const override { return false; }
        F fn;
    };
    struct Entry {
        std::weak_ptr<P> listener;
        const void* tag = nullptr;
        std::unique_ptr<SinkBase> sink;  // a signal's subscriber or a handler
        std::uint64_t id = 0;
        bool active = true;
        bool byReference = false;  // a handler: gets the arguments as they came
    };
    struct State {
        std::vector<Entry> entries;
        int depth = 0;
        std::uint64_t lastId = 0;
        // Some entry was marked inactive while a call ran: the list is pruned once the call is over.
        // A subscription that stops disposes its removal, so no other entry goes without a mark.
        bool gone = false;
        // The state itself, once its proxy went during a call; let go when that is over.
        std::shared_ptr<State> orphan;

        void leave() {
            if (--depth != 0) return;
            if (gone) prune();
            // Destroys this state when it was orphaned; nothing of it is used after.
            if (orphan) std::shared_ptr<State>(std::move(orphan)).reset();
        }
        // Outside any call only, and released after the list is whole again (see Subject).
        void prune() {
            gone = false;
            std::vector<Entry> dead;
            std::size_t kept = 0;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                Entry& e = entries[i];
                const bool dropped = !e.active || (e.sink ? e.sink->stopped() : e.listener.expired());
                if (dropped)
                    dead.push_back(std::move(e));
                else if (kept != i)
                    entries[kept++] = std::move(e);
                else
                    ++kept;
            }
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
        }
    };

    Disposable removal(std::uint64_t id) { return removal(std::weak_ptr<State>(state_), id); }
    static Disposable removal(std::weak_ptr<State> weak, std::uint64_t id) {
        return Disposable([weak = std::move(weak), id] {
            auto st = weak.lock();
            if (!st) return;
            for (auto& e : st->entries)
                if (e.id == id) e.active = false;
            st->gone = true;
            if (st->depth == 0) st->prune();
        });
    }

    std::shared_ptr<State> state_;
};

}  // namespace qvt
