#include "ControlTestSupport.h"

#include "Platform/Foundation/Device.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qvt {
namespace {

using testing::ControlChannelTest;
using testing::streamMessage;
namespace json = boost::json;

class ControlJoin : public ControlChannelTest {
protected:
    void SetUp() override { startServer(); }
};

TEST_F(ControlJoin, HappyJoinAuthenticatesJoinsAndFetchesHistory) {
    command({{"cmd", "controlConfig"}, {"onlineCounts", 23}});
    command({{"cmd", "controlHistory"},
             {"room", "room-1"},
             {"messages", json::array{streamMessage("h1"), streamMessage("h2", "class"), json::object{{"mtype", "stream"}}}}});
    makeChannel();
    channel_->setExtraJoinRoomInfo({{"origin", "pad"}});
    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
    EXPECT_FALSE(joinError());
    EXPECT_EQ(channel_->currentState(), 10u);
    EXPECT_EQ(channel_->nextState(), 10u);
    EXPECT_FALSE(channel_->firstJoinRoom());

    // The server's printed lines come on their own pipe and may trail the answers.
    ASSERT_TRUE(runUntil([&] { return serverEvents("join_room").size() == 1; }));
    const auto auth = serverEvents("authenticate");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0], (json::object{{"room", "room-1"}, {"instid", "app-9"}, {"token", "tok-1"}}));

    const auto join = serverEvents("join_room");
    ASSERT_EQ(join.size(), 1u);
    EXPECT_EQ(join[0], (json::object{{"userid", "s1"},
                                     {"username", "Stu"},
                                     {"avatar", "a.png"},
                                     {"room", "room-1"},
                                     {"history", true},
                                     {"playmode", 1},
                                     {"device", 7},
                                     {"role", "2"},
                                     {"classmode", 7},
                                     {"origin", "pad"},
                                     {"trace_id", join[0].at("trace_id")}}));

    // The answer's data, with who is in the room, is handed up before the join completes.
    const auto acks = delegate_->receivedOfType(QVTMessageChannelMessageJoinAck);
    ASSERT_EQ(acks.size(), 1u);
    const auto& ackData = std::get<boost::json::value>(acks[0].payload).as_object();
    EXPECT_EQ(ackData.at("onlinecounts"), 23);
    ASSERT_EQ(ackData.at("users").as_array().size(), 1u);
    EXPECT_EQ(ackData.at("users").as_array()[0].at("userid"), "s1");
    EXPECT_EQ(ackData.at("users").as_array()[0].at("role"), "2");
    const auto firstOf = [&](const std::string& op, std::uint64_t type) {
        const auto& calls = delegate_->calls;
        return std::find_if(calls.begin(), calls.end(),
                            [&](const auto& c) { return c.op == op && c.type == type; }) - calls.begin();
    };
    EXPECT_LT(firstOf("received", QVTMessageChannelMessageJoinAck), firstOf("didJoinRoom", 0));

    // The count from the join answer, then the history in order (the invalid entry is dropped).
    ASSERT_TRUE(runUntil([&] { return delegate_->deliveredUUIDs().size() == 2; }));
    const auto counts = delegate_->receivedOfType(10);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(std::get<QVTMCOnlineCountMessage>(counts[0].payload).onlineCounts, 23);
    EXPECT_EQ(delegate_->deliveredUUIDs(), (std::vector<std::string>{"h1", "h2"}));
    EXPECT_EQ(delegate_->receivedOfType(1).size(), 1u);
    EXPECT_EQ(delegate_->receivedOfType(2).size(), 1u);
    ASSERT_TRUE(runUntil([&] { return serverEvents("history_message").size() == 1; }));
    EXPECT_EQ(serverEvents("history_message"), (std::vector<json::object>{json::object{}}));
    // A first join asks for no missed messages; history moves the anchor.
    EXPECT_TRUE(serverEvents("cache_message").empty());
    EXPECT_EQ(channel_->anchorMessageUUID(), "h1");
    EXPECT_TRUE(channel_->requestedCachedMessage());
}

