#pragma once

#include "MessageChannelSDK/QVTSocketIOMessageChannel.h"
#include "support/ServerProcess.h"
#include "SocketIO/SocketIOClient.h"
#include "SocketIO/SocketManager.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt::testing {

namespace json = boost::json;

// Every delegate call, in order.
struct ChannelCall {
    std::string op;  // "didJoinRoom", "didLeaveRoom", "disconnected", "reconnected", "reconnectFailed",
                     // "received", "userJoinRoom", "userLeaveRoom", "userOffline", "updateNetDelay"
    std::optional<QVTError> error;
    std::uint64_t type = 0;
    QVTMessageChannelPayload payload;
    QVTMessageUser user;
    std::uint64_t delay = 0;
};

class RecordingDelegate : public QVTMessageChannelDelegate {
public:
    std::vector<ChannelCall> calls;
    // Runs after each call is recorded (a test may re-enter the channel from here).
    std::function<void(const ChannelCall&)> onCall;

    void didJoinRoom(const std::optional<QVTError>& error) override {
        auto c = named("didJoinRoom");
        c.error = error;
        record(std::move(c));
    }
    void didLeaveRoom() override { record(named("didLeaveRoom")); }
    void disconnected(const QVTError& error) override {
        auto c = named("disconnected");
        c.error = error;
        record(std::move(c));
    }
    void reconnected() override { record(named("reconnected")); }
    void reconnectFailed(const QVTError& error) override {
        auto c = named("reconnectFailed");
        c.error = error;
        record(std::move(c));
    }
    void received(std::uint64_t type, const QVTMessageChannelPayload& message) override {
        auto c = named("received");
        c.type = type;
        c.payload = message;
        record(std::move(c));
    }
    void userJoinRoom(const QVTMessageUser& user) override { record(withUser("userJoinRoom", user)); }
    void userLeaveRoom(const QVTMessageUser& user) override { record(withUser("userLeaveRoom", user)); }
    void userOffline(const QVTMessageUser& user) override { record(withUser("userOffline", user)); }
    void updateNetDelay(std::uint64_t delay) override {
        auto c = named("updateNetDelay");
        c.delay = delay;
        record(std::move(c));
    }

    std::size_t count(const std::string& op) const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c.op == op;
        return n;
    }
    std::vector<ChannelCall> of(const std::string& op) const {
        std::vector<ChannelCall> out;
        for (const auto& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }
    // The ops in order, without deliveries and delay samples.
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.op != "received" && c.op != "updateNetDelay") out.push_back(c.op);
        return out;
    }
    // Uuids of the stream and class messages delivered, in order.
    std::vector<std::string> deliveredUUIDs() const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            if (c.op != "received" || (c.type != 1 && c.type != 2)) continue;
            out.push_back(std::get<QVTMCMessage>(c.payload).uuid);
        }
        return out;
    }
    // The error of the first join report.
    std::optional<QVTError> firstJoinError() const {
        const auto joins = of("didJoinRoom");
        return joins.empty() ? std::nullopt : joins[0].error;
    }
    std::vector<ChannelCall> receivedOfType(std::uint64_t type) const {
        std::vector<ChannelCall> out;
        for (const auto& c : calls)
            if (c.op == "received" && c.type == type) out.push_back(c);
        return out;
    }

private:
    static ChannelCall named(std::string op) {
        ChannelCall c;
        c.op = std::move(op);
        return c;
    }
    static ChannelCall withUser(std::string op, const QVTMessageUser& user) {
        auto c = named(std::move(op));
        c.user = user;
        return c;
    }
    void record(ChannelCall call) {
        calls.push_back(std::move(call));
        if (onCall) onCall(calls.back());
    }
};

// A stream message as the server pushes it.
inline json::object streamMessage(const std::string& uuid, const std::string& mtype = "stream", bool cache = false) {
    return json::object{{"userid", "t1"},         {"mtype", mtype}, {"targetid", ""},
                        {"message", "{\"api\":\"x\"}"}, {"uuid", uuid}, {"index", 1},
                        {"cache", cache},          {"save", false}};
}

// A channel against a real socket.io 2.x peer with the scripted "/control" namespace, on the
// manual clock. The server's heartbeat is slow unless a test asks otherwise, so long advances of
// the clock do not end the session.
class ControlChannelTest : public ClockTest {
protected:
    static constexpr int kQuietPingInterval = 100000000;

    ~ControlChannelTest() override {
        channel_.reset();
        MainQueue::shared()->poll();
        server_.reset();
        MainQueue::shared()->poll();
    }

