/*
 * Checks view geometry, coordinate conversion, hit testing, the view tree, autoresizing and colour
 * values without drawing anything. The geometry tests rest on one relation: a view's centre is
 * where its anchor point sits in the superview, and the frame is derived from that centre, the
 * bounds size and the transform. Conversions and hit tests then chain the same arithmetic through
 * nested views. The tree tests check that views and their layers stay in the same order and that
 * links to parents and windows are cleared on removal.
 */
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qvt {
namespace {

constexpr double kPi = std::numbers::pi;

// Compares within a small tolerance, since the trigonometry and fractions in these tests rarely
// give exact doubles.
void expectRect(const CGRect& r, double x, double y, double w, double h, double eps = 1e-9) {
    EXPECT_NEAR(r.origin.x, x, eps);
    EXPECT_NEAR(r.origin.y, y, eps);
    EXPECT_NEAR(r.size.width, w, eps);
    EXPECT_NEAR(r.size.height, h, eps);
}

void expectPoint(CGPoint p, double x, double y, double eps = 1e-9) {
    EXPECT_NEAR(p.x, x, eps);
    EXPECT_NEAR(p.y, y, eps);
}

// ---- Anchor point and transform arithmetic ----

TEST(ViewGeometry, FrameBoundsAndCenterAgreeWithoutTransform) {
    auto v = std::make_shared<UIView>(CGRectMake(10, 20, 100, 50));
    expectRect(v->bounds(), 0, 0, 100, 50);
    expectPoint(v->center(), 60, 45);
    v->setCenter({0, 0});
    expectRect(v->frame(), -50, -25, 100, 50);
    // The bounds origin shifts the content inside the view, not the view itself, so (5, 5) leaves
    // no trace in the frame: centred on (0, 0), 40 × 20 starts at (-20, -10).
    v->setBounds(CGRectMake(5, 5, 40, 20));  // size change keeps the centre
    expectRect(v->frame(), -20, -10, 40, 20);
}

struct AnchorCase {
    const char* name;
    CGPoint anchor;
    CGRect frameGiven;
    CGRect frameAfterAnchor;
};

class AnchorPointTest : public ::testing::TestWithParam<AnchorCase> {};

// Changing the anchor keeps the position, so the frame moves by (0.5 − anchor) × size.
TEST_P(AnchorPointTest, ChangingTheAnchorKeepsThePositionAndMovesTheFrame) {
    const auto& c = GetParam();
    auto v = std::make_shared<UIView>(c.frameGiven);
    const CGPoint before = v->center();
    v->layer()->setAnchorPoint(c.anchor);
    // The centre reports the anchor's place in the superview, which is the middle of the box only
    // while the anchor is (0.5, 0.5).
    expectPoint(v->center(), before.x, before.y);
    const CGRect f = v->frame();
    expectRect(f, c.frameAfterAnchor.origin.x, c.frameAfterAnchor.origin.y, c.frameAfterAnchor.size.width,
               c.frameAfterAnchor.size.height);
    // Setting the frame again puts the box where asked, whatever the anchor.
    v->setFrame(c.frameGiven);
    expectRect(v->frame(), c.frameGiven.origin.x, c.frameGiven.origin.y, c.frameGiven.size.width,
               c.frameGiven.size.height);
}

INSTANTIATE_TEST_SUITE_P(
    Anchors, AnchorPointTest,
    ::testing::Values(
        // A set square created with the wanted frame moved by (−W/2, +H/2) ends where it was wanted.
        AnchorCase{"bottomLeft", {0, 1}, CGRectMake(100 - 86.6, 50 + 25, 173.2, 50), CGRectMake(100, 50, 173.2, 50)},
        AnchorCase{"bottomCentre", {0.5, 1}, CGRectMake(0, 0, 80, 200), CGRectMake(0, -100, 80, 200)},
        AnchorCase{"bottomRight", {1, 1}, CGRectMake(10, 10, 40, 60), CGRectMake(-10, -20, 40, 60)},
        AnchorCase{"centre", {0.5, 0.5}, CGRectMake(3, 4, 5, 6), CGRectMake(3, 4, 5, 6)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewGeometry, RotationTurnsAboutTheAnchorPoint) {
    // Right-angle corner at the anchor (0, 1): turning about it leaves that corner in place.
    auto v = std::make_shared<UIView>(CGRectMake(100, 50, 173.2, 100));
    v->layer()->setAnchorPoint({0, 1});
    // Changing the anchor has just moved the frame, so it is set again before the rotation. The
    // anchor (0, 1) then sits at the bottom-left corner, (100, 50 + 100).
    v->setFrame(CGRectMake(100, 50, 173.2, 100));
    expectPoint(v->center(), 100, 150);
    // The y axis points down, so a negative angle turns anticlockwise on screen.
    v->setTransform(CGAffineTransform::rotation(-30 * kPi / 180));
    auto super = std::make_shared<UIView>(CGRectMake(0, 0, 500, 500));
    super->addSubview(v);
    expectPoint(v->convertPointToView({0, 100}, super.get()), 100, 150);  // the corner stays
    // The right vertex turned 30° anticlockwise (up on screen).
    const CGPoint right = v->convertPointToView({173.2, 100}, super.get());
    EXPECT_NEAR(right.x, 100 + 173.2 * std::cos(kPi / 6), 1e-9);
    EXPECT_NEAR(right.y, 150 - 173.2 * std::sin(kPi / 6), 1e-9);
    // The frame is the bounding box of the turned bounds.
    const CGRect f = v->frame();
    // The highest point is the turned top-right corner: it lies 173.2 along one edge and 100 along
    // the other from the anchor, which gives 150 − 86.6 − 86.6 = −23.2. The lowest is the anchored
    // corner itself, still at 150.
    EXPECT_NEAR(f.minY(), 150 - 173.2 * std::sin(kPi / 6) - 100 * std::cos(kPi / 6), 1e-9);
    EXPECT_NEAR(f.maxY(), 150, 1e-9);
}

TEST(ViewGeometry, ScaledViewFrameMovesAndKeepsItsBoundsSize) {
    // A zoomed screen view is clamped by moving its frame: the bounds keep their size.
    auto v = std::make_shared<UIView>(CGRectMake(0, 0, 1024, 768));
    v->setTransform(CGAffineTransform::scale(2, 2));
    expectRect(v->frame(), -512, -384, 2048, 1536);
    CGRect f = v->frame();
    f.origin.x = 0;
    // The frame's size is divided by the scale to give the bounds, 2048 / 2 = 1024, and the move
    // goes into the centre, whose x becomes 1024. Without the transform the frame therefore starts
    // at 1024 − 512 = 512.
    v->setFrame(f);
    expectRect(v->frame(), 0, -384, 2048, 1536);
    expectRect(v->bounds(), 0, 0, 1024, 768);
    v->setTransform(CGAffineTransformIdentity);
    expectRect(v->frame(), 512, 0, 1024, 768);
}

TEST(ViewGeometry, NonFiniteGeometryIsIgnored) {
    auto v = std::make_shared<UIView>(CGRectMake(1, 2, 3, 4));
    const double nan = std::nan("");
    // One bad number rejects the whole call: the valid size of 10 × 10 is not taken either, as the
    // final check of the frame shows.
    v->setFrame(CGRectMake(nan, 0, 10, 10));
    v->setCenter({INFINITY, 0});
    v->setTransform(CGAffineTransform::scale(nan, 1));
    expectRect(v->frame(), 1, 2, 3, 4);
}

// ---- Conversions between nested, transformed views ----

TEST(ViewGeometry, PointsConvertThroughNestedTransformsBothWays) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
    auto outer = std::make_shared<UIView>(CGRectMake(100, 50, 200, 100));
    outer->setTransform(CGAffineTransform::scale(2, 2));
    auto inner = std::make_shared<UIView>(CGRectMake(10, 10, 50, 50));
    inner->setTransform(CGAffineTransform::rotation(kPi / 2));
    window->addSubview(outer);
    outer->addSubview(inner);
    // The size stays the same, so the centre and frame do too. What changes is which point of the
    // content sits at the view's top-left corner.
    outer->setBounds(CGRectMake(5, 0, 200, 100));  // scrolled content

    // inner's centre (25, 25) sits at (35, 35) in outer's bounds space, (30, 35) from outer's origin.
    // outer: centre (200, 100), size 200×100 scaled 2 → point = centre + 2 × (p − (5 + 100, 0 + 50)).
    const CGPoint inWindow = inner->convertPointToView({25, 25}, nullptr);
    // With a null target the result is in window coordinates, here (60, 70).
    expectPoint(inWindow, 200 + 2 * (35 - 105), 100 + 2 * (35 - 50));
    // A point right of inner's centre turns down by a quarter turn.
    const CGPoint right = inner->convertPointToView({35, 25}, outer.get());
    expectPoint(right, 35, 45);
    // Round trip.
    const CGPoint back = inner->convertPointFromView(inWindow, nullptr);
    expectPoint(back, 25, 25);
    // A rectangle converts to the bounding box of its turned corners. A square given a quarter
    // turn about its centre covers the same square again.
    const CGRect r = inner->convertRectToView(inner->bounds(), outer.get());
    expectRect(r, 10, 10, 50, 50);
}

TEST(ViewGeometry, ConversionBetweenTwoWindowsGoesThroughTheScreen) {
    auto a = std::make_shared<UIWindow>(CGRectMake(0, 0, 100, 100));
    auto b = std::make_shared<UIWindow>(CGRectMake(50, 20, 100, 100));
    auto va = std::make_shared<UIView>(CGRectMake(10, 10, 10, 10));
    auto vb = std::make_shared<UIView>(CGRectMake(5, 5, 10, 10));
    a->addSubview(va);
    b->addSubview(vb);
    // On screen va starts at (10, 10) and vb at (50 + 5, 20 + 5) = (55, 25), so the result is
    // (-45, -15).
    expectPoint(va->convertPointToView({0, 0}, vb.get()), 10 - 55, 10 - 25);
}

// ---- Hit testing ----

class CircleView : public UIView {
public:
    using UIView::UIView;
    // Accepts touches within the inscribed circle, rim included. The radius doubles as the
    // centre's coordinates, so this holds for square bounds with their origin at zero.
    bool pointInside(CGPoint p, UIEvent*) override {
        const CGFloat r = bounds().size.width / 2;
        return std::hypot(p.x - r, p.y - r) <= r;
    }
};

struct HitCase {
    const char* name;
    CGPoint point;
    // The window in these cases has no tag, so a touch that reaches no other view is written as 0
    // and checked by identity instead.
    long expectedTag;  // 0: nothing
};

class HitTestOrder : public ::testing::TestWithParam<HitCase> {
protected:
    // Builds one scene for the cases. Tag 1 is a large view holding three children that must not
    // take touches, each for a different reason, so aiming at one of them should give 1. Tag 2
    // lies over it with a child that sticks out, and tag 6 is a round view beside them.
    void SetUp() override {
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 300, 300));
        auto under = std::make_shared<UIView>(CGRectMake(0, 0, 200, 200));
        under->setTag(1);
        auto over = std::make_shared<UIView>(CGRectMake(50, 50, 100, 100));  // added last: on top
        over->setTag(2);
        auto hidden = std::make_shared<UIView>(CGRectMake(150, 0, 50, 50));
        hidden->setTag(3);
        hidden->setHidden(true);
        auto faint = std::make_shared<UIView>(CGRectMake(0, 150, 50, 50));
        faint->setTag(4);
        // UIKit leaves views with an alpha below 0.01 out of hit testing.
        faint->setAlpha(0.005);
        auto deaf = std::make_shared<UIView>(CGRectMake(150, 150, 50, 50));
        deaf->setTag(5);
        deaf->setUserInteractionEnabled(false);
        auto circle = std::make_shared<CircleView>(CGRectMake(200, 200, 100, 100));
        circle->setTag(6);
        // In window coordinates this spans 90…190 each way, while its parent ends at 150.
        auto child = std::make_shared<UIView>(CGRectMake(40, 40, 100, 100));  // sticks out of `over`
        child->setTag(7);
        window->addSubview(under);
        window->addSubview(over);
        under->addSubview(hidden);
        under->addSubview(faint);
        under->addSubview(deaf);
        window->addSubview(circle);
        over->addSubview(child);
    }
    std::shared_ptr<UIWindow> window;
};

TEST_P(HitTestOrder, FindsTheFrontmostTouchableView) {
    const auto& c = GetParam();
    auto hit = window->hitTest(c.point, nullptr);
    if (c.expectedTag == 0) {
        EXPECT_EQ(hit.get(), window.get());
    } else {
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->tag(), c.expectedTag);
    }
}

