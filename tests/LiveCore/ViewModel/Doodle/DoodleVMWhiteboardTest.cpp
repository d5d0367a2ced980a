#include "DoodleSDK/WhiteboardServerProcess.h"
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "Platform/Runtime/MainQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace json = boost::json;
using testing::WhiteboardServerProcess;

constexpr std::int64_t kTeacher = 100;

struct Entered : QVTDoodleEventDelegate {
    int entered = 0;
    void doodleDidEnterRoomSuccess(bool ok) override { entered += ok ? 1 : 0; }
};

class DoodleVMWhiteboardTest : public testing::ClockTest {
protected:
    QVTDoodleConfig config() const {
        QVTDoodleConfig c;
        c.userID = 200;
        c.name = "student";
        c.teacherID = kTeacher;
        c.classID = "c1";
        c.classType = 1;
        c.serverURL = "127.0.0.1";
        c.serverPort = std::to_string(server.port());
        return c;
    }

    static json::object teacherLine(std::int32_t strokeId, const char* doc, std::int32_t page) {
        return {{"doodleCmd", 0}, {"pageTypeId", doc},
                {"line", {{"userId", kTeacher}, {"strokeId", strokeId}, {"pageTypeId", doc}, {"pageId", page}, {"status", 7},
                          {"strokeColor", 255}, {"lineWidth", 2}, {"drawType", 1}, {"doodleBoardWidth", 1024},
                          {"doodleBoardHeight", 768}, {"points", json::array{json::array{1, 2, 0}, json::array{30, 40, 0}}},
                          {"drawFlag", 1}}}};
    }

    WhiteboardServerProcess server;
};

TEST_F(DoodleVMWhiteboardTest, OpensFollowsThePageAndReceivesTheTeachersStrokes) {
    auto vm = QVTDoodleVM::initWithRoomInfo(QVTRoomInfo{}, QVTUser{});
    auto sync = QVTDoodleSyncManager::initWithDoodleVM(vm, nullptr);
    sync->documentDidChangePage("d1", 2);  // before the whiteboard opens: the area starts there
    QVTDoodleManager::Services services;
    services.mainQueue = MainQueue::shared();
    vm->openWhiteboard(config(), services);
    auto events = std::make_shared<Entered>();
    vm->whiteboardManager()->eventDelegate = events;
    vm->followSyncManager(sync);
    ASSERT_NE(vm->documentArea(), nullptr);
    EXPECT_EQ(vm->documentArea()->currentDocument(), "d1");
    EXPECT_EQ(vm->documentArea()->currentPage(), 2);
    ASSERT_TRUE(runUntil([&] { return events->entered == 1; }));

    server.command({{"cmd", "inject"}, {"roomId", "c1"}, {"userId", kTeacher}, {"message", teacherLine(1, "d1", 2)}});
    ASSERT_TRUE(runUntil([&] { return vm->documentArea()->viewModel.allLines().size() == 1; }));

    // A class-wide delete counts only from the teacher's side: a student's is dropped (the teacher's
    // next stroke arriving shows it was handled), the teacher's removes the stroke.
    const json::object remove{{"doodleCmd", 6}, {"pageTypeId", "d1"}, {"pageId", 2}, {"strokeIds", {1}},
                              {"drawFlag", 0}, {"records", json::array{}}};
    server.command({{"cmd", "inject"}, {"roomId", "c1"}, {"userId", 300}, {"message", remove}});
    server.command({{"cmd", "inject"}, {"roomId", "c1"}, {"userId", kTeacher}, {"message", teacherLine(2, "d1", 2)}});
    ASSERT_TRUE(runUntil([&] { return vm->documentArea()->viewModel.allLines().size() == 2; }));
    server.command({{"cmd", "inject"}, {"roomId", "c1"}, {"userId", kTeacher}, {"message", remove}});
    ASSERT_TRUE(runUntil([&] { return vm->documentArea()->viewModel.allLines().size() == 1; }));

    sync->documentDidChangePage("d2", 1);
    EXPECT_EQ(vm->documentArea()->currentDocument(), "d2");
    EXPECT_EQ(vm->documentArea()->currentPage(), 1);

    vm->closeWhiteboard();
    EXPECT_EQ(vm->whiteboardManager(), nullptr);
    EXPECT_EQ(vm->documentArea(), nullptr);
    EXPECT_TRUE(runUntil([&] { return server.count(WhiteboardServerProcess::typeAndUser("left", 200)) == 1; }));
}

}  // namespace
}  // namespace qvt
