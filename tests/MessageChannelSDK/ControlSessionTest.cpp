/*
 * Follows a joined channel through lost connections and incoming events: how it rejoins, asks for
 * missed messages, drops duplicates and turns server events into delegate calls. The anchor, the
 * uuid of the last live or acknowledged stream message, links these parts: after a drop it is sent
 * in cache_message, and live messages wait until the answer is in. Most tests push messages or
 * emit events, call sync to send a marker behind them, and then compare what the delegate
 * recorded. When the marker has arrived, everything sent before it has been read, so the absence
 * of a delivery can be checked too.
 */
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

using testing::ChannelCall;
using testing::ControlChannelTest;
using testing::streamMessage;
namespace json = boost::json;

class ControlSession : public ControlChannelTest {
protected:
    void SetUp() override { startServer(); }

    // Builds the string vectors that the recorder's lists are compared with, so the expected order
    // can be written as plain literals.
    std::vector<std::string> strings(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }
};

// ---- connection loss ----

TEST_F(ControlSession, DropRejoinsAndDeliversMissedThenHeldMessagesInOrder) {
    joined();
    // The last argument makes the server store the message, so that it can later answer a request
    // that counts from m1.
    push("stream", {streamMessage("m1")}, true);
    ASSERT_TRUE(runUntil([&] { return delegate_->deliveredUUIDs().size() == 1; }));
    EXPECT_EQ(channel_->anchorMessageUUID(), "m1");
    // Stored while this student did not see it.
    command({{"cmd", "controlPush"}, {"room", "room-1"}, {"sid", "nobody"}, {"store", true},
             {"messages", json::array{streamMessage("m2")}}});

    // Set before the drop, so the answer cannot arrive until it is released. This opens the period
    // in which live messages have to wait.
    rule("cache_message", "withhold");
    // Starts as true, so the later check for false also proves that the handler ran.
    bool reconnectWhileWaiting = true;
    delegate_->onCall = [&](const ChannelCall& call) {
        if (call.op == "disconnected") reconnectWhileWaiting = channel_->reconnect();
    };
    command({{"cmd", "drop"}});
    ASSERT_TRUE(runUntil([&] { return serverEvents("cache_message").size() == 1; }));
    // The request names just the anchor; the server answers with what it stored after m1, which by
    // the time of the release is m2 and m3.
    EXPECT_EQ(serverEvents("cache_message")[0], (json::object{{"uuid", "m1"}}));
    EXPECT_FALSE(reconnectWhileWaiting) << "the manager reconnects by itself meanwhile";
    // A new connection has to authenticate and join again before it may ask for missed messages,
    // hence two of each.
    EXPECT_EQ(serverEvents("authenticate").size(), 2u);
    EXPECT_EQ(serverEvents("join_room").size(), 2u);

    // Live messages while the missed ones are asked for wait, each uuid once.
    push("stream", {streamMessage("m3")}, true);
    push("stream", {streamMessage("m4"), streamMessage("m4"), streamMessage("m5")});
    // The marker itself is not held back. Its arrival shows that m3 to m5 were read, while the
    // delivered list still ends at m1.
    sync(901);
    EXPECT_EQ(delegate_->deliveredUUIDs(), strings({"m1"}));

    // The copies pass at once, then the held ones follow; m3 came as a copy too and is not repeated.
    release("cache_message");
    ASSERT_TRUE(runUntil([&] { return delegate_->deliveredUUIDs().size() == 5; }));
    sync(902);
    EXPECT_EQ(delegate_->deliveredUUIDs(), strings({"m1", "m2", "m3", "m4", "m5"}));
    const auto delivered = delegate_->receivedOfType(1);
    // Entries 1 and 2 are m2 and m3 from the server's answer and are marked as cached. Entry 3 is
    // m4, which came live and was merely held.
    EXPECT_TRUE(std::get<QVTMCMessage>(delivered[1].payload).cache);
    EXPECT_TRUE(std::get<QVTMCMessage>(delivered[2].payload).cache);
    EXPECT_FALSE(std::get<QVTMCMessage>(delivered[3].payload).cache);
    EXPECT_EQ(channel_->anchorMessageUUID(), "m5") << "cached copies never move the anchor";

    // The second join is reported as "reconnected" and not as another "didJoinRoom", and one drop
    // gives one "disconnected".
    EXPECT_EQ(delegate_->reports(), strings({"didJoinRoom", "disconnected", "reconnected"}));
    EXPECT_EQ(delegate_->of("disconnected")[0].error->code(), QVTMessageChannelErrorDisconnected);
    // The history request goes out after each join, the rejoin included.
    EXPECT_TRUE(runUntil([&] { return serverEvents("history_message").size() == 2; }));
    EXPECT_EQ(channel_->currentState(), 10u);
}

