/*
 * Drives a compass tool headless and checks its geometry, its reports and its place on a drawing
 * area. A five-point record places the view, gestures then turn, open or draw with it, and two
 * recording delegates keep what the view sends out. Screen y grows downwards, so the view's
 * rotation is clockwise in radians, while records and reported angles are anticlockwise in
 * degrees. The last test goes through the view controller and reads pixels from its snapshot.
 */
#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleViewController.h"
#include "DoodleSDK/View/QVTCompassView.h"
#include "DoodleSDK/View/QVTDrawView.h"
#include "Platform/Graphics/UIImage.h"
#include "DoodleTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qvt {
namespace {

constexpr double kDeg = std::numbers::pi / 180;

// Keeps just the latest angle beside two counters, so a test reads leftAngle after the step it
// cares about.
struct CompassReports : QVTCompassViewDelegate {
    int states = 0, closes = 0;
    double leftAngle = 0;
    void sendCompassViewDataWithCenterP(CGPoint, double, double angle, QVTCompassView&) override {
        ++states;
        leftAngle = angle;
    }
    void sendCloseCompassView() override { ++closes; }
};

// Moves and a finished line both append to sweeps, so the list's size shows whether a phase
// reported. The start of -1 means that no arc has begun, as the angles expected here run from 0 up
// to 360.
struct Arcs : QVTCompassPenViewTouchesDelegate {
    std::vector<double> sweeps;
    double start = -1;
    void QVTCompassPenViewtouchesBeganWithCenterPoint(CGPoint, double, double s) override { start = s; }
    void QVTCompassPenViewtouchesMovedWithCenterPoint(CGPoint, double, double, double sweep) override { sweeps.push_back(sweep); }
    void QVTCompassPenViewtouchesLineEndedWithEndPoint(CGPoint, CGPoint, double, double, double sweep) override {
        sweeps.push_back(sweep);
    }
};

// Needle at (200, 300), radius `radius`, opening `opening` (hundredths of a degree), legs 150 high.
QVTLinePtr record(double radius, double opening, double angle = 0, std::size_t points = 5) {
    auto line = testing::makeLine(1, 1);
    line->drawFlag = 1;
    line->angle = angle;
    // The second point is no position: its x is the radius and its y the opening, so 6000 stands
    // for 60 degrees.
    for (CGPoint p : {CGPoint{200, 300}, CGPoint{radius, opening}, CGPoint{60, 40}, CGPoint{30, 150}, CGPoint{30, 150}})
        line->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    // A count below five cuts the record short, which is how the tests build one that must be
    // refused.
    line->pointList.resize(points);
    return line;
}

class CompassViewTest : public testing::ClockTest {
protected:
    // Permission is granted and the delegates are attached after placing, so the counters hold
    // only what the test's own gestures cause.
    std::shared_ptr<QVTCompassView> make(double radius, double opening, double angle = 0) {
        auto c = std::make_shared<QVTCompassView>(CGSize{}, CGSize{}, CGSize{});
        EXPECT_TRUE(c->placeWithRecord(*record(radius, opening, angle), true));
        c->setAuthorize(true);
        c->delegate = reports;
        c->penDelegate = arcs;
        return c;
    }
    // A finger that turns the compass to `clockwiseDegrees`.
    static CGPoint fingerFor(const QVTCompassView& c, double clockwiseDegrees) {
        // The view's fixed offset between finger and rotation is taken off first, so that the
        // resulting rotation is exactly the angle asked for. The distance of 100 from the needle
        // only has to be non-zero, as the direction alone carries the angle.
        const double a = clockwiseDegrees * kDeg - QVTCompassView::kDiffAngle;
        return {c.leftCenterPoint.x + 100 * std::cos(a), c.leftCenterPoint.y + 100 * std::sin(a)};
    }
    std::shared_ptr<CompassReports> reports = std::make_shared<CompassReports>();
    std::shared_ptr<Arcs> arcs = std::make_shared<Arcs>();
};

TEST_F(CompassViewTest, RotationAnglesBothWays) {
    auto c = make(100, 6000);
    EXPECT_EQ(c->getCompassViewRotationAngle(), 0);
    // A rotation of -90 degrees reads as 90 and one of +90 as 270, so the sign is flipped and the
    // result is brought into the range from 0 to 360.
    c->setRotation(-90 * kDeg);
    EXPECT_NEAR(c->getCompassViewRotationAngle(), 90, 1e-9);
    c->setRotation(90 * kDeg);
    EXPECT_NEAR(c->getCompassViewRotationAngle(), 270, 1e-9);
    auto turned = make(100, 6000, 30);
    EXPECT_NEAR(turned->rotation(), -30 * kDeg, 1e-12);
    EXPECT_NEAR(turned->currentRotateAngle(), 30, 1e-9);
    EXPECT_NEAR(turned->getCompassViewRotationAngle(), 30, 1e-9);
    // 30° anticlockwise: the pen tip rises.
    const CGPoint tip = turned->toArea({100, 0});
    EXPECT_NEAR(tip.x, 200 + 100 * std::cos(30 * kDeg), 1e-9);
    EXPECT_NEAR(tip.y, 300 - 100 * std::sin(30 * kDeg), 1e-9);
}

TEST_F(CompassViewTest, PlacedFromARecord) {
    auto c = make(99.9, 6000);
    // The synced radius drops the fraction, 99.9 to 99, while the pen tip keeps the exact
    // distance.
    EXPECT_EQ(c->syncRaduis, 99);
    EXPECT_DOUBLE_EQ(c->penTipDistance, 99.9);
    // The tilts are half the recorded opening, 60 / 2 = 30 degrees, and not derived from the
    // radius: legs of 150 over 99.9 would give about 19.5.
    EXPECT_NEAR(c->needleTilt, 30 * kDeg, 1e-12);
    EXPECT_NEAR(c->penTilt, -30 * kDeg, 1e-12);
    ASSERT_TRUE(c->hinge);
    // The hinge is the top of an isosceles triangle with sides of 150 and half a base of 49.95, so
    // it lies about 141.4 above the needle.
    EXPECT_NEAR(c->hinge->y, -std::sqrt(150.0 * 150 - 49.95 * 49.95), 1e-9);
    EXPECT_EQ(c->fifthP, (CGSize{30, 150}));
    // No hinge for a radius over twice the leg: the tilts stay as they were.
    c->setCenterP({0, 0}, 400, 10, 10, 150);
    EXPECT_NEAR(c->needleTilt, 30 * kDeg, 1e-12);
    auto few = std::make_shared<QVTCompassView>(CGSize{}, CGSize{}, CGSize{});
    EXPECT_FALSE(few->placeWithRecord(*record(100, 6000, 0, 4), true));
}

TEST_F(CompassViewTest, SweepWrapsAcrossZero) {
    struct Case {
        double from, to, sweep;  // anticlockwise degrees
    } cases[] = {{350, 10, 20}, {10, 350, -20}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.from);
        auto c = make(100, 6000);
        arcs->sweeps.clear();
        c->setRotation(-k.from * kDeg);
        // The finger is at the origin here, yet the arc starts at the compass's own angle, so the
        // start comes from the rotation and not from the touch.
        c->drawWithFinger(QVTCompassView::Phase::began, {});
        EXPECT_NEAR(arcs->start, k.from, 1e-6);
        c->drawWithFinger(QVTCompassView::Phase::changed, fingerFor(*c, -k.to));
        ASSERT_EQ(arcs->sweeps.size(), 1u);
        EXPECT_NEAR(arcs->sweeps[0], k.sweep, 1e-4);
        // A cancelled gesture must leave the list at one entry, without a closing sweep.
        c->drawWithFinger(QVTCompassView::Phase::cancelled, {});
        EXPECT_EQ(arcs->sweeps.size(), 1u);
    }
}

