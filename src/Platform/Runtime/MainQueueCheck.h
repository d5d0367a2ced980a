#pragma once

// Main-queue code checks, in the test build, that it runs there: a callback that forgot to re-post
// from another thread fails loudly, naming the call.

#include "Platform/Runtime/MainQueue.h"

#include <cstdio>
#include <cstdlib>

namespace qvt {

inline void assertOnMainQueue(const char* where) {
#ifdef QVT_MAIN_QUEUE_CHECKS
    if (!isMainThread()) {
        std::fprintf(stderr, "%s called off the main queue\n", where);
        std::abort();
    }
#else
    (void)where;
#endif
}

}  // namespace qvt

#define QVT_ASSERT_MAIN_QUEUE() ::qvt::assertOnMainQueue(__func__)
