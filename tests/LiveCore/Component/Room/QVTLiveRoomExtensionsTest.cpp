/*
 * Runs tables of canned HTTP answers through three requests of the live room: joining a group,
 * listing small groups and fetching the lecturer's stream. Each case registers its answer on the
 * fake server, makes the call, empties the main queue and compares the collected outcomes with a
 * list of exactly one. A completion that never runs, or runs twice, therefore fails just like a
 * wrong result. The first two requests are static calls, while the stream request needs a room
 * created first.
 */
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>

namespace qvt {
namespace {

using RoomTestAnswer = testing::HTTPTestAnswer;
using RoomTestRequest = testing::HTTPTestRequest;

// What a completion delivered: "ok:<summary>" or "error:<code>:<reason>".
std::string outcomeOf(const QVTError* e) {
    // No case expects this text, so a failed result that carries no error shows up as a mismatch.
    if (!e) return "no error";
    // A reason that is absent or not a string leaves the last part empty, as in "error:-1:".
    const auto* reason = e->userInfo().if_contains("reason");
    return "error:" + std::to_string(e->code()) + ":" + (reason && reason->is_string() ? std::string(reason->as_string()) : "");
}

class RoomExtensionsTest : public testing::ClockTest {
protected:
    // First: the rooms the test makes hold its channel factory.
    testing::TestRoomServices roomServices;
    // Lets go of the room first and then empties the queue, so that tasks still waiting there run
    // while the fixture's members exist.
    void TearDown() override {
        room.reset();
        MainQueue::shared()->poll();
    }
    // In-process: once the main queue is empty, every completion that will run has run.
    testing::FakeHTTPService& server = *roomServices.http;
    std::shared_ptr<QVTLiveRoom> room;
    // The token "tok" is what the handlers look for in the authorization header.
    QVTUser user = QVTUser::initWithUIDToken("U1", "tok", "Ann", "", 1);
};

// One row of a table. The name becomes part of the test's name, so it must be unique within its
// table and hold only letters, digits and underscores.
struct ExtensionCase {
    const char* name;
    int status;
    const char* body;
    const char* outcome;
};

// The fixture already derives from a test class, so the parameter comes in through
// WithParamInterface and not TestWithParam.
class GroupJoinTable : public RoomExtensionsTest, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(GroupJoinTable, AnswersOnce) {
    const auto& c = GetParam();
    // The row is captured by value, so the handler does not lean on this function's local
    // reference. Joining sends the token with a "Bearer " prefix; the stream request below sends
    // it bare.
    server.on("/lesson/group/join/R1", [c](const RoomTestRequest& r) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.headers.at("authorization"), "Bearer tok");
        return RoomTestAnswer{c.status, c.body};
    });
    std::vector<std::string> outcomes;
    QVTLiveRoom::joinGroupWithRoomId("R1", user, 0, roomServices.services(true), [&](Result<QVTGroupInfo> g) {
        // The id handed back joins room and group: room "R1" and group_id "7" give "R1_7".
        outcomes.push_back(g ? "ok:" + g->groupId + ":" + g->groupName : outcomeOf(g.error()));
    });
    MainQueue::shared()->poll();
    EXPECT_EQ(outcomes, std::vector<std::string>{c.outcome});
}

// Every row answers with HTTP 200, so the body alone decides. A refusal's own message becomes the
// reason; an empty group name, a missing group or a body that is not an object falls back to one
// fixed text, also with code -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupJoinTable,
    ::testing::Values(
        ExtensionCase{"joined", 200, R"({"status":1,"data":{"group":{"group_id":"7","group_name":"Red"}}})", "ok:R1_7:Red"},
        ExtensionCase{"refused_with_message", 200, R"({"status":"error","message":"full"})", "error:-1:full"},
        ExtensionCase{"group_without_name", 200, R"({"status":1,"data":{"group":{"group_id":"7","group_name":""}}})",
                      "error:-1:服务器忙"},
        ExtensionCase{"no_group", 200, R"({"status":1,"data":{}})", "error:-1:服务器忙"},
        ExtensionCase{"not_an_object", 200, "[]", "error:-1:服务器忙"}),
    [](const auto& i) { return std::string(i.param.name); });