TEST_F(CompassViewTest, OpeningFollowsThePenTipOneStepBehindAndStopsAtTheLimit) {
    // Legs of 150 tilted 20 degrees span 2 * 150 * sin 20, about 102.6, so radius and opening
    // agree before the drag.
    auto c = make(2 * 150 * std::sin(20 * kDeg), 4000);
    c->dragWithTranslation({10, 0});
    // The tilt and the reported radius come from the tip before the step: legs 20° from vertical.
    EXPECT_NEAR(reports->leftAngle, -20 * kDeg, 1e-6);
    EXPECT_EQ(c->syncRaduis, static_cast<int>(2 * 150 * std::sin(20 * kDeg)));
    EXPECT_NEAR(c->penTipDistance, 2 * 150 * std::sin(20 * kDeg) + 10, 1e-9);

    // Past 2·L·cos 15°: outward steps stop, inward steps close.
    auto wide = make(295, 15000);
    wide->dragWithTranslation({5, 0});
    EXPECT_DOUBLE_EQ(wide->penTipDistance, 295);
    wide->dragWithTranslation({-5, 0});
    EXPECT_DOUBLE_EQ(wide->penTipDistance, 290);
    // Stretched past the legs: every step closes, without a report.
    auto over = make(320, 0);
    const int before = reports->states;
    over->dragWithTranslation({8, 0});
    EXPECT_DOUBLE_EQ(over->penTipDistance, 312);
    EXPECT_EQ(reports->states, before);
    // Not past the needle leg.
    over->dragWithTranslation({-400, 0});
    EXPECT_DOUBLE_EQ(over->penTipDistance, 312);
    // NaN fails every ordered comparison, so this checks that it cannot slip past the limits into
    // the stored distance.
    over->dragWithTranslation({NAN, 0});
    EXPECT_DOUBLE_EQ(over->penTipDistance, 312);
}

