#pragma once

// Call stacks of running threads, as text, for diagnostics: the frames of another thread are taken
// by a signal delivered to that thread, whose handler records its return addresses; symbols come
// from the dynamic symbol tables (a program linked with exported symbols names its own functions).

#include <pthread.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class Backtrace {
public:
    // The return addresses of `thread`, innermost first; none when it did not answer within `limit`.
    // One capture at a time in the process; safe to call from any thread but `thread` itself.
    static std::optional<std::vector<void*>> captureThread(pthread_t thread,
                                                           std::chrono::milliseconds limit = std::chrono::seconds(1));
    // The calling thread's own return addresses.
    static std::vector<void*> captureCurrent();

    // "Backtrace of Thread <name>:" then one line per frame: index, image, address and symbol with
    // its offset ("3   test_livecore   0x000055d0c1a2b3c4 qvt::testing::blockFor(double) + 52").
    static std::string symbolise(const std::vector<void*>& frames, const std::string& threadName);

    // The symbol of one address ("??" when none is known), demangled.
    static std::string symbolName(void* address);
};

}  // namespace qvt
