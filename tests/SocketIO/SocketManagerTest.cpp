/*
 * Tests the socket manager and its namespace sockets without a network, by giving the manager a
 * fake engine through its engine factory. The fake notes what the manager asks of it, and the test
 * answers by calling open(), close() or receive(), which report to the manager and then run the
 * main queue so that the effects are visible on return. A usual test makes a manager, joins
 * "/control", then sends packet text and checks events, statuses and sent packets. Waits for
 * reconnection and acknowledgements pass by moving the clock.
 */
#include "LogCapture.h"
#include "SocketTestSupport.h"

#include <algorithm>

namespace qvt {
namespace {

using testing::EventRecorder;

// An engine the test drives by hand: it records what the manager asks and reports what the test says.
class FakeEngine final : public QVTSocketEngineSpec {
public:
    // Weak, so the fake does not keep its manager alive. The test must hold the manager while it
    // calls open(), close() or the receive methods, because they use the pointer unchecked.
    std::weak_ptr<QVTSocketEngineClient> client;
    QVTSocketOptions config;
    // Counts across reconnections, since the manager reuses the same engine: the first connect
    // gives 1 and the first reconnection 2.
    int connects = 0;
    std::vector<std::string> disconnects;
    std::vector<std::string> sent;
    // Makes sendMessage() act like an engine whose session is gone: nothing is recorded and the
    // dropped callback runs, if there is one.
    bool dropWrites = false;
    bool isConnected = false;
    // Whether it takes namespace connects to send with the open, as the real engine does.
    bool takesConnectsOnOpen = false;
    std::vector<std::string> connectsOnOpen;
    // Namespaces that the manager took back before the open.
    std::vector<std::string> forgotten;

    std::shared_ptr<QVTSocketEngineClient> c() const { return client.lock(); }

    void connect() override { ++connects; }
    // Reports the close from inside the call and does not run the main queue, unlike close()
    // below. A client that no longer exists is tolerated here.
    void disconnectWithReason(const std::string& reason) override {
        disconnects.push_back(reason);
        isConnected = false;
        if (auto cl = c()) cl->engineDidCloseWithReason(reason);
    }
    // Attachments are ignored, so sent holds only the text part of a packet.
    void sendMessage(std::string message, std::vector<SocketBytes>, QVTEngineWriteDropped dropped) override {
        if (dropWrites) {
            if (dropped) dropped();
            return;
        }
        sent.push_back(std::move(message));
    }
    void write(std::string message, QVTSocketEnginePacketType, std::vector<SocketBytes> data,
               QVTEngineWriteDropped dropped) override {
        sendMessage(std::move(message), std::move(data), std::move(dropped));
    }
    void setClient(std::weak_ptr<QVTSocketEngineClient> c) override { client = std::move(c); }
    // The answer decides who sends the namespace connect: true means that the engine will send it
    // with the open, false leaves it to the manager.
    bool connectNamespaceOnOpen(const std::string& nsp) override {
        if (takesConnectsOnOpen) connectsOnOpen.push_back(nsp);
        return takesConnectsOnOpen;
    }
    void forgetNamespaceOnOpen(const std::string& nsp) override { forgotten.push_back(nsp); }
    // Merges instead of replacing, so an option absent from the new set keeps its earlier value.
    void setConfigs(const QVTSocketOptions& options) override { config.merge(options); }
    void setConnectParams(QVTSocketOptions::Pairs) override {}
    // Sharing the main queue keeps engine and manager work on the test thread, so a poll is enough
    // to run it and no locks are needed.
    ExecutorPtr engineQueue() const override { return MainQueue::shared(); }
    std::string sid() const override { return isConnected ? "SID" : ""; }
    bool connected() const override { return isConnected; }
    // There is no state between the two, so the engine also counts as closed before its first
    // open.
    bool closed() const override { return !isConnected; }
    bool polling() const override { return false; }
    bool probing() const override { return false; }
    bool fastUpgrade() const override { return false; }
    bool forcePolling() const override { return false; }
    bool forceWebsockets() const override { return true; }
    std::string urlPolling() const override { return ""; }
    std::string urlWebSocket() const override { return ""; }
    std::string socketPath() const override { return config.path.value_or(""); }

