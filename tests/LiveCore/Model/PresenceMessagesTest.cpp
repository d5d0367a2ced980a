/*
 * Checks how presence messages such as join, leave and the stream changes are written to JSON and
 * read back. Writing is compared with complete expected objects, and a role that has no place in
 * the role table must give an error instead of JSON. Reading covers the strict actor words of join
 * and add-stream records, the looser rule for leave, and the conversion of numbers, flags and
 * texts from other JSON kinds. Fields a test doesn't set keep the record's initial values, and
 * several expectations depend on those.
 */
#include "LiveCore/Model/PresenceMessages.h"

#include "ModelTestSupport.h"

namespace qvt {
namespace {

using namespace modeltest;

// Takes a role unchecked, so the caller can also build a join that can't be written. The api and
// canTalk are left at their initial values, which the expected objects show as "join" and 1.
QVTLRJoinMessage roomJoin(std::uint64_t role) {
    QVTLRJoinMessage m;
    m.actorId = "1001";
    m.actorName = "Lin";
    m.actorType = role;
    m.appId = "app";
    m.roomId = "room-uuid";
    m.version = kQVTLiveRoomJoinVersion;
    return m;
}

// Pins the exact JSON for each kind of message sent, including keys that come from initial values
// and the kind, number or text, of each value.
TEST(PresenceMessagesWrite, SentShapes) {
    QVTLRJoinMessage grouped = roomJoin(1);
    // Only the api and the group fields differ from a plain join; the plain joins below show that
    // unset group fields aren't written at all.
    grouped.api = kQVTLiveRoomStreamMessageGroupJoin;
    grouped.groupId = "g1";
    grouped.groupName = "Red";
    grouped.largeclasssdk = "trtc";

    QVTLRJoinACKMessage ack;
    ack.actorId = "1001";
    ack.actorName = "Lin";
    ack.actorType = 1;
    ack.roomId = "room-uuid";
    ack.version = 7;

    QVTLRLeaveMessage leave;
    leave.actorId = "1001";
    leave.actorType = 1;
    leave.roomId = "room-uuid";

    // Leaves streamType, playMode and both flags unset, so the expected "3", "2", false and 0 are
    // the record's initial values. The two flags go out differently: one as a boolean, the other
    // as a number.
    QVTLRAddStreamMessage add;
    add.appId = "app";
    add.roomId = "room-uuid";
    add.actorId = "1001";
    add.actorName = "Lin";
    add.actorType = 1;
    add.streamUrl = "s-1001";
    add.streamService = 2;

    // No service is set, and the key still goes out with an empty word instead of being left out.
    QVTLRRemoveStreamMessage removeNone;
    removeNone.streamUrl = "s-1001";

    // A copy, so it keeps the url while the api and service change; service 1 becomes the word
    // "zego".
    QVTLRRemoveStreamMessage removeZego = removeNone;
    removeZego.api = kQVTLiveRoomStreamMessageGroupRemoveStream;
    removeZego.streamService = 1;

    QVTLRUpdateStreamStatusMessage micOff;
    micOff.roomId = "room-uuid";
    micOff.streamType = 2;
    micOff.status = 2;
    micOff.streamUrl = "s-1001";
    micOff.appId = "app";
    micOff.actorId = "1001";

    // Here streamType goes out as the number 1, while the add, remove and status messages send
    // theirs as text.
    QVTLRRequestStreamGeometry geometry;
    geometry.actorId = "1001";
    geometry.streamType = 1;
    geometry.streamUrl = "s-2002";

    // expectGolden compares parsed JSON, so key order and spacing don't matter, but an extra key,
    // a missing key or "3" in place of 3 fails. Role 5 is a special case: the join is written
    // without an actorType, whereas a role outside the table isn't written at all. The first
    // record that can't be written ends the run, so later cases are then not compared.
    expectGolden({
        {"join of a student", writing(roomJoin(1)),
         R"({"api":"join","actorId":"1001","actorName":"Lin","actorType":"student","appId":"app",
             "roomId":"room-uuid","version":7,"canTalk":1})"},
        {"join of a power assistant carries no actorType", writing(roomJoin(5)),
         R"({"api":"join","actorId":"1001","actorName":"Lin","appId":"app","roomId":"room-uuid",
             "version":7,"canTalk":1})"},
        {"join of a counselor", writing(roomJoin(3)),
         R"({"api":"join","actorId":"1001","actorName":"Lin","actorType":"counselor","appId":"app",
             "roomId":"room-uuid","version":7,"canTalk":1})"},
        {"group join in a large class", writing(grouped),
         R"({"api":"group_join","actorId":"1001","actorName":"Lin","actorType":"student","appId":"app",
             "roomId":"room-uuid","version":7,"canTalk":1,"groupId":"g1","groupName":"Red",
             "largeclasssdk":"trtc"})"},
        {"join acknowledgement", writing(ack),
         R"({"api":"joinAck","actorId":"1001","actorName":"Lin","actorType":"student","roomId":"room-uuid",
             "version":7})"},
        {"leave", writing(leave),
         R"({"api":"leave","roomId":"room-uuid","actorId":"1001","actorType":"student","version":1})"},
        {"add stream: text numbers, service word, flag as a number", writing(add),
         R"({"api":"addStream","appId":"app","roomId":"room-uuid","actorId":"1001","streamUrl":"s-1001",
             "streamType":"3","playMode":"2","actorType":"student","teacherstreamfillmode":false,
             "actorName":"Lin","version":1,"streamService":"trtc","newScreenShare":0})"},
        {"remove stream of no service sends an empty word", writing(removeNone),
         R"({"api":"removeStream","streamUrl":"s-1001","streamType":"3","streamService":""})"},
        {"group remove stream", writing(removeZego),
         R"({"api":"group_removeStream","streamUrl":"s-1001","streamType":"3","streamService":"zego"})"},
        {"microphone switched off", writing(micOff),
         R"({"roomId":"room-uuid","streamType":"2","status":"2","api":"updateStreamDeviceStatus",
             "streamUrl":"s-1001","appId":"app","version":1,"actorId":"1001"})"},
        {"stream geometry request", writing(geometry),
         R"({"actorId":"1001","api":"requestStreamGeometry","streamType":1,"streamUrl":"s-2002","version":1})"},
    });
}

