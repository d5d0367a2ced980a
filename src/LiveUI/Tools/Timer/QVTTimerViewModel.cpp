/*
 * Drives a countdown from messages: its state is the whole seconds left and the id of one pending
 * clock task, and each tick takes off a second and calls play to schedule the next. The view is
 * built on first use and kept after close, which only takes it off its superview. A message that
 * sets the time calls seekToTime before play, because play chooses the digit colour and the close
 * button's state by the time left.
 */
#include "LiveUI/Tools/Timer/QVTTimerViewModel.h"

#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/UIKit/UIColor.h"

#include <boost/json/serialize.hpp>

namespace qvt {

QVTTimerViewModel::QVTTimerViewModel(QVTClassRoomContextPtr context) : QVTToolViewModel(std::move(context)) {}

QVTTimerViewModel::~QVTTimerViewModel() { stopTicking(); }

const std::shared_ptr<QVTTimerView>& QVTTimerViewModel::timerView() {
    if (!timerView_) {
        timerView_ = std::make_shared<QVTTimerView>(context_);
        timerView_->build();
        timerView_->delegate = std::static_pointer_cast<QVTTimerViewDelegate>(shared_from_this());
        // seekToTime may have run before the view existed and shown nothing, so a new view is
        // given the stored time here.
        show(remainingTime_);
    }
    return timerView_;
}

void QVTTimerViewModel::attach() {
    if (auto d = delegate.lock()) d->timerViewModelAttachTimerView(*this, timerView());
}

void QVTTimerViewModel::onToolMessage(const boost::json::object& command) {
    const auto cmd = stringField(command, "cmd");
    const auto state = stringField(command, "state");
    const std::int64_t seconds = integerField(command, "seconds").value_or(0);
    if (cmd == "start") {
        seekToTime(seconds);
        play();
        attach();
    } else if (cmd == "pause") {
        pause();
    } else if (cmd == "continue") {
        play();
    } else if (cmd == "close") {
        close();
    } else if (cmd == "sync") {
        if (state != "close" && !timerView()->superview()) attach();
        if (state == "start") {
            seekToTime(seconds);
            play();
        } else if (state == "pause") {
            seekToTime(seconds);
            pause();
        } else if (state == "close") {
            close();
        } else {
            warn("QVTTimerViewModel unknown sync state, message=" + boost::json::serialize(command));
        }
    } else {
        warn("QVTTimerViewModel unknown cmd, message=" + boost::json::serialize(command));
    }
}

void QVTTimerViewModel::seekToTime(std::int64_t seconds) {
    // A negative time counts as none left: the tiles never show minus signs.
    remainingTime_ = seconds < 0 ? 0 : seconds;
    show(remainingTime_);
}

void QVTTimerViewModel::show(std::int64_t t) {
    // 125 seconds goes out as 2 minutes and 5 seconds.
    if (timerView_) timerView_->setMinutes(t / 60, t % 60);
}

void QVTTimerViewModel::play() {
    // Cancelling first keeps at most one tick pending; otherwise a repeated start or continue
    // would run two chains of ticks and count down too fast.
    stopTicking();
    std::weak_ptr<QVTTimerViewModel> weak = shared_from_this();
    auto c = clock();
    // The weak pointer lets the view model be destroyed while a tick is pending. The id is cleared
    // before countdown, so the stopTicking in the next play does not cancel a task that has
    // already run.
    tick_ = c->schedule(c->now() + 1, mainExecutor(), [weak] {
        if (auto self = weak.lock()) {
            self->tick_.reset();
            self->countdown();
        }
    });
    if (remainingTime_ != 0) {
        timerView()->setNumberLabelsColor(UIColor::blackColor());
        timerView()->closeButtonHidden(true);
    }
}

// The time left is kept, so a later play resumes from it, with a full second before the next tick.
void QVTTimerViewModel::pause() { stopTicking(); }

void QVTTimerViewModel::countdown() {
    if (remainingTime_ <= 0) return;  // nothing left to count; the ticks stop
    --remainingTime_;
    show(remainingTime_);
    if (remainingTime_ == 0) {
        timerView()->setNumberLabelsColor(UIColor::redColor());
        timerView()->closeButtonHidden(false);
        if (const auto& util = context_->services.util) util->playSound("Sound_Countdown", "mp3");
        stopTicking();
        return;
    }
    play();
}

void QVTTimerViewModel::close() {
    if (auto d = delegate.lock()) d->timerCloseWithTimerViewModel(*this);
    if (timerView_) timerView_->removeFromSuperview();
    stopTicking();
}

void QVTTimerViewModel::closeButtonTouched(QVTTimerView&) { close(); }

void QVTTimerViewModel::stopTicking() {
    if (tick_) clock()->cancel(*tick_);
    tick_.reset();
}

}  // namespace qvt
