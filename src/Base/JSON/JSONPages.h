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

#include "Platform/Runtime/AddressSanitizer.h"

#include <boost/json/memory_resource.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace qvt {

class JSONPageRecord;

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
    friend class JSONPageRecord;
    JSONPageResource() = default;

    void* do_allocate(std::size_t size, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t size, std::size_t alignment) override;
    bool do_is_equal(const boost::json::memory_resource& other) const noexcept override { return this == &other; }

    // A block from a new page or from the heap.
    [[gnu::noinline]] void* allocateElsewhere(std::size_t size, std::size_t alignment);
    Page* takePage();
    // Of the record the calling thread now records into (see JSONPageRecord).
    static void closeSpan();
    static void noteFreedWhileRecording(Page* page, void* block);
    // Applies this thread's counted frees to their page.
    static void settleThreadFrees();
    // Ends a thread's use of `page`, out of which it handed `handedOut` blocks.
    void retire(Page* page, std::int64_t handedOut);
    void giveBack(Page* page);

    mutable std::mutex mutex_;
    std::vector<Page*> kept_;
    std::atomic<std::size_t> pagesInUse_{0};
};

// The page blocks that a piece of work on one thread took (a parse above all), so the values it
// built can be let go all at once: one step per page instead of a walk over every value and a call
// per block. Blocks freed while the record is open are left out of it. A record that saw a block
// from the general heap, or more pages than it holds, cannot be released: its values are then
// destroyed as usual. Dropping a record is always safe (the values are destroyed as usual); what
// must never happen is a value destroyed as usual whose blocks a record also hands back.
class JSONPageRecord {
public:
    JSONPageRecord() = default;
    JSONPageRecord(JSONPageRecord&& other) noexcept;
    JSONPageRecord& operator=(JSONPageRecord&& other) noexcept;
    JSONPageRecord(const JSONPageRecord&) = delete;
    JSONPageRecord& operator=(const JSONPageRecord&) = delete;
    ~JSONPageRecord() = default;

    // Whether release() may hand the blocks back.
    bool releasable() const { return made_ && open_ == 0 && !unusable_; }
    // Hands back every recorded block. The values holding them must be let go without being
    // destroyed first (forgetJSON); the record is empty afterwards.
    void release();
    // Forgets the blocks: their values are destroyed as usual.
    void drop() { *this = JSONPageRecord(); }

    // While it lives, the page blocks this thread allocates go into `record`, and those of the
    // record that this thread frees come out of it again.
    class Scope {
    public:
        explicit Scope(JSONPageRecord& record);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        JSONPageRecord* outer_;
    };

    struct Span {
        JSONPageResource::Page* page;
        std::uint16_t begin, end;  // offsets in the page
        std::int32_t blocks;
    };
    static constexpr int kSpans = 3;

private:
    friend class JSONPageResource;
    void add(const Span& span);
    // Takes a freed block out of the record; false when it is not one of its own.
    bool remove(JSONPageResource::Page* page, void* block);

    Span spans_[kSpans] = {};
    std::uint8_t count_ = 0;
    std::uint8_t open_ = 0;  // scopes that record into it now
    bool made_ = false;      // some scope recorded into it
    bool unusable_ = false;
#if defined(QVT_ADDRESS_SANITIZER)
    // Each block, so a release can check that none was freed already.
    std::vector<std::pair<void*, std::size_t>> blocks_;
#endif
};

// Lets go of `value` without destroying it or anything in it, for values whose blocks a record
// hands back. `value` is null afterwards.
inline void forgetJSON(boost::json::value& value) noexcept {
    alignas(boost::json::value) unsigned char grave[sizeof(boost::json::value)];
    ::new (static_cast<void*>(grave)) boost::json::value(std::move(value));
}

// Where received socket JSON is parsed: the page memory above.
inline boost::json::storage_ptr receivedJSONStorage() { return boost::json::storage_ptr(&JSONPageResource::shared()); }

}  // namespace qvt
