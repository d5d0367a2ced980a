// The room against the local classroom service: signed requests it accepts, a real control channel.

#include "Base/Core/Settings.h"
#include "ClassroomService.h"
#include "RoomTestServer.h"
#include "LiveCore/Component/Report/QVTDataReportFileVM.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Loading/QVTLoadingVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "LiveStreamSDK/TRTC/QVTTRTCLiveStream.h"
#include "LiveStreamSDK/Zego/QVTZegoLiveStream.h"
#include "LiveStreamSDK/Zundra/QVTZundraLiveStream.h"
#include "Platform/MediaService/MediaServiceClient.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qvt {
namespace {

struct ServiceRecorder : QVTLiveRoomDelegate, QVTLoadingVMDelegate, QVTRoomVMDelegate {
    std::vector<std::string> log;
    void roomDidJoin(const std::optional<QVTError>& error) override {
        log.push_back(error ? "didJoin:" + std::to_string(error->code()) : "didJoin:ok");
    }
    void roomWillLeave(std::uint64_t reason) override { log.push_back("willLeave:" + std::to_string(reason)); }
    void roomDidLeave() override { log.push_back("didLeave"); }
    void onUpdateLoadingStep(std::uint64_t step, std::uint64_t result) override {
        log.push_back("loading:" + std::to_string(step) + "," + std::to_string(result));
    }
    void onUpdateRoomClassStatus(std::uint64_t status, double) override {
        log.push_back("classStatus:" + std::to_string(status));
    }
    bool saw(const std::string& s) const { return std::find(log.begin(), log.end(), s) != log.end(); }
};

class LiveRoomServiceTest : public testing::ClockTest {
protected:
    // First: the rooms the test makes hold its channel factory.
    testing::TestRoomServices roomServices;
    void SetUp() override {
        try {
            service = std::make_unique<testing::ClassroomService>();
        } catch (const std::exception& e) {
            QVT_SKIP_OR_FAIL() << e.what();
        }
        Settings::set("APIHost", service->url());
        Settings::set("DataReportServerHost", service->url());
        roomServices.channelFactory = (nullptr);
    }
    void TearDown() override {
        room.reset();
        MainQueue::shared()->poll();
        // A leave uploads the logs in the background: the service stays until every upload ended.
        EXPECT_TRUE(runUntil([] { return QVTDataReportFileVM::runsInProgress() == 0; }));
        Settings::reset("APIHost");
        Settings::reset("DataReportServerHost");
    }