// What the authentication and join requests carry for different users, rooms and devices.
TEST_F(ControlJoin, RequestsFollowUserRoomAndDevice) {
    struct Case {
        const char* name;
        std::string token, code;
        std::uint64_t role;
        std::uint64_t status;
        DeviceIdiom idiom;
        bool group;
        json::object credential;
        std::uint64_t device, playmode;
        const char* wireRole;  // nullptr: left out
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"token", "tok-1", "code-1", 1, 2, DeviceIdiom::Pad, false, {{"token", "tok-1"}}, 7, 1, "2", true},
        {"code", " ", "code-1", 3, 3, DeviceIdiom::Phone, true, {{"code", "code-1"}}, 6, 2, nullptr, true},
        {"neither", "", "", 4, 1, DeviceIdiom::Phone, false, {{"token", ""}}, 6, 1, "3", false},
    };
    std::size_t authentications = 0, joins = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceFacts facts = Device::defaults();
        facts.idiom = c.idiom;
        DeviceScope device(facts);
        QVTRoomInfo info = QVTRoomInfo::initWithRoomID("room-1", "app-9", "Maths", std::nullopt, 1, c.status, 7);
        if (c.group) {
            info.setGroupId("g1");
            info.setGrougName("Group One");
        }
        delegate_->calls.clear();
        makeChannel(student(c.token, c.code, c.role), QVTMessageRoomInfo::messageRoomInfoWithRoomInfo(info));
        channel_->joinRoom();
        ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
        // The server's printed lines come on their own pipe and may trail the answers.
        ++authentications;
        ASSERT_TRUE(runUntil([&] { return serverEvents("authenticate").size() == authentications; }));

        json::object expected = c.credential;
        expected["room"] = "room-1";
        expected["instid"] = "app-9";
        const auto auth = serverEvents("authenticate").back();
        EXPECT_EQ(auth.size(), expected.size());
        for (const auto& e : expected) EXPECT_EQ(auth.at(e.key()), e.value()) << e.key();
        if (!c.accepted) {
            // The local service, like the real one, refuses an empty credential.
            EXPECT_EQ(joinError().value_or(QVTError("none", -1)).code(), QVTMessageChannelErrorAuthorize);
            continue;
        }
        EXPECT_FALSE(joinError());

        ++joins;
        ASSERT_TRUE(runUntil([&] { return serverEvents("join_room").size() == joins; }));
        const auto join = serverEvents("join_room").back();
        EXPECT_EQ(join.at("device"), c.device);
        EXPECT_EQ(join.at("playmode"), c.playmode);
        EXPECT_EQ(join.at("classmode"), 0);
        if (c.wireRole) EXPECT_EQ(join.at("role"), c.wireRole);
        else EXPECT_FALSE(join.contains("role"));
        EXPECT_EQ(join.contains("groupId"), c.group);
        if (c.group) {
            EXPECT_EQ(join.at("groupName"), "Group One");
        }
        channel_->leaveRoom();
    }
}

TEST_F(ControlJoin, RefusedCredentialsFailTheJoin) {
    command({{"cmd", "controlConfig"}, {"tokens", json::array{"someone-else"}}});
    makeChannel();
    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
    EXPECT_EQ(joinError().value_or(QVTError("none", -1)).code(), QVTMessageChannelErrorAuthorize);
    EXPECT_EQ(channel_->nextState(), 0u);
    // The join that went out with the credentials was refused by the service and is not taken.
    ASSERT_TRUE(runUntil([&] { return serverEvents("join_room").size() == 1; }));
    EXPECT_NE(channel_->currentState(), 10u);
    // Only a failed connection is retried by reconnect.
    EXPECT_FALSE(channel_->reconnect());
}

// "join_room" goes right behind "authenticate", before any verdict: one round trip less.
TEST_F(ControlJoin, JoinGoesOutWithTheCredentialsAndCountsOnlyAfterTheVerdict) {
    command({{"cmd", "controlConfig"}, {"auth", "silent"}});
    makeChannel();
    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return serverEvents("join_room").size() == 1; }));
    EXPECT_EQ(serverEvents("authenticate").size(), 1u);
    // A marker sent after the join's answer (a refusal: nothing was judged yet) is delivered: the
    // answer is in, and the channel still waits for the verdict.
    emit("room_expired", {json::object{{"marker", 1}}});
    ASSERT_TRUE(runUntil([&] { return !delegate_->receivedOfType(QVTMessageChannelMessageRoomExpired).empty(); }));
    EXPECT_EQ(channel_->nextState(), 7u);
    EXPECT_EQ(delegate_->count("didJoinRoom"), 0u);
    channel_->leaveRoom();
}

