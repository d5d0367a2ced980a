/*
 * Runs the client manager against a socket.io server on the loopback interface and checks what
 * both ends saw. A typical test starts a server, joins a namespace through a manager, then emits
 * or tells the server what to do with a command, and pumps with runUntil until the client's
 * handlers or the server's event record show the result. Handlers write into locals captured by
 * reference, so those locals are read after pumping. Network progress takes real time, while
 * acknowledgement time-outs, pings and reconnect ticks move with advance(), so a test waits for
 * the traffic it depends on before it moves the clock.
 */
#include "LogCapture.h"
#include "SocketTestSupport.h"

#include <boost/json/parse.hpp>

#include <chrono>
#include <thread>

namespace qvt {
namespace {

namespace json = boost::json;
using testing::EventRecorder;
using testing::isEvent;
using testing::isType;
using testing::LogCapture;
using testing::ServerTest;
using testing::drainEngine;
using testing::text;

// Takes ints so that lists such as {0, 1, 2, 255} need no casts. Each value is cut to its low
// eight bits, so 256 would become 0. An empty list gives an empty buffer, which the binary test
// uses.
SocketBytes bytes(std::initializer_list<int> values) {
    SocketBytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// JSON has no type for bytes, so a buffer crosses the command channel as an object whose "_bytes"
// member holds base64. The same form serves in both directions: in arguments the server is told to
// emit, and in the arguments it records.
json::value wireBytes(const SocketBytes& b) { return json::object{{"_bytes", base64Encode(b)}}; }

// ---- behaviour both peers must show (socket.io 2.x, and 4.x speaking to revision-3 clients) ----

class BothPeers : public ServerTest, public ::testing::WithParamInterface<const char*> {};

// Each TEST_P runs once per name, and hands the name to startServer through GetParam().
INSTANTIATE_TEST_SUITE_P(Peers, BothPeers, ::testing::Values("v2", "v4"));

TEST_P(BothPeers, ForcedWebSocketHandshakeAndURL) {
    auto& server = startServer(GetParam());
    QVTSocketOptions options;
    // The values hold characters that would change the query if sent raw: the space must become
    // %20, + %2B, & %26 and = %3D. A bare & would end the value at "a+b", and a bare + can be
    // decoded as a space.
    options.connectParams = QVTSocketOptions::Pairs{{"room", "r 1"}, {"tok", "a+b&c=d"}};
    auto manager = makeManager(options);
    auto socket = join(manager, "/test");

    const std::string base = "ws://127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(manager->engine()->urlWebSocket(), base + "/socket.io/?transport=websocket&room=r%201&tok=a%2Bb%26c%3Dd");
    EXPECT_EQ(manager->engine()->socketPath(), "/socket.io/");
    // Read without pumping, so it relies on the server having recorded the connection by the time
    // join returns.
    const auto connection = server.lastEvent(isType("connection")).value();
    EXPECT_EQ(connection.at("transport"), "websocket");
    const auto& query = connection.at("query").as_object();
    EXPECT_EQ(query.at("transport"), "websocket");
    EXPECT_EQ(query.at("room"), "r 1");
    EXPECT_EQ(query.at("tok"), "a+b&c=d");
    // A sid in the query would mean the WebSocket took over a session opened by polling; here the
    // WebSocket opens the session itself.
    EXPECT_EQ(query.if_contains("sid"), nullptr);
    const std::string sid = manager->engine()->sid();
    EXPECT_FALSE(sid.empty());
    // A namespace's id is its name, "#" and the engine's id, so engine id "abc" gives "/test#abc".
    // The default namespace uses the engine's id as it is.
    EXPECT_EQ(socket->sid(), "/test#" + sid);
    EXPECT_EQ(manager->defaultSocket()->sid(), sid);
}

TEST_P(BothPeers, EventsAndAcknowledgementsBothWays) {
    auto& server = startServer(GetParam());
    auto manager = makeManager();
    auto socket = join(manager, "/test");

    // Client to server, answered.
    std::vector<std::pair<QVTAckOutcome, SocketItems>> answers;
    // The two-argument callback also gets the outcome, which tells an answer from a time-out
    // without looking into the items.
    ASSERT_TRUE(socket->emitWithAck("hello", {SocketMap{{"n", 1}}, "two"})
                    .timingOutAfter(30, [&](QVTAckOutcome outcome, const SocketItems& items) {
                        answers.emplace_back(outcome, items);
                    }));
    ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers[0].first, QVTAckOutcome::acknowledged);
    // In its normal mode the server answers with the arguments it got, so the answer must equal
    // what was sent.
    EXPECT_EQ(answers[0].second, (SocketItems{SocketMap{{"n", 1}}, "two"}));
    // The client having its answer does not prove that the record of the event can be read yet, so
    // this is waited for separately.
    ASSERT_TRUE(runUntil([&] { return server.countEvents(isEvent("hello")) == 1; }));
    const auto seen = server.lastEvent(isEvent("hello")).value();
    EXPECT_EQ(seen.at("nsp"), "/test");
    EXPECT_EQ(seen.at("args"), json::parse(R"([{"n":1},"two"])"));
    EXPECT_EQ(seen.at("ack"), true);

    // Without acknowledgement.
    socket->emit("plain", {1});
    ASSERT_TRUE(runUntil([&] { return server.countEvents(isEvent("plain")) == 1; }));
    EXPECT_EQ(server.lastEvent(isEvent("plain"))->at("ack"), false);

    // Server to client, and the client's answer back.
    std::vector<SocketItems> received;
    // Registered before the command is sent, so the event cannot arrive while nobody listens.
    socket->on("question", [&](const SocketItems& items, const QVTSocketAckEmitter& ack) {
        received.push_back(items);
        EXPECT_TRUE(ack.expected());
        // Puts the received item into the answer, so 42 in the question gives ["answer",42] at the
        // server. That ties the answer to this very question.
        ack.with({"answer", items.at(0)});
    });
    const auto reply = server.command({{"cmd", "emit"}, {"nsp", "/test"}, {"event", "question"},
                                       {"args", json::array{42}}, {"ack", true}});
    ASSERT_TRUE(runUntil([&] { return server.countEvents(isType("ackAnswer")) == 1; }));
    // Needs no wait of its own: the server can record the answer only after the handler has stored
    // the items.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (SocketItems{42}));
    EXPECT_EQ(server.lastEvent(isType("ackAnswer"))->at("args"), json::parse(R"(["answer",42])"));
    EXPECT_EQ(reply.at("count"), 1);
}

TEST_P(BothPeers, BinaryEventsBothWays) {
    auto& server = startServer(GetParam());
    auto manager = makeManager();
    auto socket = join(manager, "/test");

    // Buffers sit at two depths, one directly in a map and one in an array beside a string, so
    // each must be put back at its own place. The bytes 0 and 255 would not survive being handled
    // as text.
    const SocketItems sent = {SocketMap{{"name", "pic"}, {"data", bytes({0, 1, 2, 255})},
                                        {"parts", SocketItems{bytes({9}), "x"}}}};
    std::vector<SocketItems> answers;
    socket->emitWithAck("upload", sent).timingOutAfter(30, [&](const SocketItems& items) { answers.push_back(items); });
    ASSERT_TRUE(runUntil([&] { return !answers.empty() && server.countEvents(isEvent("upload")) == 1; }));
    const auto seen = server.lastEvent(isEvent("upload")).value();
    EXPECT_EQ(seen.at("args"), (json::array{json::object{{"name", "pic"}, {"data", wireBytes(bytes({0, 1, 2, 255}))},
                                                         {"parts", json::array{wireBytes(bytes({9})), "x"}}}}));
    // The echo comes back as a binary acknowledgement with the buffers in place.
    EXPECT_EQ(answers[0], sent);

    std::vector<SocketItems> received;
    socket->on("frame", [&](const SocketItems& items, const QVTSocketAckEmitter&) { received.push_back(items); });
    // Three buffers, the middle one empty. The empty one still holds a place among the
    // attachments: if it were lost, the {3} buffer would land in the wrong slot or the packet
    // would stay incomplete.
    server.command({{"cmd", "emit"}, {"nsp", "/test"}, {"event", "frame"},
                    {"args", json::array{json::object{{"img", wireBytes(bytes({7, 8}))},
                                                      {"list", json::array{1, wireBytes(bytes({})), wireBytes(bytes({3}))}}}}}});
    ASSERT_TRUE(runUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0], (SocketItems{SocketMap{{"img", bytes({7, 8})}, {"list", SocketItems{1, bytes({}), bytes({3})}}}}));
    // Once its last buffer is in, a binary packet must leave the waiting list; one left behind
    // could take up the buffers of a later packet.
    EXPECT_TRUE(manager->waitingPackets().empty());
}

// A burst far larger than one read, and messages larger than one read: all arrive, whole, in order.
TEST_P(BothPeers, BurstsAndLargeMessagesArriveWholeAndInOrder) {
    auto& server = startServer(GetParam());
    auto manager = makeManager();
    auto socket = join(manager, "/test");

    constexpr std::size_t kCount = 5000;
    std::vector<std::int64_t> indexes;
    std::size_t otherTexts = 0;
    const std::string text(300, 'f');
    socket->on("stream", [&](const SocketItems& items, const QVTSocketAckEmitter&) {
        const auto& message = items.at(0).json();
        // Handlers run while runUntil pumps, so the index is stored first and checked after the
        // bursts, where a mismatch can stop the test.
        indexes.push_back(message.at("msg_index").as_int64());
        // Received bytes go through reused buffers: nothing of one message may show in another.
        const std::string uuid(message.at("msg_uuid").as_string());
        // The uuid must end in a dash and the message's own index, such as "-7" for index 7. The
        // dash matters: without it a uuid ending in 17 would pass for 7.
        const std::string index = "-" + std::to_string(indexes.back());
        // The length is tested before the subtraction, because uuid.size() - index.size() would
        // wrap round for a shorter uuid and make compare throw. Mismatches are counted, not
        // reported one by one, as there could be thousands.
        if (message.at("text").as_string() != text || uuid.size() < index.size() ||
            uuid.compare(uuid.size() - index.size(), index.size(), index) != 0)
            ++otherTexts;
    });
    const json::value filler = json::object{{"text", text}};
    // Two bursts: the second goes through the buffers the first one left.
    for (int burst = 0; burst < 2; ++burst) {
        socket->emit("bench_burst", {SocketValue(json::value{{"count", static_cast<std::int64_t>(kCount)}, {"payload", filler}})});
        // The vector is not cleared between bursts, so the target is 5000 after the first and
        // 10000 after the second.
        ASSERT_TRUE(runUntil([&] { return indexes.size() == kCount * (burst + 1); }));
    }
    // Indexes run from 0 to 63 over and over, and start again with each burst. At i = 4999 the
    // expected value is 4999 % 64 = 7; at i = 5000 the first modulo brings it back to 0, where
    // 5000 % 64 alone would give 8.
    for (std::size_t i = 0; i < 2 * kCount; ++i) ASSERT_EQ(indexes[i], static_cast<std::int64_t>(i % kCount % 64)) << i;
    EXPECT_EQ(otherTexts, 0u);

    std::vector<std::string> texts;
    socket->on("large", [&](const SocketItems& items, const QVTSocketAckEmitter&) {
        texts.emplace_back(items.at(0).json().as_string());
    });
    // The shorter message goes between two longer ones, so a stale length or leftover bytes in a
    // reused buffer would show as L's among the M's. Both sizes exceed 65535 bytes, so a single
    // frame carrying one needs the long form of the WebSocket length field.
    const std::string large(200 * 1024, 'L'), middle(70 * 1024, 'M');
    for (const auto* t : {&large, &middle, &large})
        server.command({{"cmd", "emit"}, {"nsp", "/test"}, {"event", "large"}, {"args", json::array{json::string(*t)}}});
    ASSERT_TRUE(runUntil([&] { return texts.size() == 3; }));
    EXPECT_EQ(texts, (std::vector<std::string>{large, middle, large}));
}

TEST_P(BothPeers, ServerSideNamespaceDisconnect) {
    auto& server = startServer(GetParam());
    auto manager = makeManager();
    auto control = join(manager, "/test");
    auto chat = join(manager, "/echo");
    EventRecorder events;
    // Attached after the join, so the events of the first connect are not in the record.
    events.attach(*control);

    server.command({{"cmd", "disconnect"}, {"nsp", "/test"}});
    ASSERT_TRUE(runUntil([&] { return control->status() == QVTSocketIOStatus::disconnected; }));
    ASSERT_EQ(events.itemsOf("disconnect").size(), 1u);
    EXPECT_EQ(events.itemsOf("disconnect")[0], (SocketItems{"Got Disconnect"}));
    // The connection and the other namespace carry on.
    EXPECT_EQ(manager->status(), QVTSocketIOStatus::connected);
    std::vector<SocketItems> answers;
    // A full round trip on the other namespace shows that the connection still carries traffic
    // both ways, which the manager's status alone would not.
    chat->emitWithAck("still", {1}).timingOutAfter(30, [&](const SocketItems& items) { answers.push_back(items); });
    ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers[0], (SocketItems{1}));
}

