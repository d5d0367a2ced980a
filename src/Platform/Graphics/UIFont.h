#pragma once

#include "Platform/Graphics/Geometry.h"

#include <string>
#include <string_view>

namespace qvt {

// Stroke weights as the platform numbers them (regular is 0, bold 0.4).
using UIFontWeight = CGFloat;
inline constexpr UIFontWeight UIFontWeightUltraLight = -0.8;
inline constexpr UIFontWeight UIFontWeightThin = -0.6;
inline constexpr UIFontWeight UIFontWeightLight = -0.4;
inline constexpr UIFontWeight UIFontWeightRegular = 0;
inline constexpr UIFontWeight UIFontWeightMedium = 0.23;
inline constexpr UIFontWeight UIFontWeightSemibold = 0.3;
inline constexpr UIFontWeight UIFontWeightBold = 0.4;
inline constexpr UIFontWeight UIFontWeightHeavy = 0.56;
inline constexpr UIFontWeight UIFontWeightBlack = 0.62;

// A typeface at a size. The system font and the named faces the screens ask for ("PingFangSC-Semibold",
// "Helvetica Neue", …) map to installed families: Noto Sans CJK SC, which covers Latin and Chinese, at the
// named weight; monospaced names to DejaVu Sans Mono. An unknown name gives the system font at that size
// (keeping the asked name).
//
// Metrics come from the installed fonts, unless the deterministic metrics mode is on (see TextMetrics).
class UIFont {
public:
    UIFont() : UIFont(systemFontOfSize(17)) {}

    static UIFont systemFontOfSize(CGFloat size);
    static UIFont systemFontOfSize(CGFloat size, UIFontWeight weight);
    static UIFont boldSystemFontOfSize(CGFloat size);
    static UIFont italicSystemFontOfSize(CGFloat size);
    static UIFont monospacedSystemFontOfSize(CGFloat size, UIFontWeight weight);
    static UIFont fontWithName(std::string_view name, CGFloat size);
    // Whether a name maps to an installed family of its own (not to the fallback).
    static bool isKnownFontName(std::string_view name);
    // 17 points, as labels start.
    static CGFloat labelFontSize() { return 17; }
    static CGFloat systemFontSize() { return 14; }
    static CGFloat buttonFontSize() { return 18; }

    UIFont fontWithSize(CGFloat size) const;

    const std::string& fontName() const { return fontName_; }
    // The installed family drawing uses.
    const std::string& familyName() const { return family_; }
    CGFloat pointSize() const { return size_; }
    UIFontWeight weight() const { return weight_; }
    bool isItalic() const { return italic_; }
    bool isMonospaced() const { return family_ == kMonospacedFamily; }

    // Distance from the baseline to the top of the tallest glyphs (positive) and to the bottom of the
    // lowest (negative), and the height of one line.
    CGFloat ascender() const;
    CGFloat descender() const;
    CGFloat lineHeight() const;
    CGFloat leading() const { return 0; }
    CGFloat capHeight() const;
    CGFloat xHeight() const;

    friend bool operator==(const UIFont&, const UIFont&) = default;

    static constexpr const char* kSystemFamily = "Noto Sans CJK SC";
    static constexpr const char* kMonospacedFamily = "DejaVu Sans Mono";

private:
    UIFont(std::string name, std::string family, CGFloat size, UIFontWeight weight, bool italic);

    std::string fontName_;
    std::string family_;
    CGFloat size_ = 17;
    UIFontWeight weight_ = UIFontWeightRegular;
    bool italic_ = false;
};

// Process-wide switch between measuring with the installed fonts and a deterministic model that frame
// tests can rely on on any machine. In the deterministic mode every glyph advances 0.6 × the font size,
// except East Asian wide characters (Han, kana, Hangul, full-width forms), which advance 1.0 × the size,
// and combining marks and zero-width characters, which advance nothing; a line is 1.2 × the size high,
// the ascender is 0.9 × and the descender −0.3 × the size, and glyphs draw as filled boxes.
class TextMetrics {
public:
    static void setDeterministic(bool on);
    static bool isDeterministic();
    // The advance of one character in the deterministic model, in units of the font size.
    static CGFloat deterministicAdvance(char32_t c);
};

// Turns the deterministic mode on for a scope (a test) and restores the previous mode after it.
class DeterministicTextScope {
public:
    DeterministicTextScope() : previous_(TextMetrics::isDeterministic()) { TextMetrics::setDeterministic(true); }
    ~DeterministicTextScope() { TextMetrics::setDeterministic(previous_); }
    DeterministicTextScope(const DeterministicTextScope&) = delete;
    DeterministicTextScope& operator=(const DeterministicTextScope&) = delete;

private:
    bool previous_;
};

}  // namespace qvt
