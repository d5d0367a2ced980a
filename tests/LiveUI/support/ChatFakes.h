/*
 * Requests that take a callback park it in a queue of their own kind, and the matching answer
 * method takes the oldest one out and runs it. Answers thus follow request order within a kind,
 * while different kinds can be answered in any order. Joins, leaves and reconnects are only
 * counted, and room events go straight to the delegate, or nowhere when none is set.
 */
#pragma once

// A chat channel the chat tests drive by hand: it records every request and lets the test answer each
// one (or deliver events) as the server would.

#include "ChatChannelSDK/QVTChatChannel.h"

#include <boost/json/parse.hpp>

#include <deque>
#include <string>
#include <vector>

namespace qvt::testing {

class ScriptedChatChannel final : public QVTChatChannel {
public:
    explicit ScriptedChatChannel(QVTUser user = QVTUser::initWithUIDToken("U1", "tok", "Ann", "", 1),
                                 QVTRoomInfo room = QVTRoomInfo())
        : QVTChatChannel("http://127.0.0.1:1", std::move(room), std::move(user)) {}

    // Nothing completes the join by itself; the test calls `joined()` when the delegate should
    // hear of it.
    void joinRoom() override { ++joins; }
    void leaveRoom() override { ++leaves; }
    bool reconnect() override {
        ++reconnects;
        return true;
    }
    void requestNoticeWithCallback(QVTChatNoticeCallback callback) override { notices.push_back(std::move(callback)); }
    void requestCurrentUserUnSpeakStatusWithCallback(QVTChatUnSpeakStatusCallback callback) override {
        banStatus.push_back(std::move(callback));
    }
    void requestHistoryMessageWithMessageId(const std::string& id, QVTChatHistoryCallback callback) override {
        historyIds.push_back(id);
        history.push_back(std::move(callback));
    }
    void sendMessageWithInfo(const boost::json::object& info, QVTChatSendCallback callback) override {
        sent.push_back(info);
        sends.push_back(std::move(callback));
    }

    // Answers the oldest pending send.
    void answerSend(std::uint64_t code) {
        // A send must be pending, since `front()` on an empty deque is undefined. The callback
        // leaves the queue before it runs, so one that sends again queues behind the remaining
        // sends.
        auto cb = std::move(sends.front());
        sends.pop_front();
        cb(code, std::nullopt);
    }
    void answerHistory(std::uint64_t code, bool more, const std::string& listJson, std::optional<std::string> lastId) {
        auto cb = std::move(history.front());
        history.pop_front();
        std::optional<boost::json::array> list;
        // Empty text passes no list at all, whereas "[]" passes an empty one. Other text must
        // parse as a JSON array.
        if (!listJson.empty()) list = boost::json::parse(listJson).as_array();
        cb(code, more, list, lastId);
    }
    void answerNotice(std::uint64_t code, std::optional<std::string> text) {
        auto cb = std::move(notices.front());
        notices.pop_front();
        cb(code, text);
    }
    void answerBan(std::uint64_t code, bool banned) {
        auto cb = std::move(banStatus.front());
        banStatus.pop_front();
        cb(code, banned);
    }
    std::shared_ptr<QVTChatChannelDelegate> listener() const { return delegate(); }
    void joined() {
        if (auto d = delegate()) d->chatChannelDidJoinRoom(*this, std::nullopt);
    }
    void deliver(const std::string& json) {
        if (auto d = delegate()) d->chatChannelReceivedChatMessage(*this, boost::json::parse(json));
    }

    int joins = 0, leaves = 0, reconnects = 0;
    std::deque<QVTChatNoticeCallback> notices;
    std::deque<QVTChatUnSpeakStatusCallback> banStatus;
    std::deque<QVTChatHistoryCallback> history;
    // Ids stay after their answer, as do the payloads in `sent`, so indexes here stop matching
    // `history` once one is answered.
    std::vector<std::string> historyIds;
    std::vector<boost::json::object> sent;
    std::deque<QVTChatSendCallback> sends;
};

}  // namespace qvt::testing
