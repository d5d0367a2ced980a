/*
 * Checks what happens to an outgoing message: which event carries it and with which fields, how
 * its callback is answered, and how network delay is measured from ping to pong. A send either
 * reaches the server and is answered with 0 on acknowledgement or 1 after a time-out, or is
 * refused with 3 before the call returns. The tests record answers through collect() into
 * outcomes_ and compare them with the server's events. Message numbering is followed throughout,
 * because the index also goes into the uuid and some refused sends use one up.
 */
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

using testing::ControlChannelTest;
namespace json = boost::json;

// One callback as it arrived. The items are copied, so they stay readable after the callback has
// returned.
struct Outcome {
    std::uint64_t result;
    json::array items;
};

class ControlSend : public ControlChannelTest {
protected:
    // Only the server is started here; the tests decide themselves when to join, since some need a
    // channel that has not joined.
    void SetUp() override { startServer(); }
    // Callbacks still pending end when the channel goes; they must find outcomes_ alive.
    ~ControlSend() override {
        channel_.reset();
        MainQueue::shared()->poll();
    }

    // Each call appends an entry, so a callback that ran twice shows up as a second outcome
    // instead of overwriting the first.
    QVTMessageChannelCallback collect() {
        return [this](std::uint64_t result, const json::array& items) { outcomes_.push_back({result, items}); };
    }
    // Everything the channel sent on the four message events, in order.
    std::size_t sentCount() const {
        std::size_t n = 0;
        for (const char* event : {"stream", "class", "fast_api", "netstate"}) n += serverEvents(event).size();
        return n;
    }

    std::vector<Outcome> outcomes_;
};

// Each kind goes out on its event, to one user or to everyone, and is acknowledged.
TEST_F(ControlSend, EachKindToItsEvent) {
    using Send = std::function<void(QVTSocketIOMessageChannel&, const QVTMessageObject&, QVTMessageChannelCallback)>;
    struct Case {
        const char* name;
        Send send;
        const char* event;
        const char* mtype;
        const char* target;
        bool save;
    };
    // Event and mtype are listed apart because they can differ: a class message to named users
    // travels on "class", but one to everyone travels on "stream" with mtype "class". The save
    // flag is true just for the row that asks for storage.
    const std::vector<Case> cases = {
        {"stream to one", [](auto& c, auto& m, auto cb) { c.sendStreamMessage(m, "t1", cb); }, "stream", "stream", "t1", false},
        {"stream to all", [](auto& c, auto& m, auto cb) { c.broadcastStreamMessage(m, cb); }, "stream", "stream", "", false},
        {"class to several", [](auto& c, auto& m, auto cb) { c.send(2, "t1,t2", m, cb); }, "class", "class", "t1,t2", false},
        {"class to all", [](auto& c, auto& m, auto cb) { c.broadcast(2, m, cb); }, "stream", "class", "", false},
        {"callback to one", [](auto& c, auto& m, auto cb) { c.send(4, "t1", m, cb); }, "fast_api", "callback", "t1", false},
        {"callback to all", [](auto& c, auto& m, auto cb) { c.broadcast(4, m, cb); }, "fast_api", "callback", "", false},
        {"quality to one", [](auto& c, auto& m, auto cb) { c.send(8, "t1", m, cb); }, "netstate", "netquality", "t1", false},
        {"quality to all", [](auto& c, auto& m, auto cb) { c.broadcast(8, m, cb); }, "netstate", "netquality", "", false},
        {"stored broadcast", [](auto& c, auto& m, auto cb) { c.broadcast(1, m, true, cb); }, "stream", "stream", "", true},
    };
    joined();
    // The table is run with this typed record as well as with a plain dictionary, to show that
    // both kinds of message object take the same way out.
    QVTMCNetQualityMessage record;
    record.streamUrl = "st-1";
    // The nested value has to exist before a field can be written through it.
    record.netQuality = QVTMCNetQuality{};
    record.netQuality->upFps = 15;
    const json::object dictionary{{"api", "hand_up"}, {"status", 1}};

    // One channel serves the whole table, so the number keeps rising across cases: nine rows sent
    // twice end at 18.
    std::uint64_t index = 0;
    for (const auto& c : cases) {
        for (const bool asRecord : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (asRecord ? " (record)" : ""));
            outcomes_.clear();
            // The server's list is not cleared and several rows share an event, so a send is
            // recognised by the list growing by one.
            const std::size_t before = serverEvents(c.event).size();
            const QVTMessageObject message = asRecord ? QVTMessageObject(record) : QVTMessageObject(dictionary);
            c.send(*channel_, message, collect());
            ++index;
            // The acknowledgement and the server's own record of the event can arrive in either
            // order, so both are awaited.
            ASSERT_TRUE(runUntil([&] { return outcomes_.size() == 1 && serverEvents(c.event).size() == before + 1; }));
            EXPECT_EQ(outcomes_[0].result, 0u);
            EXPECT_EQ(outcomes_[0].items, (json::array{json::object{{"code", 0}}}));

            const auto sent = serverEvents(c.event).back();
            EXPECT_EQ(sent.at("userid"), "s1");
            EXPECT_EQ(sent.at("mtype"), c.mtype);
            EXPECT_EQ(sent.at("targetid"), c.target);
            // The message body travels as JSON text inside a string field, not as a nested object;
            // the dictionary goes out as {"api":"hand_up","status":1}.
            EXPECT_EQ(sent.at("message"), json::value(json::serialize(*message.json())));
            // The uuid and the index field take their number from the same counter: the third send
            // carries s1_1_3_1700000000 and index 3.
            EXPECT_EQ(sent.at("uuid"), json::value("s1_1_" + std::to_string(index) + "_1700000000"));
            EXPECT_EQ(sent.at("index"), index);
            EXPECT_EQ(sent.at("cache"), false);
            EXPECT_EQ(sent.at("save"), c.save);
            EXPECT_EQ(sent.at("role"), "2");
            EXPECT_TRUE(sent.contains("trace_id"));
        }
    }
    EXPECT_EQ(channel_->streamMessageIndex(), index);
}