// Namespace connects asked before the open, and after the open reached the engine but not yet the
// handle queue, leave from the engine: the server sees both while the handle queue is never run, and
// neither is sent a second time once the manager hears of the open.
TEST_P(BothPeers, NamespaceConnectsLeaveWithTheOpenWithoutTheHandleQueue) {
    auto& server = startServer(GetParam());
    auto manager = makeManager();
    // Counts the server's connection records for one namespace. It serves first as a wait
    // condition and at the end as the check that no connect was sent twice.
    auto connections = [&](const std::string& nsp) {
        return server.countEvents([&](const json::object& o) { return isType("connection")(o) && o.at("nsp").as_string() == nsp; });
    };
    // Real time only, and the main (handle) queue left alone.
    auto seenByServer = [&](const std::string& nsp) {
        // runUntil would not do here, since it lets the main queue run and the manager would hear
        // of the open. This sleeps between looks at the server's record instead, and gives up
        // after 30 seconds so that a failure does not hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (connections(nsp) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    };

    auto before = manager->socketForNamespace("/test");
    before->connect();
    ASSERT_TRUE(seenByServer("/test"));
    // The server has the namespace while both statuses still say connecting, which shows that the
    // connect left without the main queue's help.
    EXPECT_EQ(manager->status(), QVTSocketIOStatus::connecting);
    EXPECT_EQ(before->status(), QVTSocketIOStatus::connecting);

    // The engine is open now (the server connected the namespace); the manager has not heard of it.
    auto after = manager->socketForNamespace("/echo");
    after->connect();
    ASSERT_TRUE(seenByServer("/echo"));
    EXPECT_EQ(manager->status(), QVTSocketIOStatus::connecting);

    // The main queue runs here for the first time since the connects, so the manager now learns of
    // the open and of both joins.
    ASSERT_TRUE(runUntil([&] {
        return before->status() == QVTSocketIOStatus::connected && after->status() == QVTSocketIOStatus::connected;
    }));
    // Each namespace answers on one connection; a second connect would show as a second one.
    for (auto& socket : {before, after}) {
        std::vector<SocketItems> answers;
        socket->emitWithAck("ping-back", {2}).timingOutAfter(30, [&](const SocketItems& items) { answers.push_back(items); });
        ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
        EXPECT_EQ(answers[0], (SocketItems{2}));
    }
    // Counted after both round trips, so a repeated connect sent ahead of those emits has had its
    // chance to show.
    EXPECT_EQ(connections("/test"), 1u);
    EXPECT_EQ(connections("/echo"), 1u);
}

TEST_P(BothPeers, NamespaceErrorPacketsReachErrorHandlers) {
    auto& server = startServer(GetParam());
    auto manager = makeManager();
    auto control = join(manager, "/test");
    EventRecorder controlEvents;
    controlEvents.attach(*control);

    // The payload is a bare string, and it must reach the "error" handler as the single item,
    // unwrapped.
    server.command({{"cmd", "nspError"}, {"nsp", "/test"}, {"data", "Not authorized"}});
    ASSERT_TRUE(runUntil([&] { return controlEvents.count("error") == 1; }));
    EXPECT_EQ(controlEvents.itemsOf("error")[0], (SocketItems{"Not authorized"}));

    // A namespace the server does not serve answers with an error packet, whatever the peer.
    auto nowhere = manager->socketForNamespace("/nowhere");
    EventRecorder nowhereEvents;
    nowhereEvents.attach(*nowhere);
    nowhere->connect();
    ASSERT_TRUE(runUntil([&] { return nowhereEvents.count("error") == 1; }));
    const SocketValue data = nowhereEvents.itemsOf("error")[0].at(0);
    // The error data comes either as an object with a "message" member or as the bare text. Both
    // forms are accepted so that one check holds for either peer.
    const std::string message = data.isJSON() && data.json().is_object() ? text(data.json().at("message")) : text(data);
    EXPECT_EQ(message, "Invalid namespace");
    // Leaves open which other status the refused namespace ends in; what counts is that it is not
    // connected and that the joined one is untouched.
    EXPECT_NE(nowhere->status(), QVTSocketIOStatus::connected);
    EXPECT_EQ(control->status(), QVTSocketIOStatus::connected);
}

TEST_P(BothPeers, PollingTransportCarriesEventsAcksAndBinary) {
    auto& server = startServer(GetParam());
    QVTSocketOptions options;
    options.forcePolling = true;
    auto manager = makeManager(options);
    auto socket = join(manager, "/test");
    EXPECT_EQ(server.lastEvent(isType("connection"))->at("transport"), "polling");
    EXPECT_TRUE(manager->engine()->polling());

    std::vector<SocketItems> answers;
    // Text and a buffer travel together, so the binary path is exercised over HTTP requests as
    // well as over WebSocket frames.
    socket->emitWithAck("hello", {"polled", bytes({1, 2, 3})}).timingOutAfter(30, [&](const SocketItems& items) {
        answers.push_back(items);
    });
    ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers[0], (SocketItems{"polled", bytes({1, 2, 3})}));

    std::vector<SocketItems> received;
    socket->on("news", [&](const SocketItems& items, const QVTSocketAckEmitter&) { received.push_back(items); });
    // These two characters are 6 bytes in UTF-8, 3 units in UTF-16 and 2 code points. Revision-3
    // text payloads put a character count before each packet, so counting in the wrong unit would
    // cut the packet in the wrong place.
    server.command({{"cmd", "emit"}, {"nsp", "/test"}, {"event", "news"}, {"args", json::array{"é😀", 2}}});
    ASSERT_TRUE(runUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0], (SocketItems{"é😀", 2}));
}

