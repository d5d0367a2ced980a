/*
 * Feeds points by hand into the touch source and the outside-pen source, then checks two results:
 * the line each stroke builds in the area's view model and the records handed to the request
 * delegate. A source works on the document and page last passed to it, so the fixtures set these
 * on the area first, then inform the source and enable it. Pen moves wait for a timer on the test
 * clock, so the tests decide when a batch leaves by advancing that clock. The last tests go
 * through areas that make their own sources, where the area's set-square or the area itself passes
 * the points on.
 */
#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleViewController.h"
#include "DoodleSDK/MessageRef/DoodleMessages.h"

#include <cmath>
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Stands in for the network side and keeps what the source asks to send. Page requests are ignored
// and pointer records are only counted.
struct Sends : QVTDoodleDataRequestDelegate {
    struct Sent {
        std::int32_t status;
        std::vector<CGPoint> points;
        std::int32_t drawType = 0;
        std::string imageUrl;
        std::int32_t command = 0;
        std::int32_t drawFlag = 0;
        std::int32_t grapWidth = 0;
    };
    // Copies the coordinates out of the line at the moment of sending. The source goes on adding
    // points to its line, so a kept reference would show later points in earlier records.
    static Sent record(const QVTLineObject& line, std::int32_t command) {
        Sent s{line.status, {}, line.drawType, line.imageUrl, command, line.drawFlag, line.grapWidth};
        for (const auto& p : line.pointList) s.points.push_back(p->doodlePoint);
        return s;
    }
    std::vector<Sent> strokes;
    // Set-square and compass records share one list, so their order relative to each other can be
    // checked; the command number tells them apart.
    std::vector<Sent> tools;
    int lasers = 0;
    void requestStaticDoodleWithPageTypeId(const std::string&, std::int32_t, std::int32_t) override {}
    void requestDynamicDoodleSendWithPageTypeId(const std::string&, std::int32_t, std::int32_t,
                                                const QVTLineObject& line) override {
        // The request's own numbers are not kept for strokes, so the 0 here is a filler and not a
        // command that was seen.
        strokes.push_back(record(line, 0));
    }
    void requestLaserMessageWithUserId(std::int32_t, const std::string&, std::int32_t, const QVTMouseMoveData&) override {
        ++lasers;
    }
    void sendSquareDataWithPageTypeId(const std::string&, std::int32_t, std::int32_t command,
                                      const QVTLineObject& line) override {
        tools.push_back(record(line, command));
    }
    void sendCompassDataWithPageTypeId(const std::string&, std::int32_t, std::int32_t command,
                                       const QVTLineObject& line) override {
        tools.push_back(record(line, command));
    }
};

class TouchSourceTest : public testing::ClockTest {
protected:
    // The source is registered with the area but not added to the area's dataSources. Later page
    // changes must therefore be passed on with delegateDocumentChanged, as the page change test
    // does.
    TouchSourceTest() {
        area->viewModel.penWidth = 8;
        area->viewModel.penColor = 0x00FF00;
        area->setCurrentDocumentID("d1", 2);
        touch->registerDelegate(area);
        touch->delegateDocumentChanged(*area);
        touch->setDataSourceEnabled(true);
    }
    std::shared_ptr<QVTDoodleViewController> area = QVTDoodleViewController::initWithManager(nullptr, 0);
    // Declared before touch, whose initializer takes it; members are initialized in order of
    // declaration.
    std::shared_ptr<Sends> sends = std::make_shared<Sends>();
    std::shared_ptr<QVTDoodleUserInteractionDataSource> touch =
        std::make_shared<QVTDoodleUserInteractionDataSource>(7, "me", sends);
};

TEST_F(TouchSourceTest, ATapSendsBeginAndEndAndNoTimer) {
    touch->touchesBegan({10, 10});
    touch->touchesEnded({10, 10});
    ASSERT_EQ(sends->strokes.size(), 2u);
    EXPECT_EQ(sends->strokes[0].status, 1);
    EXPECT_EQ(sends->strokes[1].status, 4);
    // A record carries only the points not sent before: the end has 1, while the line in the area
    // holds 2, the begin and the end.
    EXPECT_EQ(sends->strokes[1].points.size(), 1u);
    EXPECT_EQ(clock_->pendingTimers(), 0u);
    // The key is user, document, page and stroke: user 7, "d1", page 2, first stroke.
    auto line = area->viewModel.lineObjectForKey("7_d1_2_1");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->lineWidth, 8);
    EXPECT_EQ(line->originSuperWidth, 1024);
    EXPECT_EQ(line->pointList.size(), 2u);
}

