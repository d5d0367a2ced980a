#include "Platform/MediaService/MediaRing.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace qvt {

namespace {

bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// /dev/shm/<name>, the name of letters, digits, '-', '_' and '.', not starting with a dot.
bool acceptablePath(const std::string& path) {
    static constexpr std::string_view dir = "/dev/shm/";
    if (path.size() <= dir.size() || path.size() > 200 || path.compare(0, dir.size(), dir) != 0) return false;
    if (path[dir.size()] == '.') return false;
    for (std::size_t i = dir.size(); i < path.size(); ++i) {
        const char c = path[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::uint64_t readBE64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

// Blocks for the leases' shared state, used again: once a ring is warm a frame's lease allocates nothing.
// Held by the ring and by each lease's control block (through its allocator), so it outlives both.
struct MediaRing::LeaseBlocks {
    static constexpr std::size_t kIdle = 128;  // more than the ring holds frames of the smallest kind
    LeaseBlocks() { idle.reserve(kIdle); }
    ~LeaseBlocks() {
        for (void* block : idle) ::operator delete(block);
    }
    std::mutex mutex;
    std::vector<void*> idle;
    std::size_t blockBytes = 0;  // the one size asked for (the lease's control block)
};

namespace {

template <class T>
struct LeaseAllocator {
    using value_type = T;
    using Blocks = MediaRing::LeaseBlocks;
    std::shared_ptr<Blocks> blocks;
    explicit LeaseAllocator(std::shared_ptr<Blocks> b) : blocks(std::move(b)) {}
    template <class U>
    LeaseAllocator(const LeaseAllocator<U>& other) : blocks(other.blocks) {}  // NOLINT: rebinding
    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        {
            std::lock_guard lock(blocks->mutex);
            if (bytes == blocks->blockBytes && !blocks->idle.empty()) {
                void* block = blocks->idle.back();
                blocks->idle.pop_back();
                return static_cast<T*>(block);
            }
        }
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        {
            std::lock_guard lock(blocks->mutex);
            if (blocks->blockBytes == 0) blocks->blockBytes = bytes;
            if (bytes == blocks->blockBytes && blocks->idle.size() < Blocks::kIdle) {
                blocks->idle.push_back(p);
                return;
            }
        }
        ::operator delete(p);
    }
    template <class U>
    bool operator==(const LeaseAllocator<U>& other) const {
        return blocks == other.blocks;
    }
};

}  // namespace

struct MediaRing::Lease {
    Lease(std::shared_ptr<MediaRing> r, std::uint32_t at, std::uint32_t n) : ring(std::move(r)), offset(at), size(n) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { ring->release(offset, size); }
    std::shared_ptr<MediaRing> ring;
    std::uint32_t offset, size;
};

std::shared_ptr<MediaRing> MediaRing::open(const std::string& path, std::uint32_t size, std::uint32_t asked,
                                           std::uint64_t nonce, std::string* error) {
    const auto refuse = [error](std::string why) -> std::shared_ptr<MediaRing> {
        fail(error, std::move(why));
        return nullptr;
    };
    if (!acceptablePath(path)) return refuse("media ring outside /dev/shm");
    if (size != asked || size <= kHeaderBytes || size > kMaxBytes) return refuse("media ring of another size than asked");
    // Non-blocking: a FIFO put there must not hold the opening thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return refuse(std::string("media ring not opened: ") + std::strerror(errno));
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0) why = "media ring not examined";
    else if (!S_ISREG(st.st_mode)) why = "media ring not a regular file";
    else if (st.st_uid != ::geteuid()) why = "media ring of another user";
    else if (st.st_mode & (S_IRWXG | S_IRWXO)) why = "media ring open to other users";
    else if (st.st_size < static_cast<off_t>(size)) why = "media ring smaller than offered";
    void* map = MAP_FAILED;
    if (why.empty()) {
        map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) why = std::string("media ring not mapped: ") + std::strerror(errno);
    }
    ::close(fd);
    if (!why.empty()) return refuse(why);
    auto ring = std::shared_ptr<MediaRing>(new MediaRing(static_cast<const std::uint8_t*>(map), size));
    if (readBE64(ring->base_) != nonce) return refuse("media ring without the nonce asked with");
    return ring;
}

std::shared_ptr<MediaRing> MediaRing::anonymous(std::uint32_t size) {
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    return std::shared_ptr<MediaRing>(new MediaRing(static_cast<const std::uint8_t*>(map), size));
}

MediaRing::MediaRing(const std::uint8_t* base, std::uint32_t size)
    : base_(base), size_(size), blocks_(std::make_shared<LeaseBlocks>()) {
    // Room for more regions than the ring holds frames of the smallest kind, in both lists.
    released_.reserve(4 * 2 * LeaseBlocks::kIdle);
    release_.regions.reserve(released_.capacity());
}

MediaRing::~MediaRing() { ::munmap(const_cast<std::uint8_t*>(base_), size_); }

bool MediaRing::resolve(MediaMessage& message, std::string* error) {
    const std::uint64_t offset = message.ringOffset, size = message.ringSize;
    if (message.type != MediaMessageType::RingVideo) return fail(error, "not a media ring notice");
    if (offset < kHeaderBytes || offset > size_ || size > size_ - offset)
        return fail(error, "media ring notice outside the ring");
    auto lease = std::allocate_shared<Lease>(LeaseAllocator<Lease>(blocks_), shared_from_this(), message.ringOffset,
                                             message.ringSize);
    message.data = MediaBytes(std::move(lease), base_ + offset, static_cast<std::size_t>(size));
    message.type = MediaMessageType::Video;
    message.ringOffset = message.ringSize = 0;
    return true;
}

void MediaRing::release(std::uint32_t offset, std::uint32_t size) {
    std::lock_guard lock(mutex_);
    if (!attached_) return;
    for (int i = 3; i >= 0; --i) released_.push_back(static_cast<char>((offset >> (8 * i)) & 0xFF));
    releasedBytes_ += size;
}

std::string MediaRing::takeReleases(std::size_t atLeast) {
    std::lock_guard lock(mutex_);
    if (released_.empty() || releasedBytes_ < atLeast) return {};
    releasedBytes_ = 0;
    // Copied out: the list keeps its room for the regions let go next (one per frame).
    std::string regions = released_;
    released_.clear();
    return regions;
}

bool MediaRing::takeReleaseMessage(std::string& frame, std::size_t atLeast) {
    {
        std::lock_guard lock(mutex_);
        if (released_.empty() || releasedBytes_ < atLeast) return false;
        releasedBytes_ = 0;
        // The two lists trade places, each with its room; encoded outside the lock, which frames let go
        // on the main thread wait for.
        release_.regions.clear();
        released_.swap(release_.regions);
    }
    release_.type = MediaMessageType::RingRelease;
    frame.reserve(release_.regions.capacity() + 16);  // the frame's head and the list's length
    encodeMediaMessage(release_, frame);
    return true;
}

void MediaRing::detach() {
    std::lock_guard lock(mutex_);
    attached_ = false;
    released_.clear();
    releasedBytes_ = 0;
}

}  // namespace qvt