TEST_P(BothPeers, PollingSessionUpgradesToWebSocket) {
    auto& server = startServer(GetParam());
    QVTSocketOptions options;
    // With both flags off the engine opens by polling and then tries to move the session to a
    // WebSocket.
    options.forceWebsockets = false;
    options.forcePolling = false;
    LogCapture logs;
    auto manager = QVTSocketManager::make(server.url(), options);
    // This manager does not come from makeManager, so it is added to the fixture's list by hand.
    managers_.push_back(manager);
    auto socket = join(manager, "/test");
    // Both ends must have switched: the server has recorded the upgrade and the engine has left
    // polling. The lambda that gathers logs and events runs only on failure, as the assertion
    // macro evaluates its message only then.
    ASSERT_TRUE(runUntil([&] { return server.countEvents(isType("upgrade")) >= 1 && !manager->engine()->polling(); })) << [&] {
        std::string all;
        for (const auto& l : logs.all()) all += l + "\n";
        for (const auto& e : server.events()) all += boost::json::serialize(e) + "\n";
        return all;
    }();

    std::vector<SocketItems> answers;
    socket->emitWithAck("after", {"upgrade"}).timingOutAfter(30, [&](const SocketItems& items) { answers.push_back(items); });
    ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers[0], (SocketItems{"upgrade"}));
    // Prints the same record for a failure after the upgrade, where the message of the wait above
    // no longer helps.
    if (HasFailure()) {
        for (const auto& l : logs.all()) std::fprintf(stderr, "%s\n", l.c_str());
        for (const auto& e : server.events()) std::fprintf(stderr, "%s\n", boost::json::serialize(e).c_str());
    }
}

