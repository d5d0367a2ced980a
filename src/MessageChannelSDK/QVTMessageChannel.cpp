/*
 * Copies a room and a user into the channel's own types, creates the socket.io channel, and
 * reduces the short send forms to two virtual calls: the four-argument send and the four-argument
 * broadcast. The base versions of those two do nothing, so delivery depends on the derived
 * channel's overrides. Each short form only fills in a missing kind, callback or storage flag and
 * passes the message on.
 */
#include "MessageChannelSDK/QVTMessageChannel.h"

#include "MessageChannelSDK/QVTSocketIOMessageChannel.h"

namespace qvt {

QVTMessageRoomInfo QVTMessageRoomInfo::messageRoomInfoWithRoomInfo(const QVTRoomInfo& roomInfo) {
    QVTMessageRoomInfo copy;
    copy.setRoomID(roomInfo.roomID());
    copy.setAppID(roomInfo.appID());
    copy.setRoomName(roomInfo.roomName());
    copy.setTeacher(roomInfo.teacher());
    copy.setGroupUsersUid(roomInfo.groupUsersUid());
    copy.setRoomType(roomInfo.roomType());
    copy.setRoomStatus(roomInfo.roomStatus());
    copy.setModule(roomInfo.module());
    // The flag recomputes the UUID, so the room's own UUID is copied after it.
    copy.setLightWeight(roomInfo.lightWeight());
    copy.setRoomUUID(roomInfo.roomUUID());
    copy.setInnerInstId(roomInfo.innerInstId());
    copy.setGrougName(roomInfo.grougNameIfSet());
    copy.setGroupId(roomInfo.groupIdIfSet());
    return copy;
}

QVTMessageUser QVTMessageUser::messageUserWithUser(const QVTUser& user) {
    QVTMessageUser copy;
    copy.setUid(user.uidIfSet());
    copy.setToken(user.tokenIfSet());
    copy.setCode(user.codeIfSet());
    copy.setName(user.nameIfSet());
    copy.setAvatar(user.avatarIfSet());
    copy.setRole(user.role());
    return copy;
}

// The three members are const, so a channel keeps its server, room and user for life; changing one
// of them takes a new channel.
QVTMessageChannel::QVTMessageChannel(std::string server, QVTMessageRoomInfo roomInfo, QVTMessageUser user)
    : user_(std::move(user)), roomInfo_(std::move(roomInfo)), serverUrl_(std::move(server)) {}

std::shared_ptr<QVTMessageChannel> QVTMessageChannel::channelWithServer(const std::string& server,
                                                                        const QVTMessageRoomInfo& roomInfo,
                                                                        const QVTMessageUser& user) {
    return QVTSocketIOMessageChannel::make(server, roomInfo, user);
}

void QVTMessageChannel::sendStreamMessage(const QVTMessageObject& message, const std::string& toUser) {
    // The null pointer becomes an empty std::function, so an override of send has to test the
    // callback before calling it.
    sendStreamMessage(message, toUser, nullptr);
}

void QVTMessageChannel::sendStreamMessage(const QVTMessageObject& message, const std::string& toUser,
                                          QVTMessageChannelCallback callback) {
    send(QVTMessageChannelSendStream, toUser, message, std::move(callback));
}

void QVTMessageChannel::broadcastStreamMessage(const QVTMessageObject& message) {
    broadcastStreamMessage(message, nullptr);
}

void QVTMessageChannel::broadcastStreamMessage(const QVTMessageObject& message, QVTMessageChannelCallback callback) {
    // This goes through the three-argument broadcast, so a stream message sent to the room also
    // gets the storage flag false.
    broadcast(QVTMessageChannelSendStream, message, std::move(callback));
}

void QVTMessageChannel::broadcast(std::uint64_t kind, const QVTMessageObject& message) {
    broadcast(kind, message, nullptr);
}

void QVTMessageChannel::broadcast(std::uint64_t kind, const QVTMessageObject& message,
                                  QVTMessageChannelCallback callback) {
    // The false is serverStorage. A caller that wants the message saved has to use the
    // four-argument form directly.
    broadcast(kind, message, false, std::move(callback));
}

}  // namespace qvt
