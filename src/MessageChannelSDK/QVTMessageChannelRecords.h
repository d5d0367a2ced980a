#pragma once

// The records that travel over the control channel, each with its JSON key map (docs/records.md).

#include "Base/JSON/Record.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// Roles on the wire: the key "role" holds "1" for a teacher, "2" for a student and "3" for an
// assistant. Stores the local role for those values (numbers work too) and answers true; answers
// false and stores nothing for anything else.
bool QVTTransformRoleFromString(const boost::json::value& value, std::uint64_t& role);
// Stores the wire text of a local student, teacher or assistant. Answers true for every role from 1
// to 6 (storing nothing for 3, 5 and 6) and false for any other number.
bool QVTTransformRoleFromUserRole(std::uint64_t role, std::optional<std::string>& wireRole);

class QVTMessageChannelUtils {
public:
    // The "classmode" of a room type: 1 gives 0, 2 gives 7, 6 gives 1000, anything else 0.
    static std::uint64_t classModeTransformFromRoomType(std::uint64_t roomType);
};

// The envelope of every control-channel message, sent and received. Reading needs a non-blank
// "uuid" ("role" is not read); writing needs a role from 1 to 6 and a non-blank uuid, and adds
// "role" and a fresh "trace_id".
struct QVTMCMessage {
    std::optional<std::string> userID;        // "userid": the sender
    std::optional<std::string> type;          // "mtype": "stream", "class", "callback", "netquality"
    std::uint64_t userRole = 0;               // written as "role"
    std::optional<std::string> targetUserID;  // "targetid": empty for a broadcast
    std::optional<std::string> subMessage;    // "message": the payload's JSON text
    std::string uuid;                         // "uuid"
    std::optional<std::string> unixTime;      // "unixtime"
    std::uint64_t index = 0;                  // "index"
    bool cache = false;                       // "cache": a copy of a missed message
    bool save = false;                        // "save": the server stores it

    // "userid:%@ type:%@ userRole:%ld ,targetUserID:%@, subMessage:%@ uuid:%@ unixTime:%@ index :%lu ,cache:%d save:%d"
    std::string description() const;
    friend bool operator==(const QVTMCMessage&, const QVTMCMessage&) = default;
};
QVT_RECORD_DECLARE(QVTMCMessage)

// Someone joined the room. Reading needs a non-blank "userid" and a wire role; writing needs a
// non-blank user id and a role from 1 to 6, and adds "role" and "trace_id".
struct QVTMCJoinRoomMessage {
    std::string userID;        // "userid"
    std::string userName;      // "username"
    std::string avatar;        // "avatar"
    std::uint64_t deviceType = 0;   // "device"
    std::uint64_t userRole = 0;     // "role"
    std::string unixTime;      // "unixtime"
    std::uint64_t onlineCount = 0;  // "onlinecounts"
    friend bool operator==(const QVTMCJoinRoomMessage&, const QVTMCJoinRoomMessage&) = default;
};
QVT_RECORD_DECLARE(QVTMCJoinRoomMessage)

// Someone left the room; the same rules as a join notice, without avatar and online count.
struct QVTMCLeaveRoomMessage {
    std::string userID;
    std::string userName;
    std::uint64_t deviceType = 0;
    std::uint64_t userRole = 0;
    std::string unixTime;
    friend bool operator==(const QVTMCLeaveRoomMessage&, const QVTMCLeaveRoomMessage&) = default;
};
QVT_RECORD_DECLARE(QVTMCLeaveRoomMessage)

// Someone went offline; the same rules as a join notice, without avatar.
struct QVTMCUserOfflineMessage {
    std::string userID;
    std::string userName;
    std::uint64_t deviceType = 0;
    std::uint64_t userRole = 0;
    std::string unixTime;
    std::uint64_t onlineCount = 0;
    friend bool operator==(const QVTMCUserOfflineMessage&, const QVTMCUserOfflineMessage&) = default;
};
QVT_RECORD_DECLARE(QVTMCUserOfflineMessage)

