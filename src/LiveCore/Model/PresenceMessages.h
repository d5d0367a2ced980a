#pragma once

// Presence and stream messages: who is in the class and which streams each participant publishes.
// Flat messages: "api", "version" and the payload at the top level.

#include "Base/JSON/Record.h"
#include "LiveCore/Model/QVTMessageNames.h"

#include <cstdint>
#include <string>

namespace qvt {

// The signalling version the room puts in its own join and join acknowledgement (the records
// start at 1).
inline constexpr std::int64_t kQVTLiveRoomJoinVersion = 7;

// "join" / "group_join". `actorType` travels as the actor-type word (none for role 5); a role
// outside 1..6 gives no JSON, and a received word the role table does not know gives no record.
struct QVTLRJoinMessage {
    std::string api{kQVTLiveRoomStreamMessageJoin};
    std::string actorId;
    std::string actorName;
    std::uint64_t actorType = 0;
    std::string appId;
    std::string roomId;
    std::string streamService;
    std::int64_t version = 1;
    std::int64_t canTalk = 1;
    std::string groupId;
    std::string groupName;
    std::string largeclasssdk;
};
QVT_RECORD_DECLARE(QVTLRJoinMessage)

// "joinAck": the answer to a join, with the same role rules.
struct QVTLRJoinACKMessage {
    std::string api{kQVTLiveRoomStreamMessageJoinAck};
    std::string actorId;
    std::string actorName;
    std::uint64_t actorType = 0;
    std::string appId;
    std::string roomId;
    std::int64_t version = 1;
    std::string groupId;
    std::string groupName;
    std::string largeclasssdk;
};
QVT_RECORD_DECLARE(QVTLRJoinACKMessage)

// "leave". Written with the actor-type word; read from a word or a number, and never refused
// for its role (readers only need `actorId`).
struct QVTLRLeaveMessage {
    std::string api{kQVTLiveRoomStreamMessageLeave};
    std::string appId;
    std::string roomId;
    std::string actorId;
    std::uint64_t actorType = 0;
    std::int64_t version = 1;
};
QVT_RECORD_DECLARE(QVTLRLeaveMessage)

// "addStream" / "group_addStream". Written with "streamType" and "playMode" as decimal text,
// "streamService" as its word and "newScreenShare" as 0 or 1.
struct QVTLRAddStreamMessage {
    std::string api{kQVTLiveRoomStreamMessageAddStream};
    std::string appId;
    std::string roomId;
    std::string actorId;
    std::string streamUrl;
    std::string screenStreamUrl;
    std::string teacherStreamUrl;
    std::uint64_t streamType = 3;
    std::uint64_t playMode = 2;
    std::uint64_t actorType = 0;
    bool teacherstreamfillmode = false;
    std::string actorName;
    std::int64_t version = 1;
    std::uint64_t streamService = 0;
    bool newScreenShare = false;
    std::string errorCode;
};
QVT_RECORD_DECLARE(QVTLRAddStreamMessage)

// "removeStream" / "group_removeStream".
struct QVTLRRemoveStreamMessage {
    std::string api{kQVTLiveRoomStreamMessageRemoveStream};
    std::string streamUrl;
    std::uint64_t streamType = 3;
    std::uint64_t streamService = 0;
};
QVT_RECORD_DECLARE(QVTLRRemoveStreamMessage)

// "updateStreamDeviceStatus" / "group_updateStreamDeviceStatus": `streamType` 1 camera or
// 2 microphone, `status` 1 on, 2 off, 5 no permission, 6 in background; both sent as text.
struct QVTLRUpdateStreamStatusMessage {
    std::string roomId;
    std::uint64_t streamType = 0;
    std::uint64_t status = 0;
    std::string api{kQVTLiveRoomStreamMessageUpdate};
    std::string streamUrl;
    std::string appId;
    std::int64_t version = 1;
    std::string actorId;
};
QVT_RECORD_DECLARE(QVTLRUpdateStreamStatusMessage)

// "changeStream": the teacher's order that the named stream takes another play mode.
struct QVTLRChangeStreamMessage {
    std::string api{kQVTLiveRoomStreamMessageChangeStream};
    std::string streamUrl;
    std::uint64_t streamType = 0;
    std::uint64_t playMode = 0;
};
QVT_RECORD_DECLARE(QVTLRChangeStreamMessage)

struct QVTLRMuteVideoMessage {
    std::string api{kQVTLiveRoomStreamMessageMuteVideo};
    bool muted = false;
    std::string actorId;
    bool allUser = false;
};
QVT_RECORD_DECLARE(QVTLRMuteVideoMessage)

struct QVTLRMuteAudioMessage {
    std::string api{kQVTLiveRoomStreamMessageMuteAudio};
    bool muted = false;
    bool forAll = false;
    std::string actorId;
    std::string version;
};
QVT_RECORD_DECLARE(QVTLRMuteAudioMessage)

struct QVTLRMuteAudioForUserMessage {
    std::string api;
    bool muted = false;
    std::string actorId;
    bool allUser = false;
};
QVT_RECORD_DECLARE(QVTLRMuteAudioForUserMessage)

// Sent by the playing side to ask for a stream's geometry.
struct QVTLRRequestStreamGeometry {
    std::string actorId;
    std::string api{kQVTLiveRoomStreamApiRequestStreamGeometry};
    std::uint64_t streamType = 0;
    std::string streamUrl;
    std::int64_t version = 1;
};
QVT_RECORD_DECLARE(QVTLRRequestStreamGeometry)

// "zego_publishStream": a ZegoAVKit stream announcement; the receiver replaces `actorId` with the
// sender's id from the control channel.
struct QVTLRPublishStreamMessage {
    std::string api;
    std::string channelId;
    std::string streamId;
    std::string actorId;
    std::uint64_t actorType = 0;
};
QVT_RECORD_DECLARE(QVTLRPublishStreamMessage)

// Published after the control channel reconnects; carries nothing and never travels as JSON.
struct QVTLRReconnectedMessage {};

}  // namespace qvt
