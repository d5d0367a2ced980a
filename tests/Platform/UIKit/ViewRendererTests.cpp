/*
 * Draws small view trees into images and checks chosen pixels, covering stacking order, group
 * alpha, corners, borders, shadows, transforms, masks, shape layers, text and PNG output. Each
 * test builds a tree, renders its root and probes points picked so that a wrong order or position
 * would show another colour. Roots without a background stay clear, which lets a test tell "not
 * drawn" from "drawn in white". Changing a view and rendering the same root again must show the
 * change.
 */
#include "Platform/Graphics/Probe.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numbers>

namespace qvt {
namespace {

using testing::kBlue;
using testing::kClear;
using testing::kGreen;
using testing::kRed;
using testing::kWhite;
using testing::near;

std::shared_ptr<UIView> box(CGRect frame, UIColor colour) {
    auto v = std::make_shared<UIView>(frame);
    v->setBackgroundColor(colour);
    return v;
}

TEST(ViewRendering, LaterSiblingsAndHigherZPositionsDrawOnTop) {
    auto root = box(CGRectMake(0, 0, 100, 100), UIColor::whiteColor());
    auto red = box(CGRectMake(10, 10, 50, 50), UIColor::redColor());
    auto blue = box(CGRectMake(40, 40, 50, 50), UIColor::blueColor());
    root->addSubview(red);
    root->addSubview(blue);
    EXPECT_TRUE(near(renderViewToImage(*root, 1)->pixelAt(50, 50), kBlue));
    root->bringSubviewToFront(red.get());
    EXPECT_TRUE(near(renderViewToImage(*root, 1)->pixelAt(50, 50), kRed));
    // Red is still the last sibling, so blue can win the shared area, 40…60 each way, through its
    // z position alone.
    blue->layer()->setZPosition(1);
    auto image = renderViewToImage(*root, 1);
    EXPECT_TRUE(near(image->pixelAt(50, 50), kBlue));
    EXPECT_TRUE(near(image->pixelAt(20, 20), kRed));
    EXPECT_TRUE(near(image->pixelAt(95, 5), kWhite));
}

TEST(ViewRendering, HiddenAndTransparentViewsAreAbsent) {
    auto root = box(CGRectMake(0, 0, 40, 20), UIColor::whiteColor());
    auto hidden = box(CGRectMake(0, 0, 20, 20), UIColor::redColor());
    auto clear = box(CGRectMake(20, 0, 20, 20), UIColor::redColor());
    hidden->setHidden(true);
    clear->setAlpha(0);
    root->addSubview(hidden);
    root->addSubview(clear);
    auto image = renderViewToImage(*root, 1);
    EXPECT_TRUE(near(image->pixelAt(10, 10), kWhite));
    EXPECT_TRUE(near(image->pixelAt(30, 10), kWhite));
}

TEST(ViewRendering, AlphaAppliesToTheWholeSubtreeAsOneGroup) {
    auto root = box(CGRectMake(0, 0, 100, 100), UIColor::whiteColor());
    auto faded = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    // The children are drawn together first and faded once. Fading each on its own would let red
    // show through the overlap, roughly (128, 64, 191) instead of (128, 128, 255).
    faded->setAlpha(0.5);
    faded->addSubview(box(CGRectMake(0, 0, 60, 60), UIColor::redColor()));
    faded->addSubview(box(CGRectMake(40, 40, 60, 60), UIColor::blueColor()));
    root->addSubview(faded);
    auto image = renderViewToImage(*root, 1);
    // Where they overlap only blue shows through, at half strength over white.
    EXPECT_TRUE(near(image->pixelAt(50, 50), {128, 128, 255, 255}, 3));
    EXPECT_TRUE(near(image->pixelAt(10, 10), {255, 128, 128, 255}, 3));
}

TEST(ViewRendering, CornerRadiusRoundsTheBackgroundAndClipsWhenAsked) {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto card = box(CGRectMake(0, 0, 100, 100), UIColor::redColor());
    card->layer()->setCornerRadius(30);
    card->addSubview(box(CGRectMake(0, 0, 100, 20), UIColor::greenColor()));
    root->addSubview(card);
    auto unclipped = renderViewToImage(*root, 1);
    // The corner's arc has its centre at (30, 30). Pixel (2, 2) is about 39.6 away, more than the
    // radius of 30, so the background does not reach it but the green strip does.
    EXPECT_TRUE(near(unclipped->pixelAt(2, 2), kGreen)) << "subviews spill over the corner";
    EXPECT_EQ(unclipped->pixelAt(2, 97), kClear) << "the background is rounded";
    EXPECT_TRUE(near(unclipped->pixelAt(50, 50), kRed));
    // Clipping follows the rounded outline, not the plain rectangle, so the strip now loses its
    // corner too.
    card->setClipsToBounds(true);
    auto clipped = renderViewToImage(*root, 1);
    EXPECT_EQ(clipped->pixelAt(2, 2), kClear);
    EXPECT_TRUE(near(clipped->pixelAt(50, 5), kGreen));
}

TEST(ViewRendering, BorderLiesInsideTheBoundsOnTopOfSubviews) {
    auto root = box(CGRectMake(0, 0, 100, 100), UIColor::whiteColor());
    root->addSubview(box(CGRectMake(0, 40, 100, 20), UIColor::greenColor()));
    root->layer()->setBorderWidth(4);
    root->layer()->setBorderColor(UIColor::redColor());
    auto image = renderViewToImage(*root, 1);
    EXPECT_TRUE(near(image->pixelAt(1, 10), kRed));
    // The green strip covers this point, so the border has to be drawn after the subviews. It lies
    // inside the bounds and covers x 0…4, which is why x 6 is already white.
    EXPECT_TRUE(near(image->pixelAt(1, 50), kRed)) << "over the subview";
    EXPECT_TRUE(near(image->pixelAt(6, 10), kWhite));
    EXPECT_TRUE(near(image->pixelAt(98, 98), kRed));
}

TEST(ViewRendering, ShadowFallsAtItsOffsetBehindTheView) {
    auto root = box(CGRectMake(0, 0, 100, 100), UIColor::whiteColor());
    auto card = box(CGRectMake(20, 20, 40, 40), UIColor::redColor());
    card->layer()->setShadowOpacity(1);
    card->layer()->setShadowOffset({0, 10});
    // With no blur the shadow is the card's shape moved down by 10, covering y 30…70. The card
    // ends at 60, leaving a black strip below it.
    card->layer()->setShadowRadius(0);
    root->addSubview(card);
    auto image = renderViewToImage(*root, 1);
    EXPECT_TRUE(near(image->pixelAt(40, 65), {0, 0, 0, 255})) << "below the card";
    EXPECT_TRUE(near(image->pixelAt(40, 15), kWhite)) << "nothing above it";
    EXPECT_TRUE(near(image->pixelAt(40, 40), kRed));

    // A shadow path replaces the shape; a blur softens the edge.
    card->layer()->setShadowPath(UIBezierPath::bezierPathWithRect(CGRectMake(0, 0, 40, 20)));
    card->layer()->setShadowRadius(3);
    card->layer()->setShadowOffset({30, 0});
    image = renderViewToImage(*root, 1);
    EXPECT_LT(image->pixelAt(75, 30).r, 40) << "the path's shadow";
    // A shadow of the card's full shape would reach down to y 60 and darken this pixel.
    EXPECT_TRUE(near(image->pixelAt(75, 50), kWhite)) << "outside the path's shadow";
    // This lies on the shadow's right edge, where the blur gives a mid grey. The limits are wide
    // because the exact value depends on how the blur is computed.
    const int edge = image->pixelAt(90, 30).r;
    EXPECT_GT(edge, 60);
    EXPECT_LT(edge, 200);
}

TEST(ViewRendering, TransformsTurnAboutTheAnchorPoint) {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto bar = box(CGRectMake(0, 0, 40, 20), UIColor::redColor());
    bar->layer()->setAnchorPoint({0, 0});
    // With the anchor at (0, 0) the centre places the top-left corner, so the turn goes about (50,
    // 50).
    bar->setCenter({50, 50});
    bar->setTransform(CGAffineTransform::rotation(std::numbers::pi / 2));
    root->addSubview(bar);
    auto image = renderViewToImage(*root, 1);
    // Turned a quarter about its top-left corner at (50, 50): x 30…50, y 50…90.
    EXPECT_TRUE(near(image->pixelAt(40, 70), kRed));
    // The bar would cover this point, x 50…90 and y 50…70, if it were not turned.
    EXPECT_EQ(image->pixelAt(60, 55), kClear);
    EXPECT_EQ(testing::inkBounds(*image, 128), CGRectMake(30, 50, 20, 40));
}

// Counts its drawing calls and fills the given rectangle with an ellipse, so a wrong rectangle or
// origin would show in the pixels.
class Target : public UIView {
public:
    using UIView::UIView;
    void drawRect(CGContext& ctx, CGRect rect) override {
        ++draws;
        ctx.setFillColorWithColor(UIColor::blueColor());
        ctx.fillEllipseInRect(rect);
    }
    int draws = 0;
};

TEST(ViewRendering, CustomDrawingInOwnCoordinatesAndScale) {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto target = std::make_shared<Target>(CGRectMake(50, 0, 50, 50));
    target->setNeedsDisplay();
    root->addSubview(target);
    auto image = renderViewToImage(*root, 2);
    EXPECT_EQ(image->pixelWidth(), 200);
    // Pixels are twice the points here: (150, 50) is the point (75, 25), the middle of the target,
    // and (102, 2) is (51, 1), in its corner outside the ellipse.
    EXPECT_TRUE(near(image->pixelAt(150, 50), kBlue));
    EXPECT_EQ(image->pixelAt(102, 2), kClear);
    // One render draws the view once and clears its request for display.
    EXPECT_EQ(target->draws, 1);
    EXPECT_FALSE(target->needsDisplay());
}

TEST(ViewRendering, MaskLayerCutsTheViewOut) {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto avatar = box(CGRectMake(0, 0, 100, 100), UIColor::redColor());
    auto mask = CAShapeLayer::layer();
    mask->path = UIBezierPath::bezierPathWithOvalInRect(avatar->bounds());
    avatar->layer()->setMask(mask);
    root->addSubview(avatar);
    auto image = renderViewToImage(*root, 1);
    // The oval's centre is (50, 50) with a radius of 50, and this pixel is about 66 away, so the
    // mask removes it.
    EXPECT_EQ(image->pixelAt(3, 3), kClear);
    EXPECT_TRUE(near(image->pixelAt(50, 50), kRed));
}

TEST(ViewRendering, ShapeLayersStrokeTheirPathBetweenStartAndEnd) {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 20));
    auto line = CAShapeLayer::layer();
    line->setFrame(root->bounds());
    auto path = UIBezierPath::bezierPath();
    path.moveToPoint({0, 10});
    path.addLineToPoint({100, 10});
    line->path = path;
    line->fillColor = std::nullopt;
    line->strokeColor = UIColor::greenColor();
    line->lineWidth = 4;
    // Half of the 100-long line is stroked, ending at x 50, between the two probed points.
    line->strokeEnd = 0.5;
    root->layer()->addSublayer(line);
    auto image = renderViewToImage(*root, 1);
    EXPECT_TRUE(near(image->pixelAt(25, 10), kGreen));
    EXPECT_EQ(image->pixelAt(75, 10), kClear);
}

