/*
 * Checks how a label measures, wraps, truncates, shrinks and draws its text, and how often it lays
 * the text out. Most tests use a fixture that swaps real fonts for a fixed model of character
 * widths, so sizes and pixel positions can be worked out by hand. Measuring is checked through the
 * intrinsic size, sizeThatFits and constraint layout, drawing through rendered images. The last
 * test counts layouts to pin down which changes may discard a cached result.
 */
#include "Platform/Graphics/Probe.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

using testing::inkBounds;
using testing::near;

// Sizes in the deterministic model: Latin 0.6 × size wide, CJK 1.0 ×, lines 1.2 × the size.
class Labels : public ::testing::Test {
protected:
    // Held as a member so that the model is in force for the whole of each test using this
    // fixture. Tests that need real fonts must not derive from it.
    DeterministicTextScope deterministic_;
};

struct IntrinsicCase {
    const char* name;
    std::optional<std::string> text;
    CGFloat fontSize;
    // Zero means no limit on the number of lines.
    int lines;
    // Zero means no preferred width, so the text breaks just at its own line breaks.
    CGFloat preferredWidth;
    CGSize expected;
};

TEST_F(Labels, IntrinsicSizeMeasuresTheTextRoundedUp) {
    const std::vector<IntrinsicCase> cases = {
        {"one line", "Hello", 10, 1, 0, {30, 12}},
        {"rounded up", "abc", 11, 1, 0, {20, 14}},
        {"no text", std::nullopt, 10, 1, 0, {0, 0}},
        {"empty text", "", 10, 1, 0, {0, 0}},
        {"one line ignores the preferred width", "Hello world", 10, 1, 40, {66, 12}},
        {"wraps at the preferred width", "Hello world", 10, 0, 40, {30, 24}},
        {"at most two lines", "abcdefghij", 10, 2, 25, {24, 24}},
        {"Chinese", "啊哦，网络开了个小差", 13, 1, 0, {130, 16}},
        {"line breaks in the text", "屏幕共享中\n视频暂停观看", 15, 0, 0, {90, 36}},
    };
    // "abc" at 11 is 3 × 6.6 = 19.8 wide and 13.2 high, rounded up to 20 × 14. At 10 points a
    // width of 40 holds six characters, so "Hello world" breaks into two lines, the wider being 5
    // × 6 = 30. A word too long for the width breaks between characters: 25 holds four, giving 24.
    for (const auto& c : cases) {
        UILabel label;
        label.setText(c.text);
        label.setFont(UIFont::systemFontOfSize(c.fontSize));
        label.setNumberOfLines(c.lines);
        label.setPreferredMaxLayoutWidth(c.preferredWidth);
        EXPECT_EQ(label.intrinsicContentSize(), c.expected) << c.name;
    }
}

TEST_F(Labels, AttributedLineSpacingCountsBetweenLines) {
    UILabel label;
    label.setFont(UIFont::systemFontOfSize(15));
    label.setNumberOfLines(0);
    NSParagraphStyle style;
    style.lineSpacing = 8;
    style.alignment = NSTextAlignmentCenter;
    label.setAttributedText(NSAttributedString("屏幕共享中\n视频暂停观看", {.paragraphStyle = style}));
    EXPECT_EQ(label.text(), "屏幕共享中\n视频暂停观看");
    // The extra spacing goes between the two lines and not after the last: 15 × 1.2 = 18 for each
    // line, with 8 once. The second line is the wider, 6 × 15 = 90.
    EXPECT_EQ(label.intrinsicContentSize(), CGSizeMake(90, 18 + 8 + 18));
    // Plain text replaces the attributed text together with its paragraph style, so no spacing
    // remains in the next measure.
    label.setText("x");
    EXPECT_FALSE(label.attributedText());
    EXPECT_EQ(label.intrinsicContentSize(), CGSizeMake(9, 18));
}

TEST_F(Labels, SizeThatFitsWrapsOnlyMultiLineLabels) {
    UILabel label;
    label.setFont(UIFont::systemFontOfSize(10));
    label.setText("Hello world");
    EXPECT_EQ(label.sizeThatFits({40, 0}), CGSizeMake(66, 12));
    label.setNumberOfLines(0);
    EXPECT_EQ(label.sizeThatFits({40, 0}), CGSizeMake(30, 24));
    // A width of zero is read as unlimited, so even a multi-line label comes out as one line of 11
    // × 6 = 66.
    EXPECT_EQ(label.sizeThatFits({0, 0}), CGSizeMake(66, 12));
}