// A service that looks at the join before it finished with the credentials refuses it: once the
// verdict is good, the channel asks again, and joins.
TEST_F(ControlJoin, AJoinRefusedBeforeAGoodVerdictIsSentAgain) {
    command({{"cmd", "controlConfig"}, {"auth", "late"}});
    makeChannel();
    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
    EXPECT_FALSE(joinError());
    EXPECT_EQ(channel_->currentState(), 10u);
    EXPECT_TRUE(runUntil([&] { return serverEvents("join_room").size() == 2; }));
    EXPECT_EQ(serverEvents("authenticate").size(), 1u);
    channel_->leaveRoom();
}

TEST_F(ControlJoin, UnansweredJoinTimesOutAfterSixtySeconds) {
    rule("join_room", "withhold");
    makeChannel();
    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return serverEvents("join_room").size() == 1; }));
    // The join goes out behind the credentials: its time runs once the verdict is in.
    ASSERT_TRUE(runUntil([&] { return channel_->nextState() == 9u; }));
    advance(59.5);
    MainQueue::shared()->poll();
    EXPECT_EQ(delegate_->count("didJoinRoom"), 0u);
    advance(0.5);
    ASSERT_EQ(delegate_->count("didJoinRoom"), 1u);
    EXPECT_EQ(joinError().value_or(QVTError("none", -1)).code(), QVTMessageChannelErrorJoinTimeout);
    // The late answer finds nothing to do.
    release("join_room");
    server().command({{"cmd", "controlState"}});
    MainQueue::shared()->poll();
    EXPECT_EQ(delegate_->reports(), (std::vector<std::string>{"didJoinRoom"}));
}

