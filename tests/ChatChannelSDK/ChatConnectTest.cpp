/*
 * Runs a chat channel against a scripted server and checks what it sends, which delegate calls
 * arrive and which state the connect manager ends in. The usual path is to script the server with
 * chat(), build the channel, join, and then either wait for a condition or move the clock with
 * advance(). Tests that script the server before the channel exists call startServer first. The
 * recorder keeps the order of delegate calls in calls and their errors in separate lists, which is
 * how a first join (didJoin) is told from a later one (reconnected or reconnectFailed).
 */
#include "ChatTestSupport.h"

#include "Platform/Foundation/Device.h"

namespace qvt {
namespace {

namespace json = boost::json;
using testing::ChatTest;
using testing::smallClass;
using testing::student;

// Maps "no error" to 0, so one comparison covers both outcomes. The channel's error codes start at
// 1, so 0 cannot be mistaken for one of them.
std::int64_t codeOf(const std::optional<QVTError>& error) { return error ? error->code() : 0; }

// ---- credentials ----

struct CredentialCase {
    // Becomes the suffix of the generated test name, so it has to be unique in the list and made
    // of letters and digits.
    const char* name;
    std::optional<std::string> token;
    std::optional<std::string> code;
    const char* sentKey;  // nullptr: nothing may be sent
    const char* sentValue;
};

class ChatCredentials : public ChatTest, public ::testing::WithParamInterface<CredentialCase> {};

// A token that is not blank wins, the code is the fallback, and without either the join fails
// before anything is sent. Whitespace counts as absent: the token " \t" with the code "code-1"
// sends the code.
TEST_P(ChatCredentials, TokenBeforeCodeAndNeitherFails) {
    const auto& c = GetParam();
    makeChannel(student(c.token, c.code));
    joinAndWait();
    ASSERT_EQ(recorder_->joins.size(), 1u);
    // Without a usable credential there is no record to inspect, so this branch checks that
    // neither step reached the server and returns before lastItem is used.
    if (!c.sentKey) {
        EXPECT_EQ(codeOf(recorder_->joins[0]), QVTChatChannelErrorAuthorize);
        EXPECT_EQ(seenNow("authenticate"), 0u);
        EXPECT_EQ(seenNow("join_room"), 0u);
        return;
    }
    EXPECT_EQ(recorder_->joins[0], std::nullopt);
    const auto auth = lastItem("authenticate");
    // One credential and four more keys, nothing else.
    EXPECT_EQ(auth.size(), 5u) << json::serialize(auth);
    EXPECT_EQ(auth.at(c.sentKey), c.sentValue);
    // Looks for the key that was not chosen: when "token" is expected, "code" must be absent even
    // though the user carried both.
    EXPECT_FALSE(auth.contains(std::string(c.sentKey) == "token" ? "code" : "token"));
    EXPECT_EQ(auth.at("room"), "9001");
    EXPECT_EQ(auth.at("instid"), "42");
    EXPECT_EQ(auth.at("userid"), "u1");
    EXPECT_TRUE(auth.at("trace_id").is_string());
    EXPECT_EQ(connectManager().nextState(), QVTChatConnectStateJoined);
}

INSTANTIATE_TEST_SUITE_P(
    Credentials, ChatCredentials,
    ::testing::Values(CredentialCase{"TokenAndCode", "tok-1", "code-1", "token", "tok-1"},
                      CredentialCase{"TokenOnly", "tok-1", std::nullopt, "token", "tok-1"},
                      CredentialCase{"BlankTokenAndCode", " \t", "code-1", "code", "code-1"},
                      CredentialCase{"Neither", "", std::nullopt, nullptr, nullptr},
                      CredentialCase{"BothBlank", "  ", " ", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The refusal has to end the join at the credential step, so no join_room may follow it.
TEST_F(ChatTest, RefusedCredentialsFailTheJoinWithTheAuthenticationError) {
    startServer();
    chat({{"cmd", "chatConfig"}, {"auth", "reject"}});
    makeChannel();
    joinAndWait();
    EXPECT_EQ(codeOf(recorder_->joins[0]), QVTChatChannelErrorAuthorize);
    EXPECT_EQ(seenNow("join_room"), 0u);
}

TEST_F(ChatTest, SilentServerTimesOutTheVerdictAfterSixtySeconds) {
    startServer();
    chat({{"cmd", "chatConfig"}, {"auth", "silent"}});
    makeChannel();
    channel_->joinRoom();
    ASSERT_TRUE(waitSeen("authenticate"));
    // 59.9 s stays just short of the limit, and the poll delivers whatever is already queued. The
    // empty list therefore means that nothing was reported, not that a report is still waiting.
    advance(59.9);
    MainQueue::shared()->poll();
    EXPECT_TRUE(recorder_->joins.empty());
    advance(0.1);
    ASSERT_EQ(recorder_->joins.size(), 1u);
    EXPECT_EQ(codeOf(recorder_->joins[0]), QVTChatChannelErrorAuthorize);
    EXPECT_EQ(connectManager().nextState(), QVTChatConnectStateIdle);

    // The socket is still connected: a new join goes straight to the credentials and succeeds.
    chat({{"cmd", "chatConfig"}, {"auth", "accept"}});
    channel_->joinRoom();
    // The time-out already used up the first-join report. This success therefore arrives as a
    // reconnect, and joins keeps its single entry.
    ASSERT_TRUE(runUntil([&] { return recorder_->reconnects == 1; }));
    EXPECT_EQ(seenNow("authenticate"), 2u);
    EXPECT_EQ(recorder_->joins.size(), 1u);
}

// ---- the join record ----

struct RoomCase {
    const char* name;
    std::string roomID;
    std::string appID;
    std::optional<std::string> groupId;
    std::optional<std::string> groupName;
    std::string idiomModel;  // model identifier of the device
    // Expected room id on the wire: the bare id when the app id is "0", otherwise both joined by
    // an underscore, as in "9001" and "42" giving "9001_42".
    const char* room;
    // Expected device number: 6 for the iPhone models and 7 for the iPad model in the cases below.
    std::int64_t device;
};

class ChatJoinRoomIds : public ChatTest, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(ChatJoinRoomIds, RoomIdRuleAndRecord) {
    const auto& c = GetParam();
    DeviceFacts facts = Device::current();
    facts.modelIdentifier = c.idiomModel;
    // Held in a local until the end of the test, so the join below happens while the altered model
    // identifier is in force.
    DeviceScope device(facts);
    auto room = smallClass(c.roomID, c.appID);
    room.setGroupId(c.groupId);
    room.setGrougName(c.groupName);
    makeChannel(student(), room);
    joinAndWait();
    ASSERT_EQ(recorder_->joins[0], std::nullopt);
    const auto join = lastItem("join_room");
    EXPECT_EQ(join.at("room"), c.room);
    EXPECT_EQ(join.at("instid"), json::string(c.appID));
    EXPECT_EQ(join.at("userid"), "u1");
    EXPECT_EQ(join.at("username"), "Ann");
    EXPECT_EQ(join.at("avatar"), "http://a/1.png");
    // The JSON types matter as well as the values: the role is sent as text, while classmode,
    // playmode and device are numbers.
    EXPECT_EQ(join.at("role"), "2");
    EXPECT_EQ(join.at("classmode"), 4);
    EXPECT_EQ(join.at("playmode"), 1);
    EXPECT_EQ(join.at("device"), c.device);
    // A missing group and an empty one are treated alike. The key is left out in both cases rather
    // than sent with an empty value.
    EXPECT_EQ(join.contains("groupId"), c.groupId && !c.groupId->empty());
    EXPECT_EQ(join.contains("groupName"), c.groupName && !c.groupName->empty());
    // The credential record goes with the bare room id whatever the app id.
    EXPECT_EQ(lastItem("authenticate").at("room"), json::string(c.roomID));
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, ChatJoinRoomIds,
    ::testing::Values(RoomCase{"AppIdZero", "9001", "0", {}, {}, "iPhone10,3", "9001", 6},
                      RoomCase{"AppId42", "9001", "42", {}, {}, "iPad7,5", "9001_42", 7},
                      RoomCase{"Grouped", "9001", "42", "g7", "Blue", "iPhone10,3", "9001_42", 6},
                      RoomCase{"EmptyGroup", "9001", "42", "", "", "iPhone10,3", "9001_42", 6}),
    [](const auto& info) { return std::string(info.param.name); });

// Role 0 has no join record, so there is nothing to send. The channel reports the join time-out
// code without any clock movement, which shows that no real waiting is involved.
TEST_F(ChatTest, UserWithoutARoleFailsTheJoinAtOnce) {
    QVTUser user = student();
    user.setRole(0);
    makeChannel(user);
    joinAndWait();
    EXPECT_EQ(codeOf(recorder_->joins[0]), QVTChatChannelErrorJoinTimeout);
    EXPECT_EQ(seenNow("join_room"), 0u);
}

// An answer with a code other than 0 is the service refusing the join; once it answers again the
// channel joins.
TEST_F(ChatTest, AJoinAnswerWithACodeOtherThanZeroFailsTheJoin) {
    startServer();
    chat({{"cmd", "chatRule"}, {"event", "join_room"}, {"mode", "code"}, {"code", 403}});
    makeChannel();
    joinAndWait();
    ASSERT_EQ(recorder_->joins.size(), 1u);
    ASSERT_TRUE(recorder_->joins[0]);
    EXPECT_EQ(codeOf(recorder_->joins[0]), QVTChatChannelErrorAuthorize);
    // The room's next attempt makes a new channel: that one joins once the service answers again.
    chat({{"cmd", "chatRule"}, {"event", "join_room"}, {"mode", "answer"}});
    makeChannel();
    joinAndWait();
    // The recorder outlives the first channel, so its list grows from one entry to two. The new
    // channel counts its own first join, which is why the success lands in joins and not in
    // reconnects.
    ASSERT_EQ(recorder_->joins.size(), 2u);
    EXPECT_FALSE(recorder_->joins[1]);
}

TEST_F(ChatTest, JoinNotAcknowledgedWithinSixtySeconds) {
    startServer();
    chat({{"cmd", "chatRule"}, {"event", "join_room"}, {"mode", "withhold"}});
    makeChannel();
    channel_->joinRoom();
    // The clock may move only after join_room has been seen. The credential step has a 60 s limit
    // too, and running into that one would report the authentication error instead.
    ASSERT_TRUE(waitSeen("join_room"));
    advance(60);
    ASSERT_EQ(recorder_->joins.size(), 1u);
    EXPECT_EQ(codeOf(recorder_->joins[0]), QVTChatChannelErrorJoinTimeout);
    // A late answer changes nothing.
    chat({{"cmd", "chatRelease"}});
    // The check has to follow sync: made straight after the release, it could pass simply because
    // the late answer had not arrived yet.
    sync();
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"didJoin"}));
}

// ---- leave ----

TEST_F(ChatTest, LeaveWithLostAcknowledgementStillLeavesOnce) {
    startServer();
    makeChannel();
    joinAndWait();
    chat({{"cmd", "chatRule"}, {"event", "leave_room"}, {"mode", "withhold"}});
    channel_->leaveRoom();
    ASSERT_TRUE(waitSeen("leave_room"));
    // The limit for a leave is 60 s, tested from both sides: nothing is reported after 59 s, and
    // one more second ends it.
    advance(59);
    MainQueue::shared()->poll();
    EXPECT_EQ(recorder_->leaves, 0);
    advance(1);
    EXPECT_EQ(recorder_->leaves, 1);
    // The delegate hears of a normal leave even though the acknowledgement was lost. The time-out
    // shows up in currentError alone.
    EXPECT_EQ(connectManager().currentError()->code(), QVTChatChannelErrorLeaveTimeout);
    EXPECT_EQ(socketChannel().socketClient()->status(), QVTSocketIOStatus::disconnected);
    // The leave's own namespace disconnect is no connection loss.
    ASSERT_TRUE(runUntil([&] { return server_->countEvents(testing::isType("disconnect")) > 0; }));
    MainQueue::shared()->poll();
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"didJoin", "didLeave"}));
    EXPECT_EQ(connectManager().nextState(), QVTChatConnectStateIdle);

    // After a leave, a join is a first join again.
    chat({{"cmd", "chatRule"}, {"event", "leave_room"}, {"mode", "answer"}});
    joinAndWait();
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"didJoin", "didLeave", "didJoin"}));
    EXPECT_EQ(recorder_->joins.back(), std::nullopt);
}

