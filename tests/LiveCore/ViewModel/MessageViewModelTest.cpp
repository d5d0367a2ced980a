// The message view model: unhandled dictionaries and delay samples up to its delegate, the UI's own
// JSON messages down to the control channel.

#include "../Component/MessageCenter/MessageCenterTestSupport.h"
#include "LiveCore/ViewModel/MessageViewModel/QVTMessageVM.h"
#include "support/LiveCoreSupport.h"

namespace qvt::centertest {
namespace {

// Overrides the one-argument onReceivedMessage; the using declaration keeps the other overload
// visible, which the override would otherwise hide.
class RecordingDelegate final : public QVTMessageVMDelegate {
public:
    using QVTMessageVMDelegate::onReceivedMessage;
    void onReceivedMessage(const boost::json::object& message) override { messages.push_back(message); }
    void updateNetDelay(std::uint64_t delay) override { delays.push_back(delay); }
    std::vector<boost::json::object> messages;
    std::vector<std::uint64_t> delays;
};

class MessageVMTest : public CenterTest {
protected:
    MessageVMTest() {
        // The center listens on the proxy and sends through the channel. An incoming message goes
        // from proxy to center to view model to delegate, so a test calls the proxy to play the
        // server and reads the channel to see what was sent.
        center = QVTLiveMessageCenter::initWithMessageChannel(channel, proxy, roomInfo(), ownUser(), false, testing::processServices());
        vm->setDelegate(delegate);
        vm->setUpMessageChannelDelegate(proxy);
        vm->setUpMessageCenter(center);
    }

