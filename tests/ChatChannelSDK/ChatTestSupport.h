#pragma once

#include "ChatChannelSDK/QVTChatChannel.h"
#include "ChatChannelSDK/QVTChatChannelError.h"
#include "ChatChannelSDK/QVTSocketIOChatChannel.h"
#include "support/ServerProcess.h"
#include "SocketIO/SocketManager.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt::testing {

// Every report of a chat channel, in order of arrival.
struct ChatRecorder final : QVTChatChannelDelegate {
    std::vector<std::string> calls;
    std::vector<std::optional<QVTError>> joins;
    std::vector<QVTError> disconnects;
    std::vector<QVTError> reconnectFailures;
    int leaves = 0;
    int reconnects = 0;
    int reconnecting = 0;
    std::vector<std::pair<std::string, QVTUser>> users;
    std::vector<std::pair<bool, bool>> bans;
    std::vector<std::optional<std::string>> notices;
    std::vector<std::optional<boost::json::value>> messages;
    // Runs after each report with its name (a delegate that reacts to what it hears).
    std::function<void(const std::string&)> after;

    void note(const char* name) {
        calls.push_back(name);
        if (after) after(name);
    }

    void chatChannelDidJoinRoom(QVTChatChannel&, const std::optional<QVTError>& error) override {
        joins.push_back(error);
        note("didJoin");
    }
    void chatChannelDidLeaveRoom(QVTChatChannel&) override {
        ++leaves;
        note("didLeave");
    }
    void chatChannelDisconnected(QVTChatChannel&, const QVTError& error) override {
        disconnects.push_back(error);
        note("disconnected");
    }
    void chatChannelReconnected(QVTChatChannel&) override {
        ++reconnects;
        note("reconnected");
    }
    void chatChannelReconnecting(QVTChatChannel&) override {
        ++reconnecting;
        note("reconnecting");
    }
    void chatChannelReconnectFailed(QVTChatChannel&, const QVTError& error) override {
        reconnectFailures.push_back(error);
        note("reconnectFailed");
    }
    void chatChannelUserJoinRoom(QVTChatChannel&, const QVTUser& user) override {
        users.emplace_back("join", user);
        note("userJoin");
    }
    void chatChannelUserLeaveRoom(QVTChatChannel&, const QVTUser& user) override {
        users.emplace_back("leave", user);
        note("userLeave");
    }
    void chatChannelUserOffline(QVTChatChannel&, const QVTUser& user) override {
        users.emplace_back("offline", user);
        note("userOffline");
    }
    void chatChannelCurrentUserBeUnspeakedBanEveryone(QVTChatChannel&, bool banned, bool everyone) override {
        bans.emplace_back(banned, everyone);
        note("ban");
    }
    void chatChannelReceiveNoticeMessage(QVTChatChannel&, const std::optional<std::string>& notice) override {
        notices.push_back(notice);
        note("notice");
    }
    void chatChannelReceivedChatMessage(QVTChatChannel&, const std::optional<boost::json::value>& message) override {
        messages.push_back(message);
        note("message");
    }
};

inline QVTUser student(std::optional<std::string> token = "tok-1", std::optional<std::string> code = "code-1") {
    QVTUser user = QVTUser::initWithUIDToken("u1", token, "Ann", "http://a/1.png", QVTUserRoleStudent);
    user.setCode(std::move(code));
    return user;
}

inline QVTRoomInfo smallClass(std::string roomID = "9001", std::string appID = "42") {
    return QVTRoomInfo::initWithRoomID(roomID, appID, "Maths", std::nullopt, QVTCoreRoomTypeSmallClass, 2, 0);
}

// A manual-clock test of a chat channel against the "/chat" namespace of the local classroom
// service (socket.io 2.x).
class ChatTest : public ClockTest {
protected:
    ~ChatTest() override {
        // Channels go before the server, so nothing waits on a dead peer.
        channel_.reset();
        MainQueue::shared()->poll();
    }

    // Heartbeats would fall due (and miss their answers) whenever a test moves the clock by minutes
    // at once; they are the socket layer's business, not the channel's, unless a test asks for them.
    ServerProcess& startServer(int pingInterval = 3600 * 1000, std::optional<int> pingTimeout = std::nullopt) {
        ServerProcess::Options options;
        options.pingInterval = pingInterval;
        if (pingTimeout) options.pingTimeout = *pingTimeout;
        server_ = std::make_unique<ServerProcess>(options);
        server_->start();
        return *server_;
    }

    boost::json::object chat(boost::json::object cmd) { return server_->command(std::move(cmd)); }

    // Runs what the socket's engine queue holds (a hung attempt's time-out, for one).
    void drainEngine() {
        const auto& manager = socketChannel().socketManager();
        auto engine = manager ? manager->engine() : nullptr;
        if (!engine) return;
        if (auto queue = std::dynamic_pointer_cast<SerialExecutor>(engine->engineQueue())) queue->drain();
    }

    // Makes the channel (starting the server first when none runs) with the recorder as delegate.
    std::shared_ptr<QVTChatChannel> makeChannel(QVTUser user = student(), QVTRoomInfo room = smallClass(),
                                                std::optional<std::string> url = std::nullopt) {
        if (!url && !server_) startServer();
        channel_ = QVTChatChannel::channelWithServer(url ? *url : server_->url(), std::move(room), std::move(user));
        channel_->setDelegate(recorder_);
        return channel_;
    }

    QVTSocketIOChatChannel& socketChannel() { return static_cast<QVTSocketIOChatChannel&>(*channel_); }
    QVTChatConnectManager& connectManager() { return *socketChannel().channelConnectManager(); }

    // Joins and waits (real time) for the first join report.
    void joinAndWait() {
        const auto before = recorder_->joins.size();
        channel_->joinRoom();
        ASSERT_TRUE(runUntil([&] { return recorder_->joins.size() > before; })) << "no join report";
    }

    std::size_t seen(const std::string& event) const { return server_->countEvents(isEvent(event)); }
    // Once a command is answered, every line the server printed before it has been read.
    void barrier() { server_->command({{"cmd", "clients"}}); }
    std::size_t seenNow(const std::string& event) {
        barrier();
        return seen(event);
    }
    // The first item of the last time the server saw `event`.
    boost::json::object lastItem(const std::string& event) {
        barrier();
        auto e = server_->lastEvent(isEvent(event));
        if (!e) return {};
        const auto& args = e->at("args").as_array();
        return args.empty() || !args[0].is_object() ? boost::json::object{} : args[0].as_object();
    }
    // Waits until the server has seen `event` `count` times.
    bool waitSeen(const std::string& event, std::size_t count = 1) {
        return runUntil([&] { return seen(event) >= count; });
    }
    // Pushes a server event to every "/chat" client.
    void push(const std::string& event, boost::json::array args) {
        chat({{"cmd", "emit"}, {"nsp", "/chat"}, {"event", event}, {"args", std::move(args)}});
    }
    // Pushes a notice marker and waits for it: everything pushed before it has been handled.
    void sync() {
        const auto before = recorder_->notices.size();
        push("notice", boost::json::array{boost::json::object{{"message", "sync"}}});
        ASSERT_TRUE(runUntil([&] { return recorder_->notices.size() > before; }));
        recorder_->notices.pop_back();
        recorder_->calls.pop_back();
    }

    std::unique_ptr<ServerProcess> server_;
    std::shared_ptr<ChatRecorder> recorder_ = std::make_shared<ChatRecorder>();
    std::shared_ptr<QVTChatChannel> channel_;
};

}  // namespace qvt::testing
