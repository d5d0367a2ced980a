/*
 * Runs the whiteboard view model against a server process on the local machine, so entering,
 * drawing and leaving go over a real connection. The tests order the server to inject, kick or
 * acknowledge, then wait with runUntil for the effect, because replies arrive later. One test
 * follows the document area as it changes page, takes strokes and deletes, and draws; the other
 * follows the session's events to the report service. The session is created before the area, and
 * the student must be authorised before drawing.
 */
#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"
#include "support/WhiteboardServerProcess.h"
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveCore/Component/Report/QVTRoomDataReporter.h"
#include "Platform/Foundation/UserDefaults.h"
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

// Equal to the id in the room info, "100", so messages from this user count as the teacher's.
constexpr std::int64_t kTeacher = 100;

// Counters, not flags, so a test can tell a second entry from the first; an unsuccessful entry is
// not counted.
struct Entered : QVTDoodleEventDelegate {
    int entered = 0;
    int linesSent = 0;
    int left = 0;
    void doodleDidEnterRoomSuccess(bool ok) override { entered += ok ? 1 : 0; }
    void doodleDidLeaveRoom() override { ++left; }
    void doodleDidSendLine(const std::string&, std::int32_t, const QVTLineObject&) override { ++linesSent; }
};

class DoodleVMWhiteboardTest : public testing::ClockTest {
protected:
    // The document id appears in both the envelope and the line, and the stroke id is the handle
    // the later delete uses, so two calls with ids 1 and 2 give two separate strokes.
    static json::object teacherLine(std::int32_t strokeId, const char* doc, std::int32_t page) {
        return {{"doodleCmd", 0}, {"pageTypeId", doc},
                {"line", {{"userId", kTeacher}, {"strokeId", strokeId}, {"pageTypeId", doc}, {"pageId", page}, {"status", 7},
                          {"strokeColor", 255}, {"lineWidth", 2}, {"drawType", 1}, {"doodleBoardWidth", 1024},
                          {"doodleBoardHeight", 768}, {"points", json::array{json::array{1, 2, 0}, json::array{30, 40, 0}}},
                          {"drawFlag", 1}}}};
    }

    // As a fixture member it is made anew for each test, so rooms and counts do not carry over.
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
    // The count goes from 1 to 2; had the student's delete worked it would go 1, 0, 1 and the wait
    // would time out.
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
    // Nothing was sent for the first stroke, since the student was not yet authorised; the same
    // touches are repeated after the permission.
    EXPECT_EQ(events->linesSent, 0);
    vm->handleDocumentViewPermissionWithAuthorize(true, 0);
    finger.touchesBegan({10, 10});
    finger.touchesEnded({20, 20});
    // At least one, as a single stroke may be sent in more than one piece.
    EXPECT_GE(events->linesSent, 1);
    ASSERT_TRUE(runUntil([&] { return server.count(WhiteboardServerProcess::typeAndUser("dynamic", 200)) >= 1; }));

    d1->pageIndex = 1;
    auto d2 = QVTDocumentModel::initWithDocumentId("d2", "d2", 1);
    sync->documentWillLoad(d2.get());
    EXPECT_EQ(vm->documentArea()->currentDocument(), "d2");
    EXPECT_EQ(vm->documentArea()->currentPage(), 1);

    // Closing takes down the manager, the area and its view at once, while the server sees the
    // leave later, hence the wait in the last check.
    vm->closeWhiteboard();
    EXPECT_EQ(vm->whiteboardManager(), nullptr);
    EXPECT_EQ(vm->documentArea(), nullptr);
    EXPECT_TRUE(container->subviews().empty());
    EXPECT_TRUE(runUntil([&] { return server.count(WhiteboardServerProcess::typeAndUser("left", 200)) == 1; }));
}