// Writes leave by three roads: queued on the engine queue (polling, probing), straight from the
// writer's thread once the WebSocket carries the session, and queued in the WebSocket behind a
// large frame the socket could not take at once. Whatever the road, they arrive whole and in order.
TEST_P(BothPeers, EmitsKeepTheirOrderAcrossTheUpgradeAndBehindLargeFrames) {
    auto& server = startServer(GetParam());
    QVTSocketOptions options;
    options.forceWebsockets = false;
    options.forcePolling = false;
    auto manager = QVTSocketManager::make(server.url(), options);
    managers_.push_back(manager);
    auto socket = join(manager, "/test");

    std::vector<std::size_t> sizes;
    // The number sent is taken before push_back, so it equals the event's index in sizes. The
    // server's record can then be checked for both order and length.
    auto emitOne = [&](std::size_t size) {
        socket->emit("seq", {static_cast<std::int64_t>(sizes.size()), std::string(size, 'x')});
        sizes.push_back(size);
    };
    // Emitting on while the engine upgrades, so some writes still wait on its queue when the
    // WebSocket takes over.
    while (manager->engine()->polling() && sizes.size() < 2000) {
        emitOne(8);
        // Lets the main queue run between emits without waiting, so the upgrade moves on while
        // writes keep coming.
        MainQueue::shared()->poll();
    }
    // The loop may also have ended at its cap of 2000 events, with the upgrade still under way, so
    // the switch is awaited before the large frames are sent.
    ASSERT_TRUE(runUntil([&] { return !manager->engine()->polling(); }));
    // Each fourth event is 300 KiB, at i = 3, 7, up to 47, which makes 12 large ones. All but the
    // last have small events right behind them, and these must not overtake.
    for (int i = 0; i < 48; ++i) emitOne(i % 4 == 3 ? 300 * 1024 : 8);

    ASSERT_TRUE(runUntil([&] { return server.countEvents(isEvent("seq")) == sizes.size(); }));
    std::size_t at = 0;
    for (const auto& event : server.events()) {
        // The record also holds connections and upgrades, so "at" advances for "seq" events alone
        // and stays in step with sizes.
        if (!isEvent("seq")(event)) continue;
        const auto& args = event.at("args").as_array();
        // Stops at the first event out of order, since one gap would shift all that follow.
        ASSERT_EQ(args.at(0), static_cast<std::int64_t>(at)) << "event " << at << " of " << sizes.size();
        ASSERT_EQ(args.at(1).as_string().size(), sizes[at]) << at;
        ++at;
    }
}

