#pragma once

// The control channel as the room core sees it: the channel's own copies of the room and the user,
// the send operations and their callback, the delegate through which events come back, the
// numbering of received messages, and the factory.

#include "Base/Core/QVTError.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "Base/JSON/Record.h"
#include "MessageChannelSDK/QVTMessageChannelError.h"
#include "MessageChannelSDK/QVTMessageChannelRecords.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace qvt {

// The channel's copy of a room.
class QVTMessageRoomInfo : public QVTRoomInfo {
public:
    QVTMessageRoomInfo() = default;
    // Copies everything but the playback type and the stream count.
    static QVTMessageRoomInfo messageRoomInfoWithRoomInfo(const QVTRoomInfo& roomInfo);
};

// The channel's copy of a user (also the users of join, leave and offline notices).
class QVTMessageUser : public QVTUser {
public:
    QVTMessageUser() = default;
    // Copies id, token, code, name, avatar and role; not phone, e-mail or group.
    static QVTMessageUser messageUserWithUser(const QVTUser& user);
};

// Kinds of outgoing messages, the first argument of send and broadcast; any other kind sends nothing.
enum QVTMessageChannelSendKind : std::uint64_t {
    QVTMessageChannelSendStream = 1,
    QVTMessageChannelSendClass = 2,
    QVTMessageChannelSendCallback = 4,  // "fast_api"
    QVTMessageChannelSendNetQuality = 8,
};

// Types of received messages, the first argument of the delegate's received(). 3 and 4 are not produced.
enum QVTMessageChannelMessageType : std::uint64_t {
    QVTMessageChannelMessageStream = 1,       // QVTMCMessage
    QVTMessageChannelMessageClass = 2,        // QVTMCMessage
    QVTMessageChannelMessageAward = 5,        // QVTMCAwardMessage
    QVTMessageChannelMessageForceExit = 6,    // nothing
    QVTMessageChannelMessageStreamService = 7,  // std::string, only for this room's lesson
    QVTMessageChannelMessageNetQuality = 8,   // QVTMCNetQualityMessage
    QVTMessageChannelMessageStreamTalker = 9,  // the raw dictionary (boost::json::value)
    QVTMessageChannelMessageOnlineCount = 10,  // QVTMCOnlineCountMessage
    QVTMessageChannelMessageRoomExpired = 11,  // the event's first item as received (boost::json::value)
    QVTMessageChannelMessageRedPacket = 12,   // QVTMCMessage
    QVTMessageChannelMessageJoinAck = 13,     // a successful join acknowledgement's "data" object (boost::json::value)
};

// Result codes of a send callback.
enum QVTMessageChannelSendResult : std::uint64_t {
    QVTMessageChannelSendAcknowledged = 0,  // the acknowledgement's items (may be empty)
    QVTMessageChannelSendNoAck = 1,         // the single item "NO ACK"
    QVTMessageChannelSendNotEmitted = 3,    // no items
};

// A send's outcome: result code and items.
using QVTMessageChannelCallback = std::function<void(std::uint64_t result, const boost::json::array& items)>;

// What received() carries; which alternative goes with which type is listed above.
using QVTMessageChannelPayload = std::variant<std::monostate, QVTMCMessage, QVTMCAwardMessage, QVTMCNetQualityMessage,
                                              QVTMCOnlineCountMessage, std::string, boost::json::value>;

// A message to send: a dictionary, or any record declared with QVT_RECORD. A record whose
// after-write check fails holds nothing, and sending it emits nothing.
class QVTMessageObject {
public:
    QVTMessageObject(boost::json::value value) : json_(std::move(value)) {}  // NOLINT: implicit on purpose
    QVTMessageObject(boost::json::object object) : json_(boost::json::value(std::move(object))) {}  // NOLINT
    template <class R>
        requires records::Record<R>
    QVTMessageObject(const R& record) {  // NOLINT: implicit on purpose
        if (auto written = writeRecord(record)) json_ = boost::json::value(std::move(*written));
    }

    const std::optional<boost::json::value>& json() const { return json_; }

private:
    std::optional<boost::json::value> json_;
};

// Events of a control channel, called on the main queue. Every operation does nothing by default.
class QVTMessageChannelDelegate {
public:
    virtual ~QVTMessageChannelDelegate() = default;

    // The first join after creation or after a leave completed (no error) or failed.
    virtual void didJoinRoom(const std::optional<QVTError>& error) { (void)error; }
    // leaveRoom has run.
    virtual void didLeaveRoom() {}
    // The connection dropped (error 7); the channel is reconnecting.
    virtual void disconnected(const QVTError& error) { (void)error; }
    // A later join after a drop completed.
    virtual void reconnected() {}
    // A later join failed, or the connection was closed for good.
    virtual void reconnectFailed(const QVTError& error) { (void)error; }
    // A message arrived (QVTMessageChannelMessageType).
    virtual void received(std::uint64_t type, const QVTMessageChannelPayload& message) {
        (void)type;
        (void)message;
    }
    // Someone joined, left or went offline: id, name and role from the event, an empty token, the
    // avatar of a join (empty otherwise).
    virtual void userJoinRoom(const QVTMessageUser& user) { (void)user; }
    virtual void userLeaveRoom(const QVTMessageUser& user) { (void)user; }
    virtual void userOffline(const QVTMessageUser& user) { (void)user; }
    // A new delay sample, in milliseconds.
    virtual void updateNetDelay(std::uint64_t delay) { (void)delay; }
};

