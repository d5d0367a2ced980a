#pragma once

#include "Platform/Graphics/Geometry.h"

#include <concepts>
#include <cstdint>

namespace qvt {

// A colour as drawing code hands it to a context: sRGB components with alpha, each in [0, 1]. Any colour
// type that answers red(), green(), blue() and alpha() converts to it, so screens pass their own colours
// straight to the drawing calls.
struct CGColor {
    CGFloat r = 0, g = 0, b = 0, a = 0;

    constexpr CGColor() = default;
    constexpr CGColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha = 1)
        : r(clamp(red)), g(clamp(green)), b(clamp(blue)), a(clamp(alpha)) {}
    template <class C>
        requires requires(const C& c) {
            { c.red() } -> std::convertible_to<CGFloat>;
            { c.green() } -> std::convertible_to<CGFloat>;
            { c.blue() } -> std::convertible_to<CGFloat>;
            { c.alpha() } -> std::convertible_to<CGFloat>;
        }
    constexpr CGColor(const C& c) : CGColor(c.red(), c.green(), c.blue(), c.alpha()) {}  // NOLINT: implicit on purpose

    static constexpr CGColor gray(CGFloat white, CGFloat alpha = 1) { return {white, white, white, alpha}; }
    static constexpr CGColor hex(std::uint32_t rgb, CGFloat alpha = 1) {
        return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
    }
    static constexpr CGColor clear() { return {0, 0, 0, 0}; }
    static constexpr CGColor black() { return {0, 0, 0, 1}; }
    static constexpr CGColor white() { return {1, 1, 1, 1}; }

    constexpr CGFloat red() const { return r; }
    constexpr CGFloat green() const { return g; }
    constexpr CGFloat blue() const { return b; }
    constexpr CGFloat alpha() const { return a; }
    constexpr CGColor withAlpha(CGFloat alpha) const { return {r, g, b, alpha}; }
    constexpr bool isClear() const { return a <= 0; }

    friend constexpr bool operator==(const CGColor&, const CGColor&) = default;

private:
    static constexpr CGFloat clamp(CGFloat v) { return !(v > 0) ? 0 : (v > 1 ? 1 : v); }
};

}  // namespace qvt
