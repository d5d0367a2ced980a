#include "Base/JSON/JSONPages.h"
#include "Platform/Runtime/AddressSanitizer.h"
#include "Platform/Runtime/Problems.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(QVT_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define QVT_JSON_PAGES_ASAN 1
#endif

namespace qvt {

namespace {

constexpr std::size_t kGrain = 16;
// Keeps a page in use while a thread still allocates from it: far above any count of blocks.
constexpr std::int64_t kHold = std::int64_t(1) << 40;

std::size_t rounded(std::size_t size) { return size == 0 ? kGrain : (size + kGrain - 1) & ~(kGrain - 1); }

bool fromPages(std::size_t size, std::size_t alignment) {
    return size <= JSONPageResource::kLargestBlock && alignment <= kGrain;
}

// Blocks not handed out stay poisoned under AddressSanitizer, so a use after free or a second free
// of a JSON block is still caught.
void poison([[maybe_unused]] void* p, [[maybe_unused]] std::size_t size) {
#ifdef QVT_JSON_PAGES_ASAN
    ASAN_POISON_MEMORY_REGION(p, size);
#endif
}
void unpoison([[maybe_unused]] void* p, [[maybe_unused]] std::size_t size) {
#ifdef QVT_JSON_PAGES_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, size);
#endif
}
void checkNotFreed([[maybe_unused]] void* p) {
#ifdef QVT_JSON_PAGES_ASAN
    if (__asan_address_is_poisoned(p)) {
        reportProblemf("JSON block %p freed twice or never handed out\n", p);
        std::abort();
    }
#endif
}

}  // namespace

struct alignas(64) JSONPageResource::Page {
    // Blocks handed out and not yet freed, plus kHold while a thread allocates from the page. Frees
    // from any thread count down; whoever brings it to zero gives the page back.
    std::atomic<std::int64_t> live{0};

    char* begin() { return reinterpret_cast<char*>(this) + sizeof(Page); }
    char* end() { return reinterpret_cast<char*>(this) + kPageSize; }
    static Page* of(void* block) {
        return reinterpret_cast<Page*>(reinterpret_cast<std::uintptr_t>(block) & ~(std::uintptr_t(kPageSize) - 1));
    }
};

static_assert(sizeof(JSONPageResource::Page) <= 64);

namespace {

// The page a thread allocates from, and how many blocks it handed out of it so far (counted here,
// without atomics, and settled when the page is retired).
struct ThreadPage {
    JSONPageResource::Page* page = nullptr;
    char* next = nullptr;
    std::int64_t handedOut = 0;
    // Frees of blocks in one page in a row are counted here and settled with one atomic step when
    // the thread frees a block of another page or hands back its page: a message's blocks lie side
    // by side and are freed together, where one atomic step per block was a tenth of a socket's
    // decoding thread.
    JSONPageResource::Page* freeing = nullptr;
    std::int64_t freed = 0;

    ~ThreadPage() { JSONPageResource::releaseThreadPage(); }
};

thread_local ThreadPage tPage;

}  // namespace

JSONPageResource& JSONPageResource::shared() {
    static auto* instance = new JSONPageResource();
    return *instance;
}

std::size_t JSONPageResource::pagesKept() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

void JSONPageResource::settleThreadFrees() {
    ThreadPage& current = tPage;
    if (!current.freeing) return;
    Page* page = std::exchange(current.freeing, nullptr);
    const std::int64_t freed = std::exchange(current.freed, 0);
    if (page->live.fetch_sub(freed, std::memory_order_acq_rel) == freed) shared().giveBack(page);
}

void JSONPageResource::releaseThreadPage() {
    settleThreadFrees();
    if (tPage.page) shared().retire(std::exchange(tPage.page, nullptr), tPage.handedOut);
}

void* JSONPageResource::do_allocate(std::size_t size, std::size_t alignment) {
    if (!fromPages(size, alignment)) return ::operator new(size, std::align_val_t(std::max(alignment, kGrain)));
    ThreadPage& current = tPage;
    const std::size_t need = rounded(size);
    if (!current.page || static_cast<std::size_t>(current.page->end() - current.next) < need) {
        releaseThreadPage();
        current.page = takePage();
        current.next = current.page->begin();
        current.handedOut = 0;
    }
    void* block = current.next;
    current.next += need;
    ++current.handedOut;
    unpoison(block, need);
    return block;
}

void JSONPageResource::do_deallocate(void* p, std::size_t size, std::size_t alignment) {
    if (!fromPages(size, alignment)) {
        ::operator delete(p, std::align_val_t(std::max(alignment, kGrain)));
        return;
    }
    checkNotFreed(p);
    poison(p, rounded(size));
    Page* page = Page::of(p);
    ThreadPage& current = tPage;
    if (page != current.freeing) {
        settleThreadFrees();
        current.freeing = page;
    }
    ++current.freed;
}

JSONPageResource::Page* JSONPageResource::takePage() {
    Page* page = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!kept_.empty()) {
            page = kept_.back();
            kept_.pop_back();
        }
    }
    if (!page) {
        void* memory = std::aligned_alloc(kPageSize, kPageSize);
        if (!memory) throw std::bad_alloc();
        page = new (memory) Page();
        poison(page->begin(), kPageSize - sizeof(Page));
    }
    page->live.store(kHold, std::memory_order_relaxed);
    pagesInUse_.fetch_add(1, std::memory_order_relaxed);
    return page;
}

void JSONPageResource::retire(Page* page, std::int64_t handedOut) {
    const std::int64_t settle = kHold - handedOut;
    if (page->live.fetch_sub(settle, std::memory_order_acq_rel) == settle) giveBack(page);
}

void JSONPageResource::giveBack(Page* page) {
    pagesInUse_.fetch_sub(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        if (kept_.size() < kKeptPages) {
            kept_.push_back(page);
            return;
        }
    }
    unpoison(page->begin(), kPageSize - sizeof(Page));
    page->~Page();
    std::free(page);
}

}  // namespace qvt
