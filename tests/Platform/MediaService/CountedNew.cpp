/*
 * Replaces the global operator new and delete with versions on malloc and free that count
 * allocations on a thread while its switch is on. The switch and the count are thread-local, so
 * work on other threads does not disturb a measurement. The count is not reset; a caller compares
 * its value before and after.
 */
#include "Platform/MediaService/CountedNew.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool tCountingNews = false;
thread_local std::size_t tNewsCounted = 0;

void* countedMalloc(std::size_t size) noexcept {
    // Counts the attempt before malloc runs, so a failed one counts too.
    if (tCountingNews) ++tNewsCounted;
    // malloc(0) may return null, which countedNew would take for exhausted memory.
    return std::malloc(size ? size : 1);
}
void* countedNew(std::size_t size) {
    if (void* p = countedMalloc(size)) return p;
    throw std::bad_alloc();
}
}  // namespace

namespace qvt::testing {
void countNewsOnThisThread(bool on) { tCountingNews = on; }
std::size_t newsOnThisThread() { return tNewsCounted; }
}  // namespace qvt::testing

// Kept out of line: the compiler cannot see that an inlined free() belongs to a new-expression.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
__attribute__((noinline)) void* operator new(std::size_t size) { return countedNew(size); }
__attribute__((noinline)) void* operator new[](std::size_t size) { return countedNew(size); }
// The nothrow forms hand a null back instead of throwing.
__attribute__((noinline)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedMalloc(size); }
__attribute__((noinline)) void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedMalloc(size); }
// Every form of delete has to end in free, because the matching new took its memory from malloc.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