TEST(ViewRendering, BezierPathArcsTurnClockwiseOnScreenAsWritten) {
    // A path's clockwise flag means clockwise on screen; the context's own arc call walks the other way
    // for the same flag.
    for (bool clockwise : {true, false}) {
        auto image = testing::drawn(100, 100, [&](CGContext& ctx) {
            ctx.addPath(UIBezierPath::bezierPathWithArcCenter({50, 50}, 40, 0, std::numbers::pi / 2, clockwise));
            ctx.setStrokeColorWithColor(UIColor::redColor());
            ctx.setLineWidth(6);
            ctx.strokePath();
        });
        // Both arcs run from (90, 50) to (50, 90). The clockwise one is the short quarter through
        // about (78, 78); the other goes the long way round through about (22, 22). Probing both
        // points tells the two directions apart.
        EXPECT_EQ(image->pixelAt(78, 78).a > 200, clockwise) << clockwise;
        EXPECT_EQ(image->pixelAt(21, 21).a > 200, !clockwise) << clockwise;
    }
}

TEST(ViewRendering, LayerContentsFollowTheGravity) {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto laser = CALayer::layer();
    laser->setFrame(CGRectMake(0, 0, 100, 100));
    laser->setContents(testing::drawn(10, 10, [](CGContext& ctx) {
        ctx.setFillColorWithColor(UIColor::redColor());
        ctx.fillRect(CGRectMake(0, 0, 10, 10));
    }));
    // By default a layer stretches its contents to fill it. Centred, the 10 × 10 picture keeps its
    // size and starts at (100 − 10) / 2 = 45.
    laser->setContentsGravity("center");
    root->layer()->addSublayer(laser);
    EXPECT_EQ(testing::inkBounds(*renderViewToImage(*root, 1), 128), CGRectMake(45, 45, 10, 10));
}

