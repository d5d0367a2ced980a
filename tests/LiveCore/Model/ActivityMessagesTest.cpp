/*
 * Pins the JSON form of classroom activity messages, from red packets and roll calls to the sub
 * camera and the gather mode. Reading tests hand a JSON text to read<T> and compare fields; many
 * samples send a number where the field is text, or the reverse, so the conversions are pinned
 * too. The writing test parses a start message, builds the teacher's report from it and compares
 * the written JSON with a golden text.
 */
#include "LiveCore/Model/ActivityMessages.h"

#include "ModelTestSupport.h"

namespace qvt {
namespace {

using namespace modeltest;

// Input of both the writing and the reading test, so a change here must suit both. The mode is
// sent as the text "1" to show that it reads as the number 1.
const char* kRedPacketStart = R"({"api":"redPacket","version":"2",
    "command":{"cmd":"start","mode":"1","args":{"interactionId":88,"points":[1,2]},"needAck":1}})";

TEST(ActivityMessagesWrite, RedPacketReportToTheTeacher) {
    auto start = read<QVTCommonRedEnvelopeStartMessage>(kRedPacketStart);
    auto report = QVTCommonRedEnvelopeSendMessage::reportForStart(
        start, "t1",
        obj(R"({"interactionId":88,"type":"1","studentId":"1001","userName":"Lin","userImg":"https://a.example/1.png",
                "userTime":1700000000,"score":3})"));
    // The golden text has the same api and version as the start message, the word reportRP, the
    // second argument as targetid, and the third argument's object as args with nothing added.
    expectGolden({
        {"report", writing(report),
         R"({"api":"redPacket","version":"2",
             "command":{"cmd":"reportRP","targetid":"t1",
                        "args":{"interactionId":88,"type":"1","studentId":"1001","userName":"Lin",
                                "userImg":"https://a.example/1.png","userTime":1700000000,"score":3}}})"},
    });
}

TEST(ActivityMessagesRead, RedPacketStartKeepsTheWholeCommand) {
    auto start = read<QVTCommonRedEnvelopeStartMessage>(kRedPacketStart);
    EXPECT_EQ(start.api, "redPacket");
    EXPECT_EQ(start.version, "2");
    EXPECT_EQ(start.command, "start");
    EXPECT_EQ(start.mode, 1u);
    EXPECT_EQ(start.args, obj(R"({"interactionId":88,"points":[1,2]})"));
    // The message field holds the command object complete, needAck included, while the command
    // field holds just its word.
    EXPECT_EQ(start.message,
              obj(R"({"cmd":"start","mode":"1","args":{"interactionId":88,"points":[1,2]},"needAck":1})"));
}

TEST(ActivityMessagesRead, InClassRedPacketOptions) {
    auto packet = read<QVTRedPacketMessage>(R"({"api":"redEnvelope","version":1,"command":{"cmd":"open",
        "args":{"type":2,"interactionId":"501","cover":1,"score":0,"rcnt":3,
                "option":[{"studentId":1001,"score":5},{"studentId":"1002","score":"7"},"x"]}}})");
    ASSERT_TRUE(packet.command);
    ASSERT_TRUE(packet.command->args);
    const auto& args = *packet.command->args;
    EXPECT_EQ(args.interactionId, 501u);
    EXPECT_EQ(args.rcnt, 3u);
    // Three elements are sent; the bare text "x" is not an object and is dropped, which leaves
    // two.
    ASSERT_EQ(args.option.size(), 2u);
    EXPECT_EQ(args.option[1].studentId, 1002u);
    EXPECT_EQ(args.option[1].score, 7u);
}

