// An area tells its delegate when a writer's stroke begins and ends, from the cursor labels its
// sources report.

#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleViewController.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qvt {
namespace {

// Every label, begin and end the area reports, in order.
struct EdgeLog : QVTDoodleViewControllerDelegate {
    std::vector<std::string> events;
    std::vector<QVTDoodleObject> objects;
    void doodleViewControllerUpdateDoodleObject(QVTDoodleViewController&, const QVTDoodleObject& o,
                                                std::uint32_t option) override {
        events.push_back("label " + std::to_string(o.status) + " option " + std::to_string(option));
    }
    void doodleAreaInTouchBeginWithObject(const QVTDoodleObject& o) override {
        events.push_back("begin " + std::to_string(o.uid));
        objects.push_back(o);
    }
    void doodleAreaInTouchEndWithObject(const QVTDoodleObject& o) override {
        events.push_back("end " + std::to_string(o.uid));
        objects.push_back(o);
    }
};

struct NoRequests : QVTDoodleDataRequestDelegate {
    void requestStaticDoodleWithPageTypeId(const std::string&, std::int32_t, std::int32_t) override {}
    void requestDynamicDoodleSendWithPageTypeId(const std::string&, std::int32_t, std::int32_t,
                                                const QVTLineObject&) override {}
    void requestLaserMessageWithUserId(std::int32_t, const std::string&, std::int32_t, const QVTMouseMoveData&) override {}
    void sendSquareDataWithPageTypeId(const std::string&, std::int32_t, std::int32_t, const QVTLineObject&) override {}
    void sendCompassDataWithPageTypeId(const std::string&, std::int32_t, std::int32_t, const QVTLineObject&) override {}
};

class StrokeEdgesTest : public testing::ClockTest {
protected:
    StrokeEdgesTest() {
        area->delegate = log;
        area->setContentSize({1024, 768});
        area->setCurrentDocumentID("d1", 1);
        // The area's own touch source, as if it had been made with one.
        area->dataSources.push_back(touch);
        touch->registerDelegate(area);
        touch->delegateDocumentChanged(*area);
        area->setPermissionEnabled(true);
    }
    std::shared_ptr<QVTDoodleViewController> area = QVTDoodleViewController::initWithManager(nullptr, 0);
    std::shared_ptr<EdgeLog> log = std::make_shared<EdgeLog>();
    std::shared_ptr<NoRequests> requests = std::make_shared<NoRequests>();
    std::shared_ptr<QVTDoodleUserInteractionDataSource> touch =
        std::make_shared<QVTDoodleUserInteractionDataSource>(42, "me", requests);
};

TEST_F(StrokeEdgesTest, OnlyPenDownAndPenUpMarkAStrokesEdges) {
    struct Case {
        std::uint64_t status;
        double boardWidth;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {kQVTDoodleObjectPenDown, 512, {"label 1 option 2", "begin 9"}},
        {kQVTDoodleObjectPenMoving, 512, {"label 2 option 2"}},
        {kQVTDoodleObjectPenUp, 512, {"label 3 option 2", "end 9"}},
        {kQVTDoodleObjectPointerShown, 512, {"label 4 option 2"}},
        {kQVTDoodleObjectPointerHidden, 512, {"label 5 option 2"}},
        {0, 512, {"label 0 option 2"}},
        // A label from a board of no width cannot be placed, but the stroke's edges still count: a
        // begin heard without its end would leave the room waiting for ever.
        {kQVTDoodleObjectPenDown, 0, {"begin 9"}},
        {kQVTDoodleObjectPenUp, 0, {"end 9"}},
        {kQVTDoodleObjectPenMoving, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " on a board " + std::to_string(c.boardWidth) + " wide");
        log->events.clear();
        QVTDoodleObject object;
        object.uid = 9;
        object.status = c.status;
        object.size = {c.boardWidth, c.boardWidth * 0.75};
        object.point = {100, 50};
        area->dataSourceUpdateDoodle(*touch, object);
        EXPECT_EQ(log->events, c.events);
    }
}

TEST_F(StrokeEdgesTest, TheEdgesCarryTheLabelPlacedOnThisArea) {
    QVTDoodleObject object;
    object.uid = 0xFFFFFFFFull + 5;  // ids wider than 32 bits pass unchanged
    object.name = "Ann";
    object.isTeacher = true;
    object.status = kQVTDoodleObjectPenDown;
    object.size = {512, 384};
    object.point = {100, 50};
    area->dataSourceUpdateDoodle(*touch, object);
    object.status = kQVTDoodleObjectPenUp;
    area->dataSourceUpdateDoodle(*touch, object);
    ASSERT_EQ(log->objects.size(), 2u);
    for (const auto& o : log->objects) {
        EXPECT_EQ(o.uid, 0xFFFFFFFFull + 5);
        EXPECT_EQ(o.name, std::optional<std::string>("Ann"));
        EXPECT_TRUE(o.isTeacher);
        EXPECT_DOUBLE_EQ(o.point.x, 200);  // scaled from a board half as wide
        EXPECT_DOUBLE_EQ(o.point.y, 100);
    }
}

TEST_F(StrokeEdgesTest, ALocalPenStrokeBeginsAndEndsOnceInOrder) {
    touch->touchesBegan({10, 10});
    touch->touchesMoved({20, 20});
    touch->touchesMoved({30, 30});
    touch->touchesEnded({40, 40});
    EXPECT_EQ(log->events, (std::vector<std::string>{"label 1 option 2", "begin 42", "label 2 option 2",
                                                     "label 2 option 2", "label 3 option 2", "end 42"}));
}

TEST_F(StrokeEdgesTest, AStrokeCutShortStillEnds) {
    struct Case {
        const char* name;
        void (*cut)(QVTDoodleViewController&);
    };
    const Case cases[] = {
        {"drawing withdrawn", [](QVTDoodleViewController& a) { a.setPermissionEnabled(false); }},
        {"another page", [](QVTDoodleViewController& a) { a.setCurrentDocumentID("d1", 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        area->setPermissionEnabled(true);
        area->setCurrentDocumentID("d1", 1);
        log->events.clear();
        touch->touchesBegan({10, 10});
        touch->touchesMoved({20, 20});
        c.cut(*area);
        ASSERT_FALSE(log->events.empty());
        EXPECT_EQ(log->events.front(), "label 1 option 2");
        EXPECT_EQ(log->events.back(), "end 42");
        // Nothing more to end afterwards.
        touch->touchesEnded({30, 30});
        EXPECT_EQ(std::count(log->events.begin(), log->events.end(), "end 42"), 1);
    }
}

// Lines along the ruler and arcs along the compass put the pen down and up like a pen stroke, also when
// cut short, so what hides while the student draws comes back.
TEST_F(StrokeEdgesTest, ToolStrokesEndToo) {
    touch->touchesDrawLineBeganPoint({10, 10});
    touch->touchesDrawLineMovedPoint({20, 10});
    touch->touchesDrawLineEndedStartPoint({10, 10}, {40, 10});
    touch->touchesDrawCompassLineBeganWithCenterPoint({100, 100}, 50, 0);
    touch->touchesDrawCompassLineEndedWithEndPoint({150, 100}, {100, 100}, 50, 0, 90);
    touch->touchesDrawLineBeganPoint({10, 10});
    area->setCurrentDocumentID("d1", 2);  // cut short by a page change
    EXPECT_EQ(std::count(log->events.begin(), log->events.end(), "begin 42"), 3);
    EXPECT_EQ(std::count(log->events.begin(), log->events.end(), "end 42"), 3);
    EXPECT_EQ(log->events.back(), "end 42");
}

}  // namespace
}  // namespace qvt