TEST_F(Labels, WrappingLabelTakesTheHeightItsConstrainedWidthNeeds) {
    auto container = std::make_shared<UIView>(CGRectMake(0, 0, 120, 200));
    auto label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFontOfSize(10));
    label->setNumberOfLines(0);
    label->setText("aaaa bbbb cccc dddd");
    container->addSubview(label);
    // The height is left unconstrained on purpose: it has to come from the text wrapped at 120 −
    // 10 − 10 = 100. Three words with spaces take 14 × 6 = 84 and a fourth would reach 114, so the
    // text needs two lines.
    label->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(container).offset(10);
        make.right().equalTo(container).offset(-10);
        make.top().equalTo(container);
    });
    container->layoutIfNeeded();
    EXPECT_EQ(label->frame(), CGRectMake(10, 0, 100, 24));

    // Nothing but setText asks for a new layout here. If it did not mark the container's layout as
    // stale, the height would stay at 24 instead of growing to three lines.
    label->setText("aaaa bbbb cccc dddd eeee ffff gggg");
    container->layoutIfNeeded();
    EXPECT_EQ(label->frame(), CGRectMake(10, 0, 100, 36));
}

TEST_F(Labels, LastLineShownEndsWithAnEllipsis) {
    UILabel label(CGRectMake(0, 0, 40, 100));
    label.setFont(UIFont::systemFontOfSize(10));
    label.setText("aaaa bbbb cccc dddd");
    label.setNumberOfLines(2);
    TextLayout layout = label.layoutInBounds();
    ASSERT_EQ(layout.lines().size(), 2u);
    EXPECT_TRUE(layout.isTruncated());
    // A width of 40 holds one four-letter word per line, so two of the four words are left over.
    // The ellipsis counts as one more 6-wide character: 5 × 6 = 30.
    EXPECT_DOUBLE_EQ(layout.lines()[1].width, 30) << "\"bbbb…\"";

    label.setLineBreakMode(NSLineBreakByWordWrapping);
    layout = label.layoutInBounds();
    ASSERT_EQ(layout.lines().size(), 2u);
    EXPECT_DOUBLE_EQ(layout.lines()[1].width, 24) << "\"bbbb\", cut without an ellipsis";

    label.setNumberOfLines(0);
    // With no line limit the height decides: two lines end at 24, a third would end at 36, beyond
    // 30.
    label.setFrame(CGRectMake(0, 0, 40, 30));
    EXPECT_EQ(label.layoutInBounds().lines().size(), 2u) << "lines below the bounds are left out";
}

TEST_F(Labels, ShrinksToFitDownToTheMinimumScale) {
    struct Case {
        CGFloat minimumScale;
        CGFloat expectedSize;
    };
    // The text is 66 wide in 30, so it needs a scale of 30/66, about 0.45. A minimum of 0.3 allows
    // that, 0.5 stops the shrinking at 5 points although the text is still too wide, and 0 leaves
    // the font at full size.
    for (const Case c : {Case{0, 10}, Case{0.3, 10 * 30.0 / 66}, Case{0.5, 5}}) {
        UILabel label(CGRectMake(0, 0, 30, 20));
        label.setFont(UIFont::systemFontOfSize(10));
        label.setText("Hello world");
        label.setAdjustsFontSizeToFitWidth(true);
        label.setMinimumScaleFactor(c.minimumScale);
        const auto runs = label.displayedText().runs();
        ASSERT_EQ(runs.size(), 1u);
        // A run without a font of its own counts as the label's 10 points.
        const CGFloat size = runs[0].attributes.font ? runs[0].attributes.font->pointSize() : 10;
        EXPECT_NEAR(size, c.expectedSize, 1e-9) << c.minimumScale;
    }
}

TEST_F(Labels, DrawsCentredVerticallyInTheTextColour) {
    auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 40));
    label->setFont(UIFont::systemFontOfSize(10));
    label->setText("ABCD");
    label->setTextColor(UIColor::blueColor());
    label->setHighlightedTextColor(UIColor::redColor());
    label->setTextAlignment(NSTextAlignmentRight);
    auto image = renderViewToImage(*label, 1);
    // The line is 12 high in 40: top at 14, baseline at 23, glyph boxes 7 high; right-aligned: 76…100.
    EXPECT_EQ(inkBounds(*image), CGRectMake(76, 16, 24, 7));
    EXPECT_TRUE(near(image->pixelAt(80, 20), testing::kBlue));
    label->setHighlighted(true);
    EXPECT_TRUE(near(renderViewToImage(*label, 1)->pixelAt(80, 20), testing::kRed));
    // A disabled label draws at half strength. The label has no background, so the pixel's alpha
    // shows this directly: about 128 of 255.
    label->setEnabled(false);
    EXPECT_NEAR(renderViewToImage(*label, 1)->pixelAt(80, 20).a, 128, 2);
}

