/*
 * Converts short texts: decimal digits to Chinese numerals, bytes to percent escapes, and HTML
 * entities to their characters. The functions keep no state between calls, and the language and
 * URL-decoding helpers only forward to code elsewhere. The numeral conversion is the involved one:
 * it collects one part per digit, merges zeros as it goes, then joins the parts and trims the end.
 */
#include "LiveUI/Toolkit/Category/QVTStringCategory.h"

#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"

#include <array>
#include <vector>

namespace qvt {
namespace {

constexpr std::array<std::string_view, 10> kDigitNames{"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
// Indexed by distance from the last digit: 0 is the ones place, 4 is "万", 8 is "亿". The table's
// length is also the limit on how many digits are accepted.
constexpr std::array<std::string_view, 13> kUnits{"个", "十", "百", "千", "万", "十", "百", "千",
                                                  "亿", "十", "百", "千", "兆"};

// One pass from left to right; inserted text is not searched again. `from` must not be empty, or
// the position would never advance.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const auto at = text.find(from, pos);
        if (at == std::string::npos) break;
        out.append(text, pos, at - pos);
        out.append(to);
        pos = at + from.size();
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

}  // namespace

// "101" gives the parts "一百", "零" and "一个"; joined and without the last character that is "一百零一".
// "0" gives only "零", which the trim removes, leaving the empty text.
std::string qvt_translation(std::string_view digits) {
    const std::size_t n = digits.size();
    if (n == 0 || n > kUnits.size()) return {};
    for (char c : digits)
        if (c < '0' || c > '9') return {};
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view unit = kUnits[n - 1 - i];
        const int digit = digits[i] - '0';
        if (digit != 0) {
            parts.push_back(std::string(kDigitNames[digit]) + std::string(unit));
            continue;
        }
        std::string element;
        if (unit == "万" || unit == "亿") {
            // A zero at a group unit still has to name the group, and the "零" before it is taken
            // back: "1000000" first gives "一百", "零", then becomes "一百", "万".
            if (!parts.empty() && parts.back() == "零") parts.pop_back();
            // A group of four zeros names no unit: 100000000 is "一亿", not "一亿万".
            if (parts.empty() || parts.back().ends_with("亿") || parts.back().ends_with("兆")) continue;
            element = unit;
        } else {
            element = "零";
        }
        // A run of zeros leaves a single "零", so "1001" reads "一千零一".
        if (parts.empty() || parts.back() != element) parts.push_back(std::move(element));
    }
    std::string joined;
    for (const auto& p : parts) joined += p;
    // Drop the last character (the final "个", or the "零" of a number ending in zero): one code point.
    while (!joined.empty()) {
        const auto c = static_cast<unsigned char>(joined.back());
        joined.pop_back();
        // UTF-8 continuation bytes have the form 10xxxxxx, so removal stops after the lead byte.
        // "个" is E4 B8 AA: AA and B8 go first, then E4 ends the loop.
        if ((c & 0xC0) != 0x80) break;
    }
    return joined;
}

std::string getPreferredLanguage(const QVTLiveRoomManager& manager) { return manager.getLanguageString(); }

std::string URLEncodedString(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15 below: 0xC3 becomes
        // "%C3".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::optional<std::string> URLDecodedString(std::string_view text) { return qvt_deCodeURL(text); }

std::string htmlEntityDecode(std::string_view text) {
    std::string out(text);
    replaceAll(out, "&quot;", "\"");
    replaceAll(out, "&apos;", "'");
    replaceAll(out, "&lt;", "<");
    replaceAll(out, "&gt;", ">");
    replaceAll(out, "&amp;", "&");
    return out;
}

}  // namespace qvt