// The counterpart of the lost acknowledgement: the leave ends without moving the clock and leaves
// no error behind. Its record is an empty object, since the event name carries the whole request.
TEST_F(ChatTest, LeaveAcknowledgedReportsOnceAndOthersSeeIt) {
    startServer();
    makeChannel();
    joinAndWait();
    channel_->leaveRoom();
    ASSERT_TRUE(runUntil([&] { return recorder_->leaves == 1; }));
    EXPECT_FALSE(connectManager().currentError());
    EXPECT_EQ(seenNow("leave_room"), 1u);
    EXPECT_EQ(lastItem("leave_room"), json::object{});
}

// ---- connection loss ----

TEST_F(ChatTest, ServerSideNamespaceDisconnectReleasesTheSocketAndReconnectStartsOver) {
    startServer();
    makeChannel();
    joinAndWait();
    // A weak reference lets the test watch the manager go without keeping it alive. A shared one
    // would hold it, and the wait for expired() below could not succeed.
    std::weak_ptr<QVTSocketManager> oldManager = socketChannel().socketManager();
    chat({{"cmd", "disconnect"}, {"nsp", "/chat"}});
    ASSERT_TRUE(runUntil([&] { return !recorder_->disconnects.empty(); }));
    EXPECT_EQ(recorder_->disconnects[0].code(), QVTChatChannelErrorDisconnected);
    // The client is reachable through three objects, and all three must let go of it. A reference
    // left behind would still point at the old connection after the reconnect.
    EXPECT_EQ(socketChannel().socketClient(), nullptr);
    EXPECT_EQ(connectManager().socketClient(), nullptr);
    EXPECT_EQ(socketChannel().channelTranslateManager()->socketClient(), nullptr);
    // The old manager goes, and its connection with it.
    ASSERT_TRUE(runUntil([&] { return oldManager.expired(); }));
    ASSERT_TRUE(runUntil([&] {
        // The server closed "/chat" itself, so what counts here is the client's own disconnect of
        // the root namespace, which must be sent exactly once.
        return server_->countEvents([](const json::object& o) {
                   return testing::isType("disconnect")(o) && o.at("nsp") == "/";
               }) == 1;
    }));

    // A request meanwhile ends at once as not acknowledged.
    std::optional<std::uint64_t> noticeCode;
    channel_->requestNoticeWithCallback([&](std::uint64_t code, const std::optional<std::string>&) { noticeCode = code; });
    MainQueue::shared()->poll();
    EXPECT_EQ(noticeCode, 1u);

    // true means that an attempt has been accepted, not that it has succeeded. The attempt starts
    // a second later, hence the clock step before the wait.
    ASSERT_TRUE(channel_->reconnect());
    advance(1);
    ASSERT_TRUE(runUntil([&] { return recorder_->reconnects == 1; }));
    // The counts cover both connections: one record from the first join and one from the rejoin,
    // so the new connection presents its credentials again.
    EXPECT_EQ(seenNow("authenticate"), 2u);
    EXPECT_EQ(seenNow("join_room"), 2u);
    EXPECT_NE(socketChannel().socketClient(), nullptr);
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"didJoin", "disconnected", "reconnected"}));
    // Joined again: nothing to reconnect.
    EXPECT_FALSE(channel_->reconnect());
}

