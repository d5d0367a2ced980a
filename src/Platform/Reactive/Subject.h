#pragma once

#include "Platform/Reactive/Signal.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <memory>
#include <vector>

namespace qvt {

// A hot signal that its owner sends on: every value reaches the subscribers present at that moment,
// synchronously and in subscription order; nothing is replayed to a late subscriber. A subscriber
// added during a send does not get that value; one removed during a send gets nothing after its
// removal. A late subscriber of an ended subject hears only the end.
//
// The subject completes when it is destroyed, so subscriptions end with the subject's owner. As a
// Signal (copy it into one, or call the operators) it refers to the subject weakly.
template <class T>
class Subject : public Signal<T> {
public:
    Subject() : state_(std::make_shared<State>()) {
        static_cast<Signal<T>&>(*this) = Signal<T>::create(
            [weak = std::weak_ptr<State>(state_)](const Subscriber<T>& s) { return subscribeTo(weak, s); });
    }
    ~Subject() {
        // Ending a subject nobody listens to is harmless anywhere; ending one with listeners would
        // run their handlers on this thread.
#if defined(QVT_MAIN_QUEUE_CHECKS)
        if (hasSubscribers()) QVT_ASSERT_MAIN_QUEUE("Subject::~Subject");
#endif
        end([](detail::SubscriberState<T>& s) { s.completed(); }, nullptr);
        // Destroyed by a handler of one of its own deliveries: the state stays until that
        // delivery is over, and goes with it.
        if (state_->depth > 0) state_->orphan = state_;
    }
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    void sendNext(const T& value) {
        QVT_ASSERT_MAIN_QUEUE("Subject::sendNext");
        // Not a counted copy of the state (two atomic operations a value): a handler may destroy
        // the subject's owner, and with it the subject, which then leaves its state to this loop.
        State* st = state_.get();
        if (st->ended) return;
        ++st->depth;
        const std::size_t n = st->subscribers.size();
        for (std::size_t i = 0; i < n; ++i) {
            // Indexing anew each turn: handlers may add subscribers and so grow (move) the vector;
            // the states themselves stay where they are until the loop is over.
            detail::SubscriberState<T>* s = st->subscribers[i].state_.get();
            s->next(value);
        }
        st->leave();
    }
    void sendError(const SignalError& e) {
        QVT_ASSERT_MAIN_QUEUE("Subject::sendError");
        end([&e](detail::SubscriberState<T>& s) { s.error(e); }, &e);
    }
    void sendCompleted() {
        QVT_ASSERT_MAIN_QUEUE("Subject::sendCompleted");
        end([](detail::SubscriberState<T>& s) { s.completed(); }, nullptr);
    }

    bool hasSubscribers() const {
        for (const auto& s : state_->subscribers)
            if (!s.isStopped()) return true;
        return false;
    }
    bool hasEnded() const { return state_->ended; }

private:
    struct State {
        std::vector<Subscriber<T>> subscribers;
        int depth = 0;
        bool ended = false;
        // A subscription ended during a delivery: pruned once the delivery is over. Every way a
        // subscriber stops releases its subscription here, so nothing else needs a prune.
        bool gone = false;
        std::optional<SignalError> error;
        // The state itself, once its subject went during a delivery; let go when that is over.
        std::shared_ptr<State> orphan;

        void leave() {
            if (--depth != 0) return;
            if (gone) prune();
            // Destroys this state when it was orphaned; nothing of it is used after.
            if (orphan) std::shared_ptr<State>(std::move(orphan)).reset();
        }
        // Stopped subscribers are dropped only outside any delivery, so a running handler's closure is
        // never destroyed under it. They are released after the list is whole again, since releasing
        // a closure may run code that uses this subject.
        void prune() {
            gone = false;
            std::vector<Subscriber<T>> dead;
            std::size_t kept = 0;
            for (std::size_t i = 0; i < subscribers.size(); ++i) {
                if (subscribers[i].isStopped())
                    dead.push_back(std::move(subscribers[i]));
                else if (kept != i)
                    subscribers[kept++] = std::move(subscribers[i]);
                else
                    ++kept;
            }
            subscribers.erase(subscribers.begin() + static_cast<std::ptrdiff_t>(kept), subscribers.end());
        }
    };

    static Disposable subscribeTo(const std::weak_ptr<State>& weak, const Subscriber<T>& s) {
        QVT_ASSERT_MAIN_QUEUE("Subject::subscribe");
        auto st = weak.lock();
        if (!st) {
            s.sendCompleted();
            return Disposable();
        }
        if (st->ended) {
            if (st->error)
                s.sendError(*st->error);
            else
                s.sendCompleted();
            return Disposable();
        }
        st->subscribers.push_back(s);
        return Disposable([weak] {
            auto st = weak.lock();
            if (!st) return;
            st->gone = true;
            if (st->depth == 0) st->prune();
        });
    }

    template <class F>
    void end(F deliver, const SignalError* e) {
        auto st = state_;
        if (!st || st->ended) return;
        st->ended = true;
        if (e) st->error = *e;
        ++st->depth;
        const std::size_t n = st->subscribers.size();
        for (std::size_t i = 0; i < n; ++i) deliver(*st->subscribers[i].state_);
        st->leave();
    }

    std::shared_ptr<State> state_;
};

}  // namespace qvt
