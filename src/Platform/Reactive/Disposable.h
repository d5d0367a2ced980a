#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace qvt {

class DisposeBag;

// Handle to something that can be stopped: a subscription, a timer, an observation. Copies share the
// same thing; disposing any copy stops it, once. Dropping every copy does NOT dispose: keep the handle
// in a DisposeBag (or call dispose()) to end it. dispose() may be called from any thread.
class Disposable {
public:
    // What a handle points at. Implementations make dispose() idempotent.
    class Core {
    public:
        virtual ~Core() = default;
        virtual void dispose() = 0;
        virtual bool isDisposed() const = 0;
    };

    // An empty handle: nothing to dispose, reports disposed.
    Disposable() = default;
    // Runs `cleanup` once, on the first dispose().
    explicit Disposable(std::function<void()> cleanup);
    explicit Disposable(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    void dispose() const {
        if (core_) core_->dispose();
    }
    bool isDisposed() const { return !core_ || core_->isDisposed(); }
    explicit operator bool() const { return static_cast<bool>(core_); }

    // Hands the handle to `bag`, which disposes it when the bag's owner goes away.
    void disposedBy(DisposeBag& bag) const;

private:
    std::shared_ptr<Core> core_;
};

// Several disposables disposed together, in the order added. Adding to a disposed composite disposes
// the newcomer at once. Copies share the same set. Main thread only.
class CompositeDisposable {
public:
    CompositeDisposable();

    void add(Disposable d) const;
    void dispose() const;
    bool isDisposed() const;
    // Drops handles whose subscription has already ended, so a long-lived composite does not grow.
    void prune() const;
    std::size_t size() const;
    // The composite as one handle (disposing it disposes everything in it).
    Disposable asDisposable() const;

private:
    struct State;
    explicit CompositeDisposable(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace qvt