    std::shared_ptr<QVTLiveRoom> makeRoom(const std::string& roomId, std::uint64_t modules = 0,
                                          const std::string& teacherId = "t-9001", const std::string& studentId = "s-1001") {
        auto info = QVTRoomInfo::initWithRoomID(roomId, "1001", "Sample class", QVTUser::initWithUID(teacherId, 2),
                                                QVTCoreRoomTypeSmallClass, QVTClassStatusInClass, modules);
        auto user = QVTUser::initWithUIDToken(studentId, "local-student-token", "Student Wang", "", 1);
        std::shared_ptr<QVTLiveRoom> made;
        QVTLiveRoom::createRoomWithInfo(info, user, roomServices.services(), [&](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { made = r; });
        made->setDelegate(recorder);
        made->loadingVM()->setDelegate(recorder);
        made->roomVM()->setDelegate(recorder);
        made->setConfig(std::make_shared<QVTFeatureConfig>());
        return made;
    }

    std::unique_ptr<testing::ClassroomService> service;
    std::shared_ptr<ServiceRecorder> recorder = std::make_shared<ServiceRecorder>();
    std::shared_ptr<QVTLiveRoom> room;
};

TEST_F(LiveRoomServiceTest, JoinsAndLeavesTheLocalClass) {
    room = makeRoom("20001");
    ASSERT_TRUE(room->join());
    ASSERT_TRUE(runUntil([&] { return recorder->saw("didJoin:ok") || recorder->saw("didJoin:2") ||
                                      recorder->saw("didJoin:3") || recorder->saw("didJoin:4"); }, 20));
    ASSERT_TRUE(recorder->saw("didJoin:ok")) << room->error()->localizedDescription();
    EXPECT_EQ(room->state(), QVTLiveRoomStep::Joined);
    EXPECT_EQ(room->roomVM()->status(), QVTRoomStatus::Joined);
    // The service checked both signatures and accepted them.
    for (const char* path : {"/service/ini/user", "/service/ini/class"}) {
        const auto seen = service->httpRequests(path);
        ASSERT_EQ(seen.size(), 1u) << path;
        EXPECT_EQ(seen[0].at("sign"), "ok") << path;
    }
    // The join broadcast reached the control server.
    ASSERT_TRUE(testing::eventually([&] {
        for (auto& e : service->events())
            if (boost::json::serialize(e).find(R"(\"api\":\"join\")") != std::string::npos ||
                boost::json::serialize(e).find(R"("api":"join")") != std::string::npos)
                return true;
        return false;
    }, 10));

    std::weak_ptr<QVTLiveRoom> weak = room;
    EXPECT_TRUE(room->leave());
    room.reset();
    ASSERT_TRUE(runUntil([&] { return !weak.lock(); }));
    EXPECT_TRUE(recorder->saw("willLeave:1"));
    EXPECT_TRUE(recorder->saw("didLeave"));
}

// The control server refuses the credentials: the join sent right behind them is refused too, the
// room's join fails with the channel's error, and the room joins once the server takes them.
TEST_F(LiveRoomServiceTest, RefusedCredentialsFailTheJoinAndTheRoomMayJoinAgain) {
    service->command({{"cmd", "controlConfig"}, {"auth", "reject"}});
    room = makeRoom("20001");
    ASSERT_TRUE(room->join());
    auto joinReports = [&] {
        return std::count_if(recorder->log.begin(), recorder->log.end(),
                             [](const std::string& s) { return s.rfind("didJoin", 0) == 0; });
    };
    ASSERT_TRUE(runUntil([&] { return joinReports() == 1; }, 20));
    EXPECT_EQ(recorder->log.back(), "didJoin:5");
    EXPECT_EQ(room->state(), QVTLiveRoomStep::Idle);
    EXPECT_FALSE(room->inRoom());
    EXPECT_FALSE(room->messageChannel());

    service->command({{"cmd", "controlConfig"}, {"auth", "accept"}});
    ASSERT_TRUE(room->join());
    ASSERT_TRUE(runUntil([&] { return joinReports() == 2; }, 20));
    EXPECT_TRUE(recorder->saw("didJoin:ok"));
    EXPECT_EQ(room->state(), QVTLiveRoomStep::Joined);
    std::weak_ptr<QVTLiveRoom> weak = room;
    EXPECT_TRUE(room->leave());
    room.reset();
    ASSERT_TRUE(runUntil([&] { return !weak.lock(); }));
}

// The class names the "trtc" line: the room joins media through the TRTC back-end against the
// service's media service, with the signature the class configuration handed out.
TEST_F(LiveRoomServiceTest, JoinsMediaThroughTheLineTheClassNamesAndSeesTheTeachersCamera) {
    roomServices.realMedia = true;
    MediaServiceEndpoint::setDefault(MediaServiceEndpoint::parse(service->mediaEndpoint()));
    service->command({{"cmd", "teacherStep"}, {"step", {{"do", "join"}}}});
    room = makeRoom("20001", QVTRoomModuleLiveStream);
    ASSERT_TRUE(room->join());
    ASSERT_TRUE(runUntil([&] { return recorder->saw("didJoin:ok"); }));
    auto hasMedia = [&](const char* event, const char* userId) {
        for (auto& e : service->events()) {
            const auto* t = e.if_contains("type");
            const auto* ev = e.if_contains("event");
            const auto* u = e.if_contains("userId");
            if (t && *t == "media" && ev && *ev == event && u && *u == userId) return true;
        }
        return false;
    };
    ASSERT_TRUE(runUntil([&] { return hasMedia("joined", "s-1001"); }));
    ASSERT_TRUE(room->liveStreamManager());
    auto stream = std::dynamic_pointer_cast<QVTTRTCLiveStream>(room->liveStreamManager()->liveStream());
    ASSERT_TRUE(stream);
    ASSERT_TRUE(runUntil([&] { return stream->isInChannel(); }));

    auto view = std::make_shared<UIView>(CGRect{0, 0, 320, 240});
    ASSERT_TRUE(stream->startPlayStream("_20001_t-9001_1", view, 1));
    ASSERT_TRUE(runUntil([&] {
        auto facts = stream->kit()->remoteFacts("t-9001");
        return facts && facts->framesShown > 0;
    }, 20));

    EXPECT_TRUE(room->leave());
    std::weak_ptr<QVTLiveRoom> weak = room;
    room.reset();
    ASSERT_TRUE(runUntil([&] { return !weak.lock(); }));
    EXPECT_TRUE(runUntil([&] { return hasMedia("left", "s-1001"); }));
    MediaServiceEndpoint::setDefault({"", 0});
}

// The class names the "zego" line: the room joins through the Zego back-end with the signature the
// class configuration handed out, and the teacher's camera shows in a view.
TEST_F(LiveRoomServiceTest, JoinsMediaThroughTheZegoLineAndSeesTheTeachersCamera) {
    roomServices.realMedia = true;
    MediaServiceEndpoint::setDefault(MediaServiceEndpoint::parse(service->mediaEndpoint()));
    service->command({{"cmd", "serviceClass"}, {"class", {{"streamService", "zego"}, {"coMicStreamService", "zego"}}}});
    service->command({{"cmd", "teacherStep"}, {"step", {{"do", "join"}}}});
    room = makeRoom("20001", QVTRoomModuleLiveStream);
    ASSERT_TRUE(room->join());
    ASSERT_TRUE(runUntil([&] { return recorder->saw("didJoin:ok"); }));
    ASSERT_TRUE(runUntil([&] { return room->liveStreamManager() && room->liveStreamManager()->liveStream(); }));
    auto stream = std::dynamic_pointer_cast<QVTZegoLiveStream>(room->liveStreamManager()->liveStream());
    ASSERT_TRUE(stream);
    ASSERT_TRUE(runUntil([&] { return stream->isInChannel(); }));

    auto view = std::make_shared<UIView>(CGRect{0, 0, 320, 240});
    ASSERT_TRUE(stream->startPlayStream("_20001_t-9001_1", view, 1));
    ASSERT_TRUE(runUntil([&] {
        if (view->subviews().empty()) return false;
        auto render = std::dynamic_pointer_cast<VideoFrameView>(view->subviews()[0]);
        return render && render->currentFrame();
    }, 20));

    EXPECT_TRUE(room->leave());
    std::weak_ptr<QVTLiveRoom> weak = room;
    room.reset();
    ASSERT_TRUE(runUntil([&] { return !weak.lock(); }));
    MediaServiceEndpoint::setDefault({"", 0});
}

// The class names the "zundra" line (whose engine knows users by number): the room joins through the
// Zundra back-end with the class's media token and shows the teacher's camera.
TEST_F(LiveRoomServiceTest, JoinsMediaThroughTheZundraLineAndSeesTheTeachersCamera) {
    roomServices.realMedia = true;
    MediaServiceEndpoint::setDefault(MediaServiceEndpoint::parse(service->mediaEndpoint()));
    // The service's default class on the zundra line hands out numeric users.
    service->command({{"cmd", "serviceClass"}, {"class", {{"streamService", "zundra"}, {"coMicStreamService", "zundra"}}}});
    service->command({{"cmd", "teacherStep"}, {"step", {{"do", "join"}}}});
    room = makeRoom("20001", QVTRoomModuleLiveStream, "9001", "1001");
    ASSERT_TRUE(room->join());
    ASSERT_TRUE(runUntil([&] { return recorder->saw("didJoin:ok"); }));
    ASSERT_TRUE(runUntil([&] { return room->liveStreamManager() && room->liveStreamManager()->liveStream(); }));
    auto stream = std::dynamic_pointer_cast<QVTZundraLiveStream>(room->liveStreamManager()->liveStream());
    ASSERT_TRUE(stream);
    ASSERT_TRUE(runUntil([&] { return stream->isInChannel(); }));

    auto view = std::make_shared<UIView>(CGRect{0, 0, 320, 240});
    stream->startPlayStream("_20001_9001_1", view, 1);
    ASSERT_TRUE(runUntil([&] {
        if (view->subviews().empty()) return false;
        auto render = std::dynamic_pointer_cast<VideoFrameView>(view->subviews()[0]);
        return render && render->currentFrame();
    }, 20));

    EXPECT_TRUE(room->leave());
    std::weak_ptr<QVTLiveRoom> weak = room;
    room.reset();
    ASSERT_TRUE(runUntil([&] { return !weak.lock(); }));
    MediaServiceEndpoint::setDefault({"", 0});
}

// A host names the class "in class"; the service knows it has ended, before the join or while the
// student is in it. Either way the room hears the end at once, with the same events.
TEST_F(LiveRoomServiceTest, AClassTheServiceReportsEndedEndsTheRoomLikeALiveEnd) {
    struct Case {
        const char* name;
        const char* roomId;  // a room of its own: the control server keeps each room's history
        bool endedBeforeTheJoin;
    };
    std::vector<std::vector<std::string>> classEvents;
    for (const Case& c : {Case{"ended while joined", "20001", false}, Case{"ended before the join", "20002", true}}) {
        SCOPED_TRACE(c.name);
        recorder = std::make_shared<ServiceRecorder>();
        service->command({{"cmd", "serviceClass"}, {"class", {{"roomId", c.roomId}, {"status", c.endedBeforeTheJoin ? 3 : 2}}}});
        room = makeRoom(c.roomId);
        ASSERT_TRUE(room->join());
        ASSERT_TRUE(runUntil([&] { return recorder->saw("didJoin:ok"); }, 20));
        if (!c.endedBeforeTheJoin) service->command({{"cmd", "teacherStep"}, {"step", {{"do", "classEnd"}}}});
        ASSERT_TRUE(runUntil([&] { return recorder->saw("classStatus:3"); }, 20));
        EXPECT_EQ(room->roomVM()->classStatus(), QVTClassStatusEnded);
        // The end is told to the screens; the host's status stays as it named it.
        EXPECT_EQ(room->info().roomStatus(), QVTClassStatusInClass);
        std::vector<std::string> events;
        for (const auto& line : recorder->log)
            if (line.rfind("classStatus:", 0) == 0) events.push_back(line);
        classEvents.push_back(events);
        std::weak_ptr<QVTLiveRoom> weak = room;
        EXPECT_TRUE(room->leave());
        room.reset();
        ASSERT_TRUE(runUntil([&] { return !weak.lock(); }));
    }
    ASSERT_EQ(classEvents.size(), 2u);
    EXPECT_EQ(classEvents[0], classEvents[1]);
    EXPECT_EQ(classEvents[0], std::vector<std::string>{"classStatus:3"});
}

TEST_F(LiveRoomServiceTest, AnotherClassIsRefusedAtTheClassInformation) {
    room = makeRoom("no-such-class");
    ASSERT_TRUE(room->join());
    ASSERT_TRUE(runUntil([&] { return !recorder->log.empty() && recorder->log.back().rfind("didJoin", 0) == 0; }));
    // The class and chat information load side by side and the service refuses both for a class it
    // does not run: whichever refusal comes first ends the join.
    EXPECT_THAT(recorder->log.back(), ::testing::AnyOf("didJoin:3", "didJoin:4"));
}

}  // namespace
}  // namespace qvt
