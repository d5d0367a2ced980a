#pragma once

// A repeating tick on the clock, started and stopped from any thread, firing on one executor. The
// platform Timer belongs to the thread that made it; the kit's ticks are started from the main queue
// and stopped from its callback queue as well.

#include "Platform/Runtime/Clock.h"

#include <functional>
#include <memory>
#include <mutex>

namespace qvt {

class KitTicker {
public:
    KitTicker() : state_(std::make_shared<State>()) {}
    ~KitTicker() { stop(); }
    KitTicker(const KitTicker&) = delete;
    KitTicker& operator=(const KitTicker&) = delete;

    // Replaces any running tick.
    void start(TimeInterval interval, ExecutorPtr executor, std::function<void()> tick) {
        stop();
        std::lock_guard lock(state_->mutex);
        state_->running = true;
        state_->generation++;
        state_->interval = interval;
        state_->executor = std::move(executor);
        state_->tick = std::move(tick);
        state_->clock = currentClock();
        state_->next = state_->clock->now() + interval;
        arm(state_);
    }
    void stop() {
        std::lock_guard lock(state_->mutex);
        state_->running = false;
        state_->generation++;
        if (state_->pending && state_->clock) state_->clock->cancel(state_->pending);
        state_->pending = 0;
        state_->tick = nullptr;
    }
    bool running() const {
        std::lock_guard lock(state_->mutex);
        return state_->running;
    }

private:
    struct State {
        std::mutex mutex;
        bool running = false;
        std::uint64_t generation = 0;
        TimeInterval interval = 1;
        TimeInterval next = 0;
        ExecutorPtr executor;
        std::function<void()> tick;
        ClockPtr clock;
        Clock::TimerId pending = 0;
    };
    // Under the state's lock.
    static void arm(const std::shared_ptr<State>& st) {
        std::weak_ptr<State> weak = st;
        const auto generation = st->generation;
        st->pending = st->clock->schedule(st->next, st->executor, [weak, generation] {
            auto s = weak.lock();
            if (!s) return;
            std::function<void()> tick;
            {
                std::lock_guard lock(s->mutex);
                if (!s->running || s->generation != generation) return;
                s->next += s->interval;
                const TimeInterval now = s->clock->now();
                if (s->next <= now) s->next = now + s->interval;
                arm(s);
                tick = s->tick;
            }
            if (tick) tick();
        });
    }
    std::shared_ptr<State> state_;
};

}  // namespace qvt
