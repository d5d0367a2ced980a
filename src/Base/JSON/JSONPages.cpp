#include "Base/JSON/JSONPages.h"
#include "Platform/Runtime/AddressSanitizer.h"
#include "Platform/Runtime/Problems.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    // The record this thread's blocks go into now, and where its open span in `page` began: the
    // blocks handed out since then, less those freed since, are the record's.
    JSONPageRecord* recording = nullptr;
    char* recordFrom = nullptr;
    std::int64_t recordHandedOut = 0;
    std::int64_t recordFreed = 0;
    // The end of `page` (null without one): an allocation checks one bound.
    char* limit = nullptr;
};

// Trivially destructible, so a use needs no check that it was set up: an allocation is a few
// instructions, and a message takes some thirty of them. (Not the initial-exec model, though it
// would save the call that reaches it: a library marked so can no longer be loaded with dlopen,
// its thread-local data being far larger than the room kept for that.)
thread_local ThreadPage tPage;

// Hands the thread's page and counted frees back when the thread ends; set up once it has either.
struct ThreadPageKeeper {
    bool armed = false;
    ~ThreadPageKeeper() { JSONPageResource::releaseThreadPage(); }
};
thread_local ThreadPageKeeper tKeeper;

void armKeeper() { tKeeper.armed = true; }

std::uint16_t offsetIn(JSONPageResource::Page* page, const char* at) {
    return static_cast<std::uint16_t>(at - reinterpret_cast<const char*>(page));
}

// Starts the open span at the thread's current position.
void openSpan(ThreadPage& current) {
    current.recordFrom = current.next;
    current.recordHandedOut = current.handedOut;
    current.recordFreed = 0;
}

}  // namespace

// Moves what the thread recorded in its page since the span opened into the record, and opens the
// span again where the thread now is.
void JSONPageResource::closeSpan() {
    ThreadPage& current = tPage;
    if (!current.recording || !current.page) return;
    const std::int64_t blocks = current.handedOut - current.recordHandedOut - current.recordFreed;
    if (blocks > 0) {
        current.recording->add(JSONPageRecord::Span{current.page, offsetIn(current.page, current.recordFrom),
                                                    offsetIn(current.page, current.next),
                                                    static_cast<std::int32_t>(blocks)});
    }
    openSpan(current);
}

// A block freed while a record is open: when it is the record's, it leaves the record.
void JSONPageResource::noteFreedWhileRecording(Page* page, void* block) {
    ThreadPage& current = tPage;
    if (page == current.page && static_cast<char*>(block) >= current.recordFrom && static_cast<char*>(block) < current.next) {
        ++current.recordFreed;
#ifdef QVT_JSON_PAGES_ASAN
        auto& blocks = current.recording->blocks_;
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            if (it->first == block) {
                blocks.erase(it);
                break;
            }
        }
#endif
        return;
    }
    current.recording->remove(page, block);
}

// A packet is moved a few times on its way: the spans go over whole, a copy of fixed size.
JSONPageRecord::JSONPageRecord(JSONPageRecord&& other) noexcept
    : count_(other.count_), open_(other.open_), made_(other.made_), unusable_(other.unusable_)
#ifdef QVT_JSON_PAGES_ASAN
      , blocks_(std::move(other.blocks_))
#endif
{
    std::memcpy(spans_, other.spans_, sizeof spans_);
    other.count_ = 0;
    other.made_ = false;
    other.unusable_ = false;
#ifdef QVT_JSON_PAGES_ASAN
    other.blocks_.clear();
#endif
}

JSONPageRecord& JSONPageRecord::operator=(JSONPageRecord&& other) noexcept {
    if (this == &other) return *this;
    std::memcpy(spans_, other.spans_, sizeof spans_);
    count_ = std::exchange(other.count_, 0);
    open_ = other.open_;
    made_ = std::exchange(other.made_, false);
    unusable_ = std::exchange(other.unusable_, false);
#ifdef QVT_JSON_PAGES_ASAN
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
#endif
    return *this;
}

void JSONPageRecord::add(const Span& span) {
    // The span that goes on where the last one ended (a scope opened again on the same page).
    if (count_ > 0 && spans_[count_ - 1].page == span.page && spans_[count_ - 1].end == span.begin) {
        spans_[count_ - 1].end = span.end;
        spans_[count_ - 1].blocks += span.blocks;
        return;
    }
    if (count_ == kSpans) {
        unusable_ = true;
        return;
    }
    spans_[count_++] = span;
}

