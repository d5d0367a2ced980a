#include "ChatChannelSDK/QVTChatChannel.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveUI/Chat/QVTChatTextMessage.h"
#include "LiveUI/Chat/QVTChatViewController.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UILabel.h"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

namespace qvt {
namespace {

// A chat channel that counts joins and leaves and lets the test deliver payloads as the server would.
class ChatPaneFakeChannel final : public QVTChatChannel {
public:
    ChatPaneFakeChannel() : QVTChatChannel("http://127.0.0.1:1", QVTRoomInfo(), QVTUser()) {}
    void joinRoom() override { ++joins; }
    void leaveRoom() override { ++leaves; }
    // False when no one listens.
    bool deliver(const std::optional<boost::json::value>& payload) {
        auto d = delegate();
        if (!d) return false;
        d->chatChannelReceivedChatMessage(*this, payload);
        return true;
    }
    bool deliverText(const std::string& json) { return deliver(boost::json::parse(json)); }
    int joins = 0, leaves = 0;
};

class ChatPaneTest : public testing::ScreenTest {
protected:
    ChatPaneTest() {
        auto& http = *roomServices.http;
        http.onJSON("/service/ini/user", R"({"status":1,"data":{"businessServerUrl":"http://fake.test","reportServerUrl":"http://fake.test/report"}})");
        http.onJSON("/service/ini/class", R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240","encodedResolution":"640*480"}})");
        http.onJSON("/service/chat", R"({"status":1,"data":"http://127.0.0.1:9"})");
        context->services.core.chatChannelFactory = [this](const std::string&, const QVTRoomInfo&, const QVTUser&) {
            auto c = std::make_shared<ChatPaneFakeChannel>();
            chatChannels.push_back(c);
            return std::shared_ptr<QVTChatChannel>(c);
        };
    }
    ~ChatPaneTest() override {
        pane.reset();
        rooms.clear();
        MainQueue::shared()->poll();
    }

    // A room that got as far as making its channels (its chat channel is the newest fake).
    std::shared_ptr<QVTLiveRoom> joinedRoom() {
        auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUID("T1", 2),
                                                QVTCoreRoomTypeSmallClass, QVTClassStatusInClass, 2);
        // One room at a time: a request made while another lives waits for it to go.
        auto made = std::make_shared<std::shared_ptr<QVTLiveRoom>>();
        QVTLiveRoom::createRoomWithInfo(info, QVTUser::initWithUIDToken("U1", "tok", "Ann", "", 1), context->services.core,
                                        [made](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { *made = r; });
        if (!runUntil([&] { return static_cast<bool>(*made); })) return nullptr;
        auto room = *made;
        room->setConfig(std::make_shared<QVTFeatureConfig>());
        const auto before = chatChannels.size();
        if (!room->join() || !runUntil([&] { return chatChannels.size() > before && room->defaultChatChannel(); }))
            return nullptr;
        rooms.push_back(room);
        return room;
    }
    void makePane() {
        pane = std::make_shared<QVTChatViewController>(context);
        pane->view()->setFrame({{0, 0}, {300, 500}});
        showView(pane->view());
    }
    std::vector<std::string> shown() const { return pane->messageListView()->texts(); }

    std::vector<std::shared_ptr<ChatPaneFakeChannel>> chatChannels;
    std::vector<std::shared_ptr<QVTLiveRoom>> rooms;
    std::shared_ptr<QVTChatViewController> pane;
};

TEST(ChatTextMessage, OnlyTextMessagesBecomeLinesDecodedOnce) {
    struct Case {
        const char* payload;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {R"({"mtype":"message","message":"hi","username":"Bo","userid":"S2"})", "Bo: hi"},
        {R"({"mtype":"message","message":"no name"})", "no name"},
        // Entities are decoded once: "&amp;lt;" stays "&lt;", a tag stays text.
        {R"({"mtype":"message","message":"a &amp;lt; b &lt;b&gt;x&lt;/b&gt;","username":"Bo"})", "Bo: a &lt; b <b>x</b>"},
        {R"({"mtype":"message","message":"n","username":7})", "7: n"},
        {R"({"mtype":"message","message":"n","username":{"a":1}})", "n"},
        {R"({"mtype":"picture","message":"{\"url\":\"http://x/p.jpg\"}","username":"Bo"})", std::nullopt},
        {R"({"mtype":"Message","message":"tip"})", std::nullopt},
        {R"({"mtype":"message","message":5})", std::nullopt},
        {R"({"mtype":"message"})", std::nullopt},
        {R"({"message":"hi"})", std::nullopt},
        {R"(["mtype","message"])", std::nullopt},
        {R"("hi")", std::nullopt},
    };
    for (const auto& c : cases) {
        auto m = QVTChatTextMessage::fromPayload(boost::json::parse(c.payload));
        EXPECT_EQ(m ? std::optional<std::string>(m->displayText()) : std::nullopt, c.line) << c.payload;
    }
}

TEST(ChatTextMessage, LongTextIsCutOnACharacterBoundary) {
    std::string text;
    while (text.size() < QVTChatTextMessage::kMaxTextBytes + 10) text += "\xE4\xBD\xA0";  // three bytes each
    boost::json::object o{{"mtype", "message"}, {"message", text}, {"username", text}};
    auto m = QVTChatTextMessage::fromPayload(o);
    ASSERT_TRUE(m);
    for (const auto* part : {&m->message, &m->username}) {
        EXPECT_LE(part->size(), QVTChatTextMessage::kMaxTextBytes);
        EXPECT_EQ(part->size() % 3, 0u);
        EXPECT_GT(part->size(), QVTChatTextMessage::kMaxTextBytes - 3);
    }
}

TEST_F(ChatPaneTest, JoiningTheRoomJoinsItsChatChannelAndShowsItsTextMessages) {
    auto room = joinedRoom();
    ASSERT_TRUE(room);
    makePane();
    pane->setLiveRoom(room);
    pane->roomDidJoin(std::nullopt);
    auto channel = chatChannels.back();
    EXPECT_EQ(channel->joins, 1);
    EXPECT_EQ(pane->chatChannel(), room->defaultChatChannel());

    ASSERT_TRUE(channel->deliverText(R"({"mtype":"message","message":"hello &amp; welcome","username":"Ms Wu"})"));
    channel->deliverText(R"({"mtype":"picture","message":"{}","username":"Ms Wu"})");
    channel->deliver(std::nullopt);
    channel->deliverText(R"({"mtype":"message","message":"second","username":"Bo"})");
    pump();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Ms Wu: hello & welcome", "Bo: second"}));
    // On screen, the newest at the bottom, above the input line.
    auto first = viewWithText("Ms Wu: hello & welcome");
    auto second = viewWithText("Bo: second");
    ASSERT_TRUE(first && second);
    const CGRect a = first->convertRectToView(first->bounds(), nullptr);
    const CGRect b = second->convertRectToView(second->bounds(), nullptr);
    const CGRect input = pane->chatInputView()->convertRectToView(pane->chatInputView()->bounds(), nullptr);
    EXPECT_LT(a.maxY(), b.minY());
    EXPECT_LE(b.maxY(), input.minY());
}

TEST_F(ChatPaneTest, NoJoinWithAnErrorOrWithoutARoom) {
    auto room = joinedRoom();
    ASSERT_TRUE(room);
    makePane();
    pane->roomDidJoin(std::nullopt);  // no room set yet
    pane->setLiveRoom(room);
    pane->roomDidJoin(QVTError("QVTLiveRoomErrorDomain", 3, {}));
    EXPECT_EQ(chatChannels.back()->joins, 0);
    EXPECT_FALSE(pane->chatChannel());
    EXPECT_FALSE(chatChannels.back()->deliverText(R"({"mtype":"message","message":"x"})"));
}

TEST_F(ChatPaneTest, LeavingStopsTheMessagesAndLeavesOnce) {
    auto room = joinedRoom();
    ASSERT_TRUE(room);
    makePane();
    pane->setLiveRoom(room);
    pane->roomDidJoin(std::nullopt);
    auto channel = chatChannels.back();
    channel->deliverText(R"({"mtype":"message","message":"before"})");
    pane->leaveChatRoom();
    pane->leaveChatRoom();
    EXPECT_EQ(channel->leaves, 1);
    EXPECT_FALSE(pane->chatChannel());
    EXPECT_FALSE(channel->deliverText(R"({"mtype":"message","message":"after"})"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"before"}));
}

TEST_F(ChatPaneTest, ANewRoomsChannelReplacesTheOldOneWhichIsLeftAndNoLongerHeard) {
    auto first = joinedRoom();
    ASSERT_TRUE(first);
    makePane();
    pane->setLiveRoom(first);
    pane->roomDidJoin(std::nullopt);
    auto old = chatChannels.back();
    // The first room goes (the pane keeps the channel it joined); the next one is made.
    pane->setLiveRoom(nullptr);
    rooms.clear();
    first.reset();
    auto second = joinedRoom();
    ASSERT_TRUE(second);
    auto fresh = chatChannels.back();
    ASSERT_NE(old, fresh);
    pane->setLiveRoom(second);
    pane->roomDidJoin(std::nullopt);
    EXPECT_EQ(old->leaves, 1);
    EXPECT_EQ(fresh->joins, 1);
    // A payload handed in by the old channel, even with the pane as its listener, is not shown.
    auto listener = fresh->delegate();
    ASSERT_TRUE(listener);
    listener->chatChannelReceivedChatMessage(*old, boost::json::parse(R"({"mtype":"message","message":"stale"})"));
    fresh->deliverText(R"({"mtype":"message","message":"fresh"})");
    EXPECT_EQ(shown(), (std::vector<std::string>{"fresh"}));
    // The same room joined again keeps its channel joined once more, without a leave.
    pane->roomDidJoin(std::nullopt);
    EXPECT_EQ(fresh->leaves, 0);
}

TEST_F(ChatPaneTest, TheListKeepsTheNewestRows) {
    auto room = joinedRoom();
    ASSERT_TRUE(room);
    makePane();
    pane->setLiveRoom(room);
    pane->roomDidJoin(std::nullopt);
    const std::size_t total = QVTChatMessageListView::kMaxRows + 5;
    for (std::size_t i = 0; i < total; ++i)
        chatChannels.back()->deliver(boost::json::object{{"mtype", "message"}, {"message", std::to_string(i)}});
    auto texts = shown();
    ASSERT_EQ(texts.size(), QVTChatMessageListView::kMaxRows);
    EXPECT_EQ(texts.front(), "5");
    EXPECT_EQ(texts.back(), std::to_string(total - 1));
}

TEST_F(ChatPaneTest, TheInputLineTakesTyping) {
    makePane();
    auto text = pane->chatInputView()->textView();
    ASSERT_TRUE(text);
    ASSERT_TRUE(tap(text));
    ASSERT_TRUE(typeText("hello"));
    EXPECT_EQ(text->text(), "hello");
}

}  // namespace
}  // namespace qvt