// The "join_room" request; only ever written. Writing needs a non-blank room id and a role from 1
// to 6, and then adds "role", "classmode", every entry of extraInfo (which may replace keys written
// before) and, last, a fresh "trace_id".
struct QVTMCJoinRoomInfo {
    std::optional<std::string> userID;    // "userid"
    std::optional<std::string> userName;  // "username"
    std::optional<std::string> avatar;    // "avatar"
    std::optional<std::string> roomID;    // "room"
    std::uint64_t deviceType = 0;         // "device": 7 on a pad, 6 elsewhere
    std::uint64_t userRole = 0;           // written as "role"
    bool history = false;                 // "history"
    std::uint64_t playMode = 0;           // "playmode": 1 live, 2 ended class
    std::uint64_t roomType = 0;           // written as "classmode"
    boost::json::object extraInfo;
    std::optional<std::string> groupId;    // "groupId"
    std::optional<std::string> groupName;  // "groupName"
};
QVT_RECORD_DECLARE(QVTMCJoinRoomInfo)

// One award: "targetid" is required.
struct QVTMCAwardItem {
    std::string userID;              // "targetid": the awarded user
    std::uint64_t currentCount = 0;  // "currentcnt"
    std::uint64_t totalCount = 0;    // "rcnt"
    std::uint64_t animationId = 0;   // "animation_id"
    friend bool operator==(const QVTMCAwardItem&, const QVTMCAwardItem&) = default;
};
QVT_RECORD_DECLARE(QVTMCAwardItem)

// An award to students. Valid only with a non-blank "lessonid" and a non-empty "data" array; the
// array's valid items fill `items` (invalid ones are skipped).
struct QVTMCAwardMessage {
    std::string classID;  // "lessonid"
    std::vector<QVTMCAwardItem> items;  // "data"
    friend bool operator==(const QVTMCAwardMessage&, const QVTMCAwardMessage&) = default;
};
QVT_RECORD_DECLARE(QVTMCAwardMessage)

struct QVTMCOnlineCountMessage {
    std::int64_t onlineCounts = 0;  // "onlinecounts"
    friend bool operator==(const QVTMCOnlineCountMessage&, const QVTMCOnlineCountMessage&) = default;
};
QVT_RECORD_DECLARE(QVTMCOnlineCountMessage)

// Quality of a published stream; -1 means not measured and is left out when written.
struct QVTMCNetQuality {
    std::int64_t upQuality = -1;
    std::int64_t upBitrate = -1;
    std::int64_t upLostRate = -1;
    std::int64_t upDelay = -1;
    std::int64_t upFps = -1;
    friend bool operator==(const QVTMCNetQuality&, const QVTMCNetQuality&) = default;
};
QVT_RECORD_DECLARE(QVTMCNetQuality)

// A network-quality report of a participant's published stream.
struct QVTMCNetQualityMessage {
    std::string api;                           // "api"
    std::string streamUrl;                     // "streamUrl": the stream id
    std::string quality;                       // "quality"
    std::optional<QVTMCNetQuality> netQuality;  // "qos"
    std::int64_t version = 0;                  // "version"
    friend bool operator==(const QVTMCNetQualityMessage&, const QVTMCNetQualityMessage&) = default;
};
QVT_RECORD_DECLARE(QVTMCNetQualityMessage)

// Largest and average delay of the samples taken since the previous reading; not JSON.
struct QVTMCNetNetDelayMessage {
    float avgNetDelay = 0;
    std::uint64_t maxNetDelay = 0;
    friend bool operator==(const QVTMCNetNetDelayMessage&, const QVTMCNetNetDelayMessage&) = default;
};

// The ordering keys of signalling payloads.
struct QVTBaseMessage {
    static constexpr std::string_view msgIndex = "msg_index";
    static constexpr std::string_view msgGroupKey = "msg_group_key";
    static constexpr std::string_view msgReceiver = "msg_receiver";
    static constexpr std::string_view msgSender = "msg_sender";
    static constexpr std::string_view msgUuid = "msg_uuid";
};

}  // namespace qvt
