/*
 * Validates, reads and writes UTF-8 one sequence at a time. Both sanitize and next rely on decode,
 * which reports a bad sequence as length 0; they then yield U+FFFD and move on by one byte, so the
 * two split damaged input alike. The writing side is append, while utf16Length walks its text with
 * next. No state is kept between calls.
 */
#include "Platform/Graphics/Utf8.h"

namespace qvt::utf8 {

namespace {

// Length and value of the sequence at `i`, or 0 when it is not valid UTF-8.
std::size_t decode(std::string_view s, std::size_t i, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t n = 0;
    char32_t c = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to s[i + n - 1]; a sequence cut off by the end of
    // the text is invalid.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // The smallest value for each length catches overlong forms: C0 80 gives c = 0, below min =
    // 0x80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    out = c;
    return n;
}

}  // namespace

std::string sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t n = decode(text, i, c);
        if (n == 0) {
            append(out, 0xFFFD);
            // Skipping one byte, not the length the lead byte announced, keeps valid text behind
            // it: E2 41 becomes U+FFFD and then 'A'.
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// The caller keeps i below text.size(), since decode reads s[i] unchecked.
char32_t next(std::string_view text, std::size_t& i) {
    char32_t c = 0;
    const std::size_t n = decode(text, i, c);
    i += n == 0 ? 1 : n;
    return n == 0 ? 0xFFFD : c;
}

// The value is not validated here. U+20AC takes the three-byte branch and gives E2 82 AC.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::size_t utf16Length(std::string_view valid) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < valid.size();) n += units(next(valid, i));
    return n;
}

}  // namespace qvt::utf8