TEST(PresenceMessagesWrite, RoleOutsideTheTableGivesNoJSON) {
    // 0 and 7 lie just outside the roles 1 to 6 used in the other tests, and 100 lies far outside.
    for (std::uint64_t role : {0ull, 7ull, 100ull}) {
        SCOPED_TRACE(role);
        QVTLRJoinACKMessage ack;
        ack.actorType = role;
        QVTLRLeaveMessage leave;
        leave.actorType = role;
        QVTLRAddStreamMessage add;
        add.actorType = role;
        auto join = writeRecord(roomJoin(role));
        ASSERT_FALSE(join);
        // The message names the record and the role, so role 7 gives "QVTLRJoinMessage: no actor
        // type for role 7".
        EXPECT_EQ(join.error(), "QVTLRJoinMessage: no actor type for role " + std::to_string(role));
        EXPECT_FALSE(writeRecord(ack));
        // Leave is lenient only when read; writing one needs a role from the table just as the
        // others do.
        EXPECT_FALSE(writeRecord(leave));
        EXPECT_FALSE(writeRecord(add));
    }
}

// The value is kept as raw JSON, quotes included, so a case can also give a bare number or null.
struct ActorTypeCase {
    const char* actorType;  // JSON text of the value, nullptr: key absent
    std::uint64_t role;     // 0: no record
};

// Join, its acknowledgement and add-stream share one rule: without a known actor word there is no
// record, even if the rest of the message is good.
TEST(PresenceMessagesRead, JoinAndAddStreamNeedAKnownActorWord) {
    // Words match by exact case, so "Teacher" is refused. Two words lead to role 4, so that role
    // doesn't tell which one was received. "counselor" is refused here although a join with role 3
    // is written with it: the reading and writing tables aren't mirror images. The number 2 is
    // refused too, even though it is the teacher's role.
    const std::vector<ActorTypeCase> cases = {
        {R"("student")", 1},   {R"("teacher")", 2}, {R"("assistant")", 4}, {R"("powerassistant")", 4},
        {R"("record")", 6},    {R"("counselor")", 0}, {R"("Teacher")", 0}, {R"("")", 0},
        {"2", 0},              {"null", 0},         {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actorType ? c.actorType : "(absent)");
        // The fragment brings its own leading comma, as in ,"actorType":"student", so an absent
        // key leaves an empty string and the JSON around it stays valid.
        std::string actor = c.actorType ? std::string(R"(,"actorType":)") + c.actorType : "";
        auto join = readRecordText<QVTLRJoinMessage>(R"({"api":"join","actorId":"9")" + actor + "}");
        auto ack = readRecordText<QVTLRJoinACKMessage>(R"({"api":"joinAck","actorId":"9")" + actor + "}");
        auto add = readRecordText<QVTLRAddStreamMessage>(R"({"api":"addStream","streamService":"zego")" + actor + "}");
        if (c.role == 0) {
            EXPECT_FALSE(join);
            EXPECT_FALSE(ack);
            EXPECT_FALSE(add);
        } else {
            // The three results are looked into below, so a failed one must stop the test first.
            ASSERT_TRUE(join && ack && add);
            EXPECT_EQ(join->actorType, c.role);
            EXPECT_EQ(ack->actorType, c.role);
            EXPECT_EQ(add->actorType, c.role);
            EXPECT_EQ(add->streamService, 1u);
        }
    }
}

