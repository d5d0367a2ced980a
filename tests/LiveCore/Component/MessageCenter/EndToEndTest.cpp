// Live message centers of a teacher and two students over real control channels, against the local
// socket.io service with its "/control" namespace on loopback.

#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"
#include "MessageCenterTestSupport.h"
#include "support/ServerProcess.h"
#include "support/TestSupport.h"

#include "Platform/Runtime/MainQueue.h"
#include "support/LiveCoreSupport.h"

namespace qvt::centertest {
namespace {

// One participant's client side: the proxy is the channel's delegate, the center is built on both,
// and the recorder collects what the center publishes.
struct Peer {
    std::shared_ptr<QVTMessageChannel> channel;
    std::shared_ptr<QVTMessageChannelDelegateProxy> proxy;
    std::shared_ptr<QVTLiveMessageCenter> center;
    std::unique_ptr<Recorder> recorder;
    // Set by the didJoinRoom subscription, and true only when the call carried no error, so a
    // refused join leaves it false and join() fails on its wait.
    bool joined = false;
};

class MessageCenterEndToEndTest : public qvt::testing::ClockTest {
protected:
    MessageCenterEndToEndTest() {
        // The filter table is one instance for the whole process. Indexes left in it by an earlier
        // test would make messages here look stale, so it is emptied before and after each test.
        QVTFilterMsgModel::shareInstance()->clearAll();
        qvt::testing::ServerProcess::Options options;
        options.engine = "v2";
        options.pingInterval = 100000000;  // no heartbeat while the manual clock moves
        server = std::make_unique<qvt::testing::ServerProcess>(options);
        server->start();
    }
    ~MessageCenterEndToEndTest() override {
        // A peer the test never joined has a null channel, hence the check; resetting the other
        // empty pointers does nothing. The channel leaves the room while its proxy and center
        // still exist.
        for (auto* peer : {&teacher, &student, &other}) {
            peer->recorder.reset();
            if (peer->channel) peer->channel->leaveRoom();
            peer->center.reset();
            peer->proxy.reset();
            peer->channel.reset();
        }
        // Runs anything the peers' teardown left on the main queue while the server still exists;
        // the second poll does the same after the server is gone.
        MainQueue::shared()->poll();
        server.reset();
        MainQueue::shared()->poll();
        QVTFilterMsgModel::shareInstance()->clearAll();
    }

    // Builds the user's channel, proxy, center and recorder, then waits until the room is joined.
    // It has to return void, because ASSERT_TRUE returns from the function it stands in.
    void join(Peer& peer, const char* uid, std::uint64_t role) {
        // The token is derived from the id: "T1" gives "tok-T1".
        const auto user = QVTUser::initWithUIDToken(std::string(uid), std::string("tok-") + uid, std::string(uid),
                                                    std::string(), role);
        const auto info = roomInfo();
        peer.channel = QVTMessageChannel::channelWithServer(
            server->url(), QVTMessageRoomInfo::messageRoomInfoWithRoomInfo(info), QVTMessageUser::messageUserWithUser(user));
        peer.proxy = std::make_shared<QVTMessageChannelDelegateProxy>();
        peer.channel->setDelegate(peer.proxy);
        peer.center = QVTLiveMessageCenter::initWithMessageChannel(peer.channel, peer.proxy, info, user, false, testing::processServices());
        peer.recorder = std::make_unique<Recorder>(*peer.center);
        // Subscribed before joinRoom() so that the result cannot be missed. The lambda keeps a
        // reference to the peer, which works because the peers are fixture members and outlive
        // their proxies.
        peer.proxy->signalFor<&QVTMessageChannelDelegate::didJoinRoom>().subscribeNext(
            [&peer](const std::tuple<std::optional<QVTError>>& call) { peer.joined = !std::get<0>(call); });
        peer.channel->joinRoom();
        ASSERT_TRUE(runUntil([&] { return peer.joined; })) << uid << " did not join";
    }

