/*
 * Checks the line store behind a whiteboard: line keys, undo and redo lists per page, count
 * notifications, and the rectangles to redraw. The fixture acts as user 12 on page 3 of document
 * d1, which are also the usual values of the line factory, so a plain line is an own line on the
 * shown page. Lines pass from adding through revoke and unrevoke to removal, and a logging
 * delegate records the order of the notifications. The geometry tests compare against results
 * worked out by hand.
 */
#include "DoodleSDK/Model/QVTDoodleViewModel.h"
#include "DoodleTestSupport.h"

#include <gtest/gtest.h>

#include <numbers>

namespace qvt {
namespace {

using testing::makeLine;

// One log for all four callbacks lets a test compare their order as well as their values.
struct Events : QVTDoodleViewModelDelegate {
    std::vector<std::string> log;
    void revocableChanged(std::uint64_t n) override { log.push_back("undo " + std::to_string(n)); }
    void unRevocableChanged(std::uint64_t n) override { log.push_back("redo " + std::to_string(n)); }
    void allLineCountChange(std::uint64_t n) override { log.push_back("all " + std::to_string(n)); }
    void currentPageLineCountChange(std::uint64_t n) override { log.push_back("page " + std::to_string(n)); }
};

class LineStoreTest : public ::testing::Test {
protected:
    LineStoreTest() {
        vm.currentUserID = 12;
        vm.delegate = events;
        vm.setCurrentDocumentID("d1", 3);
        // Choosing the page may notify too, so the log is emptied to start each test from nothing.
        events->log.clear();
    }
    QVTDoodleViewModel vm;
    std::shared_ptr<Events> events = std::make_shared<Events>();
};

TEST(LineModelTest, KeysVisibilityCopiesAndShapeCorners) {
    auto line = makeLine(12, 7);
    EXPECT_EQ(line->keyName(), "12_d1_3_7");
    EXPECT_EQ(QVTLineObject::keyNameWithUID(12, "d1", 3, 7), "12_d1_3_7");
    EXPECT_EQ(QVTDocumentPageLineMapKey("d1", 3), "document:d1_page:3");
    // A line is shown when bit 0 is set and bits 1 and 2 are clear. 3, 5 and 7 each carry a hiding
    // bit, 0 lacks bit 0, and 9 shows that bit 3 has no influence.
    for (auto [flag, shown] : std::vector<std::pair<int, bool>>{{1, true}, {3, false}, {5, false}, {7, false}, {0, false}, {9, true}})
        EXPECT_EQ(QVTLineObject::isShownFlag(static_cast<std::uint8_t>(flag)), shown) << flag;

    line->addWePointModel(QVTPointModel::initWithDoodlePoint({1, 2}, 0));
    auto copy = QVTLineObject::initWithLineObject(*line);
    // The copy has its own list but shares the point objects, so moving a point through the copy
    // moves it in the source line as well.
    copy->pointList[0]->doodlePoint = {5, 6};
    EXPECT_EQ(line->pointList[0]->doodlePoint, (CGPoint{5, 6}));
    EXPECT_EQ(copy->keyName(), line->keyName());

    auto sq = QVTDoodlePointCoder::decodeSquareWithCenterPoint({100, 50}, 40, 20);
    // Half the size is taken off the centre and added to it: 100 - 20 and 50 - 10 give the first
    // corner, 100 + 20 and 50 + 10 the opposite one.
    EXPECT_EQ(sq[0]->doodlePoint, (CGPoint{80, 40}));
    EXPECT_EQ(sq[1]->doodlePoint, (CGPoint{120, 60}));
    auto tri = QVTDoodlePointCoder::decodeTriangleWithCenterPoint({100, 50}, 40, 20);
    // The triangle's first point is the apex above the centre, and the second is the lower right
    // corner.
    EXPECT_EQ(tri[0]->doodlePoint, (CGPoint{100, 40}));
    EXPECT_EQ(tri[1]->doodlePoint, (CGPoint{120, 60}));
    // An odd size is halved without rounding, 3 to 1.5.
    EXPECT_EQ(QVTDoodlePointCoder::decodeSquareWithCenterPoint({0, 0}, 3, 3)[1]->doodlePoint, (CGPoint{1.5, 1.5}));
}

TEST_F(LineStoreTest, OwnShownLineIsUndoableOthersAreNot) {
    vm.addLine(makeLine(12, 1));
    EXPECT_EQ(events->log, (std::vector<std::string>{"undo 1", "redo 0", "all 1", "page 1"}));
    events->log.clear();
    // Flags 0 and 3 are not shown, so these two lines change no count and send nothing. The line
    // of user 99 raises the totals to 2 but never enters the undo list.
    vm.addLine(makeLine(12, 2, 0));
    vm.addLine(makeLine(12, 3, 3));
    vm.addLine(makeLine(99, 4));
    EXPECT_EQ(vm.revocableCount(), 1u);
    EXPECT_EQ(events->log, (std::vector<std::string>{"all 2", "page 2"}));
}

TEST_F(LineStoreTest, OwnLineOnAnotherPageStillEmptiesTheCurrentRedoList) {
    auto a = makeLine(12, 1);
    vm.addLine(a);
    vm.revoke();
    ASSERT_EQ(vm.unRevocableCount(), 1u);
    events->log.clear();
    vm.addLine(makeLine(12, 2, 1, "d1", 4));
    // The new line went to page 4, while the counts sent are those of shown page 3, whose undo
    // list is empty after the revoke.
    EXPECT_EQ(events->log.front(), "undo 0");
    EXPECT_EQ(vm.unRevocableCount(), 0u);
}

TEST_F(LineStoreTest, RevokeUnrevokeAndPageSwitchKeepPerPageLists) {
    EXPECT_EQ(vm.revoke(), nullptr);
    auto a = makeLine(12, 1);
    vm.addLine(a);
    auto undone = vm.revoke();
    ASSERT_EQ(undone, a);
    // Undoing hides the line by its flag and keeps the object, which is why unrevoke can return
    // the same pointer and set the flag back to 1.
    EXPECT_EQ(a->drawFlag, 0);
    EXPECT_EQ(vm.currentPageShowLineCounts(), 0u);
    vm.setCurrentDocumentID("d1", 4);
    EXPECT_EQ(vm.unRevocableCount(), 0u);
    events->log.clear();
    // Choosing the page that is already current sends no notification.
    vm.setCurrentDocumentID("d1", 4);
    EXPECT_TRUE(events->log.empty());
    vm.setCurrentDocumentID("d1", 3);
    EXPECT_EQ(vm.unRevocableCount(), 1u);
    EXPECT_EQ(vm.unrevoke(), a);
    EXPECT_EQ(a->drawFlag, 1);
    EXPECT_EQ(vm.revocableCount(), 1u);
}

TEST_F(LineStoreTest, RepeatedKeyReplacesTheLineEverywhere) {
    auto first = makeLine(12, 1);
    auto again = makeLine(12, 1);
    vm.addLine(first);
    vm.addLine(again);
    // Adding the very same object again must not enter it twice in the lists.
    vm.addLine(again);
    ASSERT_EQ(vm.allLines().size(), 1u);
    EXPECT_EQ(vm.allLines()[0], again);
    EXPECT_EQ(vm.currentDocumentPageLines().size(), 1u);
    EXPECT_EQ(vm.lineObjectForKey("12_d1_3_1"), again);
    EXPECT_EQ(vm.revocableCount(), 1u);
    EXPECT_EQ(vm.revoke(), again);
    // The revoked line now sits in the redo list, and removal has to take it out of there too, or
    // unrevoke could bring back a removed line.
    vm.removeLine(again);
    EXPECT_TRUE(vm.allLines().empty());
    EXPECT_EQ(vm.unRevocableCount(), 0u);
}

TEST_F(LineStoreTest, ClearPageAndDestroy) {
    vm.addLine(makeLine(12, 1));
    vm.addLine(makeLine(99, 2));
    vm.addLine(makeLine(99, 3, 1, "d1", 4));
    // Clearing takes the lines of all users on that page, own and foreign, together with the undo
    // entries; page 4 is untouched.
    vm.clearLinesOfDocument("d1", 3);
    EXPECT_EQ(vm.allLines().size(), 1u);
    EXPECT_EQ(vm.revocableCount(), 0u);
    EXPECT_EQ(vm.getLinesWithDocument("d1", 4).size(), 1u);
    vm.destroy();
    EXPECT_EQ(vm.allShowLineCounts(), 0u);
    EXPECT_TRUE(vm.currentDocument().empty());
    // Destroying drops the lines and the current document but keeps the known documents, so d1 can
    // be chosen again afterwards.
    EXPECT_TRUE(vm.documents().count("d1"));
    vm.setCurrentDocumentID("d1", 3);
    EXPECT_EQ(vm.currentPage(), 3);
    EXPECT_TRUE(vm.currentDocumentPageLines().empty());
}

TEST_F(LineStoreTest, RedrawRectangleWorkedExamples) {
    const CGRect area{{0, 0}, {1000, 750}};
    auto pen = makeLine(12, 1);
    pen->originSuperWidth = 2000;
    pen->addWePointModel(QVTPointModel::initWithDoodlePoint({100, 100}, 0));
    pen->addWePointModel(QVTPointModel::initWithDoodlePoint({300, 200}, 0));
    vm.updateDrawRectOfLineObject(pen, kQVTUpdateWhole, area);
    // The scale is 1000 / 2000 = 0.5, which puts the points at (50, 50) and (150, 100). Half the
    // scaled line width, 4 * 0.5 / 2 = 1, is added on each side.
    EXPECT_EQ(pen->drawRect, (CGRect{{49, 49}, {102, 52}}));
    pen->addWePointModel(QVTPointModel::initWithDoodlePoint({400, 50}, 0));
    pen->addWePointModel(QVTPointModel::initWithDoodlePoint({500, 120}, 0));
    vm.updateDrawRectOfLineObject(pen, kQVTUpdateRemotePoints, area);
    // The old rectangle is joined with the new points at (200, 25) and (250, 60), and the whole is
    // padded by 1 once more. That is why the left edge moves from 49 to 48 though no new point
    // lies there.
    EXPECT_EQ(pen->drawRect, (CGRect{{48, 24}, {203, 78}}));

    auto picture = makeLine(12, 2);
    picture->drawType = kQVTDrawTypeImage;
    picture->originSuperWidth = 1000;
    picture->grapWidth = 200;
    picture->grapHeight = 100;
    picture->angle = std::numbers::pi / 2;
    picture->addWePointModel(QVTPointModel::initWithDoodlePoint({500, 500}, 0));
    vm.updateDrawRectOfLineObject(picture, kQVTUpdateWhole, area);
    // The point is the picture's centre. A quarter turn swaps 200 by 100 into 100 by 200, so the
    // origin is 500 - 50 and 500 - 100, with no padding for the line width.
    EXPECT_NEAR(picture->drawRect.origin.x, 450, 1e-9);
    EXPECT_NEAR(picture->drawRect.origin.y, 400, 1e-9);
    EXPECT_NEAR(picture->drawRect.size.width, 100, 1e-9);
    EXPECT_NEAR(picture->drawRect.size.height, 200, 1e-9);

    auto text = makeLine(12, 3);
    text->drawType = kQVTDrawTypeText;
    vm.updateDrawRectOfLineObject(text, kQVTUpdateWhole, area);
    // A text line gets the whole area as its rectangle, even without points.
    EXPECT_EQ(text->drawRect, area);
}

TEST_F(LineStoreTest, ReplacedLineInvalidatesOldAndNewRectanglesAndZeroBoardIsSkipped) {
    const CGRect area{{0, 0}, {1000, 750}};
    auto pen = makeLine(12, 1);
    pen->originSuperWidth = 1000;
    pen->lineWidth = 0;
    pen->addWePointModel(QVTPointModel::initWithDoodlePoint({10, 10}, 0));
    pen->addWePointModel(QVTPointModel::initWithDoodlePoint({20, 20}, 0));
    vm.updateDrawRectOfLineObject(pen, kQVTUpdateWhole, area);
    pen->pointList = {QVTPointModel::initWithDoodlePoint({500, 500}, 0), QVTPointModel::initWithDoodlePoint({510, 510}, 0)};
    CGRect dirty = vm.updateDrawRectOfLineObject(pen, kQVTUpdateWhole, area);
    // The returned rectangle spans the old place, 10 to 20, and the new one, 500 to 510; otherwise
    // the old strokes would stay on screen.
    EXPECT_EQ(dirty, (CGRect{{10, 10}, {500, 500}}));

    auto broken = makeLine(12, 2);
    broken->originSuperWidth = 0;
    broken->addWePointModel(QVTPointModel::initWithDoodlePoint({10, 10}, 0));
    vm.updateDrawRectOfLineObject(broken, kQVTUpdateWhole, area);
    // A board width of 0 gives no usable scale, so the rectangle stays empty.
    EXPECT_EQ(broken->drawRect, CGRect{});
}

TEST(ArrowTest, HorizontalArrowBarbs) {
    // The barbs are 20 long at 30 degrees to the shaft: 100 - 20 * cos 30 = 82.68 and 20 * sin 30
    // = 10 to either side.
    auto [b1, b2] = QVTArrowBarbs({0, 0}, {100, 0}, 20);
    EXPECT_NEAR(b1.x, 82.68, 0.01);
    EXPECT_NEAR(b1.y, -10, 0.01);
    EXPECT_NEAR(b2.x, 82.68, 0.01);
    EXPECT_NEAR(b2.y, 10, 0.01);
}

TEST_F(LineStoreTest, ToolRecordsScaleInPlaceEachTime) {
    auto square = makeLine(12, 9);
    square->originSuperWidth = 500;
    for (int i = 0; i < 6; ++i) square->addWePointModel(QVTPointModel::initWithDoodlePoint({10, 10}, 0));
    vm.addSquareViewOfLineObject(square, {{0, 0}, {1000, 750}});
    vm.addSquareViewOfLineObject(square, {{0, 0}, {1000, 750}});
    // The board factor is 2 and the points are overwritten, so two calls take 10 to 20 and then
    // 40. A record must therefore be passed in once per scaling wanted.
    EXPECT_EQ(square->pointList[5]->doodlePoint, (CGPoint{40, 40}));
    auto compass = makeLine(12, 10);
    compass->originSuperWidth = 500;
    for (int i = 0; i < 5; ++i) compass->addWePointModel(QVTPointModel::initWithDoodlePoint({10, 10}, 0));
    vm.addCompassViewOfLineObject(compass, {{0, 0}, {1000, 750}});
    // Only the radius in x is scaled; y holds the opening, an angle, and stays at 10.
    EXPECT_EQ(compass->pointList[1]->doodlePoint, (CGPoint{20, 10}));
    EXPECT_EQ(compass->pointList[2]->doodlePoint, (CGPoint{20, 20}));
}

}  // namespace
}  // namespace qvt
