// The slider: touches along it and on the enlarged thumb, its first layout, the outlined label.

#include "LiveUI/Toolkit/View/QVTSlider.h"
#include "LiveUI/Toolkit/View/QVTStokeLabel.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Puts a slider with the range 10 to 30 into a window and checks that a touch moves its value at
// once, that the thumb accepts touches somewhat outside its own rectangle, and how that area
// behaves before any layout. The area depends on the thumb rectangle remembered at the last
// layout, so the tests lay out the window before relying on it. The last test renders a label with
// and without its outline and compares the pixel counts.
class SliderTest : public testing::ClockTest {
protected:
    SliderTest() {
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
        window->makeKeyAndVisible();
        slider->setMinimumValue(10);
        slider->setMaximumValue(30);
        slider->setValue(10);
        window->addSubview(slider);
        // The first layout fills lastBounds(), which is zero until then.
        window->layoutIfNeeded();
    }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<QVTSlider> slider = std::make_shared<QVTSlider>(CGRectMake(100, 100, 200, 31));
};

TEST_F(SliderTest, TouchAlongTheWidthMovesTheValueThereAtOnce) {
    struct Case {
        const char* name;
        CGPoint windowPoint;
        float value;  // after the touch goes down
    };
    // The slider starts at x = 100 and is 200 wide, so x = 250 gives 10 + 150 / 200 x 20 = 25. Its
    // top edge is at y = 100: a touch 15 points above still counts, one 25 above leaves the value
    // at 10.
    const Case cases[] = {
        {"on the track far from the thumb", {250, 115}, 25},
        {"15 points above the top edge", {150, 85}, 15},
        {"25 points above: out of the band", {150, 75}, 10},
        {"right end", {300, 115}, 30},
        {"left of the slider", {95, 115}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the thumb back at the left end, so a result of 10 means the touch moved nothing.
        slider->setValue(10);
        auto finger = window->touchDown(c.windowPoint);
        EXPECT_NEAR(slider->value(), c.value, 0.01);
        window->touchCancel(finger);
    }
}

TEST_F(SliderTest, ThumbTakesTouchesInAnEnlargedArea) {
    // A copy, so the old position is still there to compare with after the jump.
    const CGRect t = slider->lastBounds();
    ASSERT_GT(t.size.width, 0);
    EXPECT_EQ(t, slider->thumbRect());
    // The pairs of points bracket the margin: it ends between 8 and 12 points to the right of the
    // thumb and between 9 and 11 above it.
    EXPECT_TRUE(slider->pointInside({t.maxX() + 8, t.size.height + 12}, nullptr));
    EXPECT_FALSE(slider->pointInside({t.maxX() + 12, t.size.height + 12}, nullptr));
    EXPECT_TRUE(slider->pointInside({t.minX() - 9, -9}, nullptr));
    EXPECT_FALSE(slider->pointInside({t.minX() - 9, -11}, nullptr));

    // After a jump the remembered thumb follows with the next layout.
    window->touchCancel(window->touchDown({300, 115}));
    window->layoutIfNeeded();
    EXPECT_EQ(slider->lastBounds(), slider->thumbRect());
    EXPECT_GT(slider->lastBounds().minX(), t.minX());
}

TEST_F(SliderTest, BeforeTheFirstLayoutTheAreaIsABandAtTheLeftEdge) {
    auto fresh = std::make_shared<QVTSlider>(CGRectMake(0, 0, 200, 31));
    EXPECT_EQ(fresh->lastBounds(), CGRectZero);
    // With a zero rectangle remembered, the area reaches past the left edge by more than 8 but
    // less than 11 points, and down to between 19 and 21.
    EXPECT_TRUE(fresh->pointInside({-8, 5}, nullptr));
    EXPECT_TRUE(fresh->pointInside({10, 19}, nullptr));
    EXPECT_FALSE(fresh->pointInside({-11, 5}, nullptr));
    EXPECT_FALSE(fresh->pointInside({-8, 21}, nullptr));
}

// Counts pixels that are mostly one colour (opaque enough to be text).
int countPixels(const UIImage& image, bool (*match)(const UIImage::Pixel&)) {
    int n = 0;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) n += match(image.pixelAt(x, y)) ? 1 : 0;
    }
    return n;
}
// The alpha limit leaves out faint edge pixels, and no pixel can count as both black and red.
bool isBlack(const UIImage::Pixel& p) { return p.a > 200 && p.r < 50 && p.g < 50 && p.b < 50; }
bool isRed(const UIImage::Pixel& p) { return p.a > 200 && p.r > 200 && p.g < 50 && p.b < 50; }

TEST_F(SliderTest, OutlinedLabelDrawsABlackOutlineUnderItsOwnFill) {
    DeterministicTextScope text;
    auto label = std::make_shared<QVTStokeLabel>(CGRectMake(0, 0, 200, 60));
    label->setFont(UIFont::systemFontOfSize(40));
    label->setTextColor(UIColor::redColor());
    label->setText("HI");

    auto plain = renderViewToImage(*label, 4);
    EXPECT_EQ(countPixels(*plain, isBlack), 0);
    const int redPlain = countPixels(*plain, isRed);
    // A solid baseline, so that the comparison with half of it further down means something.
    EXPECT_GT(redPlain, 100);

    label->setNeedDrawStoke(true);
    auto outlined = renderViewToImage(*label, 4);
    EXPECT_GT(countPixels(*outlined, isBlack), 20);       // the outline
    EXPECT_GT(countPixels(*outlined, isRed), redPlain / 2);  // the fill on top, in the label's colour
    // Drawing in two colours must not leave the label's own colour changed.
    EXPECT_EQ(label->textColor(), UIColor::redColor());
}

}  // namespace
}  // namespace qvt