// ---- acknowledgements on the manual clock ----

class SocketIOServer : public ServerTest {};

TEST_F(SocketIOServer, AcknowledgementAfterTheTimeOutIsIgnored) {
    auto& server = startServer();
    auto manager = makeManager();
    auto socket = join(manager, "/test");
    server.command({{"cmd", "ackMode"}, {"mode", "withhold"}});

    std::vector<SocketItems> calls;
    socket->emitWithAck("slow", {1}).timingOutAfter(30, [&](const SocketItems& items) { calls.push_back(items); });
    // Waits until the server holds the event before the clock moves, so the late answer below has
    // something to answer.
    ASSERT_TRUE(runUntil([&] { return server.countEvents(isEvent("slow")) == 1; }));
    // Just short of the limit nothing may fire; the next step reaches 30 seconds and must end the
    // call once, with kNoAck in place of an answer.
    advance(29.9);
    EXPECT_TRUE(calls.empty());
    advance(0.1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (SocketItems{kNoAck}));

    // The late answer arrives, then a fresh round trip proves it has been read.
    EXPECT_EQ(server.command({{"cmd", "answerWithheld"}, {"items", json::array{"late"}}}).at("count"), 1);
    // Must come before the next emit, or the fresh acknowledgement would be withheld as well.
    server.command({{"cmd", "ackMode"}, {"mode", "echo"}});
    std::vector<SocketItems> fresh;
    socket->emitWithAck("fresh", {2}).timingOutAfter(30, [&](const SocketItems& items) { fresh.push_back(items); });
    ASSERT_TRUE(runUntil([&] { return !fresh.empty(); }));
    // The fresh answer was sent after the late one on the same connection, so the late one has
    // been handled by now and still has not called the callback again.
    EXPECT_EQ(calls.size(), 1u);
    // Neither the timed-out handler nor the answered one may stay registered.
    EXPECT_EQ(socket->ackHandlers().count(), 0u);
}

// An address is connected to at once, a name through the lookup: both reach the server.
TEST_F(SocketIOServer, ServerNamedByAddressOrByHostName) {
    auto& server = startServer();
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        QVTSocketOptions options;
        options.forceWebsockets = true;
        auto manager = QVTSocketManager::make("http://" + std::string(host) + ":" + std::to_string(server.port()), options);
        managers_.push_back(manager);
        auto socket = join(manager, "/test");
        std::vector<SocketItems> answers;
        socket->emitWithAck("named", {host}).timingOutAfter(30, [&](const SocketItems& items) { answers.push_back(items); });
        ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
        EXPECT_EQ(answers[0], (SocketItems{host}));
    }
}

// ---- heartbeat, dead peers and reconnection ----

