#pragma once

#include "Platform/Runtime/Executor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qvt {

// A named serial queue on its own thread ("com.socketio.engineHandleQueue" and the few others).
// Tasks run one at a time in post order; to touch main-queue state, re-post to the main queue.
class SerialExecutor final : public Executor {
public:
    explicit SerialExecutor(std::string name);
    ~SerialExecutor() override;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    static std::shared_ptr<SerialExecutor> make(std::string name);

    void post(Task task) override;
    bool isCurrent() const override;
    const std::string& name() const override { return name_; }

    // Blocks until every task posted before this call has run (runs nothing when called on the queue).
    void drain();

    // Runs `task` on the calling thread as the queue's next turn when the queue is idle (no task
    // running or waiting), isCurrent() true meanwhile; tasks posted during it wait for it. Answers
    // false, running nothing, when the queue is busy (or called on the queue). For short work that
    // would otherwise wait for the queue's thread to wake.
    bool runHereIfIdle(const Task& task);

private:
    // Owned jointly by the executor and its thread, so the last owner may let go from a task on
    // this very queue: the thread finishes the queued work on the state it still holds.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Task> tasks;
        bool stopping = false;
        bool running = false;  // the queue's thread is in a task
        std::thread::id threadId;
        std::thread::id guest;  // the thread in runHereIfIdle, if any
    };
    static void loop(const std::shared_ptr<State>& state);

    const std::string name_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// The shared pool for work that may run concurrently (file I/O, compression, hashing).
class BackgroundExecutor final : public Executor {
public:
    static std::shared_ptr<BackgroundExecutor> shared();
    explicit BackgroundExecutor(unsigned threads);
    ~BackgroundExecutor() override;

    void post(Task task) override;
    bool isCurrent() const override;
    const std::string& name() const override { return name_; }

private:
    void loop();

    const std::string name_ = "com.qvt.background";
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace qvt
