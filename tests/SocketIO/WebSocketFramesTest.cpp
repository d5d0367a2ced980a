/*
 * Checks the client's WebSocket framing on plain byte strings, with no network: reading server
 * frames, validating UTF-8, writing masked client frames and computing the handshake's accept
 * value. The reader tests build wire bytes with frame(), feed them through readOnce() and compare
 * the messages, the number of bytes used and the error text. A reader remembers what it has seen,
 * such as a close, so separate cases take separate readers. Bytes it did not count as used must be
 * passed in again, ahead of the new ones.
 */
#include "SocketIO/detail/WebSocketFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qvt::detail {
namespace {

// A frame as a server writes it (unmasked unless asked).
std::string frame(unsigned op, std::string_view payload, bool fin = true, bool masked = false) {
    std::string out;
    // The final-fragment flag is the top bit and the opcode the low bits: a whole text frame
    // starts with 0x81, an unfinished ping with 0x09.
    out.push_back(static_cast<char>((fin ? 0x80 : 0) | op));
    const std::size_t n = payload.size();
    const char mask = masked ? static_cast<char>(0x80) : 0;
    // Payloads up to 125 bytes put their length in the second byte itself. Larger ones put a
    // marker there and the length after it, high byte first: 300 gives 126, 0x01, 0x2C, and 70000
    // gives 127 and eight bytes ending in 0x01, 0x11, 0x70.
    if (n < 126) {
        out.push_back(static_cast<char>(mask | static_cast<char>(n)));
    } else if (n < 65536) {
        out.push_back(static_cast<char>(mask | 126));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(n & 0xFF));
    } else {
        out.push_back(static_cast<char>(mask | 127));
        for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    }
    // The four key bytes sit between the length and the payload, and only in a masked frame.
    if (masked) out.append(4, '\0');
    out.append(payload);
    return out;
}

using Messages = std::vector<std::pair<WebSocketOpcode, std::string>>;

struct Read {
    Messages messages;
    std::size_t used = 0;
    std::string error;
};

Read readOnce(WebSocketFrameReader& reader, std::string_view data) {
    Read r;
    r.used = reader.read(data, [&](WebSocketOpcode op, std::string_view payload) {
        // The payload is copied, so the messages stay valid whatever buffer the view points into.
        r.messages.emplace_back(op, std::string(payload));
    }, r.error);
    return r;
}

TEST(WebSocketFrames, WholeMessagesAreCutOutOfOneReadAndATailWaits) {
    // The three whole frames use each length form once: 7, 300 and 70000 bytes of payload.
    const std::string big(70000, 'x');
    const std::string tail = frame(0x1, "3probe").substr(0, 3);
    const std::string data = frame(0x1, "42[\"a\"]") + frame(0x2, std::string(300, '\4')) + frame(0x1, big) + tail;
    WebSocketFrameReader reader;
    const auto r = readOnce(reader, data);
    EXPECT_EQ(r.error, "");
    // The frames take 9, 304 and 70010 bytes, so 70323 are used and the 3 bytes of the tail are
    // left for the next read.
    EXPECT_EQ(r.used, data.size() - tail.size());
    ASSERT_EQ(r.messages.size(), 3u);
    EXPECT_EQ(r.messages[0], std::make_pair(WebSocketOpcode::text, std::string("42[\"a\"]")));
    EXPECT_EQ(r.messages[1], std::make_pair(WebSocketOpcode::binary, std::string(300, '\4')));
    EXPECT_EQ(r.messages[2].second, big);
    // The rest of the frame arrives: it reads on from where the last read stopped.
    const auto next = readOnce(reader, tail + frame(0x1, "3probe").substr(3));
    ASSERT_EQ(next.messages.size(), 1u);
    EXPECT_EQ(next.messages[0].second, "3probe");
}

TEST(WebSocketFrames, FragmentsJoinAroundControlFramesAndACloseEndsReading) {
    // The close text is split into two literals because b is a hex digit and would otherwise be
    // taken into the \xe8 escape.
    const std::string data = frame(0x1, "42[\"a\",", false) + frame(0x9, "hi") + frame(0x0, "\"b\"]", false) +
                             frame(0x0, "", true) + frame(0x8, "\x03\xe8" "bye") + frame(0x1, "40");
    WebSocketFrameReader reader;
    const auto r = readOnce(reader, data);
    EXPECT_EQ(r.error, "");
    // The ping comes out ahead of the text it interrupts, since the text is complete only at the
    // final continuation frame, which may be empty.
    const Messages expected = {{WebSocketOpcode::ping, "hi"},
                               {WebSocketOpcode::text, "42[\"a\",\"b\"]"},
                               {WebSocketOpcode::close, "\x03\xe8" "bye"}};
    EXPECT_EQ(r.messages, expected);
    EXPECT_TRUE(reader.closed());
    // The frame after the close is neither delivered nor counted as used.
    EXPECT_EQ(r.used, data.size() - frame(0x1, "40").size());
}

