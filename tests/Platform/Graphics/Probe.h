/*
 * Helpers that let tests judge drawing by its pixels. A test draws through a closure on a
 * transparent bitmap, then samples the returned image, compares colours with a tolerance or asks
 * where ink fell. Drawing is in points and reading back is in pixels, so coordinates agree only at
 * scale 1.
 */
#pragma once

#include "Platform/Graphics/UIGraphics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>

namespace qvt::testing {

// Draws on a transparent bitmap of w × h points at `scale` and answers the picture.
inline std::shared_ptr<UIImage> drawn(CGFloat w, CGFloat h, const std::function<void(CGContext&)>& draw, CGFloat scale = 1) {
    UIGraphicsImageRendererFormat format;
    format.scale = scale;
    return UIGraphicsImageRenderer({w, h}, format).imageWithActions([&](UIGraphicsImageRendererContext& c) {
        draw(c.CGContext());
    });
}

// The tolerance is inclusive and applies to each channel alone: by default 247 matches 255, 246
// does not.
inline bool near(const UIImage::Pixel& p, const UIImage::Pixel& q, int tolerance = 8) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance &&
           std::abs(p.a - q.a) <= tolerance;
}

inline constexpr UIImage::Pixel kClear{0, 0, 0, 0};
inline constexpr UIImage::Pixel kRed{255, 0, 0, 255};
inline constexpr UIImage::Pixel kGreen{0, 255, 0, 255};
inline constexpr UIImage::Pixel kBlue{0, 0, 255, 255};
inline constexpr UIImage::Pixel kBlack{0, 0, 0, 255};
inline constexpr UIImage::Pixel kWhite{255, 255, 255, 255};

// Whether any pixel of the rectangle (in pixels) has alpha above `minAlpha`.
inline bool anyInk(const UIImage& image, int x0, int y0, int x1, int y1, int minAlpha = 40) {
    // The right and bottom edges are exclusive, and an empty rectangle has no ink.
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (image.pixelAt(x, y).a > minAlpha) return true;
        }
    }
    return false;
}

// The smallest rectangle (in pixels) holding every pixel with alpha above `minAlpha`; null when none.
inline CGRect inkBounds(const UIImage& image, int minAlpha = 40) {
    // The bounds start inverted, so the first inked pixel sets all four.
    int x0 = image.pixelWidth(), y0 = image.pixelHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            if (image.pixelAt(x, y).a > minAlpha) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0) return CGRect::null();
    // Both ends are inclusive, hence the + 1: columns 11 to 32 are 22 wide.
    return CGRectMake(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

}  // namespace qvt::testing

namespace qvt {
// Declared in qvt, beside the type, so that GoogleTest finds it by argument-dependent lookup.
inline std::ostream& operator<<(std::ostream& os, const UIImage::Pixel& p) {
    return os << "rgba(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}
inline std::ostream& operator<<(std::ostream& os, const CGRect& r) {
    return os << "{" << r.origin.x << "," << r.origin.y << "," << r.size.width << "," << r.size.height << "}";
}
}  // namespace qvt