// The point (170, 170) lies inside tag 7 but outside its parent, and also on tag 5, which takes no
// interaction, so it falls through to tag 1. The point (205, 205) is (5, 5) in the circle view,
// about 63.6 from its centre against a radius of 50, and nothing else lies there but the window.
INSTANTIATE_TEST_SUITE_P(
    Cases, HitTestOrder,
    ::testing::Values(HitCase{"lastAddedOnTop", {60, 60}, 2}, HitCase{"underWhereNothingCovers", {10, 10}, 1},
                      HitCase{"hiddenSkipped", {160, 10}, 1}, HitCase{"nearlyTransparentSkipped", {10, 160}, 1},
                      HitCase{"noInteractionSkipped", {160, 160}, 1},
                      HitCase{"childInsideParentBounds", {120, 120}, 7},
                      // The part of a child outside its parent's bounds takes no touches.
                      HitCase{"childOutsideParentBounds", {170, 170}, 1},
                      HitCase{"overriddenPointInside", {250, 250}, 6},
                      HitCase{"outsideTheCircle", {205, 205}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewGeometry, HitTestFollowsTransforms) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 300, 300));
    auto bar = std::make_shared<UIView>(CGRectMake(100, 140, 100, 20));  // horizontal bar
    bar->setTag(9);
    bar->setTransform(CGAffineTransform::rotation(kPi / 2));               // now vertical through (150, 150)
    window->addSubview(bar);
    // Turned about (150, 150), the 100 × 20 bar covers x 140…160 and y 100…200. The first point is
    // inside it now; the second was inside it before the turn.
    EXPECT_EQ(window->hitTest({150, 110}, nullptr)->tag(), 9);
    EXPECT_EQ(window->hitTest({110, 150}, nullptr).get(), window.get());
}