// The peer drops a session that sent nothing for interval + time-out of REAL time, while our side
// pings on the manual clock. Long values keep the peer from ever doing so on a loaded machine; a
// time-out shorter than the interval still makes our side give up after one unanswered ping.
constexpr int kSlowPingInterval = 100000;
constexpr int kSlowPingTimeout = 50000;
// The server is given milliseconds while advance() takes seconds: 100000 becomes 100.0.
constexpr TimeInterval kPingEvery = kSlowPingInterval / 1000.0;

TEST_F(SocketIOServer, HeartbeatKeepsTheSessionAndAPausedServerIsNoticed) {
    auto& server = startServer("v2", kSlowPingInterval, kSlowPingTimeout);
    auto manager = makeManager();
    auto socket = join(manager, "/test");
    EventRecorder events;
    events.attach(*socket);
    EXPECT_EQ(manager->engine()->sid().empty(), false);

    // Several intervals pass; the pongs keep the session up.
    for (int i = 1; i <= 3; ++i) {
        advance(kPingEvery);
        // Each pong must be in before the clock moves again. One step is 100 seconds, longer than
        // the 50-second time-out, so stepping on with a ping unanswered would make a live server
        // look dead.
        ASSERT_TRUE(runUntil([&] { return events.count("pong") >= static_cast<std::size_t>(i); }));
    }
    EXPECT_EQ(events.count("ping"), 3u);
    EXPECT_EQ(events.count("reconnect"), 0u);

    // The server stops answering: dead once no pong came within the interval plus the time-out.
    server.pause();
    advance(kPingEvery);  // ping goes out, no pong comes
    // Stops at 49.5 seconds after the ping. Polling then runs anything already queued, so a
    // time-out that came too early would show in the next check.
    advance(kSlowPingTimeout / 1000.0 - 0.5);
    MainQueue::shared()->poll();
    EXPECT_EQ(events.count("reconnect"), 0u);
    // Completes the 50 seconds, 150 after the last answered ping was sent.
    advance(0.5);
    ASSERT_TRUE(runUntil([&] { return events.count("reconnect") == 1; }));
    EXPECT_EQ(events.itemsOf("reconnect")[0], (SocketItems{"Ping timeout"}));
    EXPECT_EQ(socket->status(), QVTSocketIOStatus::connecting);
    ASSERT_EQ(events.itemsOf("reconnectAttempt").size(), 1u);
    // The item is negative and goes down by one with each attempt: -1 for the first, then -2, -3.
    EXPECT_EQ(events.itemsOf("reconnectAttempt")[0], (SocketItems{std::int64_t{-1}}));

    // Back again: the first attempt, already under way, gets through without waiting an interval.
    server.resume();
    ASSERT_TRUE(runUntil([&] { return socket->status() == QVTSocketIOStatus::connected; }));
    EXPECT_EQ(events.count("reconnectAttempt"), 1u);
    // The recorder was attached after the first join, so this one connect is the rejoin.
    EXPECT_EQ(events.count("connect"), 1u);
    EXPECT_FALSE(manager->reconnecting());
}

TEST_F(SocketIOServer, HungHandshakeDuringReconnectionTimesOut) {
    auto& server = startServer("v2", kSlowPingInterval, kSlowPingTimeout);
    auto manager = makeManager();
    auto socket = join(manager, "/test");
    EventRecorder events;
    events.attach(*socket);

    server.pause();
    advance(kPingEvery);
    // The ping has only just gone out, so one missed interval alone must not count as a dead peer.
    EXPECT_EQ(events.count("reconnect"), 0u);
    advance(kSlowPingTimeout / 1000.0);
    ASSERT_TRUE(runUntil([&] { return events.count("reconnectAttempt") == 1; }));
    EXPECT_EQ(events.itemsOf("reconnect"), (std::vector<SocketItems>{{"Ping timeout"}}));
    // Lets the engine's queued work finish before the clock moves, so that the attempt's connect
    // time-out counts from here. The half-second checks below depend on that starting point.
    drainEngine(*manager);
    // The attempt's WebSocket handshake hangs on the paused server until the connect time-out.
    advance(QVTSocketEngine::kDefaultConnectTimeout - 0.5);
    // Runs queued work half a second before the limit, to catch an error raised too soon.
    MainQueue::shared()->poll();
    EXPECT_EQ(events.count("error"), 0u);
    advance(0.5);
    ASSERT_TRUE(runUntil([&] { return events.count("error") == 1; }));
    EXPECT_EQ(events.itemsOf("error")[0], (SocketItems{"Connect timed out"}));
    EXPECT_EQ(manager->status(), QVTSocketIOStatus::notConnected);

    // The next tick starts a fresh attempt, which gets through once the server is back.
    advance(static_cast<TimeInterval>(manager->reconnectWait()) - QVTSocketEngine::kDefaultConnectTimeout);
    EXPECT_EQ(events.itemsOf("reconnectAttempt"), (std::vector<SocketItems>{{std::int64_t{-1}}, {std::int64_t{-2}}}));
    // The second attempt gets under way while the server is still paused, so the resumed server
    // answers that attempt and no third one is needed.
    drainEngine(*manager);
    server.resume();
    ASSERT_TRUE(runUntil([&] { return socket->status() == QVTSocketIOStatus::connected; }));
    EXPECT_EQ(events.count("reconnectAttempt"), 2u);
}

