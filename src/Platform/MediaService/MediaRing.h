#pragma once

// The memory a media service on this machine writes received frames into (docs/media-service.md,
// "Frames through shared memory"): mapped read-only; a frame's pixels are a slice of it that hands its
// region back once the last holder lets go, and the service writes a region again only after that.

#include "Platform/MediaService/MediaCodec.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace qvt {

class MediaRing : public std::enable_shared_from_this<MediaRing> {
public:
    // The bytes a participant asks for, and the most it accepts.
    static constexpr std::uint32_t kAskBytes = 8u << 20;
    static constexpr std::uint32_t kMaxBytes = 64u << 20;
    // The ring's first bytes hold the nonce the participant asked with; frames lie after them.
    static constexpr std::uint32_t kHeaderBytes = 64;

    // Maps the file the service offered, or nothing (and `error` set) when it is not one to trust: a
    // name outside /dev/shm (or a link), not a regular file of this user's, open to anyone else, smaller
    // than said, of another size than asked, or without the nonce asked with.
    static std::shared_ptr<MediaRing> open(const std::string& path, std::uint32_t size, std::uint32_t asked,
                                           std::uint64_t nonce, std::string* error);
    // Private memory of `size` bytes in the same role (for checking notices without a service).
    static std::shared_ptr<MediaRing> anonymous(std::uint32_t size);
    ~MediaRing();
    MediaRing(const MediaRing&) = delete;
    MediaRing& operator=(const MediaRing&) = delete;

    std::uint32_t size() const { return size_; }
    // A RingVideo notice made the Video message it stands for, its pixels a slice of the ring; false (and
    // `error` set, the message untouched) when its region is not wholly inside the frames' part of the ring.
    bool resolve(MediaMessage& message, std::string* error);
    // Regions let go since the last call, as a RingRelease message's regions (empty when none). With
    // `atLeast`, nothing until they add up to that many bytes: each release wakes the service, so they
    // go back in a few larger messages rather than one per display frame.
    std::string takeReleases(std::size_t atLeast = 0);
    // The same as the whole RingRelease message to send, into `frame` (its old content replaced, its
    // room kept: one goes every 100 ms, and none allocates once the lists have their size); false,
    // `frame` untouched, when nothing is due. One caller at a time (the connection's reader).
    bool takeReleaseMessage(std::string& frame, std::size_t atLeast);
    // The connection ended: regions let go from now on are not kept for it.
    void detach();

    struct LeaseBlocks;

private:
    MediaRing(const std::uint8_t* base, std::uint32_t size);
    void release(std::uint32_t offset, std::uint32_t size);
    struct Lease;

    const std::uint8_t* base_;
    std::uint32_t size_;
    std::shared_ptr<LeaseBlocks> blocks_;
    mutable std::mutex mutex_;
    std::string released_;
    std::size_t releasedBytes_ = 0;
    MediaMessage release_;  // takeReleaseMessage()'s: its regions and released_ trade their room
    bool attached_ = true;
};

}  // namespace qvt
