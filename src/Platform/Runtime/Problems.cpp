#include "Platform/Runtime/Problems.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace qvt {

namespace {

std::mutex gMutex;
std::shared_ptr<const ProblemHandler> gHandler;
// A handler whose own writing fails and reports it does not come back to itself.
thread_local bool tReporting = false;

}  // namespace

void setProblemHandler(ProblemHandler handler) {
    std::lock_guard lock(gMutex);
    gHandler = handler ? std::make_shared<const ProblemHandler>(std::move(handler)) : nullptr;
}

void reportProblem(const std::string& text) {
    std::shared_ptr<const ProblemHandler> handler;
    {
        std::lock_guard lock(gMutex);
        handler = gHandler;
    }
    if (handler && !tReporting) {
        tReporting = true;
        try {
            (*handler)(text);
        } catch (...) {
        }
        tReporting = false;
        return;
    }
    if (handler) return;  // a problem of the handler's own writing: nowhere else to put it
    std::fprintf(stderr, "%s\n", text.c_str());
}

void reportProblemf(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    std::string line(text);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    reportProblem(line);
}

}  // namespace qvt
