/*
 * Declares the channel object through which an app uses one chat room over a socket. Calls made on
 * it are handed to a connect manager or a translate manager, and it receives their reports by
 * being the delegate of both. It is also the provider of the socket they share, so dropping and
 * rebuilding that socket happens in one place and both managers are told together.
 */
#pragma once

#include "ChatChannelSDK/QVTChatChannel.h"
#include "ChatChannelSDK/QVTChatConnectManager.h"
#include "ChatChannelSDK/QVTChatTranslateManager.h"

#include <memory>
#include <string>

namespace qvt {

// A declaration is enough, since the header just holds and returns shared pointers to these; the
// source file includes the socket manager's full type before making one.
class QVTSocketManager;
class QVTSocketIOClient;

// The chat channel over socket.io: a socket manager of its own and its "/chat" socket, the connect
// step machine and the event and request handler on that socket. Forwards the two managers'
// reports to its delegate with itself in their place. Releasing it closes its connection; requests
// still waiting then end with code 1.
class QVTSocketIOChatChannel final : public QVTChatChannel,
                                     public QVTChatConnectManagerDelegate,
                                     public QVTChatTranslateManagerDelegate,
                                     public QVTChatSocketProvider {
public:
    // The way to get a channel, as the constructor is private: it puts the object under a
    // shared_ptr before the setup that relies on one. A blank address still yields a channel, with
    // both socket pointers null.
    static std::shared_ptr<QVTSocketIOChatChannel> initWithServer(std::string serverUrl, QVTRoomInfo roomInfo,
                                                                  QVTUser user);
    ~QVTSocketIOChatChannel() override;

    // Null after releaseChatSocket until makeChatSocket runs again, so callers should test it. The
    // returned reference follows the member; copy the pointer to keep a particular object.
    const std::shared_ptr<QVTSocketManager>& socketManager() const { return socketManager_; }
    const std::shared_ptr<QVTSocketIOClient>& socketClient() const { return socketClient_; }
    // Not const, because the first call creates the manager.
    const std::shared_ptr<QVTChatConnectManager>& channelConnectManager();
    const std::shared_ptr<QVTChatTranslateManager>& channelTranslateManager();

    void joinRoom() override;
    void leaveRoom() override;
    bool reconnect() override;
    void requestNoticeWithCallback(QVTChatNoticeCallback callback) override;
    void requestCurrentUserUnSpeakStatusWithCallback(QVTChatUnSpeakStatusCallback callback) override;
    void requestHistoryMessageWithMessageId(const std::string& messageId, QVTChatHistoryCallback callback) override;
    void sendMessageWithInfo(const boost::json::object& info, QVTChatSendCallback callback) override;
    void sendUnSpeakMessageWithInfo(const boost::json::object& info, QVTChatUnSpeakCallback callback) override;

    // QVTChatConnectManagerDelegate
    void chatConnectManagerDidJoinRoom(QVTChatConnectManager& manager, const std::optional<QVTError>& error) override;
    void chatConnectManagerDidLeaveRoom(QVTChatConnectManager& manager) override;
    void chatConnectManagerDisconnected(QVTChatConnectManager& manager, const QVTError& error) override;
    void chatConnectManagerReconnected(QVTChatConnectManager& manager) override;
    void chatConnectManagerReconnecting(QVTChatConnectManager& manager) override;
    void chatConnectManagerReconnectFailed(QVTChatConnectManager& manager, const QVTError& error) override;

    // QVTChatTranslateManagerDelegate
    void chatTranslateManagerUserJoinRoom(QVTChatTranslateManager& manager, const QVTUser& user) override;
    void chatTranslateManagerUserLeaveRoom(QVTChatTranslateManager& manager, const QVTUser& user) override;
    void chatTranslateManagerUserOffline(QVTChatTranslateManager& manager, const QVTUser& user) override;
    void chatTranslateManagerCurrentUserBeUnspeaked(QVTChatTranslateManager& manager, bool banned) override;
    void chatTranslateManagerCurrentUserBeUnspeakedBanEveryone(QVTChatTranslateManager& manager, bool banned,
                                                               bool everyone) override;
    void chatTranslateManagerReceiveNoticeMessage(QVTChatTranslateManager& manager,
                                                  const std::optional<std::string>& notice) override;
    void chatTranslateManagerReceivedChatMessage(QVTChatTranslateManager& manager,
                                                 const std::optional<boost::json::value>& message) override;

    // QVTChatSocketProvider
    bool makeChatSocket() override;
    // May be called with no socket held: the managers' sockets are then just set to null again and
    // nothing is queued.
    void releaseChatSocket() override;

private:
    // Stores the address, room and user and nothing more; managers and socket are made in
    // initSocket.
    QVTSocketIOChatChannel(std::string serverUrl, QVTRoomInfo roomInfo, QVTUser user);
    // 0 when the socket is set up, 2 when it existed already or there is no server address.
    int initSocket();

    // Members are destroyed in reverse order of declaration: the two managers first, then the
    // socket, then the socket manager. Keep this order when adding fields, so the socket goes
    // before the manager that made it.
    std::shared_ptr<QVTSocketManager> socketManager_;
    std::shared_ptr<QVTSocketIOClient> socketClient_;
    std::shared_ptr<QVTChatConnectManager> channelConnectManager_;
    std::shared_ptr<QVTChatTranslateManager> channelTranslateManager_;
};

}  // namespace qvt
