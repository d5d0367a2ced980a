#include "LiveCore/Component/Room/QVTLiveRoom.h"

#include "ClassroomService.h"
#include "Base/Core/FakeSystemStats.h"
#include "Base/Core/Settings.h"
#include "Base/HTTP/NetworkReachability.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/Logging/LogText.h"
#include "Base/Logging/QVTLogLineCipher.h"
#include "Base/Logging/QVTLogger.h"
#include "Platform/Foundation/AppFolders.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/Room/QVTLiveRoomError.h"
#include "LiveCore/Component/Room/QVTLiveRoomReporting.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "MessageChannelSDK/QVTSocketIOMessageChannel.h"
#include "SocketIO/SocketIOClient.h"
#include "SocketIO/SocketManager.h"
#include "Platform/Runtime/Dispatch.h"
#include "LiveCore/ViewModel/Loading/QVTLoadingVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "support/FakeControlChannel.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace qvt {
namespace {

using RoomTestAnswer = testing::HTTPTestAnswer;
using RoomTestRequest = testing::HTTPTestRequest;
using Log = std::vector<std::string>;

const char* kUserPath = "/service/ini/user";
const char* kClassPath = "/service/ini/class";
const char* kChatPath = "/service/chat";

const char* kDelayPath = "/report/netQuality.gif";

// Every address the answers name points back at the test server: nothing leaves the machine.
std::string userAnswer(const std::string& base) {
    return R"({"status":1,"data":{"businessServerUrl":")" + base + R"(","reportServerUrl":")" + base + R"(/report"}})";
}
const char* kClassAnswer =
    R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240","encodedResolution":"640*480","lightLevel":false}})";
const char* kChatAnswer = R"({"status":1,"data":"http://127.0.0.1:9"})";

// The joins the room sent through `channel`.
std::vector<QVTLRJoinMessage> joinMessagesOf(const testing::FakeControlChannel& channel) {
    std::vector<QVTLRJoinMessage> out;
    for (const auto& s : channel.sent) {
        if (s.api() != "join" && s.api() != "group_join") continue;
        if (auto join = readRecord<QVTLRJoinMessage>(s.message)) out.push_back(*join);
    }
    return out;
}

struct Recorder : QVTLiveRoomDelegate, QVTLoadingVMDelegate, QVTRoomVMDelegate {
    explicit Recorder(Log& log) : log(log) {}
    Log& log;
    void roomDidJoin(const std::optional<QVTError>& error) override {
        log.push_back(error ? "didJoin:" + std::to_string(error->code()) : "didJoin:ok");
    }
    void roomWillLeave(std::uint64_t reason) override { log.push_back("willLeave:" + std::to_string(reason)); }
    void roomDidLeave() override { log.push_back("didLeave"); }
    void onUpdateLoadingStep(std::uint64_t step, std::uint64_t result) override {
        log.push_back("loading:" + std::to_string(step) + "," + std::to_string(result));
    }
    void onUpdateRoomStatus(std::uint64_t status) override { log.push_back("status:" + std::to_string(status)); }
};

Log only(const Log& log, const std::string& prefix) {
    Log out;
    std::copy_if(log.begin(), log.end(), std::back_inserter(out), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    return out;
}

class LiveRoomTest : public testing::ClockTest {
protected:
    // First: the rooms the test makes hold its channel factory.
    testing::TestRoomServices roomServices;
    void SetUp() override {
        server.on(kUserPath, [this](const RoomTestRequest&) { return RoomTestAnswer{200, userAnswer(server.base())}; });
        server.on(kClassPath, [](const RoomTestRequest&) { return RoomTestAnswer{200, kClassAnswer}; });
        server.on(kChatPath, [](const RoomTestRequest&) { return RoomTestAnswer{200, kChatAnswer}; });
        roomServices.channelFactory = (
            [this](const std::string& server, const QVTRoomInfo&, const QVTUser&) -> std::shared_ptr<QVTMessageChannel> {
            servers.push_back(server);
            // The test answers its join; it answers the leave on a later turn, as the real one does.
            auto c = std::make_shared<testing::FakeControlChannel>(server);
            c->log = &log;
            c->callbacks = testing::FakeControlChannel::Callbacks::drop;
            c->answerLeave = true;
            c->reconnectAnswer = true;
            c->delaySample.avgNetDelay = 12.5f;
            c->delaySample.maxNetDelay = 40;
            channels.push_back(c);
            return c;
        });
        info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUID("T1", 2), QVTCoreRoomTypeSmallClass,
                                           QVTClassStatusNotStarted, 2);
        user = QVTUser::initWithUIDToken("U1", "tok", "Ann", "", 1);
    }
    void TearDown() override {
        room.reset();
        // A parked request is served on the next turn of the main queue.
        MainQueue::shared()->poll();
    }

    std::shared_ptr<QVTLiveRoom> makeRoom() {
        std::shared_ptr<QVTLiveRoom> made;
        QVTLiveRoom::createRoomWithInfo(info, user, roomServices.services(true), [&](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { made = r; });
        EXPECT_TRUE(made);
        made->setDelegate(recorder);
        made->loadingVM()->setDelegate(recorder);
        made->roomVM()->setDelegate(recorder);
        made->setConfig(std::make_shared<QVTFeatureConfig>());
        return made;
    }

    // Runs a join up to the channel's join request.
    void joinToChannel() {
        ASSERT_TRUE(room->join());
        ASSERT_TRUE(runUntil([&] { return !channels.empty() && channels.back()->joins == 1; }));
    }

    // In-process: every answer has arrived once the main queue is empty.
    testing::FakeHTTPService& server = *roomServices.http;
    Log log;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>(log);
    std::vector<std::shared_ptr<testing::FakeControlChannel>> channels;
    std::vector<std::string> servers;
    QVTRoomInfo info;
    QVTUser user;
    std::shared_ptr<QVTLiveRoom> room;
};

TEST_F(LiveRoomTest, JoinRunsFromCreationToJoined) {
    info.setGroupUsersUid({"g1", "g2"});
    room = makeRoom();
    std::vector<QVTDataReportKeyEvent> events;
    auto sub = room->keyEvents().subscribeNext([&](const QVTDataReportKeyEvent& e) { events.push_back(e); });
    joinToChannel();
    EXPECT_EQ(room->state(), QVTLiveRoomStep::JoinMessageChannel);
    EXPECT_EQ(servers, std::vector<std::string>{"http://127.0.0.1:9"});
    channels[0]->answerJoin();

    EXPECT_EQ(room->state(), QVTLiveRoomStep::Joined);
    EXPECT_EQ(room->nextState(), QVTLiveRoomStep::Joined);
    EXPECT_TRUE(room->inRoom());
    const Log want{"status:1", "loading:1,1", "loading:1,0", "loading:2,1", "channel.join", "send:group_join->g1,g2",
                   "broadcast:join", "loading:2,0", "status:6", "didJoin:ok"};
    EXPECT_EQ(log, want);
    const QVTLRJoinMessage join = joinMessagesOf(*channels[0]).back();
    EXPECT_EQ(join.actorId, "U1");
    EXPECT_EQ(join.actorName, "Ann");
    EXPECT_EQ(join.actorType, 1u);
    EXPECT_EQ(join.roomId, "R1");
    EXPECT_EQ(join.appId, "A1");
    EXPECT_EQ(join.version, 7);

    // Events made before the report set-up come first, in order.
    Log names;
    for (const auto& e : events) names.push_back(e.opt());
    const Log wantEvents{"yunkong_init", "join", "yunkong_init_ret", "channel_join", "channel_join_ret", "join_ret"};
    EXPECT_EQ(names, wantEvents);

    // The class request: signed parameters, plus the two added after signing.
    const auto cls = server.requests(kClassPath);
    ASSERT_EQ(cls.size(), 1u);
    EXPECT_EQ(cls[0].params.at("agora_upgrade"), "1");
    EXPECT_EQ(cls[0].params.at("teacher_id"), "T1");
    EXPECT_EQ(cls[0].params.at("room_type"), "7");
    EXPECT_EQ(cls[0].params.count("map_appid"), 0u);
    EXPECT_EQ(cls[0].params.at("sign").size(), 32u);
    const auto chat = server.requests(kChatPath);
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_EQ(chat[0].method, "GET");
    EXPECT_EQ(chat[0].params.at("sign"), "1000");
    EXPECT_EQ(chat[0].params.at("l"), "R1");

    // A second join is refused.
    EXPECT_FALSE(room->join());
    EXPECT_EQ(room->error()->code(), QVTLiveRoomErrorStateMismatch);
}

struct LoadFailureCase {
    const char* name;
    const char* path;
    int httpStatus;
    const char* body;
    std::int64_t code;
    std::size_t requests;  // one retry after a failure
};

class LiveRoomLoadFailure : public LiveRoomTest, public ::testing::WithParamInterface<LoadFailureCase> {};

TEST_P(LiveRoomLoadFailure, EndsTheJoinWithTheRequestsError) {
    const auto& c = GetParam();
    server.on(c.path, [c](const RoomTestRequest&) { return RoomTestAnswer{c.httpStatus, c.body}; });
    room = makeRoom();
    ASSERT_TRUE(room->join());
    ASSERT_TRUE(runUntil([&] { return !only(log, "didJoin").empty(); }));
    EXPECT_EQ(only(log, "didJoin"), Log{"didJoin:" + std::to_string(c.code)});
    EXPECT_EQ(only(log, "loading"), (Log{"loading:1,1", "loading:1,2"}));
    EXPECT_EQ(room->state(), QVTLiveRoomStep::LoadInfoComplete);
    EXPECT_EQ(room->nextState(), QVTLiveRoomStep::Idle);
    EXPECT_EQ(server.count(c.path), c.requests);
    // A channel that connected ahead on a good chat answer is let go unjoined.
    for (const auto& channel : channels) {
        EXPECT_EQ(channel->joins, 0);
        EXPECT_EQ(channel.use_count(), 1) << "the room still holds a channel";
    }
    EXPECT_FALSE(room->messageChannel());
    EXPECT_FALSE(room->join());
    EXPECT_EQ(room->error()->code(), QVTLiveRoomErrorStateMismatch);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveRoomLoadFailure,
    ::testing::Values(LoadFailureCase{"user_http_error", kUserPath, 500, "{}", 2, 2},
                      LoadFailureCase{"user_invalid_config", kUserPath, 200, R"({"status":1,"data":{}})", 2, 2},
                      LoadFailureCase{"class_status_not_one", kClassPath, 200, R"({"status":0,"data":{}})", 3, 2},
                      LoadFailureCase{"class_not_json_object", kClassPath, 200, "[1]", 3, 2},
                      LoadFailureCase{"chat_blank_address", kChatPath, 200, R"({"status":1,"data":" "})", 4, 2},
                      LoadFailureCase{"chat_status_text_two", kChatPath, 200, R"({"status":"2","data":"x"})", 4, 2}),
    [](const auto& i) { return std::string(i.param.name); });

struct LoadingOrderCase {
    const char* name;
    const char* failing;  // the path whose every answer is an error; none when all succeed
    bool held;            // the answers come after the join returned; else inside the requests
    Log want;             // the loading status, the information requests and step 1, in their order
    friend void PrintTo(const LoadingOrderCase& c, std::ostream* os) { *os << c.name; }
};

// Writes the information requests the service has received into the log ahead of each loading step,
// so the log shows which requests had left when the step was set.
struct LoadingWatch : QVTLoadingVMDelegate {
    LoadingWatch(Log& log, const testing::FakeHTTPService& server) : log(log), server(server) {}
    Log& log;
    const testing::FakeHTTPService& server;
    std::size_t seen = 0;
    void flush() {
        const auto& requests = server.requests();
        for (; seen < requests.size(); ++seen)
            if (requests[seen].path.starts_with("/service/")) log.push_back("request:" + requests[seen].path);
    }
    void onUpdateLoadingStep(std::uint64_t step, std::uint64_t result) override {
        flush();
        log.push_back("loading:" + std::to_string(step) + "," + std::to_string(result));
    }
};

class LiveRoomLoadingOrder : public LiveRoomTest, public ::testing::WithParamInterface<LoadingOrderCase> {};

// The loading view shows step 1 running once the three requests are out, and then their outcome;
// an answer that came inside the requests is not overwritten by "running".
TEST_P(LiveRoomLoadingOrder, StepOneRunsAfterTheRequestsLeftAndEndsWithTheirOutcome) {
    const auto& c = GetParam();
    if (c.failing) server.on(c.failing, [](const RoomTestRequest&) { return RoomTestAnswer{500, "{}"}; });
    if (c.held)
        for (const char* path : {kUserPath, kClassPath, kChatPath}) server.hold(path);
    room = makeRoom();
    auto watch = std::make_shared<LoadingWatch>(log, server);
    room->loadingVM()->setDelegate(watch);
    ASSERT_TRUE(room->join());
    if (c.held)
        for (const char* path : {kUserPath, kClassPath, kChatPath}) server.release(path);
    ASSERT_TRUE(runUntil([&] { return !only(log, "loading:2").empty() || !only(log, "didJoin").empty(); }));
    watch->flush();
    Log seen;
    for (const auto& entry : log)
        if (entry.starts_with("request:") || entry.starts_with("loading:1,") || entry == "status:1")
            seen.push_back(entry);
    EXPECT_EQ(seen, c.want);
}

const std::string kUserRequest = std::string("request:") + kUserPath;
const std::string kClassRequest = std::string("request:") + kClassPath;
const std::string kChatRequest = std::string("request:") + kChatPath;

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveRoomLoadingOrder,
    ::testing::Values(
        LoadingOrderCase{"answered_at_once", nullptr, false,
                         {"status:1", kUserRequest, kClassRequest, kChatRequest, "loading:1,1", "loading:1,0"}},
        // The first failure ends the load before the other requests are made; its retry fails too.
        LoadingOrderCase{"user_fails_at_once", kUserPath, false,
                         {"status:1", kUserRequest, kUserRequest, "loading:1,1", "loading:1,2"}},
        LoadingOrderCase{"chat_fails_at_once", kChatPath, false,
                         {"status:1", kUserRequest, kClassRequest, kChatRequest, kChatRequest, "loading:1,1",
                          "loading:1,2"}},
        LoadingOrderCase{"answered_later", nullptr, true,
                         {"status:1", kUserRequest, kClassRequest, kChatRequest, "loading:1,1", "loading:1,0"}},
        // The retry goes out when the first answer fails, after step 1 showed running.
        LoadingOrderCase{"class_fails_later", kClassPath, true,
                         {"status:1", kUserRequest, kClassRequest, kChatRequest, "loading:1,1", kClassRequest,
                          "loading:1,2"}}),
    [](const auto& i) { return std::string(i.param.name); });

// The message center filters with the room's own filter, which creating the room cleared, and
// leaves the process's shared one alone.
TEST_F(LiveRoomTest, MessageCenterUsesTheFilterTheRoomWasGiven) {
    const std::string stale = R"({"api":"muteAudio","msg_sender":"T1","msg_group_key":"g","msg_receiver":"U1","msg_uuid":"x","msg_index":1})";
    auto own = std::make_shared<QVTFilterMsgModel>();
    own->filterData(boost::json::parse(R"({"msg_sender":"T1","msg_group_key":"g","msg_receiver":"U1","msg_uuid":"w","msg_index":5})").as_object());
    roomServices.messageFilter = own;
    QVTFilterMsgModel::shareInstance()->clearAll();
    room = makeRoom();
    joinToChannel();
    ASSERT_EQ(room->messageCenter()->messageFilter(), own);
    EXPECT_TRUE(own->receiverMessageDict().empty()) << "creating the room starts its filter over";
    EXPECT_FALSE(room->messageCenter()->filterMessage(std::string_view(stale), std::string("T1")));
    EXPECT_TRUE(room->messageCenter()->filterMessage(std::string_view(stale), std::string("T1")));
    EXPECT_EQ(own->receiverMessageDict().at("T1").at("g"), 1u);
    EXPECT_TRUE(QVTFilterMsgModel::shareInstance()->receiverMessageDict().empty());
}

// The host named no teacher and the teacher entered first: the join acknowledgement's user list is
// what tells the room whose commands to follow.
TEST_F(LiveRoomTest, JoinAcknowledgementNamesTheTeacherTheHostLeftOut) {
    info.setTeacher(std::nullopt);
    room = makeRoom();
    joinToChannel();
    const auto& rules = room->messageCenter()->senderRules();
    EXPECT_FALSE(rules.isTeacherSide(std::string_view("T9")));
    // On the wire "1" is a teacher and "2" a student.
    channels[0]->answerJoin(std::nullopt, boost::json::parse(
        R"({"onlinecounts":2,"users":[{"userid":"T9","username":"Teacher","role":"1"},{"userid":"U1","username":"Ann","role":"2"}]})"));
    EXPECT_TRUE(room->inRoom());
    EXPECT_TRUE(rules.isTeacherSide(std::string_view("T9")));
    EXPECT_FALSE(rules.isTeacherSide(std::string_view("U1")));
}

TEST_F(LiveRoomTest, ARequestThatFailsOnceAndThenSucceedsCounts) {
    int calls = 0;
    server.on(kUserPath, [&](const RoomTestRequest&) {
        return ++calls == 1 ? RoomTestAnswer{503, "{}"} : RoomTestAnswer{200, userAnswer(server.base())};
    });
    room = makeRoom();
    joinToChannel();
    channels[0]->answerJoin();
    EXPECT_EQ(only(log, "didJoin"), Log{"didJoin:ok"});
    EXPECT_EQ(server.count(kUserPath), 2u);
}

TEST_F(LiveRoomTest, AChannelThatCannotBeMadeFailsWithError6) {
    roomServices.channelFactory = (
        [](const std::string&, const QVTRoomInfo&, const QVTUser&) { return std::shared_ptr<QVTMessageChannel>(); });
    room = makeRoom();
    ASSERT_TRUE(room->join());
    ASSERT_TRUE(runUntil([&] { return !only(log, "didJoin").empty(); }));
    EXPECT_EQ(only(log, "didJoin"), Log{"didJoin:6"});
    EXPECT_EQ(only(log, "loading").back(), "loading:2,2");
    EXPECT_TRUE(room->inRoom());
    EXPECT_EQ(room->state(), QVTLiveRoomStep::JoinMessageChannel);
}

TEST_F(LiveRoomTest, ChannelJoinFailureHandsOnTheChannelsErrorAndTheRoomMayJoinAgain) {
    room = makeRoom();
    joinToChannel();
    channels[0]->answerJoin(QVTError("com.nimbo.QVTLiveCore.MessageChannel", 5));
    EXPECT_EQ(only(log, "didJoin"), Log{"didJoin:5"});
    EXPECT_EQ(room->state(), QVTLiveRoomStep::Idle);
    // The refused channel is let go and the room may be joined again, with a new channel.
    EXPECT_FALSE(room->inRoom());
    EXPECT_FALSE(room->messageChannel());
    ASSERT_TRUE(room->join());
    ASSERT_TRUE(runUntil([&] { return channels.size() == 2 && channels.back()->joins == 1; }));
    channels.back()->answerJoin();
    EXPECT_EQ(only(log, "didJoin"), (Log{"didJoin:5", "didJoin:ok"}));
    EXPECT_EQ(room->state(), QVTLiveRoomStep::Joined);
    EXPECT_TRUE(room->leave());
    ASSERT_TRUE(runUntil([&] { return !only(log, "didLeave").empty(); }));
}

// The control channel connects as soon as the chat answer names its server, while the other answers
// are still out; the join then goes on over that channel.
TEST_F(LiveRoomTest, TheControlChannelConnectsWhileTheOtherAnswersAreOut) {
    server.hold(kClassPath);
    room = makeRoom();
    ASSERT_TRUE(room->join());
    MainQueue::shared()->poll();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0]->connectsAhead, 1);
    EXPECT_EQ(channels[0]->joins, 0);
    EXPECT_EQ(room->state(), QVTLiveRoomStep::LoadInfo);
    server.release(kClassPath);
    ASSERT_TRUE(runUntil([&] { return channels[0]->joins == 1; }));
    EXPECT_EQ(channels.size(), 1u) << "the join takes the channel that connected ahead";
    EXPECT_EQ(room->messageChannel(), channels[0]);
    channels[0]->answerJoin();
    EXPECT_EQ(only(log, "didJoin"), Log{"didJoin:ok"});
}