TEST_F(Labels, AttributedRangesKeepTheirColoursOverTheLabelDefaults) {
    auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 12));
    label->setFont(UIFont::systemFontOfSize(10));
    label->setTextColor(UIColor::blueColor());
    NSMutableAttributedString text("名字：消息");
    text.addAttributes({.foregroundColor = UIColor::redColor()}, NSMakeRange(0, 3));
    label->setAttributedText(text);
    auto image = renderViewToImage(*label, 1);
    // Each character is 10 wide, so x 5 falls in the first one, inside the red range, and x 35 in
    // the fourth, which has no colour of its own and takes the label's.
    EXPECT_TRUE(near(image->pixelAt(5, 6), testing::kRed));
    EXPECT_TRUE(near(image->pixelAt(35, 6), testing::kBlue));
}

TEST_F(Labels, TakesNoTouches) { EXPECT_FALSE(UILabel().isUserInteractionEnabled()); }

// Runs outside the fixture, with real fonts whose widths differ between machines, so it checks
// relations rather than fixed sizes.
TEST(LabelsWithInstalledFonts, IntrinsicHeightIsTheFontsLineHeightRoundedUp) {
    UILabel label;
    label.setFont(UIFont::systemFontOfSize(14));
    label.setText("举手 Raise hand");
    const CGSize size = label.intrinsicContentSize();
    EXPECT_EQ(size.height, std::ceil(UIFont::systemFontOfSize(14).lineHeight()));
    EXPECT_GT(size.width, 14 * 2);
    EXPECT_EQ(size.width, std::ceil(size.width));
}

TEST_F(Labels, MeasuresOnceUntilTextFontOrWidthChange) {
    auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 120, 60));
    label->setNumberOfLines(0);
    label->setText("一段需要换行的文字 with words");
    const CGSize first = label->sizeThatFits({120, 0});
    const std::size_t afterFirst = label->layoutCount();
    EXPECT_EQ(label->sizeThatFits({120, 0}), first);
    label->setTextColor(UIColor::redColor());  // colour keeps the measure
    label->setTextAlignment(NSTextAlignment::Center);
    EXPECT_EQ(label->sizeThatFits({120, 0}), first);
    EXPECT_EQ(label->layoutCount(), afterFirst);

    // A new width needs its own layout, which adds one to the count.
    label->sizeThatFits({60, 0});  // another width
    EXPECT_EQ(label->layoutCount(), afterFirst + 1);
    // A separately built string with equal contents shows that the text is compared by value.
    label->setText(std::string("一段需要换行的文字 with words"));  // the same text: nothing to do
    label->setFont(label->font());
    label->sizeThatFits({60, 0});
    EXPECT_EQ(label->layoutCount(), afterFirst + 1);
    // A new font makes earlier measures useless, even for the width of 120 that was measured
    // before.
    label->setFont(UIFont::systemFontOfSize(30));
    EXPECT_GT(label->sizeThatFits({120, 0}).height, first.height);
    EXPECT_EQ(label->layoutCount(), afterFirst + 2);

    // Drawing twice lays out once; a colour change lays out the drawn text again (the colour is part of
    // it: the box it fits and the text drawn in it).
    renderViewToImage(*label, 1);
    const std::size_t afterDraw = label->layoutCount();
    renderViewToImage(*label, 1);
    EXPECT_EQ(label->layoutCount(), afterDraw);
    label->setTextColor(UIColor::blueColor());
    renderViewToImage(*label, 1);
    EXPECT_EQ(label->layoutCount(), afterDraw + 2);
    // Width 120 was last measured before the drawing and the colour change. Asking again adds no
    // layout, so neither of them discards the measure.
    EXPECT_EQ(label->sizeThatFits({120, 0}).height, label->sizeThatFits({120, 0}).height);
    EXPECT_EQ(label->layoutCount(), afterDraw + 2);
}

}  // namespace
}  // namespace qvt
