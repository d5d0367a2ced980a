#pragma once

// The media service's wire format (docs/media-service.md): frames of
//   u32 length (big-endian; counts the type byte and the body) | u8 type | body
// Texts are u16 length + UTF-8, byte runs u32 length + bytes, numbers big-endian.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

enum class MediaMessageType : std::uint8_t {
    // participant -> service
    Join = 0x01,
    Leave = 0x02,
    Publish = 0x03,
    Unpublish = 0x04,
    Play = 0x05,
    Stop = 0x06,
    Mute = 0x07,
    // Frames through memory both ends share (a service on the same machine): the participant asks for a
    // ring (nonce, ringSize), says whether it mapped the one offered (code 0) and hands back the regions
    // of frames it no longer holds (regions: u32 offsets).
    RingAsk = 0x08,
    RingMapped = 0x09,
    RingRelease = 0x0A,
    // both ways: the service relays them unchanged to those who play the stream
    Video = 0x10,
    Audio = 0x11,
    // service -> participant: a Video frame whose pixels lie in the ring (ringOffset, ringSize) instead.
    RingVideo = 0x12,
    Ping = 0x20,
    // service -> participant
    Joined = 0x81,
    StreamAdded = 0x82,
    StreamRemoved = 0x83,
    MuteChanged = 0x84,
    UserJoined = 0x85,
    UserLeft = 0x86,
    Kicked = 0x87,
    PlayResult = 0x88,
    // The ring offered (code 0; message: its file, ringSize: its bytes) or refused (code, message why).
    RingOffer = 0x89,
    Pong = 0xA0,
};

// Stream kinds as the stream-kind bits of the classroom: 1 camera, 2 audio only, 4 screen.
inline constexpr std::uint8_t MediaStreamKindCamera = 1;
inline constexpr std::uint8_t MediaStreamKindAudio = 2;
inline constexpr std::uint8_t MediaStreamKindScreen = 4;

// Codes of Joined and Kicked.
inline constexpr std::int32_t MediaCodeOK = 0;
inline constexpr std::int32_t MediaCodeBadToken = 1;
inline constexpr std::int32_t MediaCodeTokenExpired = 2;
inline constexpr std::int32_t MediaCodeBadRequest = 3;
inline constexpr std::int32_t MediaCodeNotJoined = 4;
inline constexpr std::int32_t MediaCodeReplaced = 5;

// Video pixel formats. 1: 32-bit pixels in B, G, R, A byte order, alpha 255 (Cairo's ARGB32 on a
// little-endian machine, so a frame becomes an image with one copy). 2: I420, the Y plane (width × height)
// then the U and V planes (each ceil(width/2) × ceil(height/2)), BT.601 limited range: 1.5 bytes a pixel
// instead of 4, and converted only where a frame is drawn.
inline constexpr std::uint8_t MediaVideoFormatBGRA = 1;
inline constexpr std::uint8_t MediaVideoFormatI420 = 2;

// The bytes a frame of `format` takes, or 0 for an unknown format or a size out of range (0 or over 4096).
std::size_t mediaVideoFrameSize(std::uint8_t format, int width, int height);

inline constexpr std::size_t kMediaMaxFrame = 4 * 1024 * 1024;

// A run of bytes that is either owned (a string) or a slice of a shared buffer it keeps alive (a received
// frame in the reader's pooled buffer), so a frame travels from the socket to the view without a copy.
class MediaBytes {
public:
    MediaBytes() = default;
    MediaBytes(std::string bytes) : owned_(std::make_shared<const std::string>(std::move(bytes))) {
        data_ = reinterpret_cast<const std::uint8_t*>(owned_->data());
        size_ = owned_->size();
    }
    MediaBytes(std::shared_ptr<const void> keeper, const std::uint8_t* data, std::size_t size)
        : keeper_(std::move(keeper)), data_(data), size_(size) {}

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const std::uint8_t> span() const { return {data_, size_}; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }
    std::string str() const { return std::string(view()); }
    // What keeps the bytes alive (for handing them on without a copy).
    std::shared_ptr<const void> keeper() const { return owned_ ? std::shared_ptr<const void>(owned_) : keeper_; }

    friend bool operator==(const MediaBytes& a, const MediaBytes& b) { return a.view() == b.view(); }

private:
    std::shared_ptr<const std::string> owned_;
    std::shared_ptr<const void> keeper_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// One message; each type uses the fields its layout names (MediaCodec.cpp), the rest stay empty.
struct MediaMessage {
    MediaMessageType type = MediaMessageType::Ping;
    std::string room;
    std::string userId;
    std::string userName;
    std::string kit;
    std::string token;
    std::string streamId;
    std::string message;
    std::uint8_t kind = 0;
    std::uint8_t audioMuted = 0;
    std::uint8_t videoMuted = 0;
    std::uint8_t format = 0;
    std::uint8_t level = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t seq = 0;
    std::int32_t code = 0;
    std::uint64_t sendTimeUs = 0;
    std::uint64_t pingToken = 0;
    std::uint64_t nonce = 0;
    std::uint32_t ringOffset = 0;
    std::uint32_t ringSize = 0;
    std::string regions;  // RingRelease: u32 big-endian offsets (bytes)
    std::string side;  // side information carried with a frame (bytes)
    MediaBytes data;   // video pixels (bytes)

