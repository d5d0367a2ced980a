// The area's renderer as a view: pinned in its container, fingers drawing through it into the touch
// source, the set square and the compass worked by touch, strokes along them holding the board, and
// the area's events told after the renderer shows what they are about.

#include "DoodleSDK/Controller/QVTDoodleManager.h"
#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleViewController.h"
#include "DoodleSDK/View/QVTDrawView.h"
#include "DoodleSDK/View/QVTToolPartViews.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIWindow.h"
#include "DoodleTestSupport.h"
#include "support/TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

namespace qvt {
namespace {

// Every call of the renderer's touch event delegate, in order.
struct TouchCalls final : QVTDrawViewTouchEventDelegate {
    // One list for the three kinds of stroke (finger, straight edge, arc), so a test can compare
    // their order as well as their content. Whole numbers print without a decimal point, so an
    // expected "10,20" would not match a point passed on as 10.7,20.2.
    std::vector<std::string> calls;
    void put(const char* what, CGPoint p) { calls.push_back(fmt::format("{} {},{}", what, p.x, p.y)); }
    void touchesBegan(CGPoint p) override { put("began", p); }
    void touchesMoved(CGPoint p) override { put("moved", p); }
    void touchesEnded(CGPoint p) override { put("ended", p); }
    void touchesDrawLineBeganPoint(CGPoint p) override { put("lineBegan", p); }
    void touchesDrawLineMovedPoint(CGPoint p) override { put("lineMoved", p); }
    void touchesDrawLineEndedStartPoint(CGPoint s, CGPoint e) override {
        calls.push_back(fmt::format("lineEnded {},{} {},{}", s.x, s.y, e.x, e.y));
    }
    void touchesDrawCompassLineBeganWithCenterPoint(CGPoint c, double r, double a) override {
        calls.push_back(fmt::format("arcBegan {},{} r{} a{}", c.x, c.y, r, a));
    }
    // Radius and angles are dropped here, so a test on this entry checks the centre alone.
    void touchesDrawCompassLineMovedWithCenterPoint(CGPoint c, double, double, double) override { put("arcMoved", c); }
    // The centre is the second argument; the end point before it is not recorded.
    void touchesDrawCompassLineEndedWithEndPoint(CGPoint, CGPoint c, double, double, double) override { put("arcEnded", c); }
};

// A set-square state record on a 1024-wide board: corner (100, 350), 300 high.
QVTLinePtr areaSquareRecord() {
    auto line = testing::makeLine(1, 1);
    line->drawFlag = 1;
    // The first three points are the triangle's vertices: top, right angle, far end. The height is
    // 350 - 50 = 300 and the base 620 - 100 = 520. Their order matters, since the record carries
    // no labels.
    for (CGPoint p : {CGPoint{100, 50}, CGPoint{100, 350}, CGPoint{620, 350}, CGPoint{0, 283.4645669291339},
                      CGPoint{80, 800}, CGPoint{7, 8}})
        line->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    return line;
}

// A compass state record: needle (200, 300), radius 100, legs 150 high, opened 30° each.
QVTLinePtr areaCompassRecord() {
    auto line = testing::makeLine(1, 2);
    line->drawFlag = 1;
    for (CGPoint p : {CGPoint{200, 300}, CGPoint{100, 6000}, CGPoint{60, 40}, CGPoint{30, 150}, CGPoint{30, 150}})
        line->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    return line;
}

struct AreaEvents final : QVTDoodleViewControllerDelegate {
    // Runs inside the count callback, after the log entry, so a test can inspect the area at the
    // very moment it is told. Left empty, it is skipped.
    std::function<void(QVTDoodleViewController&, std::uint64_t)> onPageCount;
    std::vector<std::string> log;
    void doodleViewControllerCurrentPageLineCountChange(QVTDoodleViewController& a, std::uint64_t n) override {
        // Document and page are read from the area during the call, so the entry also shows which
        // page the area holds as current when it tells the count.
        log.push_back(fmt::format("page {}/{} {}", a.currentDocument(), a.currentPage(), n));
        if (onPageCount) onPageCount(a, n);
    }
    void doodleViewControllerAllLineCountChange(QVTDoodleViewController&, std::uint64_t n) override {
        log.push_back(fmt::format("all {}", n));
    }
    void doodleViewControllerContentSizeChanged(QVTDoodleViewController&, CGSize s) override {
        log.push_back(fmt::format("size {}x{}", s.width, s.height));
    }
    void doodleViewControllerContentOffsetChanged(QVTDoodleViewController&, CGPoint p) override {
        log.push_back(fmt::format("offset {},{}", p.x, p.y));
    }
    void doodleAreaWithObjectOpenTriangleWithPointList(const QVTLineObject&, const std::vector<QVTPointPtr>& points,
                                                       double) override {
        log.push_back(fmt::format("triangle {}", points.size()));
    }
};

// Sets up a 1024x768 board at (50, 40) in a larger window, on page 1 of "d1", with no drawing
// permission yet. Content and container have the same size, so a window point becomes a content
// point by subtracting (50, 40) and adding the content offset.
class AreaViewTest : public testing::ClockTest {
protected:
    AreaViewTest() {
        window->addSubview(container);
        QVTDoodleConfig config;
        config.userID = 7;
        config.teacherID = 1;
        config.name = "me";
        manager = QVTDoodleManager::initWithDoodleConfig(config);  // no server: never connects
        area = manager->createDoodleViewControllerWithContainer(container, kQVTDoodleSourceTouch);
        area->setCurrentDocumentID("d1", 1);
        area->setContentSize({1024, 768});
        // Layout has to run before the tests touch anything, because the renderer takes its frame
        // from the container and touches are routed by frame.
        window->layoutIfNeeded();
    }
    // A finger drag in window coordinates.
    void drag(std::vector<CGPoint> points) {
        // The list needs at least one point, as front() on an empty vector is undefined. Lifting
        // takes no point, so the finger goes up where it last was. Repeating one point makes a
        // tap.
        auto finger = window->touchDown(points.front());
        for (std::size_t i = 1; i < points.size(); ++i) window->touchMove(finger, points[i]);
        window->touchUp(finger);
    }
    // Asks for page 1 of "d1" by name, whichever page is current, so a test that draws elsewhere
    // has to query that page itself.
    std::vector<QVTLinePtr> pageLines() const { return area->getLinesWithDocument("d1", 1); }

    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1200, 900));
    // Several tests add this origin, 50 and 40, by hand to reach window coordinates; moving the
    // container means changing them too.
    std::shared_ptr<UIView> container = std::make_shared<UIView>(CGRectMake(50, 40, 1024, 768));
    std::shared_ptr<QVTDoodleManager> manager;
    std::shared_ptr<QVTDoodleViewController> area;
};

