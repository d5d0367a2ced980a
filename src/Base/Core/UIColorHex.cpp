/*
 * Makes colours from a packed number or from a text of six hexadecimal digits, scaling the bytes
 * from 0..255 to 0..1. The text form normalises first, trimming and upper-casing, so that the
 * prefix tests and the digit reader need to know one case; input of an unfit length gives the
 * clear colour.
 */
#include "Base/Core/UIColorHex.h"

#include "Base/Core/QVTUtils.h"

#include <string>

namespace qvt {

namespace {

bool isSpaceOrNewline(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A scanner's reading of a hexadecimal pair: leading blanks skipped, then as many digits as there are.
int readPair(std::string_view pair) {
    std::size_t i = 0;
    while (i < pair.size() && isSpaceOrNewline(pair[i])) ++i;
    int value = 0;
    for (; i < pair.size(); ++i) {
        const int d = hexDigit(pair[i]);
        // The digits before the first bad character still count: "1G" reads as 1, "G1" as 0.
        if (d < 0) break;
        value = value * 16 + d;
    }
    return value;
}

}  // namespace

UIColor UIColorHex::qvt_colorWithHex(std::uint32_t rgb, CGFloat alpha) {
    // 0xFF8000 gives red 1, green 128 / 255 (about 0.5) and blue 0. Bits above the low 24 are
    // ignored.
    return UIColor(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

UIColor QVTUtils::colorFromRGBHex(std::uint32_t rgb, CGFloat alpha) { return UIColorHex::qvt_colorWithHex(rgb, alpha); }

UIColor UIColorHex::colorWithHexString(std::string_view text, CGFloat alpha) {
    while (!text.empty() && isSpaceOrNewline(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpaceOrNewline(text.back())) text.remove_suffix(1);
    std::string s(text);
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Measured with the prefix still on, so "#12345" passes here and is refused by the second
    // length test.
    if (s.size() < 6) return UIColor::clearColor();
    std::string_view rest(s);
    if (rest.starts_with("0X")) rest.remove_prefix(2);
    if (rest.starts_with("#")) rest.remove_prefix(1);
    if (rest.size() != 6) return UIColor::clearColor();
    return UIColor(readPair(rest.substr(0, 2)) / 255.0, readPair(rest.substr(2, 2)) / 255.0,
                   readPair(rest.substr(4, 2)) / 255.0, alpha);
}

}  // namespace qvt
