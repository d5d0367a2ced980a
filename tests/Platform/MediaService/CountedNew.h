#pragma once

// This program's operator new counts the new-expressions of the thread that asks it to (the sanitizer
// keeps checking the memory: it comes from malloc). C code (Cairo, pixman, GLib) is not counted.

#include <cstddef>

namespace qvt::testing {

void countNewsOnThisThread(bool on);
std::size_t newsOnThisThread();

// New-expressions the calling thread made while `work` ran.
template <class F>
std::size_t newExpressionsIn(const F& work) {
    const std::size_t before = newsOnThisThread();
    countNewsOnThisThread(true);
    work();
    countNewsOnThisThread(false);
    return newsOnThisThread() - before;
}

}  // namespace qvt::testing
