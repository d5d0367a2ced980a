#pragma once

// The teacher's countdown: "start", "pause", "continue", "close" and "sync" (with "state" and
// "seconds") from the "timer" messages. It ticks once a second on the context's clock, turns red and
// rings once at zero, and reuses its view from one countdown to the next. Main queue only.

#include "LiveUI/Tools/QVTToolViewModel.h"
#include "LiveUI/Tools/Timer/QVTTimerView.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace qvt {

class QVTTimerViewModel;

class QVTTimerToolViewModelDelegate {
public:
    virtual ~QVTTimerToolViewModelDelegate() = default;
    // Put the view on screen.
    virtual void timerViewModelAttachTimerView(QVTTimerViewModel& vm, const std::shared_ptr<QVTTimerView>& view) = 0;
    virtual void timerCloseWithTimerViewModel(QVTTimerViewModel& vm) { (void)vm; }
};

class QVTTimerViewModel : public QVTToolViewModel,
                          public QVTTimerViewDelegate,
                          public std::enable_shared_from_this<QVTTimerViewModel> {
public:
    // Make it with std::make_shared.
    explicit QVTTimerViewModel(QVTClassRoomContextPtr context);
    ~QVTTimerViewModel() override;

    std::weak_ptr<QVTTimerToolViewModelDelegate> delegate;

    void onToolMessage(const boost::json::object& command) override;
    void close() override;
    void play();
    void pause();
    void seekToTime(std::int64_t seconds);
    // One tick of the running countdown.
    void countdown();

    void closeButtonTouched(QVTTimerView& view) override;

    const std::shared_ptr<QVTTimerView>& timerView();
    std::int64_t remainingTime() const { return remainingTime_; }
    bool isRunning() const { return tick_.has_value(); }

private:
    void attach();
    void stopTicking();
    void show(std::int64_t seconds);

    std::shared_ptr<QVTTimerView> timerView_;
    std::optional<Clock::TimerId> tick_;
    std::int64_t remainingTime_ = 0;
};

}  // namespace qvt
