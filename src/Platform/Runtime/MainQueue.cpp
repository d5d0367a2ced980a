#include "Platform/Runtime/MainQueue.h"

#include <algorithm>

namespace qvt {

std::shared_ptr<MainQueue> MainQueue::shared() {
    // Never destroyed: tasks may still be posted from other threads during process exit.
    static auto* instance = new std::shared_ptr<MainQueue>(new MainQueue());
    return *instance;
}

MainQueue::MainQueue() : owner_(std::this_thread::get_id()) {}

void MainQueue::post(Task task) {
    std::shared_ptr<MainLoopIntegration> loop;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        loop = loopForWake_;
    }
    wake_.notify_all();
    if (loop) loop->wake();
}

bool MainQueue::isCurrent() const { return owner_.load(std::memory_order_acquire) == std::this_thread::get_id(); }

void MainQueue::adoptCurrentThread() { owner_.store(std::this_thread::get_id(), std::memory_order_release); }

bool MainQueue::takeOne(Task& out) {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return false;
    out = std::move(tasks_.front());
    tasks_.pop_front();
    return true;
}

namespace {
std::atomic<MainQueueActivityObserver> gActivityObserver{nullptr};
thread_local int gTurnDepth = 0;

// Marks one turn of work; nested turns (a task that pumps the queue) belong to the outer one.
class Turn {
public:
    Turn() {
        if (gTurnDepth++ == 0) notify(MainQueueActivity::AfterWaiting);
    }
    ~Turn() {
        if (--gTurnDepth == 0) notify(MainQueueActivity::BeforeWaiting);
    }

private:
    static void notify(MainQueueActivity activity) {
        if (auto observer = gActivityObserver.load(std::memory_order_acquire)) observer(activity);
    }
};
}  // namespace

void MainQueue::setActivityObserver(MainQueueActivityObserver observer) {
    gActivityObserver.store(observer, std::memory_order_release);
}

bool MainQueue::pollOne() {
    Turn turn;
    Task task;
    if (!takeOne(task)) return false;
    task();
    return true;
}

std::size_t MainQueue::poll() {
    Turn turn;
    std::size_t count = 0;
    // The other loop's work may post tasks and the tasks may give it work. The rounds are bounded: a
    // page that animates keeps that loop busy for ever, and poll() must still return.
    for (int round = 0; round < 64; ++round) {
        while (pollOne()) ++count;
        if (!loop_ || !loop_->dispatchReady()) break;
    }
    return count;
}

void MainQueue::setLoopIntegration(std::shared_ptr<MainLoopIntegration> loop) {
    loop_ = loop;
    std::lock_guard lock(mutex_);
    loopForWake_ = std::move(loop);
}

void MainQueue::waitForWork(std::chrono::steady_clock::time_point until, bool untilStop) {
    if (loop_) {
        {
            std::lock_guard lock(mutex_);
            if ((untilStop && stopRequested_) || !tasks_.empty()) return;
        }
        // A post() after the check above wakes the other loop, so this cannot sleep past it.
        loop_->waitUntil(until);
        return;
    }
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, until, [&] { return (untilStop && stopRequested_) || !tasks_.empty(); });
}

void MainQueue::run() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
    }
    for (;;) {
        poll();
        waitForWork(std::chrono::steady_clock::time_point::max(), true);
        std::lock_guard lock(mutex_);
        if (stopRequested_) {
            stopRequested_ = false;
            return;
        }
    }
}

void MainQueue::stop() {
    std::shared_ptr<MainLoopIntegration> loop;
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        loop = loopForWake_;
    }
    wake_.notify_all();
    if (loop) loop->wake();
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realTimeout) {
    const auto limit = std::chrono::steady_clock::now() + realTimeout;
    for (;;) {
        poll();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= limit) return done();
        // Re-check now and then: `done` may turn true through work that posts nothing here.
        waitForWork(std::min(limit, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)), false);
    }
}

std::size_t MainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void dispatchMain(Task task) { MainQueue::shared()->post(std::move(task)); }

bool isMainThread() { return MainQueue::shared()->isCurrent(); }

}  // namespace qvt
