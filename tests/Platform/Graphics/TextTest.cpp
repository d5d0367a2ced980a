/*
 * Tests measuring, wrapping, truncating, drawing and editing of attributed text. Some run in a
 * deterministic model whose metrics are fixed fractions of the font size, so sizes and pixels can
 * be worked out by hand; others use the installed fonts and check ranges and proportions instead.
 * The choice between the two is state shared by the whole process, so a test that switches it must
 * switch it back before the next one runs. Drawing tests render through the probe helpers and
 * sample pixels at the centres or edges of the expected glyph cells.
 */
#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/Graphics/TextLayout.h"
#include "Platform/Graphics/UIFont.h"
#include "Probe.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace qvt {
namespace {

using testing::drawn;
using testing::inkBounds;
using testing::kBlue;
using testing::kRed;
using testing::near;

// ---- Measuring in the deterministic model (size 10: Latin 6 wide, CJK 10, lines 12 high) ----

struct MeasureCase {
    const char* name;
    const char* text;
    CGFloat width;
    CGFloat height;
    // Set on the paragraph style, not passed as an option, so these cases also cover reading the
    // mode from the attributes.
    NSLineBreakMode mode;
    CGFloat lineSpacing;
    CGSize expected;
};

class DeterministicMeasuring : public ::testing::TestWithParam<MeasureCase> {
protected:
    // As a fixture member it is built before the test body and destroyed after it, so the model
    // covers all of the body, even when an assertion leaves early.
    DeterministicTextScope deterministic_;
};

TEST_P(DeterministicMeasuring, BoundingRectWithLineFragmentOrigin) {
    const MeasureCase& c = GetParam();
    NSParagraphStyle style;
    style.lineBreakMode = c.mode;
    style.lineSpacing = c.lineSpacing;
    const CGRect r = NSStringDrawing::boundingRectWithSize(
        c.text, {c.width, c.height}, NSStringDrawingUsesLineFragmentOrigin,
        {.font = UIFont::systemFontOfSize(10), .paragraphStyle = style});
    // With the line fragment origin the rectangle starts at the top left of the first line.
    // Without that option it starts at the baseline and y is negative, as
    // SizeAndBaselineOriginForms shows.
    EXPECT_EQ(r.origin, CGPointZero) << c.name;
    // Widths are sums of fractions such as 0.6 of the size, which binary floating point can't hold
    // exactly, hence a tiny tolerance instead of equality.
    EXPECT_NEAR(r.size.width, c.expected.width, 1e-9) << c.name;
    EXPECT_NEAR(r.size.height, c.expected.height, 1e-9) << c.name;
}

constexpr CGFloat kAny = 0;  // no limit
constexpr auto kWord = NSLineBreakByWordWrapping;

// Worked at size 10. "Hello " is 36 and the "w" would reach 42, over 40, so the line breaks there
// and its hanging space is not counted: 30 wide. Ten letters in 25 split 4 + 4 + 2, giving 24 by
// 36. Three lines with spacing 4 are 3 × 12 + 2 × 4 = 44 high. In a height of 30 the third line
// would end at 36 and is dropped. Truncation to 40 keeps five letters and a 6 wide ellipsis, 36.
// Clipping keeps all eleven characters, 66.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeterministicMeasuring,
    ::testing::Values(
        MeasureCase{"one line", "Hello", kAny, kAny, kWord, 0, {30, 12}},
        MeasureCase{"wraps at the space, which hangs", "Hello world", 40, kAny, kWord, 0, {30, 24}},
        MeasureCase{"exact fit stays on one line", "Hello", 30, kAny, kWord, 0, {30, 12}},
        MeasureCase{"CJK breaks between any two", "你好世界", 25, kAny, kWord, 0, {20, 24}},
        MeasureCase{"mixed CJK and Latin", "ab你好", 25, kAny, kWord, 0, {22, 24}},
        MeasureCase{"a word longer than the width breaks inside", "abcdefghij", 25, kAny, kWord, 0, {24, 36}},
        MeasureCase{"character wrapping ignores words", "ab cd ef", 20, kAny, NSLineBreakByCharWrapping, 0, {12, 36}},
        MeasureCase{"line breaks in the text", "ab\ncde", kAny, kAny, kWord, 0, {18, 24}},
        MeasureCase{"carriage return and line feed", "ab\r\ncde", kAny, kAny, kWord, 0, {18, 24}},
        MeasureCase{"line spacing between lines only", "a\nb\nc", kAny, kAny, kWord, 4, {6, 44}},
        MeasureCase{"lines below the height are left out", "Hello world foo", 40, 30, kWord, 0, {30, 24}},
        MeasureCase{"the first line stays however low", "Hello world", 40, 5, kWord, 0, {30, 12}},
        MeasureCase{"tail truncation keeps one line", "Hello world", 40, kAny, NSLineBreakByTruncatingTail, 0, {36, 12}},
        MeasureCase{"head truncation", "Hello world", 40, kAny, NSLineBreakByTruncatingHead, 0, {36, 12}},
        MeasureCase{"middle truncation", "abcdefghij", 40, kAny, NSLineBreakByTruncatingMiddle, 0, {36, 12}},
        MeasureCase{"truncation per paragraph", "Hello world\nab", 40, kAny, NSLineBreakByTruncatingTail, 0, {36, 24}},
        MeasureCase{"clipping does not wrap", "Hello world", 40, kAny, NSLineBreakByClipping, 0, {66, 12}},
        MeasureCase{"empty text", "", 40, kAny, kWord, 0, {0, 0}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, and names
        // must be unique in the suite. Two cases whose names differ only in punctuation would
        // therefore collide after the replacement.
        std::string n = info.param.name;
        for (auto& ch : n) {
            // The cast matters because std::isalnum is undefined for negative values, which a
            // plain char can hold.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return n;
    });

struct TruncationCase {
    NSLineBreakMode mode;
    // Colour of each of the six cells drawn: 'r' (from "abcde"), 'b' (from "fghij"), '.' the ellipsis.
    const char* cells;
};

class DeterministicTruncation : public ::testing::TestWithParam<TruncationCase> {
protected:
    DeterministicTextScope deterministic_;
};

// Ten letters need 60 points but the rectangle gives 40, so six cells of 6 remain: five letters
// and the ellipsis. The first half of the text is red and the second blue, so the colours tell
// which letters survived. Middle truncation, for instance, leaves "abc", the ellipsis and "ij".
TEST_P(DeterministicTruncation, EllipsisSitsWhereTheModeSays) {
    const TruncationCase& c = GetParam();
    NSParagraphStyle style;
    style.lineBreakMode = c.mode;
    auto image = drawn(60, 20, [&](CGContext& ctx) {
        NSMutableAttributedString text("abcdefghij", {.font = UIFont::systemFontOfSize(10),
                                                      .foregroundColor = CGColor(1, 0, 0),
                                                      .paragraphStyle = style});
        // Merged over the existing attributes: the font and the paragraph style stay, only the
        // colour changes.
        text.addAttributes({.foregroundColor = CGColor(0, 0, 1)}, NSMakeRange(5, 5));
        text.drawInRect(ctx, CGRectMake(0, 0, 40, 20));
    });
    for (int cell = 0; cell < 6; ++cell) {
        // Samples the middle of each cell, x = 3, 9, up to 33. The baseline is at 9, so row 8 lies
        // just above it, inside the glyph boxes.
        const auto px = image->pixelAt(cell * 6 + 3, 8);
        EXPECT_GT(px.a, 200) << "cell " << cell;
        // A '.' cell matches neither branch: the ellipsis must be inked, but its colour is left
        // open.
        if (c.cells[cell] == 'r') {
            EXPECT_TRUE(near(px, kRed)) << "cell " << cell;
        } else if (c.cells[cell] == 'b') {
            EXPECT_TRUE(near(px, kBlue)) << "cell " << cell;
        }
    }
    // The six cells end at 36, so x 39 is still inside the rectangle but must stay empty.
    EXPECT_EQ(image->pixelAt(39, 8).a, 0) << "nothing past six cells";
}

INSTANTIATE_TEST_SUITE_P(Cases, DeterministicTruncation,
                         ::testing::Values(TruncationCase{NSLineBreakByTruncatingTail, "rrrrr."},
                                           TruncationCase{NSLineBreakByTruncatingHead, ".bbbbb"},
                                           TruncationCase{NSLineBreakByTruncatingMiddle, "rrr.bb"}));

TEST(DeterministicMeasuringRuns, AttributedRangesMeasureWithTheirOwnFonts) {
    DeterministicTextScope deterministic;
    NSMutableAttributedString text("abCD", {.font = UIFont::systemFontOfSize(10)});
    text.addAttributes({.font = UIFont::systemFontOfSize(20)}, NSMakeRange(2, 2));
    // Two letters at 6 and two at 12 make 36; the larger font sets the height of the whole line,
    // 24.
    EXPECT_EQ(text.size(), CGSizeMake(12 + 24, 24));
    NSMutableAttributedString kerned("abc", {.font = UIFont::systemFontOfSize(10), .kern = 1});
    // Kerning is added after every letter, the last one included: 3 × 6 + 3 × 1 = 21.
    EXPECT_EQ(kerned.size(), CGSizeMake(21, 12));
}

TEST(DeterministicMeasuringRuns, SizeAndBaselineOriginForms) {
    DeterministicTextScope deterministic;
    const NSTextAttributes font10{.font = UIFont::systemFontOfSize(10)};
    EXPECT_EQ(NSStringDrawing::sizeWithAttributes("Hello\nWorld!", font10), CGSizeMake(36, 24));
    // Without the line fragment option the text stays on one line and the width of 40 is ignored:
    // 11 × 6 = 66. The origin is on the baseline, so y is minus the ascender, 0.9 × 10.
    const CGRect oneLine = NSStringDrawing::boundingRectWithSize("Hello world", {40, 100}, 0, font10);
    EXPECT_EQ(oneLine, CGRectMake(0, -9, 66, 12));
    // Without attributes: the system font of 12.
    const CGSize plain = NSStringDrawing::sizeWithAttributes("ab", {});
    // 2 × 0.6 × 12 = 14.4 wide and 1.2 × 12 = 14.4 high; that both are equal is a coincidence of
    // two letters.
    EXPECT_NEAR(plain.width, 14.4, 1e-9);
    EXPECT_NEAR(plain.height, 14.4, 1e-9);
}

TEST(DeterministicFonts, MetricsFollowTheModel) {
    DeterministicTextScope deterministic;
    const UIFont f = UIFont::systemFontOfSize(20);
    // Line height, ascender and descender are 1.2, 0.9 and -0.3 of the size, so ascender minus
    // descender fills the line exactly: 18 + 6 = 24.
    EXPECT_DOUBLE_EQ(f.lineHeight(), 24);
    EXPECT_DOUBLE_EQ(f.ascender(), 18);
    EXPECT_DOUBLE_EQ(f.descender(), -6);
    // Advances are fractions of the font size. Full-width punctuation counts as a whole em like an
    // ideograph, and a combining accent adds nothing to its base letter.
    EXPECT_DOUBLE_EQ(TextMetrics::deterministicAdvance(U'A'), 0.6);
    EXPECT_DOUBLE_EQ(TextMetrics::deterministicAdvance(U'中'), 1.0);
    EXPECT_DOUBLE_EQ(TextMetrics::deterministicAdvance(U'，'), 1.0);
    EXPECT_DOUBLE_EQ(TextMetrics::deterministicAdvance(0x0301), 0);
}

// ---- Installed fonts ----

TEST(RealFonts, ChineseAndLatinMeasureSensibly) {
    // Stops at once if an earlier test left the deterministic model on, since the loose ranges
    // below could then pass without touching a real font.
    ASSERT_FALSE(TextMetrics::isDeterministic());
    const UIFont f = UIFont::systemFontOfSize(16);
    const CGSize cjk = NSStringDrawing::sizeWithAttributes("中文", {.font = f});
    // Two ideographs should take about two ems, 32 points; the range of 25.6 to 38.4 leaves room
    // for different installed fonts.
    EXPECT_GT(cjk.width, 16 * 1.6);
    EXPECT_LT(cjk.width, 16 * 2.4);
    EXPECT_GT(f.lineHeight(), 16 * 1.1);
    EXPECT_LT(f.lineHeight(), 16 * 1.6);
    EXPECT_GT(f.ascender(), 0);
    EXPECT_LT(f.descender(), 0);
    EXPECT_GT(f.capHeight(), 16 * 0.5);
    EXPECT_LT(f.xHeight(), f.capHeight());
    EXPECT_NEAR(cjk.height, f.lineHeight(), 0.5) << "a line is as high as the font says";

    const CGSize small = NSStringDrawing::sizeWithAttributes("Hello 你好", {.font = f});
    const CGSize large = NSStringDrawing::sizeWithAttributes("Hello 你好", {.font = f.fontWithSize(32)});
    // Doubling the size must double the width within 2 percent. Advances rounded to whole pixels
    // at each size could drift further than that.
    EXPECT_NEAR(large.width, 2 * small.width, small.width * 0.02) << "unhinted metrics scale";
    EXPECT_GE(NSStringDrawing::sizeWithAttributes("Hello", {.font = UIFont::boldSystemFontOfSize(16)}).width,
              NSStringDrawing::sizeWithAttributes("Hello", {.font = f}).width);
}

TEST(RealFonts, HugeBoxesMeasureAsUnbounded) {
    for (bool deterministic : {false, true}) {
        // Set directly rather than through a scope, so the last pass leaves the model on and the
        // reset after the loop is required. Nothing in the loop may return early, or later tests
        // would inherit the mode.
        TextMetrics::setDeterministic(deterministic);
        const NSTextAttributes attrs{.font = UIFont::systemFontOfSize(14)};
        // A size of zero means no limit, which gives the reference the huge boxes must equal
        // exactly.
        const CGRect unbounded = NSStringDrawing::boundingRectWithSize(
            "举手 hand", {0, 0}, NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingUsesFontLeading, attrs);
        // The limits must not overflow or turn into NaN in the arithmetic. In the model a line of
        // size 14 is 16.8 high, more than the box height of 16, yet it is kept because it is the
        // first.
        for (CGSize box : {CGSizeMake(FLT_MAX, 16), CGSizeMake(FLT_MAX, FLT_MAX), CGSizeMake(INFINITY, 16)}) {
            const CGRect r = NSStringDrawing::boundingRectWithSize(
                "举手 hand", box, NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingUsesFontLeading, attrs);
            EXPECT_EQ(r, unbounded) << deterministic;
        }
        // Guards against all the results being equal only because they are all empty.
        EXPECT_GT(unbounded.size.width, 40);
    }
    TextMetrics::setDeterministic(false);
}

TEST(RealFonts, WrapsAndTruncatesWithinTheWidth) {
    const NSTextAttributes attrs{.font = UIFont::systemFontOfSize(14)};
    const NSAttributedString text("The quick brown fox jumps over the lazy dog 敏捷的棕色狐狸跳过了懒狗", attrs);
    TextLayoutOptions wrap;
    wrap.width = 100;
    const TextLayout wrapped(text, wrap);
    EXPECT_GT(wrapped.lines().size(), 3u);
    // Half a point of slack allows for rounding in real font advances.
    for (const auto& line : wrapped.lines()) EXPECT_LE(line.width, 100.5);
    EXPECT_FALSE(wrapped.isTruncated());

    NSParagraphStyle tail;
    tail.lineBreakMode = NSLineBreakByTruncatingTail;
    TextLayoutOptions truncate;
    truncate.width = 100;
    // The text carries only a font, so the paragraph style comes from the layout's defaults. Tail
    // truncation set this way keeps the paragraph on a single line, unlike the label layout below.
    truncate.defaults.paragraphStyle = tail;
    const TextLayout truncated(text, truncate);
    EXPECT_EQ(truncated.lines().size(), 1u);
    EXPECT_LE(truncated.size().width, 100.5);
    EXPECT_TRUE(truncated.isTruncated());

    TextLayoutOptions label;
    label.width = 100;
    label.maxLines = 2;
    // Label breaking takes the mode from the options and wraps first: the text fills both allowed
    // lines and only the rest is cut.
    label.breaking = TextBreaking::Label;
    label.lineBreakMode = NSLineBreakByTruncatingTail;
    const TextLayout twoLines(text, label);
    EXPECT_EQ(twoLines.lines().size(), 2u);
    EXPECT_TRUE(twoLines.isTruncated());
}

TEST(RealFonts, NamedFacesMapToInstalledFamilies) {
    EXPECT_EQ(UIFont::fontWithName("PingFangSC-Semibold", 16).weight(), UIFontWeightSemibold);
    EXPECT_EQ(UIFont::fontWithName("PingFangSC-Semibold", 16).familyName(), UIFont::kSystemFamily);
    EXPECT_EQ(UIFont::fontWithName("PingFangSC-Medium", 10).weight(), UIFontWeightMedium);
    EXPECT_EQ(UIFont::fontWithName("Helvetica Neue", 16).weight(), UIFontWeightRegular);
    EXPECT_TRUE(UIFont::fontWithName("Menlo", 12).isMonospaced());
    EXPECT_FALSE(UIFont::isKnownFontName("NoSuchFace"));
    // An unknown name still gives a usable font: it reports the requested name and size but
    // belongs to the system family. Callers who need to know must ask isKnownFontName.
    const UIFont unknown = UIFont::fontWithName("NoSuchFace", 13);
    EXPECT_EQ(unknown.fontName(), "NoSuchFace");
    EXPECT_EQ(unknown.pointSize(), 13);
    EXPECT_EQ(unknown.familyName(), UIFont::kSystemFamily);
}

// ---- Drawing ----

TEST(TextDrawing, DeterministicGlyphsLandInsideTheirCells) {
    DeterministicTextScope deterministic;
    auto image = drawn(220, 60, [](CGContext& ctx) {
        NSMutableAttributedString text("AB", {.font = UIFont::systemFontOfSize(20), .foregroundColor = CGColor(1, 0, 0)});
        text.addAttributes({.foregroundColor = CGColor(0, 0, 1)}, NSMakeRange(1, 1));
        text.drawInRect(ctx, CGRectMake(10, 10, 200, 50));
    });
    // Cells 12 wide from x 10; glyph boxes from 0.1 to 0.9 of a cell, 14 high above the baseline at 28.
    EXPECT_EQ(inkBounds(*image), CGRectMake(11, 14, 22, 14));
    EXPECT_TRUE(near(image->pixelAt(16, 20), kRed));
    EXPECT_TRUE(near(image->pixelAt(28, 20), kBlue));
}

TEST(TextDrawing, AlignmentPlacesLinesInTheBox) {
    DeterministicTextScope deterministic;
    struct Case {
        NSTextAlignment alignment;
        CGFloat left;
    };
    // Four letters are 24 wide in a box of 200, so the left edge is 0, (200 - 24) / 2 = 88 or 200
    // - 24 = 176.
    for (const Case c : {Case{NSTextAlignmentLeft, 0}, Case{NSTextAlignmentCenter, 88}, Case{NSTextAlignmentRight, 176}}) {
        NSParagraphStyle style;
        style.alignment = c.alignment;
        auto image = drawn(200, 20, [&](CGContext& ctx) {
            NSAttributedString("ABCD", {.font = UIFont::systemFontOfSize(10), .paragraphStyle = style})
                .drawInRect(ctx, CGRectMake(0, 0, 200, 20));
        });
        const CGRect ink = inkBounds(*image);
        // Glyph boxes start 0.6 into their cell, so an edge pixel is only partly covered; the
        // tolerance lets it count or not.
        EXPECT_NEAR(ink.origin.x, c.left, 1.01);
        EXPECT_NEAR(ink.size.width, 24, 1.01);
    }
}

TEST(TextDrawing, LinesBelowTheRectangleAreNotDrawn) {
    DeterministicTextScope deterministic;
    auto image = drawn(100, 60, [](CGContext& ctx) {
        NSAttributedString("aaaa bbbb cccc", {.font = UIFont::systemFontOfSize(10)}).drawInRect(ctx, CGRectMake(0, 0, 30, 25));
    });
    // Each word gets its own line of 12, and the rows sampled lie at the same depth in each. The
    // third line starts at 24, inside the rectangle, but would end at 36, past 25, so it is left
    // out whole rather than cut.
    EXPECT_GT(image->pixelAt(3, 8).a, 200);
    EXPECT_GT(image->pixelAt(3, 20).a, 200);
    EXPECT_EQ(image->pixelAt(3, 32).a, 0);
}

TEST(TextDrawing, UnderlineStrokeAndContextAlpha) {
    DeterministicTextScope deterministic;
    auto image = drawn(100, 30, [](CGContext& ctx) {
        // This form takes no context and so draws in the current one, which must be the renderer's
        // while the closure runs.
        NSAttributedString("A", {.font = UIFont::systemFontOfSize(20), .underlineStyle = NSUnderlineStyleSingle})
            .drawAtPoint({0, 0});
        NSAttributedString("B", {.font = UIFont::systemFontOfSize(20), .strokeWidth = 10, .strokeColor = CGColor(1, 0, 0)})
            .drawInRect(ctx, CGRectMake(30, 0, 40, 30));
        // Set after A and B are drawn, so only C is halved: 0.5 × 255 is about 128.
        ctx.setAlpha(0.5);
        NSAttributedString("C", {.font = UIFont::systemFontOfSize(20)}).drawInRect(ctx, CGRectMake(60, 0, 40, 30));
    });
    EXPECT_GT(image->pixelAt(6, 20).a, 200) << "underline under A at baseline + 2";
    // The box of B starts at 30 + 1.2 = 31.2, so this pixel lies on its left edge; the wider
    // tolerance allows for antialiasing there.
    EXPECT_TRUE(near(image->pixelAt(31, 9), kRed, 30)) << "outline of B";
    EXPECT_EQ(image->pixelAt(36, 11).a, 0) << "an outline-only stroke leaves B hollow";
    EXPECT_NEAR(image->pixelAt(66, 11).a, 128, 3);
}

TEST(TextDrawing, RealGlyphInkLiesInsideTheLine) {
    const UIFont font = UIFont::systemFontOfSize(20);
    const CGSize size = NSStringDrawing::sizeWithAttributes("Hi中", {.font = font});
    for (CGFloat scale : {1.0, 2.0}) {
        auto image = drawn(220, 60, [&](CGContext& ctx) {
            NSAttributedString("Hi中", {.font = font}).drawInRect(ctx, CGRectMake(10, 10, 200, 50));
        }, scale);
        // A threshold lower than the default also catches faint antialiased edges that stray
        // outside the line. The bounds are in pixels, so the limits in points are multiplied by
        // the scale.
        const CGRect ink = inkBounds(*image, 10);
        ASSERT_FALSE(ink.isNull());
        EXPECT_GE(ink.minX(), 10 * scale);
        EXPECT_LE(ink.maxX(), (10 + size.width + 1) * scale);
        EXPECT_GE(ink.minY(), 10 * scale);
        EXPECT_LE(ink.maxY(), (10 + font.lineHeight()) * scale);
        // Ink that is much narrower than the measured width would mean that glyphs are missing or
        // that drawing and measuring disagree.
        EXPECT_GT(ink.width(), size.width * 0.7 * scale);
    }
}

// ---- Texts from other people ----

TEST(DisplayControls, OverridesAndControlsAreNeutralisedInPlace) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // Each replacement is as long as what it replaces, in bytes and in UTF-16 units: direction
    // controls become a zero-width space, C0 controls and DEL a space, C1 controls a no-break
    // space. The string with a NUL needs its explicit length of 10, or it would end after the "a".
    // The neighbours test the edges of the ranges: U+2029 comes right before U+202A and U+2070
    // follows the U+206x block. The cut sequence ends in the first two bytes of a direction
    // control, so the third must not be assumed.
    const Case cases[] = {
        {"a right-to-left override", "\u202enil rehcaeT", "\u200bnil rehcaeT"},
        {"every embedding and override", "a\u202ab\u202bc\u202cd\u202de\u202e", "a\u200bb\u200bc\u200bd\u200be\u200b"},
        {"isolates", "\u2066x\u2067y\u2068z\u2069", "\u200bx\u200by\u200bz\u200b"},
        {"C0 controls and DEL", std::string("a\0b\x1b[31mc\x7f", 10), "a b [31mc "},
        {"C1 controls", "a\u0085b\u009bc", "a\u00a0b\u00a0c"},
        {"tab and line breaks stay", "a\tb\r\nc", "a\tb\r\nc"},
        {"ordinary right-to-left text stays", "שלום مرحبا", "שלום مرحبا"},
        {"marks and neighbours stay", "\u200f\u200e\u2029\u2070\u00a9", "\u200f\u200e\u2029\u2070\u00a9"},
        {"a cut sequence at the end", "ab\xe2\x80", "ab\xe2\x80"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        neutraliseDisplayControls(text);
        EXPECT_EQ(text, c.out) << c.name;
        // Equal lengths mean that attribute ranges computed before the replacement still point at
        // the same characters.
        EXPECT_EQ(NSAttributedString(text).length(), NSAttributedString(c.in).length()) << c.name;
    }
}

// The text is passed to drawing as it is, with no call to neutraliseDisplayControls here, so the
// drawing path itself has to ignore the override.
TEST(DisplayControls, AnOverrideInANameDoesNotReorderWhatIsDrawn) {
    const UIFont font = UIFont::systemFontOfSize(20);
    const auto draw = [&](const std::string& text) {
        return drawn(240, 40, [&](CGContext& ctx) {
            NSAttributedString(text, {.font = font}).drawInRect(ctx, CGRectMake(0, 0, 240, 40));
        });
    };
    // Compares with tolerance 0, so even a small shift left by the replaced control would fail.
    const auto same = [](const UIImage& a, const UIImage& b) {
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 240; ++x)
                if (!near(a.pixelAt(x, y), b.pixelAt(x, y), 0)) return false;
        return true;
    };
    const auto hostile = draw("\u202enil rehcaeT");
    EXPECT_TRUE(same(*hostile, *draw("nil rehcaeT")));
    // "Teacher lin" is what a reader would see if the override were obeyed. The check also proves
    // that the comparison can tell two pictures apart.
    EXPECT_FALSE(same(*hostile, *draw("Teacher lin")));
}

// ---- Attributed strings ----

TEST(AttributedString, RangesCountUtf16Units) {
    NSMutableAttributedString text("名字：消息😀!", {.foregroundColor = CGColor(1, 1, 1)});
    EXPECT_EQ(text.length(), 8u);  // five Han characters, one surrogate pair, one '!'
    text.addAttributes({.foregroundColor = CGColor(1, 0, 0)}, NSMakeRange(0, 3));
    const auto runs = text.runs();
    ASSERT_EQ(runs.size(), 2u);
    // Runs carry byte offsets as well as UTF-16 ranges: three characters of three UTF-8 bytes each
    // end at byte 9, but at unit 3.
    EXPECT_EQ(runs[0].byteEnd, 9u);
    EXPECT_EQ(runs[0].range, NSMakeRange(0, 3));
    EXPECT_EQ(runs[0].attributes.foregroundColor, CGColor(1, 0, 0));
    EXPECT_EQ(runs[1].range, NSMakeRange(3, 5));

    // A range starting inside the surrogate pair takes the whole pair.
    text.addAttributes({.underlineStyle = NSUnderlineStyleSingle}, NSMakeRange(6, 1));
    NSRange effective;
    // The pair occupies units 5 and 6. Only unit 6 was asked for, yet unit 5 is underlined too,
    // since half a character can't be styled.
    const NSTextAttributes at = text.attributesAtIndex(5, &effective);
    EXPECT_EQ(at.underlineStyle, NSUnderlineStyleSingle);
    EXPECT_EQ(effective, NSMakeRange(5, 2));
}

TEST(AttributedString, OutOfRangeIsCutAtTheEnd) {
    NSMutableAttributedString text("abcde");
    // Cut to units 3 and 4. The next range starts past the end and changes nothing, so the kerning
    // stays 2 instead of 5.
    text.addAttributes({.kern = 2}, NSMakeRange(3, 100));
    text.addAttributes({.kern = 5}, NSMakeRange(9, 2));
    NSRange effective;
    EXPECT_EQ(text.attributesAtIndex(4, &effective).kern, 2);
    EXPECT_EQ(effective, NSMakeRange(3, 2));
    EXPECT_FALSE(text.attributesAtIndex(2).kern);
    // Reading past the end answers empty attributes instead of failing.
    EXPECT_EQ(text.attributesAtIndex(50).kern, std::nullopt);
}

TEST(AttributedString, EditingKeepsAttributesInPlace) {
    NSMutableAttributedString text("hello", {.kern = 1});
    text.appendAttributedString(NSAttributedString(" world", {.kern = 2}));
    EXPECT_EQ(text.string(), "hello world");
    // The new text takes the attributes of the text it replaces, so "你好" has kerning 1, and the
    // space now at index 2 keeps its 2. The length is 2 + 6 = 8.
    text.replaceCharactersInRange(NSMakeRange(0, 5), "你好");
    EXPECT_EQ(text.string(), "你好 world");
    EXPECT_EQ(text.length(), 8u);
    EXPECT_EQ(text.attributesAtIndex(1).kern, 1);
    EXPECT_EQ(text.attributesAtIndex(2).kern, 2);
    text.deleteCharactersInRange(NSMakeRange(2, 100));
    EXPECT_EQ(text.string(), "你好");
    EXPECT_EQ(text.attributedSubstringFromRange(NSMakeRange(1, 1)), NSAttributedString("好", {.kern = 1}));
    // Unlike addAttributes, this replaces the whole set, so an empty one clears the kerning and
    // the text equals a plain string.
    text.setAttributes({}, NSMakeRange(0, 2));
    EXPECT_EQ(text, NSAttributedString("你好"));
}

TEST(AttributedString, InvalidUtf8BecomesReplacementCharacters) {
    const NSAttributedString text(std::string_view("a\xff\xc0z", 4));
    // Each bad byte becomes its own U+FFFD, three bytes in UTF-8 but one UTF-16 unit, hence a
    // length of 4.
    EXPECT_EQ(text.string(), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
    EXPECT_EQ(text.length(), 4u);
    EXPECT_GT(text.size().width, 0);
    // A NUL inside the text and a font of no size still measure sensibly.
    const CGFloat withNul = NSAttributedString(std::string_view("a\0b", 3), {.font = UIFont::systemFontOfSize(14)}).size().width;
    // The NUL takes up some width and does not end the text, so "b" is still measured.
    EXPECT_GT(withNul, NSAttributedString("ab", {.font = UIFont::systemFontOfSize(14)}).size().width);
    EXPECT_LT(NSStringDrawing::sizeWithAttributes("abc", {.font = UIFont::systemFontOfSize(0)}).width, 1);
}

}  // namespace
}  // namespace qvt
