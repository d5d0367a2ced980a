#include "LiveCore/ViewModel/Room/QVTRoomVM.h"

#include "../../Component/Room/RoomTestServer.h"
#include "Base/Core/Settings.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

using testing::RoomTestAnswer;
using testing::RoomTestRequest;

struct RoomVMRecorder : QVTRoomVMDelegate {
    std::vector<std::string> log;
    void onUpdateRoomStatus(std::uint64_t s) override { log.push_back("status:" + std::to_string(s)); }
    void onUpdateLiveStreamStatus(std::uint64_t s) override { log.push_back("stream:" + std::to_string(s)); }
    void onLoadClassInfo(const boost::json::object&) override { log.push_back("class"); }
    void onLoadUserInfo(const boost::json::object&) override { log.push_back("user"); }
    void onLoadTeacherConfigInfo(const boost::json::object&) override { log.push_back("teacher"); }
    void onRollCallDuration(std::uint64_t d) override { log.push_back("rollcall:" + std::to_string(d)); }
    void onRollCallHiden() override { log.push_back("rollcall:hidden"); }
};

class RoomVMTest : public testing::ClockTest {
protected:
    void SetUp() override {
        Settings::set("APIHost", server.base());
        auto info = QVTRoomInfo::initWithRoomID("R", "A", "", QVTUser::initWithUID("T1", 2), 2, 2, 0);
        QVTLiveRoom::createRoomWithInfo(info, QVTUser::initWithUIDToken("me", "tok", "Me", "", 1),
                                        [&](auto r, auto) { room = r; });
        ASSERT_TRUE(room);
        vm = room->roomVM();
        vm->setDelegate(rec);
    }
    void TearDown() override {
        vm.reset();
        room.reset();
        runUntil([] { return false; }, 0.05);
        Settings::reset("APIHost");
    }
    testing::RoomTestServer server;
    std::shared_ptr<QVTLiveRoom> room;
    std::shared_ptr<QVTRoomVM> vm;
    std::shared_ptr<RoomVMRecorder> rec = std::make_shared<RoomVMRecorder>();
};

TEST_F(RoomVMTest, StatusWritesAlwaysReachTheDelegateAndLoadsOnlyWithAValue) {
    vm->setStatus(6);
    vm->setStatus(6);
    vm->setLiveStreamStatus(2);
    vm->setClassStatus(3);  // stored only
    vm->didLoadClassCloudInfo(std::nullopt);
    vm->didLoadClassCloudInfo(boost::json::object{});
    vm->didLoadUserCloudInfo(boost::json::object{});
    vm->didLoadTeacherConfigInfo(std::nullopt);
    EXPECT_EQ(rec->log, (std::vector<std::string>{"status:6", "status:6", "stream:2", "class", "user"}));
    EXPECT_EQ(vm->classStatus(), 3u);
}

TEST_F(RoomVMTest, ReconnectOnlyAfterAFailedReconnection) {
    for (std::uint64_t s : {0u, 1u, 2u, 3u, 5u, 6u, 7u}) {
        vm->setStatus(s);
        EXPECT_FALSE(vm->reconnect()) << s;
    }
    // Failed reconnection, but the room is not joined: the room refuses.
    vm->setStatus(4);
    EXPECT_FALSE(vm->reconnect());
}

TEST_F(RoomVMTest, AHiddenRollCallTakesNoAnswer) {
    server.on("/roll/stusign", [](const RoomTestRequest&) { return RoomTestAnswer{200, R"({"status":1})"}; });
    vm->handleRollCallShow("K1", 30);
    vm->handleRollCallHide();
    EXPECT_FALSE(vm->rollCallIndex());
    vm->respondRollCall();
    runUntil([] { return false; }, 0.2);
    EXPECT_EQ(server.count("/roll/stusign"), 0u);
    EXPECT_EQ(rec->log, (std::vector<std::string>{"rollcall:30", "rollcall:hidden"}));
}

struct RollCallCase {
    const char* name;
    std::vector<RoomTestAnswer> answers;
    std::size_t requests;
    bool keyCleared;
};

class RoomVMRollCall : public RoomVMTest, public ::testing::WithParamInterface<RollCallCase> {};

TEST_P(RoomVMRollCall, AnswersWithOneRetry) {
    const auto& c = GetParam();
    auto calls = std::make_shared<std::size_t>(0);
    server.on("/roll/stusign", [c, calls](const RoomTestRequest& r) {
        EXPECT_EQ(r.headers.at("authorization"), "Bearer tok");
        const std::size_t i = (*calls)++;
        return c.answers[std::min(i, c.answers.size() - 1)];
    });
    vm->handleRollCallShow("K1", 10);
    vm->respondRollCall();
    ASSERT_TRUE(testing::eventually([&] { return server.count("/roll/stusign") == c.requests; }));
    runUntil([] { return false; }, 0.3);
    EXPECT_EQ(server.count("/roll/stusign"), c.requests);
    EXPECT_EQ(!vm->rollCallIndex().has_value(), c.keyCleared);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoomVMRollCall,
    ::testing::Values(RollCallCase{"success_first", {{200, R"({"status":1})"}}, 1, true},
                      RollCallCase{"success_on_retry", {{500, "{}"}, {200, R"({"status":"1"})"}}, 2, true},
                      RollCallCase{"fails_twice", {{200, R"({"status":0})"}}, 2, false}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qvt