// One typical received message per record, with values in kinds that differ from the fields:
// numbers as text, flags as words or numbers, ids as numbers.
TEST(PresenceMessagesRead, ReceivedSamples) {
    auto join = read<QVTLRJoinMessage>(
        R"({"api":"group_join","actorId":1001,"actorName":"Lin","actorType":"teacher","appId":"app",
            "roomId":"r","streamService":"trtc","version":"7","canTalk":true,"groupId":"g","msg_index":4})");
    EXPECT_EQ(join.api, "group_join");
    EXPECT_EQ(join.actorId, "1001");  // a number becomes its decimal text
    EXPECT_EQ(join.actorType, 2u);
    // A join keeps the service as its text, while add-stream and remove-stream turn it into a
    // number.
    EXPECT_EQ(join.streamService, "trtc");
    EXPECT_EQ(join.version, 7);
    // canTalk is a number in the record, so true is read as 1.
    EXPECT_EQ(join.canTalk, 1);

    auto add = read<QVTLRAddStreamMessage>(
        R"({"api":"addStream","actorId":"t1","actorType":"teacher","streamService":"zundra","streamType":"5",
            "playMode":"3","newScreenShare":1,"teacherstreamfillmode":"yes","screenStreamUrl":"scr"})");
    // Service words map to numbers: "zundra" gives 3 here, and "zego" gives 1 in the actor word
    // test.
    EXPECT_EQ(add.streamService, 3u);
    EXPECT_EQ(add.streamType, 5u);
    EXPECT_EQ(add.playMode, 3u);
    EXPECT_TRUE(add.newScreenShare);
    EXPECT_TRUE(add.teacherstreamfillmode);
    EXPECT_EQ(add.screenStreamUrl, "scr");

    auto remove = read<QVTLRRemoveStreamMessage>(R"({"api":"removeStream","streamUrl":"s","streamService":"agora"})");
    // A service word without a number of its own gives 0 and the message is still accepted, unlike
    // an unknown actor word, which refuses the record.
    EXPECT_EQ(remove.streamService, 0u);
    EXPECT_EQ(remove.streamType, 3u);  // absent: the initial value stays

    auto status = read<QVTLRUpdateStreamStatusMessage>(
        R"({"api":"updateStreamDeviceStatus","streamType":"1","status":"6","actorId":"s1"})");
    EXPECT_EQ(status.streamType, 1u);
    EXPECT_EQ(status.status, 6u);

    auto change = read<QVTLRChangeStreamMessage>(R"({"api":"changeStream","streamUrl":"s","playMode":"1"})");
    EXPECT_EQ(change.playMode, 1u);

    auto muteVideo = read<QVTLRMuteVideoMessage>(R"({"api":"muteVideo","muted":"true","actorId":"s1","allUser":0})");
    EXPECT_TRUE(muteVideo.muted);
    EXPECT_FALSE(muteVideo.allUser);

    auto muteAudio = read<QVTLRMuteAudioMessage>(R"({"api":"muteAudio","muted":1,"forAll":"YES","version":1})");
    EXPECT_TRUE(muteAudio.muted);
    EXPECT_TRUE(muteAudio.forAll);
    // The version is a text in this record, so the number 1 becomes "1"; in a join it is a number
    // and "7" becomes 7.
    EXPECT_EQ(muteAudio.version, "1");

    auto muteForUser = read<QVTLRMuteAudioForUserMessage>(R"({"api":"muteAudioForUser","muted":false,"actorId":"s2"})");
    EXPECT_EQ(muteForUser.api, "muteAudioForUser");
    EXPECT_FALSE(muteForUser.muted);

    auto publish = read<QVTLRPublishStreamMessage>(
        R"({"api":"zego_publishStream","channelId":"c","streamId":"audio_1","actorType":"2"})");
    EXPECT_EQ(publish.streamId, "audio_1");
    // The actor type is a plain number here, so the text "2" is accepted, though a join would
    // refuse it.
    EXPECT_EQ(publish.actorType, 2u);
}

