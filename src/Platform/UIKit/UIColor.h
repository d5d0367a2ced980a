#pragma once

#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

// An sRGB colour with alpha, each component in [0, 1]. A plain value: screens compare colours by value.
class UIColor {
public:
    constexpr UIColor() = default;
    constexpr UIColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a = 1) : r_(clamp(r)), g_(clamp(g)), b_(clamp(b)), a_(clamp(a)) {}

    static UIColor colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) { return {red, green, blue, alpha}; }
    static UIColor colorWithWhite(CGFloat white, CGFloat alpha) { return {white, white, white, alpha}; }
    // 0xRRGGBB with a separate alpha, as the screens write their colours.
    static UIColor colorWithHex(std::uint32_t rgb, CGFloat alpha = 1);
    // "#RRGGBB", "RRGGBB", "0xRRGGBB", "#RGB", "#RRGGBBAA" (and without the '#'). Answers nothing for
    // text that is not one of these.
    static std::optional<UIColor> colorWithHexString(std::string_view text, CGFloat alpha = 1);

    static UIColor blackColor() { return {0, 0, 0, 1}; }
    static UIColor darkGrayColor() { return colorWithWhite(1.0 / 3, 1); }
    static UIColor lightGrayColor() { return colorWithWhite(2.0 / 3, 1); }
    static UIColor whiteColor() { return {1, 1, 1, 1}; }
    static UIColor grayColor() { return colorWithWhite(0.5, 1); }
    static UIColor redColor() { return {1, 0, 0, 1}; }
    static UIColor greenColor() { return {0, 1, 0, 1}; }
    static UIColor blueColor() { return {0, 0, 1, 1}; }
    static UIColor cyanColor() { return {0, 1, 1, 1}; }
    static UIColor yellowColor() { return {1, 1, 0, 1}; }
    static UIColor magentaColor() { return {1, 0, 1, 1}; }
    static UIColor orangeColor() { return {1, 0.5, 0, 1}; }
    static UIColor purpleColor() { return {0.5, 0, 0.5, 1}; }
    static UIColor brownColor() { return {0.6, 0.4, 0.2, 1}; }
    static UIColor clearColor() { return {0, 0, 0, 0}; }

    UIColor colorWithAlphaComponent(CGFloat alpha) const { return {r_, g_, b_, alpha}; }

    CGFloat red() const { return r_; }
    CGFloat green() const { return g_; }
    CGFloat blue() const { return b_; }
    CGFloat alpha() const { return a_; }
    // Components rounded to 0…255.
    std::uint32_t rgbHex() const;
    // "#RRGGBB", or "#RRGGBBAA" when not opaque.
    std::string hexString() const;
    bool isClear() const { return a_ <= 0; }

    // Componentwise equal within 1/512 (colours built from 8-bit hex values compare equal).
    friend bool operator==(const UIColor& x, const UIColor& y);

private:
    static constexpr CGFloat clamp(CGFloat v) { return !(v > 0) ? 0 : (v > 1 ? 1 : v); }
    CGFloat r_ = 0, g_ = 0, b_ = 0, a_ = 0;
};

}  // namespace qvt