TEST(ActivityMessagesRead, ReceivedSamples) {
    auto exercises = read<QVTExercisesMessage>(R"({"actorId":"t","api":"exercises","version":"1",
        "command":{"strcmd":"open","cmd":"show","bimagehave":"1","add_value":2,"ENName":"Quiz","CHName":"练习","needAck":1}})");
    ASSERT_TRUE(exercises.command);
    EXPECT_TRUE(exercises.command->bimagehave);
    EXPECT_EQ(exercises.command->CHName, "练习");

    auto roll = read<QVTRandomRollCallMessage>(R"({"actorId":"t","api":"randomrollcall","version":"1",
        "command":{"cmd":"start","needAck":0,"rollcallid":12,
                   "studentlist":[{"avatar":"https://a.example/x.png","name":"Lin","studentId":1001,"supportRollCall":1}]}})");
    ASSERT_TRUE(roll.command);
    // Here numbers become text: needAck 0 reads as "0" and rollcallid 12 as "12". The group sample
    // below goes the other way, with total_num "40" read as 40.
    EXPECT_EQ(roll.command->needAck, "0");
    EXPECT_EQ(roll.command->rollcallid, "12");
    ASSERT_EQ(roll.command->studentlist.size(), 1u);
    EXPECT_EQ(roll.command->studentlist[0].studentId, "1001");
    EXPECT_EQ(roll.command->studentlist[0].supportRollCall, "1");

    auto group = read<QVTLRGroupMessage>(R"({"api":"group","first":true,
        "data":[{"group_id":"g1","group_name":"Red","total_num":"40","group_users":[1001,1002]}]})");
    EXPECT_TRUE(group.first);
    ASSERT_EQ(group.groupInfos.size(), 1u);
    EXPECT_EQ(group.groupInfos[0].groupTotalAwardCount, 40u);
    // User ids stay a raw JSON array, so these numbers are not turned into text as studentId is
    // above.
    EXPECT_EQ(group.groupInfos[0].userIds, boost::json::parse("[1001,1002]").as_array());

    auto mirror = read<QVTBMirrorMessage>(R"({"api":"bmirror","value":"true"})");
    EXPECT_TRUE(mirror.value);
    auto share = read<QVTScreenshareMessage>(R"({"api":"screenshare","cmd":"start","param":7})");
    EXPECT_EQ(share.cmd, "start");
    EXPECT_EQ(share.param, "7");

    auto config = read<QVTTeacherConfigMessage>(
        R"({"actorId":"t","api":"teacherconfig","version":"1","command":{"cmd":"studentmicallow","on":"1","needAck":0}})");
    ASSERT_TRUE(config.command);
    EXPECT_EQ(config.command->on, 1);

    // The sub-camera commands are read straight from the command object, with no api envelope
    // around them.
    auto open = read<QVTSubCameraOpenCommand>(R"({"cmd":"open","actorId":"t","actorType":"teacher","streamUrl":"sub",
        "fillMode":1,"rotation":"90","streamType":1,"needAck":0})");
    EXPECT_EQ(open.rotation, 90);
    EXPECT_EQ(open.streamUrl, "sub");
    EXPECT_EQ(read<QVTSubCameraCloseCommand>(R"({"cmd":"close","streamUrl":"sub"})").streamUrl, "sub");
    auto mode = read<QVTSubCameraChangeModeCommand>(R"({"cmd":"changemode","fillMode":"0","streamType":4})");
    EXPECT_EQ(mode.streamType, 4u);
    auto geometry = read<QVTSubCameraGeometryCommand>(
        R"({"cmd":"geometry","x":1,"y":2,"w":3,"h":4,"cw":100,"ch":50,"showmax":"1"})");
    EXPECT_EQ(geometry.cw, 100);
    EXPECT_EQ(geometry.showmax, 1);
}

// The gather mode keeps "version" whatever its kind, so no sender's value is lost.
TEST(ActivityMessagesRead, GatherModeVersionAsSent) {
    const std::vector<const char*> versions = {"1", R"("1.0")", R"({"v":2})"};
    for (const char* v : versions) {
        SCOPED_TRACE(v);
        // Each v is JSON source pasted in as it stands, so the three rounds send a number, a text
        // and an object. The joined string is a temporary that lives until the full expression
        // ends, long enough for read to use its c_str().
        auto gather = read<QVTGatherMessage>((std::string(R"({"api":"gatherMode","actorId":"1001",
            "command":{"cmd":"start","url":"https://g.example","play":"1","ispause":0,"needAck":1},"version":)") +
                                              v + "}")
                                                 .c_str());
        EXPECT_EQ(gather.actorId, 1001u);
        EXPECT_EQ(gather.command, "start");
        EXPECT_EQ(gather.url, "https://g.example");
        EXPECT_EQ(gather.play, 1);
        EXPECT_EQ(gather.needAck, "1");
        // Parsing v again gives the expected value together with its kind, so a version turned
        // from 1 into "1" would fail here.
        EXPECT_EQ(gather.version, boost::json::parse(v));
    }
}

}  // namespace
}  // namespace qvt
