/*
 * Checks how hex colour texts and hex integers turn into colour components between 0 and 1. Each
 * case pairs an input with the red, green, blue and alpha expected of it. One helper compares all
 * four exactly and prints the input's label, so a failure names its case.
 */
#include "Base/Core/QVTUtils.h"
#include "Base/Core/UIColorHex.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

struct HexTextCase {
    const char* text;
    CGFloat r, g, b, a;
};

void expectColor(const UIColor& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a, const char* label) {
    EXPECT_DOUBLE_EQ(c.red(), r) << label;
    EXPECT_DOUBLE_EQ(c.green(), g) << label;
    EXPECT_DOUBLE_EQ(c.blue(), b) << label;
    EXPECT_DOUBLE_EQ(c.alpha(), a) << label;
}

TEST(ColorWithHexString, SixDigitTextsAndTheClearColourOtherwise) {
    // The length left after blanks and prefixes decides first: three or eight digits give the
    // clear colour. With six, an unreadable pair counts as 0 and alpha stays 1, so "#GG0000" is
    // opaque black.
    const HexTextCase cases[] = {
        {"#FFF", 0, 0, 0, 0},
        {" 0xff8000 ", 1, 128 / 255.0, 0, 1},
        {"#GG0000", 0, 0, 0, 1},
        {"\n#00ff00\t", 0, 1, 0, 1},
        {"0X#0000FF", 0, 0, 1, 1},
        {"ABCDEF", 0xAB / 255.0, 0xCD / 255.0, 0xEF / 255.0, 1},
        {"#ABCDEF12", 0, 0, 0, 0},
        {"#A0G0B0", 0xA0 / 255.0, 0, 0xB0 / 255.0, 1},  // "G0" reads as nothing
        {"#AG0000", 0xA / 255.0, 0, 0, 1},             // "AG" reads as its leading digit
        {"", 0, 0, 0, 0},
    };
    for (const auto& c : cases) expectColor(UIColorHex::colorWithHexString(c.text), c.r, c.g, c.b, c.a, c.text);
    expectColor(UIColorHex::colorWithHexString("#102030", 0.5), 0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0, 0.5, "alpha");
}

TEST(ColorWithHex, BytesOverTwoFiftyFive) {
    expectColor(UIColorHex::qvt_colorWithHex(0xFF8000), 1, 128 / 255.0, 0, 1, "0xFF8000");
    expectColor(QVTUtils::colorFromRGBHex(0x0000FF, 0.25), 0, 0, 1, 0.25, "0x0000FF");
    // Bits above the colour are ignored.
    expectColor(UIColorHex::qvt_colorWithHex(0xFF000000u), 0, 0, 0, 1, "high bits");
}

}  // namespace
}  // namespace qvt
