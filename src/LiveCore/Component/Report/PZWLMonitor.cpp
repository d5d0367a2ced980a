#include "LiveCore/Component/Report/PZWLMonitor.h"

#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "Platform/Runtime/Backtrace.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialExecutor.h"

#include <pthread.h>


namespace qvt {

namespace {

// The records every monitor reads, written by the observer on the main thread. Monotonic seconds of
// the latest watch's clock (a test's manual clock makes a block last exactly as long as it says): the
// observer runs on every turn and only reads the time and stores.
// That clock: set, read and released on the main thread only.
ClockPtr gRecordClock;
// Which clock the records are on, for the checks on the monitors' threads.
std::atomic<const Clock*> gRecordClockId{nullptr};
std::atomic<double> gBeforeWaiting{0};
std::atomic<double> gAfterWaiting{0};
std::atomic<bool> gIsSleeping{false};
std::atomic<double> gLastRecordTime{0};
std::atomic<pthread_t> gMainThread{};
std::atomic<int> gWatchers{0};
std::atomic<std::uint64_t> gChecks{0};

void observeMainQueue(MainQueueActivity activity) {
    if (activity == MainQueueActivity::AfterWaiting) {
        gMainThread.store(pthread_self(), std::memory_order_relaxed);
        gAfterWaiting.store(gRecordClock->now(), std::memory_order_relaxed);
        gIsSleeping.store(false, std::memory_order_release);
    } else {
        gBeforeWaiting.store(gRecordClock->now(), std::memory_order_relaxed);
        gIsSleeping.store(true, std::memory_order_release);
    }
}

}  // namespace

PZWLMonitor::LogSink PZWLMonitor::uiLogSink(std::shared_ptr<XOLLogs> logs) {
    return [logs = std::move(logs)](const std::string& line) {
        logs->logText(kLogFlagInfo, __FILE__, "PZWLMonitor", __LINE__, line);
    };
}

std::shared_ptr<PZWLMonitor> PZWLMonitor::make(LogSink sink, ClockPtr clock, QueueWatch watch) {
    return std::make_shared<PZWLMonitor>(Token{}, std::move(sink), std::move(clock), std::move(watch));
}

PZWLMonitor::PZWLMonitor(Token, LogSink sink, ClockPtr clock, QueueWatch watch)
    : sink_(std::move(sink)), clock_(std::move(clock)), watch_(std::move(watch)) {}

PZWLMonitor::~PZWLMonitor() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        if (pending_) clock_->cancel(pending_);
    }
    // Perhaps off the main thread: the record clock stays until the next watch replaces it.
    if (monitoring_ && --gWatchers == 0 && watch_) watch_(nullptr);
    sink_("dealloc");
}

void PZWLMonitor::startMonitor() {
    if (monitoring_) return;
    monitoring_ = true;
    const bool fresh = gWatchers++ == 0;
    if (fresh || gRecordClock != clock_) {
        // A fresh watch, or one on another clock: records from before mean nothing now.
        gAfterWaiting = 0;
        gBeforeWaiting = 0;
        gLastRecordTime = 0;
        gRecordClock = clock_;
        gRecordClockId = clock_.get();
    }
    if (fresh && watch_) watch_(observeMainQueue);
    if (!thread_) thread_ = SerialExecutor::make("monitorControllerThread");
    std::lock_guard lock(mutex_);
    stopped_ = false;
    scheduleCheck();
}

void PZWLMonitor::stopMonitor() {
    if (monitoring_ && --gWatchers == 0) {
        if (watch_) watch_(nullptr);
        gRecordClockId = nullptr;
        gRecordClock.reset();
    }
    monitoring_ = false;
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (pending_) clock_->cancel(pending_);
    pending_ = 0;
}

// Called with mutex_ held.
void PZWLMonitor::scheduleCheck() {
    if (stopped_) return;
    std::weak_ptr<PZWLMonitor> weak = weak_from_this();
    pending_ = clock_->schedule(clock_->now() + kCheckInterval, thread_, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->check();
        {
            std::lock_guard lock(self->mutex_);
            self->scheduleCheck();
        }
        ++gChecks;  // counted once the check has logged what it had to and the next one is scheduled
    });
}

std::uint64_t PZWLMonitor::allChecks() { return gChecks.load(); }

void PZWLMonitor::check() {
    ++checks_;
    // Records on another monitor's clock are no times of this one.
    if (gRecordClockId.load() != clock_.get()) return;
    if (gIsSleeping.load(std::memory_order_acquire)) return;
    const double after = gAfterWaiting.load();
    // Nothing seen yet, or this wake-up already logged.
    if (after == 0 || after == gLastRecordTime.load()) return;
    const double now = clock_->now();
    if (gIsSleeping.load(std::memory_order_acquire)) return;
    const double before = gBeforeWaiting.load();
    if (now - after < kStallSeconds && before - after < kStallSeconds) return;
    std::string stack = "(the main thread's stack could not be read)";
    if (auto frames = Backtrace::captureThread(gMainThread.load())) stack = Backtrace::symbolise(*frames, "main");
    sink_(std::string(kPZWLMonitorBanner));
    sink_(stack);
    gLastRecordTime.store(after);
}

}  // namespace qvt