// An answer with a code other than 0 is the service refusing the join; the channel may join again.
TEST_F(ControlJoin, AJoinAnswerWithACodeOtherThanZeroFailsTheJoin) {
    struct Case {
        const char* name;
        json::array items;
        bool joins;
    };
    const Case cases[] = {
        {"refused", {json::object{{"code", 401}, {"message", "not authenticated"}}}, false},
        {"refusedAsText", {json::object{{"code", "403"}}}, false},
        {"textTooLongFor64Bits", {json::object{{"code", "99999999999999999999999"}}}, false},
        {"negativeTextTooLongFor64Bits", {json::object{{"code", "-99999999999999999999999"}}}, false},
        {"zeroAsText", {json::object{{"code", "0"}}}, true},
        {"zero", {json::object{{"code", 0}, {"data", json::object{}}}}, true},
        {"noCode", {json::object{{"data", json::object{}}}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        command({{"cmd", "controlRule"}, {"event", "join_room"}, {"mode", "items"}, {"items", c.items}});
        delegate_ = std::make_shared<testing::RecordingDelegate>();
        makeChannel();
        channel_->joinRoom();
        ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
        const auto error = joinError();
        EXPECT_EQ(!error, c.joins);
        if (c.joins) {
            channel_->leaveRoom();
            ASSERT_TRUE(runUntil([&] { return delegate_->count("didLeaveRoom") == 1; }));
            continue;
        }
        EXPECT_EQ(error->code(), QVTMessageChannelErrorAuthorize);
        EXPECT_NE(channel_->currentState(), 10u);
        // Once the service answers again, a new join (the room's next attempt makes a new channel) joins.
        rule("join_room", "answer");
        delegate_ = std::make_shared<testing::RecordingDelegate>();
        makeChannel();
        channel_->joinRoom();
        ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
        EXPECT_FALSE(joinError());
        channel_->leaveRoom();
        ASSERT_TRUE(runUntil([&] { return delegate_->count("didLeaveRoom") == 1; }));
    }
}

// A connection opened ahead stops once connected, says nothing, and the join goes on over it.
TEST_F(ControlJoin, AConnectionOpenedAheadWaitsForTheJoinAndCarriesIt) {
    makeChannel();
    channel_->connectAhead();
    ASSERT_TRUE(runUntil([&] { return channel_->nextState() == 6u; }));
    ASSERT_TRUE(runUntil([&] { return connections() == 1; }));
    // Anything the server sent before the marker has been handled: still no credentials, no report.
    emit("room_expired", {json::object{{"marker", 1}}});
    ASSERT_TRUE(runUntil([&] { return !delegate_->receivedOfType(QVTMessageChannelMessageRoomExpired).empty(); }));
    EXPECT_TRUE(serverEvents("authenticate").empty());
    EXPECT_EQ(delegate_->count("didJoinRoom"), 0u);
    channel_->connectAhead();  // once is enough

    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
    EXPECT_FALSE(joinError());
    EXPECT_EQ(channel_->currentState(), 10u);
    EXPECT_TRUE(runUntil([&] { return serverEvents("join_room").size() == 1; }));
    EXPECT_EQ(serverEvents("authenticate").size(), 1u);
    EXPECT_EQ(connections(), 1u) << "the join used the connection opened ahead";
    channel_->leaveRoom();
}

// A server whose ping interval a test can reach on the manual clock in one step (advancing it by the
// quiet interval runs every other timer of the process a great many times).
class ControlJoinPinged : public ControlChannelTest {
protected:
    static constexpr int kPingInterval = 10000;
    void SetUp() override { startServer(kPingInterval); }
};

// A transport opened ahead, to a server not yet named for the class, sends nothing of it: no
// namespace, no credentials, no join, and reports nothing. Once named it goes on like a connection
// opened ahead; a join asked for at once goes on over it too.
TEST_F(ControlJoinPinged, ATransportOpenedAheadSendsNothingUntilTheServerIsNamed) {
    for (const bool namedFirst : {true, false}) {
        SCOPED_TRACE(namedFirst ? "named, then joined" : "joined at once");
        delegate_ = std::make_shared<testing::RecordingDelegate>();
        const std::size_t before = connections(), authenticated = serverEvents("authenticate").size();
        makeChannel();
        channel_->openTransportAhead();
        ASSERT_TRUE(runUntil([&] {
            return channel_->socketManager() && channel_->socketManager()->status() == QVTSocketIOStatus::connected;
        }));
        // The engine's ping and its pong, then a command's reply: the server has printed everything
        // it got from this connection before the ping.
        auto ponged = std::make_shared<bool>(false);
        channel_->socketClient()->on("pong", [ponged](const SocketItems&, const QVTSocketAckEmitter&) { *ponged = true; });
        advance(kPingInterval / 1000.0);
        ASSERT_TRUE(runUntil([&] { return *ponged; }));
        command({{"cmd", "controlConfig"}});
        EXPECT_EQ(connections(), before) << "no namespace connect";
        EXPECT_EQ(serverEvents("authenticate").size(), authenticated);
        EXPECT_EQ(channel_->nextState(), 2u);
        EXPECT_TRUE(delegate_->reports().empty());
        EXPECT_EQ(delegate_->count("received"), 0u);

        if (namedFirst) {
            channel_->connectAhead();
            ASSERT_TRUE(runUntil([&] { return channel_->nextState() == 6u; }));
            ASSERT_TRUE(runUntil([&] { return connections() == before + 1; }));
            EXPECT_EQ(serverEvents("authenticate").size(), authenticated);
            EXPECT_TRUE(delegate_->reports().empty());
        }
        channel_->joinRoom();
        ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
        EXPECT_FALSE(joinError());
        EXPECT_EQ(channel_->currentState(), 10u);
        ASSERT_TRUE(runUntil([&] { return serverEvents("authenticate").size() == authenticated + 1; }));
        EXPECT_EQ(connections(), before + 1) << "the join used the transport opened ahead";
        channel_->leaveRoom();
        ASSERT_TRUE(runUntil([&] { return delegate_->count("didLeaveRoom") == 1; }));
    }
}

// A connection opened ahead that fails is let go without a word (no retry); the join then starts
// as on a new channel, with its own retries and reports.
TEST_F(ControlJoin, AFailedConnectionOpenedAheadLeavesTheJoinAsNew) {
    command({{"cmd", "controlConfig"}, {"refuseConnect", 1}});
    makeChannel();
    channel_->connectAhead();
    ASSERT_TRUE(runUntil([&] { return serverLines("refused") == 1; }));
    ASSERT_TRUE(runUntil([&] { return !channel_->socketManager(); }));
    EXPECT_EQ(channel_->nextState(), 0u);
    EXPECT_EQ(channel_->retryConnectCount(), 0u);
    EXPECT_TRUE(delegate_->reports().empty());

    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
    EXPECT_FALSE(joinError());
    EXPECT_EQ(channel_->currentState(), 10u);
    channel_->leaveRoom();
}

// The join asked for while the connection opened ahead is still on its way goes on once it is up.
TEST_F(ControlJoin, AJoinAskedWhileTheConnectionOpenedAheadIsUnderWayGoesOnWithIt) {
    command({{"cmd", "controlConfig"}, {"holdConnect", true}});
    makeChannel();
    channel_->connectAhead();
    ASSERT_TRUE(runUntil([&] { return serverLines("held") == 1; }));
    channel_->joinRoom();
    EXPECT_EQ(channel_->nextState(), 3u);
    // Held for good: the connect times out like any join's, is retried, and joins.
    command({{"cmd", "controlConfig"}, {"holdConnect", false}});
    advance(QVTSocketIOMessageChannel::kConnectTimeout);
    ASSERT_TRUE(runUntil([&] { return channel_->retryConnectCount() == 1; }));
    advance(QVTSocketIOMessageChannel::kRetryDelay);
    ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
    EXPECT_FALSE(joinError());
    channel_->leaveRoom();
}

// A server that never says whether the credentials are good no longer holds the join for ever.
TEST_F(ControlJoin, SilentAuthenticationTimesOut) {
    command({{"cmd", "controlConfig"}, {"auth", "silent"}});
    makeChannel();
    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return serverEvents("authenticate").size() == 1; }));
    advance(59.5);
    MainQueue::shared()->poll();
    EXPECT_EQ(delegate_->count("didJoinRoom"), 0u);
    advance(0.5);
    ASSERT_EQ(delegate_->count("didJoinRoom"), 1u);
    EXPECT_EQ(joinError().value_or(QVTError("none", -1)).code(), QVTMessageChannelErrorAuthorize);
    // The join sent with the credentials was answered long ago; without a verdict it never counted.
    EXPECT_TRUE(runUntil([&] { return serverEvents("join_room").size() == 1; }));
    EXPECT_NE(channel_->currentState(), 10u);
}

