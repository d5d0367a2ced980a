#pragma once

// The press-and-hold hand-up that the small class and the grouped class share. A press raises the
// hand; the release counts 3, 2, 1 on the tip, a second each, and then lowers it; a press during the
// count stops it with the hand still up. The room's own roads (the teacher leaving, the screen going,
// the room leaving, the class ending) lower a raised hand. The screen feeds the button's events and
// those roads in and applies the effects it answers; the steps run on the clock it is given. Main
// thread only.

#include "Platform/Runtime/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvt {

class QVTHandUpCountdown : public std::enable_shared_from_this<QVTHandUpCountdown> {
public:
    // The first count is one below this: the release takes one step at once.
    static constexpr std::int64_t kCountFrom = 4;
    static constexpr TimeInterval kStep = 1;

    struct Effect {
        enum class Kind {
            Raise,  // the raised message, the own seat's hand up, the tip shown, the button selected
            Lower,  // the lowered message, the own seat's hand down, the tip hidden, the button deselected
            Tip,    // the tip's text: the raised text, with " (count)" while counting down
        };
        Kind kind = Kind::Tip;
        std::int64_t count = 0;  // Tip: 0 for the raised text alone
        friend bool operator==(const Effect&, const Effect&) = default;
    };
    using Sink = std::function<void(const Effect&)>;

    QVTHandUpCountdown(ClockPtr clock, ExecutorPtr executor);
    ~QVTHandUpCountdown();
    QVTHandUpCountdown(const QVTHandUpCountdown&) = delete;
    QVTHandUpCountdown& operator=(const QVTHandUpCountdown&) = delete;

    // Where the effects go (the screen; none: they are dropped).
    void setSink(Sink sink) { sink_ = std::move(sink); }

    // Touch down: the raised text, the raised message (again, during a count), the count stopped.
    void press();
    // Touch up inside or outside, or cancel: the count starts. Nothing while the hand is down (a
    // road lowered it under the finger), so no second lowered message goes out.
    void release();
    // Lowers the hand while it is up (held or counting), stopping a pending step; answers whether it did.
    bool lower();
    // Stops a pending step and forgets the hand, sending nothing (the screen is going away).
    void reset();

    bool isRaised() const { return raised_; }
    // The count the tip shows while counting down; 0 otherwise.
    std::int64_t count() const { return count_; }

    // The tip's text for the raised text and a count.
    static std::string tipText(const std::string& raised, std::int64_t count);
    // The screen's line for an effect ("hand: up", "hand: down"; "" for the tip).
    static std::string reportLine(const Effect& effect);

private:
    void step();
    void cancelStep();
    void emit(Effect effect);

    ClockPtr clock_;
    ExecutorPtr executor_;
    Sink sink_;
    bool raised_ = false;
    std::int64_t count_ = 0;
    Clock::TimerId timer_ = 0;
};

using QVTHandUpCountdownPtr = std::shared_ptr<QVTHandUpCountdown>;

}  // namespace qvt