// Unlike a disconnect of the namespace, a dropped connection needs no call to reconnect() and no
// clock movement here. The delegate still hears of the loss before the rejoin.
TEST_F(ChatTest, DroppedConnectionRejoinsByItself) {
    startServer();
    makeChannel();
    joinAndWait();
    chat({{"cmd", "drop"}});
    ASSERT_TRUE(runUntil([&] { return recorder_->reconnects == 1; }));
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"didJoin", "disconnected", "reconnected"}));
    EXPECT_EQ(recorder_->disconnects[0].code(), QVTChatChannelErrorDisconnected);
    EXPECT_EQ(seenNow("authenticate"), 2u);
}

TEST_F(ChatTest, DroppedWhileJoiningJoinsOnTheNewConnection) {
    startServer();
    chat({{"cmd", "chatRule"}, {"event", "join_room"}, {"mode", "withhold"}});
    makeChannel();
    channel_->joinRoom();
    ASSERT_TRUE(waitSeen("join_room"));
    // The rule must change before the drop, otherwise the join_room sent on the new connection
    // would be withheld as well.
    chat({{"cmd", "chatRule"}, {"event", "join_room"}, {"mode", "answer"}});
    chat({{"cmd", "drop"}});
    ASSERT_TRUE(runUntil([&] { return !recorder_->joins.empty(); }));
    EXPECT_EQ(recorder_->joins[0], std::nullopt);
    // No join had been reported before the drop, so the success on the new connection still counts
    // as the first and arrives as didJoin.
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"disconnected", "didJoin"}));
    // The first join's acknowledgement never comes; its time-out must not touch the joined room.
    advance(60);
    MainQueue::shared()->poll();
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"disconnected", "didJoin"}));
    EXPECT_EQ(connectManager().nextState(), QVTChatConnectStateJoined);
    // A successful join does not clear the last error. The value also proves the point of the
    // test: had the old join's time-out been acted on, the join time-out code would stand here.
    EXPECT_EQ(connectManager().currentError()->code(), QVTChatChannelErrorDisconnected);
}

