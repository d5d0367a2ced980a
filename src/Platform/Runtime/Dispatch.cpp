/*
 * Builds delayed calls and timers on top of a clock. A delayed call is a small shared state with a
 * pending flag, which running and cancelling compete to clear; calls made for a target are also
 * listed in a table, so they can be cancelled together. A timer keeps itself alive while valid and
 * has at most one firing scheduled on its clock, replaced each time it is armed. Neither the table
 * nor the timer takes a lock, so their use must not overlap between threads.
 */
#include "Platform/Runtime/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace qvt {

struct DelayedCall::State {
    // Held so that a cancel reaches the clock that issued the id, even after another one was
    // installed.
    ClockPtr clock;
    Clock::TimerId id = 0;
    std::atomic<bool> pending{true};
};

void DelayedCall::cancel() {
    if (!state_) return;
    // Whoever clears the flag first wins: a cancel that comes after the task has started does
    // nothing, and a second cancel does nothing either.
    if (state_->pending.exchange(false)) state_->clock->cancel(state_->id);
}

bool DelayedCall::isPending() const { return state_ && state_->pending.load(); }

DelayedCall dispatchAfterOn(ClockPtr clock, TimeInterval delay, Task task, ExecutorPtr executor) {
    DelayedCall call;
    call.state_ = std::make_shared<DelayedCall::State>();
    call.state_->clock = std::move(clock);
    auto state = call.state_;
    auto& clk = *state->clock;
    // The clock owns the task; the state only records whether it may still run.
    state->id = clk.schedule(clk.now() + std::max(0.0, delay), std::move(executor),
                             [weak = std::weak_ptr<DelayedCall::State>(state), task = std::move(task)] {
                                 auto s = weak.lock();
                                 // A call cancelled after its task was posted stops here. When
                                 // every handle is gone the state is too, and the task still runs:
                                 // dropping a handle does not cancel.
                                 if (s && !s->pending.exchange(false)) return;
                                 task();
                             });
    return call;
}

DelayedCall dispatchAfter(TimeInterval delay, Task task, ExecutorPtr executor) {
    return dispatchAfterOn(currentClock(), delay, std::move(task), std::move(executor));
}

namespace {

std::unordered_map<const void*, std::vector<DelayedCall>>& performTable() {
    static auto* table = new std::unordered_map<const void*, std::vector<DelayedCall>>();
    return *table;
}

}  // namespace

DelayedCall performAfter(const void* target, TimeInterval delay, Task task) {
    auto& calls = performTable()[target];
    // Finished and cancelled calls are dropped on each new request, so a busy target's list does
    // not keep growing.
    std::erase_if(calls, [](const DelayedCall& c) { return !c.isPending(); });
    auto call = dispatchAfter(delay, std::move(task));
    calls.push_back(call);
    return call;
}

void cancelPreviousPerformRequests(const void* target) {
    auto& table = performTable();
    auto it = table.find(target);
    if (it == table.end()) return;
    // The list leaves the table before any call is cancelled, so the loop does not depend on the
    // table staying unchanged.
    auto calls = std::move(it->second);
    table.erase(it);
    for (auto& c : calls) c.cancel();
}

// ---- Timer ----

Timer::Timer(ClockPtr clock, TimeInterval interval, bool repeats, std::function<void(Timer&)> block,
             ExecutorPtr executor)
    : interval_(std::max(0.0, interval)), repeats_(repeats), block_(std::move(block)), executor_(std::move(executor)),
      clock_(std::move(clock)) {
    // A repeating timer with no interval would spin; give it the smallest sensible period.
    if (repeats_ && interval_ <= 0) interval_ = 0.0001;
}

Timer::~Timer() {
    if (pending_) clock_->cancel(pending_);
}

std::shared_ptr<Timer> Timer::scheduledOn(ClockPtr clock, TimeInterval interval, bool repeats,
                                          std::function<void(Timer&)> block, ExecutorPtr executor) {
    std::shared_ptr<Timer> timer(
        new Timer(std::move(clock), interval, repeats, std::move(block), std::move(executor)));
    timer->fireDate_ = timer->clock_->now() + timer->interval_;
    // The caller may drop the returned pointer: this reference keeps the timer alive until it has
    // fired for the last time or is invalidated. Shared ownership must exist before arm(), which
    // takes a weak pointer to the timer.
    timer->selfHold_ = timer;
    timer->arm();
    return timer;
}

std::shared_ptr<Timer> Timer::scheduled(TimeInterval interval, bool repeats, std::function<void(Timer&)> block,
                                        ExecutorPtr executor) {
    return scheduledOn(currentClock(), interval, repeats, std::move(block), std::move(executor));
}

void Timer::arm() {
    // Replacing the scheduled firing keeps it to one at a time.
    if (pending_) clock_->cancel(pending_);
    pending_ = 0;
    if (!valid_) return;
    std::weak_ptr<Timer> weak = weak_from_this();
    // The id is only known after scheduling; the callback checks it against the current one so a
    // re-armed timer ignores its earlier firing.
    auto idSlot = std::make_shared<Clock::TimerId>(0);
    *idSlot = clock_->schedule(fireDate_, executor_, [weak, idSlot] {
        if (auto self = weak.lock()) self->onDue(*idSlot);
    });
    pending_ = *idSlot;
}

void Timer::onDue(Clock::TimerId id) {
    // Drops a firing that was already posted when the timer was invalidated or armed again.
    if (!valid_ || id != pending_) return;
    pending_ = 0;
    // The block may invalidate the timer and so release its hold on itself; this reference keeps
    // the members usable until the function returns.
    auto keep = shared_from_this();
    if (repeats_) {
        const TimeInterval now = clock_->now();
        fireDate_ += interval_;
        // Missed periods are skipped and the rhythm stays. With interval 1, a date of 11 and the
        // time at 13.5, the remainder is 0.5 and the next date is 13.5 + 1 - 0.5 = 14.
        if (fireDate_ <= now) fireDate_ = now + interval_ - std::fmod(now - fireDate_, interval_);
        // Armed before the block runs, so a block that invalidates the timer or sets another date
        // has the last word.
        arm();
    } else {
        valid_ = false;
    }
    block_(*this);
    if (!valid_) selfHold_.reset();
}

void Timer::fire() {
    if (!valid_) return;
    auto keep = shared_from_this();
    // A one-shot timer is used up by firing early, so its scheduled firing is cancelled. A
    // repeating one keeps its schedule, and this firing is an extra.
    if (!repeats_) {
        valid_ = false;
        if (pending_) clock_->cancel(pending_);
        pending_ = 0;
    }
    block_(*this);
    if (!valid_) selfHold_.reset();
}

void Timer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    if (pending_) clock_->cancel(pending_);
    pending_ = 0;
    // Dropping the last reference inside our own callback is fine: callers hold `keep`.
    selfHold_.reset();
}

void Timer::setFireDate(TimeInterval monotonicDate) {
    // An invalidated timer cannot be revived by giving it a new date.
    if (!valid_) return;
    // A repeating timer counts its later periods from this date.
    fireDate_ = monotonicDate;
    arm();
}

}  // namespace qvt
