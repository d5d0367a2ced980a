/*
 * Checks a drawing context by painting small pictures and looking at chosen pixels. Most tests
 * pass a painter to drawn(), get the finished image back and compare pixels that lie well inside
 * or well outside the expected shape, so that smoothed edges do not decide the result. Coordinates
 * start at the top left with y growing downwards. Settings such as colour, clip, shadow and
 * transform belong to a state that is saved and restored, and several tests check what comes back.
 * The image tests also cover the scaled copies a picture keeps, and the last test covers a
 * display's back buffer directly through Cairo.
 */
#include "Platform/Graphics/CGContext.h"
#include "Platform/Graphics/UIGraphics.h"
#include "Probe.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <limits>
#include <numbers>

namespace qvt {
namespace {

using testing::anyInk;
using testing::drawn;
using testing::kBlack;
using testing::kBlue;
using testing::kClear;
using testing::kGreen;
using testing::kRed;
using testing::near;

constexpr CGFloat kPi = std::numbers::pi;

// Angles are in radians. Each case names one point that must be painted and one on the same circle
// that must not, so an arc that takes the wrong way round fails on both.
struct ArcCase {
    const char* name;
    CGFloat start, end;
    int clockwise;
    CGPoint inked;   // on the arc
    CGPoint empty;   // on the circle, but not on the arc
};

class ArcDirection : public ::testing::TestWithParam<ArcCase> {};

// Angles grow towards +y (down); the clockwise flag walks them downwards, as the platform's context does
// inside a view.
TEST_P(ArcDirection, StrokesOnlyTheSweptSide) {
    const ArcCase& c = GetParam();
    auto image = drawn(100, 100, [&](CGContext& ctx) {
        ctx.setStrokeColorWithColor(CGColor(1, 0, 0));
        // The stroke covers radius 37 to 43. At 45° the circle passes 40 × 0.707 = 28.3 points
        // from the centre on each axis, which is why the probes sit at 78 and 21.
        ctx.setLineWidth(6);
        ctx.addArc(50, 50, 40, c.start, c.end, c.clockwise);
        ctx.strokePath();
    });
    EXPECT_TRUE(near(image->pixelAt(int(c.inked.x), int(c.inked.y)), kRed, 30)) << c.name;
    EXPECT_EQ(image->pixelAt(int(c.empty.x), int(c.empty.y)).a, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArcDirection,
    ::testing::Values(
        // 0 → 90° with increasing angles: the lower right quarter on screen.
        ArcCase{"increasing", 0, kPi / 2, 0, {78, 78}, {21, 21}},
        // The same ends walked the other way: three quarters through the top and the left.
        ArcCase{"decreasing", 0, kPi / 2, 1, {21, 21}, {78, 78}},
        // The compass's arc for a start of 0° and a sweep of +90°: from 360° to 270° with the flag set,
        // which on screen runs counter-clockwise from the positive x axis into the upper right quarter.
        ArcCase{"compass sweep", 2 * kPi, 1.5 * kPi, 1, {78, 21}, {78, 78}},
        // A negative sweep runs the other way: from 360° to 450° without the flag, the lower right quarter.
        ArcCase{"compass negative sweep", 2 * kPi, 2.5 * kPi, 0, {78, 78}, {78, 21}}),
    [](const auto& info) {
        // GoogleTest allows just letters, digits and underscores in these names, so "compass
        // sweep" becomes "compass_sweep".
        std::string n = info.param.name;
        for (auto& ch : n) {
            if (ch == ' ') ch = '_';
        }
        return n;
    });

TEST(CGContextArc, TangentArcRoundsTheCornerInsideBothLines) {
    auto image = drawn(100, 100, [](CGContext& ctx) {
        ctx.setStrokeColorWithColor(CGColor(1, 0, 0));
        ctx.setLineWidth(4);
        ctx.moveToPoint(10, 10);
        // The corner is at (90, 10). With radius 30 the arc leaves the top edge at (60, 10) and
        // meets the right edge at (90, 40). The call also has to draw the straight piece from (10,
        // 10) to the arc's start, which the first check looks for.
        ctx.addArcToPoint(90, 10, 90, 90, 30);
        ctx.addLineToPoint(90, 90);
        ctx.strokePath();
    });
    EXPECT_TRUE(anyInk(*image, 40, 8, 50, 12)) << "straight part of the top edge";
    EXPECT_FALSE(anyInk(*image, 85, 5, 95, 15)) << "the sharp corner is cut";
    // The arc's midpoint lies on the circle of radius 30 about (60, 40), towards the corner.
    EXPECT_TRUE(anyInk(*image, 79, 17, 84, 23));
}

// A column that must lie in a dash and one that must lie in a gap, for a line that starts at x =
// 0.
struct DashCase {
    CGFloat phase;
    int inkedX, emptyX;
};

class DashPhase : public ::testing::TestWithParam<DashCase> {};

TEST_P(DashPhase, StartsThatFarIntoThePattern) {
    const DashCase& c = GetParam();
    auto image = drawn(100, 20, [&](CGContext& ctx) {
        ctx.setStrokeColorWithColor(CGColor(0, 0, 1));
        ctx.setLineWidth(4);
        // Ten points on, ten off, so the pattern repeats every 20.
        const CGFloat lengths[] = {10, 10};
        ctx.setLineDash(c.phase, lengths, 2);
        ctx.moveToPoint(0, 10);
        ctx.addLineToPoint(100, 10);
        ctx.strokePath();
    });
    EXPECT_TRUE(near(image->pixelAt(c.inkedX, 10), kBlue)) << "phase " << c.phase;
    EXPECT_EQ(image->pixelAt(c.emptyX, 10).a, 0) << "phase " << c.phase;
}

// With phase 5 the first dash has 5 points left: ink to 5, gap to 15, ink to 25. Phase 10 starts
// with a whole gap. Phase 25 is one full repeat plus 5, so it looks like phase 5.
INSTANTIATE_TEST_SUITE_P(Cases, DashPhase,
                         ::testing::Values(DashCase{0, 5, 15}, DashCase{5, 2, 10}, DashCase{5, 20, 8},
                                           DashCase{10, 15, 5}, DashCase{25, 20, 10}));

TEST(CGContextDash, InvalidPatternsDrawSolidAndLeaveTheContextUsable) {
    // Cairo puts a drawing context into a lasting error state for a negative length or for lengths
    // that are all zero, and nothing more would be drawn. Such patterns must therefore be caught
    // before they get there.
    const CGFloat negative[] = {4, -2};
    const CGFloat zeros[] = {0, 0};
    for (const CGFloat* lengths : {negative, zeros}) {
        auto image = drawn(40, 10, [&](CGContext& ctx) {
            ctx.setStrokeColorWithColor(CGColor(0, 0, 1));
            ctx.setLineWidth(4);
            ctx.setLineDash(0, lengths, 2);
            ctx.moveToPoint(0, 5);
            ctx.addLineToPoint(40, 5);
            ctx.strokePath();
        });
        // Several columns are probed because a solid line has to have ink at each of them,
        // wherever a dash pattern might have left a gap.
        for (int x : {1, 7, 13, 19, 35}) EXPECT_TRUE(near(image->pixelAt(x, 5), kBlue)) << x;
    }
}

// The two flags tell the three caps apart: ink just beyond the line's end, and ink in the corner
// beyond it.
struct CapCase {
    CGLineCap cap;
    bool inkBeforeEnd, inkAtCorner;
};

class LineCaps : public ::testing::TestWithParam<CapCase> {};

TEST_P(LineCaps, ShapeTheEnds) {
    const CapCase& c = GetParam();
    auto image = drawn(100, 20, [&](CGContext& ctx) {
        ctx.setStrokeColorWithColor(CGColor(0, 0, 0));
        // The line starts at x = 20 and half the width is 5, so a cap can reach back to x = 15.
        // Pixel (16, 10) is then inside a round or square cap, while (15, 5) is inside the square
        // one alone.
        ctx.setLineWidth(10);
        ctx.setLineCap(c.cap);
        ctx.moveToPoint(20, 10);
        ctx.addLineToPoint(80, 10);
        ctx.strokePath();
    });
    EXPECT_EQ(image->pixelAt(16, 10).a > 128, c.inkBeforeEnd);
    EXPECT_EQ(image->pixelAt(15, 5).a > 128, c.inkAtCorner);
    EXPECT_TRUE(near(image->pixelAt(50, 10), kBlack));
}

INSTANTIATE_TEST_SUITE_P(Cases, LineCaps,
                         ::testing::Values(CapCase{kCGLineCapButt, false, false}, CapCase{kCGLineCapRound, true, false},
                                           CapCase{kCGLineCapSquare, true, true}));

// The corner's half angle has a tangent of 40/70, about 29.7°, so the miter is 1 / sin 29.7° ≈
// 2.02 line widths long. A limit of 10 allows that; 1.5 does not and the corner is bevelled.
TEST(CGContextJoin, MiterLimitBevelsSharpCorners) {
    auto sharp = [](CGFloat limit) {
        return drawn(100, 100, [&](CGContext& ctx) {
            ctx.setLineWidth(10);
            ctx.setLineJoin(kCGLineJoinMiter);
            ctx.setMiterLimit(limit);
            ctx.moveToPoint(10, 90);
            ctx.addLineToPoint(50, 20);
            ctx.addLineToPoint(90, 90);
            ctx.strokePath();
        });
    };
    // The miter tip reaches about 10 points above the corner; a low limit cuts it off.
    EXPECT_TRUE(anyInk(*sharp(10), 48, 9, 52, 12));
    EXPECT_FALSE(anyInk(*sharp(1.5), 48, 9, 52, 12));
}

TEST(CGContextClip, RoundedRectangleCutsTheCorners) {
    auto image = drawn(100, 100, [](CGContext& ctx) {
        // The corner's circle is centred at (30, 30). Pixel (2, 2) is about 39 away and is cut,
        // while (12, 12) is about 25 away and stays.
        ctx.addRoundedRect(CGRectMake(0, 0, 100, 100), 30);
        // Clipping also uses up the path, so the fill below paints its own rectangle, limited by
        // the clip.
        ctx.clip();
        ctx.setFillColorWithColor(CGColor(1, 0, 0));
        ctx.fillRect(CGRectMake(0, 0, 100, 100));
    });
    EXPECT_EQ(image->pixelAt(2, 2).a, 0);
    EXPECT_EQ(image->pixelAt(97, 97).a, 0);
    EXPECT_TRUE(near(image->pixelAt(50, 50), kRed));
    EXPECT_TRUE(near(image->pixelAt(50, 1), kRed));
    EXPECT_TRUE(near(image->pixelAt(12, 12), kRed));
}

TEST(CGContextClip, RestoringTheStateLiftsTheClip) {
    auto image = drawn(40, 20, [](CGContext& ctx) {
        ctx.saveGState();
        ctx.clipToRect(CGRectMake(0, 0, 20, 20));
        ctx.setFillColorWithColor(CGColor(1, 0, 0));
        // Asks for the full width of 40, but the clip lets just the left 20 through, which leaves
        // column 25 empty.
        ctx.fillRect(CGRectMake(0, 0, 40, 20));
        ctx.restoreGState();
        // Colours are part of the state too: black again.
        ctx.fillRect(CGRectMake(30, 0, 10, 20));
    });
    EXPECT_TRUE(near(image->pixelAt(10, 10), kRed));
    EXPECT_EQ(image->pixelAt(25, 10).a, 0);
    EXPECT_TRUE(near(image->pixelAt(35, 10), kBlack));
}

TEST(CGContextFill, EvenOddLeavesTheInnerRingEmptyNonZeroFillsIt) {
    auto rings = [](bool evenOdd) {
        return drawn(100, 100, [&](CGContext& ctx) {
            // Both rectangles run the same way round, so the inner area has a winding count of 2.
            // That is not zero, so fillPath() paints it; it is even, so eoFillPath() leaves it
            // out.
            ctx.addRect(CGRectMake(10, 10, 80, 80));
            ctx.addRect(CGRectMake(30, 30, 40, 40));
            ctx.setFillColorWithColor(CGColor(0, 1, 0));
            evenOdd ? ctx.eoFillPath() : ctx.fillPath();
        });
    };
    EXPECT_TRUE(near(rings(false)->pixelAt(50, 50), kGreen));
    EXPECT_EQ(rings(true)->pixelAt(50, 50).a, 0);
    EXPECT_TRUE(near(rings(true)->pixelAt(20, 20), kGreen));
}

TEST(CGContextTransform, RotationAndTranslationPlaceTheShape) {
    auto image = drawn(100, 100, [](CGContext& ctx) {
        ctx.saveGState();
        ctx.translateCTM(50, 50);
        // The order matters: the rotation is applied after the move, so it turns about (50, 50)
        // and not about the image's corner. A quarter turn takes +x to +y, so the local corner
        // (30, 10) lands at (40, 80).
        ctx.rotateCTM(kPi / 2);
        ctx.setFillColorWithColor(CGColor(1, 0, 0));
        ctx.fillRect(CGRectMake(0, 0, 30, 10));  // turns into x 40…50, y 50…80
        ctx.restoreGState();
        // Relies on the restore above: with the old move and turn still in force the blue square
        // would land elsewhere.
        ctx.scaleCTM(2, 2);
        ctx.setFillColorWithColor(CGColor(0, 0, 1));
        ctx.fillRect(CGRectMake(2, 2, 5, 5));  // x and y 4…14
    });
    EXPECT_TRUE(near(image->pixelAt(45, 65), kRed));
    EXPECT_EQ(image->pixelAt(60, 55).a, 0);
    EXPECT_TRUE(near(image->pixelAt(12, 12), kBlue));
    EXPECT_EQ(image->pixelAt(16, 16).a, 0);
}

TEST(CGContextTransform, CTMLeavesTheBaseScaleOut) {
    // At scale 3 the surface behind this context is 30 pixels wide for 10 points. Callers work in
    // points, so the matrix they see must start as the identity and not as a scale of 3.
    UIGraphicsBeginImageContextWithOptions({10, 10}, false, 3);
    CGContext* ctx = UIGraphicsGetCurrentContext();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->getCTM(), CGAffineTransformIdentity);
    ctx->translateCTM(2, 3);
    EXPECT_EQ(ctx->getCTM(), CGAffineTransform::translation(2, 3));
    // Matches the begin above. Without it this context would stay the current one for whatever
    // runs next in the process, and ctx must not be used after it.
    UIGraphicsEndImageContext();
}

TEST(CGContextTransform, ZeroScalePaintsNothingUntilRestored) {
    auto image = drawn(20, 20, [](CGContext& ctx) {
        ctx.saveGState();
        // A scale of 0 cannot be inverted, and Cairo answers such a matrix with an error that
        // would end all further drawing. The context has to paint nothing here and yet work
        // normally once the state is restored.
        ctx.scaleCTM(0, 1);
        ctx.setFillColorWithColor(CGColor(1, 0, 0));
        ctx.fillRect(CGRectMake(0, 0, 20, 10));
        ctx.restoreGState();
        ctx.restoreGState();  // unmatched: ignored
        // A point that is not a number must be dropped without spoiling the path or the fill that
        // follows.
        ctx.moveToPoint(std::numeric_limits<CGFloat>::quiet_NaN(), 0);
        ctx.setFillColorWithColor(CGColor(0, 0, 1));
        ctx.fillRect(CGRectMake(0, 10, 20, 10));
    });
    EXPECT_EQ(image->pixelAt(10, 5).a, 0);
    EXPECT_TRUE(near(image->pixelAt(10, 15), kBlue));
}

// before and after say whether the end colours are expected to continue beyond the gradient's
// first and last point.
struct GradientCase {
    CGGradientDrawingOptions options;
    bool before, after;
};

class LinearGradient : public ::testing::TestWithParam<GradientCase> {};

TEST_P(LinearGradient, RunsFromStartToEndColourAndExtendsOnlyAsAsked) {
    const GradientCase& c = GetParam();
    auto image = drawn(100, 10, [&](CGContext& ctx) {
        // Two stops of four numbers each, red, green, blue and alpha: opaque red at 0 and opaque
        // blue at 1.
        const CGFloat components[] = {1, 0, 0, 1, 0, 0, 1, 1};
        const CGFloat locations[] = {0, 1};
        ctx.drawLinearGradient(CGGradient::withColorComponents(components, locations, 2), {10, 0}, {90, 0}, c.options);
    });
    EXPECT_TRUE(near(image->pixelAt(10, 5), kRed, 12));
    EXPECT_TRUE(near(image->pixelAt(89, 5), kBlue, 12));
    const auto mid = image->pixelAt(50, 5);
    // Column 50 is halfway between 10 and 90, so red and blue each stand at about half of 255.
    EXPECT_NEAR(mid.r, 128, 12);
    EXPECT_NEAR(mid.b, 128, 12);
    // Columns 4 and 95 lie outside the run from 10 to 90. Each is checked twice, for the end
    // colour and for being empty, so a faded in-between colour cannot pass.
    EXPECT_EQ(near(image->pixelAt(4, 5), kRed, 12), c.before);
    EXPECT_EQ(image->pixelAt(4, 5).a == 0, !c.before);
    EXPECT_EQ(near(image->pixelAt(95, 5), kBlue, 12), c.after);
    EXPECT_EQ(image->pixelAt(95, 5).a == 0, !c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinearGradient,
                         ::testing::Values(GradientCase{0, false, false},
                                           GradientCase{kCGGradientDrawsBeforeStartLocation, true, false},
                                           GradientCase{kCGGradientDrawsAfterEndLocation, false, true},
                                           GradientCase{kCGGradientDrawsBeforeStartLocation |
                                                            kCGGradientDrawsAfterEndLocation,
                                                        true, true}));

TEST(CGContextGradient, RadialRunsOutwardFromTheStartCircle) {
    auto image = drawn(100, 100, [](CGContext& ctx) {
        // The start circle has radius 0, so red begins at the centre. Column 89 is just inside the
        // outer radius of 40, and column 95 is beyond it, where options of 0 paint nothing.
        ctx.drawRadialGradient(CGGradient::withColors({CGColor(1, 0, 0), CGColor(0, 0, 1)}), {50, 50}, 0, {50, 50}, 40, 0);
    });
    EXPECT_TRUE(near(image->pixelAt(50, 50), kRed, 12));
    EXPECT_TRUE(near(image->pixelAt(89, 50), kBlue, 16));
    EXPECT_EQ(image->pixelAt(95, 50).a, 0);
}

TEST(CGContextBlend, ClearErasesUnderTheStrokeOnly) {
    auto image = drawn(100, 100, [](CGContext& ctx) {
        ctx.setFillColorWithColor(CGColor(0, 1, 0));
        ctx.fillRect(CGRectMake(0, 0, 100, 100));
        // In this mode the stroke removes what it covers, whatever its colour. The line clears
        // rows 45 to 55, and the round cap reaches back from x = 20 to 15, so (17, 50) is erased
        // while (10, 50) is not.
        ctx.setBlendMode(kCGBlendModeClear);
        ctx.setLineWidth(10);
        ctx.setLineCap(kCGLineCapRound);
        ctx.moveToPoint(20, 50);
        ctx.addLineToPoint(80, 50);
        ctx.strokePath();
    });
    EXPECT_EQ(image->pixelAt(50, 50).a, 0);
    EXPECT_EQ(image->pixelAt(17, 50).a, 0) << "round cap";
    EXPECT_TRUE(near(image->pixelAt(50, 40), kGreen));
    EXPECT_TRUE(near(image->pixelAt(10, 50), kGreen));
}

TEST(CGContextBlend, MultiplyDarkensWhatIsThere) {
    auto image = drawn(10, 10, [](CGContext& ctx) {
        ctx.setFillColorWithColor(CGColor(1, 1, 0));
        ctx.fillRect(CGRectMake(0, 0, 10, 10));
        // Each channel is multiplied: yellow (1, 1, 0) times cyan (0, 1, 1) gives (0, 1, 0).
        ctx.setBlendMode(kCGBlendModeMultiply);
        ctx.setFillColorWithColor(CGColor(0, 1, 1));
        ctx.fillRect(CGRectMake(0, 0, 10, 10));
    });
    EXPECT_TRUE(near(image->pixelAt(5, 5), kGreen));
}

TEST(CGContextAlpha, MultipliesEverythingPainted) {
    auto image = drawn(10, 10, [](CGContext& ctx) {
        // The context's alpha and the colour's own alpha multiply: 0.5 × 0.5 = 0.25, or about 64
        // of 255.
        ctx.setAlpha(0.5);
        ctx.setFillColorWithColor(CGColor(1, 0, 0, 0.5));
        ctx.fillRect(CGRectMake(0, 0, 10, 10));
    });
    EXPECT_NEAR(image->pixelAt(5, 5).a, 64, 2);
    // Red reads as full although the pixel is a quarter opaque, because pixelAt() gives the colour
    // with the alpha divided out.
    EXPECT_NEAR(image->pixelAt(5, 5).r, 255, 4);
}

TEST(CGContextShadow, FallsAtTheOffsetAndBlursItsEdge) {
    auto shadowed = [](CGFloat blur) {
        return drawn(60, 60, [&](CGContext& ctx) {
            // The square covers 10 to 30 on both axes, so its shadow covers 20 to 40. Pixel (35,
            // 35) sees the shadow alone and (42, 35) is just past its edge.
            ctx.setShadowWithColor({10, 10}, blur, CGColor(0, 0, 0));
            ctx.setFillColorWithColor(CGColor(1, 0, 0));
            ctx.fillRect(CGRectMake(10, 10, 20, 20));
        });
    };
    auto sharp = shadowed(0);
    EXPECT_TRUE(near(sharp->pixelAt(15, 15), kRed)) << "the shape stays on top";
    EXPECT_TRUE(near(sharp->pixelAt(35, 35), kBlack)) << "offset right and down";
    EXPECT_EQ(sharp->pixelAt(5, 5).a, 0);
    EXPECT_EQ(sharp->pixelAt(42, 35).a, 0);

    auto soft = shadowed(8);
    // Column 40 lies on the shadow's edge, where a blur leaves roughly half the strength. The wide
    // range rules out a hard edge, 0 or 255, without fixing the exact blur curve.
    const int edge = soft->pixelAt(40, 30).a;
    EXPECT_GT(edge, 40);
    EXPECT_LT(edge, 215);
    EXPECT_GT(soft->pixelAt(42, 30).a, 0) << "blur spreads past the edge";
}

TEST(CGContextShadow, SavedWithTheStateAndOffByNoColour) {
    auto image = drawn(60, 30, [](CGContext& ctx) {
        ctx.saveGState();
        ctx.setShadowWithColor({0, 10}, 0, CGColor(0, 0, 0));
        ctx.restoreGState();
        // Black is the starting fill colour. If the restore had kept the shadow, it would fall on
        // rows 10 to 20, where the check looks at row 15.
        ctx.fillRect(CGRectMake(0, 0, 20, 10));
        ctx.setShadowWithColor({0, 10}, 0, std::nullopt);
        ctx.fillRect(CGRectMake(30, 0, 20, 10));
    });
    EXPECT_EQ(image->pixelAt(10, 15).a, 0);
    EXPECT_EQ(image->pixelAt(40, 15).a, 0);
}

TEST(CGContextImage, DrawsUprightAndScaledIntoTheRectangle) {
    // 2 × 2 pixels: red top-left, blue elsewhere.
    auto source = drawn(2, 2, [](CGContext& ctx) {
        ctx.setFillColorWithColor(CGColor(0, 0, 1));
        ctx.fillRect(CGRectMake(0, 0, 2, 2));
        ctx.setFillColorWithColor(CGColor(1, 0, 0));
        ctx.fillRect(CGRectMake(0, 0, 1, 1));
    });
    auto image = drawn(40, 40, [&](CGContext& ctx) {
        // Turns smoothing off, so each source pixel becomes a hard-edged 10 × 10 block and the
        // probes meet pure colours. An upside-down picture would have blue at (12, 12).
        ctx.setInterpolationQuality(CGInterpolationQuality::None);
        ctx.drawImage(CGRectMake(10, 10, 20, 20), *source);
    });
    EXPECT_TRUE(near(image->pixelAt(12, 12), kRed));
    EXPECT_TRUE(near(image->pixelAt(27, 27), kBlue));
    EXPECT_TRUE(near(image->pixelAt(27, 12), kBlue));
    EXPECT_EQ(image->pixelAt(5, 5).a, 0);
    EXPECT_EQ(image->pixelAt(32, 32).a, 0);
}

TEST(CGContextImage, AScaledDownPictureIsSmoothedPlacedAndKeptForTheNextDraw) {
    // 200 × 100 pixels, red up to column 102 and blue after it, drawn into 50 × 25 with the default
    // (smoothing) filter: drawn pixel 35 covers columns 100 to 103, half of each.
    auto source = drawn(200, 100, [](CGContext& ctx) {
        ctx.setFillColorWithColor(CGColor(1, 0, 0));
        ctx.fillRect(CGRectMake(0, 0, 102, 100));
        ctx.setFillColorWithColor(CGColor(0, 0, 1));
        ctx.fillRect(CGRectMake(102, 0, 98, 100));
    });
    auto draw = [&](CGFloat alpha) {
        return drawn(80, 40, [&](CGContext& ctx) {
            ctx.setAlpha(alpha);
            ctx.drawImage(CGRectMake(10, 10, 50, 25), *source);
        });
    };
    // The second draw can use the copy kept from the first, and the loop below demands that the
    // two results agree in every pixel.
    const auto first = draw(1), again = draw(1);
    EXPECT_TRUE(near(first->pixelAt(15, 20), kRed));
    EXPECT_TRUE(near(first->pixelAt(55, 20), kBlue));
    EXPECT_EQ(first->pixelAt(5, 5).a, 0);
    EXPECT_EQ(first->pixelAt(62, 20).a, 0);
    // The seam is blended as a smoothing filter blends it, not a hard nearest-pixel cut.
    const auto seam = first->pixelAt(35, 20);
    EXPECT_GT(seam.r, 0);
    EXPECT_GT(seam.b, 0);
    for (int x = 0; x < 80; ++x)
        for (int y = 0; y < 40; ++y) ASSERT_EQ(first->pixelAt(x, y), again->pixelAt(x, y)) << x << "," << y;
    // The alpha belongs to the draw and not to the kept copy: the same source at the same size now
    // comes out half transparent.
    EXPECT_NEAR(draw(0.5)->pixelAt(15, 20).a, 128, 2);
    // One copy per size, made once.
    cairo_surface_t* a = source->scaledSurface(50, 25, CAIRO_FILTER_GOOD);
    cairo_surface_t* b = source->scaledSurface(50, 25, CAIRO_FILTER_GOOD);
    EXPECT_EQ(a, b);
    // Both pointers name one surface, yet it is released twice, since each call hands out a
    // reference of its own.
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    // A size with no area has no copy, so callers have to expect null.
    EXPECT_EQ(source->scaledSurface(0, 25, CAIRO_FILTER_GOOD), nullptr);
}

// Down to half size (a video frame in a seat) the copy is made with bilinear rows rather than Cairo's
// convolution: still smoothed, placed, opaque where the picture is, and made once per size; an opaque
// (RGB24) picture's copy is opaque too.
TEST(CGContextImage, APictureDrawnAtLeastHalfSizeIsSmoothedAndOpaqueWhereItWas) {
    // Paints with plain Cairo rather than drawn(), so that the test can choose the surface format,
    // RGB24 included.
    const auto split = [](cairo_format_t format) {
        // 200 × 100 pixels: red up to column 101, blue after it.
        cairo_surface_t* s = cairo_image_surface_create(format, 200, 100);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 0, 0, 101, 100);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_rectangle(cr, 101, 0, 99, 100);
        cairo_fill(cr);
        cairo_destroy(cr);
        // The image keeps its own hold on the surface, so the one from the creation is released
        // right after.
        auto image = std::make_shared<UIImage>(s, 1.0);
        cairo_surface_destroy(s);
        return image;
    };
    struct Case {
        const char* name;
        cairo_format_t format;
        CGSize drawnSize;
    };
    for (const Case& c : {Case{"two thirds", CAIRO_FORMAT_ARGB32, {134, 67}}, Case{"half", CAIRO_FORMAT_ARGB32, {100, 50}},
                          Case{"opaque, two thirds", CAIRO_FORMAT_RGB24, {134, 67}}}) {
        SCOPED_TRACE(c.name);
        const auto source = split(c.format);
        const auto w = c.drawnSize.width, h = c.drawnSize.height;
        const auto image = drawn(static_cast<int>(w) + 20, static_cast<int>(h) + 20, [&](CGContext& ctx) {
            ctx.drawImage(CGRectMake(10, 10, w, h), *source);
        });
        EXPECT_TRUE(near(image->pixelAt(12, 12), kRed));
        // The picture ends 10 pixels before the right and bottom borders, so this probe is 3
        // pixels inside its far corner. The column tested at w + 12 is just outside it.
        EXPECT_TRUE(near(image->pixelAt(static_cast<int>(w) + 7, static_cast<int>(h) + 7), kBlue));
        EXPECT_EQ(image->pixelAt(12, static_cast<int>(h) / 2).a, 255);
        EXPECT_EQ(image->pixelAt(5, 5).a, 0);
        EXPECT_EQ(image->pixelAt(static_cast<int>(w) + 12, 20).a, 0);
        // The seam (source column 101) is blended, not cut.
        const int seam = 10 + static_cast<int>(std::lround(101 * w / 200.0)) - 1;
        // Rounding may put the blend one column to either side, so three are tried. For a width of
        // 134 the seam is at 101 × 0.67 ≈ 68, which makes columns 76 to 78; for 100 it is columns
        // 59 to 61.
        bool blended = false;
        for (int x = seam - 1; x <= seam + 1; ++x) {
            const auto p = image->pixelAt(x, static_cast<int>(h) / 2 + 10);
            // Red and blue together occur where the two halves were mixed; a nearest-pixel cut
            // would give one or the other in each column.
            blended = blended || (p.r > 20 && p.b > 20);
        }
        EXPECT_TRUE(blended);
        cairo_surface_t* a = source->scaledSurface(static_cast<int>(w), static_cast<int>(h), CAIRO_FILTER_GOOD);
        cairo_surface_t* b = source->scaledSurface(static_cast<int>(w), static_cast<int>(h), CAIRO_FILTER_GOOD);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a, b);
        // The copy has an alpha channel even when the source has none. RGB24 leaves its fourth
        // byte undefined, so the copy has to set it to 255 itself, which the next check reads from
        // the first pixel.
        EXPECT_EQ(cairo_image_surface_get_format(a), CAIRO_FORMAT_ARGB32);
        EXPECT_EQ(cairo_image_surface_get_data(a)[3], 255) << "an opaque picture's copy is opaque";
        cairo_surface_destroy(a);
        cairo_surface_destroy(b);
    }
}

TEST(CGContextPath, BoundingBoxAndCurrentPoint) {
    auto image = drawn(10, 10, [](CGContext& ctx) {
        EXPECT_TRUE(ctx.isPathEmpty());
        // With no path there is no box at all, which is a different answer from an empty box at
        // the origin.
        EXPECT_TRUE(ctx.getPathBoundingBox().isNull());
        ctx.moveToPoint(1, 2);
        // The curve's height halfway is 2/4 + 8/2 + 2/4 = 5. The box has to follow the curve
        // itself; a box around the control point would reach down to 8.
        ctx.addQuadCurveToPoint(5, 8, 9, 2);
        EXPECT_FALSE(ctx.isPathEmpty());
        EXPECT_EQ(ctx.getPathCurrentPoint(), CGPointMake(9, 2));
        const CGRect box = ctx.getPathBoundingBox();
        EXPECT_DOUBLE_EQ(box.minX(), 1);
        EXPECT_DOUBLE_EQ(box.maxX(), 9);
        EXPECT_NEAR(box.maxY(), 5, 0.15);  // the curve's peak, halfway to its control point
        // Stroking uses up the path, so the next shape starts from nothing and does not repeat
        // this one.
        ctx.strokePath();
        EXPECT_TRUE(ctx.isPathEmpty());
    });
    EXPECT_FALSE(image->isEmpty());
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

// A display's back buffer is black at any size, and every row of it takes drawing; one made after a
// painted one is gone starts black again.
TEST(DisplayBackBuffer, StartsBlackAndTakesDrawingToItsLastRow) {
    // From a single pixel up to a full window, with an odd width and a very flat shape among them,
    // so that row length and last row are tested at unlike sizes.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{1280, 960}, std::pair{1024, 512}, std::pair{333, 7}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The second round asks for the same size right after a red buffer was released. If its
        // memory is used again, the old red must not show through.
        for (int round = 0; round < 2; ++round) {
            cairo_surface_t* s = createDisplayBackBuffer(w, h);
            ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
            ASSERT_EQ(cairo_image_surface_get_format(s), CAIRO_FORMAT_RGB24);
            ASSERT_EQ(cairo_image_surface_get_width(s), w);
            ASSERT_EQ(cairo_image_surface_get_height(s), h);
            const int stride = cairo_image_surface_get_stride(s);
            // Flushes first, because Cairo may hold back drawing until then. Rows are stride bytes
            // apart, which can be more than 4 × w, and the mask drops the top byte that RGB24
            // leaves unused.
            const auto pixel = [&](int x, int y) {
                cairo_surface_flush(s);
                std::uint32_t p;
                std::memcpy(&p, cairo_image_surface_get_data(s) + static_cast<std::ptrdiff_t>(y) * stride + 4 * x, 4);
                return p & 0xFFFFFFu;
            };
            EXPECT_EQ(pixel(0, 0), 0u);
            // The last pixel of the last row is the one that suffers first if the memory is too
            // short or cleared just in part.
            EXPECT_EQ(pixel(w - 1, h - 1), 0u);
            cairo_t* cr = cairo_create(s);
            cairo_set_source_rgb(cr, 1, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            EXPECT_EQ(pixel(w - 1, h - 1), 0xFF0000u);
            EXPECT_EQ(pixel(0, 0), 0xFF0000u);
            // Released in every round, which is what lets the next buffer meet memory that has
            // been painted on.
            cairo_surface_destroy(s);
        }
    }
}

}  // namespace
}  // namespace qvt