bool JSONPageRecord::remove(JSONPageResource::Page* page, void* block) {
    const auto at = static_cast<std::size_t>(static_cast<char*>(block) - reinterpret_cast<char*>(page));
    for (std::uint8_t i = 0; i < count_; ++i) {
        Span& span = spans_[i];
        if (span.page != page || at < span.begin || at >= span.end) continue;
        --span.blocks;
#ifdef QVT_JSON_PAGES_ASAN
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
            if (it->first == block) {
                blocks_.erase(it);
                break;
            }
        }
#endif
        return true;
    }
    return false;
}

void JSONPageRecord::release() {
    if (!releasable()) {
        drop();
        return;
    }
#ifdef QVT_JSON_PAGES_ASAN
    std::int64_t recorded = 0;
    for (std::uint8_t i = 0; i < count_; ++i) recorded += spans_[i].blocks;
    if (recorded != static_cast<std::int64_t>(blocks_.size())) {
        reportProblemf("JSON page record counts %lld blocks but holds %zu\n", static_cast<long long>(recorded),
                       blocks_.size());
        std::abort();
    }
    for (const auto& [block, size] : blocks_) {
        checkNotFreed(block);
        poison(block, size);
    }
    blocks_.clear();
#endif
    for (std::uint8_t i = 0; i < count_; ++i) {
        JSONPageResource::Page* page = spans_[i].page;
        const std::int64_t blocks = spans_[i].blocks;
        if (blocks > 0 && page->live.fetch_sub(blocks, std::memory_order_acq_rel) == blocks)
            JSONPageResource::shared().giveBack(page);
    }
    count_ = 0;
    made_ = false;
}

JSONPageRecord::Scope::Scope(JSONPageRecord& record) : outer_(tPage.recording) {
    // What an outer scope recorded so far is its own.
    JSONPageResource::closeSpan();
    tPage.recording = &record;
    ++record.open_;
    record.made_ = true;
    openSpan(tPage);
}

JSONPageRecord::Scope::~Scope() {
    JSONPageResource::closeSpan();
    --tPage.recording->open_;
    tPage.recording = outer_;
    openSpan(tPage);
}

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
    closeSpan();
    settleThreadFrees();
    if (tPage.page) shared().retire(std::exchange(tPage.page, nullptr), tPage.handedOut);
    tPage.next = tPage.limit = nullptr;
}

void* JSONPageResource::do_allocate(std::size_t size, std::size_t alignment) {
    ThreadPage& current = tPage;
    // Rounded up without the case of 0 (which wraps below and goes the other way, as a size too
    // large to round does): one bound then stands for the largest block.
    const std::size_t need = (size + (kGrain - 1)) & ~(kGrain - 1);
    if (need - 1 < kLargestBlock && alignment <= kGrain &&
        static_cast<std::size_t>(current.limit - current.next) >= need) [[likely]] {
        void* block = current.next;
        current.next += need;
        ++current.handedOut;
        unpoison(block, need);
#ifdef QVT_JSON_PAGES_ASAN
        if (current.recording) current.recording->blocks_.emplace_back(block, need);
#endif
        return block;
    }
    return allocateElsewhere(size, alignment);
}

void* JSONPageResource::allocateElsewhere(std::size_t size, std::size_t alignment) {
    ThreadPage& current = tPage;
    if (!fromPages(size, alignment)) {
        // The heap block would not be handed back with the record's pages.
        if (current.recording) current.recording->unusable_ = true;
        return ::operator new(size, std::align_val_t(std::max(alignment, kGrain)));
    }
    const std::size_t need = rounded(size);
    releaseThreadPage();
    current.page = takePage();
    current.next = current.page->begin();
    current.limit = current.page->end();
    current.handedOut = 0;
    armKeeper();
    if (current.recording) openSpan(current);
    void* block = current.next;
    current.next += need;
    ++current.handedOut;
    unpoison(block, need);
#ifdef QVT_JSON_PAGES_ASAN
    if (current.recording) current.recording->blocks_.emplace_back(block, need);
#endif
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
    if (current.recording) noteFreedWhileRecording(page, p);
    if (page != current.freeing) {
        settleThreadFrees();
        current.freeing = page;
        armKeeper();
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
