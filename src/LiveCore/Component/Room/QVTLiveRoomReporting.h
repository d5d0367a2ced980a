#pragma once

// The room's reporting: key events (held back until the report view model exists, then handed over
// in order), the 30 s network-delay record, and the main-queue stall monitor, which watches from the
// report view model's arrival until the room goes away.

#include "LiveCore/Component/Report/QVTDataReportEvents.h"
#include "LiveCore/Component/Report/PZWLMonitor.h"
#include "LiveCore/Component/Report/QVTDataReportStream.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/Reactive/Subject.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class PZWLMonitor;
class QVTDataReportInfoVM;
class Timer;

class QVTLiveRoomReporting {
public:
    // What goes into one network-delay record; none skips that tick (no channel, or reconnecting).
    using DelaySampler = std::function<std::optional<QVTDataReportNetDelay>()>;

    // `stallLog` takes the stall monitor's lines; the monitor times the main queue, and the network-delay
    // report its ticks, on `clock`.
    QVTLiveRoomReporting(ExecutorPtr mainExecutor, ClockPtr clock, std::function<void(const std::string&)> stallLog,
                         PZWLMonitor::QueueWatch queueWatch);
    ~QVTLiveRoomReporting();
    QVTLiveRoomReporting(const QVTLiveRoomReporting&) = delete;
    QVTLiveRoomReporting& operator=(const QVTLiveRoomReporting&) = delete;

    // Hands the event to the report view model; without one it is dropped, or kept for later when
    // `cacheWhenNoReport`.
    void report(QVTDataReportKeyEvent event, bool cacheWhenNoReport = false);
    // Sets the report view model once; the events kept so far go to it, in order.
    void setReportInfoVM(std::shared_ptr<QVTDataReportInfoVM> vm);
    const std::shared_ptr<QVTDataReportInfoVM>& reportInfoVM() const { return reportInfoVM_; }
    // None until the report view model is set.
    const std::shared_ptr<PZWLMonitor>& stallMonitor() const { return stallMonitor_; }
    // Every key event as it is handed over.
    Signal<QVTDataReportKeyEvent> keyEvents() const { return *keyEvents_; }

    // Every 30 s on the main executor, a record from `sampler` goes to the report view model.
    void startNetDelayReport(DelaySampler sampler);
    void stopNetDelayReport();

private:
    ExecutorPtr mainExecutor_;
    ClockPtr clock_;
    PZWLMonitor::QueueWatch queueWatch_;
    std::function<void(const std::string&)> stallLog_;
    std::shared_ptr<QVTDataReportInfoVM> reportInfoVM_;
    std::vector<QVTDataReportKeyEvent> reportInfoCaches_;
    std::shared_ptr<Subject<QVTDataReportKeyEvent>> keyEvents_;
    std::shared_ptr<Timer> netDelayTimer_;
    std::shared_ptr<PZWLMonitor> stallMonitor_;
};

}  // namespace qvt