TEST_F(ChatTest, JoinAcknowledgementDuringTheLeaveDoesNotEndTheLeave) {
    startServer();
    chat({{"cmd", "chatRule"}, {"event", "join_room"}, {"mode", "withhold"}});
    chat({{"cmd", "chatRule"}, {"event", "leave_room"}, {"mode", "withhold"}});
    makeChannel();
    channel_->joinRoom();
    ASSERT_TRUE(waitSeen("join_room"));
    // Leaving while the join is unanswered puts two acknowledgements in flight. Releasing them one
    // at a time shows which of them ends the leave.
    channel_->leaveRoom();
    ASSERT_TRUE(waitSeen("leave_room"));
    chat({{"cmd", "chatRelease"}, {"event", "join_room"}});
    sync();
    EXPECT_TRUE(recorder_->calls.empty());
    // The late join answer may neither move the state on nor reach the delegate. The leave goes on
    // waiting for its own acknowledgement.
    EXPECT_EQ(connectManager().nextState(), QVTChatConnectStateLeaveRoomComplete);
    chat({{"cmd", "chatRelease"}, {"event", "leave_room"}});
    ASSERT_TRUE(runUntil([&] { return recorder_->leaves == 1; }));
    EXPECT_FALSE(connectManager().currentError());
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"didLeave"}));
}

