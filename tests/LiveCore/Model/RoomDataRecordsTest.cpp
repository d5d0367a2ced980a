/*
 * Checks how room records are filled from loosely typed JSON and, for some of them, how they are
 * written back or built from arguments. Most tests pass a JSON literal through the shared read
 * helper and compare members, with numbers sent as strings and ids sent as numbers to pin the
 * conversions. The group record also goes through archive and unarchive, whose keys differ from
 * the received ones. Each test builds its own values, so none depends on another having run.
 */
#include "LiveCore/Model/ActivityMessages.h"
#include "LiveCore/Model/RoomDataRecords.h"

#include "ModelTestSupport.h"

namespace qvt {
namespace {

using namespace modeltest;

TEST(RoomDataRecords, GroupAward) {
    auto award = read<QVTGroupAwardModel>(
        R"({"count":[{"id":"s1","name":"Lin","pic":"https://a.example/1.png","count":3}],"total":3})");
    // A fatal assertion, because indexing element 0 of an empty vector would be undefined
    // behaviour.
    ASSERT_EQ(award.studentRewards.size(), 1u);
    EXPECT_EQ(award.studentRewards[0].studentId, "s1");
    EXPECT_EQ(award.studentRewards[0].studentName, "Lin");
    EXPECT_EQ(award.studentRewards[0].studentPic, "https://a.example/1.png");
    EXPECT_EQ(award.studentRewards[0].studentCount, 3);
    EXPECT_EQ(award.totalCount, 3);

    // The string "12" is converted to the number 12, and with no user in the text the user member
    // stays unset.
    auto single = read<QVTAwardModel>(R"({"awardCount":9,"totalCount":"12","animationId":2})");
    EXPECT_EQ(single.awardCount, 0);  // not read from JSON
    EXPECT_EQ(single.totalCount, 12);
    EXPECT_EQ(single.animationId, 2u);
    EXPECT_FALSE(single.user);
}

TEST(RoomDataRecords, GroupInfoReadsAndSurvivesItsArchive) {
    // The conversions run both ways: inner_seq_id arrives as the string "4" and becomes a number,
    // while the second user_id arrives as the number 1002 and becomes a string.
    auto group = read<QVTGroupInfo>(R"({"group_id":"g1","group_name":"Red","flag":1,"inner_seq_id":"4",
        "group_users":[{"user_id":"1001","name":"Lin"},{"user_id":1002,"name":"Wu"}]})");
    EXPECT_EQ(group.groupId, "g1");
    EXPECT_EQ(group.flag, 1);
    EXPECT_EQ(group.innerSeqId, 4);
    ASSERT_EQ(group.groupUsers.size(), 2u);
    EXPECT_EQ(group.groupUsers[1].userId, "1002");

    // Changing the id after reading proves that the archive takes the member's current value, not
    // the text it was read from.
    group.groupId = "room_g1";
    const auto archived = group.archive();
    // Archive keys are camel case (groupId, userId), unlike the received group_id and user_id, so
    // archived text cannot stand in for a received message. Values are written in the member's own
    // type: user 1002 comes out as a string and innerSeqId as a number.
    EXPECT_EQ(archived, obj(R"({"groupId":"room_g1","groupName":"Red","flag":1,"innerSeqId":4,
        "groupUsers":[{"userId":"1001","userName":"Lin"},{"userId":"1002","userName":"Wu"}]})"));
    auto restored = QVTGroupInfo::unarchive(archived);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->groupId, group.groupId);
    EXPECT_EQ(restored->groupName, group.groupName);
    EXPECT_EQ(restored->flag, group.flag);
    EXPECT_EQ(restored->innerSeqId, group.innerSeqId);
    ASSERT_EQ(restored->groupUsers.size(), 2u);
    EXPECT_EQ(restored->groupUsers[0].userName, "Lin");

    // Numbers that were never sent stay absent through the archive.
    QVTGroupInfo bare;
    bare.groupId = "g";
    auto back = QVTGroupInfo::unarchive(bare.archive());
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->flag);
    EXPECT_FALSE(back->innerSeqId);
}

TEST(RoomDataRecords, SmallClassGroupKeepsIdsAsSent) {
    // Unlike QVTGroupInfo, this record keeps group_users as a raw JSON array, so a number, a
    // string and even 3.5 keep their types. Reading does not fill the separate users list.
    auto group = read<QVTSmallClassGroupInfo>(
        R"({"group_id":"g2","group_name":"Blue","total_num":12,"group_users":[1001,"1002",3.5]})");
    EXPECT_EQ(group.groupTotalAwardCount, 12u);
    EXPECT_EQ(group.userIds, boost::json::parse(R"([1001,"1002",3.5])").as_array());
    EXPECT_TRUE(group.users.empty());
}

