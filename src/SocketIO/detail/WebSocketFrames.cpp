/*
 * Turns bytes from a server into messages and control frames, and builds the masked frames and the
 * handshake answer for the client side. The reader takes whole frames from the front of a buffer
 * the caller keeps, so the caller drops the bytes reported as used and passes the rest again with
 * more data behind it. Between calls the reader remembers just the fragments of an unfinished
 * message, their opcode and whether a close frame came. Text goes through isValidUTF8 before the
 * handler sees it.
 */
#include "SocketIO/detail/WebSocketFrames.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace qvt::detail {

namespace {

// Fragments of a huge message are not kept around once it is delivered.
constexpr std::size_t kKeptFragmentCapacity = 1 << 20;

bool isControl(unsigned op) { return op >= 0x8; }

bool knownOpcode(unsigned op) { return op <= 0x2 || (op >= 0x8 && op <= 0xA); }

}  // namespace

// Each turn checks one header in full before it waits for the payload, so a forbidden frame is
// reported as soon as its header is in. used moves only past complete frames; a partial one is
// parsed again from its first byte on the next call.
std::size_t WebSocketFrameReader::read(std::string_view data, const Handler& handler, std::string& error) {
    std::size_t used = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    while (!closed_) {
        const unsigned char* p = bytes + used;
        const std::size_t available = data.size() - used;
        if (available < 2) break;
        const bool fin = (p[0] & 0x80) != 0;
        const unsigned op = p[0] & 0x0F;
        if ((p[0] & 0x70) != 0) {
            error = "reserved bits set";
            return used;
        }
        if (!knownOpcode(op)) {
            error = "unknown opcode";
            return used;
        }
        if ((p[1] & 0x80) != 0) {
            error = "masked frame from the server";
            return used;
        }
        std::uint64_t length = p[1] & 0x7F;
        std::size_t header = 2;
        if (length == 126) {
            if (available < 4) break;
            // Lengths come in network byte order: the bytes 0x01 0x2C give 256 + 44 = 300.
            length = (std::uint64_t{p[2]} << 8) | p[3];
            header = 4;
            if (length < 126) {
                error = "length not in its shortest form";
                return used;
            }
        } else if (length == 127) {
            if (available < 10) break;
            length = 0;
            for (int i = 2; i < 10; ++i) length = (length << 8) | p[i];
            header = 10;
            if (length < 65536 || (length >> 63) != 0) {
                error = "length not in its shortest form";
                return used;
            }
        }
        if (isControl(op)) {
            if (!fin || length > 125) {
                error = "bad control frame";
                return used;
            }
        } else {
            if (op == 0 && !inMessage_) {
                error = "continuation without a message";
                return used;
            }
            if (op != 0 && inMessage_) {
                error = "new message inside a fragmented one";
                return used;
            }
            // Each fragment passes this test before it is appended, so fragments_ stays within
            // kMaxMessage and the subtraction cannot wrap.
            if (length > kMaxMessage - fragments_.size()) {
                error = "message too big";
                return used;
            }
        }
        if (available - header < length) break;
        const std::string_view payload(data.data() + used + header, static_cast<std::size_t>(length));
        used += header + static_cast<std::size_t>(length);
        const auto opcode = static_cast<WebSocketOpcode>(op);

        if (isControl(op)) {
            // Set before the handler runs, so closed() already answers true inside it. A ping
            // between two fragments leaves fragments_ and inMessage_ alone.
            if (opcode == WebSocketOpcode::close) closed_ = true;
            handler(opcode, payload);
            continue;
        }
        // A message in one frame is handed over straight from data, without a copy.
        if (fin && !inMessage_) {
            if (opcode == WebSocketOpcode::text && !isValidUTF8(payload)) {
                error = "text that is not UTF-8";
                return used;
            }
            handler(opcode, payload);
            continue;
        }
        if (!inMessage_) {
            inMessage_ = true;
            // Later fragments carry opcode 0, so the kind of message has to be kept from the
            // first.
            fragmentsOpcode_ = opcode;
            fragments_.clear();
        }
        fragments_.append(payload);
        if (!fin) continue;
        inMessage_ = false;
        // Checked on the joined text, since a fragment may end in the middle of a character.
        if (fragmentsOpcode_ == WebSocketOpcode::text && !isValidUTF8(fragments_)) {
            error = "text that is not UTF-8";
            return used;
        }
        handler(fragmentsOpcode_, fragments_);
        fragments_.clear();
        if (fragments_.capacity() > kKeptFragmentCapacity) fragments_.shrink_to_fit();
    }
    return used;
}

// A 300-byte text starts with 0x81, 0xFE, 0x01, 0x2C, then the four mask bytes, then the masked
// payload. payload must not point into out, which may move its storage as it grows.
void appendClientFrame(std::string& out, WebSocketOpcode opcode, std::string_view payload, std::uint32_t mask) {
    const std::uint64_t n = payload.size();
    out.push_back(static_cast<char>(0x80 | static_cast<unsigned>(opcode)));
    if (n < 126) {
        out.push_back(static_cast<char>(0x80 | n));
    } else if (n < 65536) {
        out.push_back(static_cast<char>(0x80 | 126));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(n & 0xFF));
    } else {
        out.push_back(static_cast<char>(0x80 | 127));
        for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    }
    const unsigned char key[4] = {static_cast<unsigned char>(mask >> 24), static_cast<unsigned char>(mask >> 16),
                                  static_cast<unsigned char>(mask >> 8), static_cast<unsigned char>(mask)};
    out.append(reinterpret_cast<const char*>(key), 4);
    const std::size_t start = out.size();
    out.append(payload);
    // Byte i is XORed with key byte i mod 4, counted from the start of the payload, not of out.
    for (std::size_t i = 0; i < payload.size(); ++i) out[start + i] = static_cast<char>(out[start + i] ^ key[i & 3]);
}

bool isValidUTF8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII, the common case: 64 bytes a turn, then 16, then 8, each turn one test of the
        // bytes' top bits (a byte-wise fold of them cost three times the instructions).
#if defined(__SSE2__)
        while (i + 64 <= n) {
            const auto* at = reinterpret_cast<const __m128i*>(s + i);
            const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                                             _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
            if (_mm_movemask_epi8(any) != 0) break;
            i += 64;
        }
        while (i + 16 <= n) {
            if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))) != 0) break;
            i += 16;
        }
#endif
        while (i + 8 <= n) {
            std::uint64_t word;
            // memcpy reads the eight bytes at any alignment; the order of the bytes in word does
            // not matter to the mask.
            std::memcpy(&word, s + i, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
        // 0xC0 and 0xC1 could only start overlong forms, so two-byte characters begin at 0xC2.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;        // overlong
            else if (c == 0xED) high = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;        // overlong
            else if (c == 0xF4) high = 0x8F;  // past U+10FFFF
        } else {
            return false;
        }
        // The character needs extra + 1 bytes: 0xE2 0x82 at the end leaves 2 with extra = 2, so
        // the text is cut short and refused.
        if (n - i <= extra) return false;
        if (s[i + 1] < low || s[i + 1] > high) return false;
        for (std::size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

std::string webSocketAccept(std::string_view key) {
    std::string input(key);
    input += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    EVP_Digest(input.data(), input.size(), digest, nullptr, EVP_sha1(), nullptr);
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    // 20 digest bytes make 28 characters; the 29th byte of the buffer takes the terminating zero,
    // which length does not count.
    const int length = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
}

}  // namespace qvt::detail
