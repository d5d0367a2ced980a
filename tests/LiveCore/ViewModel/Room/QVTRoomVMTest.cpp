/*
 * Drives a room's view model against in-process HTTP fakes and checks what it tells its delegate,
 * what it stores and what it requests. The fixture builds a fresh room for each test; the test
 * then calls the view model, directly or through the room's join, and compares a recorder's text
 * log, where the order of entries counts as much as their content. Handlers and delegates must be
 * in place before the driving call, because answers arrive during it. Two parameterised suites
 * hold the roll-call and permission rules as tables.
 */
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qvt {
namespace {

using RoomTestAnswer = testing::HTTPTestAnswer;
using RoomTestRequest = testing::HTTPTestRequest;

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

// Members are built in declaration order, so server can bind to roomServices.http because
// roomServices stands above it. Moved below, the reference would be taken from an object not yet
// built.
class RoomVMTest : public testing::ClockTest {
protected:
    // First: the rooms the test makes hold its channel factory.
    testing::TestRoomServices roomServices;
    // The callback fills room by reference and must have run before createRoomWithInfo returns.
    // The assertion checks that and stops before roomVM() is called on a null pointer. User "me"
    // and token "tok" come back in later expectations.
    void SetUp() override {
        auto info = QVTRoomInfo::initWithRoomID("R", "A", "", QVTUser::initWithUID("T1", 2), 2, 2, 0);
        QVTLiveRoom::createRoomWithInfo(info, QVTUser::initWithUIDToken("me", "tok", "Me", "", 1),
                                        roomServices.services(true), [&](auto r, auto) { room = r; });
        ASSERT_TRUE(room);
        vm = room->roomVM();
        vm->setDelegate(rec);
    }
    // The queue is polled after both references are gone, so work still posted to it runs here,
    // while the fakes exist, and not in a later test.
    void TearDown() override {
        vm.reset();
        room.reset();
        MainQueue::shared()->poll();
    }
    testing::FakeHTTPService& server = *roomServices.http;
    std::shared_ptr<QVTLiveRoom> room;
    std::shared_ptr<QVTRoomVM> vm;
    std::shared_ptr<RoomVMRecorder> rec = std::make_shared<RoomVMRecorder>();
};

// Setting Joined twice gives two "status:6" entries, so an unchanged status is not filtered out.
// An absent optional gives no callback, but an empty object counts as a value: two class loads,
// one "class" entry.
TEST_F(RoomVMTest, StatusWritesAlwaysReachTheDelegateAndLoadsOnlyWithAValue) {
    vm->setStatus(QVTRoomStatus::Joined);
    vm->setStatus(QVTRoomStatus::Joined);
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
        vm->setStatus(static_cast<QVTRoomStatus>(s));
        EXPECT_FALSE(vm->reconnect()) << s;
    }
    // Failed reconnection, but the room is not joined: the room refuses.
    vm->setStatus(QVTRoomStatus::ReconnectFailed);
    EXPECT_FALSE(vm->reconnect());
}

// The fake would accept an answer, so a request that slipped out would show as a count of 1 and a
// heard 0. Hiding drops the key "K1", yet the caller still gets a result.
TEST_F(RoomVMTest, AHiddenRollCallTakesNoAnswer) {
    server.on("/roll/stusign", [](const RoomTestRequest&) { return RoomTestAnswer{200, R"({"status":1})"}; });
    vm->handleRollCallShow("K1", 30);
    vm->handleRollCallHide();
    EXPECT_FALSE(vm->rollCallIndex());
    std::vector<std::int64_t> heard;
    vm->respondRollCall([&heard](Result<void> r) { heard.push_back(r ? 0 : r.error()->code()); });
    EXPECT_EQ(server.count("/roll/stusign"), 0u);
    EXPECT_EQ(heard, std::vector<std::int64_t>{QVTRollCallNotOpen});  // nothing sent is never reported as answered
    EXPECT_EQ(rec->log, (std::vector<std::string>{"rollcall:30", "rollcall:hidden"}));
}

// One table row. The answers are in request order and must not be empty; keyCleared tells whether
// the roll-call key is gone afterwards or kept for another attempt.
struct RollCallCase {
    const char* name;
    std::vector<RoomTestAnswer> answers;
    std::size_t requests;
    bool keyCleared;
    // What the caller hears (0: acknowledged, else the roll-call error's code): only an acknowledged
    // answer counts as answered.
    std::vector<std::int64_t> heard;
};

class RoomVMRollCall : public RoomVMTest, public ::testing::WithParamInterface<RollCallCase> {};

TEST_P(RoomVMRollCall, AnswersWithOneRetry) {
    const auto& c = GetParam();
    auto calls = std::make_shared<std::size_t>(0);
    // The counter is shared so that it carries on across requests. With one reply and two
    // requests, i is 0 and then 1, and min(1, 0) picks reply 0 again, so a single reply stands for
    // a lasting failure.
    server.on("/roll/stusign", [c, calls](const RoomTestRequest& r) {
        EXPECT_EQ(r.headers.at("authorization"), "Bearer tok");
        const std::size_t i = (*calls)++;
        return c.answers[std::min(i, c.answers.size() - 1)];
    });
    vm->handleRollCallShow("K1", 10);
    std::vector<std::int64_t> heard;
    vm->respondRollCall([&heard](Result<void> r) { heard.push_back(r ? 0 : r.error()->code()); });
    // Answered in-process: every retry has been made once respondRollCall returns.
    EXPECT_EQ(server.count("/roll/stusign"), c.requests);
    EXPECT_EQ(server.pendingCount("/roll/stusign"), 0u);
    EXPECT_EQ(!vm->rollCallIndex().has_value(), c.keyCleared);
    EXPECT_EQ(heard, c.heard);
}

// A status of 1 is an acknowledgement as a number or as the text "1". Both failing rows stop after
// two requests and keep the key, but the caller can tell them apart: a 200 with status 0 ends as
// refused, a 500 as a failed request.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomVMRollCall,
    ::testing::Values(RollCallCase{"success_first", {{200, R"({"status":1})"}}, 1, true, {0}},
                      RollCallCase{"success_on_retry", {{500, "{}"}, {200, R"({"status":"1"})"}}, 2, true, {0}},
                      RollCallCase{"fails_twice", {{200, R"({"status":0})"}}, 2, false, {QVTRollCallRefused}},
                      RollCallCase{"transport_fails_twice", {{500, "{}"}}, 2, false, {QVTRollCallRequestFailed}}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

struct PermissionRecorder : RoomVMRecorder {
    // Writes one entry per call, not per award: a single call with two awards would read
    // "award:me=3;u2=5;". This is how a test tells separate calls from a batch.
    void onAward(const std::vector<QVTAwardModel>& awards) override {
        std::string s = "award:";
        for (const auto& a : awards) s += (a.user ? a.user->uid() : "-") + "=" + std::to_string(a.totalCount) + ";";
        log.push_back(s);
    }
    void onUserDocumentPermissionChanged(const std::optional<QVTUser>& u, bool p) override {
        log.push_back("doc:" + (u ? u->uid() : "-") + ":" + std::to_string(p));
    }
    void onUserDoodlePermissionChanged(const std::optional<QVTUser>& u, bool p, bool bar) override {
        log.push_back("doodle:" + (u ? u->uid() : "-") + ":" + std::to_string(p) + ":" + std::to_string(bar));
    }
    void onUpdateRoomClassStatus(std::uint64_t s, double t) override {
        log.push_back("class:" + std::to_string(s) + "@" + std::to_string(static_cast<int>(t)));
    }
};

struct AuthorizeCase {
    const char* name;
    bool useDocMode;
    std::function<void(QVTRoomVM&, const QVTUser&)> act;
    std::vector<std::string> calls;
    bool showToolBar;
};

class RoomVMAuthorize : public RoomVMTest, public ::testing::WithParamInterface<AuthorizeCase> {};

// The config has to reach the room before act runs, since useDocMode decides how a grant is
// handled. The tool bar flag is checked apart from the log because it can change without a
// delegate call.
TEST_P(RoomVMAuthorize, FollowsThePermissionRules) {
    const auto& c = GetParam();
    auto recorder = std::make_shared<PermissionRecorder>();
    vm->setDelegate(recorder);
    auto config = std::make_shared<QVTFeatureConfig>();
    config->useDocMode = c.useDocMode;
    room->setConfig(config);
    c.act(*vm, QVTUser::initWithUID("u1", 1));
    EXPECT_EQ(recorder->log, c.calls);
    EXPECT_EQ(vm->showToolBar(), c.showToolBar);
}

// Without useDocMode a grant with mode 2 passes as "doodle:u1:1:0". With it, mode 1 turns the
// grant into "doodle:u1:0:1", and mode 2 makes no call but still stores the bar flag.
// Sub-authorising with 1 and 1 reports the document before the doodle; with 3 and 0 the document
// is reported as 0 and the doodle not at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomVMAuthorize,
    ::testing::Values(
        AuthorizeCase{"withdrawn", true, [](auto& vm, auto& u) { vm.handleAuthorizeMessageWithUser(u, false, 0, true); },
                      {"doodle:u1:0:1"}, true},
        AuthorizeCase{"granted_without_doc_mode", false,
                      [](auto& vm, auto& u) { vm.handleAuthorizeMessageWithUser(u, true, 2, false); }, {"doodle:u1:1:0"}, false},
        AuthorizeCase{"doc_mode_1_refuses", true, [](auto& vm, auto& u) { vm.handleAuthorizeMessageWithUser(u, true, 1, true); },
                      {"doodle:u1:0:1"}, true},
        AuthorizeCase{"doc_mode_2_ignored_but_bar_kept", true,
                      [](auto& vm, auto& u) { vm.handleAuthorizeMessageWithUser(u, true, 2, true); }, {}, true},
        AuthorizeCase{"sub_authorize_document_first", false,
                      [](auto& vm, auto& u) { vm.handleSubAuthorizeMessageWithUser(u, 1, 1); }, {"doc:u1:1", "doodle:u1:1:0"},
                      false},
        AuthorizeCase{"sub_authorize_other_values_ignored", false,
                      [](auto& vm, auto& u) { vm.handleSubAuthorizeMessageWithUser(u, 3, 0); }, {"doc:u1:0"}, false},
        AuthorizeCase{"new_authorize", false, [](auto& vm, auto& u) { vm.newHandleAuthorizeMessageWithUser(u, true); },
                      {"doc:u1:1"}, false}),
    [](const auto& i) { return std::string(i.param.name); });

// An end is announced even when the class has already ended, so times 9 and 10 give two entries.
// "pause" changes and logs nothing. The view model moves to 3 while the room's own info keeps 2,
// so the two values must not be taken for one.
TEST_F(RoomVMTest, ClassStartAndEnd) {
    auto recorder = std::make_shared<PermissionRecorder>();
    vm->setDelegate(recorder);
    // The room's class is already running (status 2): a start is stored but not announced.
    vm->handleClassState("start", 5);
    EXPECT_EQ(vm->classStatus(), 2u);
    vm->handleClassState("end", 9);
    vm->handleClassState("end", 10);
    vm->handleClassState("pause", 11);
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"class:3@9", "class:3@10"}));
    EXPECT_EQ(vm->classStatus(), 3u);
    EXPECT_EQ(room->info().roomStatus(), 2u);
}

