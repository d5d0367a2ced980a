/*
 * Maps awards, groups, pull streams, lecturer commands and red packets to their JSON keys, which
 * often differ from the member names; a dotted key such as "command.roomid" names a member of a
 * nested object. A group has two JSON forms: the message form with keys like "group_id", and the
 * archive form, which goes through private mirror structs because it needs other keys. The red
 * packet is also built directly from message arguments.
 */
#include "LiveCore/Model/RoomDataRecords.h"

#include "Base/JSON/RecordDefine.h"
#include "LiveCore/Model/ActivityMessages.h"

namespace qvt {

namespace {

// The archive keys of the group records happen to be their member names.
struct QVTGroupUserInfoArchive {
    std::string userId;
    std::string userName;
};
QVT_RECORD(QVTGroupUserInfoArchive, QVT_FIELD(userId), QVT_FIELD(userName))

struct QVTGroupInfoArchive {
    // The member order matters: both conversions below fill the structs by position, and swapping
    // two strings would still compile.
    std::string groupId;
    std::string groupName;
    // Optional, so a group without a flag stays distinct from one whose flag is 0, through the
    // archive and back.
    std::optional<std::int64_t> flag;
    std::optional<std::int64_t> innerSeqId;
    std::vector<QVTGroupUserInfoArchive> groupUsers;
};
QVT_RECORD(QVTGroupInfoArchive, QVT_FIELD(groupId), QVT_FIELD(groupName), QVT_FIELD(flag), QVT_FIELD(innerSeqId),
           QVT_FIELD(groupUsers))

}  // namespace

// Copies the group into the mirror struct and leaves the group itself unchanged; users keep their
// order.
boost::json::object QVTGroupInfo::archive() const {
    QVTGroupInfoArchive a{groupId, groupName, flag, innerSeqId, {}};
    a.groupUsers.reserve(groupUsers.size());
    for (const auto& u : groupUsers) a.groupUsers.push_back({u.userId, u.userName});
    return std::move(writeRecord(a)).value();  // no hook, so writing cannot fail
}

RecordResult<QVTGroupInfo> QVTGroupInfo::unarchive(const boost::json::object& archived) {
    auto a = readRecord<QVTGroupInfoArchive>(archived);
    // Passes the reader's error on, so the caller gets no half-filled group.
    if (!a) return RecordResult<QVTGroupInfo>::failure(a.error());
    // `a` is local and not used again after the copy, so its strings can be moved out.
    QVTGroupInfo g{std::move(a->groupId), std::move(a->groupName), a->flag, a->innerSeqId, {}};
    g.groupUsers.reserve(a->groupUsers.size());
    for (auto& u : a->groupUsers) g.groupUsers.push_back({std::move(u.userId), std::move(u.userName)});
    return g;
}

QVTRedPacketModel QVTRedPacketModel::initWithArgs(const QVTRedPacketArgs& args, const std::string& ownUserId) {
    QVTRedPacketModel m{args.type, args.interactionId, args.cover, 0};
    const auto own = records::readValue<std::uint64_t>(boost::json::value(ownUserId));
    for (const auto& option : args.option) {
        // The first matching option wins; a later one with the same student id is ignored.
        if (option.studentId == own) {
            m.score = option.score;
            break;
        }
    }
    // Runs after the search so that it can override it. With an own option of 5, an argument score
    // of 0 leaves 5 and one of 8 gives 8; with no match and 0, the score stays 0.
    if (args.score != 0) m.score = args.score;
    return m;
}

// `user` is left out as well as `awardCount`, so neither survives a trip through JSON.
QVT_RECORD_DEFINE(QVTAwardModel, QVT_FIELD(totalCount), QVT_FIELD(animationId))

QVT_RECORD_DEFINE(QVTStudentAwardModel, field(&Self::studentId, "id"), field(&Self::studentName, "name"),
                  field(&Self::studentPic, "pic"), field(&Self::studentCount, "count"))

QVT_RECORD_DEFINE(QVTGroupAwardModel, field(&Self::studentRewards, "count"), field(&Self::totalCount, "total"))

QVT_RECORD_DEFINE(QVTGroupUserInfo, field(&Self::userId, "user_id"), field(&Self::userName, "name"))

QVT_RECORD_DEFINE(QVTGroupInfo, field(&Self::groupId, "group_id"), field(&Self::groupName, "group_name"),
                  QVT_FIELD(flag), field(&Self::innerSeqId, "inner_seq_id"),
                  field(&Self::groupUsers, "group_users"))

QVT_RECORD_DEFINE(QVTSmallClassGroupInfo, field(&Self::groupId, "group_id"), field(&Self::groupName, "group_name"),
                  field(&Self::groupTotalAwardCount, "total_num"), field(&Self::userIds, "group_users"))

QVT_RECORD_DEFINE(QVTLiveRecordInfo, QVT_FIELD(FLV), QVT_FIELD(RTMP), QVT_FIELD(supplier), QVT_FIELD(M3U8))

QVT_RECORD_DEFINE(QVTStreamInfo, field(&Self::liveId, "id"), field(&Self::orinizationId, "orgId"), QVT_FIELD(status),
                  QVT_FIELD(streamId), QVT_FIELD(name), QVT_FIELD(liveRecords))

QVT_RECORD_DEFINE(QVTLivePullStreamInfo, QVT_FIELD(studentLive), QVT_FIELD(teacherLive))

QVT_RECORD_DEFINE(QVTLRStreamCtrl, QVT_FIELD(api), field(&Self::roomId, "command.roomid"),
                  field(&Self::userId, "command.userid"), QVT_FIELD(version), field(&Self::status, "command.status"))

QVT_RECORD_DEFINE(QVTLRStreamSync, QVT_FIELD(api), field(&Self::roomId, "command.roomid"),
                  field(&Self::userId, "command.userid"), QVT_FIELD(version),
                  field(&Self::actorId, "command.actorId"), field(&Self::status, "command.status"))

QVT_RECORD_DEFINE(QVTRedPacketModel, QVT_FIELD(type), QVT_FIELD(interactionId), QVT_FIELD(cover), QVT_FIELD(score))

}  // namespace qvt