TEST(ViewRendering, LabelsAndPicturesInATree) {
    // Fixes the character cells so that the pixel positions below can be worked out.
    DeterministicTextScope deterministic;
    auto root = box(CGRectMake(0, 0, 200, 50), UIColor::whiteColor());
    auto label = std::make_shared<UILabel>(CGRectMake(10, 0, 100, 50));
    label->setFont(UIFont::systemFontOfSize(20));
    label->setText("Hi");
    label->setTextColor(UIColor::redColor());
    root->addSubview(label);
    auto picture = std::make_shared<UIImageView>(CGRectMake(150, 10, 30, 30));
    picture->setImage(UIImage::placeholderNamed("anything"));
    root->addSubview(picture);
    auto image = renderViewToImage(*root, 1);
    // "Hi" in 20 points: cells of 12 from x 10; line 24 high centred in 50 (top 13, baseline 31).
    EXPECT_TRUE(near(image->pixelAt(16, 25), kRed));
    EXPECT_TRUE(near(image->pixelAt(16, 12), kWhite));
    // The picture spans x 150…180 and y 10…40, so its diagonals cross at (165, 25). The next point
    // lies above the crossing, between them.
    EXPECT_LT(image->pixelAt(165, 25).r, 200) << "the placeholder's crossing diagonals";
    EXPECT_GT(image->pixelAt(165, 14).r, 200);
}

TEST(ViewRendering, WritesPngFilesAtTheScaleAsked) {
    testing::TempDir dir;
    auto root = box(CGRectMake(0, 0, 30, 20), UIColor::redColor());
    std::string error;
    ASSERT_TRUE(renderViewToPNG(*root, dir.path() / "view.png", 3, &error)) << error;
    // The file is read back, so writing and decoding are both exercised: 30 × 20 points at scale 3
    // give 90 × 60 pixels.
    auto back = UIImage::imageWithContentsOfFile(dir.path() / "view.png");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 90);
    EXPECT_EQ(back->pixelHeight(), 60);
    EXPECT_TRUE(near(back->pixelAt(45, 30), kRed));

    auto empty = std::make_shared<UIView>(CGRectZero);
    EXPECT_FALSE(renderViewToPNG(*empty, dir.path() / "empty.png", 1, &error));
    EXPECT_EQ(error, "the view has no area to draw");
    // The folder "missing" does not exist and is not created on the way, so the write fails and is
    // reported through the return value and the message.
    EXPECT_FALSE(renderViewToPNG(*root, dir.path() / "missing" / "view.png", 1, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qvt
