#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleViewController.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

struct Sends : QVTDoodleDataRequestDelegate {
    struct Sent {
        std::int32_t status;
        std::vector<CGPoint> points;
    };
    std::vector<Sent> strokes;
    int lasers = 0;
    void requestStaticDoodleWithPageTypeId(const std::string&, std::int32_t, std::int32_t) override {}
    void requestDynamicDoodleSendWithPageTypeId(const std::string&, std::int32_t, std::int32_t,
                                                const QVTLineObject& line) override {
        Sent s{line.status, {}};
        for (const auto& p : line.pointList) s.points.push_back(p->doodlePoint);
        strokes.push_back(s);
    }
    void requestLaserMessageWithUserId(std::int32_t, const std::string&, std::int32_t, const QVTMouseMoveData&) override {
        ++lasers;
    }
    void sendSquareDataWithPageTypeId(const std::string&, std::int32_t, std::int32_t, const QVTLineObject&) override {}
    void sendCompassDataWithPageTypeId(const std::string&, std::int32_t, std::int32_t, const QVTLineObject&) override {}
};

class TouchSourceTest : public testing::ClockTest {
protected:
    TouchSourceTest() {
        area->viewModel.penWidth = 8;
        area->viewModel.penColor = 0x00FF00;
        area->setCurrentDocumentID("d1", 2);
        touch->registerDelegate(area);
        touch->delegateDocumentChanged(*area);
        touch->setDataSourceEnabled(true);
    }
    std::shared_ptr<QVTDoodleViewController> area = QVTDoodleViewController::initWithManager(nullptr, 0);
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
    EXPECT_EQ(sends->strokes[1].points.size(), 1u);
    EXPECT_EQ(clock_->pendingTimers(), 0u);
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
    advance(0.1);
    ASSERT_EQ(sends->strokes.size(), 3u);
    EXPECT_EQ(sends->strokes[2].points.size(), 3u);
    advance(0.1);  // nothing new: nothing sent
    EXPECT_EQ(sends->strokes.size(), 3u);
    touch->touchesEnded({5, 5});
    ASSERT_EQ(sends->strokes.size(), 4u);
    EXPECT_EQ(sends->strokes[3].status, 4);
    advance(1);
    EXPECT_EQ(sends->strokes.size(), 4u);
    EXPECT_EQ(clock_->pendingTimers(), 0u);
}

TEST_F(TouchSourceTest, PageChangeAndWithdrawnPermissionEndTheStroke) {
    touch->touchesBegan({0, 0});
    touch->touchesMoved({5, 5});
    area->setCurrentDocumentID("d1", 3);
    touch->delegateDocumentChanged(*area);
    ASSERT_EQ(sends->strokes.back().status, 4);
    EXPECT_EQ(touch->currentLineObject()->pageId, 2);
    EXPECT_EQ(touch->currentDocumentID, "d1");
    EXPECT_EQ(touch->currentPageID, 3);
    touch->touchesBegan({1, 1});
    touch->setDataSourceEnabled(false);
    EXPECT_EQ(sends->strokes.back().status, 4);
    const auto count = sends->strokes.size();
    touch->touchesMoved({9, 9});
    EXPECT_EQ(sends->strokes.size(), count);
    touch->setDataSourceEnabled(true);
    touch->touchesMoved({9, 9});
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
    EXPECT_DOUBLE_EQ(area->drawView()->getRealWidthWithLineObject(*line), 4);
    ASSERT_EQ(sends->strokes.size(), 2u);
    EXPECT_EQ(sends->strokes[0].status, 1);
    EXPECT_EQ(sends->strokes.back().status, 4);
    // A move after the end starts a new stroke with a new id.
    pen->lineMoved({400, 300});
    EXPECT_NE(pen->currentLineObject()->strokeId, line->strokeId);
    EXPECT_EQ(pen->currentLineObject()->pointList.size(), 2u);
}

TEST_F(OutsidePointsTest, AreaWithOptionEightPassesOutsidePointsOn) {
    auto withPen = QVTDoodleViewController::initWithManager(nullptr, kQVTDoodleSourceOutsidePoints);
    ASSERT_EQ(withPen->dataSources.size(), 1u);
    auto* source = static_cast<QVTDoodleThirdPartyDataSource*>(withPen->dataSources[0].get());
    source->setDataSourceEnabled(true);
    withPen->setCurrentDocumentID("d1", 1);
    source->delegateDocumentChanged(*withPen);
    withPen->setOriginSize({1000, 700});
    withPen->lineBegan({500, 350});
    withPen->lineEnded({510, 360});
    EXPECT_EQ(withPen->viewModel.currentDocumentPageLines().size(), 1u);
}

}  // namespace
}  // namespace qvt