// A user the join request cannot describe fails at once, before anything is connected.
TEST_F(ControlJoin, UnknownRoleOrMissingRoomFailsTheJoinClearly) {
    struct Case {
        std::uint64_t role;
        std::string roomUUID;
        std::string reason;
    };
    for (const auto& c : std::vector<Case>{{0, "room-1", "user role 0 is not one of 1 to 6"},
                                           {7, "room-1", "user role 7 is not one of 1 to 6"},
                                           {1, " ", "the room has no id to join"}}) {
        delegate_->calls.clear();
        auto info = room();
        info.setRoomUUID(c.roomUUID);
        makeChannel(student("tok-1", "", c.role), info);
        channel_->joinRoom();
        ASSERT_EQ(delegate_->count("didJoinRoom"), 1u) << c.role;
        const QVTError error = joinError().value_or(QVTError("none", -1));
        EXPECT_EQ(error.code(), QVTMessageChannelErrorInit);
        EXPECT_EQ(error.localizedDescription(), "信道初始化出错");
        EXPECT_EQ(error.userInfo().at("NSLocalizedFailureReason"), json::value(c.reason));
        EXPECT_FALSE(channel_->socketManager());
    }
    MainQueue::shared()->poll();
    EXPECT_EQ(connections(), 0u);
}

// ---- connect failures ----

TEST_F(ControlJoin, RefusedConnectsAreRetriedEverySecondThenGivenUp) {
    struct Case {
        int refusals;
        std::optional<std::int64_t> error;  // none: the fourth attempt joins
    };
    for (const auto& c : std::vector<Case>{{3, std::nullopt}, {4, QVTMessageChannelErrorConnectRetryFailed}}) {
        SCOPED_TRACE(c.refusals);
        startServer();
        command({{"cmd", "controlConfig"}, {"refuseConnect", c.refusals}});
        delegate_->calls.clear();
        makeChannel();
        channel_->joinRoom();
        for (std::uint64_t failures = 1; failures <= 3; ++failures) {
            ASSERT_TRUE(runUntil([&] { return channel_->retryConnectCount() == failures; }));
            EXPECT_EQ(channel_->currentError().code(), QVTMessageChannelErrorConnectFailed);
            EXPECT_EQ(delegate_->count("didJoinRoom"), 0u);
            ASSERT_TRUE(runUntil([&] { return serverLines("refused") == failures; }));
            advance(0.9);
            EXPECT_EQ(channel_->nextState(), 0u) << "retried before a second passed";
            EXPECT_EQ(channel_->retryConnectCount(), failures);
            // A stopped server cannot answer the retry before we look at it: a quick refusal
            // would otherwise put the channel back to waiting.
            server().pause();
            advance(0.1);
            EXPECT_EQ(channel_->nextState(), 3u) << "no retry after a second";
            server().resume();
        }
        ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
        EXPECT_TRUE(runUntil([&] { return serverLines("refused") == static_cast<std::size_t>(c.refusals); }));
        if (c.error) {
            EXPECT_EQ(joinError().value_or(QVTError("none", -1)).code(), *c.error);
            EXPECT_FALSE(channel_->socketManager()) << "nothing reconnects in the background";
        } else {
            EXPECT_FALSE(joinError());
            EXPECT_EQ(channel_->retryConnectCount(), 0u);
        }
        channel_.reset();
        MainQueue::shared()->poll();
    }
}