    // Reports as the real engine would; the manager handles them on the main queue.
    void open() {
        // Set before the report, so that a manager asking connected() while handling the open gets
        // true.
        isConnected = true;
        c()->engineDidOpenWithReason("Connect");
        MainQueue::shared()->poll();
    }
    void close(const std::string& reason) {
        isConnected = false;
        c()->engineDidCloseWithReason(reason);
        MainQueue::shared()->poll();
    }
    void receive(const std::string& packetText) {
        c()->parseEngineMessage(packetText);
        MainQueue::shared()->poll();
    }
    void receiveBinary(SocketBytes data) {
        c()->parseEngineBinaryData(std::move(data));
        MainQueue::shared()->poll();
    }
};

class SocketManagerTest : public testing::ClockTest {
protected:
    // Nothing listens at the default address, and nothing has to, since the fake engine opens no
    // connection.
    std::shared_ptr<QVTSocketManager> makeManager(QVTSocketOptions options = {}, std::string url = "http://127.0.0.1:9") {
        auto manager = QVTSocketManager::make(std::move(url), options);
        // The factory keeps the newest fake in the fixture. After a second manager has connected,
        // engine refers to that manager's fake and no longer to the first one's.
        manager->setEngineFactory([this](std::weak_ptr<QVTSocketEngineClient> client, const std::string&,
                                         const QVTSocketOptions& config) {
            engine = std::make_shared<FakeEngine>();
            engine->client = std::move(client);
            engine->config = config;
            return engine;
        });
        return manager;
    }

    // A manager whose "/control" socket has joined.
    std::shared_ptr<QVTSocketIOClient> joined(const std::shared_ptr<QVTSocketManager>& manager) {
        auto socket = manager->socketForNamespace("/control");
        // Connecting the socket also starts the manager, which creates the engine, so engine may
        // be null before this line.
        socket->connect();
        engine->open();
        // The manager asks for the namespace once the engine is open, and the socket counts as
        // connected only when the server echoes the same packet.
        EXPECT_EQ(engine->sent.back(), "0/control,");
        engine->receive("0/control,");
        EXPECT_EQ(socket->status(), QVTSocketIOStatus::connected);
        return socket;
    }

