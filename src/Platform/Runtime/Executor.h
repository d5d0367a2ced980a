#pragma once

#include <functional>
#include <memory>
#include <string>

namespace qvt {

using Task = std::function<void()>;

// Something that runs tasks in order: the main queue, a named serial queue, the background pool.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(Task task) = 0;
    // True when called from a thread this executor runs tasks on.
    virtual bool isCurrent() const = 0;
    virtual const std::string& name() const = 0;
};

using ExecutorPtr = std::shared_ptr<Executor>;

}  // namespace qvt