// An early transport to a remembered control server opens only once the three information requests
// are out (in the step's order), so that at a service answering in turn they stand ahead of its
// handshake.
TEST_F(LiveRoomTest, TheInformationRequestsLeaveBeforeTheEarlyTransport) {
    roomServices.channelAddresses = std::make_shared<QVTChannelAddressBook>();
    roomServices.channelAddresses->remember(server.base(), "an earlier class", "http://127.0.0.1:9");
    Log sentWhenOpened;
    auto make = roomServices.channelFactory;
    roomServices.channelFactory = [&, make](const std::string& url, const QVTRoomInfo& i, const QVTUser& u) {
        if (sentWhenOpened.empty())
            for (const auto& r : server.requests())
                if (r.path.starts_with("/service/")) sentWhenOpened.push_back(r.path);
        return make(url, i, u);
    };
    server.hold(kChatPath);
    room = makeRoom();
    ASSERT_TRUE(room->join());
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0]->transportsAhead, 1);
    EXPECT_EQ(sentWhenOpened, (Log{kUserPath, kClassPath, kChatPath}));
}

// A class joined before: its control server is known, so the connection's transport opens before any
// answer, and only once the chat answer names that server does the channel go on past it; when the
// answer names another server, the join goes there and the early channel is let go. A class not
// joined before opens to the last class's server the same way.
TEST_F(LiveRoomTest, AClassJoinedBeforeConnectsAtOnceAndFollowsTheAnswer) {
    roomServices.channelAddresses = std::make_shared<QVTChannelAddressBook>();
    room = makeRoom();
    joinToChannel();
    channels[0]->answerJoin();
    ASSERT_TRUE(room->leave());
    ASSERT_TRUE(runUntil([&] { return !only(log, "didLeave").empty(); }));
    room.reset();
    MainQueue::shared()->poll();

    struct Case {
        const char* name;
        const char* roomId;
        const char* answer;
        const char* aheadTo;  // where the connection opens before any answer
        const char* joinedAt;
        std::size_t made;     // channels made for the join
    };
    const char* moved = R"({"status":1,"data":"http://127.0.0.1:10"})";
    const Case cases[] = {
        {"same server", "R1", kChatAnswer, "http://127.0.0.1:9", "http://127.0.0.1:9", 1},
        {"moved", "R1", moved, "http://127.0.0.1:9", "http://127.0.0.1:10", 2},
        // A class not joined before opens to the server the last class had.
        {"another class", "R2", moved, "http://127.0.0.1:10", "http://127.0.0.1:10", 1},
        {"another class elsewhere", "R3", kChatAnswer, "http://127.0.0.1:10", "http://127.0.0.1:9", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on(kChatPath, [&c](const RoomTestRequest&) { return RoomTestAnswer{200, c.answer}; });
        server.hold(kChatPath);
        const std::size_t before = channels.size();
        info = QVTRoomInfo::initWithRoomID(c.roomId, "A1", "Maths", QVTUser::initWithUID("T1", 2),
                                           QVTCoreRoomTypeSmallClass, QVTClassStatusNotStarted, 2);
        room = makeRoom();
        ASSERT_TRUE(room->join());
        ASSERT_EQ(channels.size(), before + 1);
        EXPECT_EQ(servers.back(), c.aheadTo);
        EXPECT_EQ(channels.back()->transportsAhead, 1);
        EXPECT_EQ(channels.back()->connectsAhead, 0) << "nothing past the transport before the answer";
        EXPECT_EQ(room->state(), QVTLiveRoomStep::LoadInfo);
        server.release(kChatPath);
        ASSERT_TRUE(runUntil([&] { return channels.back()->joins == 1; }));
        EXPECT_EQ(channels.size(), before + c.made);
        EXPECT_EQ(servers.back(), c.joinedAt);
        EXPECT_EQ(room->messageChannel(), channels.back());
        // The answer named the channel's server: it went on past the transport before the join.
        EXPECT_EQ(channels.back()->connectsAhead, 1);
        EXPECT_EQ(channels.back()->transportsAhead, c.made == 1 ? 1 : 0);
        if (c.made == 2) {
            EXPECT_EQ(channels[before].use_count(), 1) << "the early channel to the old server is let go";
        }
        channels.back()->answerJoin();
        EXPECT_EQ(only(log, "didJoin").back(), "didJoin:ok");
        const std::size_t left = only(log, "didLeave").size();
        ASSERT_TRUE(room->leave());
        ASSERT_TRUE(runUntil([&] { return only(log, "didLeave").size() == left + 1; }));
        room.reset();
        MainQueue::shared()->poll();
    }
}

// A new process of an app that joined before: the control server the last chat answer of this
// service named was kept in the caches folder, so the join opens that server's transport (TCP and
// WebSocket) at once, while the chat answer is out; nothing else goes to it until the answer names
// it. An answer naming another server wins: the early connection is dropped and the join goes there.
// Real control servers on loopback, real channels.
TEST_F(LiveRoomTest, AFreshProcessOpensTheTransportToTheRememberedServerAndFollowsTheAnswer) {
    std::unique_ptr<testing::ClassroomService> answered, remembered;
    try {
        answered = std::make_unique<testing::ClassroomService>();
        remembered = std::make_unique<testing::ClassroomService>();
    } catch (const std::exception& e) {
        QVT_SKIP_OR_FAIL() << e.what();
    }
    std::vector<std::shared_ptr<QVTSocketIOMessageChannel>> real;
    roomServices.channelFactory = [&](const std::string& url, const QVTRoomInfo& i, const QVTUser& u) {
        servers.push_back(url);
        real.push_back(QVTSocketIOMessageChannel::make(url, QVTMessageRoomInfo::messageRoomInfoWithRoomInfo(i),
                                                       QVTMessageUser::messageUserWithUser(u)));
        return std::static_pointer_cast<QVTMessageChannel>(real.back());
    };
    // What a control server saw on "/control" (its lines flushed by a command's reply).
    auto controlLines = [](testing::ClassroomService& s) {
        s.command({{"cmd", "controlConfig"}});
        std::size_t n = 0;
        for (const auto& e : s.events())
            if (const auto* nsp = e.if_contains("nsp"); nsp && *nsp == "/control") ++n;
        return n;
    };
    testing::TempDir caches;
    const auto file = caches.path() / QVTChannelAddressBook::kFileName;
    struct Case {
        const char* name;
        testing::ClassroomService* hint;
    };
    for (const Case& c : {Case{"the answer names the remembered server", answered.get()},
                          Case{"the answer names another server", remembered.get()}}) {
        SCOPED_TRACE(c.name);
        real.clear();
        servers.clear();
        // An earlier process's join left its answer; this process reads it.
        QVTChannelAddressBook(file).remember("http://fake.test", "an earlier class", c.hint->url());
        roomServices.channelAddresses = std::make_shared<QVTChannelAddressBook>(file);
        const std::size_t answeredBefore = controlLines(*answered), hintBefore = controlLines(*c.hint);
        server.on(kChatPath, [&](const RoomTestRequest&) {
            return RoomTestAnswer{200, R"({"status":1,"data":")" + answered->url() + R"("})"};
        });
        server.hold(kChatPath);
        const std::size_t joinsBefore = only(log, "didJoin").size();
        room = makeRoom();
        ASSERT_TRUE(room->join());
        ASSERT_EQ(real.size(), 1u) << "the channel opens with the join, before any answer";
        EXPECT_EQ(servers[0], c.hint->url());
        auto early = real[0];
        ASSERT_TRUE(runUntil([&] { return early->socketManager() && early->socketManager()->status() == QVTSocketIOStatus::connected; }));
        // The engine's ping and its pong: everything the channel sent before has reached the server.
        auto ponged = std::make_shared<std::atomic<bool>>(false);
        early->socketClient()->on("pong", [ponged](const SocketItems&, const QVTSocketAckEmitter&) { *ponged = true; });
        advance(25);
        ASSERT_TRUE(runUntil([&] { return ponged->load(); }));
        EXPECT_EQ(controlLines(*c.hint), hintBefore) << "no namespace, credentials or join before the answer";
        EXPECT_EQ(early->nextState(), 2u);

        std::weak_ptr<QVTSocketIOMessageChannel> weakEarly = early;
        early.reset();
        server.release(kChatPath);
        ASSERT_TRUE(runUntil([&] { return only(log, "didJoin").size() == joinsBefore + 1; }, 30));
        EXPECT_EQ(only(log, "didJoin").back(), "didJoin:ok");
        ASSERT_TRUE(room->messageChannel());
        EXPECT_EQ(room->messageChannel()->serverUrl(), answered->url());
        const bool same = c.hint == answered.get();
        EXPECT_EQ(real.size(), same ? 1u : 2u);
        if (same) {
            EXPECT_EQ(room->messageChannel(), real[0]) << "the join went on over the early connection";
        } else {
            real.erase(real.begin());
            EXPECT_FALSE(weakEarly.lock()) << "the early connection to the other server is dropped";
            EXPECT_EQ(controlLines(*remembered), hintBefore) << "nothing of the class reached the other server";
        }
        EXPECT_GT(controlLines(*answered), answeredBefore);
        // The answer is what the next process finds.
        EXPECT_EQ(QVTChannelAddressBook(file).latest("http://fake.test"), answered->url());

        ASSERT_TRUE(room->leave());
        ASSERT_TRUE(runUntil([&] { return only(log, "didLeave").size() == only(log, "didJoin").size(); }));
        room.reset();
        MainQueue::shared()->poll();
    }
}

TEST_F(LiveRoomTest, LeaveFromJoinedRunsItsCallbacksInOrder) {
    room = makeRoom();
    joinToChannel();
    channels[0]->answerJoin();
    log.clear();
    std::weak_ptr<QVTLiveRoom> weak = room;
    EXPECT_TRUE(room->leave());
    room.reset();  // the leave holds the room until it completes
    ASSERT_TRUE(weak.lock());
    ASSERT_TRUE(runUntil([&] { return !weak.lock(); }));
    const Log want{"status:5", "willLeave:1", "broadcast:leave", "channel.leave", "didLeave"};
    EXPECT_EQ(log, want);
}

TEST_F(LiveRoomTest, ForcedExitLeavesWithoutALeaveMessageAndOnlyOnce) {
    room = makeRoom();
    joinToChannel();
    channels[0]->answerJoin();
    log.clear();
    room->messageCenter()->forceExitSubject().sendNext(Unit{});
    room->messageCenter()->forceExitSubject().sendNext(Unit{});
    ASSERT_TRUE(runUntil([&] { return !only(log, "didLeave").empty(); }));
    const Log want{"status:5", "willLeave:3", "channel.leave", "didLeave"};
    EXPECT_EQ(log, want);
    EXPECT_TRUE(room->isLoginOtherDevice());
    EXPECT_EQ(room->state(), QVTLiveRoomStep::LeaveMessageChannelComplete);
    EXPECT_FALSE(room->inRoom());
    EXPECT_FALSE(room->join());
    // A leave after the room has left repeats nothing.
    EXPECT_FALSE(room->leave());
    MainQueue::shared()->poll();
    EXPECT_EQ(only(log, "didLeave").size(), 1u);
}

TEST_F(LiveRoomTest, LeaveDuringLoadingIgnoresTheLateAnswers) {
    server.hold(kChatPath);
    room = makeRoom();
    ASSERT_TRUE(room->join());
    ASSERT_TRUE(server.count(kChatPath) == 1 && room->classConfig());
    EXPECT_FALSE(room->leave());
    EXPECT_EQ(room->error()->code(), QVTLiveRoomErrorStateMismatch);
    ASSERT_TRUE(runUntil([&] { return !only(log, "didLeave").empty(); }));
    server.release(kChatPath);
    MainQueue::shared()->poll();
    EXPECT_EQ(room->messageChannelURL(), "");
    EXPECT_TRUE(channels.empty());
    EXPECT_TRUE(only(log, "didJoin").empty());
    EXPECT_EQ(only(log, "willLeave"), Log{"willLeave:1"});
    EXPECT_EQ(room->state(), QVTLiveRoomStep::LeaveMessageChannelComplete);
}

TEST_F(LiveRoomTest, OneRoomAtATime) {
    room = makeRoom();
    std::vector<std::string> answers;
    std::shared_ptr<QVTLiveRoom> second;
    auto request = [&](const std::string& name) {
        QVTLiveRoom::createRoomWithInfo(info, user, roomServices.services(true), [&, name](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError> e) {
            answers.push_back(name + (r ? ":room" : ":" + std::to_string(e->code())));
            if (r) second = r;
        });
    };
    request("B");
    EXPECT_TRUE(answers.empty());
    request("C");  // replaces B, which hears why
    EXPECT_EQ(answers, std::vector<std::string>{"B:-2"});
    advance(10);
    room.reset();  // the living room goes: C is served
    ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.back(), "C:room");
    // C's timer finds nothing parked any more.
    advance(20);
    MainQueue::shared()->poll();
    EXPECT_EQ(answers.size(), 2u);
    room = second;
}