TEST_F(TouchSourceTest, MovesGoOutInBatchesEveryHundredMillisecondsAndNeverEmpty) {
    touch->touchesBegan({0, 0});
    touch->touchesMoved({1, 1});
    advance(0);  // the first firing is at once
    ASSERT_EQ(sends->strokes.size(), 2u);
    EXPECT_EQ(sends->strokes[1].status, 2);
    touch->touchesMoved({2, 2});
    touch->touchesMoved({3, 3});
    touch->touchesMoved({4, 4});
    // The three moves since the last firing leave as one record of 3 points, not as three records.
    advance(0.1);
    ASSERT_EQ(sends->strokes.size(), 3u);
    EXPECT_EQ(sends->strokes[2].points.size(), 3u);
    advance(0.1);  // nothing new: nothing sent
    EXPECT_EQ(sends->strokes.size(), 3u);
    // The end does not wait for the next firing. It also stops the timer, so the full second that
    // follows sends nothing more.
    touch->touchesEnded({5, 5});
    ASSERT_EQ(sends->strokes.size(), 4u);
    EXPECT_EQ(sends->strokes[3].status, 4);
    advance(1);
    EXPECT_EQ(sends->strokes.size(), 4u);
    EXPECT_EQ(clock_->pendingTimers(), 0u);
}

// Compares coordinates within 1e-9, as computed points may differ in their last bits. The size
// check comes first and keeps b[i] in range.
bool samePoints(const std::vector<CGPoint>& a, const std::vector<CGPoint>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i].x - b[i].x) > 1e-9 || std::abs(a[i].y - b[i].y) > 1e-9) return false;
    return true;
}

TEST_F(TouchSourceTest, LinesAlongTheToolsAreDrawnLocallyAndSentWholeAtTheirEnd) {
    touch->touchesDrawLineBeganPoint({10, 10});
    touch->touchesDrawLineMovedPoint({20, 10});
    touch->touchesDrawLineMovedPoint({30, 10});
    EXPECT_TRUE(sends->strokes.empty());
    touch->touchesDrawLineEndedStartPoint({10, 10}, {40, 10});
    ASSERT_EQ(sends->strokes.size(), 1u);
    EXPECT_EQ(sends->strokes[0].drawType, kQVTDrawTypeLine);
    // The single record has the begin status although the stroke is finished; the local line is
    // the one marked as ended.
    EXPECT_EQ(sends->strokes[0].status, kQVTLineStatusBegin);
    EXPECT_TRUE(samePoints(sends->strokes[0].points, {{10, 10}, {40, 10}}));
    auto line = area->viewModel.lineObjectForKey("7_d1_2_1");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->status, kQVTLineStatusEnd);
    // Locally the line keeps the begin, both moves and the end, 4 points; the record sent has just
    // the two ends.
    EXPECT_EQ(line->pointList.size(), 4u);

    touch->touchesDrawCompassLineBeganWithCenterPoint({100, 100}, 50, 0);
    touch->touchesDrawCompassLineMovedWithCenterPoint({100, 100}, 50, 0, 45);
    EXPECT_EQ(sends->strokes.size(), 1u);
    touch->touchesDrawCompassLineEndedWithEndPoint({150, 100}, {100, 100}, 50, 0, 90.5);
    ASSERT_EQ(sends->strokes.size(), 2u);
    EXPECT_EQ(sends->strokes[1].drawType, kQVTDrawTypeArc);
    // An arc travels as numbers, not as a path: start and end angle in the text with six decimals,
    // then the centre and the pair of radius and start angle as its two points.
    EXPECT_EQ(sends->strokes[1].imageUrl, "0.000000_90.500000");
    EXPECT_TRUE(samePoints(sends->strokes[1].points, {{100, 100}, {50, 0}}));
    EXPECT_EQ(sends->lasers, 2);  // one pointer record at each end
    EXPECT_EQ(clock_->pendingTimers(), 0u);

    // A pen stroke afterwards starts a line of its own instead of adding to the tool's.
    touch->touchesMoved({5, 5});
    // No touchesBegan came before this: a move without an open stroke opens one itself.
    touch->touchesEnded({6, 6});
    EXPECT_EQ(sends->strokes.back().drawType, kQVTDrawTypePen);
    EXPECT_EQ(line->pointList.size(), 4u);
}