// ---- Hierarchy ----

TEST(ViewHierarchy, SubviewOrderOperationsKeepLayersInStep) {
    auto parent = std::make_shared<UIView>();
    std::vector<std::shared_ptr<UIView>> v;
    for (int i = 0; i < 4; ++i) {
        v.push_back(std::make_shared<UIView>());
        v.back()->setTag(i + 1);
    }
    parent->addSubview(v[0]);
    parent->addSubview(v[1]);
    // The order of tags goes from 1, 2 to 3, 1, 2 by the insert at index 0, and then to 3, 4, 1,
    // 2.
    parent->insertSubview(v[2], 0);
    parent->insertSubviewAbove(v[3], v[2].get());
    auto tags = [&] {
        std::vector<long> t;
        for (auto& s : parent->subviews()) t.push_back(s->tag());
        return t;
    };
    // Reads the order back through the layers and their owning views. If it differed from the
    // subview order, views would be drawn in another order than they are listed.
    auto layerOrder = [&] {
        std::vector<long> t;
        for (auto& l : parent->layer()->sublayers()) t.push_back(l->owningView()->tag());
        return t;
    };
    EXPECT_EQ(tags(), (std::vector<long>{3, 4, 1, 2}));
    EXPECT_EQ(layerOrder(), tags());
    parent->bringSubviewToFront(v[2].get());
    EXPECT_EQ(tags(), (std::vector<long>{4, 1, 2, 3}));
    parent->sendSubviewToBack(v[1].get());
    EXPECT_EQ(tags(), (std::vector<long>{2, 4, 1, 3}));
    // The view is already a child, so this moves it rather than listing it twice: tag 3 leaves the
    // end and goes just below tag 1.
    parent->insertSubviewBelow(v[2], v[0].get());
    EXPECT_EQ(tags(), (std::vector<long>{2, 4, 3, 1}));
    EXPECT_EQ(layerOrder(), tags());
    v[3]->removeFromSuperview();
    EXPECT_EQ(tags(), (std::vector<long>{2, 3, 1}));
    EXPECT_EQ(v[3]->superview(), nullptr);
    EXPECT_EQ(layerOrder(), tags());
    // Moving a view to another parent takes it out of the first.
    auto other = std::make_shared<UIView>();
    other->addSubview(v[0]);
    EXPECT_EQ(tags(), (std::vector<long>{2, 3}));
    EXPECT_EQ(v[0]->superview(), other);
    // A view never becomes its own ancestor.
    v[0]->addSubview(other);
    EXPECT_TRUE(v[0]->subviews().empty());
}