TEST(RoomDataRecords, PullStreamInfo) {
    auto info = read<QVTLivePullStreamInfo>(R"({
        "studentLive":{"id":1,"orgId":"o","status":1,"streamId":"sl","name":"student"},
        "teacherLive":{"id":"2","orgId":"o","status":"2","streamId":"tl","name":"lecturer",
                       "liveRecords":[{"FLV":"https://l.example/a.flv","RTMP":"rtmp://l.example/a",
                                       "supplier":"cdn","M3U8":"https://l.example/a.m3u8"}]}})");
    // Both parts are optional, so their presence is asserted before the dereferences below.
    ASSERT_TRUE(info.studentLive && info.teacherLive);
    EXPECT_EQ(info.studentLive->streamId, "sl");
    // The teacher's id and status are sent as strings while the student's are numbers; orgId lands
    // in orinizationId.
    EXPECT_EQ(info.teacherLive->liveId, 2);
    EXPECT_EQ(info.teacherLive->orinizationId, "o");
    EXPECT_EQ(info.teacherLive->status, 2);
    ASSERT_EQ(info.teacherLive->liveRecords.size(), 1u);
    EXPECT_EQ(info.teacherLive->liveRecords[0].RTMP, "rtmp://l.example/a");
    // An explicit null counts as an absent part, not as an empty one.
    EXPECT_FALSE(read<QVTLivePullStreamInfo>(R"({"teacherLive":null})").teacherLive);
}

TEST(RoomDataRecords, LecturerStreamCommands) {
    // The room and user ids come from the nested command object. A missing status reads as false,
    // and so does a command that is a plain string with no members to look in.
    auto ctrl = read<QVTLRStreamCtrl>(R"({"api":"streamctrl","version":"1","command":{"roomid":"r","userid":"t"}})");
    EXPECT_EQ(ctrl.roomId, "r");
    EXPECT_EQ(ctrl.userId, "t");
    EXPECT_FALSE(ctrl.status);
    EXPECT_TRUE(read<QVTLRStreamCtrl>(R"({"command":{"status":1}})").status);
    EXPECT_FALSE(read<QVTLRStreamCtrl>(R"({"command":"status"})").status);

    // Here version is the number 1 and becomes the string "1", and the word "true" is accepted as
    // a boolean.
    auto sync = read<QVTLRStreamSync>(
        R"({"api":"streamsync","version":1,"command":{"roomid":"r","userid":"t","actorId":"a","status":"true"}})");
    EXPECT_EQ(sync.version, "1");
    EXPECT_EQ(sync.actorId, "a");
    EXPECT_TRUE(sync.status);

    // Writing puts roomid and status back inside command and leaves out the strings that were not
    // set. Whole objects are compared, so an extra empty version or actorId would fail the test.
    QVTLRStreamSync out;
    out.api = "streamsync";
    out.roomId = "r";
    out.status = true;
    EXPECT_EQ(writeRecord(out).value(), obj(R"({"api":"streamsync","command":{"roomid":"r","status":true}})"));
}

TEST(RoomDataRecords, RedPacketModelForTheOwnStudent) {
    QVTRedPacketArgs args;
    args.type = 2;
    args.interactionId = 501;
    args.cover = 1;
    // Pairs of student id and score. The ids are numbers here, while the own id is passed to the
    // model as text.
    args.option = {{1001, 5}, {1002, 7}};
    struct Case {
        std::uint64_t ownScore;
        const char* ownId;
        std::uint64_t score;
    };
    // A non-zero own score wins: 9 stays 9 although the list gives 1002 a 7. With an own score of
    // 0 the list is searched, so "1002" yields 7, and an unlisted or empty id yields 0.
    const std::vector<Case> cases = {{0, "1002", 7}, {0, "1001", 5}, {0, "9999", 0}, {9, "1002", 9}, {0, "", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ownId);
        args.score = c.ownScore;
        auto m = QVTRedPacketModel::initWithArgs(args, c.ownId);
        EXPECT_EQ(m.type, 2u);
        EXPECT_EQ(m.interactionId, 501u);
        EXPECT_EQ(m.cover, 1u);
        EXPECT_EQ(m.score, c.score);
    }
}

TEST(RoomDataRecords, LocationModel) {
    auto m = QVTLocationModel::initWithFrame({{10, 20}, {300, 200}}, {1024, 768});
    EXPECT_EQ(m.frame.origin.x, 10);
    EXPECT_EQ(m.size.height, 768);
    // The title height is not an argument of initWithFrame and starts at 0.
    EXPECT_EQ(m.titleHeight, 0);
}

}  // namespace
}  // namespace qvt