// Of the three entries two lead to calls: the number 3 and the text "5" are both read as counts,
// and null is skipped. The user, class and chat answers let join get through its loading.
TEST_F(RoomVMTest, AwardQueryGivesOneCallPerEntry) {
    server.on("/service/ini/user", [](const RoomTestRequest&) {
        return RoomTestAnswer{200, R"({"status":1,"data":{"businessServerUrl":"http://fake.test","reportServerUrl":"http://fake.test"}})"};
    });
    server.on("/service/ini/class", [](const RoomTestRequest&) {
        return RoomTestAnswer{200, R"({"status":1,"data":{"streamService":"zego","previewResolution":"2*2","encodedResolution":"2*2"}})"};
    });
    server.on("/service/chat", [](const RoomTestRequest&) { return RoomTestAnswer{200, R"({"status":1,"data":"x"})"}; });
    server.on("/vurn/lesson/R/award", [this](const RoomTestRequest& r) {
        EXPECT_EQ(r.params.at("target_id"), "all");
        // The token never travels in the address.
        const std::string token = room->user().token();
        EXPECT_FALSE(token.empty());
        EXPECT_EQ(r.params.count("third_token"), 0u);
        EXPECT_EQ(r.url.find(token), std::string::npos);
        EXPECT_EQ(r.headers.at("third_token"), token);
        return RoomTestAnswer{200, R"({"status":1,"data":{"count":[{"id":"me","count":3},{"id":"u2","count":"5"},{"id":"u3","count":null}]}})"};
    });
    roomServices.channelFactory = (
        [](const std::string&, const QVTRoomInfo&, const QVTUser&) { return std::shared_ptr<QVTMessageChannel>(); });
    auto recorder = std::make_shared<PermissionRecorder>();
    vm->setDelegate(recorder);
    room->join();
    // The load has finished once the (refused) channel set-up has reported; the room asks for
    // everyone's awards itself once the information is in.
    ASSERT_TRUE(room->inRoom());
    ASSERT_FALSE(recorder->log.empty());
    EXPECT_EQ(recorder->log.back(), "award:u2=5;");
    recorder->log.clear();
    // Two queries give one pair of entries, because the one without a uid reports nothing. Were an
    // absent uid read as "all", the log would hold four.
    vm->fetchAwardInfoWithUid(std::nullopt);
    vm->fetchAwardInfoWithUid("all");
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"award:me=3;", "award:u2=5;"}));
    roomServices.channelFactory = (nullptr);
}

}  // namespace
}  // namespace qvt
