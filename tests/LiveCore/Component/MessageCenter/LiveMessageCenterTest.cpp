// The live center against a fake control channel: routing of channel messages, the acknowledgement
// of permissions, sending, the large-class broadcast switch, reconnection and lifetime.

#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"
#include "MessageCenterTestSupport.h"
#include "support/TestSupport.h"
#include "support/LiveCoreSupport.h"

namespace qvt::centertest {
namespace {

// Wraps a payload the way the control channel delivers it. The sender stands in the envelope,
// apart from the payload, and it decides whether an order is obeyed. The time travels as text.
QVTMCMessage envelope(const char* sender, const char* payload, const char* type = "stream") {
    QVTMCMessage m;
    m.userID = sender;
    m.type = type;
    m.subMessage = payload;
    m.uuid = "uuid-1";
    m.unixTime = "1700000123.5";
    return m;
}

class LiveCenterTest : public qvt::testing::ClockTest {
protected:
    LiveCenterTest() { QVTFilterMsgModel::shareInstance()->clearAll(); }
    ~LiveCenterTest() override { QVTFilterMsgModel::shareInstance()->clearAll(); }

    // A new channel, proxy and center for the next case of a table.
    void fresh(bool disableBroadcast = false) {
        // The previous center is also held by its subscription on the old proxy, so resetting the
        // pointer is not enough: replacing the proxy is what lets that center go.
        recorder.reset();
        center.reset();
        proxy = std::make_shared<QVTMessageChannelDelegateProxy>();
        channel = std::make_shared<FakeControlChannel>();
        QVTFilterMsgModel::shareInstance()->clearAll();
        make(disableBroadcast);
    }

    // Builds a center on the current channel and proxy. Calling it twice on one proxy leaves the
    // first center subscribed, and both would then react to each channel message; use fresh(), or
    // replace the proxy in between.
    void make(bool disableBroadcast = false, std::uint64_t roomType = QVTCoreRoomTypeSmallClass) {
        center = QVTLiveMessageCenter::initWithMessageChannel(channel, proxy, roomInfo(roomType), ownUser(),
                                                              disableBroadcast, testing::processServices());
        recorder = std::make_unique<Recorder>(*center);
    }