TEST_F(TouchSourceTest, ToolStateRecordsAndClosings) {
    touch->touchesBegan({1, 1});
    touch->touchesEnded({1, 1});
    // The fractions are chosen to show that the set-square's values are cut, not rounded: left
    // 10.7 gives 10, bottom 120.2 gives 120, right 183.9 gives 183 and width 173.2 gives 173.
    // Rounding would give 11 and 184.
    auto square = QVTSquareView::initWithFrame({{10.7, 20.2}, {173.2, 100}});
    touch->sendSquareDataWithView(*square);
    touch->sendCloseSquareViewData();
    QVTCompassView compass(CGSize{}, CGSize{}, CGSize{});
    // Unlike the set-square, the compass rounds: 10.5 gives 11 and 50.6 gives 51. The angle of -30
    // degrees is half the opening, so the legs stand 60 degrees apart, sent as 6000.
    touch->sendCompassViewDataWithCenterP({10.5, 20.4}, 50.6, -M_PI / 6, compass);
    touch->sendCloseCompassView();

    ASSERT_EQ(sends->tools.size(), 4u);
    const auto& sq = sends->tools[0];
    EXPECT_EQ(sq.command, 15);
    EXPECT_EQ(sq.status, kQVTLineStatusWhole);
    EXPECT_EQ(sq.drawFlag, 1);
    EXPECT_EQ(sq.grapWidth, 173);
    ASSERT_EQ(sq.points.size(), 6u);
    EXPECT_TRUE(samePoints({sq.points[0], sq.points[1], sq.points[2]}, {{10, 20}, {10, 120}, {183, 120}}));
    EXPECT_EQ(sq.imageUrl, "0.00");

    const auto& cp = sends->tools[2];
    EXPECT_EQ(cp.command, 17);
    ASSERT_EQ(cp.points.size(), 5u);
    EXPECT_EQ(cp.points[0].x, 11);  // halves away from zero
    EXPECT_EQ(cp.points[0].y, 20);
    EXPECT_EQ(cp.points[1].x, 51);
    EXPECT_NEAR(cp.points[1].y, 6000, 1e-6);  // the legs' opening in hundredths of a degree
    EXPECT_TRUE(samePoints({cp.points[2], cp.points[3], cp.points[4]}, {{-1, -1}, {-1, -1}, {-1, -1}}));

    // Records 1 and 3 are the closings: draw flag 2 and no points, under the same command as the
    // tool they close.
    for (std::size_t i : {1u, 3u}) {
        EXPECT_EQ(sends->tools[i].drawFlag, 2);
        EXPECT_TRUE(sends->tools[i].points.empty());
    }
    EXPECT_EQ(sends->tools[1].command, 15);
    EXPECT_EQ(sends->tools[3].command, 17);
    EXPECT_EQ(sends->tools[3].drawType, kQVTDrawTypeArc);
}

TEST_F(TouchSourceTest, PageChangeAndWithdrawnPermissionEndTheStroke) {
    touch->touchesBegan({0, 0});
    touch->touchesMoved({5, 5});
    area->setCurrentDocumentID("d1", 3);
    touch->delegateDocumentChanged(*area);
    ASSERT_EQ(sends->strokes.back().status, 4);
    // The ended line stays current and keeps the page it was drawn on, while the source itself has
    // already moved to page 3.
    EXPECT_EQ(touch->currentLineObject()->pageId, 2);
    EXPECT_EQ(touch->currentDocumentID, "d1");
    EXPECT_EQ(touch->currentPageID, 3);
    touch->touchesBegan({1, 1});
    touch->setDataSourceEnabled(false);
    EXPECT_EQ(sends->strokes.back().status, 4);
    const auto count = sends->strokes.size();
    // While the source is disabled a move neither sends nor opens a stroke, so it uses up no
    // stroke id.
    touch->touchesMoved({9, 9});
    EXPECT_EQ(sends->strokes.size(), count);
    touch->setDataSourceEnabled(true);
    touch->touchesMoved({9, 9});
    // Stroke ids run on across pages: 1 was ended by the page change, 2 by the withdrawn
    // permission, and this move opened 3.
    EXPECT_EQ(touch->currentLineObject()->strokeId, 3);
}

// Smart-pen strokes: points in the outside board's coordinates, the width converted to its units.
class OutsidePointsTest : public testing::ClockTest {
protected:
    OutsidePointsTest() {
        area->setContentSize({512, 384});
        area->viewModel.penWidth = 4;  // area points
        area->setCurrentDocumentID("d1", 2);
        pen->registerDelegate(area);
        pen->delegateDocumentChanged(*area);
        pen->setDataSourceEnabled(true);
    }
    std::shared_ptr<QVTDoodleViewController> area = QVTDoodleViewController::initWithManager(nullptr, 0);
    std::shared_ptr<Sends> sends = std::make_shared<Sends>();
    std::shared_ptr<QVTDoodleThirdPartyDataSource> pen = std::make_shared<QVTDoodleThirdPartyDataSource>(7, "me", sends);
};