TEST_F(ControlJoin, ServerDownFailsFourTimesThenGivesUp) {
    const std::string url = server().url();
    server().kill();
    // The port of a server that had no connections would be free at once; on a busy machine
    // another program could take it before the restart, which then cannot listen.
    EXPECT_FALSE(testing::loopbackPortFree(server().port()));
    makeChannel(std::nullopt, std::nullopt, url);
    channel_->joinRoom();
    for (std::uint64_t failures = 1; failures <= 3; ++failures) {
        ASSERT_TRUE(runUntil([&] { return channel_->retryConnectCount() == failures; }));
        // The engine reports the error and then the close; the retry must find the close handled.
        ASSERT_TRUE(runUntil([&] { return channel_->socketManager()->status() == QVTSocketIOStatus::notConnected; }));
        advance(1);
    }
    ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
    EXPECT_EQ(joinError().value_or(QVTError("none", -1)).code(), QVTMessageChannelErrorConnectRetryFailed);
    EXPECT_EQ(channel_->currentState(), 3u);
    EXPECT_EQ(channel_->nextState(), 0u);

    // Once the server is back, reconnect starts a fresh attempt; a second call meanwhile adds none.
    server().restart();
    EXPECT_TRUE(channel_->reconnect());
    EXPECT_FALSE(channel_->reconnect());
    advance(1);
    ASSERT_TRUE(runUntil([&] { return delegate_->count("reconnected") == 1; }));
    EXPECT_TRUE(runUntil([&] { return connections() == 1; }));
    EXPECT_EQ(channel_->currentState(), 10u);
}

TEST_F(ControlJoin, UnansweredConnectsTimeOutAndAreRetriedLikeOtherFailures) {
    command({{"cmd", "controlConfig"}, {"holdConnect", true}});
    makeChannel();
    channel_->joinRoom();
    for (std::size_t held = 1; held <= 4; ++held) {
        ASSERT_TRUE(runUntil([&] { return serverLines("held") == held; }));
        advance(59.5);
        MainQueue::shared()->poll();
        EXPECT_EQ(delegate_->count("didJoinRoom"), 0u);
        advance(0.5);
        EXPECT_EQ(channel_->currentError().code(), QVTMessageChannelErrorConnectTimeout);
        if (held == 4) break;
        EXPECT_EQ(channel_->retryConnectCount(), held);
        EXPECT_EQ(channel_->nextState(), 0u);
        advance(1);
    }
    ASSERT_EQ(delegate_->count("didJoinRoom"), 1u);
    EXPECT_EQ(joinError().value_or(QVTError("none", -1)).code(), QVTMessageChannelErrorConnectTimeout);
    advance(5);
    MainQueue::shared()->poll();
    EXPECT_EQ(serverLines("held"), 4u);
    EXPECT_EQ(delegate_->reports(), (std::vector<std::string>{"didJoinRoom"}));

    // A reconnect after giving up is one more attempt; the count stays spent.
    command({{"cmd", "controlConfig"}, {"holdConnect", false}, {"refuseConnect", 1}});
    EXPECT_TRUE(channel_->reconnect());
    advance(1);
    ASSERT_TRUE(runUntil([&] { return delegate_->count("reconnectFailed") == 1; }));
    EXPECT_EQ(delegate_->of("reconnectFailed")[0].error->code(), QVTMessageChannelErrorConnectRetryFailed);
    EXPECT_TRUE(runUntil([&] { return serverLines("refused") == 1; }));
}

}  // namespace
}  // namespace qvt