TEST_F(ChatTest, ConnectTimeoutsAreRetriedThenReconnectTriesOnce) {
    startServer();
    makeChannel();
    server_->pause();
    channel_->joinRoom();
    // A timed-out attempt is a failure like any other: three retries a second after each.
    for (std::uint64_t timeouts = 1; timeouts <= 3; ++timeouts) {
        // Each round takes 60 s for the attempt and 1 s of waiting, so the three retries are used
        // up after 183 s and the last attempt fails at 243 s. The join is reported once, at the
        // very end, and not per attempt.
        advance(60);
        EXPECT_TRUE(recorder_->joins.empty());
        EXPECT_EQ(connectManager().retryConnectCount(), timeouts);
        EXPECT_EQ(connectManager().currentError()->code(), QVTChatChannelErrorConnectTimeout);
        advance(0.9);
        EXPECT_EQ(connectManager().nextState(), QVTChatConnectStateIdle);
        advance(0.1);
        EXPECT_EQ(connectManager().nextState(), QVTChatConnectStateConnectComplete);
    }
    advance(60);
    // The fourth time-out finds the count at 3, so it is final. The count stays where it is, and
    // the reported error is that of the last attempt.
    ASSERT_EQ(recorder_->joins.size(), 1u);
    EXPECT_EQ(codeOf(recorder_->joins[0]), QVTChatChannelErrorConnectTimeout);
    EXPECT_EQ(connectManager().retryConnectCount(), 3u);

    server_->resume();
    ASSERT_TRUE(channel_->reconnect());
    // Asking for a reconnect does not reset the count. With the retries already used up, the new
    // attempt has none left behind it.
    EXPECT_EQ(connectManager().retryConnectCount(), 3u);
    advance(1);
    // The socket's manager keeps its own 10 s rhythm while the server was away. The clock moves
    // only while no attempt is under way: one cut off by its 8 s time-out would start over.
    auto waitingForItsTick = [&] {
        // The manager is fetched again on each call and may be null. notConnected is the state in
        // which it waits for its next attempt, and the clock may move then.
        const auto manager = socketChannel().socketManager();
        return manager && manager->status() == QVTSocketIOStatus::notConnected;
    };
    // Bounded at 12 rounds of 10 s, so a channel that does not come back fails the check below
    // instead of looping forever.
    for (int i = 0; i < 12 && recorder_->reconnects == 0; ++i) {
        ASSERT_TRUE(runUntil([&] { return recorder_->reconnects == 1 || waitingForItsTick(); }));
        if (recorder_->reconnects == 0) advance(10);
    }
    EXPECT_EQ(recorder_->reconnects, 1);
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"didJoin", "reconnected"}));
}

