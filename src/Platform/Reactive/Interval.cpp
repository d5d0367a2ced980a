#include "Platform/Reactive/Interval.h"

#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qvt {

namespace {

// One subscription's schedule. Only the pending clock task holds it, so cancelling that task (or
// replacing the clock) frees it and, with it, the subscriber.
class Ticker : public std::enable_shared_from_this<Ticker> {
public:
    Ticker(ClockPtr clock, ExecutorPtr executor, TimeInterval period, Subscriber<double> sub)
        : clock_(std::move(clock)), executor_(std::move(executor)), period_(period), sub_(std::move(sub)) {}

    void start() {
        std::lock_guard lock(mutex_);
        deadline_ = clock_->now() + period_;
        armLocked();
    }

    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        if (pending_) clock_->cancel(pending_);
        pending_ = 0;
    }

private:
    void armLocked() {
        pending_ = clock_->schedule(deadline_, executor_, [self = shared_from_this()] { self->fire(); });
    }

    void fire() {
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return;
            pending_ = 0;
        }
        sub_.sendNext(clock_->now());
        std::lock_guard lock(mutex_);
        if (cancelled_ || sub_.isStopped()) return;
        // The next tick is armed only after this one ran, so ticks never overlap on a pool.
        const TimeInterval now = clock_->now();
        deadline_ += period_;
        if (deadline_ <= now) deadline_ = now + period_ - std::fmod(now - deadline_, period_);
        armLocked();
    }

    const ClockPtr clock_;
    const ExecutorPtr executor_;
    const TimeInterval period_;
    const Subscriber<double> sub_;
    std::mutex mutex_;
    TimeInterval deadline_ = 0;
    Clock::TimerId pending_ = 0;
    bool cancelled_ = false;
};

}  // namespace

Signal<double> interval(double seconds, ExecutorPtr executor) {
    // A period of zero would spin; the smallest period matches the runtime's timers.
    const TimeInterval period = std::max(seconds, 0.0001);
    return Signal<double>::create([period, executor](const Subscriber<double>& sub) {
        auto ticker = std::make_shared<Ticker>(currentClock(), executor ? executor : MainQueue::shared(), period, sub);
        ticker->start();
        return Disposable([weak = std::weak_ptr<Ticker>(ticker)] {
            if (auto t = weak.lock()) t->cancel();
        });
    });
}

}  // namespace qvt