// A frozen server (stopped past the ping time-out, then continued) is noticed, every connect attempt
// that hangs on it times out and is tried again, and the channel comes back once the server does.
class ControlFrozenServer : public ControlChannelTest {
protected:
    // Both values are in milliseconds. Together they give nine seconds from the last sign of life
    // to the loss of the connection.
    static constexpr int kPingInterval = 5000;
    static constexpr int kPingTimeout = 4000;

    // Lets the engine's queue finish its work before the clock moves on, so that an attempt has
    // set its timers by then. It does nothing when there is no manager or engine at the moment.
    void drainEngine() {
        auto manager = channel_->socketManager();
        auto engine = manager ? manager->engine() : nullptr;
        if (!engine) return;
        // Draining is offered by SerialExecutor; a queue of another type is left alone.
        if (auto queue = std::dynamic_pointer_cast<SerialExecutor>(engine->engineQueue())) queue->drain();
    }
};

TEST_F(ControlFrozenServer, StoppedServerIsRejoinedOnceItContinues) {
    startServer(kPingInterval, kPingTimeout);
    joined();
    // A stopped process keeps its sockets open, so no closing is seen and only the missing pong
    // can reveal the loss.
    server().pause();
    // Dead once no pong came within the ping interval plus the ping time-out.
    advance(kPingInterval / 1000.0);
    // Five seconds plus three and a half make 8.5, still within the limit. The further half second
    // below reaches nine, and the connection is given up.
    advance(kPingTimeout / 1000.0 - 0.5);
    MainQueue::shared()->poll();
    EXPECT_EQ(delegate_->count("disconnected"), 0u);
    advance(0.5);
    ASSERT_TRUE(runUntil([&] { return delegate_->count("disconnected") == 1; }));

    // Seventy seconds frozen: each attempt's handshake hangs and times out, and the next one follows.
    for (int second = 0; second < 70; ++second) {
        // Queued work runs before the clock moves, first on the engine's queue and then on the
        // main queue, which receives its results.
        drainEngine();
        MainQueue::shared()->poll();
        advance(1);
    }
    EXPECT_EQ(delegate_->count("reconnectFailed"), 0u);
    server().resume();
    // The attempt under way gets through now; one that timed out meanwhile leaves the manager
    // waiting for its next 10 s tick, and only then does the clock move.
    auto waitingForItsTick = [&] {
        // A manager that is not connected has no attempt under way and needs the clock to start
        // one; in other states moving the clock could time out an attempt that is about to
        // succeed.
        const auto manager = channel_->socketManager();
        return manager && manager->status() == QVTSocketIOStatus::notConnected;
    };
    // At most twelve ticks, two minutes of manual time, so a channel that never comes back fails
    // the test instead of looping on.
    for (int i = 0; i < 12 && !(delegate_->count("reconnected") == 1); ++i) {
        ASSERT_TRUE(runUntil([&] { return (delegate_->count("reconnected") == 1) || waitingForItsTick(); }));
        if (!(delegate_->count("reconnected") == 1)) advance(10);
    }
    ASSERT_TRUE(delegate_->count("reconnected") == 1);
    EXPECT_EQ(channel_->currentState(), 10u);
    // The failed attempts in between leave no trace here: one loss and one return are reported,
    // however many tries it took.
    EXPECT_EQ(delegate_->reports(), (std::vector<std::string>{"didJoinRoom", "disconnected", "reconnected"}));
    sync(903);
}