TEST_F(ControlSend, UnacknowledgedSendGetsNoAckAfterThirtySeconds) {
    joined();
    // The server still receives the message; it is the acknowledgement that stays away.
    rule("stream", "withhold");
    channel_->broadcastStreamMessage(json::object{{"api", "x"}}, collect());
    ASSERT_TRUE(runUntil([&] { return serverEvents("stream").size() == 1; }));
    // Half a second short of the limit nothing may have been called. The next step brings the
    // total to 30 seconds, and the callback runs during that advance without a further poll.
    advance(29.5);
    MainQueue::shared()->poll();
    EXPECT_TRUE(outcomes_.empty());
    advance(0.5);
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0].result, 1u);
    EXPECT_EQ(outcomes_[0].items, (json::array{"NO ACK"}));
    // A message nobody acknowledged does not become the point from which missed messages are
    // counted.
    EXPECT_TRUE(channel_->anchorMessageUUID().empty());
    // The late answer calls nothing a second time; a marker pushed after it proves it was read.
    release("stream");
    // Since the marker follows the released answer, its arrival means a second callback would have
    // happened by now.
    sync(1);
    EXPECT_EQ(outcomes_.size(), 1u);
}

// What cannot go out is answered at once with code 3, and nothing reaches the server.
TEST_F(ControlSend, WhatCannotBeSentIsAnsweredAtOnce) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<void(QVTSocketIOMessageChannel&, QVTMessageChannelCallback)> send;
        // Tells the two kinds of refusal apart: a blank target is turned down before a number is
        // taken and leaves the index at 0, while the other cases have already used number 1.
        std::uint64_t indexAfter;
    };
    // The state cases share this valid message, so the channel's state is the only possible reason
    // for the refusal.
    auto toTeacher = [](QVTSocketIOMessageChannel& c, QVTMessageChannelCallback cb) {
        c.sendStreamMessage(json::object{{"api", "x"}}, "t1", std::move(cb));
    };
    // The first four rows send a good message in a state that cannot send; the last three send
    // from a joined channel, where the target, the kind or the record itself is at fault.
    const std::vector<Case> cases = {
        {"before the join", [this] { makeChannel(); }, toTeacher, 1},
        {"while joining", [this] {
             command({{"cmd", "controlConfig"}, {"auth", "silent"}});
             makeChannel();
             channel_->joinRoom();
             ASSERT_TRUE(runUntil([&] { return serverEvents("authenticate").size() == 1; }));
         }, toTeacher, 1},
        {"while reconnecting", [this] {
             joined();
             server().kill();
             ASSERT_TRUE(runUntil([&] { return delegate_->count("disconnected") == 1; }));
         }, toTeacher, 1},
        {"after leaving", [this] {
             joined();
             channel_->leaveRoom();
         }, toTeacher, 1},
        {"blank target", [this] { joined(); },
         [](QVTSocketIOMessageChannel& c, QVTMessageChannelCallback cb) { c.send(1, " ", json::object{{"api", "x"}}, cb); }, 0},
        {"unknown kind", [this] { joined(); },
         [](QVTSocketIOMessageChannel& c, QVTMessageChannelCallback cb) { c.broadcast(3, json::object{{"api", "x"}}, cb); }, 1},
        {"record without JSON", [this] { joined(); },
         [](QVTSocketIOMessageChannel& c, QVTMessageChannelCallback cb) { c.broadcast(1, QVTMCMessage{}, cb); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With a new server for each row, the count of sent messages needs no starting value to
        // subtract.
        startServer();
        delegate_ = std::make_shared<testing::RecordingDelegate>();
        outcomes_.clear();
        c.prepare();
        // A failed assertion inside prepare returns from that lambda alone, so the test has to
        // stop here before using a channel that is not in the wanted state.
        if (HasFatalFailure()) return;
        c.send(*channel_, collect());
        ASSERT_EQ(outcomes_.size(), 1u) << "answered before send returns";
        EXPECT_EQ(outcomes_[0].result, 3u);
        EXPECT_TRUE(outcomes_[0].items.empty());
        EXPECT_EQ(channel_->streamMessageIndex(), c.indexAfter);
        // Polling again would bring out a second answer queued behind the immediate one.
        MainQueue::shared()->poll();
        EXPECT_EQ(outcomes_.size(), 1u);
        EXPECT_EQ(sentCount(), 0u);
        channel_.reset();
        MainQueue::shared()->poll();
    }
}

TEST_F(ControlSend, UnknownKindStillUsesUpAnIndex) {
    joined();
    channel_->broadcast(3, json::object{{"api", "x"}});
    channel_->broadcast(1, json::object{{"api", "y"}}, collect());
    ASSERT_TRUE(runUntil([&] { return serverEvents("stream").size() == 1; }));
    // The refused kind took number 1, so the first message the server sees carries 2.
    EXPECT_EQ(serverEvents("stream")[0].at("index"), 2);
}

TEST_F(ControlSend, StreamTalkerMessage) {
    joined();
    // A blank target sends nothing and reports nothing, since this call has no callback. The
    // single netstate event awaited below therefore comes from the second call.
    channel_->sendStreamTalkerMessage(json::object{{"talk", 1}}, " ");
    channel_->sendStreamTalkerMessage(json::object{{"talk", 1}}, "t1,t2");
    ASSERT_TRUE(runUntil([&] { return serverEvents("netstate").size() == 1; }));
    // The whole object is compared, so an extra field would fail too. Unlike the ordinary kinds,
    // this one has index 0, "save" as the text "0", and no userid, role or trace_id.
    EXPECT_EQ(serverEvents("netstate")[0], (json::object{{"message", "{\"talk\":1}"},
                                                         {"uuid", "s1_1_0_1700000000"},
                                                         {"index", 0},
                                                         {"mtype", "streamtalker"},
                                                         {"save", "0"},
                                                         {"targetid", "t1,t2"}}));
    // It takes no index of its own.
    channel_->broadcastStreamMessage(json::object{{"api", "x"}}, collect());
    ASSERT_TRUE(runUntil([&] { return serverEvents("stream").size() == 1; }));
    // The talker message went out with index 0 and left the counter alone, so the first ordinary
    // message gets 1.
    EXPECT_EQ(serverEvents("stream")[0].at("index"), 1);

    // Not connected: nothing goes out.
    channel_->leaveRoom();
    channel_->sendStreamTalkerMessage(json::object{{"talk", 2}}, "t1");
    MainQueue::shared()->poll();
    EXPECT_EQ(serverEvents("netstate").size(), 1u);
}

class ControlDelay : public ControlChannelTest {
protected:
    // The peer drops a session whose pings stop for interval + time-out of REAL time while ours go
    // by the manual clock: a long interval keeps a loaded machine from losing it mid-test.
    static constexpr int kPingInterval = 100000;
    // The server takes milliseconds and the manual clock takes seconds: 100000 becomes 100.0.
    static constexpr TimeInterval kPingEvery = kPingInterval / 1000.0;
};

// The delay is the manual time between a ping and its pong. A paused server cannot answer, so the
// test decides exactly how much time passes in between.
TEST_F(ControlDelay, SamplesFromPingToPong) {
    startServer(kPingInterval, 5000);
    joined();
    // Counting pings on the client itself tells when one has gone out, which the paused server
    // cannot confirm.
    std::size_t pings = 0;
    channel_->socketClient()->on("ping", [&](const SocketItems&, const QVTSocketAckEmitter&) { ++pings; });
    (void)channel_->getLastDurationNetDelayMessage();  // the sample of the first ping at connect
    // From here the recorded samples and the ping counter both start at zero, so in each round the
    // expected sample count is before + 1.
    delegate_->calls.clear();

    // The server holds its pong back for a measured time each round.
    for (const double held : {0.25, 0.125}) {
        const std::size_t before = pings;
        // The pause comes before the ping is due; otherwise the pong could return before the clock
        // has been moved.
        server().pause();
        // Brings the clock exactly to the next ping. The first round needs the full 100 seconds;
        // the second needs 99.75, because 0.25 have already passed since the first ping while its
        // pong was held.
        advance(kPingEvery - (before > 0 ? 0.25 : 0));
        ASSERT_TRUE(runUntil([&] { return pings == before + 1; }));
        // This time passes with the ping unanswered and becomes the sample: 0.25 seconds are
        // reported as 250, and 0.125 as 125.
        advance(held);
        server().resume();
        ASSERT_TRUE(runUntil([&] { return delegate_->count("updateNetDelay") == before + 1; }));
    }
    const auto samples = delegate_->of("updateNetDelay");
    EXPECT_EQ(samples[0].delay, 250u);
    EXPECT_EQ(samples[1].delay, 125u);
    // The summary covers the samples since the previous call: the maximum of 250 and 125, and the
    // average 375 / 2 = 187.5. Reading it empties the collection, so the next call returns zeros.
    const auto summary = channel_->getLastDurationNetDelayMessage();
    EXPECT_EQ(summary.maxNetDelay, 250u);
    EXPECT_FLOAT_EQ(summary.avgNetDelay, 187.5f);
    EXPECT_EQ(channel_->getLastDurationNetDelayMessage(), (QVTMCNetNetDelayMessage{0, 0}));

    // A pong without a ping before it measures nothing.
    channel_->socketClient()->handleClientEvent(QVTSocketClientEvent::pong, {});
    // The earlier pongs have used up their pings, so this one adds no sample and leaves the
    // summary at zero.
    EXPECT_EQ(delegate_->count("updateNetDelay"), 2u);
    EXPECT_EQ(channel_->getLastDurationNetDelayMessage(), (QVTMCNetNetDelayMessage{0, 0}));
}

}  // namespace
}  // namespace qvt
