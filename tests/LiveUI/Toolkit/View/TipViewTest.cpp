// The tip view: placement by side and room, one line of content, show and dismiss, its arrow.

#include "LiveUI/Toolkit/View/QVTTipView.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// The expected frames are worked out by hand, so the fixture fixes the text metrics and drives the
// show animation by advancing a clock.
class TipViewTest : public testing::ClockTest {
protected:
    std::shared_ptr<UIView> target(CGFloat w, CGFloat h) { return std::make_shared<UIView>(CGRectMake(0, 0, w, h)); }
    DeterministicTextScope text_;  // 14 pt: 8.4 points a character, lines 16.8 high
};

// Compares within 0.01, because the expected sides come from sums such as 56 + 33.6 that floating
// point need not hold exactly.
void expectRect(const CGRect& actual, const CGRect& expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 0.01);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 0.01);
    EXPECT_NEAR(actual.size.width, expected.size.width, 0.01);
    EXPECT_NEAR(actual.size.height, expected.size.height, 0.01);
}

TEST_F(TipViewTest, PlacementBySideAndByRoom) {
    // "举手提示1234": 4 wide + 4 narrow characters = 56 + 33.6 = 89.6; content 99.6 x 40.
    const std::string tip = "举手提示1234";
    // The content is the text plus 5 points on each side: 89.6 + 10 wide, and a 30 point label +
    // 10 high. The label is taller than its 16.8 point line.
    const CGFloat cw = 99.6, ch = 40;
    struct Case {
        const char* name;
        CGSize target;
        // The rectangle the tip points at, in the target view's coordinates.
        CGRect from;
        unsigned direction;
        // The side the view reports after placement. It differs from the request for direction 0,
        // where the view picks by the room it finds.
        unsigned chosen;
        // With an arrow, the frame is 8 points longer than the content along the arrow's axis.
        // Centred bubbles get no such addition.
        CGRect frame;
        // The arrow's offset along the bubble's edge, measured from the frame's origin.
        CGFloat arrowPosition;
    };
    // Near the right edge, centring on 380 would end at 429.8, so x becomes 295.4 and the arrow
    // sits at 84.6. In the left-only case, the 40 point content in a 40 point target keeps 5
    // points at the bottom, giving y = -5 and the arrow at 20 + 5 = 25.
    const Case cases[] = {
        // Near the right edge the bubble keeps 5 points; the arrow still points at the centre (380).
        {"up near the right edge", {400, 300}, CGRectMake(370, 10, 20, 20), 2, 2, CGRectMake(400 - cw - 5, 30, cw, ch + 8), 380 - (400 - cw - 5)},
        {"down", {400, 300}, CGRectMake(100, 200, 20, 20), 3, 3, CGRectMake(110 - cw / 2, 200 - ch - 8, cw, ch + 8), cw / 2},
        {"left clamps to 5 from the top", {400, 300}, CGRectMake(10, 0, 20, 10), 4, 4, CGRectMake(30, 5, cw + 8, ch), 0},
        {"auto with room below", {400, 300}, CGRectMake(100, 10, 20, 20), 0, 2, CGRectMake(110 - cw / 2, 30, cw, ch + 8), cw / 2},
        {"auto with room only to the left", {400, 40}, CGRectMake(300, 0, 100, 40), 0, 5, CGRectMake(300 - cw - 8, -5, cw + 8, ch), 25},
        {"auto without room", {60, 30}, CGRectMake(0, 0, 60, 30), 0, 0, CGRectMake((60 - cw) / 2, (30 - ch) / 2, cw, ch), 0},
        {"unknown side centres", {400, 300}, CGRectMake(0, 0, 10, 10), 9, 9, CGRectMake((400 - cw) / 2, (300 - ch) / 2, cw, ch), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = target(c.target.width, c.target.height);
        auto bubble = std::make_shared<QVTTipView>(tip, view, c.from, c.direction);
        EXPECT_EQ(bubble->arrowDirection(), c.chosen);
        expectRect(bubble->frame(), c.frame);
        // Results 0 and 9 are centred bubbles without a side, so their arrow position is left
        // unchecked.
        if (c.chosen >= 2 && c.chosen <= 5) {
            EXPECT_NEAR(bubble->arrowPosition(), c.arrowPosition, 0.01);
        }
        EXPECT_EQ(bubble->superview(), nullptr);  // not shown yet
        EXPECT_EQ(bubble->alpha(), 0);
    }
}

TEST_F(TipViewTest, ContentIsOneLineUpTo230PointsThenWrapsDownwards) {
    auto view = target(600, 400);
    // 27 characters of 8.4 points make 226.8, the longest run of narrow characters that still fits
    // in 230.
    auto shortTip = std::make_shared<QVTTipView>(std::string(27, 'a'), view, CGRectMake(10, 10, 10, 10), 2);  // 226.8
    expectRect(shortTip->tipLabel()->frame(), CGRectMake(5, 5, 226.8, 30));
    expectRect(shortTip->contentView()->frame(), CGRectMake(0, 8, 236.8, 40));

    const std::string longTip = "one two three four five six seven eight nine ten eleven twelve";
    auto wrapped = std::make_shared<QVTTipView>(longTip, view, CGRectMake(10, 10, 10, 10), 2);
    // A 230 point line holds 27 characters. The text breaks after "six" and after "eleven", which
    // fill 27 each, and leaves "twelve" on a third line: 50.4 points.
    const CGFloat h = QVTTipView::getStringHeightWithFont(14, 230, longTip);
    EXPECT_NEAR(h, 3 * 16.8, 0.01);
    expectRect(wrapped->tipLabel()->frame(), CGRectMake(5, 5, 230, h));
    EXPECT_NEAR(wrapped->frame().size.height, h + 10 + 8, 0.01);
    EXPECT_EQ(wrapped->tipLabel()->numberOfLines(), 0);

    // Empty text measures 0 instead of one blank line, and so does a width of 0.
    EXPECT_EQ(QVTTipView::getStringWidthWithFont(14, ""), 0);
    EXPECT_EQ(QVTTipView::getStringHeightWithFont(14, 0, "abc"), 0);
    EXPECT_EQ(QVTTipView::getStringHeightWithFont(14, 100, ""), 0);
}

TEST_F(TipViewTest, ShowGrowsFromTheArrowPointOnceAndDismissRemoves) {
    auto view = target(400, 300);
    auto bubble = std::make_shared<QVTTipView>("提示", view, CGRectMake(100, 10, 20, 20), 2);
    const CGRect full = bubble->frame();
    // The middle of the rectangle's lower edge: 100 + 20 / 2 across, 10 + 20 down.
    EXPECT_EQ(bubble->arrowPoint(), (CGPoint{110, 30}));
    bubble->dismiss();  // not shown: nothing
    bubble->show();
    // A second call while the tip is up must not add it to the target again; the count of one
    // subview below checks this.
    bubble->show();
    EXPECT_EQ(view->subviews().size(), 1u);
    // The content stays hidden while the bubble grows. It is still hidden after 0.1 seconds and
    // visible after 0.21.
    EXPECT_TRUE(bubble->contentView()->isHidden());
    advance(0.1);
    EXPECT_TRUE(bubble->contentView()->isHidden());
    advance(0.11);
    EXPECT_FALSE(bubble->contentView()->isHidden());
    EXPECT_EQ(bubble->alpha(), 1);
    // Growing changes the frame on the way, so it has to end on the one computed at construction.
    expectRect(bubble->frame(), full);
    bubble->dismiss();
    EXPECT_EQ(bubble->superview(), nullptr);
    EXPECT_TRUE(view->subviews().empty());
}

TEST_F(TipViewTest, DrawsTheArrowOnItsSide) {
    auto view = target(400, 300);
    // Black behind the white bubble lets the brightness of one pixel tell bubble from background.
    view->setBackgroundColor(UIColor::blackColor());
    auto bubble = std::make_shared<QVTTipView>("提示", view, CGRectMake(100, 10, 20, 20), 2);
    bubble->show();
    // Longer than the growth, so the picture shows the finished bubble.
    advance(0.3);
    auto picture = renderViewToImage(*view, 1);
    const CGRect f = bubble->frame();
    // The bubble starts at y = 30 and its arrow takes the first 8 points, so this samples (110,
    // 36), inside the arrow near its base. View points serve as pixel indexes because the picture
    // is rendered at 1.
    const auto apex = picture->pixelAt(static_cast<int>(f.minX() + bubble->arrowPosition()), static_cast<int>(f.minY() + 6));
    EXPECT_GT(apex.r, 240);  // white arrow under the rectangle's centre
    const auto beside = picture->pixelAt(static_cast<int>(f.minX() + 2), static_cast<int>(f.minY() + 2));
    EXPECT_LT(beside.r, 120);  // beside the arrow, above the box: background (and a little shadow)
    // 20 points down is 12 below the arrow's strip, so the same column that was dark above is now
    // inside the box.
    const auto box = picture->pixelAt(static_cast<int>(f.minX() + 2), static_cast<int>(f.minY() + 20));
    EXPECT_GT(box.r, 240);
}

}  // namespace
}  // namespace qvt