// Every field takes what peers actually send: numbers as text, flags as words, and kinds a field
// can't hold give 0 (numbers, flags) or leave the field as it was (texts).
TEST(PresenceMessagesRead, TolerantReadings) {
    // One JSON value is fed to three fields, a number, a flag and a text, and each case lists what
    // the three must hold afterwards.
    struct Case {
        const char* value;
        std::uint64_t playMode;
        bool muted;
        const char* streamUrl;  // the initial "init" stays where the kind can't be a text
    };
    // Numbers are cut to whole ones and held in range: 3.9 gives 3, -1 gives 0 and 1e30 gives
    // UINT64_MAX. The flag looks at the value itself, so -1 is still true. Text is read as far as
    // it is a number, so " +12px" gives 12 and "2.5e1" gives 25. Null empties a text, while an
    // object or array leaves it at "init". The "(null)" case needs its own raw string delimiter
    // because its text contains the sequence that would end a plain one.
    const std::vector<Case> cases = {
        {R"("3")", 3, true, "3"},        {"3.9", 3, true, "3.9"},        {"true", 1, true, "1"},
        {"false", 0, false, "0"},        {R"("yes")", 1, true, "yes"},   {R"("YES")", 1, true, "YES"},
        {R"("no")", 0, false, "no"},     {R"(" +12px")", 12, true, " +12px"}, {R"("2.5e1")", 25, true, "2.5e1"},
        {R"("abc")", 0, false, "abc"},   {R"x("(null)")x", 0, false, "(null)"}, {R"("")", 0, false, ""},
        {"-1", 0, true, "-1"},           {"1e30", UINT64_MAX, true, "1e+30"},  {"null", 0, false, ""},
        {"{}", 0, false, "init"},        {"[1]", 0, false, "init"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        QVTLRChangeStreamMessage change;
        change.streamUrl = "init";
        // 99 and the true flag below are starting values, so a 0 or false afterwards shows that
        // the field was really overwritten and not skipped.
        change.playMode = 99;
        QVTLRMuteVideoMessage mute;
        mute.muted = true;
        const auto v = boost::json::parse(c.value);
        boost::json::object changeJSON{{"playMode", v}, {"streamUrl", v}};
        boost::json::object muteJSON{{"muted", v}};
        records::ReadContext ctx;
        // Reads through the record map into an object that already holds values. read() from
        // ModelTestSupport.h returns a new record, so it couldn't show which earlier values
        // survive.
        ASSERT_TRUE(records::recordMapOf<QVTLRChangeStreamMessage>().read(change, changeJSON, ctx));
        ASSERT_TRUE(records::recordMapOf<QVTLRMuteVideoMessage>().read(mute, muteJSON, ctx));
        EXPECT_EQ(change.playMode, c.playMode);
        EXPECT_EQ(change.streamUrl, c.streamUrl);
        EXPECT_EQ(mute.muted, c.muted);
    }
}

// A leave is never refused for its role: readers only need the actor id, and senders put either
// a word or a number there.
TEST(PresenceMessagesRead, LeaveTakesAWordOrANumber) {
    struct Case {
        const char* json;
        std::uint64_t role;
    };
    // A number is taken as it is, even 3, whose word "counselor" isn't known to the reader and
    // gives 0. An unknown word and an absent key thus both end as role 0.
    const std::vector<Case> cases = {
        {R"({"actorId":"a","actorType":"teacher"})", 2}, {R"({"actorId":"a","actorType":"powerassistant"})", 4},
        {R"({"actorId":"a","actorType":3})", 3},         {R"({"actorId":"a","actorType":"6"})", 6},
        {R"({"actorId":"a","actorType":"counselor"})", 0}, {R"({"actorId":"a"})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // read() fails the test when no record comes back, so the unknown word and the absent key
        // must each still produce a leave.
        auto leave = read<QVTLRLeaveMessage>(c.json);
        EXPECT_EQ(leave.actorId, "a");
        EXPECT_EQ(leave.actorType, c.role);
    }
}

// Service, modes and flag are set away from the initial values that the sent add-stream shows (3
// for streamType, 2 for playMode, false for newScreenShare), so a field lost on the way would come
// back wrong. Role 4 is written as a word, and both words for it read back as 4.
TEST(PresenceMessagesRead, WrittenMessagesReadBack) {
    QVTLRAddStreamMessage add;
    add.actorType = 4;
    add.streamService = 3;
    add.playMode = 1;
    add.streamType = 1;
    add.newScreenShare = true;
    add.streamUrl = "s";
    auto back = readRecord<QVTLRAddStreamMessage>(writeRecord(add).value());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->actorType, 4u);
    EXPECT_EQ(back->streamService, 3u);
    EXPECT_EQ(back->playMode, 1u);
    EXPECT_EQ(back->streamType, 1u);
    EXPECT_TRUE(back->newScreenShare);
}

}  // namespace
}  // namespace qvt