TEST_F(SocketIOServer, ReleasedWhileTrafficFlowsClosesWithTheHandshake) {
    for (const char* engine : {"v2", "v4"}) {
        SCOPED_TRACE(engine);
        auto& server = startServer(engine);
        auto manager = makeManager();
        auto socket = join(manager, "/test");
        std::size_t received = 0;
        socket->on("stream", [&](const SocketItems&, const QVTSocketAckEmitter&) { ++received; });
        // Far more messages than the 100 waited for below, so the release comes while the server
        // is still sending.
        socket->emit("bench_burst", {SocketValue(boost::json::value{{"count", 200000}})});
        // Tested with >= because one round of pumping may deliver several messages and step over
        // 100.
        ASSERT_TRUE(runUntil([&] { return received >= 100; }));
        // Let go of everything in the middle of the burst.
        socket.reset();
        // The test and the fixture's list both hold the manager, so it can go away only once both
        // references are dropped.
        manager.reset();
        managers_.clear();
        MainQueue::shared()->poll();
        ASSERT_TRUE(runUntil([&] {
            return server.countEvents([](const boost::json::object& o) {
                       return isType("disconnect")(o) && o.at("nsp") == "/test";
                   }) == 1;
        }));
        for (const auto& e : server.events()) {
            if (!isType("disconnect")(e)) continue;
            // The server gives this reason when the connection was closed. A client that merely
            // fell silent would be reported as a ping time-out, and a broken connection as a
            // transport error.
            EXPECT_EQ(e.at("reason"), "transport close") << boost::json::serialize(e);
        }
    }
}

TEST_F(SocketIOServer, RestartedServerIsRejoinedOnEveryNamespace) {
    auto& server = startServer();
    auto manager = makeManager();
    auto control = join(manager, "/test");
    auto chat = join(manager, "/echo");
    EventRecorder controlEvents, chatEvents;
    controlEvents.attach(*control);
    chatEvents.attach(*chat);

    server.kill();
    ASSERT_TRUE(runUntil([&] { return controlEvents.count("reconnectAttempt") == 1; }));
    // One lost connection is reported once on each namespace that was joined through it.
    EXPECT_EQ(controlEvents.count("reconnect"), 1u);
    EXPECT_EQ(chatEvents.count("reconnect"), 1u);
    // Attempts against a closed port fail at once; each tick makes one more.
    for (int i = 2; i <= 3; ++i) {
        // The running attempt must have failed before the clock moves, so that the tick finds the
        // manager idle and starts a new one.
        ASSERT_TRUE(runUntil([&] { return manager->status() == QVTSocketIOStatus::notConnected; }));
        advance(10);
        // Checked without pumping: the tick reports its attempt within advance() itself.
        ASSERT_EQ(controlEvents.count("reconnectAttempt"), static_cast<std::size_t>(i));
    }
    // The third attempt has to fail before the restart; otherwise it might get through, and the
    // count of four below would not hold.
    ASSERT_TRUE(runUntil([&] { return manager->status() == QVTSocketIOStatus::notConnected; }));
    server.restart();
    advance(10);
    ASSERT_TRUE(runUntil([&] {
        return control->status() == QVTSocketIOStatus::connected && chat->status() == QVTSocketIOStatus::connected;
    }, 20));
    // Attempt -1 follows the kill, -2 and -3 come from the loop, and -4 is the one made after the
    // restart.
    EXPECT_EQ(controlEvents.itemsOf("reconnectAttempt"),
              (std::vector<SocketItems>{{std::int64_t{-1}}, {std::int64_t{-2}}, {std::int64_t{-3}}, {std::int64_t{-4}}}));
    EXPECT_EQ(controlEvents.count("connect"), 1u);
    EXPECT_EQ(chatEvents.count("connect"), 1u);
    // A successful reconnect sets the count back, so a later loss starts again from the first
    // attempt.
    EXPECT_EQ(manager->currentReconnectAttempt(), 0);
    // The restarted server saw both namespaces join again.
    for (const char* nsp : {"/test", "/echo"}) {
        EXPECT_TRUE(runUntil([&] {
            // Two in all: the join before the kill and the one after the restart, as the server's
            // record goes on across both.
            return server.countEvents([&](const json::object& o) { return isType("connection")(o) && o.at("nsp") == nsp; }) == 2;
        })) << nsp;
    }

    // A round trip shows that the rejoined namespace carries traffic, not just that its status
    // says so.
    std::vector<SocketItems> answers;
    control->emitWithAck("back", {1}).timingOutAfter(30, [&](const SocketItems& items) { answers.push_back(items); });
    ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
}

// ---- safety ----