    std::shared_ptr<FakeControlChannel> channel = std::make_shared<FakeControlChannel>();
    std::shared_ptr<QVTMessageChannelDelegateProxy> proxy = std::make_shared<QVTMessageChannelDelegateProxy>();
    std::shared_ptr<QVTLiveMessageCenter> center;
    std::shared_ptr<QVTMessageVM> vm = QVTMessageVM::make(testing::processServices());
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(MessageVMTest, PassesUnhandledMessagesAndDelaysUp) {
    EXPECT_EQ(vm->messageCenter(), center);
    EXPECT_EQ(vm->channelDelegate(), proxy);
    QVTMCMessage m;
    m.userID = "S2";
    m.subMessage = R"({"api":"myapp.vote","choice":1})";
    m.uuid = "u";
    proxy->received(1, m);
    // The same message with the same uuid is delivered a second time and must reach the delegate
    // again: two entries, with no dropping of repeats on this path.
    proxy->received(1, m);
    proxy->updateNetDelay(42);
    ASSERT_EQ(delegate->messages.size(), 2u);
    EXPECT_EQ(delegate->messages[0], json(R"({"api":"myapp.vote","choice":1})").as_object());
    EXPECT_EQ(delegate->delays, std::vector<std::uint64_t>{42});
}

// What the core knows of each sender reaches the delegate, so screens can let only the teacher's
// side give classroom commands.
TEST_F(MessageVMTest, SaysWhetherTheTeachersSideSentEachMessage) {
    class SenderDelegate final : public QVTMessageVMDelegate {
    public:
        using QVTMessageVMDelegate::onReceivedMessage;
        void onReceivedMessage(const boost::json::object& message, bool teacherSide) override {
            seen.emplace_back(message, teacherSide);
        }
        std::vector<std::pair<boost::json::object, bool>> seen;
    };
    auto senders = std::make_shared<SenderDelegate>();
    vm->setDelegate(senders);
    const struct {
        const char* sender;
        bool teacherSide;
    } cases[] = {{"T1", true}, {"S2", false}, {"", false}};
    // The text is the same for each sender, so the flag has to come from the user id; an empty id
    // counts as not the teacher's side.
    for (const auto& c : cases) {
        QVTMCMessage m;
        m.userID = c.sender;
        m.subMessage = R"({"api":"setScribbleColor","color":-1})";
        m.uuid = std::string("u-") + c.sender;
        proxy->received(1, m);
    }
    ASSERT_EQ(senders->seen.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(senders->seen[i].first, json(R"({"api":"setScribbleColor","color":-1})").as_object());
        EXPECT_EQ(senders->seen[i].second, cases[i].teacherSide) << "sender " << cases[i].sender;
    }
}

TEST_F(MessageVMTest, SendsToTheJoinedReceivers) {
    int called = 0;
    // EXPECT_FALSE means no error was returned. The receivers are joined with a comma, so "1" and
    // "2" go out as "1,2".
    EXPECT_FALSE(vm->sendMessage(R"({"api":"myapp"})", {"1", "2"},
                                 [&](std::uint64_t, const boost::json::array&) { ++called; }));
    ASSERT_EQ(channel->sent.size(), 1u);
    EXPECT_EQ(channel->sent[0].op, "send");
    EXPECT_EQ(channel->sent[0].kind, 1u);
    EXPECT_EQ(channel->sent[0].to, "1,2");
    EXPECT_EQ(channel->sent[0].message, json(R"({"api":"myapp"})"));
    // The fake channel keeps the callback, and calling it by hand stands for the server's answer;
    // a count of 1 means it did not also run at sending.
    channel->sent[0].callback(0, {});
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(vm->sendStreamTalkerAckMessage(R"({"ack":1})", {"T1"}));
    EXPECT_EQ(channel->sent.back().op, "talker");
    EXPECT_EQ(channel->sent.back().to, "T1");
}

TEST_F(MessageVMTest, RefusesTextThatIsNotJsonOrNobodyToSendTo) {
    int called = 0;
    auto cb = [&](std::uint64_t, const boost::json::array&) { ++called; };
    // The text is cut off after the colon, so it fails to parse. The reason is in the error's
    // domain while the code is 0, so callers must test for an error being present and not for a
    // non-zero code.
    const auto notJson = vm->sendMessage("{\"api\":", {"1"}, cb);
    ASSERT_TRUE(notJson);
    EXPECT_EQ(notJson->domain(), "消息格式错误");
    EXPECT_EQ(notJson->code(), 0);
    const auto nobody = vm->sendMessage(R"({"api":"myapp"})", {}, cb);
    ASSERT_TRUE(nobody);
    EXPECT_EQ(nobody->domain(), "接收消息对象为空");
    ASSERT_TRUE(vm->sendStreamTalkerAckMessage("ping", {"T1"}));
    // The text 42 parses as JSON but is refused as well: a bare number does not do as a message.
    ASSERT_TRUE(vm->broadcastMessage("42", cb));
    EXPECT_TRUE(channel->sent.empty());
    EXPECT_EQ(called, 0);
}

TEST_F(MessageVMTest, BroadcastReachesEveryoneEvenInALargeClass) {
    // The switch is set on the center, yet the view model's own broadcast still goes out as one.
    center->setDisableBroadcast(true);
    EXPECT_FALSE(vm->broadcastMessage(R"({"api":"myapp"})"));
    ASSERT_EQ(channel->sent.size(), 1u);
    EXPECT_EQ(channel->sent[0].op, "broadcast");
    EXPECT_EQ(channel->sent[0].kind, 1u);
}

TEST_F(MessageVMTest, KeepsOnlyALiveCenter) {
    auto other = QVTMessageVM::make(testing::processServices());
    other->setUpMessageCenter(nullptr);
    EXPECT_EQ(other->messageCenter(), nullptr);
    other->setUpMessageCenter(std::make_shared<QVTMessageCenter>(roomInfo(), ownUser(), testing::processServices()));
    EXPECT_EQ(other->messageCenter(), nullptr);
    // Unconnected, it checks and sends nowhere.
    EXPECT_FALSE(other->sendMessage(R"({"api":"x"})", {"1"}));
    EXPECT_TRUE(channel->sent.empty());
    const std::string log = coreLogText();
    EXPECT_NE(log.find("messageCenter为空"), std::string::npos);
}

TEST_F(MessageVMTest, LogsRefusedTextWithoutItsCredentials) {
    // The missing value after "api" makes the text fail to parse, so the token has to be kept out
    // of the log without a parsed object to find it in.
    ASSERT_TRUE(vm->sendMessage(R"({"token":"tok-SECRET-9","api":)", {"1"}));
    const std::string log = coreLogText();
    EXPECT_NE(log.find("jsonString解析失败"), std::string::npos) << log;
    EXPECT_EQ(log.find("tok-SECRET-9"), std::string::npos) << log;
}

TEST_F(MessageVMTest, GoesWithTheRoomWhileTheProxyStays) {
    std::weak_ptr<QVTMessageVM> weak = vm;
    vm.reset();
    EXPECT_FALSE(weak.expired());  // the delay subscription holds it, as long as the proxy lives
    proxy.reset();
    // The center was built with the proxy, so both are released before the check; the view model
    // then has no holder left.
    center.reset();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace qvt::centertest