TEST_F(AreaViewTest, TheRendererFillsItsContainerAndFollowsItsSize) {
    auto view = area->drawView();
    EXPECT_EQ(view->superview(), container);
    EXPECT_EQ(view->frame(), CGRectMake(0, 0, 1024, 768));
    container->setFrame(CGRectMake(50, 40, 800, 600));
    window->layoutIfNeeded();
    EXPECT_EQ(view->frame(), CGRectMake(0, 0, 800, 600));
}

TEST_F(AreaViewTest, FingersDrawOnlyWithPermissionAndLandInContentCoordinates) {
    drag({{150, 140}, {250, 140}, {350, 140}});
    EXPECT_TRUE(pageLines().empty());  // no permission: the view takes no touches

    area->setPermissionEnabled(true);
    area->setPenColor(0xFF0000);
    area->setPenWidth(10);
    // Set before the stroke, so the scroll has to be added when points are stored and taken off
    // again when they are drawn.
    area->setContentOffset({0, 100});
    drag({{150, 140}, {250, 140}, {350, 140}});
    auto lines = pageLines();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_GE(lines[0]->pointList.size(), 3u);
    // Window (150, 140) is (100, 100) in the container, (100, 200) on the scrolled content.
    EXPECT_EQ(lines[0]->pointList.front()->doodlePoint, (CGPoint{100, 200}));
    // The last touch, window (350, 140), is (300, 100) in the container and (300, 200) with the
    // offset.
    EXPECT_EQ(lines[0]->pointList.back()->doodlePoint, (CGPoint{300, 200}));
    EXPECT_EQ(lines[0]->status, kQVTLineStatusEnd);
    // And it shows where the finger went, in the pen's colour.
    auto image = UIImage::imageWithData(area->snapshotPNG());
    ASSERT_TRUE(image);
    // The snapshot shows the scrolled view, so content (200, 200) is found at y = 200 - 100 = 100.
    // The second sample lies 30 lower, well beyond half the pen width of 10. Green tells them
    // apart: a red stroke has almost none, the bare board has 255.
    const auto on = image->pixelAt(200, 100), off = image->pixelAt(200, 130);
    EXPECT_TRUE(on.r > 200 && on.g < 60 && on.b < 60);
    EXPECT_EQ(off.g, 255);
}

