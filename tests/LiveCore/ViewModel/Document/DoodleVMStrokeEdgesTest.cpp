// The whiteboard view model tells its delegate whose stroke begins and ends, on any of its areas.

#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "Platform/UIKit/UIView.h"
#include "support/TestSupport.h"
#include "support/LiveCoreSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Both edges go into one log, so a comparison checks their order and number as well as the ids.
struct StrokeEdgeRecorder final : QVTDoodleVMDelegate {
    std::vector<std::string> log;
    void doodleAreaInTouchBeginWithOperaUId(std::uint64_t uid) override { log.push_back("begin " + std::to_string(uid)); }
    void doodleAreaInTouchEndWithOperaUId(std::uint64_t uid) override { log.push_back("end " + std::to_string(uid)); }
};

class DoodleVMStrokeEdges : public testing::ClockTest {
protected:
    // Member initialisers run before this body, so the recorder exists when it is handed to the
    // view model. The local user is 1001, the id the touch test expects back.
    DoodleVMStrokeEdges() {
        auto teacher = QVTUser::initWithUIDToken("t-9001", "", "Teacher", "", 2);
        vm = QVTDoodleVM::initWithRoomInfo(QVTRoomInfo::initWithRoomID("R1", "A1", "Class", teacher, 2, 2, 15),
                                           QVTUser::initWithUIDToken("1001", "", "Lin", "", 1), testing::processServices());
        vm->setDelegate(recorder);
    }
    std::shared_ptr<UIView> view() { return std::make_shared<UIView>(CGRect{{0, 0}, {800, 600}}); }

    std::shared_ptr<StrokeEdgeRecorder> recorder = std::make_shared<StrokeEdgeRecorder>();
    std::shared_ptr<QVTDoodleVM> vm;
};

TEST_F(DoodleVMStrokeEdges, TheLocalUsersStrokeOnTheDocumentAreaIsNamedByTheirId) {
    ASSERT_FALSE(vm->createDoodleWithServerUrl(std::nullopt, ""));
    ASSERT_FALSE(vm->setDocumentDoodleAreaInView(view()));
    // Authorisation comes before the touches because an area starts without permission to draw.
    vm->handleDocumentViewPermissionWithAuthorize(true, 0);
    auto touch = vm->documentArea()->touchSource();
    ASSERT_TRUE(touch);
    touch->touchesBegan({10, 10});
    touch->touchesMoved({20, 20});
    // The move has happened by now and added no entry; a second begin here would mean moves were
    // taken for edges.
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"begin 1001"}));
    touch->touchesEnded({30, 30});
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"begin 1001", "end 1001"}));
}

TEST_F(DoodleVMStrokeEdges, EveryAreaAndEveryWriterIsPassedOnUnchanged) {
    ASSERT_FALSE(vm->createDoodleWithServerUrl(std::nullopt, ""));
    ASSERT_FALSE(vm->createDoodleArea("A", 1, view(), 3));
    auto area = vm->getDoodleViewControllerWithDoodleAreaId("A");
    ASSERT_TRUE(area);
    struct Case {
        std::uint64_t uid, status;
        const char* event;
    };
    // The ids cover values a narrower type would lose: 0xFFFFFFFF + 1 is 4294967296, which cut to
    // 32 bits would come out as 0. A null event means the status must leave the log empty.
    for (const Case& c : {Case{7, kQVTDoodleObjectPenDown, "begin 7"}, Case{7, kQVTDoodleObjectPenUp, "end 7"},
                          Case{0xFFFFFFFFull + 1, kQVTDoodleObjectPenDown, "begin 4294967296"},
                          Case{0, kQVTDoodleObjectPenUp, "end 0"}, Case{7, kQVTDoodleObjectPenMoving, nullptr},
                          Case{7, kQVTDoodleObjectPointerShown, nullptr}}) {
        SCOPED_TRACE(std::to_string(c.uid) + "/" + std::to_string(c.status));
        recorder->log.clear();
        QVTDoodleObject object;
        object.uid = c.uid;
        object.status = c.status;
        object.size = {400, 300};
        // The object goes straight in through the area's first data source, so the uid comes from
        // the object and not from the local user 1001.
        area->dataSourceUpdateDoodle(*area->dataSources.front(), object);
        EXPECT_EQ(recorder->log, c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace qvt
