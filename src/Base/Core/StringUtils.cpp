/*
 * Text helpers that work on UTF-8 bytes: blank test, trimming, digest, random letters, one-line
 * JSON, percent escapes, splitting and validation. Whatever needs whole characters goes through
 * `decodeAt`, which refuses malformed sequences with length 0; the callers take that as content,
 * as the end of the trim, or as invalid text. The blank tests for other types unwrap their
 * argument and end in the string_view overload, so the whitespace set is defined in one place.
 */
#include "Base/Core/StringUtils.h"

#include "Base/Core/JSONUtils.h"

#include <openssl/evp.h>

#include <boost/json.hpp>

#include <array>
#include <random>

namespace qvt {

namespace {

bool isWhitespaceCodePoint(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes one UTF-8 sequence at `i`; answers its length, or 0 when it is not well formed.
std::size_t decodeAt(std::string_view s, std::size_t i, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80 decodes
    // to 0, which is below 0x80, so it is refused.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the following bytes without a bounds check of its
    // own.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Besides overlong forms this refuses values past the end of Unicode and the surrogate halves,
    // which UTF-8 may not encode.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    out = cp;
    return len;
}

// Start of the UTF-8 sequence that ends just before `end`.
std::size_t previousStart(std::string_view s, std::size_t end) {
    // `end` must be at least 1, or this wraps around. The walk back stops four bytes before `end`,
    // the longest sequence there is, and may land on a byte that starts nothing; the caller has to
    // check by decoding.
    std::size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

std::string_view trimmedView(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        char32_t c = 0;
        const std::size_t len = decodeAt(s, begin, c);
        // A malformed byte counts as content, so trimming stops at it and leaves it in the text.
        if (len == 0 || !isWhitespaceCodePoint(c)) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const std::size_t start = previousStart(s, end);
        char32_t c = 0;
        const std::size_t len = decodeAt(s, start, c);
        // The sequence must reach exactly to `end`. For a space followed by a stray byte 80, the
        // walk back lands on the space, which decodes to length 1 where 2 is needed, so both bytes
        // stay.
        if (len != end - start || !isWhitespaceCodePoint(c)) break;
        end = start;
    }
    // A view into `s`, without a copy: it is valid as long as the caller's text is.
    return s.substr(begin, end - begin);
}

constexpr char kHexUpper[] = "0123456789ABCDEF";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string qvt_trimWhitespace(std::string_view text) { return std::string(trimmedView(text)); }

bool qvt_isBlankString(std::string_view text) {
    // The first character that is not white space settles it; no need to trim the far end too.
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t len = decodeAt(text, at, c);
        if (len == 0 || !isWhitespaceCodePoint(c)) return false;
        at += len;
    }
    return true;
}
bool qvt_isBlankString(const std::string& text) { return qvt_isBlankString(std::string_view(text)); }
bool qvt_isBlankString(const char* text) { return text == nullptr || qvt_isBlankString(std::string_view(text)); }
bool qvt_isBlankString(std::nullptr_t) { return true; }

bool qvt_isBlankString(const std::optional<std::string>& text) {
    return !text || qvt_isBlankString(std::string_view(*text));
}

bool qvt_isBlankString(const boost::json::string& text) {
    return qvt_isBlankString(std::string_view(text.data(), text.size()));
}

bool qvt_isBlankString(const boost::json::value& value) {
    if (value.is_null()) return true;
    if (const auto* s = value.if_string()) return qvt_isBlankString(*s);
    return false;
}

bool qvt_isBlankString(const boost::json::value* value) { return value == nullptr || qvt_isBlankString(*value); }

std::string qvt_md5(std::string_view text) {
    // The text ends at its first zero byte, as a C string would.
    if (const auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(), nullptr);
    static constexpr char kHexLower[] = "0123456789abcdef";
    std::string hex;
    // Two digits a byte, high half first: the byte 4F becomes "4f".
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        hex.push_back(kHexLower[digest[i] >> 4]);
        hex.push_back(kHexLower[digest[i] & 0x0F]);
    }
    return hex;
}

std::string qvt_randomStringWithLength(std::size_t length) {
    // One engine per thread, seeded at its first use there, so concurrent callers need no lock.
    // The generator is predictable from its output, so the letters suit labels and not secrets.
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> letter('A', 'Z');
    std::string out(length, 'A');
    for (auto& c : out) c = static_cast<char>(letter(engine));
    return out;
}

std::optional<std::string> qvt_jsonWithDictionary(const boost::json::value& value) {
    auto text = qvt_prettyJSON(value);
    if (!text) return std::nullopt;
    // JSON writes a line break inside a string as an escape, so the raw ones erased here are
    // layout and the content stays the same.
    std::erase_if(*text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

std::optional<std::string> qvt_jsonWithDictionary(const boost::json::object& object) {
    return qvt_jsonWithDictionary(boost::json::value(object));
}

// Works byte by byte, so a character of several bytes gives several escapes: "é" (C3 A9) becomes
// "%C3%A9". A space becomes "%20" and not "+".
std::string qvt_enCodeURL(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'';
        if (keep) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHexUpper[c >> 4]);
            out.push_back(kHexUpper[c & 0x0F]);
        }
    }
    return out;
}

std::optional<std::string> qvt_deCodeURL(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "+" is copied like other plain characters; it does not stand for a space here.
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%41" passes with i = 0 and size 3, "%4" is
        // refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // Checked on the whole result, because one escape may hold just a part of a character:
    // "%C3%A9" is valid, "%C3" alone is not.
    if (!qvt_isValidUTF8(out)) return std::nullopt;
    return out;
}

std::vector<std::string> qvt_splitString(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (;;) {
        const auto at = text.find(separator);
        // After the last separator `at` is npos, and substr then takes the whole rest. That is
        // also how a text without a separator comes back as one part.
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool qvt_isValidUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t len = decodeAt(text, i, c);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace qvt
