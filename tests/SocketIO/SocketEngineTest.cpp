/*
 * Exercises the socket engine from its client's side: a test connects it or hands it packets, then
 * compares the calls that its client recorded. Tests that need a session but no server point the
 * engine at a port that never answers and give it an open packet on its own queue. Ping and
 * connect deadlines are then reached by moving the clock with advance(). The last fixture uses a
 * real server process, because it checks how the end of a session is reported when either side
 * ends it. Reports arrive on the engine queue while the test thread reads them, so the recorder
 * locks its list.
 */
#include "LogCapture.h"
#include "NetworkIdle.h"
#include "SocketTestSupport.h"

#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvt {
namespace {

using testing::isType;

// Records what the engine reports, from the engine queue.
class RecordingClient final : public QVTSocketEngineClient {
public:
    // A call is stored as one string, its kind and then its argument, so a whole sequence can be
    // compared as a list. Binary data keeps only its size: three bytes become "binary 3".
    void engineDidOpenWithReason(const std::string& reason) override { add("open " + reason); }
    void engineDidCloseWithReason(const std::string& reason) override { add("close " + reason); }
    void engineDidErrorWithReason(const std::string& reason) override { add("error " + reason); }
    void engineDidSendPing() override { add("ping"); }
    void engineDidReceivePong() override { add("pong"); }
    void parseEngineMessage(std::string_view message) override { add("message " + std::string(message)); }
    void parseEngineBinaryData(SocketBytes data) override { add("binary " + std::to_string(data.size())); }

