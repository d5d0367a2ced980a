#pragma once

// An executor that keeps every posted task until the test runs them, so "not run yet" is a fact
// rather than a race.

#include "Platform/Runtime/Executor.h"

#include <string>
#include <utility>
#include <vector>

namespace qvt::testing {

class HeldExecutor final : public Executor {
public:
    void post(Task task) override { tasks.push_back(std::move(task)); }
    bool isCurrent() const override { return false; }
    const std::string& name() const override { return name_; }
    // Runs what was held until now; tasks those post wait for the next call.
    void runAll() {
        auto run = std::move(tasks);
        tasks.clear();
        for (auto& task : run) task();
    }

    std::vector<Task> tasks;

private:
    std::string name_ = "held";
};

}  // namespace qvt::testing
