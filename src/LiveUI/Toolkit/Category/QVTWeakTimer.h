#pragma once

#include "Platform/Runtime/Dispatch.h"

#include <functional>
#include <memory>

namespace qvt {

// A repeating (or one-shot) timer that does not keep its target alive. Each firing asks the target, if
// it still exists, to run `selector` with the timer, on a later turn of the executor (not inside the
// timer's own callback). The timer keeps firing after the target is gone (doing nothing); its owner
// still invalidates it. It runs on the clock it is given.
class QVTWeakTimer {
public:
    template <class Target>
    static std::shared_ptr<Timer> qvt_scheduledTimerWithTimeInterval(
        TimeInterval interval, const std::shared_ptr<Target>& target, std::function<void(Target&, Timer&)> selector,
        bool repeats, ClockPtr clock, ExecutorPtr executor) {
        auto fire = [weakTarget = std::weak_ptr<Target>(target), selector = std::move(selector),
                     executor](Timer& timer) {
            executor->post([weakTarget, selector, held = timer.shared_from_this()] {
                if (auto t = weakTarget.lock()) selector(*t, *held);
            });
        };
        return Timer::scheduledOn(std::move(clock), interval, repeats, std::move(fire), executor);
    }
};

}  // namespace qvt