    // Returns the earliest event of that subject, or null when there is none. The pointer leads
    // into the recorder's own list, so use it before more events are recorded; the tests wait for
    // the count first and then dereference.
    static const Event* first(const Peer& peer, const std::string& subject) {
        for (const auto& e : peer.recorder->events)
            if (e.subject == subject) return &e;
        return nullptr;
    }
    static std::size_t count(const Peer& peer, const std::string& subject) {
        std::size_t n = 0;
        for (const auto& e : peer.recorder->events) n += e.subject == subject;
        return n;
    }

    std::unique_ptr<qvt::testing::ServerProcess> server;
    Peer teacher, student, other;
};

TEST_F(MessageCenterEndToEndTest, OrdersAnnouncementsAndForgeriesTravelAsTheyShould) {
    // The order matters: S1 must already be in the room when S2 joins, or there would be no S2
    // announcement for it to count.
    join(teacher, "T1", QVTUserRoleTeacher);
    join(student, "S1", QVTUserRoleStudent);
    join(other, "S2", QVTUserRoleStudent);
    // The server announced S2 to the student, with its role.
    ASSERT_TRUE(runUntil([&] { return count(student, "joinRoomSubject") == 1; }));
    EXPECT_TRUE(containsFields(first(student, "joinRoomSubject")->value, json(R"({"uid":"S2","role":1})")));

    // The teacher's order reaches the student.
    std::optional<std::uint64_t> acknowledged;
    // The student's event and the sender's acknowledgement can come in either order, so the wait
    // covers both. The optional tells "not called yet" from the result 0.
    teacher.center->broadcastStreamMessage(json(R"({"api":"muteAudio","actorId":"S1","muted":true})"),
                                           [&](std::uint64_t result, const boost::json::array&) { acknowledged = result; });
    ASSERT_TRUE(runUntil([&] { return count(student, "muteAudioSubject") == 1 && acknowledged; }));
    EXPECT_EQ(*acknowledged, 0u);

    // S2 forges the same order, then sends something of its own: only the latter arrives.
    other.center->broadcastStreamMessage(json(R"({"api":"muteAudio","actorId":"S1","muted":false})"), nullptr);
    // Sent second on the same connection, so once it has arrived the forged order has had its
    // turn. A mute count still at 1 then means the order was dropped and is not merely late. The
    // center does not know "myapp.wave" and publishes it as unhandled.
    other.center->broadcastStreamMessage(json(R"({"api":"myapp.wave"})"), nullptr);
    ASSERT_TRUE(runUntil([&] { return count(student, "unhandledMessageSubject") == 1; }));
    EXPECT_EQ(count(student, "muteAudioSubject"), 1u);

    // The student's raised hand reaches the teacher, under the student's own id.
    student.center->broadcastHandUpMessage(QVTLRHandUpMessage::initWithUserId("S1", 1), nullptr);
    ASSERT_TRUE(runUntil([&] { return count(teacher, "handupStateSubject") == 1; }));
    EXPECT_TRUE(containsFields(first(teacher, "handupStateSubject")->value, json(R"({"result":true,"userId":"S1"})")));
}

TEST_F(MessageCenterEndToEndTest, LargeClassBroadcastReachesOnlyTheTeacher) {
    join(teacher, "T1", QVTUserRoleTeacher);
    join(student, "S1", QVTUserRoleStudent);
    join(other, "S2", QVTUserRoleStudent);
    // Only S2's center is switched; the centers of the teacher and S1 keep the setting join() gave
    // them.
    other.center->setDisableBroadcast(true);
    other.center->broadcastHandUpMessage(QVTLRHandUpMessage::initWithUserId("S2", 1), nullptr);
    // A document message without a receiver still reaches everyone.
    QVTLRDocSendMessage page;
    page.command = "docSendMessage";
    other.center->sendDocumentDocSendMessage(page, std::nullopt, nullptr);
    // The student gets the document message after where the hand would have been, had it come.
    ASSERT_TRUE(runUntil([&] {
        return count(teacher, "handupStateSubject") == 1 && count(teacher, "docSendMessageSubject") == 1 &&
               count(student, "docSendMessageSubject") == 1;
    }));
    EXPECT_EQ(count(student, "handupStateSubject"), 0u);
}

}  // namespace
}  // namespace qvt::centertest
