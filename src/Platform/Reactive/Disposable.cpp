#include "Platform/Reactive/Disposable.h"

#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Reactive/Subject.h"

#include <algorithm>
#include <atomic>

namespace qvt {

namespace {

class FunctionDisposable final : public Disposable::Core {
public:
    explicit FunctionDisposable(std::function<void()> cleanup) : cleanup_(std::move(cleanup)) {}
    void dispose() override {
        // The winner of the flag alone touches the function, so a race of two threads runs it once.
        if (disposed_.exchange(true)) return;
        auto f = std::move(cleanup_);
        cleanup_ = nullptr;
        // Releasing the function after running it breaks cycles through what it captured.
        if (f) f();
    }
    bool isDisposed() const override { return disposed_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> disposed_{false};
    std::function<void()> cleanup_;
};

}  // namespace

Disposable::Disposable(std::function<void()> cleanup)
    : core_(std::make_shared<FunctionDisposable>(std::move(cleanup))) {}

void Disposable::disposedBy(DisposeBag& bag) const { bag.add(*this); }

// ---- CompositeDisposable ----

struct CompositeDisposable::State {
    std::vector<Disposable> items;
    bool disposed = false;
};

CompositeDisposable::CompositeDisposable() : state_(std::make_shared<State>()) {}

void CompositeDisposable::add(Disposable d) const {
    if (state_->disposed) {
        d.dispose();
        return;
    }
    state_->items.push_back(std::move(d));
}

void CompositeDisposable::dispose() const {
    auto st = state_;
    if (st->disposed) return;
    st->disposed = true;
    // Taken out first: a cleanup may add to (and so dispose through) this composite again.
    auto items = std::move(st->items);
    st->items.clear();
    for (auto& d : items) d.dispose();
}

bool CompositeDisposable::isDisposed() const { return state_->disposed; }

void CompositeDisposable::prune() const {
    std::erase_if(state_->items, [](const Disposable& d) { return d.isDisposed(); });
}

std::size_t CompositeDisposable::size() const { return state_->items.size(); }

Disposable CompositeDisposable::asDisposable() const {
    return Disposable([st = state_] { CompositeDisposable(st).dispose(); });
}

CompositeDisposable::CompositeDisposable(std::shared_ptr<State> state) : state_(std::move(state)) {}

// ---- DisposeBag ----

struct DisposeBag::State {
    std::vector<Disposable> items;
    std::size_t pruneAt = 16;
    Subject<Unit> ended;
};

DisposeBag::DisposeBag() : state_(std::make_shared<State>()) {}

DisposeBag::~DisposeBag() {
    auto st = std::move(state_);
    auto items = std::move(st->items);
    for (auto& d : items) d.dispose();
    st->ended.sendCompleted();
}

void DisposeBag::add(Disposable d) {
    if (!d || d.isDisposed()) return;
    auto& items = state_->items;
    items.push_back(std::move(d));
    // Owners that subscribe again and again (take(1), per-message work) would otherwise grow the bag.
    if (items.size() >= state_->pruneAt) {
        std::erase_if(items, [](const Disposable& x) { return x.isDisposed(); });
        state_->pruneAt = std::max<std::size_t>(16, items.size() * 2);
    }
}

void DisposeBag::clear() {
    auto items = std::move(state_->items);
    state_->items.clear();
    for (auto& d : items) d.dispose();
}

std::size_t DisposeBag::size() const { return state_->items.size(); }

Signal<Unit> DisposeBag::ended() const { return state_->ended; }

Signal<Unit> lifetimeOf(const DisposeBag& bag) { return bag.ended(); }

}  // namespace qvt
