/*
 * Turns the button's press and release into effects for the sink, with raised_ as the guard that
 * lets one Lower follow a raise. A release steps at once, and each later step is scheduled by the
 * one before it until lower ends the chain.
 */
#include "LiveUI/Shell/Model/QVTHandUpCountdown.h"

namespace qvt {

QVTHandUpCountdown::QVTHandUpCountdown(ClockPtr clock, ExecutorPtr executor)
    : clock_(std::move(clock)), executor_(std::move(executor)) {}

QVTHandUpCountdown::~QVTHandUpCountdown() { cancelStep(); }

void QVTHandUpCountdown::emit(Effect effect) {
    if (sink_) sink_(effect);
}

void QVTHandUpCountdown::cancelStep() {
    if (timer_ && clock_) clock_->cancel(timer_);
    timer_ = 0;
}

void QVTHandUpCountdown::press() {
    emit({Effect::Kind::Tip, 0});
    raised_ = true;
    emit({Effect::Kind::Raise, 0});
    if (count_ > 0) {
        cancelStep();
        count_ = 0;
    }
}

void QVTHandUpCountdown::release() {
    if (!raised_) return;
    cancelStep();
    // The immediate step turns 4 into 3, so the tips read 3, 2, 1 and the hand goes down three
    // seconds after the release.
    count_ = kCountFrom;
    step();
}

void QVTHandUpCountdown::step() {
    timer_ = 0;
    --count_;
    if (count_ <= 0) {
        lower();
        return;
    }
    // Without a clock nothing could count: the hand goes down rather than stay up for good.
    if (!clock_ || !executor_) {
        lower();
        return;
    }
    emit({Effect::Kind::Tip, count_});
    // A weak pointer keeps a pending step from prolonging this object's life.
    std::weak_ptr<QVTHandUpCountdown> weak = weak_from_this();
    timer_ = clock_->schedule(clock_->now() + kStep, executor_, [weak] {
        if (auto me = weak.lock()) me->step();
    });
}

bool QVTHandUpCountdown::lower() {
    if (!raised_) return false;
    cancelStep();
    count_ = 0;
    // Cleared before the effect goes out, so a sink that calls lower again gets false.
    raised_ = false;
    emit({Effect::Kind::Lower, 0});
    return true;
}

void QVTHandUpCountdown::reset() {
    cancelStep();
    count_ = 0;
    raised_ = false;
}

std::string QVTHandUpCountdown::tipText(const std::string& raised, std::int64_t count) {
    return count > 0 ? raised + " (" + std::to_string(count) + ")" : raised;
}

std::string QVTHandUpCountdown::reportLine(const Effect& effect) {
    switch (effect.kind) {
        case Effect::Kind::Raise: return "hand: up";
        case Effect::Kind::Lower: return "hand: down";
        case Effect::Kind::Tip: return "";
    }
    return "";
}

}  // namespace qvt