TEST_F(OutsidePointsTest, WidthInBoardUnitsAndStrokesSentLikeTouches) {
    EXPECT_EQ(pen->sourceOption(), kQVTDoodleSourceOutsidePoints);
    // No board size yet: nothing can be placed, nothing is drawn or sent.
    pen->lineBegan({10, 10});
    EXPECT_TRUE(sends->strokes.empty());
    EXPECT_FALSE(pen->currentLineObject());

    pen->setOriginSize({2048, 1536});
    pen->lineBegan({100, 100});
    pen->lineMoved({200, 150});
    pen->lineEnded({300, 200});
    const auto line = pen->currentLineObject();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->originSuperWidth, 2048);
    EXPECT_EQ(line->originSuperHeight, 1536);
    // 4 points on a 512-wide area are 16 units of a 2048-wide board: as wide on screen as the pen.
    EXPECT_EQ(line->lineWidth, 16);
    area->drawView()->setContentSize({512, 384});
    // The way back: 16 units * 512 / 2048 = 4 points on screen.
    EXPECT_DOUBLE_EQ(area->drawView()->getRealWidthWithLineObject(*line), 4);
    // The clock is never advanced here, so the batch timer does not fire and the move gets no
    // record of its own.
    ASSERT_EQ(sends->strokes.size(), 2u);
    EXPECT_EQ(sends->strokes[0].status, 1);
    EXPECT_EQ(sends->strokes.back().status, 4);
    // A move after the end starts a new stroke with a new id.
    pen->lineMoved({400, 300});
    EXPECT_NE(pen->currentLineObject()->strokeId, line->strokeId);
    // A move that opens a stroke counts twice, once as its begin and once as the move.
    EXPECT_EQ(pen->currentLineObject()->pointList.size(), 2u);
}

TEST(AreaToolsTest, TheAreasToolsReportToItsTouchSourceInWholeContentPoints) {
    auto area = QVTDoodleViewController::initWithManager(nullptr, kQVTDoodleSourceTouch);
    area->setCurrentDocumentID("d1", 1);
    area->viewModel.penWidth = 4;
    auto record = QVTLineObject::initWith({});
    record->drawFlag = 1;
    for (CGPoint p : {CGPoint{100, 100}, CGPoint{100, 300}, CGPoint{446, 300}, CGPoint{0, 283}, CGPoint{}, CGPoint{}})
        record->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    // The cast is unchecked and relies on the area having been made with the touch option. The
    // area passes its document to the sources it owns, so no delegateDocumentChanged is needed
    // here.
    auto touch = std::static_pointer_cast<QVTDoodleUserInteractionDataSource>(area->dataSources.front());
    touch->setDataSourceEnabled(true);
    area->dataSourceAddSquare(*touch, record);
    auto square = area->squareView();
    ASSERT_TRUE(square);
    EXPECT_TRUE(square->delegate.lock());
    auto strokes = square->touchDelegate.lock();
    ASSERT_TRUE(strokes);

    strokes->QVTSquareViewtouchesBeganWithPoint({10.6, 20.9});
    // Both points cut to (10, 20), so this end is ignored and the stroke stays open. The next end,
    // at 60.7, closes the same line at x 60.
    strokes->QVTSquareViewtouchesEndedWithPoint({10.2, 20.1});  // the same whole point: no line
    auto line = area->viewModel.lineObjectForKey(QVTLineObject::keyNameWithUID(0, "d1", 1, 1));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->status, kQVTLineStatusBegin);
    EXPECT_EQ(line->pointList.front()->doodlePoint.x, 10);
    strokes->QVTSquareViewtouchesEndedWithPoint({60.7, 20.1});
    EXPECT_EQ(line->status, kQVTLineStatusEnd);
    EXPECT_EQ(line->pointList.back()->doodlePoint.x, 60);
}

// Uses an area of its own; the fixture's area and pen take no part.
TEST_F(OutsidePointsTest, AreaWithOptionEightPassesOutsidePointsOn) {
    auto withPen = QVTDoodleViewController::initWithManager(nullptr, kQVTDoodleSourceOutsidePoints);
    ASSERT_EQ(withPen->dataSources.size(), 1u);
    auto* source = static_cast<QVTDoodleThirdPartyDataSource*>(withPen->dataSources[0].get());
    source->setDataSourceEnabled(true);
    withPen->setCurrentDocumentID("d1", 1);
    source->delegateDocumentChanged(*withPen);
    // The area hands the board size to its source. It has to come before lineBegan, since points
    // without a board size are dropped.
    withPen->setOriginSize({1000, 700});
    withPen->lineBegan({500, 350});
    withPen->lineEnded({510, 360});
    EXPECT_EQ(withPen->viewModel.currentDocumentPageLines().size(), 1u);
}

}  // namespace
}  // namespace qvt
