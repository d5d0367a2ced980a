/*
 * Ties one chat room's socket to the two managers that work on it, one for the connection and one
 * for events and requests. Creating a channel wires both managers, then builds a socket manager
 * with its "/chat" socket and hands that socket to both. Operations go down to a manager
 * unchanged, and the managers' reports come back up to the channel, which repeats them to its own
 * delegate. Through makeChatSocket and releaseChatSocket the pair of socket objects can be swapped
 * while the managers, and what they remember, stay.
 */
#include "ChatChannelSDK/QVTSocketIOChatChannel.h"

#include "Base/Core/StringUtils.h"
#include "ChatChannelSDK/ChatChannelLog.h"
#include "Platform/Runtime/MainQueue.h"
#include "SocketIO/SocketLogger.h"
#include "SocketIO/SocketManager.h"

namespace qvt {

QVTSocketIOChatChannel::QVTSocketIOChatChannel(std::string serverUrl, QVTRoomInfo roomInfo, QVTUser user)
    : QVTChatChannel(std::move(serverUrl), std::move(roomInfo), std::move(user)) {}

std::shared_ptr<QVTSocketIOChatChannel> QVTSocketIOChatChannel::initWithServer(std::string serverUrl,
                                                                               QVTRoomInfo roomInfo, QVTUser user) {
    // Built in two steps because initSocket calls shared_from_this, which needs a shared_ptr that
    // already owns the object; the constructor could not do it.
    std::shared_ptr<QVTSocketIOChatChannel> channel(
        new QVTSocketIOChatChannel(std::move(serverUrl), std::move(roomInfo), std::move(user)));
    // The result is dropped, so the caller gets a channel even when the address is blank and no
    // socket was made.
    channel->initSocket();
    return channel;
}

// Releases nothing by hand. The translate manager's weak link to the channel has already expired
// by now, so it cannot report into a half-destroyed object.
QVTSocketIOChatChannel::~QVTSocketIOChatChannel() { CHC_LOG_INFO("QVTSocketIOChatChannel dealloc"); }

// Built on first use from the room and user of that moment; later calls return the same object,
// whichever socket it currently works on.
const std::shared_ptr<QVTChatConnectManager>& QVTSocketIOChatChannel::channelConnectManager() {
    if (!channelConnectManager_) channelConnectManager_ = QVTChatConnectManager::initWithRoomInfo(roomInfo(), user());
    return channelConnectManager_;
}

const std::shared_ptr<QVTChatTranslateManager>& QVTSocketIOChatChannel::channelTranslateManager() {
    if (!channelTranslateManager_) channelTranslateManager_ = QVTChatTranslateManager::init();
    return channelTranslateManager_;
}

// Links the managers to the channel first and makes the socket last, so a delegate is in place
// before event handlers are registered.
int QVTSocketIOChatChannel::initSocket() {
    // Either object alone counts as already set up. After releaseChatSocket has emptied both
    // members this test passes again.
    if (socketClient_ || socketManager_) {
        if (socketClient_) {
            CHC_LOG_ERROR("QVTSocketIOChatChannel initSocket socketClient:{} socketManager:{} already existed",
                          socketClient_->nsp(), redactQuery(socketManager_ ? socketManager_->socketURL() : ""));
        }
        CHC_LOG_ERROR("QVTSocketIOChatChannel initSocket error: beenCreated");
        return 2;
    }
    // Both managers know the channel even without a socket, so a join can still report its failure.
    auto self = std::static_pointer_cast<QVTSocketIOChatChannel>(shared_from_this());
    channelConnectManager()->setDelegate(self);
    channelConnectManager()->setSocketProvider(self);
    channelTranslateManager()->setUser(user());
    // The manager keeps this as a weak pointer. The channel owns the manager, so a strong one
    // would keep both alive for good.
    channelTranslateManager()->setDelegate(self);
    if (qvt_isBlankString(serverUrl())) {
        CHC_LOG_ERROR("QVTSocketIOChatChannel initSocket socketIOAddress isBlankString");
        CHC_LOG_ERROR("QVTSocketIOChatChannel initSocket error: beenCreated");
        return 2;
    }
    makeChatSocket();
    return 0;
}

bool QVTSocketIOChatChannel::makeChatSocket() {
    // Tested here as well as in initSocket, because the provider interface lets this be called
    // without going through initSocket.
    if (qvt_isBlankString(serverUrl())) return false;
    QVTSocketOptions options;
    options.log = false;
    options.forceWebsockets = true;
    socketManager_ = QVTSocketManager::make(serverUrl(), options);
    socketClient_ = socketManager_->socketForNamespace("/chat");
    // The socket is handed over before registerSocketEvents, which puts the handlers on the socket
    // a manager currently holds. In the other order they would go to the earlier socket or to
    // none.
    channelConnectManager()->setSocketClient(socketClient_);
    channelTranslateManager()->setSocketClient(socketClient_);
    channelConnectManager()->registerSocketEvents();
    channelTranslateManager()->registerSocketEvents();
    return true;
}

void QVTSocketIOChatChannel::releaseChatSocket() {
    // Moving the pointers out empties both members at once, so code reached from here on no longer
    // sees the old pair and makeChatSocket can fill them anew.
    auto manager = std::move(socketManager_);
    auto client = std::move(socketClient_);
    // The old socket lives on until the next turn; without its handlers it has no way to bring
    // late events to the managers.
    if (client) client->removeAllHandlers();
    channelConnectManager()->setSocketClient(nullptr);
    channelTranslateManager()->setSocketClient(nullptr);
    // Dropped on the next turn: the socket may be in the middle of delivering the event that led
    // here. Dropping the manager closes its connection.
    if (manager || client) {
        // The lambda's copies keep both objects alive after this function returns. The socket is
        // let go before the manager it came from.
        dispatchMain([manager, client]() mutable {
            client.reset();
            manager.reset();
        });
    }
}

// ---- operations ----

void QVTSocketIOChatChannel::joinRoom() { channelConnectManager()->joinRoom(); }

void QVTSocketIOChatChannel::leaveRoom() { channelConnectManager()->leaveRoom(); }

bool QVTSocketIOChatChannel::reconnect() { return channelConnectManager()->reconnect(); }

// The channel keeps no record of requests. The callback is handed over whole, and the code it
// receives is the translate manager's own.
void QVTSocketIOChatChannel::requestNoticeWithCallback(QVTChatNoticeCallback callback) {
    channelTranslateManager()->requestNoticeWithCallback(std::move(callback));
}

void QVTSocketIOChatChannel::requestCurrentUserUnSpeakStatusWithCallback(QVTChatUnSpeakStatusCallback callback) {
    channelTranslateManager()->requestCurrentUserUnSpeakStatusWithCallback(std::move(callback));
}

void QVTSocketIOChatChannel::requestHistoryMessageWithMessageId(const std::string& messageId,
                                                                QVTChatHistoryCallback callback) {
    channelTranslateManager()->requestHistoryMessageWithMessageId(messageId, std::move(callback));
}

// The time of the last accepted message lives in the translate manager, which is kept when the
// socket is swapped, so a new socket does not reset the spacing between messages.
void QVTSocketIOChatChannel::sendMessageWithInfo(const boost::json::object& info, QVTChatSendCallback callback) {
    channelTranslateManager()->sendMessageWithInfo(info, std::move(callback));
}

void QVTSocketIOChatChannel::sendUnSpeakMessageWithInfo(const boost::json::object& info,
                                                        QVTChatUnSpeakCallback callback) {
    channelTranslateManager()->sendUnSpeakMessageWithInfo(info, std::move(callback));
}

// ---- reports, passed on with the channel in the manager's place ----

void QVTSocketIOChatChannel::chatConnectManagerDidJoinRoom(QVTChatConnectManager&,
                                                           const std::optional<QVTError>& error) {
    // The delegate is looked up afresh for the report. With none set the report is dropped and not
    // stored for a later delegate; the methods below work the same way.
    if (auto d = delegate()) d->chatChannelDidJoinRoom(*this, error);
}

void QVTSocketIOChatChannel::chatConnectManagerDidLeaveRoom(QVTChatConnectManager&) {
    if (auto d = delegate()) d->chatChannelDidLeaveRoom(*this);
}

void QVTSocketIOChatChannel::chatConnectManagerDisconnected(QVTChatConnectManager&, const QVTError& error) {
    if (auto d = delegate()) d->chatChannelDisconnected(*this, error);
}

void QVTSocketIOChatChannel::chatConnectManagerReconnected(QVTChatConnectManager&) {
    if (auto d = delegate()) d->chatChannelReconnected(*this);
}

void QVTSocketIOChatChannel::chatConnectManagerReconnecting(QVTChatConnectManager&) {
    if (auto d = delegate()) d->chatChannelReconnecting(*this);
}

void QVTSocketIOChatChannel::chatConnectManagerReconnectFailed(QVTChatConnectManager&, const QVTError& error) {
    if (auto d = delegate()) d->chatChannelReconnectFailed(*this, error);
}

void QVTSocketIOChatChannel::chatTranslateManagerUserJoinRoom(QVTChatTranslateManager&, const QVTUser& user) {
    if (auto d = delegate()) d->chatChannelUserJoinRoom(*this, user);
}

void QVTSocketIOChatChannel::chatTranslateManagerUserLeaveRoom(QVTChatTranslateManager&, const QVTUser& user) {
    if (auto d = delegate()) d->chatChannelUserLeaveRoom(*this, user);
}

void QVTSocketIOChatChannel::chatTranslateManagerUserOffline(QVTChatTranslateManager&, const QVTUser& user) {
    if (auto d = delegate()) d->chatChannelUserOffline(*this, user);
}

void QVTSocketIOChatChannel::chatTranslateManagerCurrentUserBeUnspeaked(QVTChatTranslateManager&, bool banned) {
    if (auto d = delegate()) d->chatChannelCurrentUserBeUnspeaked(*this, banned);
}

// Separate from the one-flag report above: neither method calls the other, so a delegate
// interested in both has to implement both.
void QVTSocketIOChatChannel::chatTranslateManagerCurrentUserBeUnspeakedBanEveryone(QVTChatTranslateManager&,
                                                                                   bool banned, bool everyone) {
    if (auto d = delegate()) d->chatChannelCurrentUserBeUnspeakedBanEveryone(*this, banned, everyone);
}

// An absent notice is passed on too, so the delegate has to handle an empty optional.
void QVTSocketIOChatChannel::chatTranslateManagerReceiveNoticeMessage(QVTChatTranslateManager&,
                                                                      const std::optional<std::string>& notice) {
    if (auto d = delegate()) d->chatChannelReceiveNoticeMessage(*this, notice);
}

// The JSON value goes through without a look at its shape; the delegate must test its type before
// reading fields.
void QVTSocketIOChatChannel::chatTranslateManagerReceivedChatMessage(QVTChatTranslateManager&,
                                                                     const std::optional<boost::json::value>& message) {
    if (auto d = delegate()) d->chatChannelReceivedChatMessage(*this, message);
}

}  // namespace qvt
