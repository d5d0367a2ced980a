#pragma once

// Memory for JSON that arrives in bursts (socket messages): blocks come one after another out of
// 16 KiB pages, and a page is used again once every block in it is freed, on whatever thread.
// Boost.JSON allocates every object key on its own, so a message of a few hundred bytes costs some
// 25 allocations; from the general heap, in bursts, those were about 40% of a socket's receive path.
//
// Values parsed into this memory behave like any other: a copy takes its memory from here too
// (Boost.JSON copies keep the source's memory resource), which lives as long as the process.
// A value kept for long keeps its page in use, so this is for received data that is handled and let
// go, not for stores.

#include <boost/json/memory_resource.hpp>
#include <boost/json/storage_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qvt {

class JSONPageResource final : public boost::json::memory_resource {
public:
    static constexpr std::size_t kPageSize = 16 * 1024;
    // Larger blocks (long strings, large objects' tables) come from the general heap.
    static constexpr std::size_t kLargestBlock = 1024;
    // Pages with nothing in use that are kept for reuse; further ones go back to the heap.
    static constexpr std::size_t kKeptPages = 256;

    // The one instance; never destroyed, since values parsed into it may live until exit.
    static JSONPageResource& shared();

    // Pages in use (some block in them not yet freed, or a thread still allocating from them) and
    // pages kept for reuse.
    std::size_t pagesInUse() const { return pagesInUse_.load(std::memory_order_relaxed); }
    std::size_t pagesKept() const;

    // Hands back the page this thread allocates from, so it can be reused once its blocks are freed,
    // and settles the frees this thread has counted up (both otherwise happen when the thread ends;
    // counted frees also when the thread frees a block of another page).
    static void releaseThreadPage();

    struct Page;

private:
    JSONPageResource() = default;

    void* do_allocate(std::size_t size, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t size, std::size_t alignment) override;
    bool do_is_equal(const boost::json::memory_resource& other) const noexcept override { return this == &other; }

    Page* takePage();
    // Applies this thread's counted frees to their page.
    static void settleThreadFrees();
    // Ends a thread's use of `page`, out of which it handed `handedOut` blocks.
    void retire(Page* page, std::int64_t handedOut);
    void giveBack(Page* page);

    mutable std::mutex mutex_;
    std::vector<Page*> kept_;
    std::atomic<std::size_t> pagesInUse_{0};
};

// Where received socket JSON is parsed: the page memory above.
inline boost::json::storage_ptr receivedJSONStorage() { return boost::json::storage_ptr(&JSONPageResource::shared()); }

}  // namespace qvt