TEST_F(LiveRoomTest, AParkedRequestFailsWhenThePreviousRoomOutlivesTheWait) {
    room = makeRoom();
    std::vector<std::string> answers;
    auto request = [&](const std::string& name) {
        QVTLiveRoom::createRoomWithInfo(info, user, roomServices.services(true), [&, name](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError> e) {
            answers.push_back(name + (r ? ":room" : ":" + std::to_string(e->code())));
        });
    };
    request("B");
    advance(10);
    request("C");
    // B's 15 s pass: C (parked 5 s ago) is neither served early nor failed early.
    advance(6);
    MainQueue::shared()->poll();
    EXPECT_EQ(answers, std::vector<std::string>{"B:-2"});
    advance(10);
    MainQueue::shared()->poll();
    EXPECT_EQ(answers, (std::vector<std::string>{"B:-2", "C:-3"}));
    // Releasing the old room later serves nothing.
    room.reset();
    MainQueue::shared()->poll();
    EXPECT_EQ(answers.size(), 2u);
}

TEST_F(LiveRoomTest, NetworkReturnDuringTheJoinStartsAFreshAttempt) {
    server.setReachability(NetworkReachabilityStatusNotReachable);
    server.hold(kChatPath);
    room = makeRoom();
    ASSERT_TRUE(room->join());
    ASSERT_TRUE(server.count(kChatPath) == 1);
    server.setReachability(NetworkReachabilityStatusReachableViaWiFi);
    ASSERT_TRUE(server.count(kChatPath) == 2);
    EXPECT_EQ(only(log, "loading"), (Log{"loading:1,1", "loading:1,1"}));
    // The first attempt's chat answer comes late (released with the second's): one channel, one join.
    server.release(kChatPath);
    ASSERT_TRUE(runUntil([&] { return !channels.empty(); }));
    MainQueue::shared()->poll();
    ASSERT_EQ(channels.size(), 1u);
    channels[0]->answerJoin();
    EXPECT_EQ(only(log, "didJoin"), Log{"didJoin:ok"});
    EXPECT_EQ(only(log, "loading"), (Log{"loading:1,1", "loading:1,1", "loading:1,0", "loading:2,1", "loading:2,0"}));
    // Back once more while joined: nothing happens.
    server.setReachability(NetworkReachabilityStatusNotReachable);
    server.setReachability(NetworkReachabilityStatusReachableViaWiFi);
    MainQueue::shared()->poll();
    EXPECT_EQ(server.count(kChatPath), 2u);
    EXPECT_EQ(room->state(), QVTLiveRoomStep::Joined);
}

