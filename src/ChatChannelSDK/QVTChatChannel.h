#pragma once

#include "Base/Core/QVTError.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "ChatChannelSDK/QVTChatTranslateManager.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTChatChannel;

// What the chat channel reports, on the main queue. Every operation has an empty default.
class QVTChatChannelDelegate {
public:
    virtual ~QVTChatChannelDelegate() = default;
    // The first join after creation or after a leave ended; no error means joined.
    virtual void chatChannelDidJoinRoom(QVTChatChannel& channel, const std::optional<QVTError>& error) {
        (void)channel, (void)error;
    }
    virtual void chatChannelDidLeaveRoom(QVTChatChannel& channel) { (void)channel; }
    // The connection was lost (error 7), also when the socket starts reconnecting.
    virtual void chatChannelDisconnected(QVTChatChannel& channel, const QVTError& error) {
        (void)channel, (void)error;
    }
    // A later join succeeded: the room is joined again.
    virtual void chatChannelReconnected(QVTChatChannel& channel) { (void)channel; }
    virtual void chatChannelReconnecting(QVTChatChannel& channel) { (void)channel; }
    // A later join attempt failed.
    virtual void chatChannelReconnectFailed(QVTChatChannel& channel, const QVTError& error) {
        (void)channel, (void)error;
    }
    // Other users of the chat room; each carries only user id, name and role.
    virtual void chatChannelUserJoinRoom(QVTChatChannel& channel, const QVTUser& user) { (void)channel, (void)user; }
    virtual void chatChannelUserLeaveRoom(QVTChatChannel& channel, const QVTUser& user) { (void)channel, (void)user; }
    virtual void chatChannelUserOffline(QVTChatChannel& channel, const QVTUser& user) { (void)channel, (void)user; }
    // Part of the protocol; the socket.io channel never sends it.
    virtual void chatChannelCurrentUserBeUnspeaked(QVTChatChannel& channel, bool banned) {
        (void)channel, (void)banned;
    }
    // A ban or lift for this user or for everyone.
    virtual void chatChannelCurrentUserBeUnspeakedBanEveryone(QVTChatChannel& channel, bool banned, bool everyone) {
        (void)channel, (void)banned, (void)everyone;
    }
    virtual void chatChannelReceiveNoticeMessage(QVTChatChannel& channel, const std::optional<std::string>& notice) {
        (void)channel, (void)notice;
    }
    virtual void chatChannelReceivedChatMessage(QVTChatChannel& channel,
                                                const std::optional<boost::json::value>& message) {
        (void)channel, (void)message;
    }
    // Part of the protocol; the socket.io channel never sends it.
    virtual void chatChannelReceivedOperateTalkChatMessage(QVTChatChannel& channel, const boost::json::value& message) {
        (void)channel, (void)message;
    }
};

// The room's chat channel: joins the room's chat room, delivers chat messages, the notice, bans and
// other users' arrivals and departures, and sends the user's messages. This class is the interface
// and the factory; its own operations do nothing. Main queue only.
class QVTChatChannel : public std::enable_shared_from_this<QVTChatChannel> {
public:
    // The socket.io channel: the one way the system makes a chat channel.
    static std::shared_ptr<QVTChatChannel> channelWithServer(std::string serverUrl, QVTRoomInfo roomInfo, QVTUser user);
    // A plain channel that does nothing.
    static std::shared_ptr<QVTChatChannel> initWithServer(std::string serverUrl, QVTRoomInfo roomInfo, QVTUser user);

    virtual ~QVTChatChannel() = default;
    QVTChatChannel(const QVTChatChannel&) = delete;
    QVTChatChannel& operator=(const QVTChatChannel&) = delete;

    const std::string& serverUrl() const { return serverUrl_; }
    const QVTRoomInfo& roomInfo() const { return roomInfo_; }
    const QVTUser& user() const { return user_; }
    // Points the chat channel's module logger at that directory (relative to the app's home).
    void setLogFilePath(std::string path);
    std::shared_ptr<QVTChatChannelDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QVTChatChannelDelegate> delegate) { delegate_ = std::move(delegate); }

    // Results arrive as chatChannelDidJoinRoom, chatChannelReconnected or chatChannelReconnectFailed.
    virtual void joinRoom() {}
    // Ends with chatChannelDidLeaveRoom.
    virtual void leaveRoom() {}
    // True when a new connect attempt was scheduled (after the connect phase gave up, or after the
    // connection was lost).
    virtual bool reconnect() { return false; }
    virtual void requestNoticeWithCallback(QVTChatNoticeCallback callback) { (void)callback; }
    virtual void requestCurrentUserUnSpeakStatusWithCallback(QVTChatUnSpeakStatusCallback callback) {
        (void)callback;
    }
    virtual void requestHistoryMessageWithMessageId(const std::string& messageId, QVTChatHistoryCallback callback) {
        (void)messageId, (void)callback;
    }
    virtual void sendMessageWithInfo(const boost::json::object& info, QVTChatSendCallback callback) {
        (void)info, (void)callback;
    }
    virtual void sendUnSpeakMessageWithInfo(const boost::json::object& info, QVTChatUnSpeakCallback callback) {
        (void)info, (void)callback;
    }

protected:
    QVTChatChannel(std::string serverUrl, QVTRoomInfo roomInfo, QVTUser user);

private:
    const std::string serverUrl_;
    const QVTRoomInfo roomInfo_;
    const QVTUser user_;
    std::weak_ptr<QVTChatChannelDelegate> delegate_;
};

}  // namespace qvt
