#pragma once

// The control channel as room, message center and view-model tests see it: it keeps every message
// it is asked to send, answers joins, leaves and send callbacks the way a test chooses, and lets the
// test deliver the join acknowledgement by hand.

#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Runtime/MainQueue.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvt::testing {

// One message the channel was asked to send.
struct ChannelSend {
    std::string op;  // "send", "broadcast" or "talker"
    std::uint64_t kind = 0;
    std::string to;  // empty for a broadcast
    boost::json::value message;
    QVTMessageChannelCallback callback;  // kept only with Callbacks::keep

    // The message's "api", "?" when it has none.
    std::string api() const {
        const auto* object = message.if_object();
        const auto* api = object ? object->if_contains("api") : nullptr;
        return api && api->is_string() ? std::string(api->as_string()) : std::string("?");
    }
    boost::json::object object() const { return message.is_object() ? message.as_object() : boost::json::object(); }
    // "send:<api>-><to>", "broadcast:<api>" or "talker:<api>-><to>".
    std::string route() const { return op + ":" + api() + (op == "broadcast" ? std::string() : "->" + to); }
};

class FakeControlChannel final : public QVTMessageChannel {
public:
    enum class Callbacks {
        drop,   // never answered
        keep,   // kept in `sent` for the test to call
        now,    // answered inside the call with `callbackResult` and no items
        later,  // answered on a later turn of the main queue with 0 and no items, as the real channel does
    };

    explicit FakeControlChannel(const std::string& server = "http://127.0.0.1:1")
        : QVTMessageChannel(server, QVTMessageRoomInfo(), QVTMessageUser()) {}

    using QVTMessageChannel::broadcast;
    using QVTMessageChannel::send;

    // How the channel behaves.
    Callbacks callbacks = Callbacks::keep;
    std::uint64_t callbackResult = 0;
    bool answerJoinLater = false;  // joinRoom completes on a later turn, without error
    bool answerLeave = false;      // leaveRoom reports didLeaveRoom on a later turn
    bool reconnectAnswer = false;
    QVTMCNetNetDelayMessage delaySample;
    std::vector<std::string>* log = nullptr;  // "channel.join", "channel.leave" and each route, when set
    std::function<void(const ChannelSend&)> onSend;  // each message as it is handed over

    // What happened.
    int joins = 0, leaves = 0, reconnects = 0, samples = 0, connectsAhead = 0, transportsAhead = 0;
    std::vector<ChannelSend> sent;

    std::vector<std::string> routes() const {
        std::vector<std::string> out;
        for (const auto& s : sent) out.push_back(s.route());
        return out;
    }

    // The server's answer to the join: the acknowledgement's data first (when given), then the result.
    void answerJoin(std::optional<QVTError> error = std::nullopt,
                    const std::optional<boost::json::value>& data = std::nullopt) {
        auto d = delegate().lock();
        if (!d) return;
        if (!error && data) d->received(QVTMessageChannelMessageJoinAck, *data);
        d->didJoinRoom(error);
    }

    void joinRoom() override {
        ++joins;
        note("channel.join");
        if (!answerJoinLater) return;
        dispatchMain([weak = delegate()] {
            if (auto d = weak.lock()) d->didJoinRoom(std::nullopt);
        });
    }
    void connectAhead() override { ++connectsAhead; }
    void openTransportAhead() override { ++transportsAhead; }
    void leaveRoom() override {
        ++leaves;
        note("channel.leave");
        if (!answerLeave) return;
        dispatchMain([weak = delegate()] {
            if (auto d = weak.lock()) d->didLeaveRoom();
        });
    }
    bool reconnect() override {
        ++reconnects;
        return reconnectAnswer;
    }
    QVTMCNetNetDelayMessage getLastDurationNetDelayMessage() override {
        ++samples;
        return delaySample;
    }
    void send(std::uint64_t kind, const std::string& toUser, const QVTMessageObject& message,
              QVTMessageChannelCallback callback) override {
        keep("send", kind, toUser, message, std::move(callback));
    }
    void broadcast(std::uint64_t kind, const QVTMessageObject& message, bool,
                   QVTMessageChannelCallback callback) override {
        keep("broadcast", kind, "", message, std::move(callback));
    }
    void sendStreamTalkerMessage(const QVTMessageObject& payload, const std::string& toUser) override {
        keep("talker", 0, toUser, payload, nullptr);
    }

private:
    void note(const std::string& line) {
        if (log) log->push_back(line);
    }
    void keep(std::string op, std::uint64_t kind, std::string to, const QVTMessageObject& message,
              QVTMessageChannelCallback callback) {
        ChannelSend s{std::move(op), kind, std::move(to), message.json().value_or(boost::json::value()), nullptr};
        if (callbacks == Callbacks::keep) s.callback = callback;
        note(s.route());
        if (onSend) onSend(s);
        sent.push_back(std::move(s));
        if (!callback) return;
        switch (callbacks) {
            case Callbacks::now: callback(callbackResult, {}); break;
            case Callbacks::later:
                dispatchMain([callback = std::move(callback)] { callback(0, boost::json::array()); });
                break;
            case Callbacks::drop:
            case Callbacks::keep: break;
        }
    }
};

}  // namespace qvt::testing