    std::shared_ptr<FakeEngine> engine;
};

TEST_F(SocketManagerTest, OptionsReachTheEngine) {
    QVTSocketOptions options;
    options.path = "/elsewhere/";
    // The sign is dropped: -5 is read back as 5.
    options.reconnectWait = -5;
    options.forceWebsockets = true;
    auto manager = makeManager(options, "https://example.test:8443/ignored?x=1");
    manager->connect();
    EXPECT_EQ(manager->reconnectWait(), 5);
    // The path given in the options does not reach the engine, and neither does the one in the
    // URL.
    EXPECT_EQ(engine->config.path, "/socket.io/");
    // Derived from the https scheme, as the options did not set it.
    EXPECT_EQ(engine->config.secure, true);
    EXPECT_EQ(engine->config.forceWebsockets, true);
    // A later change keeps what the engine already had.
    QVTSocketOptions later;
    later.selfSigned = true;
    manager->setConfigs(later);
    // The later options hold no path, so the merge must leave the earlier one standing.
    EXPECT_EQ(engine->config.path, "/socket.io/");
    EXPECT_EQ(engine->config.selfSigned, true);

    auto plain = makeManager({}, "http://example.test");
    plain->connect();
    // For plain http the option may be unset or false, and both read as false here.
    EXPECT_FALSE(engine->config.secure.value_or(false));
    auto wss = makeManager({}, "wss://example.test");
    wss->connect();
    EXPECT_TRUE(engine->config.secure.value_or(false));
}

// An engine that sends the namespace connects with the open is asked once per session for every
// namespace still connecting, is told of one that left before the open, and the manager sends none
// of them itself when the open comes.
TEST_F(SocketManagerTest, NamespaceConnectsHandedToTheEngineAreNotSentAgain) {
    auto manager = makeManager();
    // The manager connects first so that the fake exists and can be told to take the connects
    // before any socket asks for one.
    manager->connect();
    engine->takesConnectsOnOpen = true;
    auto control = manager->socketForNamespace("/control");
    auto chat = manager->socketForNamespace("/chat");
    auto gone = manager->socketForNamespace("/gone");
    control->connect();
    chat->connect();
    gone->connect();
    control->connect();  // asked twice, handed over once
    EXPECT_EQ(engine->connectsOnOpen, (std::vector<std::string>{"/control", "/chat", "/gone"}));
    gone->disconnect();
    EXPECT_EQ(engine->forgotten, (std::vector<std::string>{"/gone"}));

    engine->open();
    // Packets starting with 0 are namespace connects. Finding one here would mean that the server
    // is asked twice for the same namespace.
    EXPECT_TRUE(std::none_of(engine->sent.begin(), engine->sent.end(), [](const std::string& m) { return m[0] == '0'; }))
        << ::testing::PrintToString(engine->sent);
    engine->receive("0/control,");
    engine->receive("0/chat,");
    ASSERT_EQ(control->status(), QVTSocketIOStatus::connected);
    ASSERT_EQ(chat->status(), QVTSocketIOStatus::connected);

    // A new session: both are asked again, and again not sent by the manager.
    engine->connectsOnOpen.clear();
    engine->sent.clear();
    // The manager reconnects at once, without the clock moving, so the second connect and the
    // handover can be checked straight away.
    engine->close("Socket Disconnected");
    EXPECT_EQ(engine->connects, 2);
    // "/gone" left earlier and is not asked for again. The order differs from the first handover,
    // so it does not follow the order in which the sockets connected.
    EXPECT_EQ(engine->connectsOnOpen, (std::vector<std::string>{"/chat", "/control"}));
    engine->open();
    EXPECT_TRUE(std::none_of(engine->sent.begin(), engine->sent.end(), [](const std::string& m) { return m[0] == '0'; }))
        << ::testing::PrintToString(engine->sent);
    engine->receive("0/control,");
    EXPECT_EQ(control->status(), QVTSocketIOStatus::connected);

    // Once open, a namespace joined later is sent by the manager as before.
    auto late = manager->socketForNamespace("/late");
    late->connect();
    // The open has already passed, so handing the name to the engine would come too late. The
    // manager sends the packet itself, and the list of handovers stays at two.
    EXPECT_EQ(engine->sent.back(), "0/late,");
    EXPECT_EQ(engine->connectsOnOpen.size(), 2u);
}

TEST_F(SocketManagerTest, ReconnectionCountsAttemptsAndGivesUp) {
    QVTSocketOptions options;
    options.reconnectAttempts = 2;
    auto manager = makeManager(options);
    auto socket = joined(manager);
    EventRecorder events;
    events.attach(*socket);

    // A lost connection starts the first attempt immediately, which gives the second connect.
    // Later attempts wait for the clock.
    engine->close("Socket Disconnected");
    EXPECT_EQ(events.itemsOf("reconnect"), (std::vector<SocketItems>{{"Socket Disconnected"}}));
    EXPECT_EQ(socket->status(), QVTSocketIOStatus::connecting);
    EXPECT_EQ(engine->connects, 2);
    engine->close("Connect timed out");  // the attempt fails
    // Ten seconds is enough for the wait before the next attempt to pass.
    advance(10);
    EXPECT_EQ(engine->connects, 3);
    engine->close("Connect timed out");
    // Both attempts are used up, so this step brings the disconnect event instead of a third
    // attempt.
    advance(10);
    // The event carries the attempts left, counting the one being made: 2, then 1.
    EXPECT_EQ(events.itemsOf("reconnectAttempt"), (std::vector<SocketItems>{{std::int64_t{2}}, {std::int64_t{1}}}));
    EXPECT_EQ(events.itemsOf("disconnect"), (std::vector<SocketItems>{{"Reconnect Failed"}}));
    EXPECT_EQ(socket->status(), QVTSocketIOStatus::disconnected);
    EXPECT_EQ(manager->status(), QVTSocketIOStatus::notConnected);
    // Shows that no tick survives the giving up: the count stays at one first connect and two
    // attempts.
    advance(60);
    EXPECT_EQ(engine->connects, 3);
}

TEST_F(SocketManagerTest, UnlimitedReconnectionCountsDownFromMinusOne) {
    auto manager = makeManager();
    auto socket = joined(manager);
    EventRecorder events;
    events.attach(*socket);
    // With no limit set, the count starts at -1 and goes down by one per attempt. This close gives
    // -1, and the three failures below give -2, -3 and -4.
    engine->close("Ping timeout");
    for (int i = 0; i < 3; ++i) {
        engine->close("Connect timed out");
        advance(10);
    }
    EXPECT_EQ(events.itemsOf("reconnectAttempt"),
              (std::vector<SocketItems>{{std::int64_t{-1}}, {std::int64_t{-2}}, {std::int64_t{-3}}, {std::int64_t{-4}}}));
    // A drop while a reconnection runs starts no second chain of ticks.
    engine->open();
    // The rejoin ends the first series, so the next drop starts again at -1.
    engine->receive("0/control,");
    engine->close("Socket Disconnected");
    advance(10);
    // After the new drop come -1 at once and -2 on the tick, which makes 4 + 2 = 6 events in all.
    // A second chain of ticks would add more.
    EXPECT_EQ(events.itemsOf("reconnectAttempt").back(), (SocketItems{std::int64_t{-2}}));
    EXPECT_EQ(events.count("reconnectAttempt"), 6u);
}

TEST_F(SocketManagerTest, AcknowledgementEndsExactlyOnce) {
    auto manager = makeManager();
    auto socket = joined(manager);
    std::vector<std::pair<QVTAckOutcome, SocketItems>> calls;
    auto track = [&](QVTAckOutcome outcome, const SocketItems& items) { calls.emplace_back(outcome, items); };

    // Ids start at 0; an id handed out but never sent is used up.
    auto unsent = socket->emitWithAck("never", {});
    EXPECT_EQ(unsent.ackNumber(), 0);
    ASSERT_TRUE(socket->emitWithAck("e", {1}).timingOutAfter(30, track));
    EXPECT_EQ(engine->sent.back(), R"(2/control,1["e",1])");

    // An answer that comes while the socket is rejoining still counts.
    socket->setStatus(QVTSocketIOStatus::connecting);
    engine->receive(R"(3/control,1["ok"])");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(QVTAckOutcome::acknowledged, SocketItems{"ok"}));
    // The id was spent by the first answer, so neither this repeat nor the 30 s time-out may run
    // the callback again.
    engine->receive(R"(3/control,1["again"])");
    advance(30);
    EXPECT_EQ(calls.size(), 1u);