TEST_F(CompassViewTest, WithoutPermissionNothingMoves) {
    auto c = make(100, 6000);
    c->setAuthorize(false);
    c->moveWithTranslation({10, 10});
    c->rotateWithFinger({0, 0});
    c->dragWithTranslation({10, 0});
    c->drawWithFinger(QVTCompassView::Phase::began, {});
    EXPECT_EQ(c->leftCenterPoint, (CGPoint{200, 300}));
    EXPECT_EQ(c->rotation(), 0);
    EXPECT_EQ(reports->states, 0);
    EXPECT_EQ(arcs->start, -1);
    // Closing is not tied to the permission: the cap button still reports.
    c->capBtnClick();
    EXPECT_EQ(reports->closes, 1);
}

TEST_F(CompassViewTest, AreaOpensReplacesClosesAndDraws) {
    auto area = QVTDoodleViewController::initWithManager(nullptr, 0);
    area->setContentSize({512, 384});  // half the sender's board
    QVTDoodleUserInteractionDataSource source(1, "t", {});
    // Four points are one too few, so no compass opens.
    area->dataSourceAddCompass(source, record(100, 6000, 0, 4));
    EXPECT_FALSE(area->compassView());
    area->dataSourceAddCompass(source, record(100, 6000));
    auto c = area->compassView();
    ASSERT_TRUE(c);
    // The sender's board is 1024 by 768, so needle and radius are halved: (200, 300) becomes (100,
    // 150) and 100 becomes 50.
    EXPECT_EQ(c->leftCenterPoint, (CGPoint{100, 150}));
    EXPECT_EQ(c->syncRaduis, 50);
    EXPECT_NEAR(c->needleTilt, 30 * kDeg, 1e-12);  // the opening is not a length
    area->dataSourceAddCompass(source, record(80, 6000, 90));
    // A second record moves the open compass and does not build another view, so pointers held to
    // it stay current.
    EXPECT_EQ(area->compassView(), c);
    EXPECT_NEAR(c->getCompassViewRotationAngle(), 90, 1e-9);

    auto image = UIImage::imageWithData(area->snapshotPNG());
    ASSERT_TRUE(image);
    EXPECT_LT(image->pixelAt(100, 150).r, 100);  // the needle tip
    EXPECT_EQ(image->pixelAt(400, 300).r, 255);

    auto closing = record(80, 6000);
    // The draw flag decides between placing and closing; 2 takes the compass away whatever the
    // points say.
    closing->drawFlag = 2;
    area->dataSourceAddCompass(source, closing);
    EXPECT_FALSE(area->compassView());
    image = UIImage::imageWithData(area->snapshotPNG());
    EXPECT_EQ(image->pixelAt(100, 150).r, 255);
}

}  // namespace
}  // namespace qvt
