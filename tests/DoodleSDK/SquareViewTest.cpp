/*
 * Checks the set square that lies over the doodle area: placing it from a received record,
 * turning, resizing, touching and drawing it. Two coordinate systems run through the tests: the
 * square's own, with the right angle at (0, height), and the area's, linked by toArea() and
 * toOwn(). Touches enter in area coordinates and come out as stroke points through touchDelegate,
 * while state and close reports go to delegate. Resizing must leave the right-angled corner in
 * place, so it is compared after each change. The last test drives a square through the view
 * controller.
 */
#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleViewController.h"
#include "DoodleSDK/View/QVTDrawView.h"
#include "DoodleSDK/View/QVTSquareView.h"
#include "Platform/Graphics/UIImage.h"
#include "DoodleTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qvt {
namespace {

// Keeps stroke events in order of arrival, tagged b, m or e for began, moved and ended, so a test
// can check both position and phase.
struct Strokes : QVTSquareViewTouchesDelegate {
    std::vector<std::pair<char, CGPoint>> points;
    void QVTSquareViewtouchesBeganWithPoint(CGPoint p) override { points.push_back({'b', p}); }
    void QVTSquareViewtouchesMovedWithPoint(CGPoint p) override { points.push_back({'m', p}); }
    void QVTSquareViewtouchesEndedWithPoint(CGPoint p) override { points.push_back({'e', p}); }
};

struct SquareReports : QVTSquareViewDelegate {
    int states = 0, closes = 0;
    void sendSquareDataWithView(QVTSquareView&) override { ++states; }
    void sendCloseSquareViewData() override { ++closes; }
};

// A received record: top-left (100, 50), corner (100, 150), scale 2.83 points per millimetre.
QVTLinePtr record(double angle, CGPoint p3 = {0, 283.4645669291339}, CGPoint p4 = {80, 400}) {
    auto line = testing::makeLine(1, 1);
    line->drawFlag = 1;
    line->angle = angle;
    // The fourth point's y is the length of 100 mm, so the scale is 283.46 / 100 = 2.83. The
    // fifth's y is the greatest width, which makes the greatest height 400 / √3 = 230.9.
    for (CGPoint p : {CGPoint{100, 50}, CGPoint{100, 150}, CGPoint{273, 150}, p3, p4, CGPoint{7, 8}})
        line->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    return line;
}

class SquareViewTest : public testing::ClockTest {
protected:
    std::shared_ptr<QVTSquareView> make(double angle) {
        auto sq = QVTSquareView::initWithFrame({{100, 50}, {100 * QVTSquareView::kSqrt3, 100}});
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns one.
        EXPECT_TRUE(sq->placeWithRecord(*record(angle)));
        sq->setAuthorize(true);
        sq->touchDelegate = strokes;
        sq->delegate = reports;
        return sq;
    }
    std::shared_ptr<Strokes> strokes = std::make_shared<Strokes>();
    std::shared_ptr<SquareReports> reports = std::make_shared<SquareReports>();
};

void expectNear(CGPoint a, CGPoint b, double eps = 1e-6) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}

TEST_F(SquareViewTest, PlacedFromARecordAndTurnedAboutItsCorner) {
    auto sq = make(30);
    EXPECT_DOUBLE_EQ(sq->frame.size.height, 100);
    // The third point would give 273 - 100 = 173, outside this tolerance; the expected width is
    // 100 * √3 = 173.205.
    EXPECT_NEAR(sq->frame.size.width, 173.2, 0.01);
    expectNear(sq->corner(), {100, 150});
    // 30° anticlockwise: the right vertex rises.
    expectNear(sq->toArea({sq->frame.size.width, 100}), {100 + 100 * std::sqrt(3.0) * std::cos(std::numbers::pi / 6),
                                                          150 - 100 * std::sqrt(3.0) * std::sin(std::numbers::pi / 6)});
    expectNear(sq->toOwn(sq->toArea({30, 40})), {30, 40});
    EXPECT_EQ(sq->tipText(), "30°");
    EXPECT_NEAR(sq->currentRotateAngle(), 30, 1e-9);
    // Angles past a half turn are shown as negative: 200 - 360 = -160.
    EXPECT_EQ(make(200)->tipText(), "-160°");
    EXPECT_NEAR(sq->pixelsPerMillimeter, 2.834645669291339, 1e-12);
    EXPECT_NEAR(sq->maxSize.height, 400 / std::sqrt(3.0), 1e-9);
    EXPECT_EQ(sq->teacherSixthP, (CGPoint{7, 8}));
    auto scaled = QVTSquareView::initWithFrame({{0, 0}, {10, 10}});
    ASSERT_TRUE(scaled->placeWithRecord(*record(0, {0, 567})));
    EXPECT_DOUBLE_EQ(scaled->pixelsPerMillimeter, 5.67);
    auto few = testing::makeLine(1, 2);
    EXPECT_FALSE(scaled->placeWithRecord(*few));
}

