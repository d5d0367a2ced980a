#pragma once

#include "Base/JSON/Record.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qvt {

// The record sent with "join_room". Encodes "userid", "username", "avatar", "room", "playmode",
// "device", "instid", "groupId", "groupName", then the hook adds "role" (the chat server's role
// text), "classmode" and "trace_id". No JSON when the room id or user id is blank or the role is
// outside 1 to 6.
struct QVTCHCJoinRoomInfo {
    std::optional<std::string> userID;
    std::optional<std::string> userName;
    std::optional<std::string> avatar;
    std::optional<std::string> roomID;
    std::uint64_t deviceType = 0;
    std::uint64_t userRole = 0;  // not encoded itself; becomes "role"
    std::uint64_t playMode = 0;
    std::uint64_t roomType = 0;  // not encoded itself; becomes "classmode"
    std::optional<std::string> instid;
    std::optional<std::string> groupId;
    std::optional<std::string> groupName;
};
QVT_RECORD_DECLARE(QVTCHCJoinRoomInfo)

// An outgoing chat message as a record; the hook adds "trace_id".
struct QVTCHCMessage {
    bool save = false;
    std::uint64_t index = 0;
    std::optional<std::string> mtype;
    std::optional<std::string> message;
    std::optional<std::string> targetUserID;  // "targetid"; an empty one is still sent
};
QVT_RECORD_DECLARE(QVTCHCMessage)

class QVTCHCUtils {
public:
    // The chat server's class mode of a room type: 1 -> 1, 2 -> 4, 5 -> 3, 6 -> 1000, anything else 0.
    static std::uint64_t classModeTransformFromRoomType(std::uint64_t roomType);
    // The user role of a chat event's "role" (text or number): 1 -> 2 (teacher), 2 -> 1 (student),
    // 3 -> 4 (assistant); anything else, and a value with no integer reading, 0.
    static std::uint64_t translateUserRoleWithRoleString(const boost::json::value& role);
    static std::uint64_t translateUserRoleWithRoleString(const std::optional<std::string>& role);
};

// The chat server's role text of a user role: "2" for 1, "1" for 2, "3" for 4. True for every role
// from 1 to 6 (`role` untouched for 3, 5 and 6), false otherwise.
bool QVTCHCTransformRoleFromUserRole(std::uint64_t userRole, std::optional<std::string>& role);

}  // namespace qvt
