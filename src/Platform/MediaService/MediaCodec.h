#pragma once

// The media service's wire format (docs/media-service.md): frames of
//   u32 length (big-endian; counts the type byte and the body) | u8 type | body
// Texts are u16 length + UTF-8, byte runs u32 length + bytes, numbers big-endian.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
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
    // both ways: the service relays them unchanged to those who play the stream
    Video = 0x10,
    Audio = 0x11,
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
// little-endian machine, so a frame becomes an image with one copy).
inline constexpr std::uint8_t MediaVideoFormatBGRA = 1;

inline constexpr std::size_t kMediaMaxFrame = 4 * 1024 * 1024;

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
    std::string side;  // side information carried with a frame (bytes)
    std::string data;  // video pixels (bytes)

    friend bool operator==(const MediaMessage&, const MediaMessage&) = default;
};

// The whole frame (length, type, body). Throws std::length_error when a text or the frame is too long.
std::string encodeMediaMessage(const MediaMessage& message);

// One frame's type and body as a message; nothing (and `error` set) for an unknown type, a short body,
// trailing bytes or a text that is not UTF-8-safe in length.
std::optional<MediaMessage> decodeMediaMessage(std::uint8_t type, std::span<const std::uint8_t> body,
                                               std::string* error = nullptr);

// Splits a byte stream into frames.
class MediaFrameReader {
public:
    struct Frame {
        std::uint8_t type;
        std::vector<std::uint8_t> body;
    };
    // Each frame completed by `bytes`, handed to `visit` as its type and body (valid during the call,
    // no copy made); false (and `error` set) when a frame's length is out of range, after which the
    // stream cannot be read further, or when `visit` answers false (it sets `error` itself).
    using Visitor = std::function<bool(std::uint8_t type, std::span<const std::uint8_t> body)>;
    bool push(std::span<const std::uint8_t> bytes, const Visitor& visit, std::string* error = nullptr);
    // The same, collecting copies of the frames.
    bool push(std::span<const std::uint8_t> bytes, std::vector<Frame>& out, std::string* error = nullptr);
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    bool broken_ = false;
};

}  // namespace qvt