TEST_F(AreaViewTest, ScrollingEndsTheStrokeUnderWayAndKeepsDrawingAllowed) {
    area->setPermissionEnabled(true);
    auto finger = window->touchDown({150, 140});
    window->touchMove(finger, {200, 140});
    // Points are stored in content coordinates. The resting finger at window (200, 140) was
    // content (150, 100) and is (150, 150) after this scroll, so one continued stroke would jump
    // by 50.
    area->setContentOffset({0, 50});
    ASSERT_EQ(pageLines().size(), 1u);
    EXPECT_EQ(pageLines()[0]->status, kQVTLineStatusEnd);
    EXPECT_TRUE(area->touchSource()->dataSourceEnabled);
    window->touchMove(finger, {250, 140});  // the same finger goes on as a new stroke
    window->touchUp(finger);
    EXPECT_EQ(pageLines().size(), 2u);
}

TEST_F(AreaViewTest, AToolStrokeHoldsTheBoardAndToolPointsGoOnInWholePoints) {
    auto calls = std::make_shared<TouchCalls>();
    auto view = area->drawView();
    // The recorder takes the place of the delegate set so far, so this test judges the calls
    // themselves and not the lines made from them.
    view->touchEventDelegate = calls;
    area->setPermissionEnabled(true);
    // Fractions are cut off, not rounded: 10.7 becomes 10, where rounding would give 11.
    view->QVTSquareViewtouchesBeganWithPoint({10.7, 20.2});
    drag({{150, 140}, {160, 140}});  // suppressed while the edge stroke runs
    view->QVTSquareViewtouchesMovedWithPoint({30.9, 20.9});
    // The raw points differ, (10.7, 20.2) against (10.2, 20.8), but both cut down to (10, 20), and
    // that is what counts as no line. The hold on the board must still be released, which the next
    // drag shows.
    view->QVTSquareViewtouchesEndedWithPoint({10.2, 20.8});  // ends where it began: no line
    drag({{150, 140}, {160, 140}});
    view->QVTCompassPenViewtouchesBeganWithCenterPoint({99.6, 50.4}, 40, 30);
    drag({{150, 140}, {160, 140}});
    view->QVTCompassPenViewtouchesMovedWithCenterPoint({99.6, 50.4}, 40, 30, 10);
    view->QVTCompassPenViewtouchesLineEndedWithEndPoint({1, 1}, {99.6, 50.4}, 40, 30, 20);
    // Of the three identical drags just the middle one appears, as it falls between the two tool
    // strokes. The centre (99.6, 50.4) is cut to 99,50, while radius and angle pass through
    // unchanged.
    EXPECT_EQ(calls->calls, (std::vector<std::string>{"lineBegan 10,20", "lineMoved 30,20", "began 100,100",
                                                       "moved 110,100", "ended 110,100", "arcBegan 99,50 r40 a30",
                                                       "arcMoved 99,50", "arcEnded 99,50"}));
    EXPECT_FALSE(view->squareOping());
    EXPECT_FALSE(view->compassOping());
}

TEST_F(AreaViewTest, TheSetSquareIsWorkedByTouchOnlyWithPermissionAndClosesFromItsButton) {
    QVTDoodleUserInteractionDataSource source(1, "t", {});
    auto events = std::make_shared<AreaEvents>();
    area->delegate = events;
    area->setPenWidth(9);
    area->dataSourceAddSquare(source, areaSquareRecord());
    auto square = area->squareView();
    ASSERT_TRUE(square);
    EXPECT_EQ(events->log.back(), "triangle 6");
    EXPECT_FALSE(square->authorize());
    // A width set while the set square is on the board has to reach it as well, not just the next
    // one added.
    area->setPenWidth(6);
    EXPECT_EQ(square->lineWidth, 6);

    area->setPermissionEnabled(true);
    EXPECT_TRUE(square->authorize());
    // The button's centre is in the set square's own coordinates; toArea turns it into a board
    // point, and the container's origin then makes it a window point.
    const CGPoint close = square->toArea(square->btn1Center());
    const CGPoint inWindow{close.x + 50, close.y + 40};
    drag({inWindow, inWindow});
    EXPECT_FALSE(square->onBoard);
    EXPECT_TRUE(pageLines().empty());  // the tap on the button drew nothing

    // Without permission the same record gives a set square that ignores touches; withdrawing
    // permission takes it from a set square already there.
    area->dataSourceAddSquare(source, areaSquareRecord());
    area->setPermissionEnabled(false);
    // The view is fetched again because the one held above was closed from its button.
    EXPECT_FALSE(area->squareView()->authorize());
}