TEST_F(SocketIOServer, CredentialsNeverReachTheLog) {
    for (const bool polling : {false, true}) {
        auto& server = startServer();
        LogCapture logs;
        QVTSocketOptions options;
        options.forcePolling = polling;
        options.forceWebsockets = !polling;
        // This value travels in the URL, while the two below travel in an event's payload, so both
        // the connection's and the events' log lines are put to the test.
        options.connectParams = QVTSocketOptions::Pairs{{"token", "URL-TOKEN-777"}};
        auto manager = makeManager(options);
        auto socket = join(manager, "/test");
        std::vector<SocketItems> answers;
        socket->emitWithAck("authenticate", {SocketMap{{"room", "r1"}, {"token", "SECRET-TOKEN-123"}, {"code", "C0DE-456"}}})
            .timingOutAfter(60, [&](const SocketItems& items) { answers.push_back(items); });
        ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
        // The server echoed the credentials back, so they passed through both directions.
        ASSERT_EQ(answers[0].size(), 1u) << describeItems(answers[0]);
        ASSERT_TRUE(answers[0][0].isJSON() && answers[0][0].json().is_object()) << describeItems(answers[0]);
        ASSERT_TRUE(answers[0][0].json().as_object().contains("token")) << describeItems(answers[0]);
        EXPECT_EQ(text(answers[0][0].json().at("token")), "SECRET-TOKEN-123");
        // These two checks come first for a reason: with an empty log the search below would pass
        // without proving anything. The emit must be logged, with its values replaced.
        EXPECT_TRUE(logs.anyContains("Emitting: ")) << "polling " << polling;
        EXPECT_TRUE(logs.anyContains("<redacted>")) << "polling " << polling;
        for (const auto& line : logs.all()) {
            EXPECT_EQ(line.find("SECRET-TOKEN-123"), std::string::npos) << line;
            EXPECT_EQ(line.find("C0DE-456"), std::string::npos) << line;
            EXPECT_EQ(line.find("URL-TOKEN-777"), std::string::npos) << line;
        }
        // Lets go of the client before the server is killed, so no reconnection starts and the
        // next round begins afresh.
        socket.reset();
        manager.reset();
        managers_.clear();
        MainQueue::shared()->poll();
        server.kill();
    }
}

// Closing at any moment never hangs and ends every pending acknowledgement exactly once.
TEST_F(SocketIOServer, ClosingAtAnyMoment) {
    enum class Moment { connecting, midHandshake, reconnecting, acksPending };
    for (const auto moment : {Moment::connecting, Moment::midHandshake, Moment::reconnecting, Moment::acksPending}) {
        // Each moment is tried twice: ended by disconnect(), and by dropping the references to the
        // manager.
        for (const bool release : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "moment " << static_cast<int>(moment) << " release " << release);
            auto& server = startServer();
            // With answers withheld, an acknowledgement cannot be settled by the server, so an
            // outcome recorded below comes from the client's side.
            server.command({{"cmd", "ackMode"}, {"mode", "withhold"}});
            auto manager = makeManager();
            // Taken without joining, so the recorder is in place before connect(). The disconnect
            // count below also holds for the joined cases only because join hands back this same
            // socket.
            auto socket = manager->socketForNamespace("/test");
            EventRecorder events;
            events.attach(*socket);
            std::vector<QVTAckOutcome> outcomes;
            auto track = [&](QVTAckOutcome o, const SocketItems&) { outcomes.push_back(o); };
            std::size_t expected = 0;

            switch (moment) {
            case Moment::connecting:
                // Nothing is pumped between this and the close, so the close meets a connect that
                // has only just been asked for.
                socket->connect();
                break;
            case Moment::midHandshake:
                // Paused before the connect, so the handshake cannot complete before the close.
                server.pause();
                socket->connect();
                break;
            case Moment::reconnecting:
                socket = join(manager, "/test");
                // A limit of 0 means no time-out, so the clock will not end this one.
                socket->emitWithAck("x", {}).timingOutAfter(0, track);
                ++expected;
                server.kill();
                ASSERT_TRUE(runUntil([&] { return manager->reconnecting(); }));
                break;
            case Moment::acksPending:
                socket = join(manager, "/test");
                socket->emitWithAck("a", {}).timingOutAfter(30, track);
                socket->emitWithAck("b", {}).timingOutAfter(0, track);  // waits for ever otherwise
                expected += 2;
                // "b" was emitted after "a" on the same connection, so once it is seen both are at
                // the server and both are pending.
                ASSERT_TRUE(runUntil([&] { return server.countEvents(isEvent("b")) == 1; }));
                break;
            }
            // Not connected yet: ends at once as not emitted.
            if (moment == Moment::connecting || moment == Moment::midHandshake) {
                socket->emitWithAck("early", {}).timingOutAfter(30, track);
                ++expected;
            }

            if (release) {
                // The local socket outlives the manager here, and the pending acknowledgements
                // must be ended even so.
                managers_.clear();
                manager.reset();
            } else {
                manager->disconnect();
                ASSERT_TRUE(runUntil([&] { return socket->status() == QVTSocketIOStatus::disconnected; }));
                EXPECT_EQ(events.count("disconnect"), 1u);
            }
            // Expected outcomes are one for the connecting, mid-handshake and reconnecting cases,
            // and two for the pending one.
            ASSERT_TRUE(runUntil([&] { return outcomes.size() == expected; }));
            MainQueue::shared()->poll();
            // Goes past the 30-second limits set above, so a timer left running would add a second
            // outcome and break the count.
            advance(60);
            EXPECT_EQ(outcomes.size(), expected);
            managers_.clear();
            manager.reset();
            socket.reset();
            // A server paused for the mid-handshake case is set running again before it is killed;
            // in the other cases it was not paused.
            server.resume();
            server.kill();
            MainQueue::shared()->poll();
        }
    }
}

}  // namespace
}  // namespace qvt
