/*
 * Maps the control channel's messages to and from JSON. Each record definition ties members to
 * wire keys, and its hooks run after that mapping to do what a plain mapping cannot: refuse blank
 * ids, translate roles, add a trace id or handle nested items. Roles are numbered differently in
 * the program and on the wire, so they are not mapped as fields but pass through the two transform
 * functions. A hook that reports failure rejects the record.
 */
#include "MessageChannelSDK/QVTMessageChannelRecords.h"

#include "Base/JSON/RecordDefine.h"
#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"

#include <fmt/format.h>

namespace qvt {

namespace {

// Adds the wire role (when the role has one) and a fresh trace id; false for a role outside 1 to 6.
bool addRoleAndTrace(std::uint64_t role, boost::json::object& out) {
    // It has to start empty: the transform succeeds for roles 3, 5 and 6 without touching it, and
    // the "role" key is then left out.
    std::optional<std::string> wire;
    if (!QVTTransformRoleFromUserRole(role, wire)) return false;
    if (wire) out["role"] = *wire;
    out["trace_id"] = QVTUtils::traceId();
    return true;
}

// A missing key and a role that cannot be translated both give false, and the caller's role keeps
// its value.
bool readRole(const boost::json::object& source, std::uint64_t& role) {
    const auto* value = source.if_contains("role");
    return value && QVTTransformRoleFromString(*value, role);
}

// Returns a reference to the argument's own text or to the static string, so nothing is copied,
// but the argument must outlive the use of the result.
const std::string& orNull(const std::optional<std::string>& text) {
    static const std::string null = "(null)";
    return text ? *text : null;
}

}  // namespace

// Wire roles 1 and 2 are swapped in the program and wire role 3 becomes 4, so "1" gives 2. On
// false, the output is left unchanged.
bool QVTTransformRoleFromString(const boost::json::value& value, std::uint64_t& role) {
    if (!value.is_string() && !value.is_number()) return false;
    // The fallback 0 matches no case, so a value that falls back to it is refused.
    switch (records::readValue<std::int64_t>(value, 0)) {
    case 1:
        role = 2;
        return true;
    case 2:
        role = 1;
        return true;
    case 3:
        role = 4;
        return true;
    default:
        return false;
    }
}

// Reverses QVTTransformRoleFromString for roles 1, 2 and 4; a change to one mapping needs the same
// change in the other.
bool QVTTransformRoleFromUserRole(std::uint64_t role, std::optional<std::string>& wireRole) {
    switch (role) {
    case 1:
        wireRole = "2";
        return true;
    case 2:
        wireRole = "1";
        return true;
    case 4:
        wireRole = "3";
        return true;
    // These roles are valid but have no wire form. wireRole is not cleared, so a caller that
    // reuses a filled one would send the old role.
    case 3:
    case 5:
    case 6:
        return true;
    default:
        return false;
    }
}

// Room type 2 gives 7, type 6 gives 1000 and other types give 0. The join request sends the result
// as "classmode".
std::uint64_t QVTMessageChannelUtils::classModeTransformFromRoomType(std::uint64_t roomType) {
    switch (roomType) {
    case 2:
        return 7;
    case 6:
        return 1000;
    default:
        return 0;
    }
}

// ---- QVTMCMessage ----

std::string QVTMCMessage::description() const {
    // Absent texts print as "(null)" and the two flags as 1 or 0, so the line keeps its shape
    // whatever is set.
    return fmt::format("userid:{} type:{} userRole:{} ,targetUserID:{}, subMessage:{} uuid:{} unixTime:{} index :{} ,cache:{} save:{}",
                       orNull(userID), orNull(type), static_cast<std::int64_t>(userRole), orNull(targetUserID),
                       orNull(subMessage), uuid, orNull(unixTime), index, cache ? 1 : 0, save ? 1 : 0);
}

// The uuid is required in both directions. The role is added only on writing; no field or hook
// here reads it, so reading leaves userRole as it was.
QVT_RECORD_DEFINE(QVTMCMessage,
                  field(&Self::userID, "userid"), field(&Self::type, "mtype"),
                  field(&Self::targetUserID, "targetid"), field(&Self::subMessage, "message"),
                  field(&Self::uuid, "uuid"), field(&Self::unixTime, "unixtime"), field(&Self::index, "index"),
                  field(&Self::cache, "cache"), field(&Self::save, "save"),
                  afterRead([](QVTMCMessage& m, const boost::json::object&) -> HookResult {
                      if (qvt_isBlankString(m.uuid)) return HookResult::failure("blank uuid");
                      return true;
                  }),
                  afterWrite([](const QVTMCMessage& m, boost::json::object& out) -> HookResult {
                      if (qvt_isBlankString(m.uuid)) return HookResult::failure("blank uuid");
                      if (!addRoleAndTrace(m.userRole, out)) return HookResult::failure("role outside 1 to 6");
                      return true;
                  }))

// ---- user notices ----

namespace {

// Shared by the join, leave and offline notices. It relies on the field mapping having filled
// userID already, and takes the role from the source object because no field maps it.
template <class Notice>
HookResult readNotice(Notice& m, const boost::json::object& source) {
    if (qvt_isBlankString(m.userID)) return HookResult::failure("blank userid");
    if (!readRole(source, m.userRole)) return HookResult::failure("unknown role");
    return true;
}

template <class Notice>
HookResult writeNotice(const Notice& m, boost::json::object& out) {
    if (qvt_isBlankString(m.userID)) return HookResult::failure("blank userid");
    if (!addRoleAndTrace(m.userRole, out)) return HookResult::failure("role outside 1 to 6");
    return true;
}

}  // namespace

// The three notices differ in their fields: only a join carries an avatar, and a leave has no
// online count.
QVT_RECORD_DEFINE(QVTMCJoinRoomMessage,
                  field(&Self::userID, "userid"), field(&Self::userName, "username"), field(&Self::avatar, "avatar"),
                  field(&Self::deviceType, "device"), field(&Self::unixTime, "unixtime"),
                  field(&Self::onlineCount, "onlinecounts"), afterRead(&readNotice<QVTMCJoinRoomMessage>),
                  afterWrite(&writeNotice<QVTMCJoinRoomMessage>))

QVT_RECORD_DEFINE(QVTMCLeaveRoomMessage,
                  field(&Self::userID, "userid"), field(&Self::userName, "username"),
                  field(&Self::deviceType, "device"), field(&Self::unixTime, "unixtime"),
                  afterRead(&readNotice<QVTMCLeaveRoomMessage>), afterWrite(&writeNotice<QVTMCLeaveRoomMessage>))

QVT_RECORD_DEFINE(QVTMCUserOfflineMessage,
                  field(&Self::userID, "userid"), field(&Self::userName, "username"),
                  field(&Self::deviceType, "device"), field(&Self::unixTime, "unixtime"),
                  field(&Self::onlineCount, "onlinecounts"), afterRead(&readNotice<QVTMCUserOfflineMessage>),
                  afterWrite(&writeNotice<QVTMCUserOfflineMessage>))

// ---- join request ----

QVT_RECORD_DEFINE(QVTMCJoinRoomInfo,
                  field(&Self::userID, "userid"), field(&Self::userName, "username"), field(&Self::avatar, "avatar"),
                  field(&Self::roomID, "room"), field(&Self::history, "history"), field(&Self::playMode, "playmode"),
                  field(&Self::deviceType, "device"), field(&Self::groupId, "groupId"),
                  field(&Self::groupName, "groupName"),
                  afterWrite([](const QVTMCJoinRoomInfo& m, boost::json::object& out) -> HookResult {
                      // The room id is the one text this request insists on; a blank user id is
                      // not refused here.
                      if (qvt_isBlankString(m.roomID)) return HookResult::failure("blank room id");
                      std::optional<std::string> wire;
                      if (!QVTTransformRoleFromUserRole(m.userRole, wire))
                          return HookResult::failure("role outside 1 to 6");
                      if (wire) out["role"] = *wire;
                      out["classmode"] = QVTMessageChannelUtils::classModeTransformFromRoomType(m.roomType);
                      // Extra entries are written after the mapped fields, the role and the class
                      // mode, so an entry with the same key replaces them: an extra "device"
                      // overrides deviceType. The trace id comes last and cannot be replaced this
                      // way.
                      for (const auto& entry : m.extraInfo) out[entry.key()] = entry.value();
                      out["trace_id"] = QVTUtils::traceId();
                      return true;
                  }))

// ---- awards ----

QVT_RECORD_DEFINE(QVTMCAwardItem,
                  field(&Self::userID, "targetid"), field(&Self::currentCount, "currentcnt"),
                  field(&Self::totalCount, "rcnt"), field(&Self::animationId, "animation_id"),
                  afterRead([](QVTMCAwardItem& m, const boost::json::object&) { return !qvt_isBlankString(m.userID); }))

QVT_RECORD_DEFINE(QVTMCAwardMessage, field(&Self::classID, "lessonid"),
                  afterRead([](QVTMCAwardMessage& m, const boost::json::object& source) -> HookResult {
                      if (qvt_isBlankString(m.classID)) return HookResult::failure("blank lessonid");
                      const auto* data = source.if_contains("data");
                      // The array is tested before its items are read, so a missing, non-array or
                      // empty "data" rejects the whole message.
                      if (!data || !data->is_array() || data->get_array().empty())
                          return HookResult::failure("no award items");
                      m.items = records::readValue<std::vector<QVTMCAwardItem>>(*data);
                      return true;
                  }),
                  afterWrite([](const QVTMCAwardMessage& m, boost::json::object& out) {
                      // If the items cannot be written, "data" is left out and the write still
                      // succeeds.
                      if (auto data = records::writeValue(m.items)) out["data"] = std::move(*data);
                      return true;
                  }))

QVT_RECORD_DEFINE(QVTMCOnlineCountMessage, field(&Self::onlineCounts, "onlinecounts"))

// ---- network quality ----

QVT_RECORD_DEFINE(QVTMCNetQuality,
                  QVT_FIELD(upQuality), QVT_FIELD(upBitrate), QVT_FIELD(upLostRate), QVT_FIELD(upDelay),
                  QVT_FIELD(upFps),
                  afterWrite([](const QVTMCNetQuality&, boost::json::object& out) {
                      // A value of -1 counts as not given and its key is dropped, while 0 is kept:
                      // upDelay 40 with upFps -1 sends upDelay alone. The type is tested before
                      // get_int64, which requires a signed integer.
                      for (const char* key : {"upQuality", "upBitrate", "upLostRate", "upDelay", "upFps"}) {
                          const auto* v = out.if_contains(key);
                          if (v && v->is_int64() && v->get_int64() == -1) out.erase(key);
                      }
                      return true;
                  }))

QVT_RECORD_DEFINE(QVTMCNetQualityMessage,
                  QVT_FIELD(api), QVT_FIELD(streamUrl), QVT_FIELD(quality), field(&Self::netQuality, "qos"),
                  QVT_FIELD(version))

}  // namespace qvt