TEST(ViewHierarchy, ViewWithTagSearchesDepthFirstAndWindowIsTheRoot) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 10, 10));
    auto a = std::make_shared<UIView>();
    auto b = std::make_shared<UIView>();
    auto c = std::make_shared<UIView>();
    a->setTag(5);
    c->setTag(5);
    b->addSubview(c);
    window->addSubview(b);
    window->addSubview(a);
    EXPECT_EQ(window->viewWithTag(5), c);  // found inside b before its later sibling a
    EXPECT_EQ(c->window(), window);
    // Removing b detaches its whole subtree: c keeps b as its parent but no longer reaches a
    // window.
    b->removeFromSuperview();
    EXPECT_EQ(c->window(), nullptr);
    EXPECT_EQ(window->viewWithTag(42), nullptr);
}

class MoveRecorder : public UIView {
public:
    using UIView::UIView;
    // Looks at the window during the callback, so the link must already have its new value when
    // the callback runs.
    void didMoveToWindow() override { log.push_back(window() ? "in" : "out"); }
    std::vector<std::string> log;
};

TEST(ViewHierarchy, WindowMovesAreReportedToTheWholeSubtree) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 10, 10));
    auto parent = std::make_shared<UIView>();
    auto child = std::make_shared<MoveRecorder>();
    parent->addSubview(child);
    window->addSubview(parent);
    parent->removeFromSuperview();
    // Joining a parent that has no window logs nothing. The child hears of both moves although it
    // was its parent that was added and removed.
    EXPECT_EQ(child->log, (std::vector<std::string>{"in", "out"}));
}