TEST(WebSocketFrames, FramesNoServerMaySendAreErrors) {
    // Rows with zero bytes pass an explicit length, or the string would stop at the first zero.
    // The last row is a header alone, announcing 0x01000001 (16777217) bytes, so the error cannot
    // depend on the payload arriving.
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"masked", frame(0x1, "40", true, true)},
        {"reserved bit", std::string("\xC1\x02", 2) + "40"},
        {"unknown opcode", frame(0x3, "x")},
        {"fragmented ping", frame(0x9, "x", false)},
        {"long ping", frame(0x9, std::string(126, 'p'))},
        {"continuation first", frame(0x0, "x")},
        {"text inside fragments", frame(0x1, "a", false) + frame(0x1, "b")},
        {"length not in shortest form", std::string("\x81\x7e\x00\x05", 4) + "hello"},
        {"broken UTF-8", frame(0x1, "42[\"\xC0\xAF\"]")},
        {"UTF-8 broken across fragments", frame(0x1, "\xE2\x82", false) + frame(0x0, "A")},
        {"too big, refused from its header", std::string("\x82\x7f\x00\x00\x00\x00\x01\x00\x00\x01", 10)},
    };
    for (const auto& c : cases) {
        WebSocketFrameReader reader;
        const auto r = readOnce(reader, c.data);
        EXPECT_NE(r.error, "") << c.name;
        EXPECT_TRUE(r.messages.empty()) << c.name;
    }
}

TEST(WebSocketFrames, UTF8Check) {
    // The run lengths place the odd bytes on purpose: after 63 letters the bad byte has index 63,
    // the last of the first 64, and after 79 letters the two-byte character takes indexes 79 and
    // 80, on both sides of the boundary at 64 + 16.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"plain ascii that runs past eight bytes", true},
        {"\xE4\xB8\xAD\xE6\x96\x87 and \xF0\x9F\x98\x80", true},
        {"\xC2\x80\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true},
        {"\xC1\xBF", false},              // overlong
        {"\xE0\x9F\xBF", false},          // overlong
        {"\xED\xA0\x80", false},          // surrogate
        {"\xF4\x90\x80\x80", false},      // past U+10FFFF
        {"abcdefgh\xE2\x82", false},      // cut short
        {"\x80", false},                  // lone continuation byte
        // Past the 64-byte ASCII runs: a bad byte at a run's last place, in a second run, and a
        // good character right after a run.
        {std::string(63, 'a') + "\x80" + std::string(64, 'b'), false},
        {std::string(130, 'a') + "\xC0\xAF" + std::string(10, 'b'), false},
        {std::string(64, 'a') + "\xE4\xB8\xAD" + std::string(70, 'b'), true},
        {std::string(200, 'a'), true},
        // Past the 16-byte runs that follow: a bad byte inside one, a good character across two.
        {std::string(64 + 16 + 5, 'a') + "\xFF" + std::string(40, 'b'), false},
        {std::string(79, 'a') + "\xC3\xA9" + std::string(20, 'c'), true},
        {std::string(16 + 8 + 3, 'a') + "\xE4\xB8", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUTF8(c.text), c.valid) << c.text;
}

TEST(WebSocketFrames, ClientFramesAreMaskedWithTheirKey) {
    const struct {
        std::size_t size;
        std::size_t header;
    } cases[] = {{0, 6}, {125, 6}, {126, 8}, {65535, 8}, {65536, 14}};
    // The sizes lie on both sides of each change of length form. A header is 2 bytes, the extra
    // length bytes and the 4-byte key, so 126 gives 2 + 2 + 4 = 8 and 65536 gives 2 + 8 + 4 = 14.
    for (const auto& c : cases) {
        const std::string payload(c.size, 'a');
        std::string out;
        appendClientFrame(out, WebSocketOpcode::text, payload, 0x01020304);
        // Fatal on mismatch, because the checks below index by this size.
        ASSERT_EQ(out.size(), c.header + c.size) << c.size;
        EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x81u);
        EXPECT_NE(static_cast<unsigned char>(out[1]) & 0x80, 0u);
        const std::string key = out.substr(c.header - 4, 4);
        // The key is written high byte first.
        EXPECT_EQ(key, std::string("\x01\x02\x03\x04", 4));
        // XOR with the repeating key must give the payload back: byte 5 uses key[1], so it is sent
        // as 'a' ^ 0x02, which is 'c'.
        for (std::size_t i = 0; i < c.size; ++i) ASSERT_EQ(out[c.header + i] ^ key[i % 4], 'a') << c.size;
    }
}

TEST(WebSocketFrames, HandshakeAcceptValue) {
    // The example of RFC 6455, section 1.3.
    EXPECT_EQ(webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace qvt::detail