// A frozen server (stopped past the ping time-out, then continued) is noticed, the attempts that
// hang on it time out and are tried again, and the chat comes back once the server does.
TEST_F(ChatTest, StoppedServerIsRejoinedOnceItContinues) {
    startServer(5000, 4000);
    makeChannel();
    joinAndWait();
    server_->pause();
    // With the values 5000 and 4000 the loss is due after 9 s of silence. 5 + 3.5 = 8.5 s must
    // pass without a report, and the last 0.5 s brings it.
    advance(5);
    advance(3.5);
    MainQueue::shared()->poll();
    EXPECT_TRUE(recorder_->disconnects.empty());
    advance(0.5);
    ASSERT_TRUE(runUntil([&] { return recorder_->disconnects.size() == 1; }));
    // The 70 s pass in steps of one second, with the engine drained and the queue polled before
    // each. Attempts and their time-outs are thus handled one after another, which a single jump
    // of the clock would not allow.
    for (int second = 0; second < 70; ++second) {
        drainEngine();
        MainQueue::shared()->poll();
        advance(1);
    }
    EXPECT_TRUE(recorder_->reconnectFailures.empty());
    server_->resume();
    // The attempt under way gets through now; one that timed out meanwhile leaves the manager
    // waiting for its next 10 s tick, and only then does the clock move.
    auto waitingForItsTick = [&] {
        const auto manager = socketChannel().socketManager();
        return manager && manager->status() == QVTSocketIOStatus::notConnected;
    };
    for (int i = 0; i < 12 && !(recorder_->reconnects == 1); ++i) {
        ASSERT_TRUE(runUntil([&] { return (recorder_->reconnects == 1) || waitingForItsTick(); }));
        if (!(recorder_->reconnects == 1)) advance(10);
    }
    ASSERT_TRUE(recorder_->reconnects == 1);
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"didJoin", "disconnected", "reconnected"}));
    EXPECT_EQ(connectManager().nextState(), QVTChatConnectStateJoined);
    // The attempts that hung on the stopped server never got as far as the credentials, so just
    // the first join and the final rejoin are counted.
    EXPECT_EQ(seenNow("authenticate"), 2u);
}

