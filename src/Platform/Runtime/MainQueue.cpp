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
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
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

bool MainQueue::pollOne() {
    Task task;
    if (!takeOne(task)) return false;
    task();
    return true;
}

std::size_t MainQueue::poll() {
    std::size_t count = 0;
    while (pollOne()) ++count;
    return count;
}

void MainQueue::run() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
    }
    for (;;) {
        poll();
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopRequested_ || !tasks_.empty(); });
        if (stopRequested_) {
            stopRequested_ = false;
            return;
        }
    }
}

void MainQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realTimeout) {
    const auto limit = std::chrono::steady_clock::now() + realTimeout;
    for (;;) {
        poll();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= limit) return done();
        // Re-check now and then: `done` may turn true through work that posts nothing here.
        const auto next = std::min(limit, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        std::unique_lock lock(mutex_);
        wake_.wait_until(lock, next, [&] { return !tasks_.empty(); });
    }
}

std::size_t MainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void dispatchMain(Task task) { MainQueue::shared()->post(std::move(task)); }

bool isMainThread() { return MainQueue::shared()->isCurrent(); }

}  // namespace qvt