    // Without a time-out only an answer ends it.
    socket->setStatus(QVTSocketIOStatus::connected);
    // This takes id 2. A time of 0 means no time-out, so an hour passes without a call.
    socket->emitWithAck("quiet", {}).timingOutAfter(0, track);
    advance(3600);
    EXPECT_EQ(calls.size(), 1u);
    engine->receive(R"(3/control,2[])");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, QVTAckOutcome::acknowledged);
}

TEST_F(SocketManagerTest, EmitThatCannotLeaveEndsAtOnce) {
    auto manager = makeManager();
    auto socket = manager->socketForNamespace("/control");
    EventRecorder events;
    events.attach(*socket);
    std::vector<std::pair<QVTAckOutcome, SocketItems>> calls;
    std::vector<SocketItems> plain;

    // Not connected: nothing goes out, the callback runs on the next turn of the queue.
    EXPECT_TRUE(socket->emitWithAck("e", {}).timingOutAfter(30, [&](QVTAckOutcome o, const SocketItems& items) {
        calls.emplace_back(o, items);
    }));
    // The callback form without an outcome can tell a failure only by its items, which hold
    // kNoAck.
    EXPECT_TRUE(socket->emitWithAck("e", {}).timingOutAfter(30, [&](const SocketItems& items) { plain.push_back(items); }));
    // The callback must not run inside timingOutAfter(), so a caller can finish its own work
    // before hearing of the failure.
    EXPECT_TRUE(calls.empty());
    MainQueue::shared()->poll();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(QVTAckOutcome::notEmitted, SocketItems{kNoAck}));
    EXPECT_EQ(plain, (std::vector<SocketItems>{{kNoAck}}));
    EXPECT_EQ(events.itemsOf("error"), (std::vector<SocketItems>{{"Tried emitting when not connected"},
                                                                  {"Tried emitting when not connected"}}));

    // Connected, but the engine's session ended before the packet could go.
    socket = joined(manager);
    // The socket still counts as connected, so the emit reaches the engine, and only the dropped
    // callback tells that the packet did not leave.
    engine->dropWrites = true;
    socket->emitWithAck("e", {}).timingOutAfter(30, [&](QVTAckOutcome o, const SocketItems& items) {
        calls.emplace_back(o, items);
    });
    MainQueue::shared()->poll();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, QVTAckOutcome::notEmitted);
    // The failure must also cancel the 30 s time-out, or a second call would come here.
    advance(30);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(SocketManagerTest, BinaryPacketWithoutAttachmentsIsDeliveredAtOnce) {
    auto manager = makeManager();
    auto socket = joined(manager);
    std::vector<SocketItems> got;
    socket->on("b", [&](const SocketItems& items, const QVTSocketAckEmitter&) { got.push_back(items); });

    // 5 marks a binary event and the digit after it is the number of attachments. With 0 there is
    // nothing to wait for.
    engine->receive(R"(50-/control,["b","none"])");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (SocketItems{"none"}));
    // The next packet's attachment belongs to the next packet.
    engine->receive(R"(51-/control,["b",{"_placeholder":true,"num":0}])");
    // One attachment is announced, so the event is held back until the bytes arrive and take the
    // place of the placeholder with num 0.
    EXPECT_EQ(got.size(), 1u);
    engine->receiveBinary({0xCA, 0xFE});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], (SocketItems{SocketBytes{0xCA, 0xFE}}));
    // A packet left waiting would claim the attachment of a later one.
    EXPECT_TRUE(manager->waitingPackets().empty());
}

