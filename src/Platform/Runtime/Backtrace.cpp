/*
 * Takes the call stack of the calling thread directly, or of another thread by signalling it and
 * polling until its handler has stored the frames in one static buffer. A mutex is held from
 * resetting that buffer to copying it out, so captures take turns. Turning addresses into text is
 * a separate step that works on the copied addresses and asks the dynamic linker about each one.
 */
#include "Platform/Runtime/Backtrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace qvt {

namespace {

// A deeper stack keeps its innermost 128 frames and loses the outer ones.
constexpr int kMaxFrames = 128;

// What the signal handler fills: written only by the target thread, read once `done` is set.
struct Capture {
    void* frames[kMaxFrames];
    std::atomic<int> count{0};
    std::atomic<bool> done{false};
};
Capture gCapture;
std::mutex gCaptureMutex;

void onCaptureSignal(int) {
    // The interrupted code may be about to read errno, so the handler must leave it as it was.
    const int saved = errno;
    gCapture.count.store(::backtrace(gCapture.frames, kMaxFrames), std::memory_order_relaxed);
    // The release store comes last: a waiter that sees true through its acquire load also sees the
    // frames and the count.
    gCapture.done.store(true, std::memory_order_release);
    errno = saved;
}

int captureSignal() {
    static const int sig = [] {
        // backtrace() loads its unwinder on first use; do that here, never inside the handler.
        void* warm[2];
        ::backtrace(warm, 2);
        struct sigaction action {};
        action.sa_handler = onCaptureSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        // SIGRTMIN is a run-time value, because the C library keeps some real-time signals for
        // itself.
        const int s = SIGRTMIN + 3;
        sigaction(s, &action, nullptr);
        return s;
    }();
    return sig;
}

std::string demangle(const char* name) {
    int status = 0;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // Plain C names such as "main" do not demangle and come back unchanged.
    if (status != 0 || !out) return name;
    std::string text(out);
    std::free(out);
    return text;
}

}  // namespace

std::optional<std::vector<void*>> Backtrace::captureThread(pthread_t thread, std::chrono::milliseconds limit) {
    if (pthread_equal(thread, pthread_self())) return captureCurrent();
    const int sig = captureSignal();
    std::lock_guard lock(gCaptureMutex);
    // Cleared before the signal goes out, or the previous capture's true would end the wait at
    // once.
    gCapture.done.store(false);
    gCapture.count.store(0);
    if (pthread_kill(thread, sig) != 0) return std::nullopt;
    // The limit starts here, so time spent waiting for the mutex does not count.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!gCapture.done.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const int count = gCapture.count.load(std::memory_order_relaxed);
    return std::vector<void*>(gCapture.frames, gCapture.frames + count);
}

std::vector<void*> Backtrace::captureCurrent() {
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    return std::vector<void*>(frames, frames + count);
}

std::string Backtrace::symbolName(void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_sname) return "??";
    return demangle(info.dli_sname);
}

std::string Backtrace::symbolise(const std::vector<void*>& frames, const std::string& threadName) {
    std::string out = "Backtrace of Thread " + threadName + ":\n";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Dl_info info{};
        const bool found = dladdr(frames[i], &info) != 0;
        const char* image = found && info.dli_fname ? std::strrchr(info.dli_fname, '/') : nullptr;
        image = image ? image + 1 : (found && info.dli_fname ? info.dli_fname : "???");
        std::string symbol = "??";
        std::uintptr_t offset = 0;
        if (found && info.dli_sname) {
            symbol = demangle(info.dli_sname);
            offset = reinterpret_cast<std::uintptr_t>(frames[i]) - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
        } else if (found) {
            offset = reinterpret_cast<std::uintptr_t>(frames[i]) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        }
        char line[96];
        std::snprintf(line, sizeof line, "%-4zu%-32s0x%016" PRIxPTR " ", i, image,
                      reinterpret_cast<std::uintptr_t>(frames[i]));
        out += line;
        // Appended outside the fixed buffer, since a demangled name can be of any length.
        out += symbol;
        out += " + " + std::to_string(offset) + "\n";
    }
    return out;
}

}  // namespace qvt