TEST_F(SquareViewTest, TipLabelHidesFiveSecondsAfterTheLastText) {
    auto sq = make(30);
    EXPECT_TRUE(sq->tipVisible());
    advance(4);
    sq->setSquareAngle(45);
    advance(4);
    // Eight seconds have passed, but only four since the text changed. A new text restarts the
    // wait; the first one's would have run out at five.
    EXPECT_TRUE(sq->tipVisible());
    EXPECT_EQ(sq->tipText(), "45°");
    advance(1.5);
    EXPECT_FALSE(sq->tipVisible());
}

TEST_F(SquareViewTest, QuarterTurnClockwiseOnTheRotateHandle) {
    auto sq = make(0);
    const CGPoint c = sq->corner(), h = sq->btn4Center();
    // The handle's direction from the corner, turned a quarter clockwise (y down).
    const double a = std::atan2(h.y - 100, h.x) + std::numbers::pi / 2;
    sq->rotateWithFinger({c.x + 50 * std::cos(a), c.y + 50 * std::sin(a)});
    EXPECT_EQ(sq->tipText(), "-90°");
    EXPECT_NEAR(sq->currentRotateAngle(), 270, 1e-9);
    EXPECT_EQ(reports->states, 1);
}

TEST_F(SquareViewTest, EdgeStrokesSnapToTheTouchedEdge) {
    auto sq = make(0);
    const double W = sq->frame.size.width;
    struct Case {
        CGPoint own;
        int zone;
        CGPoint expected;  // own coordinates
    } cases[] = {
        {{-30, 50}, 1, {-1, 50}},                       // beside the vertical leg
        {{60, 120}, 2, {60, 101}},                      // below the horizontal leg
        {{W / 2 + 20, 50}, 3, {50 * W / 100 + 3, 50}},  // beside the hypotenuse, 3 to its right
    };
    // Strokes land 1 outside a leg but 3 beside the hypotenuse, whose x at height 50 is 50 * W /
    // 100 = 86.6, giving 89.6.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        strokes->points.clear();
        sq->touchesBegan(sq->toArea(c.own));
        EXPECT_EQ(sq->type, c.zone);
        ASSERT_EQ(strokes->points.size(), 1u);
        expectNear(sq->toOwn(strokes->points[0].second), c.expected);
        sq->touchesEnded(sq->toArea(c.own));
        EXPECT_EQ(strokes->points.back().first, 'e');
    }
    // A stroke of 56.69 points at the default scale reads 2.0 cm.
    sq->touchesBegan(sq->toArea({-30, 10}));
    sq->touchesMoved(sq->toArea({-30, 66.69}));
    EXPECT_EQ(sq->tipText(), "2.0cm");
}

TEST_F(SquareViewTest, HitZonesHandlesAndPermission) {
    auto sq = make(0);
    // hitTest takes own coordinates, unlike touchesBegan, which is fed through toArea(). The band
    // beside the leg includes a point 30 away but not one 50 away.
    EXPECT_EQ(sq->hitTest({-30, 50}), QVTSquareView::Hit::square);
    EXPECT_EQ(sq->hitTest({-50, 50}), QVTSquareView::Hit::none);
    EXPECT_EQ(sq->hitTest({25, 75}), QVTSquareView::Hit::moveArea);
    // On a square this small the handles overlap; the ones added later lie in front.
    const CGPoint closeOnly{sq->btn1Center().x + 8, sq->btn1Center().y + 8};
    EXPECT_EQ(sq->hitTest(closeOnly), QVTSquareView::Hit::closeButton);
    EXPECT_EQ(sq->hitTest(sq->btn1Center()), QVTSquareView::Hit::scaleHandle);
    EXPECT_EQ(sq->hitTest(sq->btn4Center()), QVTSquareView::Hit::rotateHandle);
    // Inside the triangle, outside the move area's triangle: a touch there draws nothing.
    sq->touchesBegan(sq->toArea({5, 60}));
    EXPECT_EQ(sq->type, 0);
    EXPECT_TRUE(strokes->points.empty());
    // Without permission the close button is no longer hit, and strokes and rotation have no
    // effect, yet a direct closeBtnClick() still reports.
    sq->setAuthorize(false);
    EXPECT_NE(sq->hitTest(closeOnly), QVTSquareView::Hit::closeButton);
    sq->touchesBegan(sq->toArea({-30, 50}));
    sq->rotateWithFinger({0, 0});
    EXPECT_TRUE(strokes->points.empty());
    EXPECT_EQ(reports->states, 0);
    sq->closeBtnClick();
    EXPECT_EQ(reports->closes, 1);
}