TEST(ViewHierarchy, DroppingAParentLeavesChildrenWithoutSuperview) {
    auto child = std::make_shared<UIView>();
    {
        auto parent = std::make_shared<UIView>();
        parent->addSubview(child);
    }
    // The child outlives its parent because the test still owns it, so the links upwards must be
    // cleared when the parent is destroyed, in the view and in its layer.
    EXPECT_EQ(child->superview(), nullptr);
    EXPECT_EQ(child->layer()->superlayer(), nullptr);
}

// ---- Springs and struts ----

struct ResizeCase {
    const char* name;
    UIViewAutoresizing mask;
    CGRect expected;  // child (10, 20, 30, 40) in a parent going from 100 × 100 to 200 × 150
};

class Autoresizing : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(Autoresizing, FramePlacedChildrenFollowTheirSuperviewsSize) {
    const auto& c = GetParam();
    auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto child = std::make_shared<UIView>(CGRectMake(10, 20, 30, 40));
    child->setAutoresizingMask(c.mask);
    // The mask acts when the superview changes size, so the child has to be in place before the
    // parent's frame is set.
    parent->addSubview(child);
    parent->setFrame(CGRectMake(0, 0, 200, 150));
    expectRect(child->frame(), c.expected.origin.x, c.expected.origin.y, c.expected.size.width, c.expected.size.height);
}

// The parent grows by 100 and 50. Flexible sizes take the growth whole, 30 + 100 and 40 + 50, and
// flexible left and top margins do the same, 10 + 100 and 20 + 50. For "centred" the left margin
// gets 10/70 of 100, so x is about 24.29, and the top gets 20/60 of 50, so y is about 36.67.
INSTANTIATE_TEST_SUITE_P(
    Masks, Autoresizing,
    ::testing::Values(
        ResizeCase{"none", UIViewAutoresizingNone, CGRectMake(10, 20, 30, 40)},
        ResizeCase{"flexibleSize", UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight,
                   CGRectMake(10, 20, 130, 90)},
        ResizeCase{"pinnedRightAndBottom", UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin,
                   CGRectMake(110, 70, 30, 40)},
        // Both margins flexible: the change is shared in proportion to them (10 : 60, 20 : 40).
        ResizeCase{"centred", UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                  UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin,
                   CGRectMake(10 + 100.0 * 10 / 70, 20 + 50.0 * 20 / 60, 30, 40)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Colours ----

TEST(Color, HexTextAndComponents) {
    EXPECT_EQ(UIColor::colorWithHex(0x5FA2EE).hexString(), "#5FA2EE");
    EXPECT_EQ(UIColor::colorWithHexString("#5fa2ee"), UIColor::colorWithHex(0x5FA2EE));
    EXPECT_EQ(UIColor::colorWithHexString("0x262936"), UIColor::colorWithHex(0x262936));
    // Three digits are a short form in which each digit is doubled.
    EXPECT_EQ(UIColor::colorWithHexString("#FFF"), UIColor::whiteColor());
    // With eight digits the last two are the alpha: 0x80 is 128 of 255.
    EXPECT_EQ(UIColor::colorWithHexString("#00000080")->alpha(), 128 / 255.0);
    // Text of an unsupported length or without hex digits gives an empty result, not a default
    // colour.
    EXPECT_FALSE(UIColor::colorWithHexString("#12345"));
    EXPECT_FALSE(UIColor::colorWithHexString("blue"));
    const UIColor grey = UIColor::colorWithWhite(216 / 255.0, 1);
    EXPECT_EQ(grey.rgbHex(), 0xD8D8D8u);
    EXPECT_EQ(UIColor::blackColor().colorWithAlphaComponent(0.6).alpha(), 0.6);
    // Alpha is appended to the text when the colour is not opaque: 0.4 × 255 = 102, which is 0x66.
    // The opaque colour at the top has six digits.
    EXPECT_EQ(UIColor::colorWithHex(0x4F546E, 0.4).hexString(), "#4F546E66");
    EXPECT_EQ(UIColor(2, -1, 0.5, 7), UIColor(1, 0, 0.5, 1));  // components clamp
}

}  // namespace
}  // namespace qvt