TEST_F(AreaViewTest, TheSetSquaresMoveAreaAndRotateHandleWorkItThroughTheWindow) {
    QVTDoodleUserInteractionDataSource source(1, "t", {});
    area->setPermissionEnabled(true);
    area->dataSourceAddSquare(source, areaSquareRecord());
    auto square = area->squareView();
    ASSERT_TRUE(square);
    // Reads the set square's position at the time of the call, so the handle worked out after the
    // first drag allows for the move.
    auto inWindow = [&](CGPoint own) {
        const CGPoint p = square->toArea(own);
        return CGPoint{p.x + 50, p.y + 40};
    };
    const CGPoint grip = inWindow({40, square->frame.size.height - 50});
    // Checks which view takes the touch first, so a failed drag below can be told from a missed
    // grip.
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTDragView>(window->hitTest(grip, nullptr)));
    const CGRect before = square->frame;
    // The steps are (10, 5) and then (20, 15); the frame must end up moved by their sum, (30, 20).
    drag({grip, {grip.x + 10, grip.y + 5}, {grip.x + 30, grip.y + 20}});
    EXPECT_EQ(square->frame.origin, (CGPoint{before.origin.x + 30, before.origin.y + 20}));
    EXPECT_TRUE(pageLines().empty());

    // The rotate handle turns it about its corner.
    const CGPoint handle = inWindow(square->btn4Center());
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTSquareOpView>(window->hitTest(handle, nullptr)));
    const CGPoint corner = square->corner();
    drag({handle, {handle.x, handle.y - 40}, {handle.x - 20, handle.y - 120}});
    EXPECT_NE(square->rotateAngle, 0);
    // Compared exactly: the corner is the pivot, so it must not drift while the angle changes.
    EXPECT_EQ(square->corner(), corner);
    EXPECT_TRUE(pageLines().empty());
}

TEST_F(AreaViewTest, AnEdgeStrokeOnTheSetSquareBecomesAWholeLineAlongIt) {
    QVTDoodleUserInteractionDataSource source(1, "t", {});
    area->setPermissionEnabled(true);
    area->dataSourceAddSquare(source, areaSquareRecord());
    auto square = area->squareView();
    ASSERT_TRUE(square);
    // Just below the horizontal leg, from near the corner to the right.
    const CGPoint a = square->toArea({60, square->frame.size.height + 10});
    const CGPoint b = square->toArea({140, square->frame.size.height + 10});
    // The finger runs 10 below the leg at y = 350. The tolerance of 4 in the loop would reject
    // points that kept the finger's own path.
    drag({{a.x + 50, a.y + 40}, {b.x + 50, b.y + 40}});
    auto lines = pageLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->drawType, kQVTDrawTypeLine);
    EXPECT_EQ(lines[0]->status, kQVTLineStatusEnd);
    for (const auto& p : lines[0]->pointList) {
        EXPECT_EQ(p->doodlePoint.x, std::trunc(p->doodlePoint.x));
        EXPECT_NEAR(p->doodlePoint.y, 350, 4);  // on the leg, half the pen outside it
    }
    EXPECT_FALSE(area->drawView()->squareOping());
}

TEST_F(AreaViewTest, TheCompassPartsTakeTheirOwnTouches) {
    QVTDoodleUserInteractionDataSource source(1, "t", {});
    area->dataSourceAddCompass(source, areaCompassRecord());
    auto compass = area->compassView();
    ASSERT_TRUE(compass);
    // A point a share of the way up a leg, in window coordinates.
    auto onLeg = [&](double tipX, double tilt, double share) {
        const double L = compass->lrHeight;
        // The leg's tip is at (tipX, 0) and y grows downwards, hence the minus. The tilt is in
        // radians. For a leg of 100 tilted by 30°, a share of 0.5 gives 25 across and 43.3 up.
        const CGPoint p = compass->toArea({tipX + share * L * std::sin(tilt), -share * L * std::cos(tilt)});
        return CGPoint{p.x + 50, p.y + 40};
    };
    // The pen leg is split by height: 0.15 hits the drawing part, 0.45 the drag part and 0.9 the
    // right leg's view.
    const CGPoint penZone = onLeg(compass->penTipDistance, compass->penTilt, 0.15);
    const CGPoint needle = onLeg(0, compass->needleTilt, 0.5);
    // No permission: neither the compass nor the board takes the touch (it falls to the container).
    EXPECT_EQ(window->hitTest(penZone, nullptr), container);

    area->setPermissionEnabled(true);
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTCompassDrawView>(window->hitTest(penZone, nullptr)));
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTLeftView>(window->hitTest(needle, nullptr)));
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTRightView>(window->hitTest(onLeg(compass->penTipDistance, compass->penTilt, 0.9), nullptr)));
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTCompassDragView>(window->hitTest(onLeg(compass->penTipDistance, compass->penTilt, 0.45), nullptr)));
    EXPECT_EQ(window->hitTest({700, 700}, nullptr), area->drawView());  // bare board: the renderer draws

    // Dragging the pen zone round the needle draws an arc, not a finger stroke.
    const CGPoint centre{250, 340};
    // The centre is the needle (200, 300) plus the container's origin. Both moves stay 100 from
    // it, the compass's radius: 60 and 80 give 100 by Pythagoras.
    drag({penZone, {centre.x + 60, centre.y - 80}, {centre.x, centre.y - 100}});
    auto lines = pageLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->drawType, kQVTDrawTypeArc);
    EXPECT_EQ(lines[0]->status, kQVTLineStatusEnd);
    EXPECT_FALSE(area->drawView()->compassOping());

    // The needle leg moves the whole compass.
    const CGPoint before = compass->leftCenterPoint;
    // Worked out anew from the compass's present tilt, since drawing the arc may have changed its
    // pose.
    const CGPoint grip = onLeg(0, compass->needleTilt, 0.5);
    drag({grip, {grip.x + 15, grip.y + 10}, {grip.x + 30, grip.y + 20}});
    EXPECT_NEAR(compass->leftCenterPoint.x, before.x + 30, 1e-9);
    EXPECT_NEAR(compass->leftCenterPoint.y, before.y + 20, 1e-9);
    // Still the arc from before; moving the compass must not add a stroke.
    EXPECT_EQ(pageLines().size(), 1u);
}

