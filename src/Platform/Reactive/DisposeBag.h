#pragma once

#include "Platform/Reactive/Disposable.h"
#include "Platform/Reactive/Signal.h"

#include <memory>

namespace qvt {

// The owner-lifetime link. An object that subscribes keeps one bag as its LAST data member, so the
// bag goes first when the object is destroyed, while the rest of the object is still whole:
//
//   center.joinSubject().subscribeNext([this](const JoinMessage& m) { onJoin(m); }).disposedBy(bag_);
//
// Destroying the bag disposes everything in it and then completes ended() (and so every signal
// limited with takeUntil(bag)). Main thread only.
class DisposeBag {
public:
    DisposeBag();
    ~DisposeBag();
    DisposeBag(const DisposeBag&) = delete;
    DisposeBag& operator=(const DisposeBag&) = delete;

    void add(Disposable d);
    DisposeBag& operator+=(Disposable d) {
        add(std::move(d));
        return *this;
    }
    // Disposes what the bag holds now; the bag stays in use (for an owner that starts over).
    void clear();
    // Handles still held (ended subscriptions are dropped now and then).
    std::size_t size() const;
    // Completes when the bag goes away; never sends a value. A subscriber that comes after that (through
    // a copy of this signal) completes at once.
    Signal<Unit> ended() const;

private:
    friend Signal<Unit> lifetimeOf(const DisposeBag& bag);
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qvt