TEST_F(SocketManagerTest, MalformedPacketsLeaveTheConnectionUsable) {
    auto manager = makeManager();
    auto socket = joined(manager);
    std::vector<SocketItems> got;
    socket->on("ok", [&](const SocketItems& items, const QVTSocketAckEmitter&) { got.push_back(items); });
    testing::LogCapture logs;
    // In turn: an unknown packet type, an event whose data is an object and not an array, a
    // placeholder pointing past the one attachment announced, and a binary packet without a count.
    for (const char* bad : {"9", R"(2/control,{"x":1})", R"(51-/control,["ok",{"_placeholder":true,"num":3}])", "5-[]"})
        engine->receive(bad);
    engine->receiveBinary({1});
    // Four texts and one attachment give five logged errors.
    EXPECT_EQ(logs.errors().size(), 5u);
    engine->receive(R"(2/control,["ok",1])");
    // Only the valid event arrived. The broken binary packet used the same event name, so its
    // delivery would show up here as a second entry.
    EXPECT_EQ(got, (std::vector<SocketItems>{{1}}));
    EXPECT_EQ(manager->status(), QVTSocketIOStatus::connected);
}

TEST_F(SocketManagerTest, ConnectTimeOutHandler) {
    auto manager = makeManager();
    auto socket = manager->socketForNamespace("/control");
    EventRecorder events;
    events.attach(*socket);
    int handled = 0;
    // The limit covers the whole way to joining the namespace. The engine never opens here, so it
    // runs out.
    socket->connectWithTimeoutAfter(60, [&] { ++handled; });
    EXPECT_EQ(events.itemsOf("statusChange"), (std::vector<SocketItems>{{"connecting"}}));
    advance(60);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(socket->status(), QVTSocketIOStatus::disconnected);
    // The time-out is told through the handler alone; a socket that never joined sends no
    // disconnect event.
    EXPECT_EQ(events.count("disconnect"), 0u);

    // Joined in time: no handler call. Released meanwhile: the handler still runs.
    engine->open();
    socket->connectWithTimeoutAfter(60, [&] { ++handled; });
    // The server's echo arrives before the 60 s are over, so the count must still be 1 after them.
    engine->receive("0/control,");
    advance(60);
    EXPECT_EQ(handled, 1);
    auto other = manager->socketForNamespace("/chat");
    other->connectWithTimeoutAfter(60, [&] { ++handled; });
    // The manager forgets the socket and the test then drops its own pointer, so the pending
    // time-out must not depend on either to reach the handler.
    manager->removeSocket(*other);
    other.reset();
    advance(60);
    EXPECT_EQ(handled, 2);
}