TEST_F(LiveRoomTest, NetDelayReportRunsEvery30sWhileJoinedAndStopsWithTheLeave) {
    // The machine's used memory (active, inactive and unevictable pages), not the process's own.
    auto stats = std::make_shared<testing::FakeSystemStats>();
    stats->files["/proc/meminfo"] =
        "MemTotal:       8000000 kB\nMemFree:        1000 kB\nActive:         1048576 kB\n"
        "Inactive:        524288 kB\nUnevictable:      102400 kB\n";
    SystemStatsScope statsScope(stats);
    room = makeRoom();
    std::vector<RoomTestRequest> delays;
    server.on(kDelayPath, [&delays](const RoomTestRequest& r) {
        delays.push_back(r);
        return RoomTestAnswer{200, "{}"};
    });
    joinToChannel();
    channels[0]->answerJoin();
    advance(30);
    MainQueue::shared()->poll();
    ASSERT_EQ(delays.size(), 1u);
    EXPECT_EQ(delays[0].params.at("opt"), "netDelay");
    EXPECT_EQ(std::stod(delays[0].params.at("channel_delay_avg")), 12.5);
    EXPECT_EQ(delays[0].params.at("channel_delay_max"), "40");
    EXPECT_EQ(std::stod(delays[0].params.at("mem_usage")), 1636.0);
    // Paused while the room view model's reconnect runs.
    channels[0]->delegate().lock()->reconnectFailed(QVTError("x", 4));
    ASSERT_TRUE(room->roomVM()->reconnect());
    advance(30);
    MainQueue::shared()->poll();
    EXPECT_EQ(delays.size(), 1u);
    channels[0]->delegate().lock()->reconnected();
    advance(30);
    MainQueue::shared()->poll();
    EXPECT_EQ(delays.size(), 2u);
    room->leave();
    advance(120);
    MainQueue::shared()->poll();
    EXPECT_EQ(channels[0]->samples, 2);
}

