#pragma once

// Private to the socket layer: the client side of WebSocket framing (no extensions). Frames are cut
// straight out of large reads, so a burst of small messages costs one read, not one per message.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qvt::detail {

enum class WebSocketOpcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

// Reads what a server sends: whole messages (fragments joined, text checked for UTF-8) and control
// frames, in order.
class WebSocketFrameReader {
public:
    // The largest message taken (as large as Beast's default).
    static constexpr std::size_t kMaxMessage = 16 * 1024 * 1024;

    // A text or binary message, or a close, ping or pong frame; the payload is valid during the call.
    using Handler = std::function<void(WebSocketOpcode opcode, std::string_view payload)>;

    // Reads the complete frames at the front of `data` and answers how many bytes they took; what is
    // left is the start of a frame still on its way. After a close frame nothing more is read. On a
    // frame no server may send, `error` gets the reason and reading must stop.
    std::size_t read(std::string_view data, const Handler& handler, std::string& error);

    bool closed() const { return closed_; }

private:
    std::string fragments_;
    WebSocketOpcode fragmentsOpcode_ = WebSocketOpcode::text;
    bool inMessage_ = false;
    bool closed_ = false;
};

// Appends one masked frame, as a client sends it.
void appendClientFrame(std::string& out, WebSocketOpcode opcode, std::string_view payload, std::uint32_t mask);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUTF8(std::string_view text);

// The Sec-WebSocket-Accept value a server must answer to `key`.
std::string webSocketAccept(std::string_view key);

}  // namespace qvt::detail