// The control channel. This base does nothing (reconnect answers false, the delay summary is
// zero); channelWithServer makes the socket.io channel, the only one there is. Main queue only.
class QVTMessageChannel {
public:
    virtual ~QVTMessageChannel() = default;
    QVTMessageChannel(const QVTMessageChannel&) = delete;
    QVTMessageChannel& operator=(const QVTMessageChannel&) = delete;

    // A new socket.io channel for the control server `server`; a blank address fails only at joinRoom.
    static std::shared_ptr<QVTMessageChannel> channelWithServer(const std::string& server,
                                                                const QVTMessageRoomInfo& roomInfo,
                                                                const QVTMessageUser& user);

    std::weak_ptr<QVTMessageChannelDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QVTMessageChannelDelegate> delegate) { delegate_ = std::move(delegate); }
    const QVTMessageUser& user() const { return user_; }
    const QVTMessageRoomInfo& roomInfo() const { return roomInfo_; }
    const std::string& serverUrl() const { return serverUrl_; }
    // Entries added to the join request.
    const boost::json::object& extraJoinRoomInfo() const { return extraJoinRoomInfo_; }
    void setExtraJoinRoomInfo(boost::json::object info) { extraJoinRoomInfo_ = std::move(info); }

    virtual void joinRoom() {}
    // Opens the connection without authenticating or joining, nothing reported, so a later joinRoom
    // goes on from there; a connection that fails or drops before then is let go, and joinRoom starts
    // as on a new channel.
    virtual void connectAhead() {}
    // Opens only the transport (TCP and WebSocket): nothing of the room or user is sent, no namespace
    // joined, to a server not yet known to be the class's. A later connectAhead or joinRoom goes on
    // from there; a transport that fails or drops before then is let go like a connection ahead.
    virtual void openTransportAhead() {}
    virtual void leaveRoom() {}
    virtual bool reconnect() { return false; }

    void sendStreamMessage(const QVTMessageObject& message, const std::string& toUser);
    void sendStreamMessage(const QVTMessageObject& message, const std::string& toUser, QVTMessageChannelCallback callback);
    void broadcastStreamMessage(const QVTMessageObject& message);
    void broadcastStreamMessage(const QVTMessageObject& message, QVTMessageChannelCallback callback);
    // Do nothing; the callback forms are the ones that send.
    virtual void send(std::uint64_t kind, const QVTMessageObject& message) {
        (void)kind;
        (void)message;
    }
    virtual void send(std::uint64_t kind, const std::string& toUser, const QVTMessageObject& message) {
        (void)kind;
        (void)toUser;
        (void)message;
    }
    // To one user (several ids may be joined by ",").
    virtual void send(std::uint64_t kind, const std::string& toUser, const QVTMessageObject& message,
                      QVTMessageChannelCallback callback) {
        (void)kind;
        (void)toUser;
        (void)message;
        (void)callback;
    }
    void broadcast(std::uint64_t kind, const QVTMessageObject& message);
    void broadcast(std::uint64_t kind, const QVTMessageObject& message, QVTMessageChannelCallback callback);
    // To the whole room; `serverStorage` becomes the message's "save" flag.
    virtual void broadcast(std::uint64_t kind, const QVTMessageObject& message, bool serverStorage,
                           QVTMessageChannelCallback callback) {
        (void)kind;
        (void)message;
        (void)serverStorage;
        (void)callback;
    }
    // Largest and average delay since the previous call; forgets the samples.
    virtual QVTMCNetNetDelayMessage getLastDurationNetDelayMessage() { return {}; }
    // A stream-talker message to one user, without acknowledgement handling.
    virtual void sendStreamTalkerMessage(const QVTMessageObject& payload, const std::string& toUser) {
        (void)payload;
        (void)toUser;
    }

protected:
    // Stores copies of the three arguments.
    QVTMessageChannel(std::string server, QVTMessageRoomInfo roomInfo, QVTMessageUser user);

    std::shared_ptr<QVTMessageChannelDelegate> lockDelegate() const { return delegate_.lock(); }

private:
    std::weak_ptr<QVTMessageChannelDelegate> delegate_;
    const QVTMessageUser user_;
    const QVTMessageRoomInfo roomInfo_;
    const std::string serverUrl_;
    boost::json::object extraJoinRoomInfo_;
};

}  // namespace qvt