    // Returns a copy made under the lock, so the caller can walk it while the engine goes on
    // reporting.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Matches the whole string, reason included, so "close" alone would not count "close 1".
    std::size_t count(const std::string& call) const {
        const auto all = calls();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), call));
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    void add(std::string call) {
        {
            // The inner block ends the lock before the post below, so a test woken by that post
            // does not find the mutex still held here.
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        // Wake a test that pumps the main queue while it waits.
        MainQueue::shared()->post([] {});
    }
    // Guards calls_, which the engine queue writes and the test thread reads; mutable so that the
    // const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A loopback port that accepts TCP connections but never answers: a WebSocket handshake there hangs.
class SilentPort {
public:
    SilentPort() {
        // The socket listens but accept() is never called. The system still completes TCP
        // connections into the backlog, so a client connects and then waits for bytes that do not
        // come.
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, which asks the system for a free one, so tests
        // running side by side do not collide.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);
        // The chosen port is known only after bind, so it is read back here, in network byte
        // order.
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Holds one engine at a time on a clock that the test moves, with one client shared by all engines
// of a test.
class SocketEngineTest : public testing::ClockTest {
protected:
    std::shared_ptr<QVTSocketEngine> makeEngine(const std::string& url) {
        QVTSocketOptions options;
        // Without polling, the handshake at the silent port is a WebSocket one and simply hangs.
        options.forceWebsockets = true;
        options.path = "/socket.io/";
        engine_ = QVTSocketEngine::make(client_, url, options);
        return engine_;
    }
    // An engine whose session the test opens by hand with an open packet.
    std::shared_ptr<QVTSocketEngine> openEngine(const std::string& openPacket) {
        makeEngine("http://127.0.0.1:" + std::to_string(silent_.port()));
        // The connect attempt has to be running before the packet is handed in. Since the port
        // stays silent, that packet is the only thing that can open the session, and the test
        // decides its contents.
        engine_->connect();
        onEngine([&] { engine_->parseEngineMessage(openPacket); });
        return engine_;
    }
    // Runs a task on the engine queue and blocks until it has finished, which is why the captures
    // by reference stay valid. Calling it from the engine queue itself would wait forever.
    void onEngine(const std::function<void()>& task) {
        std::promise<void> done;
        engine_->engineQueue()->post([&] {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    std::shared_ptr<RecordingClient> client_ = std::make_shared<RecordingClient>();
    std::shared_ptr<QVTSocketEngine> engine_;
    SilentPort silent_;
};

TEST_F(SocketEngineTest, EachEngineHasAQueueOfItsOwnWhenOneWasMadeAhead) {
    // A queue made ahead goes to one engine only; the next makes its own (or takes the next one made).
    QVTSocketEngine::prepareQueue();
    QVTSocketEngine::prepareQueue();  // one waits already: nothing more is made
    // The first engine takes the waiting queue and the second finds none left. The third takes the
    // one made by the later call.
    auto first = makeEngine("http://127.0.0.1:" + std::to_string(silent_.port()));
    auto second = makeEngine("http://127.0.0.1:" + std::to_string(silent_.port()));
    QVTSocketEngine::prepareQueue();
    auto third = makeEngine("http://127.0.0.1:" + std::to_string(silent_.port()));
    const std::vector<ExecutorPtr> queues{first->engineQueue(), second->engineQueue(), third->engineQueue()};
    for (std::size_t i = 0; i < queues.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queues[i]->name(), QVTSocketEngine::kQueueName);
        // Compares each queue with those before it, which covers all three pairs.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(queues[i], queues[j]);
        // The task asks its own queue whether it is current there. The blocking get() also shows
        // that the queue runs work although its engine was never connected.
        std::promise<bool> ran;
        queues[i]->post([&ran, q = queues[i]] { ran.set_value(q->isCurrent()); });
        EXPECT_TRUE(ran.get_future().get());
    }
}

TEST_F(SocketEngineTest, PingTimesFollowTheHandshakeWithinBounds) {
    struct Case {
        const char* open;
        std::int64_t interval, timeout;
    };
    const std::int64_t hour = QVTSocketEngine::kMaxPingTime;
    // A missing, zero, negative, non-numeric or unrepresentable time falls back to 25000 for the
    // interval and 5000 for the time-out. A usable number is then held within bounds: an interval
    // of 1 becomes 100, and a time-out of 86400000 becomes kMaxPingTime.
    const std::vector<Case> cases = {
        {R"(0{"sid":"a","upgrades":[],"pingInterval":25000,"pingTimeout":5000})", 25000, 5000},
        {R"(0{"sid":"a","upgrades":[],"pingInterval":25000,"pingTimeout":60000})", 25000, 60000},
        {R"(0{"sid":"a","upgrades":[],"pingInterval":0,"pingTimeout":50000})", 25000, 50000},
        {R"(0{"sid":"a","upgrades":[]})", 25000, 5000},
        {R"(0{"sid":"a","upgrades":[],"pingInterval":1,"pingTimeout":-5})", 100, 5000},
        // Beyond any sane time, beyond the int64 range, beyond the double range.
        {R"(0{"sid":"a","upgrades":[],"pingInterval":9000000000000000000,"pingTimeout":86400000})", hour, hour},
        {R"(0{"sid":"a","upgrades":[],"pingInterval":18446744073709551615,"pingTimeout":9.3e18})", 25000, 5000},
        {R"(0{"sid":"a","upgrades":[],"pingInterval":1e400,"pingTimeout":-1e400})", 25000, 5000},
        {R"(0{"sid":"a","upgrades":[],"pingInterval":-9.3e18,"pingTimeout":"5"})", 25000, 5000},
    };
    for (const auto& c : cases) {
        openEngine(c.open);
        EXPECT_EQ(engine_->pingInterval(), c.interval) << c.open;
        EXPECT_EQ(engine_->pingTimeout(), c.timeout) << c.open;
        // The deadline is the sum of the adjusted values, not of the announced ones: with 0 and
        // 50000 announced it is 25000 + 50000 = 75000.
        EXPECT_EQ(engine_->deadPeerAfter(), c.interval + c.timeout) << c.open;
        EXPECT_EQ(engine_->sid(), "a");
        engine_->disconnectWithReason("done");
        engine_.reset();
    }
}

TEST_F(SocketEngineTest, PeerIsDeadWhenNoPongCameWithinIntervalPlusTimeout) {
    openEngine(R"(0{"sid":"a","upgrades":[],"pingInterval":25000,"pingTimeout":20000})");
    // The pong at 20 s moves the deadline to 20 + 45 = 65 s. The next step stops at 64.5 s, by
    // when pings have gone out at 0, 25 and 50 s, and the last half second reaches it.
    advance(20);
    onEngine([&] { engine_->parseEngineMessage("3"); });  // the pong of the ping at open
    // 45 s after that pong, not earlier, however many pings went unanswered meanwhile.
    advance(44.5);
    EXPECT_EQ(client_->count("close Ping timeout"), 0u);
    EXPECT_EQ(client_->count("ping"), 3u);
    advance(0.5);
    EXPECT_EQ(client_->count("close Ping timeout"), 1u);
    EXPECT_FALSE(engine_->connected());
    // A huge announced interval pings once an hour, and the deadline stays on the clock.
    client_->clear();
    // The client is shared with the first engine, so it was cleared to keep the earlier three
    // pings and the close out of these counts.
    openEngine(R"(0{"sid":"b","upgrades":[],"pingInterval":1e300,"pingTimeout":1e300})");
    advance(3600);
    EXPECT_EQ(client_->count("ping"), 2u);
    advance(3600);
    EXPECT_EQ(client_->count("close Ping timeout"), 1u);
}

TEST_F(SocketEngineTest, NoPingIntervalStillNoticesADeadPeer) {
    openEngine(R"(0{"sid":"a","upgrades":[],"pingInterval":0,"pingTimeout":50000})");
    EXPECT_EQ(client_->count("ping"), 1u);
    // Pings every 25 s by default; the fourth ping time finds three unanswered.
    advance(25);
    // No pong ever comes, so the deadline stays at 25 + 50 = 75 s after the open. Pings go out at
    // 0, 25 and 50 s, and at 75 s the close takes the place of a fourth.
    advance(25);
    EXPECT_EQ(client_->count("ping"), 3u);
    EXPECT_EQ(client_->count("close Ping timeout"), 0u);
    advance(25);
    EXPECT_EQ(client_->count("close Ping timeout"), 1u);
    EXPECT_FALSE(engine_->connected());
    // After the close no timer may be left running, or the counts would grow here.
    advance(100);
    EXPECT_EQ(client_->count("ping"), 3u);
    EXPECT_EQ(client_->count("close Ping timeout"), 1u);
}

TEST_F(SocketEngineTest, PongsKeepTheSessionAlive) {
    openEngine(R"(0{"sid":"a","upgrades":[],"pingInterval":25000,"pingTimeout":5000})");
    // Pongs arrive at 0, 25, 50, 75 and 100 s, each inside the 30 s allowed. With the ping at open
    // and one per step, six have gone out by 125 s.
    for (int i = 0; i < 5; ++i) {
        onEngine([&] { engine_->parseEngineMessage("3"); });
        advance(25);
    }
    EXPECT_EQ(client_->count("pong"), 5u);
    EXPECT_EQ(client_->count("ping"), 6u);
    // The last pong came at 100 s, so the deadline of 130 s falls within this step to 150 s.
    advance(25);
    EXPECT_EQ(client_->count("close Ping timeout"), 1u);
}

TEST_F(SocketEngineTest, EnginePacketDispatch) {
    struct Case {
        const char* message;
        std::vector<std::string> calls;
    };
    // The leading digit is the engine's packet type and is removed: 42["e"] reaches the client as
    // 2["e"]. Text starting with b4 carries base64, where four characters give three bytes. JSON
    // without a type digit is treated as a server error, and only an object with a message also
    // ends the session.
    const std::vector<Case> cases = {
        {R"(42["e"])", {R"(message 2["e"])"}},
        {"b4AQID", {"binary 3"}},
        {"b4not base64!", {}},
        {"2", {}},
        {"5", {}},
        {"", {}},
        {"1", {"close 1"}},  // the server ends the session: one close with the whole text
        {R"({"message":"Session ID unknown"})", {"error Session ID unknown", "close Session ID unknown"}},
        {"[1,2]", {"error Got unknown error from server [1,2]"}},
        {"{not json", {}},
        {R"({"code":1})", {}},
    };
    for (const auto& c : cases) {
        openEngine(R"(0{"sid":"a","upgrades":[],"pingInterval":25000,"pingTimeout":5000})");
        // Drops the open and first ping, leaving only what the tested message causes.
        client_->clear();
        onEngine([&] {
            engine_->parseEngineMessage(c.message);
            engine_->parseEngineMessage("1");  // what a second, spurious close would look like
        });
        auto calls = client_->calls();
        // If the message left the session open, the trailing "1" closed it and added one more
        // entry. For 42["e"] the record is the message and then "close 1", and that last entry is
        // removed before comparing.
        if (calls.size() > c.calls.size() && calls.back() == "close 1") calls.pop_back();
        EXPECT_EQ(calls, c.calls) << c.message;
        engine_.reset();
    }
}

TEST_F(SocketEngineTest, BadOpenPacketsEndTheAttempt) {
    // The first packet is an array where an object is needed, and the second has a sid that is not
    // a string. Both give an error and then a close with the same reason, with no open reported
    // before them.
    for (const auto& [open, reason] : std::vector<std::pair<const char*, const char*>>{
             {"0[1]", "Error parsing open packet"}, {R"(0{"sid":5})", "Open packet contained no sid"}}) {
        openEngine(open);
        EXPECT_EQ(client_->calls(), (std::vector<std::string>{std::string("error ") + reason, std::string("close ") + reason}));
        client_->clear();
        engine_.reset();
    }
}

TEST_F(SocketEngineTest, PollingPayloadsSplitIntoMessages) {
    openEngine(R"(0{"sid":"a","upgrades":[],"pingInterval":25000,"pingTimeout":5000})");
    client_->clear();
    testing::LogCapture logs;
    onEngine([&] {
        // Each message is preceded by its length in characters: 42["a"] has 7. Two messages in one
        // payload must arrive separately and in order.
        engine_->parsePollingMessage("7:42[\"a\"]" "7:42[\"b\"]");
        // This has no length prefix, so it is not taken as a close packet.
        engine_->parsePollingMessage("1");
        // A length of 99 with two characters left cannot be met. The message before it is still
        // delivered, and the rest costs one logged error, not the session.
        engine_->parsePollingMessage("7:42[\"c\"]" "99:42");
    });
    EXPECT_EQ(client_->calls(),
              (std::vector<std::string>{R"(message 2["a"])", R"(message 2["b"])", R"(message 2["c"])"}));
    ASSERT_EQ(logs.errors().size(), 1u);
    EXPECT_NE(logs.errors()[0].find("runs past the end"), std::string::npos);
    EXPECT_TRUE(engine_->connected());
}

TEST_F(SocketEngineTest, HandshakeThatHangsTimesOut) {
    makeEngine("http://127.0.0.1:" + std::to_string(silent_.port()));
    engine_->connect();
    // Lets the work queued by connect() finish before the clock moves, so that the time-out counts
    // from the time the test expects.
    std::dynamic_pointer_cast<SerialExecutor>(engine_->engineQueue())->drain();
    // One second short of the limit nothing may be reported; the step after it lands exactly on
    // the limit.
    advance(QVTSocketEngine::kDefaultConnectTimeout - 1);
    EXPECT_TRUE(client_->calls().empty());
    advance(1);
    EXPECT_EQ(client_->calls(), (std::vector<std::string>{"error Connect timed out", "close Connect timed out"}));
}

// Runs against a real server process, whose event log shows the other end of the connection.
class SocketEngineServerTest : public testing::ServerTest {
protected:
    std::shared_ptr<RecordingClient> client_ = std::make_shared<RecordingClient>();
};

TEST_F(SocketEngineServerTest, EveryCloseIsReportedOnce) {
    struct Case {
        const char* name;
        // Ends the session from one side or the other; the close reason tells the client which
        // side it was.
        std::function<void(QVTSocketEngine&, testing::ServerProcess&)> end;
        std::string close;
    };
    const std::vector<Case> cases = {
        {"we disconnect", [](QVTSocketEngine& e, testing::ServerProcess&) { e.disconnectWithReason("Disconnect"); },
         "close Disconnect"},
        {"server drops us", [](QVTSocketEngine&, testing::ServerProcess& s) { s.command({{"cmd", "drop"}}); },
         "close Socket Disconnected"},
    };
    for (const auto& c : cases) {
        auto& server = startServer();
        QVTSocketOptions options;
        options.forceWebsockets = true;
        options.path = "/socket.io/";
        auto engine = QVTSocketEngine::make(client_, server.url(), options);
        engine->connect();
        ASSERT_TRUE(runUntil([&] { return client_->count("open Connect") == 1; })) << c.name;
        // The server must have seen the connection too, since one of the cases has the server drop
        // it.
        ASSERT_TRUE(runUntil([&] { return server.countEvents(isType("connection")) >= 1; }));
        c.end(*engine, server);
        ASSERT_TRUE(runUntil([&] { return server.countEvents(isType("disconnect")) >= 1; })) << c.name;
        ASSERT_TRUE(runUntil([&] { return client_->count(c.close) == 1; })) << c.name;
        // Whatever the transport reports late changes nothing.
        testing::drainNetwork();
        // Follows the path of a late report: first the network, then the engine queue, then the
        // main queue. Only after all three are emptied can the count below be taken as final.
        std::dynamic_pointer_cast<SerialExecutor>(engine->engineQueue())->drain();
        MainQueue::shared()->poll();
        const auto calls = client_->calls();
        // rfind with position 0 is a prefix test, so a second close is caught whatever its reason.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("close", 0) == 0; }), 1)
            << c.name;
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("error", 0) == 0; }), 0)
            << c.name;
        // The client outlives the loop round, and the next one waits for exactly one "open
        // Connect".
        client_->clear();
        server.kill();
    }
}

}  // namespace
}  // namespace qvt
