#include "Platform/Runtime/MainQueueCheck.h"

#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/Problems.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace qvt {

void assertOnMainQueue(const char* call, const char* file, int line) {
    if (MainQueue::shared()->isCurrent()) [[likely]]
        return;
    // The receiver writes at once (the loggers are thread-safe); the process ends right after.
    reportProblemf("main queue check failed: %s called off the main queue (thread %zu) at %s:%d", call,
                   std::hash<std::thread::id>{}(std::this_thread::get_id()), file, line);
    std::abort();
}

}  // namespace qvt
