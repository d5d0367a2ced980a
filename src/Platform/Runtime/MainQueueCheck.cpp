#include "Platform/Runtime/MainQueueCheck.h"

#include "Platform/Runtime/MainQueue.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace qvt {

void assertOnMainQueue(const char* call, std::source_location where) {
    if (MainQueue::shared()->isCurrent()) [[likely]]
        return;
    // stderr directly: a logger may itself be main-queue only, and the process is about to end.
    std::fprintf(stderr, "main queue check failed: %s called off the main queue (thread %zu) at %s:%u in %s\n",
                 call, std::hash<std::thread::id>{}(std::this_thread::get_id()), where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name());
    std::fflush(stderr);
    std::abort();
}

}  // namespace qvt