TEST_F(SquareViewTest, ResizeKeepsTheCornerAndSnapsToTheLimits) {
    auto sq = make(0);
    sq->scaleBegan();
    sq->scaleChanged(-30);  // the handle dragged up
    // The right angle stays at y = 150, so a height of 130 means the top has moved from 50 up to
    // 20.
    EXPECT_DOUBLE_EQ(sq->frame.size.height, 130);
    EXPECT_DOUBLE_EQ(sq->frame.size.width, 130 * QVTSquareView::kSqrt3);
    expectNear(sq->corner(), {100, 150});
    sq->scaleChanged(-500);
    EXPECT_DOUBLE_EQ(sq->frame.size.height, sq->maxSize.height);
    expectNear(sq->corner(), {100, 150});
    sq->scaleChanged(1000);
    EXPECT_DOUBLE_EQ(sq->frame.size.height, sq->minSize.height);
    expectNear(sq->corner(), {100, 150});
    sq->scaleEnded();
    EXPECT_EQ(sq->maxY, 0);
    EXPECT_DOUBLE_EQ(sq->baseWidth(), sq->frame.size.width);
}

TEST_F(SquareViewTest, ScalesStartAndStopWhereTheEdgesLeaveRoom) {
    auto sq = make(0);
    // Here L is 173.2, H is 100 and C is 200, so ticks may reach 103.2 on the long leg and 130 on
    // the hypotenuse.
    const double L = sq->baseWidth(), H = L / QVTSquareView::kSqrt3, C = std::hypot(L, H);
    double minHorizontal = 1e9, maxHorizontal = 0, minVertical = 1e9, minHyp = 1e9, maxHyp = 0;
    int labels = 0;
    for (const auto& t : sq->ticks()) {
        labels += t.label.has_value();
        // Ticks are sorted by where they start. The comparison is exact, so a start that differed
        // from H by rounding would be counted with the hypotenuse.
        if (t.from.y == H && t.from.x > 1) {
            minHorizontal = std::min(minHorizontal, t.from.x);
            maxHorizontal = std::max(maxHorizontal, t.from.x);
        } else if (t.from.x == 0) {
            minVertical = std::min(minVertical, t.from.y);
        } else {
            const double s = std::hypot(t.from.x, t.from.y);
            minHyp = std::min(minHyp, s);
            maxHyp = std::max(maxHyp, s);
        }
    }
    EXPECT_DOUBLE_EQ(minHorizontal, 20);
    EXPECT_LE(maxHorizontal, L - 70);
    EXPECT_GE(minVertical, 30);
    EXPECT_NEAR(minHyp, 40, 1e-9);
    EXPECT_LE(maxHyp, C - 70 + 1e-9);
    EXPECT_GT(labels, 0);
}

TEST_F(SquareViewTest, DrawnOverTheBoardByTheRenderer) {
    auto view = QVTDrawView::create();
    view->setContentSize({400, 300});
    view->squareView = make(0);
    auto image = UIImage::imageWithData(view->snapshotPNG());
    ASSERT_TRUE(image);
    // The hypotenuse passes y = 55.8 at x = 110, so y = 140 is inside; at x = 250 it passes 136.6,
    // so y = 60 is above the body.
    const auto inside = image->pixelAt(110, 140), outside = image->pixelAt(250, 60);
    EXPECT_LT(inside.r, 235);  // the grey body
    EXPECT_EQ(outside.r, 255);
    // Turned 90° anticlockwise the long leg points up from the corner and the body lies left of it.
    view->squareView = make(90);
    image = UIImage::imageWithData(view->snapshotPNG());
    EXPECT_LT(image->pixelAt(90, 100).r, 235);
    EXPECT_EQ(image->pixelAt(110, 100).r, 255);
}

TEST_F(SquareViewTest, AreaOpensReplacesAndClosesFromRecords) {
    auto area = QVTDoodleViewController::initWithManager(nullptr, 0);
    area->setContentSize({512, 384});  // half the sender's 1024: every coordinate halves
    QVTDoodleUserInteractionDataSource source(1, "t", {});
    auto opening = record(30);
    area->dataSourceAddSquare(source, opening);
    auto sq = area->squareView();
    ASSERT_TRUE(sq);
    expectNear(sq->corner(), {50, 75});
    EXPECT_DOUBLE_EQ(sq->frame.size.height, 50);
    EXPECT_EQ(area->drawView()->squareView, sq);
    // Drops the region left by the opening, so the check below sees what the second record marked.
    area->takeDirtyRect();
    area->dataSourceAddSquare(source, record(60));
    EXPECT_EQ(area->squareView(), sq);
    EXPECT_EQ(sq->tipText(), "60°");
    EXPECT_FALSE(area->takeDirtyRect().isNull());
    // Not an opening record, shown with six points: unchanged; anything else closes.
    auto keep = record(10);
    keep->drawFlag = 5;
    area->dataSourceAddSquare(source, keep);
    EXPECT_EQ(area->squareView(), sq);
    auto shortShown = record(10);
    // The flag still says opening; having four points instead of six is what closes the square.
    shortShown->pointList.resize(4);
    area->dataSourceAddSquare(source, shortShown);
    EXPECT_FALSE(area->squareView());
    EXPECT_FALSE(area->drawView()->squareView);
}

}  // namespace
}  // namespace qvt