TEST_F(ChatTest, ConnectFailuresRetryThreeTimesOneSecondApart) {
    // Nothing listens there: the socket stays connecting, and the failures are fed in as the
    // "connect_failed" events a peer may send.
    makeChannel(student(), smallClass(), "http://127.0.0.1:1");
    auto& manager = connectManager();
    channel_->joinRoom();
    for (std::uint64_t failure = 1; failure <= 3; ++failure) {
        // Confirms that an attempt is under way before a failure is fed in, because a connect
        // failure has no effect in other states.
        ASSERT_EQ(manager.nextState(), QVTChatConnectStateConnectComplete);
        manager.doLoop(2, std::nullopt);
        EXPECT_EQ(manager.retryConnectCount(), failure);
        EXPECT_EQ(manager.currentError()->code(), QVTChatChannelErrorConnectFailed);
        EXPECT_EQ(manager.nextState(), QVTChatConnectStateIdle);
        advance(0.9);
        EXPECT_EQ(manager.nextState(), QVTChatConnectStateIdle);
        advance(0.1);
    }
    EXPECT_TRUE(recorder_->calls.empty());
    // The fourth failure comes with the count at 3. It is reported under the code for exhausted
    // retries, whereas the three before it only set currentError and left the delegate alone.
    manager.doLoop(2, std::nullopt);
    ASSERT_EQ(recorder_->joins.size(), 1u);
    EXPECT_EQ(codeOf(recorder_->joins[0]), QVTChatChannelErrorConnectRetryFailed);
    // Five seconds are well beyond the one-second retry wait, so staying idle shows that no
    // further attempt was scheduled.
    advance(5);
    EXPECT_EQ(manager.nextState(), QVTChatConnectStateIdle);
    // The app may ask again: one more attempt, and its failure is final at once.
    ASSERT_TRUE(channel_->reconnect());
    advance(1);
    manager.doLoop(2, std::nullopt);
    // The first join has already been reported as failed, so this failure goes to
    // reconnectFailures.
    ASSERT_EQ(recorder_->reconnectFailures.size(), 1u);
    EXPECT_EQ(recorder_->reconnectFailures[0].code(), QVTChatChannelErrorConnectRetryFailed);
}

TEST_F(ChatTest, ReconnectingEventFromThePeerIsPassedOn) {
    makeChannel();
    joinAndWait();
    push("reconnecting", json::array{});
    push("connect_failed", json::array{});  // not connecting: changes nothing
    sync();
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"didJoin", "reconnecting"}));
    EXPECT_EQ(connectManager().nextState(), QVTChatConnectStateJoined);
}

// There is nothing to restore before the first join or while joined, so the answer is no in both.
// It does not tell the caller which of the two applies.
TEST_F(ChatTest, ReconnectAnswersNoWhileJoinedOrIdleFromTheStart) {
    startServer();
    makeChannel();
    EXPECT_FALSE(channel_->reconnect());
    joinAndWait();
    EXPECT_FALSE(channel_->reconnect());
}

TEST_F(ChatTest, LeaveDuringTheRetryWaitCancelsTheRetry) {
    startServer();
    makeChannel();
    joinAndWait();
    // Stand in for the server's connect failure while connecting.
    auto& manager = connectManager();
    // Leaving first brings the channel back to idle, so that the next joinRoom starts from the
    // connect step, where a connect failure counts.
    channel_->leaveRoom();
    ASSERT_TRUE(runUntil([&] { return recorder_->leaves == 1; }));
    channel_->joinRoom();
    ASSERT_EQ(manager.nextState(), QVTChatConnectStateConnectComplete);
    manager.doLoop(2, std::nullopt);  // a "connect_failed"
    EXPECT_EQ(manager.currentError()->code(), QVTChatChannelErrorConnectFailed);
    EXPECT_EQ(manager.retryConnectCount(), 1u);
    channel_->leaveRoom();
    ASSERT_TRUE(runUntil([&] { return recorder_->leaves == 2; }));
    // Taken after the leave, so only a retry that outlived it could raise the count. The 5 s that
    // follow exceed the one-second retry wait.
    const auto authBefore = seenNow("authenticate");
    advance(5);
    MainQueue::shared()->poll();
    EXPECT_EQ(manager.nextState(), QVTChatConnectStateIdle);
    EXPECT_EQ(seenNow("authenticate"), authBefore);
}

