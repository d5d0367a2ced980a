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
    char text[512];
    std::snprintf(text, sizeof text, "main queue check failed: %s called off the main queue (thread %zu) at %s:%d", call,
                  std::hash<std::thread::id>{}(std::this_thread::get_id()), file, line);
    // Into the log (the receiver writes at once; the loggers are thread-safe), and, since the process
    // ends right here as a failed assertion does, on stderr too.
    reportProblem(text);
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    std::abort();
}

}  // namespace qvt
