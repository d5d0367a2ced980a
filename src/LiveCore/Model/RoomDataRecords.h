#pragma once

// Small records the room core hands between its parts and to the classroom screens: awards,
// groups, the two-teacher pull-stream answer, the lecturer-stream commands, a floating view's
// position and a red packet.

#include "Base/Core/QVTUser.h"
#include "Base/JSON/Record.h"
#include "Platform/Graphics/Geometry.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

struct QVTRedPacketArgs;

// ---- Awards ----

// Made by the room view model for the screens; `awardCount` is the award just given (0 for a
// plain total) and is not read from JSON.
struct QVTAwardModel {
    std::int64_t awardCount = 0;
    std::int64_t totalCount = 0;
    std::optional<QVTUser> user;
    std::uint64_t animationId = 0;
};
QVT_RECORD_DECLARE(QVTAwardModel)

struct QVTStudentAwardModel {
    std::string studentId;    // "id"
    std::string studentName;  // "name"
    std::string studentPic;   // "pic"
    std::int64_t studentCount = 0;  // "count"
};
QVT_RECORD_DECLARE(QVTStudentAwardModel)

// The "data" of the group-award answer.
struct QVTGroupAwardModel {
    std::vector<QVTStudentAwardModel> studentRewards;  // "count"
    std::int64_t totalCount = 0;                       // "total"
};
QVT_RECORD_DECLARE(QVTGroupAwardModel)

// ---- Groups ----

struct QVTGroupUserInfo {
    std::string userId;    // "user_id"
    std::string userName;  // "name"
};
QVT_RECORD_DECLARE(QVTGroupUserInfo)

// The grouped class's group. The group join rewrites `groupId` as room id + "_" + group id.
struct QVTGroupInfo {
    std::string groupId;    // "group_id"
    std::string groupName;  // "group_name"
    std::optional<std::int64_t> flag;
    std::optional<std::int64_t> innerSeqId;  // "inner_seq_id"
    std::vector<QVTGroupUserInfo> groupUsers;  // "group_users"

    // The keyed archive the classroom context stores ("groupId", "groupName", "flag",
    // "innerSeqId", "groupUsers" of {"userId", "userName"}), and back.
    boost::json::object archive() const;
    static RecordResult<QVTGroupInfo> unarchive(const boost::json::object& archived);
};
QVT_RECORD_DECLARE(QVTGroupInfo)

// One group of the small-class list and of the "group" message. `users` is filled later from
// `userIds` by the online-user list; ids stay as sent (numbers or texts).
struct QVTSmallClassGroupInfo {
    std::string groupId;    // "group_id"
    std::string groupName;  // "group_name"
    std::uint64_t groupTotalAwardCount = 0;  // "total_num"
    std::vector<QVTUser> users;
    boost::json::array userIds;  // "group_users"
};
QVT_RECORD_DECLARE(QVTSmallClassGroupInfo)

// ---- Two-teacher pull streams ----

struct QVTLiveRecordInfo {
    std::string FLV;
    std::string RTMP;
    std::string supplier;
    std::string M3U8;
};
QVT_RECORD_DECLARE(QVTLiveRecordInfo)

struct QVTStreamInfo {
    std::int64_t liveId = 0;      // "id"
    std::string orinizationId;    // "orgId"
    std::int64_t status = 0;
    std::string streamId;
    std::string name;
    std::vector<QVTLiveRecordInfo> liveRecords;
};
QVT_RECORD_DECLARE(QVTStreamInfo)

struct QVTLivePullStreamInfo {
    std::optional<QVTStreamInfo> studentLive;
    std::optional<QVTStreamInfo> teacherLive;
};
QVT_RECORD_DECLARE(QVTLivePullStreamInfo)

// ---- Lecturer-stream commands ("streamctrl", "streamsync") ----

struct QVTLRStreamCtrl {
    std::string api;
    std::string roomId;  // "command.roomid"
    std::string userId;  // "command.userid"
    std::string version;
    bool status = false;  // "command.status"
};
QVT_RECORD_DECLARE(QVTLRStreamCtrl)

struct QVTLRStreamSync {
    std::string api;
    std::string roomId;   // "command.roomid"
    std::string userId;   // "command.userid"
    std::string version;
    std::string actorId;  // "command.actorId"
    bool status = false;  // "command.status"
};
QVT_RECORD_DECLARE(QVTLRStreamSync)

// ---- Position and red packet (made by their users, never read from JSON) ----

// A floating view's frame in the teacher's coordinates, the teacher's canvas size it refers to,
// and (documents only) the title bar's height.
struct QVTLocationModel {
    CGRect frame;
    CGSize size;
    double titleHeight = 0;

    static QVTLocationModel initWithFrame(CGRect frame, CGSize teacherMoveSize) { return {frame, teacherMoveSize, 0}; }
};

struct QVTRedPacketModel {
    std::uint64_t type = 0;
    std::uint64_t interactionId = 0;
    std::uint64_t cover = 0;
    std::uint64_t score = 0;

    // From an in-class red packet's arguments: the score of the option whose student id is the
    // own user id (read as an integer), replaced by the arguments' own score when that is not 0.
    static QVTRedPacketModel initWithArgs(const QVTRedPacketArgs& args, const std::string& ownUserId);
};
QVT_RECORD_DECLARE(QVTRedPacketModel)

}  // namespace qvt
