// Pinch and two-finger drag on the room screen's view, with synthetic touches in a window.

#include "LiveUI/Shell/Controller/QVTRoomZoom.h"

#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Sends complete touch gestures through a 1024 by 768 window and checks the scale and frame that
// the zoom object leaves on the view. The constructor puts the view in the window, attaches the
// gestures, restores the default size and then enables zooming. pinch and drag both press, move in
// ten steps and release, and the scale carries over from one gesture to the next. coversScreen
// states the rule that the view's edges never come inside the display.
class RoomZoomTest : public testing::ClockTest {
protected:
    RoomZoomTest() {
        window->makeKeyAndVisible();
        window->addSubview(view);
        zoom->addZoomAndMoveGesture(view);
        zoom->restoreDefaultZoomSize();
        zoom->setZoomEnable(true);
    }
    // Two fingers around the centre, `from` apart, moving to `to` apart in steps.
    void pinch(CGFloat from, CGFloat to) {
        const CGFloat cx = 512, cy = 384;
        // For pinch(100, 600) the fingers start at x 462 and 562 and end at 212 and 812, with
        // their distance growing by 50 a step.
        auto touches = window->touchesDown({{cx - from / 2, cy}, {cx + from / 2, cy}});
        for (int i = 1; i <= 10; ++i) {
            const CGFloat d = from + (to - from) * i / 10;
            window->touchesMove({{touches[0], {cx - d / 2, cy}}, {touches[1], {cx + d / 2, cy}}});
        }
        window->touchesUp(touches);
    }
    void drag(std::vector<CGPoint> starts, CGPoint by) {
        auto touches = window->touchesDown(starts);
        for (int i = 1; i <= 10; ++i) {
            std::vector<std::pair<std::shared_ptr<UITouch>, CGPoint>> moves;
            // Positions are worked out from the starting points, not from the last step, so the
            // fingers end exactly `by` away from where they began.
            for (std::size_t k = 0; k < touches.size(); ++k)
                moves.push_back({touches[k], {starts[k].x + by.x * i / 10, starts[k].y + by.y * i / 10}});
            window->touchesMove(moves);
        }
        window->touchesUp(touches);
    }
    // The 0.001 margin absorbs floating-point rounding in the transformed frame.
    bool coversScreen() const {
        const CGRect f = view->frame();
        return f.minX() <= 0.001 && f.minY() <= 0.001 && f.maxX() >= 1023.999 && f.maxY() >= 767.999;
    }

    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 768));
    std::shared_ptr<UIView> view = std::make_shared<UIView>(CGRectMake(0, 0, 1024, 768));
    std::shared_ptr<QVTRoomZoom> zoom = std::make_shared<QVTRoomZoom>([] { return CGRectMake(0, 0, 1024, 768); });
};

TEST_F(RoomZoomTest, NeverShrinksBelowTheScreenNorGrowsPastTheLimit) {
    // Halving the finger distance asks for a scale below 1, which is held at 1 with the frame
    // untouched.
    pinch(300, 150);
    EXPECT_DOUBLE_EQ(zoom->scale(), 1);
    EXPECT_EQ(view->frame(), CGRectMake(0, 0, 1024, 768));

    // The fingers spread to six times their distance, well past the limit of 3.
    pinch(100, 600);
    EXPECT_GT(zoom->scale(), 1.5);
    EXPECT_LE(zoom->scale(), 3.0);
    EXPECT_TRUE(coversScreen());
    const double grown = zoom->scale();
    // This pinch starts from the scale already reached, so it may only keep or raise it.
    pinch(100, 600);
    EXPECT_LE(zoom->scale(), 3.0);
    EXPECT_GE(zoom->scale(), grown);
    pinch(600, 300);
    EXPECT_LT(zoom->scale(), 3.0);
    EXPECT_TRUE(coversScreen());
}

TEST_F(RoomZoomTest, DragMovesOnlyAMagnifiedScreenAndOnlyWithTwoOrThreeFingers) {
    drag({{500, 300}, {600, 300}}, {80, 0});
    EXPECT_EQ(view->frame(), CGRectMake(0, 0, 1024, 768));

    pinch(200, 400);
    ASSERT_GT(zoom->scale(), 1.5);
    const CGRect zoomed = view->frame();
    drag({{500, 300}}, {-60, 0});
    EXPECT_EQ(view->frame(), zoomed);
    drag({{500, 300}, {600, 300}}, {-60, 0});
    EXPECT_NE(view->frame(), zoomed);
    EXPECT_TRUE(coversScreen());
    // Far past the edge: the view stops where an edge would come inside the display.
    drag({{500, 300}, {600, 300}}, {2000, 0});
    EXPECT_TRUE(coversScreen());

    // The transform is checked along with the frame, so no leftover scale or offset can affect the
    // next gesture.
    zoom->restoreDefaultZoomSize();
    EXPECT_DOUBLE_EQ(zoom->scale(), 1);
    EXPECT_TRUE(view->transform().isIdentity());
    EXPECT_EQ(view->frame(), CGRectMake(0, 0, 1024, 768));
}

}  // namespace
}  // namespace qvt
