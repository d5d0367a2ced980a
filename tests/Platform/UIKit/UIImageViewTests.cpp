/*
 * Checks where an image view places its picture, which picture it shows, and how it steps through
 * animation frames. Placement is tested from two sides: the rectangle the view computes, and the
 * ink found in a rendered image. The pictures are solid colours, so a single pixel identifies one.
 * The animation test first advances the clock and then polls the main queue before it looks at the
 * layer's contents.
 */
#include "Platform/Graphics/Probe.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

using testing::drawn;
using testing::near;

std::shared_ptr<UIImage> solid(CGFloat w, CGFloat h, CGColor color) {
    return drawn(w, h, [&](CGContext& ctx) {
        ctx.setFillColorWithColor(color);
        ctx.fillRect(CGRectMake(0, 0, w, h));
    });
}

struct ModeCase {
    const char* name;
    UIViewContentMode mode;
    CGRect expected;  // for a 20 × 10 picture in 100 × 100 bounds
};

class ImageViewContentMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ImageViewContentMode, PlacesThePicture) {
    const ModeCase& c = GetParam();
    auto view = std::make_shared<UIImageView>(CGRectMake(0, 0, 100, 100));
    view->setImage(solid(20, 10, CGColor(1, 0, 0)));
    view->setContentMode(c.mode);
    EXPECT_EQ(view->imageRect(), c.expected);

    // The drawn picture covers exactly that rectangle (within the bounds).
    auto image = renderViewToImage(*view, 1);
    // Ink outside the image cannot be measured, so the expectation is cut to the bounds:
    // aspectFill's (-50, 0, 200, 100) becomes (0, 0, 100, 100), probed at (50, 50).
    const CGRect visible = c.expected.intersection(CGRectMake(0, 0, 100, 100));
    EXPECT_TRUE(near(image->pixelAt(int(visible.midX()), int(visible.midY())), testing::kRed));
    EXPECT_EQ(testing::inkBounds(*image, 128), visible);
}

// Fit takes the smaller of 100/20 and 100/10, so 5 gives 100 × 50 with 25 left above and below.
// Fill takes the larger, so 10 gives 200 × 100 with 50 cut off each side.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageViewContentMode,
    ::testing::Values(ModeCase{"scaleToFill", UIViewContentMode::ScaleToFill, CGRectMake(0, 0, 100, 100)},
                      ModeCase{"aspectFit", UIViewContentMode::ScaleAspectFit, CGRectMake(0, 25, 100, 50)},
                      ModeCase{"aspectFill", UIViewContentMode::ScaleAspectFill, CGRectMake(-50, 0, 200, 100)},
                      ModeCase{"center", UIViewContentMode::Center, CGRectMake(40, 45, 20, 10)},
                      ModeCase{"top", UIViewContentMode::Top, CGRectMake(40, 0, 20, 10)},
                      ModeCase{"bottom", UIViewContentMode::Bottom, CGRectMake(40, 90, 20, 10)},
                      ModeCase{"left", UIViewContentMode::Left, CGRectMake(0, 45, 20, 10)},
                      ModeCase{"right", UIViewContentMode::Right, CGRectMake(80, 45, 20, 10)},
                      ModeCase{"topLeft", UIViewContentMode::TopLeft, CGRectMake(0, 0, 20, 10)},
                      ModeCase{"bottomRight", UIViewContentMode::BottomRight, CGRectMake(80, 90, 20, 10)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageView, AspectFillSpillsUnlessClipped) {
    auto holder = std::make_shared<UIView>(CGRectMake(0, 0, 200, 100));
    auto view = std::make_shared<UIImageView>(CGRectMake(50, 0, 100, 100));
    view->setImage(solid(20, 10, CGColor(1, 0, 0)));
    view->setContentMode(UIViewContentMode::ScaleAspectFill);
    holder->addSubview(view);
    // The filled picture is 200 wide, centred on a view spanning x 50…150, so it covers 0…200 in
    // the holder. Pixel 20 is therefore outside the view but inside the picture.
    EXPECT_TRUE(near(renderViewToImage(*holder, 1)->pixelAt(20, 50), testing::kRed));
    view->setClipsToBounds(true);
    EXPECT_EQ(renderViewToImage(*holder, 1)->pixelAt(20, 50).a, 0);
}

TEST(ImageView, NaturalSizeIsThePicturesAndHighlightSwapsIt) {
    auto red = solid(30, 20, CGColor(1, 0, 0));
    auto blue = solid(10, 10, CGColor(0, 0, 1));
    UIImageView view(red, blue);
    EXPECT_EQ(view.frame(), CGRectMake(0, 0, 30, 20));
    EXPECT_EQ(view.intrinsicContentSize(), CGSizeMake(30, 20));
    EXPECT_EQ(view.sizeThatFits({100, 100}), CGSizeMake(30, 20));
    EXPECT_FALSE(view.isUserInteractionEnabled());
    EXPECT_EQ(view.displayedImage(), red);
    view.setHighlighted(true);
    EXPECT_EQ(view.displayedImage(), blue);
    EXPECT_EQ(view.layer()->contents(), blue);
    view.setImage(nullptr);
    // The view is still highlighted and still has its blue picture, yet the intrinsic size follows
    // the normal picture alone.
    EXPECT_EQ(view.intrinsicContentSize(), CGSizeMake(UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric));
}

class ImageViewAnimation : public testing::ClockTest {
protected:
    // Several rounds leave room for queued work that itself queues more work.
    void settle() {
        for (int i = 0; i < 4; ++i) MainQueue::shared()->poll();
    }
};

TEST_F(ImageViewAnimation, FramesReplaceThePictureUntilStopped) {
    auto still = solid(4, 4, CGColor(0, 0, 0));
    std::vector<std::shared_ptr<UIImage>> frames = {solid(4, 4, CGColor(1, 0, 0)), solid(4, 4, CGColor(0, 1, 0)),
                                                    solid(4, 4, CGColor(0, 0, 1))};
    auto view = std::make_shared<UIImageView>(still);
    view->setAnimationImages(frames);
    view->setAnimationDuration(0.3);
    view->setAnimationRepeatCount(1);
    view->startAnimating();
    EXPECT_TRUE(view->isAnimating());
    EXPECT_EQ(view->layer()->contents(), frames[0]);
    // Three frames share 0.3 seconds, 0.1 each, so at 0.15 the second one is showing.
    advance(0.15);
    settle();
    EXPECT_EQ(view->layer()->contents(), frames[1]);

    // A new picture set while the frames run shows once they end.
    auto replacement = solid(4, 4, CGColor(1, 1, 0));
    view->setImage(replacement);
    EXPECT_EQ(view->layer()->contents(), frames[1]);
    // The total is now 0.35, past the single 0.3 run allowed by the repeat count.
    advance(0.2);
    settle();
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->layer()->contents(), replacement);
}

}  // namespace
}  // namespace qvt