class SmallGroupTable : public RoomExtensionsTest, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(SmallGroupTable, AnswersOnce) {
    const auto& c = GetParam();
    server.on("/lesson/smallgroup/list/R1", [c](const RoomTestRequest&) { return RoomTestAnswer{c.status, c.body}; });
    std::vector<std::string> outcomes;
    QVTLiveRoom::listSmallClassGroupWithRoomId(
        "R1", user, 0, roomServices.services(true), [&](Result<std::vector<QVTSmallClassGroupInfo>> g) {
            outcomes.push_back(g ? "ok:" + std::to_string(g->size()) : outcomeOf(g.error()));
        });
    MainQueue::shared()->poll();
    EXPECT_EQ(outcomes, std::vector<std::string>{c.outcome});
}

// An empty list is a success with zero groups, while an object in its place is an error. The
// two_groups body has no status field and still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmallGroupTable,
    ::testing::Values(ExtensionCase{"empty_list", 200, R"({"status":1,"data":[]})", "ok:0"},
                      ExtensionCase{"two_groups", 200,
                                    R"({"data":[{"group_id":"1","group_name":"A"},{"group_id":"2","group_name":"B"}]})",
                                    "ok:2"},
                      ExtensionCase{"data_not_a_list", 200, R"({"data":{}})", "error:-1:服务器忙"}),
    [](const auto& i) { return std::string(i.param.name); });

class LecturerStreamTable : public RoomExtensionsTest, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(LecturerStreamTable, AnswersOnce) {
    const auto& c = GetParam();
    server.on("/kestrel/live_stream", [c](const RoomTestRequest& r) {
        EXPECT_EQ(r.headers.at("authorization"), "tok");
        EXPECT_EQ(r.headers.at("content-type"), "application/json");
        return RoomTestAnswer{c.status, c.body};
    });
    // The room is checked right after this call without emptying the queue, so the callback has to
    // run before the call returns.
    QVTLiveRoom::createRoomWithInfo(QVTRoomInfo::initWithRoomID("R1", "A", "", std::nullopt, 4, 2, 0), user,
                                    roomServices.services(true), [&](auto r, auto) { room = r; });
    ASSERT_TRUE(room);
    std::vector<std::string> outcomes;
    room->requestLiveStreamInfoWithLessionId("L9", [&](Result<QVTLivePullStreamInfo> s) {
        // The stream and its first record are read only on success, so a success has to come with
        // both.
        outcomes.push_back(s ? "ok:" + s->teacherLive->liveRecords.front().RTMP : outcomeOf(s.error()));
    });
    MainQueue::shared()->poll();
    EXPECT_EQ(outcomes, std::vector<std::string>{c.outcome});
}

// The status_code in the body counts here, not the HTTP status: 204 passes, but 300 fails even
// with a usable record. Only the first record matters, so an empty RTMP there fails although the
// second record has one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LecturerStreamTable,
    ::testing::Values(
        ExtensionCase{"status_204_valid", 200,
                      R"({"status_code":204,"data":{"teacherLive":{"liveRecords":[{"RTMP":"rtmp://h/l"}]}}})", "ok:rtmp://h/l"},
        ExtensionCase{"status_300", 200, R"({"status_code":300,"data":{"teacherLive":{"liveRecords":[{"RTMP":"r"}]}}})",
                      "error:-1:服务器忙"},
        ExtensionCase{"first_record_without_rtmp", 200,
                      R"({"status_code":200,"data":{"teacherLive":{"liveRecords":[{"RTMP":""},{"RTMP":"r"}]}}})",
                      "error:-1:服务器忙"},
        ExtensionCase{"no_teacher_stream", 200, R"({"status_code":200,"data":{}})", "error:-1:服务器忙"}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qvt