TEST_F(SocketManagerTest, LeavingANamespaceKeepsTheConnection) {
    auto manager = makeManager();
    auto socket = joined(manager);
    EventRecorder events;
    events.attach(*socket);
    socket->disconnect();
    // 1 is the packet for leaving a namespace; the engine's own disconnect is not called, so other
    // namespaces could go on using the connection.
    EXPECT_EQ(engine->sent.back(), "1/control,");
    EXPECT_EQ(events.itemsOf("disconnect"), (std::vector<SocketItems>{{"Namespace leave"}}));
    EXPECT_TRUE(engine->disconnects.empty());
    EXPECT_EQ(manager->status(), QVTSocketIOStatus::connected);
    // Events for a namespace that is not joined reach nobody; error packets do.
    engine->receive(R"(2/control,["late"])");
    // 4 is an error packet. It still reaches the socket after the leave, while the event before it
    // is discarded.
    engine->receive(R"(4/control,"boom")");
    EXPECT_EQ(events.count("late"), 0u);
    EXPECT_EQ(events.itemsOf("error"), (std::vector<SocketItems>{{"boom"}}));

    // Only the manager's own disconnect closes the engine.
    manager->disconnect();
    EXPECT_EQ(engine->disconnects, (std::vector<std::string>{"Disconnect"}));
}

TEST_F(SocketManagerTest, HandlersAddedOrRemovedDuringDeliveryApplyFromTheNextEvent) {
    auto manager = makeManager();
    auto socket = joined(manager);
    std::vector<std::string> calls;
    // Registered first, so it also runs first; handlers run in the order they were added.
    socket->once("e", [&](const SocketItems&, const QVTSocketAckEmitter&) { calls.push_back("once"); });
    const auto id = socket->on("e", [&](const SocketItems&, const QVTSocketAckEmitter&) {
        calls.push_back("on");
        // Adds a handler while the event is being delivered. If delivery walked the live list,
        // "added" would already run for the first event.
        socket->on("e", [&](const SocketItems&, const QVTSocketAckEmitter&) { calls.push_back("added"); });
    });
    engine->receive(R"(2/control,["e"])");
    EXPECT_EQ(calls, (std::vector<std::string>{"once", "on"}));
    // Removes only the handler with this id, and the one it added stays. The once handler is
    // already gone, so the second event adds just "added".
    socket->offWithID(id);
    engine->receive(R"(2/control,["e"])");
    EXPECT_EQ(calls, (std::vector<std::string>{"once", "on", "added"}));
    // Removes by name, which takes away all that is left for the event.
    socket->off("e");
    socket->once("e", [&](const SocketItems&, const QVTSocketAckEmitter&) { calls.push_back("again"); });
    engine->receive(R"(2/control,["e"])");
    engine->receive(R"(2/control,["e"])");
    EXPECT_EQ(calls.back(), "again");
    // Three calls came before and "again" ran for only one of the two last events, which makes
    // four.
    EXPECT_EQ(calls.size(), 4u);
}

}  // namespace
}  // namespace qvt