    // The test owns the channel, since the center does not keep it alive. Members are destroyed in
    // reverse order, so recorder and center pointers go before the proxy and the channel.
    std::shared_ptr<FakeControlChannel> channel = std::make_shared<FakeControlChannel>();
    std::shared_ptr<QVTMessageChannelDelegateProxy> proxy = std::make_shared<QVTMessageChannelDelegateProxy>();
    std::shared_ptr<QVTLiveMessageCenter> center;
    std::unique_ptr<Recorder> recorder;
};

// ---- Channel messages ----

struct Routed {
    const char* name;
    std::uint64_t type;
    // A function, so that the payload is built when its case runs.
    std::function<QVTMessageChannelPayload()> payload;
    // Everything that should be published for the message; an empty list means that nothing may
    // be.
    std::vector<Expect> expected;
};

// A class start whose only variable is the sender. Its time is the text "1700000123.5", which the
// center publishes as the number 1700000123.5.
QVTMCMessage classEnvelope(const char* sender) {
    QVTMCMessage m;
    m.userID = sender;
    m.type = "class";
    m.subMessage = R"({"cmdtype":"start","roomId":"R1"})";
    m.uuid = "c1";
    m.unixTime = "1700000123.5";
    return m;
}

// The type number selects the handling, and the payload must hold the matching kind of value.
// Orders are followed from T1, the room's teacher, but not from S2 or from an envelope without a
// sender. A stream talker's "message" is itself JSON text, handled only when it parses to an
// object: the text {"api":"ping"} is published as unhandled, and plain "ping" is ignored. Room
// expiry has an empty payload, so its end time, 1700000000.0, cannot come from the message as a
// class start's does. Types 3, 4 and 12 publish nothing.
const Routed kRouted[] = {
    {"stream message", 1,
     [] {
         QVTMCMessage m;
         m.userID = "T1";
         m.subMessage = R"({"api":"signOut"})";
         m.uuid = "u1";
         return QVTMessageChannelPayload(m);
     },
     {{"rollCallHideSubject"}}},
    {"stream message without a sender gives no orders", 1,
     [] {
         QVTMCMessage m;
         m.subMessage = R"({"api":"signOut"})";
         m.uuid = "u1";
         return QVTMessageChannelPayload(m);
     },
     {}},
    {"class start from the teacher", 2, [] { return QVTMessageChannelPayload(classEnvelope("T1")); },
     {{"classStateSubject", R"({"cmdtype":"start","time":1700000123.5})"}}},
    {"class start from a student", 2, [] { return QVTMessageChannelPayload(classEnvelope("S2")); }, {}},
    {"award", 5,
     [] {
         QVTMCAwardMessage a;
         a.classID = "L1";
         a.items.push_back({"S1", 2, 5, 1});
         return QVTMessageChannelPayload(a);
     },
     {{"awardSubject"}}},
    {"forced exit", 6, [] { return QVTMessageChannelPayload(); }, {{"forceExitSubject"}}},
    {"stream service", 7, [] { return QVTMessageChannelPayload(std::string("trtc")); },
     {{"streamServiceTypeSubject", R"("trtc")"}}},
    {"network quality", 8,
     [] {
         QVTMCNetQualityMessage q;
         q.streamUrl = "s1";
         return QVTMessageChannelPayload(q);
     },
     {{"updateNetQualitySubject", R"({"streamUrl":"s1"})"}}},
    {"stream talker with a JSON object", 9,
     [] { return QVTMessageChannelPayload(json(R"({"mtype":"streamtalker","message":"{\"api\":\"ping\"}"})")); },
     {{"unhandledMessageSubject", R"({"api":"ping"})"}}},
    {"stream talker without JSON", 9,
     [] { return QVTMessageChannelPayload(json(R"({"mtype":"streamtalker","message":"ping"})")); }, {}},
    {"online count", 10,
     [] {
         QVTMCOnlineCountMessage c;
         c.onlineCounts = 31;
         return QVTMessageChannelPayload(c);
     },
     {{"onlineCountSubject", R"({"onlinecounts":31})"}}},
    {"room expired", 11, [] { return QVTMessageChannelPayload(); },
     {{"classStateSubject", R"({"cmdtype":"end","time":1700000000.0})"}}},
    {"type 3", 3, [] { return QVTMessageChannelPayload(); }, {}},
    {"type 4", 4, [] { return QVTMessageChannelPayload(); }, {}},
    {"red packet", 12, [] { return QVTMessageChannelPayload(envelope("T1", R"({"api":"redEnvelope"})")); }, {}},
};
TEST_F(LiveCenterTest, ChannelMessagesReachTheirSubjects) {
    for (const auto& routed : kRouted) {
        SCOPED_TRACE(routed.name);
        fresh();
        // Goes in through the proxy, the same way a real channel would deliver it.
        proxy->received(routed.type, routed.payload());
        expectEvents(recorder->events, routed.expected);
    }
}

// A teacher the host did not name (the class began before the own join) is followed once the join
// acknowledgement lists them; a student in the same list stays a student.
TEST_F(LiveCenterTest, JoinAcknowledgementNamesTheTeacherTheHostLeftOut) {
    make();
    const std::vector<Expect> start{{"classStateSubject", R"({"cmdtype":"start","time":1700000123.5})"}};
    // T9 is not the teacher named in the room info, so this start is dropped.
    proxy->received(2, classEnvelope("T9"));
    expectEvents(recorder->events, {});
    // On the wire "1" is a teacher and "2" a student.
    proxy->received(QVTMessageChannelMessageJoinAck,
                    json(R"({"onlinecounts":3,"users":[{"userid":"T9","username":"Teacher","role":"1"},{"userid":"S2","username":"Sam","role":"2"},7]})"));
    // The same message now passes. The 7 that ends the user list is not an object, and it does not
    // keep the entries before it from being read.
    proxy->received(2, classEnvelope("T9"));
    expectEvents(recorder->events, start);
    // The recorder has not been cleared, so finding the same single event again shows that the
    // start from S2 added nothing.
    proxy->received(2, classEnvelope("S2"));
    expectEvents(recorder->events, start);
}

TEST_F(LiveCenterTest, ServerNoticesArePublishedAndNameTheAssistants) {
    make();
    // The assistant is unknown to the center until the join notice names the role, and that is
    // what makes the later muteAudio count as an order.
    auto assistant = QVTMessageUser::messageUserWithUser(QVTUser::initWithUID(std::string("A1"), QVTUserRoleAssistant));
    proxy->userJoinRoom(assistant);
    proxy->userOffline(assistant);
    proxy->userLeaveRoom(assistant);
    // Sent after the leave notice and still followed: the role learned from the notices outlasts
    // the user's leaving.
    proxy->received(1, envelope("A1", R"({"api":"muteAudio","muted":true})"));
    expectEvents(recorder->events, {{"joinRoomSubject", R"({"uid":"A1","role":4})"},
                                    {"offlineSubject"},
                                    {"leaveRoomSubject"},
                                    {"muteAudioSubject"}});
}

// ---- The permission acknowledgement ----

struct Ack {
    const char* name;
    // A JSON object, pasted unquoted into the message as its "states".
    const char* states;
    // The user the permission is for. The own user is S1, and only that actor leads to an
    // acknowledgement.
    const char* actor;
    std::optional<std::int64_t> result;  // the acknowledged result; none when no acknowledgement goes out
};

// An acknowledgement needs three things together: the own user as actor, needAck as the number 1
// and a result. The text "1" for needAck does not count, while a result given as text does and is
// sent back as a number, "0" becoming 0. The command may be an authorizeAck itself. The permission
// is published in all of these cases, acknowledged or not.
const Ack kAcks[] = {
    {"asked of the own user", R"({"cmd":"authorize","needAck":1,"result":1})", "S1", 1},
    {"result as text", R"({"cmd":"authorize","needAck":1,"result":"0"})", "S1", 0},
    {"asked of another user", R"({"cmd":"authorize","needAck":1,"result":1})", "S2", std::nullopt},
    {"not asked", R"({"cmd":"authorize","result":1})", "S1", std::nullopt},
    {"asked with text", R"({"cmd":"authorize","needAck":"1","result":1})", "S1", std::nullopt},
    {"no result", R"({"cmd":"authorize","needAck":1})", "S1", std::nullopt},
    {"an answer asking for one", R"({"cmd":"authorizeAck","needAck":1,"result":1})", "S1", 1},
};
// The acknowledgement goes out before the permission is published.
TEST_F(LiveCenterTest, PermissionIsAcknowledgedWhenAsked) {
    for (const auto& ack : kAcks) {
        SCOPED_TRACE(ack.name);
        fresh();
        // Both callbacks write to this one list, so it shows their relative order. The fresh()
        // above has already dropped the channel and center whose callbacks refer to the previous
        // case's list.
        std::vector<std::string> order;
        channel->onSend = [&](const ChannelSend&) { order.push_back("ack"); };
        center->authorizeSubject().subscribeNext([&](const QVTLRAuthorizeMessage&) { order.push_back("authorize"); });
        const std::string message =
            std::string(R"({"api":"userState","actorId":")") + ack.actor + R"(","states":)" + ack.states + "}";
        proxy->received(1, envelope("T1", message.c_str()));
        // Without an acknowledgement nothing was sent, so there is no message to look at and the
        // case ends here.
        if (!ack.result) {
            EXPECT_EQ(order, std::vector<std::string>{"authorize"});
            continue;
        }
        ASSERT_EQ(order, (std::vector<std::string>{"ack", "authorize"}));
        const auto& sent = channel->sent.at(0);
        EXPECT_EQ(sent.op, "broadcast");
        EXPECT_EQ(sent.kind, 1u);
        // Compared as a whole, so an extra field would fail. The answer must not carry needAck: as
        // the last row shows, an authorizeAck that asks for an acknowledgement gets one, and two
        // clients could go on answering each other.
        boost::json::value expected = json(R"({"api":"userState","actorId":"S1","states":{"cmd":"authorizeAck"},"version":1})");
        expected.at("states").as_object()["result"] = *ack.result;
        EXPECT_EQ(sent.message, expected);
    }
}

TEST_F(LiveCenterTest, ForgedPermissionIsNeitherPublishedNorAcknowledged) {
    make();
    // T1 sending this body would cause both an acknowledgement and an event. The sender's role
    // therefore has to be checked before the acknowledgement goes out, not just before publishing.
    proxy->received(1, envelope("S2", R"({"api":"userState","actorId":"S1","states":{"cmd":"authorize","needAck":1,"result":1}})"));
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_TRUE(channel->sent.empty());
}

// ---- Sending ----

struct Send {
    const char* name;
    // Takes the callback as an argument, so that the test can check that the center hands it on to
    // the channel.
    std::function<void(QVTLiveMessageCenter&, QVTMessageChannelCallback)> call;
    const char* op;
    std::uint64_t kind;
    // The receiver as the channel gets it; empty for a broadcast.
    const char* to;
    // Fields the message must contain; it may have others.
    const char* fields;
};


// A join with only the actor's id and the student role filled in.
QVTLRJoinMessage joinOf(const char* actor) {
    QVTLRJoinMessage m;
    m.actorId = actor;
    m.actorType = QVTUserRoleStudent;
    return m;
}

// Several receivers travel as one send with the list "S2,S3" unchanged. Where the receiver is
// optional, leaving it out turns the send into a broadcast, and the courseware script does the
// same for an empty text. The fast api uses kind 4 and the others kind 1. Some fields are filled
// in or renamed on the way: the courseware script gets the own id S1 although the call gives none,
// and a quiz answer's index 7 leaves as "id":7.
const Send kSends[] = {
    {"join to several", [](auto& c, auto cb) { c.sendJoinMessage(joinOf("S1"), "S2,S3", cb); }, "send", 1, "S2,S3",
     R"({"api":"join","actorType":"student"})"},
    {"join acknowledgement",
     [](auto& c, auto cb) {
         QVTLRJoinACKMessage m;
         m.actorId = "S1";
         m.actorType = QVTUserRoleStudent;
         c.sendJoinACKMessage(m, "S2", cb);
     },
     "send", 1, "S2", R"({"api":"joinAck"})"},
    {"device state", [](auto& c, auto cb) { c.sendUpdateStreamStatusMessage({}, "S2", cb); }, "send", 1, "S2",
     R"({"api":"updateStreamDeviceStatus"})"},
    {"geometry request", [](auto& c, auto cb) { c.sendRequestStreamGeometryMessage({}, "T1", cb); }, "send", 1, "T1",
     R"({"api":"requestStreamGeometry"})"},
    {"document sync request",
     [](auto& c, auto cb) {
         QVTLRRequestDocumentSyncMessage m;
         m.command = "requestDocSync";
         m.docID = "d1";
         c.sendRequestDocSyncMessage(m, "T1", cb);
     },
     "send", 1, "T1", R"({"api":"onlineDoc","version":"1.0","command":{"cmd":"requestDocSync","docID":"d1"}})"},
    {"document message to one user",
     [](auto& c, auto cb) {
         QVTLRDocSendMessage m;
         m.command = "docSendMessage";
         c.sendDocumentDocSendMessage(m, std::string("T1"), cb);
     },
     "send", 1, "T1", R"({"api":"onlineDoc","command":{"cmd":"docSendMessage"}})"},
    {"document message to everyone",
     [](auto& c, auto cb) {
         QVTLRDocSendMessage m;
         m.command = "docSendMessage";
         c.sendDocumentDocSendMessage(m, std::nullopt, cb);
     },
     "broadcast", 1, "", R"({"api":"onlineDoc"})"},
    {"courseware script to everyone",
     [](auto& c, auto cb) { c.sendJSPenetrateSendMessage(QVTJSPenetrateCommand{}, std::string(), cb); }, "broadcast",
     1, "", R"({"api":"jspenetrate","actorId":"S1","command":{"cmd":"jspenetratecmd"}})"},
    {"fast api to one user", [](auto& c, auto cb) { c.sendFastApiDocumentDocSendMessage(UntypedValue(json(R"({"cmd":"q"})")), std::string("T1"), cb); },
     "send", 4, "T1", R"({"api":"onlineDocFastAPI","command":{"cmd":"q"}})"},
    {"fast api to everyone", [](auto& c, auto cb) { c.sendFastApiDocumentDocSendMessage(UntypedValue(json(R"({"cmd":"q"})")), std::nullopt, cb); },
     "broadcast", 4, "", R"({"api":"onlineDocFastAPI"})"},
    {"quiz answer",
     [](auto& c, auto cb) {
         QVTLRReportSubmitCommand command;
         command.index = 7;
         c.sendReportSubmitMessage(command, "T1", cb);
     },
     "send", 1, "T1", R"({"api":"onlineTest","version":1,"command":{"cmd":"report","id":7}})"},
    {"red packet report",
     [](auto& c, auto cb) {
         c.sendCommonRedEnvelopeMessage(
             QVTCommonRedEnvelopeSendMessage::reportForStart(QVTCommonRedEnvelopeStartMessage{}, "T1", {}), "T1", cb);
     },
     "send", 1, "T1", R"({"command":{"cmd":"reportRP","targetid":"T1"}})"},
    {"any message", [](auto& c, auto cb) { c.sendStreamMessage(json(R"({"api":"x"})"), "S2", cb); }, "send", 1, "S2",
     R"({"api":"x"})"},
};
// Sends go where they are addressed whatever the large-class switch says.
TEST_F(LiveCenterTest, SendsGoToTheirReceivers) {
    // Each send runs with the switch off and on and must give the same result, including document
    // messages to everyone, which stay broadcasts.
    for (const bool disable : {false, true}) {
        for (const auto& send : kSends) {
            SCOPED_TRACE(std::string(send.name) + (disable ? ", broadcasting off" : ""));
            fresh(disable);
            int called = 0;
            // A result of 0 adds 1 and any other adds 100, so a final 1 means exactly one call,
            // and with success.
            send.call(*center, [&](std::uint64_t result, const boost::json::array&) { called += result == 0 ? 1 : 100; });
            ASSERT_EQ(channel->sent.size(), 1u);
            const auto& sent = channel->sent[0];
            EXPECT_EQ(sent.op, send.op);
            EXPECT_EQ(sent.kind, send.kind);
            EXPECT_EQ(sent.to, send.to);
            EXPECT_TRUE(containsFields(sent.message, json(send.fields))) << boost::json::serialize(sent.message);
            ASSERT_TRUE(sent.callback);
            // The fake channel only stores the callback; calling it here plays the server's
            // answer.
            sent.callback(0, {});
            EXPECT_EQ(called, 1);
        }
    }
}

// ---- Broadcasting and the large-class switch ----

struct Broadcast {
    // Unlike Send, this has no operation or receiver, since both follow from the switch and are
    // worked out in the test.
    const char* name;
    std::function<void(QVTLiveMessageCenter&, QVTMessageChannelCallback)> call;
    std::uint64_t kind;
    const char* fields;
};

// Each of these is sent once, with the same kind and fields in either switch position. Network
// quality goes out as kind 8, the others as kind 1.
const Broadcast kBroadcasts[] = {
    {"join", [](auto& c, auto cb) { c.broadcastJoinMessage(joinOf("S1"), cb); }, 1, R"({"api":"join"})"},
    {"leave",
     [](auto& c, auto cb) {
         QVTLRLeaveMessage m;
         m.actorId = "S1";
         m.actorType = QVTUserRoleStudent;
         c.broadcastLeaveMessage(m, cb);
     },
     1, R"({"api":"leave","actorId":"S1"})"},
    {"add stream",
     [](auto& c, auto cb) {
         QVTLRAddStreamMessage m;
         m.actorType = QVTUserRoleStudent;
         c.broadcastAddStreamMessage(m, cb);
     },
     1, R"({"api":"addStream"})"},
    {"remove stream", [](auto& c, auto cb) { c.broadcastRemoveStreamMessage({}, cb); }, 1, R"({"api":"removeStream"})"},
    {"device state", [](auto& c, auto cb) { c.broadcastUpdateStreamStatusMessage({}, cb); }, 1,
     R"({"api":"updateStreamDeviceStatus"})"},
    {"hand", [](auto& c, auto cb) { c.broadcastHandUpMessage(QVTLRHandUpMessage::initWithUserId("S1", 1), cb); }, 1,
     R"({"api":"userState","states":{"cmd":"handup","result":1}})"},
    {"permission answer",
     [](auto& c, auto cb) { c.broadcastAuthorizeAckMessage(QVTLRAuthorizeAckMessage::initWithUserId("S1", 1), cb); },
     1, R"({"states":{"cmd":"authorizeAck"}})"},
    {"any message", [](auto& c, auto cb) { c.broadcastStreamMessage(json(R"({"api":"x"})"), cb); }, 1,
     R"({"api":"x"})"},
    {"network quality",
     [](auto& c, auto cb) {
         QVTMCNetQualityMessage q;
         q.streamUrl = "s1";
         c.broadcastNetQualityMessage(q, cb);
     },
     8, R"({"streamUrl":"s1"})"},
};
// Broadcasts reach everyone, or the teacher alone while broadcasting is switched off.
TEST_F(LiveCenterTest, BroadcastsFollowTheLargeClassSwitch) {
    for (const bool disable : {false, true}) {
        for (const auto& broadcast : kBroadcasts) {
            SCOPED_TRACE(std::string(broadcast.name) + (disable ? ", broadcasting off" : ""));
            fresh(disable);
            EXPECT_EQ(center->isBisableBroadcast(), disable);
            int called = 0;
            broadcast.call(*center, [&](std::uint64_t, const boost::json::array&) { ++called; });
            ASSERT_EQ(channel->sent.size(), 1u);
            const auto& sent = channel->sent[0];
            // With the switch on, the broadcast becomes a send to T1, the teacher in the room
            // info; with it off, the receiver stays empty.
            EXPECT_EQ(sent.op, disable ? "send" : "broadcast");
            EXPECT_EQ(sent.to, disable ? "T1" : "");
            EXPECT_EQ(sent.kind, broadcast.kind);
            EXPECT_TRUE(containsFields(sent.message, json(broadcast.fields))) << boost::json::serialize(sent.message);
            ASSERT_TRUE(sent.callback);
            // Answers with a failure this time: the caller's callback has to hear of that too, not
            // only of success.
            sent.callback(1, {"NO ACK"});
            EXPECT_EQ(called, 1);
        }
    }
}

TEST_F(LiveCenterTest, SwitchIsReadFromTheFeatureConfigurationAndCanChange) {
    QVTFeatureConfig config;
    config.disableBroadcast = true;
    // This overload takes the feature configuration in the place where make() passes a plain bool.
    center = QVTLiveMessageCenter::initWithMessageChannel(channel, proxy, roomInfo(QVTCoreRoomTypeLargeClass),
                                                          ownUser(), config, testing::processServices());
    EXPECT_TRUE(center->isBisableBroadcast());
    // The switch is looked at when a message is sent, so changing it affects the next broadcast
    // without a new center.
    center->setDisableBroadcast(false);
    center->broadcastStreamMessage(json(R"({"api":"x"})"), nullptr);
    ASSERT_EQ(channel->sent.size(), 1u);
    EXPECT_EQ(channel->sent[0].op, "broadcast");
}

TEST_F(LiveCenterTest, ReconnectionAnnouncesTheUserOnceThenTellsTheViewModels) {
    for (const bool disable : {false, true}) {
        // The channel is kept for both passes, so the join sent in the first must be removed for
        // at(0) to find the second one's.
        channel->sent.clear();
        make(disable);
        std::vector<std::string> order;
        // The channel and the subscriber write to one list, which shows that the join has left
        // before the view models hear of the reconnection.
        channel->onSend = [&](const ChannelSend&) { order.push_back("join"); };
        center->reconnectedSubject().subscribeNext([&](const QVTLRReconnectedMessage&) { order.push_back("reconnected"); });
        proxy->reconnected();
        ASSERT_EQ(order, (std::vector<std::string>{"join", "reconnected"}));
        const auto& sent = channel->sent.at(0);
        EXPECT_EQ(sent.to, disable ? "T1" : "");
        // Compared as a whole: the center builds this join from its own user and room info, as the
        // reconnection itself brings no data.
        EXPECT_EQ(sent.message, json(R"({"api":"join","actorId":"S1","actorName":"Student One","actorType":"student",
                                          "roomId":"R1-uuid","version":7,"canTalk":1})"));
        // Nobody waits for the answer to this join, so it carries no callback.
        EXPECT_FALSE(sent.callback);
        // Resetting the pointer alone would leave the center subscribed on the proxy. Without a
        // new proxy the second pass would reach both centers, and two joins would go out.
        center.reset();
        proxy = std::make_shared<QVTMessageChannelDelegateProxy>();
    }
}

TEST_F(LiveCenterTest, LivesAsLongAsTheProxyAndCompletesItsSubjectsWithIt) {
    make();
    // Watches the center without owning it, so that the test can tell when its last owner is gone.
    std::weak_ptr<QVTLiveMessageCenter> weak = center;
    center.reset();
    ASSERT_FALSE(weak.expired());  // the proxy's received-message subscription holds it
    // The center still publishes although the test has given up its own pointer.
    proxy->received(6, QVTMessageChannelPayload());
    EXPECT_EQ(recorder->names(), std::vector<std::string>{"forceExitSubject"});
    // Dropping the proxy drops the subscription, the last thing that held the center, which is
    // destroyed at once.
    proxy.reset();
    EXPECT_TRUE(weak.expired());
    // The completions the recorder has counted by the time the center is gone. A subject added to
    // the center and to the Recorder changes this number.
    EXPECT_EQ(recorder->completed, 81u);
}

TEST_F(LiveCenterTest, WithoutItsChannelNothingIsSent) {
    make();
    // The test held the only owning pointer, so this destroys the channel and the center is left
    // without one. Both calls below must then simply return, here with a null callback as well.
    channel.reset();
    center->broadcastStreamMessage(json(R"({"api":"x"})"), nullptr);
    center->sendStreamMessage(json(R"({"api":"x"})"), "S2", nullptr);
    EXPECT_EQ(center->channel(), nullptr);
}

// The base center sends nothing; only the hand-up goes through the broadcast a subclass may give it.
class ReplayCenter final : public QVTMessageCenter {
public:
    using QVTMessageCenter::QVTMessageCenter;
    // Keeps the message instead of sending it and leaves the callback uncalled. A message that
    // yields no JSON is stored as null, so it still counts as one broadcast.
    void broadcastStreamMessage(const QVTMessageObject& message, QVTMessageChannelCallback) override {
        broadcasts.push_back(message.json().value_or(boost::json::value()));
    }
    std::vector<boost::json::value> broadcasts;
};

TEST_F(LiveCenterTest, BaseSendsNothingButPassesTheHandOn) {
    ReplayCenter replay(roomInfo(), ownUser(), testing::processServices());
    int called = 0;
    // Shared by every call below. It has to stay at 0: the base does not even report a failure, so
    // callers cannot rely on hearing back from it.
    auto cb = [&](std::uint64_t, const boost::json::array&) { ++called; };
    replay.sendJoinMessage(joinOf("S1"), "S2", cb);
    replay.sendLeaveMessage({}, "S2", cb);
    replay.sendAddStreamMessage({}, "S2", cb);
    replay.sendRequestDocSyncMessage({}, "T1", cb);
    replay.sendDocumentDocSendMessage(UntypedValue(), std::nullopt, cb);
    replay.sendReportSubmitMessage({}, "T1", cb);
    replay.sendStreamMessage(json("{}"), "S2", cb);
    replay.broadcastJoinMessage(joinOf("S1"), cb);
    replay.broadcastAuthorizeAckMessage({}, cb);
    replay.broadcastNetQualityMessage({}, cb);
    // The base's other broadcasts do not pass through broadcastStreamMessage(), or they would have
    // been recorded here.
    EXPECT_TRUE(replay.broadcasts.empty());
    // The base builds the complete userState message before handing it to the override.
    replay.broadcastHandUpMessage(QVTLRHandUpMessage::initWithUserId("S1", 1), cb);
    ASSERT_EQ(replay.broadcasts.size(), 1u);
    EXPECT_TRUE(containsFields(replay.broadcasts[0], json(R"({"api":"userState","actorId":"S1"})")));
    EXPECT_EQ(called, 0);
    // A replay's own messages come with no sender and are taken as they are.
    Recorder recorder(replay);
    // The sender argument is left out, so the teacher's leave is published without any check of
    // who sent it.
    replay.handleStreamTypeMessage(std::string_view(R"({"api":"leave","actorId":"T1","actorType":"teacher"})"));
    replay.handleAwardTypeMessage(QVTMCAwardMessage{});
    // This subject is fed directly: a replay has no control channel whose type 6 message could
    // trigger it.
    replay.forceExitSubject().sendNext(Unit{});
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"leaveSubject", "awardSubject", "forceExitSubject"}));
}

TEST_F(LiveCenterTest, LogsNoCredentials) {
    make();
    proxy->reconnected();
    // Comes from a student and is therefore refused, which takes the token through the path for
    // dropped messages; it must not reach the log from there either.
    proxy->received(1, envelope("S2", R"({"api":"muteAudio","token":"tok-SECRET-peer"})"));
    proxy->received(2, classEnvelope("S2"));
    // Both have to go: the proxy's subscription would otherwise keep the center alive, and the two
    // dealloc lines looked for below would not be written.
    center.reset();
    proxy.reset();
    // Read only after the teardown, so that it includes what the destructors of the live center
    // and its base write.
    const std::string log = coreLogText();
    EXPECT_NE(log.find("QVTLiveMessageCenter dealloc"), std::string::npos) << log;
    EXPECT_NE(log.find("QVTMessageCenter dealloc"), std::string::npos);
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
}

}  // namespace
}  // namespace qvt::centertest