TEST_F(ControlSession, RejoinWithoutAnchorLetsLiveMessagesFlowAtOnce) {
    joined();
    command({{"cmd", "drop"}});
    ASSERT_TRUE(runUntil([&] { return delegate_->count("reconnected") == 1; }));
    // Nothing was received or sent before the drop, so there is no anchor to count from and no
    // request is made.
    EXPECT_TRUE(serverEvents("cache_message").empty());
    // The flag is set although nothing was asked for. It stands for the missed messages being
    // dealt with, so live ones are no longer held.
    EXPECT_TRUE(channel_->requestedCachedMessage());
    push("stream", {streamMessage("live")});
    ASSERT_TRUE(runUntil([&] { return delegate_->deliveredUUIDs().size() == 1; }));
}

// A stream message this channel sent and got acknowledged is the point missed messages count from.
TEST_F(ControlSession, AcknowledgedSendMovesTheAnchor) {
    joined();
    std::vector<std::uint64_t> results;
    channel_->broadcastStreamMessage(json::object{{"api", "hello"}},
                                     [&](std::uint64_t result, const json::array&) { results.push_back(result); });
    ASSERT_TRUE(runUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results[0], 0u);
    ASSERT_TRUE(runUntil([&] { return serverEvents("stream").size() == 1; }));
    const std::string sent(serverEvents("stream").back().at("uuid").as_string());
    // The acknowledged uuid becomes the anchor just as a received message would, so a later
    // request does not bring the sender its own message again.
    EXPECT_EQ(channel_->anchorMessageUUID(), sent);

    // A class message to one user does not go out on "stream" and leaves the anchor alone.
    channel_->send(QVTMessageChannelSendClass, "t1", json::object{{"api", "x"}},
                   [&](std::uint64_t result, const json::array&) { results.push_back(result); });
    // The anchor is compared after the second acknowledgement, the moment at which it would have
    // moved.
    ASSERT_TRUE(runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(channel_->anchorMessageUUID(), sent);

    command({{"cmd", "drop"}});
    ASSERT_TRUE(runUntil([&] { return serverEvents("cache_message").size() == 1; }));
    EXPECT_EQ(serverEvents("cache_message")[0].at("uuid"), json::value(sent));
}

// ---- the delivered-uuid window ----

TEST_F(ControlSession, EachMessageOnceWithinTheLastThousand) {
    joined();
    // Both carry d0 but differ in mtype. One delivery shows that duplicates are recognised by uuid
    // alone.
    push("stream", {streamMessage("d0"), streamMessage("d0", "class")});
    sync(1);
    EXPECT_EQ(delegate_->deliveredUUIDs(), strings({"d0"}));

    json::array more;
    // Together with d0 these make 1001 uuids, one more than the window holds, so the oldest, d0,
    // falls out.
    for (int i = 1; i <= 1000; ++i) more.push_back(streamMessage("d" + std::to_string(i)));
    push("stream", std::move(more));
    ASSERT_TRUE(runUntil([&] { return delegate_->deliveredUUIDs().size() == 1001; }));
    // d0 has been pushed out of the window by then; d1000 is still in it.
    // Taking d0 back in pushes d1 out; d2 and d1000 stay.
    push("stream", {streamMessage("d0"), streamMessage("d1000"), streamMessage("d2")});
    sync(2);
    auto uuids = delegate_->deliveredUUIDs();
    // Of the three messages just d0 passes, giving 1001 + 1. d1000 and d2 are still remembered and
    // are dropped, without either of them pushing out another uuid.
    ASSERT_EQ(uuids.size(), 1002u);
    EXPECT_EQ(uuids.back(), "d0");
    push("stream", {streamMessage("d1")});
    sync(3);
    uuids = delegate_->deliveredUUIDs();
    // Letting d0 in again had pushed out d1, so d1 passes now and makes 1003.
    ASSERT_EQ(uuids.size(), 1003u);
    EXPECT_EQ(uuids.back(), "d1");

    // Red packets are never compared: the same one twice is delivered twice.
    const json::object packet{{"message", streamMessage("r1")}};
    emit("redEnvelope", {packet});
    emit("redEnvelope", {packet});
    sync(4);
    const auto packets = delegate_->receivedOfType(12);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(std::get<QVTMCMessage>(packets[1].payload).uuid, "r1");
}

TEST_F(ControlSession, HistoryRepeatingLiveMessagesDeliversOnce) {
    // The history must be in place before the join, because joining asks for it. It holds h1
    // twice, so duplicates inside one answer are covered as well.
    command({{"cmd", "controlHistory"}, {"room", "room-1"}, {"messages", json::array{streamMessage("h1"), streamMessage("h1")}}});
    joined();
    ASSERT_TRUE(runUntil([&] { return delegate_->deliveredUUIDs().size() == 1; }));
    // History and live messages share one record of delivered uuids: h1 is dropped here, and h2
    // passes as new.
    push("stream", {streamMessage("h1"), streamMessage("h2", "class", true)});
    sync(1);
    EXPECT_EQ(delegate_->deliveredUUIDs(), strings({"h1", "h2"}));
}

// ---- server events ----

TEST_F(ControlSession, ServerEventsBecomeDelegateCalls) {
    using Check = std::function<void(const std::vector<ChannelCall>&)>;
    struct Case {
        const char* name;
        const char* event;
        json::array args;
        Check check;
    };
    // Builds a check for exactly one "received" call of the given type. The type is captured by
    // value because the returned check outlives this call; rows that also look at the payload run
    // it first.
    auto received = [](std::uint64_t type) {
        return [type](const std::vector<ChannelCall>& calls) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].op, "received");
            EXPECT_EQ(calls[0].type, type);
        };
    };
    // For events that must leave the delegate untouched, such as those for another lesson, of an
    // unknown type or without a uuid.
    auto nothing = [](const std::vector<ChannelCall>& calls) { EXPECT_TRUE(calls.empty()); };
    // The rows cover two forms of the "message" field, an object and JSON text that has to be
    // parsed first, as in the award and net quality rows. Lesson events count only when lessonid
    // names the joined room, room-1.
    const std::vector<Case> cases = {
        {"forced exit", "force_exit", {json::object{}},
         [&](const std::vector<ChannelCall>& calls) {
             received(6)(calls);
             EXPECT_TRUE(std::holds_alternative<std::monostate>(calls[0].payload));
         }},
        {"stream service", "streamservicetype", {json::object{{"message", {{"lessonid", "room-1"}, {"data", "zego"}}}}},
         [&](const std::vector<ChannelCall>& calls) {
             received(7)(calls);
             EXPECT_EQ(std::get<std::string>(calls[0].payload), "zego");
         }},
        {"other lesson", "streamservicetype", {json::object{{"message", {{"lessonid", "room-2"}, {"data", "zego"}}}}}, nothing},
        {"service not text", "streamservicetype", {json::object{{"message", {{"lessonid", "room-1"}, {"data", 2}}}}}, nothing},
        {"room expired", "room_expired", {json::object{{"reason", "over"}}},
         [&](const std::vector<ChannelCall>& calls) {
             received(11)(calls);
             EXPECT_EQ(std::get<json::value>(calls[0].payload), (json::object{{"reason", "over"}}));
         }},
        {"room expired bare", "room_expired", {},
         [&](const std::vector<ChannelCall>& calls) {
             received(11)(calls);
             EXPECT_TRUE(std::holds_alternative<std::monostate>(calls[0].payload));
         }},
        {"award", "award", {json::object{{"message", R"({"lessonid":"room-1","data":[{"targetid":"s1","rcnt":3}]})"}}},
         [&](const std::vector<ChannelCall>& calls) {
             received(5)(calls);
             EXPECT_EQ(std::get<QVTMCAwardMessage>(calls[0].payload).items.at(0).totalCount, 3u);
         }},
        {"empty award", "award", {json::object{{"message", {{"lessonid", "room-1"}, {"data", json::array{}}}}}}, nothing},
        {"net quality", "netstate",
         {json::object{{"mtype", "netquality"}, {"message", R"({"streamUrl":"st-1","qos":{"upDelay":30}})"}}},
         [&](const std::vector<ChannelCall>& calls) {
             received(8)(calls);
             const auto& q = std::get<QVTMCNetQualityMessage>(calls[0].payload);
             EXPECT_EQ(q.streamUrl, "st-1");
             EXPECT_EQ(q.netQuality->upDelay, 30);
             // The server sent no upFps, and a missing figure reads as -1, which keeps it apart
             // from a measured 0.
             EXPECT_EQ(q.netQuality->upFps, -1);
         }},
        {"stream talker", "netstate", {json::object{{"mtype", "streamtalker"}, {"message", "{\"a\":1}"}, {"targetid", "s1"}}},
         [&](const std::vector<ChannelCall>& calls) {
             received(9)(calls);
             EXPECT_EQ(std::get<json::value>(calls[0].payload).at("targetid"), "s1");
         }},
        {"other netstate", "netstate", {json::object{{"mtype", "other"}}}, nothing},
        {"teacher joins", "join_room",
         {json::object{{"userid", "t1"}, {"username", "Teacher"}, {"avatar", "t.png"}, {"role", "1"}, {"onlinecounts", 3}}},
         [](const std::vector<ChannelCall>& calls) {
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_EQ(calls[0].op, "userJoinRoom");
             EXPECT_EQ(calls[0].user.uid(), "t1");
             EXPECT_EQ(calls[0].user.name(), "Teacher");
             EXPECT_EQ(calls[0].user.avatar(), "t.png");
             // Role numbers differ between server and channel: "1" from the server, the teacher,
             // becomes 2 here, and "2", the student in the offline row below, becomes 1. An
             // unmapped "4" yields no call at all.
             EXPECT_EQ(calls[0].user.role(), 2u);
             EXPECT_EQ(calls[0].user.tokenIfSet(), std::optional<std::string>(""));
         }},
        {"unknown role joins", "join_room", {json::object{{"userid", "x"}, {"role", "4"}}}, nothing},
        {"teacher leaves", "leave_room", {json::object{{"userid", "t1"}, {"avatar", "t.png"}, {"role", "1"}}},
         [](const std::vector<ChannelCall>& calls) {
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_EQ(calls[0].op, "userLeaveRoom");
             // The event does carry an avatar, but it is not passed on when a user leaves.
             EXPECT_EQ(calls[0].user.avatar(), "");
         }},
        {"student offline", "offline", {json::object{{"userid", "s2"}, {"role", "2"}}},
         [](const std::vector<ChannelCall>& calls) {
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_EQ(calls[0].op, "userOffline");
             EXPECT_EQ(calls[0].user.role(), 1u);
         }},
        {"stream without uuid", "stream", {json::object{{"mtype", "stream"}, {"message", "{}"}}}, nothing},
        {"unknown mtype", "stream", {streamMessage("u-9", "callback")}, nothing},
    };

    joined();
    // Each case gets a marker number of its own, beginning with 1001, so a marker cannot be
    // mistaken for that of an earlier case.
    std::int64_t marker = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_->calls.clear();
        emit(c.event, c.args);
        sync(++marker);
        // The marker was sent behind the event and is therefore the last call. With it removed, an
        // event that had no effect leaves an empty list.
        auto calls = delegate_->calls;
        calls.pop_back();  // the marker
        c.check(calls);
    }
}

TEST_F(ControlSession, RoomEventsWaitForTheJoinButExpiryDoesNot) {
    // Silent authentication keeps the channel connected but not joined, so the events below arrive
    // before it is in the room.
    command({{"cmd", "controlConfig"}, {"auth", "silent"}});
    makeChannel();
    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return serverEvents("authenticate").size() == 1; }));
    emit("force_exit", {json::object{}});
    emit("stream", {streamMessage("early")});
    emit("online_counts", {json::object{{"onlinecounts", 2}}});
    // Sent last on purpose: once the expiry has been delivered, the three events before it have
    // been read, and their missing calls are a result and not a delay.
    emit("room_expired", {"gone"});
    ASSERT_TRUE(runUntil([&] { return delegate_->receivedOfType(11).size() == 1; }));
    // Delay samples can come at any time while connected, so they are allowed for; the one
    // remaining call is the expiry.
    EXPECT_EQ(delegate_->calls.size(), delegate_->count("updateNetDelay") + 1);
    EXPECT_EQ(std::get<json::value>(delegate_->receivedOfType(11)[0].payload), "gone");
}

}  // namespace
}  // namespace qvt
