/*
 * Converts colours between components in [0, 1] and packed 8-bit channels or hex text. Parsing
 * reduces each accepted form to 0xRRGGBB plus an alpha and hands it to colorWithHex, while the way
 * back rounds every component through byteOf.
 */
#include "Platform/UIKit/UIColor.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace qvt {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::uint32_t byteOf(CGFloat v) { return static_cast<std::uint32_t>(std::lround(v * 255)); }

}  // namespace

UIColor UIColor::colorWithHex(std::uint32_t rgb, CGFloat alpha) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

std::optional<UIColor> UIColor::colorWithHexString(std::string_view text, CGFloat alpha) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (text.starts_with('#')) {
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    }
    if (text.size() != 3 && text.size() != 6 && text.size() != 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        // At most eight digits get here, so the value fits in 32 bits.
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    // A short digit d stands for the pair dd, which is d * 17: F80 gives 255, 136 and 0, or
    // 0xFF8800.
    if (text.size() == 3) {
        const std::uint32_t r = (value >> 8) & 0xF, g = (value >> 4) & 0xF, b = value & 0xF;
        return colorWithHex((r * 17) << 16 | (g * 17) << 8 | (b * 17), alpha);
    }
    // The alpha in the text scales the argument: FF000080 with alpha 0.5 gives about 0.25.
    if (text.size() == 8) return colorWithHex(value >> 8, (value & 0xFF) / 255.0 * alpha);
    return colorWithHex(value, alpha);
}

std::uint32_t UIColor::rgbHex() const { return byteOf(r_) << 16 | byteOf(g_) << 8 | byteOf(b_); }

std::string UIColor::hexString() const {
    char buf[16];
    // Opacity is judged after rounding, so an alpha of 0.999 still gives the six-digit form.
    if (byteOf(a_) == 255) {
        std::snprintf(buf, sizeof buf, "#%06X", rgbHex());
    } else {
        std::snprintf(buf, sizeof buf, "#%06X%02X", rgbHex(), byteOf(a_));
    }
    return buf;
}

bool operator==(const UIColor& x, const UIColor& y) {
    // Neighbouring bytes differ by 1/255, about twice this, and stay distinct.
    constexpr CGFloat eps = 1.0 / 512;
    return std::abs(x.r_ - y.r_) < eps && std::abs(x.g_ - y.g_) < eps && std::abs(x.b_ - y.b_) < eps &&
           std::abs(x.a_ - y.a_) < eps;
}

}  // namespace qvt