    friend bool operator==(const MediaMessage&, const MediaMessage&) = default;
};

// The whole frame (length, type, body). Throws std::length_error when a text or the frame is too long.
std::string encodeMediaMessage(const MediaMessage& message);
// The same into `out` (its old content replaced), which keeps its room for the next frame.
void encodeMediaMessage(const MediaMessage& message, std::string& out);

// One frame's type and body as a message; nothing (and `error` set) for an unknown type, a short body,
// trailing bytes or a text that is not UTF-8-safe in length. With `keeper` (what keeps `body` alive), a
// video frame's pixels stay where they are instead of being copied.
std::optional<MediaMessage> decodeMediaMessage(std::uint8_t type, std::span<const std::uint8_t> body,
                                               std::string* error = nullptr,
                                               const std::shared_ptr<const void>& keeper = nullptr);

// Buffers for large frames, used again once every slice of them is gone (a view may keep the latest frame
// of each stream). Thread-safe: the last slice may go on any thread.
class MediaBufferPool : public std::enable_shared_from_this<MediaBufferPool> {
public:
    static std::shared_ptr<MediaBufferPool> make(std::size_t keepBytes = 16 * 1024 * 1024);
    // `size` writable bytes (not cleared).
    std::shared_ptr<std::uint8_t> acquire(std::size_t size);
    std::size_t allocations() const { return allocations_; }

private:
    explicit MediaBufferPool(std::size_t keepBytes) : keepBytes_(keepBytes) {}
    void give(std::uint8_t* p, std::size_t capacity);
    struct Free {
        std::uint8_t* p;
        std::size_t capacity;
    };
    std::size_t keepBytes_;
    std::mutex mutex_;
    std::vector<Free> free_;
    std::size_t freeBytes_ = 0;
    std::atomic<std::size_t> allocations_{0};

public:
    ~MediaBufferPool();
};

// Splits a byte stream into frames. The socket reads straight into readTarget() and reports with
// commit(): small frames gather in the reader's own buffer, a large one (a video frame) goes into a pooled
// buffer of its own size, read into directly, which the visitor may keep (its `keeper`).
class MediaFrameReader {
public:
    struct Frame {
        std::uint8_t type;
        std::vector<std::uint8_t> body;
    };
    explicit MediaFrameReader(std::shared_ptr<MediaBufferPool> pool = nullptr);

    // Each frame completed, handed to `visit` as its type and body (valid during the call; `keeper`, when
    // set, keeps it valid for as long as it is held); false (and `error` set) when a frame's length is out
    // of range, after which the stream cannot be read further, or when `visit` answers false (it sets
    // `error` itself).
    using Visitor = std::function<bool(std::uint8_t type, std::span<const std::uint8_t> body,
                                       const std::shared_ptr<const void>& keeper)>;
    // Where the next bytes go (never empty, and never past the end of a large frame in progress).
    std::span<std::uint8_t> readTarget();
    // The same for a scattered read: while a large frame is in progress, the rest of it and then a few
    // kilobytes of the small buffer for what follows, so that one read ends a frame and starts the next;
    // else readTarget() and nothing.
    std::array<std::span<std::uint8_t>, 2> readTargets();
    // `n` bytes were written at the start of readTarget(), or in order across readTargets().
    bool commit(std::size_t n, const Visitor& visit, std::string* error = nullptr);

    // The same from bytes already in memory (copied in).
    bool push(std::span<const std::uint8_t> bytes, const Visitor& visit, std::string* error = nullptr);
    // The same, collecting copies of the frames.
    bool push(std::span<const std::uint8_t> bytes, std::vector<Frame>& out, std::string* error = nullptr);
    std::size_t buffered() const { return (end_ - start_) + largeFilled_; }
    // Whether a large frame is partly read.
    bool inLargeFrame() const { return large_ != nullptr; }

private:
    bool broken(const char* why, std::string* error);
    bool drain(const Visitor& visit, std::string* error);
    bool finishLarge(const Visitor& visit, std::string* error);

    std::shared_ptr<MediaBufferPool> pool_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0, end_ = 0;
    std::shared_ptr<std::uint8_t> large_;  // type byte and body of the large frame being read
    std::size_t largeSize_ = 0, largeFilled_ = 0;
    bool broken_ = false;
};

}  // namespace qvt
