#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"
#include "support/WhiteboardServerProcess.h"
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIView.h"
#include "support/TestSupport.h"
#include "support/LiveCoreSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace json = boost::json;
using testing::WhiteboardServerProcess;

constexpr std::int64_t kTeacher = 100;

struct Entered : QVTDoodleEventDelegate {
    int entered = 0;
    int linesSent = 0;
    void doodleDidEnterRoomSuccess(bool ok) override { entered += ok ? 1 : 0; }
    void doodleDidSendLine(const std::string&, std::int32_t, const QVTLineObject&) override { ++linesSent; }
};

class DoodleVMWhiteboardTest : public testing::ClockTest {
protected:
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
    auto info = QVTRoomInfo::initWithRoomID("c1", "A1", "Class", QVTUser::initWithUIDToken("100", "", "T", "", 2), 1, 2, 15);
    auto vm = QVTDoodleVM::initWithRoomInfo(info, QVTUser::initWithUIDToken("200", "", "student", "", 1), testing::processServices());
    auto events = std::make_shared<Entered>();
    vm->setEventObserver(events);
    QVTDoodleManager::Services services;
    services.mainQueue = MainQueue::shared();
    ASSERT_FALSE(vm->createDoodleWithServerUrl(std::string("127.0.0.1"), std::to_string(server.port()), services));
    auto container = std::make_shared<UIView>(CGRect{{0, 0}, {1024, 768}});
    ASSERT_FALSE(vm->setDocumentDoodleAreaInView(container));
    auto sync = QVTDoodleSyncManager::initWithDoodleVM(vm, nullptr, QVTLiveServices::defaultLogger());
    auto d1 = QVTDocumentModel::initWithDocumentId("d1", "d1", 1);
    d1->pageIndex = 2;
    sync->documentWillLoad(d1.get());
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

    // The student draws once authorised; the manager reports each piece it sends.
    auto touches = std::find_if(vm->documentArea()->dataSources.begin(), vm->documentArea()->dataSources.end(),
                                [](const auto& s) { return s->sourceOption() == kQVTDoodleSourceTouch; });
    ASSERT_NE(touches, vm->documentArea()->dataSources.end());
    auto& finger = static_cast<QVTDoodleUserInteractionDataSource&>(**touches);
    finger.touchesBegan({10, 10});
    finger.touchesEnded({20, 20});
    EXPECT_EQ(events->linesSent, 0);
    vm->handleDocumentViewPermissionWithAuthorize(true, 0);
    finger.touchesBegan({10, 10});
    finger.touchesEnded({20, 20});
    EXPECT_GE(events->linesSent, 1);
    ASSERT_TRUE(runUntil([&] { return server.count(WhiteboardServerProcess::typeAndUser("dynamic", 200)) >= 1; }));

    d1->pageIndex = 1;
    auto d2 = QVTDocumentModel::initWithDocumentId("d2", "d2", 1);
    sync->documentWillLoad(d2.get());
    EXPECT_EQ(vm->documentArea()->currentDocument(), "d2");
    EXPECT_EQ(vm->documentArea()->currentPage(), 1);

    vm->closeWhiteboard();
    EXPECT_EQ(vm->whiteboardManager(), nullptr);
    EXPECT_EQ(vm->documentArea(), nullptr);
    EXPECT_TRUE(container->subviews().empty());
    EXPECT_TRUE(runUntil([&] { return server.count(WhiteboardServerProcess::typeAndUser("left", 200)) == 1; }));
}

}  // namespace
}  // namespace qvt
