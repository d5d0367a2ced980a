#include "SocketIO/EnginePacket.h"

#include "SocketIO/SocketStringReader.h"

#include <charconv>

namespace qvt {

std::vector<std::string_view> decodePollingPayload(std::string_view payload, std::string* error) {
    std::vector<std::string_view> packets;
    QVTSocketStringReader reader(payload);
    while (reader.hasNext()) {
        const bool hasColon = payload.find(':', reader.byteOffset()) != std::string_view::npos;
        const std::string_view lengthText = reader.readUntilOccurenceOfString(":");
        std::size_t length = 0;
        const auto [end, ec] = std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length);
        if (!hasColon || lengthText.empty() || ec != std::errc() || end != lengthText.data() + lengthText.size()) {
            if (error) *error = "Bad polling record length \"" + std::string(lengthText.substr(0, 32)) + "\"";
            break;
        }
        // Each UTF-16 unit takes at least one byte: a length beyond the bytes left cannot be met.
        if (length > payload.size() - reader.byteOffset()) {
            if (error) *error = "Polling record length " + std::to_string(length) + " runs past the end";
            break;
        }
        const std::size_t before = reader.currentIndex();
        const auto packet = reader.readWithCount(length);
        if (length > 0 && (!packet || reader.currentIndex() - before < length)) {
            if (error) *error = "Polling record length " + std::to_string(length) + " runs past the end";
            break;
        }
        packets.push_back(packet.value_or(std::string_view()));
    }
    return packets;
}

void appendPollingRecord(std::string& body, std::string_view packet) {
    body += std::to_string(utf16Length(packet));
    body += ':';
    body += packet;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decodeChar(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64Encode(const SocketBytes& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned n = bytes[i] << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<SocketBytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    SocketBytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return std::nullopt;
            v[k] = decodeChar(c);
            if (v[k] < 0) return std::nullopt;
        }
        const unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>((n >> 16) & 0xFF));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>((n >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n & 0xFF));
    }
    return out;
}

std::string percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace qvt
