#pragma once

#include "Base/Core/QVTUser.h"
#include "Platform/Runtime/Clock.h"
#include "SocketIO/SocketIOClient.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTChatTranslateManager;

// Reports of the chat room's traffic. Every operation has an empty default.
class QVTChatTranslateManagerDelegate {
public:
    virtual ~QVTChatTranslateManagerDelegate() = default;
    virtual void chatTranslateManagerUserJoinRoom(QVTChatTranslateManager& manager, const QVTUser& user) {
        (void)manager, (void)user;
    }
    virtual void chatTranslateManagerUserLeaveRoom(QVTChatTranslateManager& manager, const QVTUser& user) {
        (void)manager, (void)user;
    }
    virtual void chatTranslateManagerUserOffline(QVTChatTranslateManager& manager, const QVTUser& user) {
        (void)manager, (void)user;
    }
    // Part of the protocol; this manager never sends it.
    virtual void chatTranslateManagerCurrentUserBeUnspeaked(QVTChatTranslateManager& manager, bool banned) {
        (void)manager, (void)banned;
    }
    virtual void chatTranslateManagerCurrentUserBeUnspeakedBanEveryone(QVTChatTranslateManager& manager, bool banned,
                                                                       bool everyone) {
        (void)manager, (void)banned, (void)everyone;
    }
    // The notice text, percent-decoded; none when the event carried none or it did not decode.
    virtual void chatTranslateManagerReceiveNoticeMessage(QVTChatTranslateManager& manager,
                                                          const std::optional<std::string>& notice) {
        (void)manager, (void)notice;
    }
    // The event's first item as the server sent it; none when the event had no items.
    virtual void chatTranslateManagerReceivedChatMessage(QVTChatTranslateManager& manager,
                                                         const std::optional<boost::json::value>& message) {
        (void)manager, (void)message;
    }
};

// Request results. Codes: 0 success, 1 no acknowledgement within 60 s, 2 a chat message sent within
// 0.05 s of the previous accepted one, 3 the server refused ("code" not 0) or gave no usable answer.
using QVTChatNoticeCallback = std::function<void(std::uint64_t code, const std::optional<std::string>& notice)>;
using QVTChatUnSpeakStatusCallback = std::function<void(std::uint64_t code, bool banned)>;
using QVTChatHistoryCallback =
    std::function<void(std::uint64_t code, bool morePages, const std::optional<boost::json::array>& messages,
                       const std::optional<std::string>& lastId)>;
// The acknowledgement's items (["NO ACK"] for code 1, none for code 2).
using QVTChatSendCallback = std::function<void(std::uint64_t code, const std::optional<boost::json::array>& items)>;
using QVTChatUnSpeakCallback = std::function<void(std::uint64_t code, bool success)>;

// Turns the chat server's events on the "/chat" socket into reports, and sends the channel's
// requests as acknowledged emits and reads their answers. Every request calls back exactly once.
// Main queue only.
class QVTChatTranslateManager : public std::enable_shared_from_this<QVTChatTranslateManager> {
public:
    static constexpr TimeInterval kAckTimeout = 60;
    // A chat message this soon (or sooner) after the last accepted one is refused.
    static constexpr TimeInterval kMinSendInterval = 0.05;

    static std::shared_ptr<QVTChatTranslateManager> init();
    ~QVTChatTranslateManager();
    QVTChatTranslateManager(const QVTChatTranslateManager&) = delete;
    QVTChatTranslateManager& operator=(const QVTChatTranslateManager&) = delete;

    const std::shared_ptr<QVTSocketIOClient>& socketClient() const { return socketClient_; }
    void setSocketClient(std::shared_ptr<QVTSocketIOClient> client) { socketClient_ = std::move(client); }
    std::shared_ptr<QVTChatTranslateManagerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QVTChatTranslateManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    const QVTUser& user() const { return user_; }
    void setUser(QVTUser user) { user_ = std::move(user); }
    // Monotonic time of the last accepted chat message; none before the first.
    std::optional<TimeInterval> lastSendMessageTime() const { return lastSendMessageTime_; }

    // Registers the handlers of the server's chat events on the current socket.
    void registerSocketEvents();

    void requestNoticeWithCallback(QVTChatNoticeCallback callback);
    void requestCurrentUserUnSpeakStatusWithCallback(QVTChatUnSpeakStatusCallback callback);
    // `messageId` empty for the newest page, else the previous page's last id.
    void requestHistoryMessageWithMessageId(const std::string& messageId, QVTChatHistoryCallback callback);
    // Sends the dictionary as the chat event "message", whatever its text says.
    void sendMessageWithInfo(const boost::json::object& info, QVTChatSendCallback callback);
    // Sends a ban command ("targetid", "message" "enable" or "disable") as "unspeak".
    void sendUnSpeakMessageWithInfo(const boost::json::object& info, QVTChatUnSpeakCallback callback);

    void handleJoinRoomMessage(const SocketItems& items);
    void handleLeaveRoomMessage(const SocketItems& items);
    void handleOfflineMessage(const SocketItems& items);
    void handleCommonMessage(const SocketItems& items);
    void handleNoticeMessage(const SocketItems& items);
    void handleUnspeakMessage(const SocketItems& items);

private:
    QVTChatTranslateManager() = default;
    using EmitCallback = std::function<void(std::uint64_t code, const SocketItems& items)>;
    void emitMessage(const std::string& event, const SocketItems& items, EmitCallback callback);

    std::shared_ptr<QVTSocketIOClient> socketClient_;
    std::weak_ptr<QVTChatTranslateManagerDelegate> delegate_;
    QVTUser user_;
    std::optional<TimeInterval> lastSendMessageTime_;
};

}  // namespace qvt