TEST_F(LiveRoomTest, ConnectionEventsMoveTheRoomStatusAndReconnectionReadsTheClassAgain) {
    room = makeRoom();
    joinToChannel();
    channels[0]->answerJoin();
    log.clear();
    auto d = channels[0]->delegate().lock();
    EXPECT_FALSE(room->roomVM()->reconnect());  // only after a failed reconnection
    d->disconnected(QVTError("x", 3));
    d->reconnectFailed(QVTError("x", 4));
    EXPECT_TRUE(room->roomVM()->reconnect());
    EXPECT_EQ(channels[0]->reconnects, 1);
    EXPECT_TRUE(room->reconnectingMessageChannel());
    d->reconnected();
    EXPECT_FALSE(room->reconnectingMessageChannel());
    EXPECT_EQ(only(log, "status"), (Log{"status:2", "status:3", "status:4", "status:7"}));
    ASSERT_TRUE(server.count(kClassPath) == 2);
    EXPECT_EQ(room->state(), QVTLiveRoomStep::Joined);
}

TEST_F(LiveRoomTest, BackgroundIsReported) {
    room = makeRoom();
    joinToChannel();
    channels[0]->answerJoin();
    std::vector<std::string> names;
    auto sub = room->keyEvents().subscribeNext([&](const QVTDataReportKeyEvent& e) {
        names.push_back(e.opt() + "/" + std::string(e.fields().at("subopt").as_string()));
    });
    NotificationCenter::defaultCenter().postNotificationName(UIApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(names, std::vector<std::string>{"useropt/app_background"});
}

TEST_F(LiveRoomTest, ReportAddressIsTheUsersWhicheverAnswerComesFirst) {
    for (const char* first : {kUserPath, kClassPath}) {
        const std::string later = first == std::string(kUserPath) ? kClassPath : kUserPath;
        SCOPED_TRACE(first);
        log.clear();
        channels.clear();
        room.reset();
        MainQueue::shared()->poll();
        server.hold(later);
        room = makeRoom();
        ASSERT_TRUE(room->join());
        ASSERT_TRUE(runUntil([&] {
            return first == std::string(kUserPath) ? room->userConfig().has_value() : room->classConfig() != nullptr;
        }));
        server.release(later);
        ASSERT_TRUE(runUntil([&] { return !channels.empty(); }));
        EXPECT_EQ(room->reportBaseUrl(), std::optional<std::string>(server.base() + "/report"));
    }
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

TEST_F(LiveRoomTest, NoSecretReachesTheLogs) {
    const std::string secretAnswer =
        R"({"status":1,"data":{"streamService":"trtc","previewResolution":"320*240","encodedResolution":"640*480",)"
        R"("streamSdkSignKey":"SIGNKEY-7f3a","trtcUserSig":"USERSIG-9b1c","lianMaiStreamSdkSignKey":"LMKEY-44d2"}})";
    server.on(kClassPath, [secretAnswer](const RoomTestRequest&) { return RoomTestAnswer{200, secretAnswer}; });
    Settings::set("APISecretKey", "SECRETKEY0123456789abcdefghijklmn");
    user = QVTUser::initWithUIDToken("U1", "TOKEN-c0ffee", "Ann", "", 1);
    room = makeRoom();
    joinToChannel();
    channels[0]->answerJoin();
    room->roomVM()->handleRollCallShow("K1", 10);
    room->roomVM()->respondRollCall();
    MainQueue::shared()->poll();
    Settings::reset("APISecretKey");
    QVTLogger::sharedLogger()->flush();
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(AppFolders::caches())) {
        if (entry.is_regular_file()) all += testing::logFileText(entry.path(), QVTLogLineCipher::shared()->key());
    }
    ASSERT_NE(all.find("fetchClassInfo"), std::string::npos) << "the core log was not found";
    for (const char* secret : {"SIGNKEY-7f3a", "USERSIG-9b1c", "LMKEY-44d2", "TOKEN-c0ffee", "SECRETKEY0123456789"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

TEST_F(LiveRoomTest, ALightWeightClassRegistersTheStudentForRollCallOnce) {
    server.onJSON(kClassPath, R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240","encodedResolution":"640*480","lightLevel":true,"innerInstId":"I7"}})");
    server.onJSON("/roll/addstudent", R"({"status":1})");
    room = makeRoom();
    joinToChannel();
    channels[0]->answerJoin();
    const auto registered = server.requests("/roll/addstudent");
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].params.at("user_id"), "U1");
    EXPECT_EQ(registered[0].params.at("user_name"), "Ann");
    EXPECT_EQ(registered[0].headers.at("authorization"), "Bearer tok");
    // A later class answer (the reconnection reads it again) registers nobody twice.
    channels[0]->delegate().lock()->reconnected();
    room->messageCenter()->reconnectedSubject().sendNext(QVTLRReconnectedMessage());
    EXPECT_GE(server.count(kClassPath), 2u);
    EXPECT_EQ(server.count("/roll/addstudent"), 1u);
}

TEST_F(LiveRoomTest, AnOrdinaryClassRegistersNobody) {
    room = makeRoom();
    joinToChannel();
    channels[0]->answerJoin();
    EXPECT_EQ(server.count("/roll/addstudent"), 0u);
}

TEST_F(LiveRoomTest, TheClassAnswerNamesTheTeacherWhenTheHostDidNot) {
    info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", std::nullopt, QVTCoreRoomTypeSmallClass,
                                       QVTClassStatusNotStarted, 2);
    server.onJSON(kClassPath, R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240","encodedResolution":"640*480","teacher_id":"T9","teacher_assist_id":["A2"]}})");
    room = makeRoom();
    joinToChannel();
    const auto& rules = room->messageCenter()->senderRules();
    EXPECT_TRUE(rules.isTeacherSide(std::string_view("T9")));
    EXPECT_TRUE(rules.isTeacherSide(std::string_view("A2")));
    EXPECT_FALSE(rules.isTeacherSide(std::string_view("S5")));
}

#ifdef QVT_MAIN_QUEUE_CHECKS
TEST_F(LiveRoomTest, EntryPointsOffTheMainQueueFailLoudly) {
    room = makeRoom();
    EXPECT_DEATH(std::thread([this] { room->join(); }).join(), "join called off the main queue");
}
#endif

}  // namespace
}  // namespace qvt
