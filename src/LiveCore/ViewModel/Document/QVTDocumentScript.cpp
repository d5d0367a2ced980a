/*
 * Turns JSON values into text fit for page script, and recorded animations into one such text. The
 * animation path runs each list element through URL decoding, the Base64 decoder and the JSON
 * parser, then serialises the surviving values together through the same escaping function. A
 * failed step drops that element alone, while the Base64 decoder itself tells its caller which
 * rule was broken.
 */
#include "LiveCore/ViewModel/Document/QVTDocumentScript.h"

#include "Base/Core/StringUtils.h"
#include "Base/JSON/JSONText.h"

#include <boost/json.hpp>

namespace qvt {

std::string qvt_scriptJSON(const boost::json::value& value) {
    const std::string text = boost::json::serialize(value);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9. The length test comes first
        // so that a lone E2 near the end reads nothing past the text.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '/') {
            // JSON reads a backslash and slash as a plain slash, so the parsed value is unchanged,
            // while a closing tag inside a string can no longer end the script element.
            out += "<\\/";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

Result<std::string> qvt_base64Decode(std::string_view text) {
    auto fail = [](QVTDocumentBase64ErrorCode code, std::string why) {
        return errorWithReason(kQVTDocumentBase64ErrorDomain, code, std::move(why));
    };
    if (text.size() % 4 != 0) return fail(QVTDocumentBase64ErrorLength, "length not a multiple of 4");
    auto digit = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // Padding counts only in the third and fourth places of the last group. An equals sign
        // anywhere else reaches digit() and fails as a wrong character.
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return fail(QVTDocumentBase64ErrorAfterPadding, "data after padding");
            v[k] = digit(c);
            if (v[k] < 0) return fail(QVTDocumentBase64ErrorCharacter, "not a Base64 character at " + std::to_string(i + k));
        }
        // Four 6-bit digits make 24 bits, and each pad drops one output byte: "QQ==" gives 16, 16,
        // 0, 0, so n is 0x410000 and only 0x41, "A", is written.
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

std::optional<std::string> qvt_kphAnimationArrayText(const boost::json::array& animations) {
    boost::json::array out;
    for (const auto& element : animations) {
        const auto* text = element.if_string();
        if (!text || qvt_isBlankString(*text)) continue;
        auto decodedUrl = qvt_deCodeURL(std::string_view(*text));
        if (!decodedUrl) continue;
        auto bytes = qvt_base64Decode(*decodedUrl);
        if (!bytes || qvt_isBlankString(*bytes)) continue;
        auto value = parseJSONText(*bytes);
        if (!value) continue;
        out.push_back(std::move(*value));
    }
    // A list with no survivors gives nullopt rather than the text of an empty array.
    if (out.empty()) return std::nullopt;
    return qvt_scriptJSON(out);
}

}  // namespace qvt
