#pragma once

#include "Platform/Reactive/Disposable.h"
#include "Platform/Reactive/SignalError.h"
#include "Platform/Runtime/Executor.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Small reactive core: hot subjects, cold signals, property observation and delegate proxies.
// Everything is meant for the main thread; see docs/reactive.md.

namespace qvt {

// The value of a signal that carries no data ("something happened").
struct Unit {
    friend bool operator==(Unit, Unit) { return true; }
};

// What a subscriber wants to hear. Any of the three may be empty.
template <class T>
struct Observer {
    std::function<void(const T&)> next;
    std::function<void(const SignalError&)> error;
    std::function<void()> completed;
};

namespace detail {

// The untyped half of one subscription: whether it has stopped, and what to release when it does.
class SubscriptionCore {
public:
    virtual ~SubscriptionCore() = default;

    bool isStopped() const { return stopped_.load(std::memory_order_acquire); }

    // Stops the subscription without telling the observer.
    void dispose() {
        if (!stopped_.exchange(true)) releaseResources();
    }

    // Called once the subscribe function returned what it holds; a subscription that already ended
    // while subscribing releases it at once.
    void attach(Disposable resources) {
        if (isStopped()) {
            resources.dispose();
            return;
        }
        resources_ = std::move(resources);
        // The source may have ended from another thread in between.
        if (isStopped()) releaseResources();
    }

protected:
    // Marks the subscription stopped; answers false when it already was.
    bool stop() { return !stopped_.exchange(true); }
    void releaseResources() {
        Disposable r = std::move(resources_);
        r.dispose();
    }

private:
    std::atomic<bool> stopped_{false};
    Disposable resources_;
};

template <class T>
class SubscriberState final : public SubscriptionCore {
public:
    explicit SubscriberState(Observer<T> observer) : observer_(std::move(observer)) {}

    void next(const T& value) {
        if (!isStopped() && observer_.next) observer_.next(value);
    }
    // The source's resources are released before the observer hears the end, so nothing more
    // arrives from upstream while it reacts.
    void error(const SignalError& e) {
        if (!stop()) return;
        releaseResources();
        if (observer_.error) observer_.error(e);
    }
    void completed() {
        if (!stop()) return;
        releaseResources();
        if (observer_.completed) observer_.completed();
    }

private:
    // Kept until the state itself goes, so a handler never loses its own closure while running.
    const Observer<T> observer_;
};

// The handle a subscribe() caller gets: it refers to the subscription weakly, so holding it never
// keeps the observer's closures (or whatever they capture) alive.
class SubscriptionHandle final : public Disposable::Core {
public:
    explicit SubscriptionHandle(std::weak_ptr<SubscriptionCore> core) : core_(std::move(core)) {}
    void dispose() override {
        if (auto c = core_.lock()) c->dispose();
    }
    bool isDisposed() const override {
        auto c = core_.lock();
        return !c || c->isStopped();
    }

private:
    std::weak_ptr<SubscriptionCore> core_;
};

}  // namespace detail

// The sending end of one subscription, given to a signal's subscribe function. Events after the end
// (error or completion) or after disposal are dropped. Copies share the subscription.
template <class T>
class Subscriber {
public:
    explicit Subscriber(std::shared_ptr<detail::SubscriberState<T>> state) : state_(std::move(state)) {}

    // Each send keeps the subscription alive for its own duration: the handler may dispose of the
    // very source that holds this handle.
    void sendNext(const T& value) const {
        auto s = state_;
        s->next(value);
    }
    void sendError(const SignalError& e) const {
        auto s = state_;
        s->error(e);
    }
    void sendCompleted() const {
        auto s = state_;
        s->completed();
    }
    bool isStopped() const { return state_->isStopped(); }
    // Identity of the subscription (for sources that keep lists of subscribers).
    const detail::SubscriptionCore* id() const { return state_.get(); }

private:
    template <class>
    friend class Subject;
    std::shared_ptr<detail::SubscriberState<T>> state_;
};

template <class T>
class Signal;

// Completes when `bag` (its owner) goes away; defined with DisposeBag.
Signal<Unit> lifetimeOf(const DisposeBag& bag);

// A cold signal: every subscription runs its subscribe function anew. A default-constructed signal
// never sends anything.
template <class T>
class Signal {
public:
    using value_type = T;
    using SubscribeFunction = std::function<Disposable(const Subscriber<T>&)>;

