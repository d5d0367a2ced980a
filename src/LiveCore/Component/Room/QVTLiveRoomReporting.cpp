/*
 * Passes the room's key events to the report view model and runs the two watchers that depend on
 * it, the network-delay timer and the stall monitor. Until setReportInfoVM is called, an event is
 * either cached or dropped, as its caller chose; that call starts the monitor and replays the
 * cache through report(). The timer may be started earlier, but its ticks do nothing until the
 * view model is there.
 */
#include "LiveCore/Component/Room/QVTLiveRoomReporting.h"

#include "LiveCore/Component/Report/PZWLMonitor.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "Platform/Runtime/Dispatch.h"

namespace qvt {

namespace {
constexpr TimeInterval kNetDelayReportInterval = 30;
}  // namespace

QVTLiveRoomReporting::QVTLiveRoomReporting(ExecutorPtr mainExecutor, ClockPtr clock,
                                           std::function<void(const std::string&)> stallLog,
                                           PZWLMonitor::QueueWatch queueWatch)
    : mainExecutor_(std::move(mainExecutor)),
      clock_(std::move(clock)),
      queueWatch_(std::move(queueWatch)),
      stallLog_(std::move(stallLog)),
      keyEvents_(std::make_shared<Subject<QVTDataReportKeyEvent>>()) {}

// The timer's callback holds a plain pointer to this object, so the timer must be stopped here.
// Subscribers of keyEvents() then see the stream end.
QVTLiveRoomReporting::~QVTLiveRoomReporting() {
    if (stallMonitor_) stallMonitor_->stopMonitor();
    stopNetDelayReport();
    keyEvents_->sendCompleted();
}

void QVTLiveRoomReporting::report(QVTDataReportKeyEvent event, bool cacheWhenNoReport) {
    if (reportInfoVM_) {
        keyEvents_->sendNext(event);
        reportInfoVM_->reportKeyEvent(event);
    } else if (cacheWhenNoReport) {
        reportInfoCaches_.push_back(std::move(event));
    }
}

void QVTLiveRoomReporting::setReportInfoVM(std::shared_ptr<QVTDataReportInfoVM> vm) {
    // A second view model is ignored, so the monitor starts once and the cache is replayed once.
    if (reportInfoVM_ || !vm) return;
    reportInfoVM_ = std::move(vm);
    // The room is open from here on: its main queue is watched until the room goes away.
    stallMonitor_ = PZWLMonitor::make(stallLog_, clock_, queueWatch_);
    stallMonitor_->startMonitor();
    // The view model is already set, so replayed events go straight through report() and none
    // returns to the cache.
    auto cached = std::move(reportInfoCaches_);
    reportInfoCaches_.clear();
    for (auto& event : cached) report(std::move(event));
}

void QVTLiveRoomReporting::startNetDelayReport(DelaySampler sampler) {
    // Restarting replaces the running timer, so there is one record per interval, not two.
    stopNetDelayReport();
    // Invalidated by the destructor on the main queue, so the timer never outlives this object.
    netDelayTimer_ = Timer::scheduledOn(
        clock_, kNetDelayReportInterval, true,
        [this, sampler = std::move(sampler)](Timer&) {
            // The sampler is not called without a view model, as its sample would have nowhere to
            // go.
            if (!reportInfoVM_) return;
            if (auto delay = sampler()) reportInfoVM_->reportNetDelay(*delay);
        },
        mainExecutor_);
}

void QVTLiveRoomReporting::stopNetDelayReport() {
    if (netDelayTimer_) netDelayTimer_->invalidate();
    netDelayTimer_.reset();
}

}  // namespace qvt