// ---- no server address ----

TEST_F(ChatTest, BlankServerAddressReportsTheJoinFailure) {
    makeChannel(student(), smallClass(), "  ");
    EXPECT_EQ(socketChannel().socketClient(), nullptr);
    // A blank address creates no socket client, yet joinRoom still owes the delegate an answer. It
    // comes through the main queue, so a caller is not called back in the middle of its own call.
    channel_->joinRoom();
    EXPECT_TRUE(recorder_->joins.empty());  // reported on a later turn, not inside joinRoom
    MainQueue::shared()->poll();
    ASSERT_EQ(recorder_->joins.size(), 1u);
    EXPECT_EQ(codeOf(recorder_->joins[0]), QVTChatChannelErrorInit);

    std::vector<std::uint64_t> codes;
    channel_->requestCurrentUserUnSpeakStatusWithCallback([&](std::uint64_t code, bool) { codes.push_back(code); });
    channel_->sendMessageWithInfo({{"message", "hi"}}, [&](std::uint64_t code, const auto&) { codes.push_back(code); });
    MainQueue::shared()->poll();
    // Requests made without a client end too: each callback gets code 1, "not acknowledged", on
    // the next poll, so no caller is left waiting.
    EXPECT_EQ(codes, (std::vector<std::uint64_t>{1, 1}));

    // Reconnecting fails the same way; a leave still ends.
    EXPECT_TRUE(channel_->reconnect());
    advance(1);
    MainQueue::shared()->poll();
    ASSERT_EQ(recorder_->reconnectFailures.size(), 1u);
    EXPECT_EQ(recorder_->reconnectFailures[0].code(), QVTChatChannelErrorInit);
    channel_->leaveRoom();
    // No poll is needed here: with no server to tell, the leave is reported inside leaveRoom
    // itself.
    EXPECT_EQ(recorder_->leaves, 1);
}

// ---- delegates ----

struct JoinOnly final : QVTChatChannelDelegate {
    int joins = 0;
    // The one callback overridden. The type can be instantiated, so the other delegate calls have
    // default bodies and may be left out.
    void chatChannelDidJoinRoom(QVTChatChannel&, const std::optional<QVTError>&) override { ++joins; }
};

TEST_F(ChatTest, PartialDelegateGetsWhatItImplements) {
    auto partial = std::make_shared<JoinOnly>();
    makeChannel();
    channel_->setDelegate(partial);
    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return partial->joins == 1; }));
    push("notice", json::array{json::object{{"message", "x"}}});
    push("join_room", json::array{json::object{{"userid", "u2"}}});
    chat({{"cmd", "disconnect"}, {"nsp", "/chat"}});
    // The release of the client is the sign to wait for, since this delegate does not hear of the
    // disconnect.
    ASSERT_TRUE(runUntil([&] { return socketChannel().socketClient() == nullptr; }));
    EXPECT_EQ(partial->joins, 1);
    // Setting the partial delegate replaced the recorder, so the recorder must stay silent
    // throughout.
    EXPECT_TRUE(recorder_->calls.empty());
}

TEST_F(ChatTest, FirstJoinNobodyHeardStillCountsAsTheFirst) {
    makeChannel(student("", ""));
    // An empty weak pointer leaves the channel without a delegate. With both credentials empty the
    // join fails unheard, and firstJoinRoom() turning false is the only visible sign of it.
    channel_->setDelegate(std::weak_ptr<QVTChatChannelDelegate>());
    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return !connectManager().firstJoinRoom(); }));
    channel_->setDelegate(recorder_);
    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return !recorder_->calls.empty(); }));
    // The first failure counted although nobody heard it, so the second one is reported as a
    // failed reconnect and not as a failed join.
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"reconnectFailed"}));
    EXPECT_EQ(recorder_->reconnectFailures[0].code(), QVTChatChannelErrorAuthorize);
}

}  // namespace
}  // namespace qvt