    ServerProcess& startServer(int pingInterval = kQuietPingInterval, int pingTimeout = 5000) {
        ServerProcess::Options options;
        options.engine = "v2";
        options.pingInterval = pingInterval;
        options.pingTimeout = pingTimeout;
        server_ = std::make_unique<ServerProcess>(options);
        server_->start();
        return *server_;
    }
    ServerProcess& server() { return *server_; }

    static QVTMessageUser student(std::string token = "tok-1", std::string code = "", std::uint64_t role = 1) {
        auto user = QVTUser::initWithUIDToken("s1", std::move(token), "Stu", "a.png", role);
        user.setCode(std::move(code));
        return QVTMessageUser::messageUserWithUser(user);
    }
    static QVTMessageRoomInfo room() {
        return QVTMessageRoomInfo::messageRoomInfoWithRoomInfo(
            QVTRoomInfo::initWithRoomID("room-1", "app-9", "Maths", std::nullopt, 2, 2, 7));
    }

    std::shared_ptr<QVTSocketIOMessageChannel> makeChannel(std::optional<QVTMessageUser> user = std::nullopt,
                                                           std::optional<QVTMessageRoomInfo> info = std::nullopt,
                                                           std::optional<std::string> url = std::nullopt) {
        channel_ = QVTSocketIOMessageChannel::make(url ? *url : server_->url(), info ? *info : room(),
                                                   user ? *user : student());
        channel_->setDelegate(delegate_);
        return channel_;
    }

    // Makes a channel, joins and waits (real time) until the first join is reported.
    QVTSocketIOMessageChannel& joined(std::optional<QVTMessageUser> user = std::nullopt) {
        makeChannel(std::move(user));
        channel_->joinRoom();
        EXPECT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; })) << "no join report";
        EXPECT_EQ(channel_->currentState(), 10u);
        // The history answer has come back too once the server printed nothing more to wait for.
        EXPECT_TRUE(runUntil([&] { return serverEvents("history_message").size() == 1; }));
        return *channel_;
    }

    std::optional<QVTError> joinError() const { return delegate_->firstJoinError(); }

    json::object command(json::object cmd) {
        auto reply = server_->command(std::move(cmd));
        EXPECT_EQ(reply.at("ok"), true) << json::serialize(reply);
        return reply;
    }
    void rule(const std::string& event, const std::string& mode) {
        command({{"cmd", "controlRule"}, {"event", event}, {"mode", mode}});
    }
    void release(const std::string& event) { command({{"cmd", "controlRelease"}, {"event", event}}); }
    void push(const std::string& event, json::array messages, bool store = false) {
        json::object cmd{{"cmd", "controlPush"}, {"event", event}, {"messages", std::move(messages)}};
        if (store) {
            cmd["store"] = true;
            cmd["room"] = "room-1";
        }
        command(std::move(cmd));
    }
    // Any event with exactly these items, to every "/control" socket.
    void emit(const std::string& event, json::array args) {
        command({{"cmd", "emit"}, {"nsp", "/control"}, {"event", event}, {"args", std::move(args)}});
    }

    // The first item of every "/control" event `name` the server received, in order.
    std::vector<json::object> serverEvents(const std::string& name) const {
        std::vector<json::object> out;
        for (const auto& e : server_->events()) {
            if (!isEvent(name)(e) || e.at("nsp") != "/control") continue;
            const auto& args = e.at("args").as_array();
            out.push_back(!args.empty() && args[0].is_object() ? args[0].as_object() : json::object{});
        }
        return out;
    }
    std::size_t serverLines(const std::string& type) const { return server_->countEvents(isType(type)); }
    std::size_t connections() const {
        return server_->countEvents([](const json::object& o) { return isType("connection")(o) && o.at("nsp") == "/control"; });
    }

    // Pushes an online count as a marker and waits until the channel delivered it: everything pushed
    // before it has been handled by then.
    void sync(std::int64_t marker) {
        marker += 1000000;  // never a real count
        emit("online_counts", {json::object{{"onlinecounts", marker}}});
        ASSERT_TRUE(runUntil([&] {
            for (const auto& c : delegate_->receivedOfType(10))
                if (std::get<QVTMCOnlineCountMessage>(c.payload).onlineCounts == marker) return true;
            return false;
        })) << "marker " << marker;
    }

    std::unique_ptr<ServerProcess> server_;
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<QVTSocketIOMessageChannel> channel_;
};

}  // namespace qvt::testing
