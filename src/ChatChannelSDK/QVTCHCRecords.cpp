/*
 * Turns the join request and the outgoing chat message into JSON, and maps room types and user
 * roles between the app's numbers and the chat server's. The listed fields are written first, then
 * a hook adds the derived values. The two role mappings mirror each other for 1, 2 and 4: user
 * role 4 goes out as "3", and an incoming "3" reads back as 4.
 */
#include "ChatChannelSDK/QVTCHCRecords.h"

#include "Base/JSON/RecordDefine.h"
#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"

namespace qvt {

QVT_RECORD_DEFINE(QVTCHCJoinRoomInfo,
                  field(&Self::userID, "userid"), field(&Self::userName, "username"), field(&Self::avatar, "avatar"),
                  field(&Self::roomID, "room"), field(&Self::playMode, "playmode"), field(&Self::deviceType, "device"),
                  QVT_FIELD(instid), QVT_FIELD(groupId), QVT_FIELD(groupName),
                  afterWrite([](const QVTCHCJoinRoomInfo& info, boost::json::object& out) -> HookResult {
                      // A failure here leaves the caller without a record, so doJoinRoom sends
                      // nothing and fails the join at once.
                      if (qvt_isBlankString(info.roomID)) return HookResult::failure("blank room id");
                      if (qvt_isBlankString(info.userID)) return HookResult::failure("blank user id");
                      // Stays empty for user roles 3, 5 and 6, whose record then goes out without
                      // a "role" from this hook; role 0 or 7 fails the whole record.
                      std::optional<std::string> role;
                      if (!QVTCHCTransformRoleFromUserRole(info.userRole, role))
                          return HookResult::failure("user role " + std::to_string(info.userRole) + " out of range");
                      if (role) out["role"] = *role;
                      out["classmode"] = QVTCHCUtils::classModeTransformFromRoomType(info.roomType);
                      out["trace_id"] = QVTUtils::traceId();
                      return true;
                  }))

QVT_RECORD_DEFINE(QVTCHCMessage, QVT_FIELD(save), QVT_FIELD(index), QVT_FIELD(mtype), QVT_FIELD(message),
                  field(&Self::targetUserID, "targetid"),
                  afterWrite([](const QVTCHCMessage&, boost::json::object& out) {
                      out["trace_id"] = QVTUtils::traceId();
                      return true;
                  }))

std::uint64_t QVTCHCUtils::classModeTransformFromRoomType(std::uint64_t roomType) {
    switch (roomType) {
    case 1: return 1;
    case 2: return 4;
    case 5: return 3;
    case 6: return 1000;
    default: return 0;
    }
}

std::uint64_t QVTCHCUtils::translateUserRoleWithRoleString(const boost::json::value& role) {
    switch (records::readValue<std::int64_t>(role)) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 4;
    default: return 0;
    }
}

std::uint64_t QVTCHCUtils::translateUserRoleWithRoleString(const std::optional<std::string>& role) {
    if (!role) return 0;
    // Wrapped as a JSON string so that text and JSON values share one integer reading: "3" gives 4
    // by either overload.
    return translateUserRoleWithRoleString(boost::json::value(boost::json::string_view(*role)));
}

bool QVTCHCTransformRoleFromUserRole(std::uint64_t userRole, std::optional<std::string>& role) {
    switch (userRole) {
    case 1: role = "2"; return true;
    case 2: role = "1"; return true;
    case 4: role = "3"; return true;
    case 3:
    case 5:
    case 6: return true;
    default: return false;
    }
}

}  // namespace qvt
