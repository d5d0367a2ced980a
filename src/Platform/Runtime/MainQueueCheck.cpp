#include "Platform/Runtime/MainQueueCheck.h"

#include "Platform/Runtime/MainQueue.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace qvt {

void assertOnMainQueue(const char* call, const char* file, int line) {
    if (MainQueue::shared()->isCurrent()) [[likely]]
        return;
    // stderr directly: a logger may itself be main-queue only, and the process is about to end.
    std::fprintf(stderr, "main queue check failed: %s called off the main queue (thread %zu) at %s:%d\n", call,
                 std::hash<std::thread::id>{}(std::this_thread::get_id()), file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace qvt