    Signal() = default;

    // `subscribe` sends events through the subscriber it gets and answers what to release when the
    // subscription ends (disposed, or after its error or completion).
    static Signal create(SubscribeFunction subscribe) {
        Signal s;
        s.fn_ = std::make_shared<const SubscribeFunction>(std::move(subscribe));
        return s;
    }
    static Signal just(T value) {
        return create([value = std::move(value)](const Subscriber<T>& s) {
            s.sendNext(value);
            s.sendCompleted();
            return Disposable();
        });
    }
    static Signal empty() {
        return create([](const Subscriber<T>& s) {
            s.sendCompleted();
            return Disposable();
        });
    }
    static Signal never() { return Signal(); }
    static Signal fail(SignalError e) {
        return create([e = std::move(e)](const Subscriber<T>& s) {
            s.sendError(e);
            return Disposable();
        });
    }

    Disposable subscribe(Observer<T> observer) const {
        auto state = std::make_shared<detail::SubscriberState<T>>(std::move(observer));
        if (fn_) state->attach((*fn_)(Subscriber<T>(state)));
        return Disposable(std::make_shared<detail::SubscriptionHandle>(state));
    }
    template <class F>
    Disposable subscribeNext(F&& next) const {
        return subscribe(Observer<T>{std::forward<F>(next), nullptr, nullptr});
    }
    template <class F>
    Disposable subscribeError(F&& error) const {
        return subscribe(Observer<T>{nullptr, std::forward<F>(error), nullptr});
    }
    template <class F>
    Disposable subscribeCompleted(F&& completed) const {
        return subscribe(Observer<T>{nullptr, nullptr, std::forward<F>(completed)});
    }

    // ---- operators (each makes a new cold signal) ----

    template <class F>
    auto map(F f) const {
        using U = std::decay_t<std::invoke_result_t<const F&, const T&>>;
        return lift<U>([f = std::move(f)](const Subscriber<U>& down) {
            return [down, f](const T& v) { down.sendNext(std::invoke(f, v)); };
        });
    }

    template <class F>
    Signal filter(F pred) const {
        return lift<T>([pred = std::move(pred)](const Subscriber<T>& down) {
            return [down, pred](const T& v) {
                if (std::invoke(pred, v)) down.sendNext(v);
            };
        });
    }

    // Drops a value equal to the one passed just before it.
    Signal distinctUntilChanged() const {
        return lift<T>([](const Subscriber<T>& down) {
            return [down, last = std::make_shared<std::optional<T>>()](const T& v) {
                if (*last && **last == v) return;
                *last = v;
                down.sendNext(v);
            };
        });
    }

    // The first `count` values, then completion.
    Signal take(std::size_t count) const {
        if (count == 0) return empty();
        return lift<T>([count](const Subscriber<T>& down) {
            return [down, left = std::make_shared<std::size_t>(count)](const T& v) {
                if (*left == 0) return;
                // Counted before delivery, so a value re-entering from the handler is not passed.
                --*left;
                down.sendNext(v);
                if (*left == 0) down.sendCompleted();
            };
        });
    }

    // Completes as soon as `trigger` sends a value or completes (its error is ignored).
    template <class U>
    Signal takeUntil(const Signal<U>& trigger) const {
        auto src = *this;
        return create([src, trigger](const Subscriber<T>& down) {
            CompositeDisposable all;
            all.add(trigger.subscribe(Observer<U>{[down](const U&) { down.sendCompleted(); }, nullptr,
                                                  [down] { down.sendCompleted(); }}));
            if (!down.isStopped()) all.add(src.subscribe(forwardAll(down)));
            return all.asDisposable();
        });
    }
    // Completes when the owner of `bag` goes away.
    Signal takeUntil(const DisposeBag& bag) const { return takeUntil(lifetimeOf(bag)); }

