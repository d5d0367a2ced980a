/*
 * Makes chat channels: one factory returns the socket.io implementation, the other a plain base
 * object. Server address, room and user are fixed at construction.
 */
#include "ChatChannelSDK/QVTChatChannel.h"

#include "Base/Logging/QVTBaseLog.h"
#include "ChatChannelSDK/QVTSocketIOChatChannel.h"

namespace qvt {

QVTChatChannel::QVTChatChannel(std::string serverUrl, QVTRoomInfo roomInfo, QVTUser user)
    : serverUrl_(std::move(serverUrl)), roomInfo_(std::move(roomInfo)), user_(std::move(user)) {}

std::shared_ptr<QVTChatChannel> QVTChatChannel::channelWithServer(std::string serverUrl, QVTRoomInfo roomInfo,
                                                                  QVTUser user) {
    return QVTSocketIOChatChannel::initWithServer(std::move(serverUrl), std::move(roomInfo), std::move(user));
}

std::shared_ptr<QVTChatChannel> QVTChatChannel::initWithServer(std::string serverUrl, QVTRoomInfo roomInfo,
                                                               QVTUser user) {
    // The constructor is protected, so make_shared could not call it.
    return std::shared_ptr<QVTChatChannel>(new QVTChatChannel(std::move(serverUrl), std::move(roomInfo), std::move(user)));
}

// The logger is shared by the module, so a path set through one channel holds for the others too.
void QVTChatChannel::setLogFilePath(std::string path) { QVTChatChannelLogger::sharedLogger()->setLogFilePath(std::move(path)); }

}  // namespace qvt
