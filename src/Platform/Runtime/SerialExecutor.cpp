#include "Platform/Runtime/SerialExecutor.h"

#include <algorithm>
#include <sched.h>
#include <future>

namespace qvt {

SerialExecutor::SerialExecutor(std::string name) : name_(std::move(name)), state_(std::make_shared<State>()) {
    // The thread's id is known once it is made: the maker need not wait for it to be scheduled. The
    // lock keeps the loop from looking before the id is in place.
    std::lock_guard lock(state_->mutex);
    thread_ = std::thread([state = state_] { loop(state); });
    state_->threadId = thread_.get_id();
}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    // From a task of this queue (its own thread's or one run here by another thread), the thread
    // cannot be waited for: it finishes the queued work once that task is over.
    if (isCurrent()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

std::shared_ptr<SerialExecutor> SerialExecutor::make(std::string name) {
    return std::make_shared<SerialExecutor>(std::move(name));
}

void SerialExecutor::post(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
}

bool SerialExecutor::isCurrent() const {
    std::lock_guard lock(state_->mutex);
    const auto self = std::this_thread::get_id();
    return state_->threadId == self || state_->guest == self;
}

bool SerialExecutor::runHereIfIdle(const Task& task) {
    // The task may let go of this executor: only the shared state is used after it.
    const auto state = state_;
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard lock(state->mutex);
        if (state->running || state->guest != std::thread::id() || !state->tasks.empty() || state->stopping ||
            state->threadId == self)
            return false;
        state->guest = self;
    }
    struct Leave {
        const std::shared_ptr<State>& state;
        ~Leave() {
            bool work = false;
            {
                std::lock_guard lock(state->mutex);
                state->guest = std::thread::id();
                work = state->stopping || !state->tasks.empty();
            }
            // The queue's thread sleeps on; waking it to find nothing would cost a wake-up a turn.
            if (work) state->wake.notify_all();
        }
    } leave{state};
    task();
    return true;
}

void SerialExecutor::drain() {
    if (isCurrent()) return;
    std::promise<void> done;
    auto future = done.get_future();
    post([&done] { done.set_value(); });
    future.wait();
}

void SerialExecutor::loop(const std::shared_ptr<State>& state) {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(state->mutex);
            state->running = false;
            // A task run by another thread in runHereIfIdle is this queue's turn too.
            state->wake.wait(lock, [&] {
                return state->guest == std::thread::id() && (state->stopping || !state->tasks.empty());
            });
            // Queued work still runs on shutdown: a close or a final callback must not be lost.
            if (state->tasks.empty()) return;
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
            state->running = true;
        }
        task();
    }
}

namespace {

// The processors this process may run on (a process pinned to a few cores sees those only), not
// every processor of the machine: more threads than that only start up and wait.
unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::thread::hardware_concurrency();
}

}  // namespace

std::shared_ptr<BackgroundExecutor> BackgroundExecutor::shared() {
    static auto* instance =
        new std::shared_ptr<BackgroundExecutor>(std::make_shared<BackgroundExecutor>(std::max(2u, usableProcessors())));
    return *instance;
}

BackgroundExecutor::BackgroundExecutor(unsigned threads) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { loop(); });
}

BackgroundExecutor::~BackgroundExecutor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) {
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else t.join();
    }
}

void BackgroundExecutor::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

bool BackgroundExecutor::isCurrent() const {
    const auto self = std::this_thread::get_id();
    return std::any_of(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == self; });
}

void BackgroundExecutor::loop() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace qvt