    // After an error, subscribes again, up to `times` more times; the error after the last try passes.
    Signal retry(int times) const {
        auto src = *this;
        return create([src, times](const Subscriber<T>& down) {
            auto st = std::make_shared<RetryState>();
            st->left = times;
            auto attempt = std::make_shared<std::function<void()>>();
            std::weak_ptr<std::function<void()>> weakAttempt = attempt;
            *attempt = [st, src, down, weakAttempt] {
                // A source that fails while being subscribed re-enters here: loop instead of recursing.
                if (st->looping) {
                    st->again = true;
                    return;
                }
                st->looping = true;
                do {
                    st->again = false;
                    if (down.isStopped()) break;
                    st->current = src.subscribe(Observer<T>{
                        [down](const T& v) { down.sendNext(v); },
                        [st, down, weakAttempt](const SignalError& e) {
                            auto again = weakAttempt.lock();
                            if (st->left > 0 && again && !down.isStopped()) {
                                --st->left;
                                (*again)();
                            } else {
                                down.sendError(e);
                            }
                        },
                        [down] { down.sendCompleted(); }});
                } while (st->again);
                st->looping = false;
            };
            (*attempt)();
            return Disposable([st, attempt] { st->current.dispose(); });
        });
    }

    // Sends `value` at once on subscription, then everything of this signal.
    Signal startWith(T value) const {
        auto src = *this;
        return create([src, value](const Subscriber<T>& down) {
            down.sendNext(value);
            if (down.isStopped()) return Disposable();
            return src.subscribe(forwardAll(down));
        });
    }

    // Delivers every event through `executor` (always asynchronously, in order on a serial executor).
    Signal deliverOn(ExecutorPtr executor) const {
        auto src = *this;
        return create([src, executor](const Subscriber<T>& down) {
            return src.subscribe(Observer<T>{
                [down, executor](const T& v) { executor->post([down, v] { down.sendNext(v); }); },
                [down, executor](const SignalError& e) { executor->post([down, e] { down.sendError(e); }); },
                [down, executor] { executor->post([down] { down.sendCompleted(); }); }});
        });
    }

    Signal mergeWith(const Signal& other) const;

private:
    struct RetryState {
        int left = 0;
        Disposable current;
        bool looping = false;
        bool again = false;
    };

    static Observer<T> forwardAll(const Subscriber<T>& down) {
        return Observer<T>{[down](const T& v) { down.sendNext(v); },
                           [down](const SignalError& e) { down.sendError(e); }, [down] { down.sendCompleted(); }};
    }

    // A signal of U whose values come from `makeNext(down)` applied to each value of this one; error
    // and completion pass through unchanged.
    template <class U, class MakeNext>
    Signal<U> lift(MakeNext makeNext) const {
        auto src = *this;
        return Signal<U>::create([src, makeNext = std::move(makeNext)](const Subscriber<U>& down) {
            return src.subscribe(Observer<T>{makeNext(down), [down](const SignalError& e) { down.sendError(e); },
                                             [down] { down.sendCompleted(); }});
        });
    }

    template <class>
    friend class Signal;
    std::shared_ptr<const SubscribeFunction> fn_;
};

// Values of all `signals` as they come. The first error is passed and ends the rest; completes when
// every one of them has completed (at once for none).
template <class T>
Signal<T> merge(std::vector<Signal<T>> signals) {
    return Signal<T>::create([signals = std::move(signals)](const Subscriber<T>& down) {
        CompositeDisposable all;
        auto left = std::make_shared<std::size_t>(signals.size());
        if (*left == 0) down.sendCompleted();
        for (const auto& s : signals) {
            if (down.isStopped()) break;
            all.add(s.subscribe(Observer<T>{[down](const T& v) { down.sendNext(v); },
                                            [down](const SignalError& e) { down.sendError(e); },
                                            [down, left] {
                                                if (--*left == 0) down.sendCompleted();
                                            }}));
        }
        return all.asDisposable();
    });
}

template <class T>
Signal<T> Signal<T>::mergeWith(const Signal& other) const {
    return merge(std::vector<Signal<T>>{*this, other});
}

// Wraps `f` so it runs with the owner as its first argument, and only while the owner lives:
//   subject.subscribeNext(weakly(shared_from_this(), &Room::onJoin)).disposedBy(bag_);
template <class O, class F>
auto weakly(const std::shared_ptr<O>& owner, F f) {
    return [w = std::weak_ptr<O>(owner), f = std::move(f)](auto&&... args) {
        if (auto o = w.lock()) std::invoke(f, *o, std::forward<decltype(args)>(args)...);
    };
}

}  // namespace qvt