TEST_F(AreaViewTest, CountsAreToldOnceTheRendererShowsThePageTheyAreAbout) {
    // What a host sees when told: a picture of the area must hold the page the count names.
    auto events = std::make_shared<AreaEvents>();
    area->delegate = events;
    auto red = testing::makeLine(9, 1, 1, "d1", 1);
    red->strokeColor = 0xFF0000;
    red->lineWidth = 20;
    for (CGPoint p : {CGPoint{100, 100}, CGPoint{300, 100}}) red->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    auto blue = testing::makeLine(9, 2, 1, "d2", 1);
    blue->strokeColor = 0x0000FF;
    blue->lineWidth = 20;
    for (CGPoint p : {CGPoint{100, 300}, CGPoint{300, 300}}) blue->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    QVTDoodleUserInteractionDataSource source(9, "t", {});
    area->dataSourceAddLineModel(source, red);
    area->dataSourceAddLineModel(source, blue);  // another document: filed, not shown
    auto blue2 = testing::makeLine(9, 3, 1, "d2", 1);
    // Raises the count of "d2" to 2, so it differs from that of "d1", and lies at (500, 500), away
    // from the sampled pixels.
    blue2->addWePointModel(QVTPointModel::initWithDoodlePoint({500, 500}, 0));
    area->dataSourceAddLineModel(source, blue2);

    std::vector<std::string> seen;
    // Set after the lines are added, so only the page switches below are recorded. The picture is
    // taken within the callback: a count told before the redraw would show the previous page's
    // colours.
    events->onPageCount = [&](QVTDoodleViewController& a, std::uint64_t n) {
        auto image = UIImage::imageWithData(a.snapshotPNG());
        // Both samples are at the middle of their line, x = 200 between 100 and 300. A white pixel
        // gives "-", since its green and red are not below 60.
        const auto r = image->pixelAt(200, 100), b = image->pixelAt(200, 300);
        seen.push_back(fmt::format("{}/{} {}: {}{}", a.currentDocument(), a.currentPage(), n,
                                   r.r > 200 && r.g < 60 ? "red" : "-", b.b > 200 && b.r < 60 ? "blue" : "-"));
    };
    area->setCurrentDocumentID("d2", 1);
    area->setCurrentDocumentID("d1", 2);
    area->setCurrentDocumentID("d1", 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"d2/1 2: -blue", "d1/2 0: --", "d1/1 1: red-"}));
}

TEST_F(AreaViewTest, SizeAndOffsetChangesAreToldOnce) {
    auto events = std::make_shared<AreaEvents>();
    area->delegate = events;
    area->setContentSize({800, 600});
    // Repeating a value must add no entry, here and for the offset below.
    area->setContentSize({800, 600});
    area->setContentOffset({0, 30});
    area->setContentOffset({0, 30});
    area->setCurrentDocumentID("d1", 2);  // another page starts at the top
    // The switch goes from one empty page to another, and the exact list allows no page count for
    // it, just the offset's return from 30 to 0.
    EXPECT_EQ(events->log, (std::vector<std::string>{"size 800x600", "offset 0,30", "offset 0,0"}));
}

}  // namespace
}  // namespace qvt
