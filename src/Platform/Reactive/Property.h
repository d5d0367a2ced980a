#pragma once

#include "Platform/Reactive/Subject.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <memory>
#include <utility>

namespace qvt {

// One change of an observed property.
template <class T>
struct PropertyChange {
    T oldValue;
    T newValue;

    friend bool operator==(const PropertyChange& a, const PropertyChange& b) {
        return a.oldValue == b.oldValue && a.newValue == b.newValue;
    }
};

// An observable value: the C++ form of a key-value-observed property. Every set() notifies, even with
// an equal value (add distinctUntilChanged() where only real changes matter). Observations refer to
// the property weakly and complete when it is destroyed, so they never keep its owner alive.
// Main thread only.
template <class T>
class Property {
public:
    Property() : state_(std::make_shared<State>()) {}
    explicit Property(T initial) : state_(std::make_shared<State>(std::move(initial))) {}
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    const T& get() const { return state_->value; }
    operator const T&() const { return state_->value; }

    void set(T value) {
        QVT_ASSERT_MAIN_QUEUE("Property::set");
        auto st = state_;
        PropertyChange<T> change{std::move(st->value), value};
        st->value = std::move(value);
        st->changes.sendNext(change);
    }
    Property& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // The current value at once, then the value after every set.
    Signal<T> values() const {
        return Signal<T>::create([weak = std::weak_ptr<State>(state_)](const Subscriber<T>& s) {
            QVT_ASSERT_MAIN_QUEUE("Property::values");
            auto st = weak.lock();
            if (!st) {
                s.sendCompleted();
                return Disposable();
            }
            // Listening before sending the current value: a set made by the handler of that first value
            // then still reaches the subscriber, after it.
            Signal<PropertyChange<T>> changes = st->changes;
            Disposable d = changes.subscribe(Observer<PropertyChange<T>>{
                [s](const PropertyChange<T>& c) { s.sendNext(c.newValue); }, nullptr, [s] { s.sendCompleted(); }});
            s.sendNext(st->value);
            return d;
        });
    }
    // (old, new) for every set from now on; no current value first.
    Signal<PropertyChange<T>> changes() const { return state_->changes; }

private:
    struct State {
        State() = default;
        explicit State(T v) : value(std::move(v)) {}
        T value{};
        Subject<PropertyChange<T>> changes;
    };
    std::shared_ptr<State> state_;
};

}  // namespace qvt