// The session's events as the report service receives them: the first connection, the entry, a loss
// and the connection after it, and the leave the server answers.
TEST_F(DoodleVMWhiteboardTest, TheSessionsEventsReachTheReportService) {
    auto info = QVTRoomInfo::initWithRoomID("c1", "A1", "Class", QVTUser::initWithUIDToken("100", "", "T", "", 2), 1, 2, 15);
    auto me = QVTUser::initWithUIDToken("200", "", "student", "", 1);
    auto vm = QVTDoodleVM::initWithRoomInfo(info, me, testing::processServices());
    auto http = std::make_shared<testing::FakeHTTPService>();
    http->setReachability(2);
    http->onJSON("/report/critical.gif", "{}");
    auto reporter = QVTRoomDataReporter::make(http, QVTLiveServices::defaultLogger(), clock_, MainQueue::shared());
    // The report model is attached before the session opens; attached later it could miss the
    // first connection's events.
    vm->setReportInfoVM(QVTDataReportInfoVM::dataReportWith(
        QVTDataReportBaseInfo::initWithRoomInfo(info, me, nullptr, UserDefaults::standardUserDefaults(), QVTLiveDevice::fromProcess()),
        testing::FakeHTTPService::base() + "/report", reporter, QVTLiveServices::defaultLogger(), clock_, MainQueue::shared()));
    auto events = std::make_shared<Entered>();
    vm->setEventObserver(events);
    QVTDoodleManager::Services services;
    services.mainQueue = MainQueue::shared();
    ASSERT_FALSE(vm->createDoodleWithServerUrl(std::string("127.0.0.1"), std::to_string(server.port()), services));
    ASSERT_TRUE(runUntil([&] { return events->entered == 1; }));
    server.command({{"cmd", "kick"}, {"roomId", "c1"}, {"userId", 200}});
    // The loss is answered by a connection at once (no delay before the first retry).
    ASSERT_TRUE(runUntil([&] {
        // Nothing else here moves the test clock, so advancing it by 0 gives a retry that is due
        // at once the chance to run.
        clock_->advance(0);
        return events->entered >= 2;
    }));
    server.command({{"cmd", "leaveAck"}, {"roomId", "c1"}, {"userId", 200}});
    ASSERT_TRUE(runUntil([&] { return events->left == 1; }));

    // Key events leave one per tick of the report queue.
    const auto sent = [&] {
        // Flattens each request to its event name plus mode and status when present, for instance
        // "tuya_join_ret mode 1 status 0", so requests compare as plain text.
        std::vector<std::string> out;
        for (const auto& r : http->requests("/report/critical.gif")) {
            std::string line = r.params.count("opt") ? r.params.at("opt") : "?";
            for (const char* field : {"mode", "status"})
                if (r.params.count(field)) line += std::string(" ") + field + " " + r.params.at(field);
            out.push_back(line);
        }
        return out;
    };
    // Stops at 8 entries, one more than the 7 expected, which leaves room for an extra one, or
    // after 20 ticks.
    for (int i = 0; i < 20 && sent().size() < 8; ++i) advance(10);
    const std::vector<std::string> expected{"tuya_join_ret mode 1 status 0", "tuya_login status 1", "tuya_disconnect",
                                            "tuya_join_ret mode 2 status 0", "tuya_login status 1", "tuya_logout mode 2",
                                            "tuya_leave"};
    // In this order; besides them only the leave's own loss and entries the session asked again on the
    // same connection (a network notice while connected enters again).
    const auto got = sent();
    // Walks the log once, moving on in the expected list at each match. With login, login,
    // disconnect the first login moves it on, the second is let through as an extra and the
    // disconnect matches next.
    std::size_t at = 0;
    for (const auto& line : got) {
        if (at < expected.size() && line == expected[at]) ++at;
        else EXPECT_TRUE(line == "tuya_disconnect" || line == "tuya_login status 1") << line;
    }
    EXPECT_EQ(at, expected.size()) << ::testing::PrintToString(got);
    EXPECT_EQ(std::count(got.begin(), got.end(), "tuya_join_ret mode 2 status 0"), 1);
    vm->closeWhiteboard();
}

}  // namespace
}  // namespace qvt
