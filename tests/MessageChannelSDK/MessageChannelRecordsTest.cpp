/*
 * Checks how the channel's records are read from JSON and written back to it, with no channel or
 * server involved. readRecord yields a record or a failure that tests false, and writeRecord
 * likewise yields an object or refuses, so tests assert the result before dereferencing it. The
 * role translation covered first returns in most later tests: wire roles 1, 2 and 3 correspond to
 * user roles 2, 1 and 4, so the same digit means different things on the two sides.
 */
#include "MessageChannelSDK/QVTMessageChannel.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace json = boost::json;
using ::testing::StartsWith;

// Malformed JSON throws here, so a typo in a literal ends the test with an exception instead of
// passing as a refused record.
json::value parse(std::string_view text) { return json::parse(text); }

TEST(MessageChannelRoles, WireRolesBothWays) {
    struct ReadCase {
        const char* json;
        bool ok;
        std::uint64_t role;
    };
    // R"("1")" is a JSON string and "1" a JSON number; both forms are accepted for a known role.
    for (const auto& c : std::vector<ReadCase>{{R"("1")", true, 2}, {R"("2")", true, 1}, {R"("3")", true, 4},
                                               {"1", true, 2}, {"3", true, 4}, {R"("4")", false, 0},
                                               {R"("0")", false, 0}, {R"("teacher")", false, 0}, {"null", false, 0},
                                               {R"({"a":1})", false, 0}, {"[1]", false, 0}}) {
        // 99 is a value no mapping yields, so an untouched output can be told apart from a stored
        // 0.
        std::uint64_t role = 99;
        EXPECT_EQ(QVTTransformRoleFromString(parse(c.json), role), c.ok) << c.json;
        EXPECT_EQ(role, c.ok ? c.role : 99u) << c.json << " stores nothing on failure";
    }

    struct WriteCase {
        std::uint64_t role;
        bool ok;
        std::optional<std::string> wire;
    };
    // The return value and the optional say different things: 3, 5 and 6 are accepted yet have no
    // wire form, whereas 0 and 7 are refused outright. A caller has to look at both.
    for (const auto& c : std::vector<WriteCase>{{1, true, "2"}, {2, true, "1"}, {4, true, "3"}, {3, true, std::nullopt},
                                                {5, true, std::nullopt}, {6, true, std::nullopt}, {0, false, std::nullopt},
                                                {7, false, std::nullopt}}) {
        std::optional<std::string> wire;
        EXPECT_EQ(QVTTransformRoleFromUserRole(c.role, wire), c.ok) << c.role;
        EXPECT_EQ(wire, c.wire) << c.role;
    }
}

TEST(MessageChannelRoles, ClassModeOfRoomTypes) {
    // Only types 2 and 6 have a mode of their own; everything else, including the unknown 99,
    // falls back to 0.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {{1, 0}, {2, 7}, {3, 0}, {4, 0},
                                                                        {5, 0}, {6, 1000}, {0, 0}, {99, 0}};
    for (auto [type, mode] : cases) EXPECT_EQ(QVTMessageChannelUtils::classModeTransformFromRoomType(type), mode) << type;
}

TEST(QVTMCMessageRecord, ReadsWithAUuidOnlyAndNeverTheRole) {
    // Reading converts between JSON types: the numeric unixtime becomes text, the string "12"
    // becomes 12, and both "true" and 1 become true. The role "1" would translate to 2, but
    // userRole is expected to stay 0.
    auto m = readRecord<QVTMCMessage>(parse(R"({"userid":"t1","mtype":"class","targetid":"s1","message":"{}",
        "uuid":"u-1","unixtime":1700000000,"index":"12","cache":"true","save":1,"role":"1"})"));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->userID, "t1");
    EXPECT_EQ(m->type, "class");
    EXPECT_EQ(m->targetUserID, "s1");
    EXPECT_EQ(m->unixTime, "1700000000");
    EXPECT_EQ(m->index, 12u);
    EXPECT_TRUE(m->cache);
    EXPECT_TRUE(m->save);
    EXPECT_EQ(m->userRole, 0u);

    // A uuid that is missing, empty, only whitespace or null rejects the whole record, whatever
    // else it holds.
    for (const char* bad : {R"({"mtype":"stream"})", R"({"uuid":""})", R"({"uuid":" \t"})", R"({"uuid":null})"})
        EXPECT_FALSE(readRecord<QVTMCMessage>(parse(bad))) << bad;
}

TEST(QVTMCMessageRecord, WritesRoleAndTraceIdOnlyForKnownRoles) {
    QVTMCMessage m;
    m.userID = "s1";
    m.type = "stream";
    m.targetUserID = "";
    m.subMessage = R"({"api":"x"})";
    m.uuid = "s1_1_1_1700000000";
    m.index = 1;

    struct Case {
        std::uint64_t role;
        bool written;
        const char* wire;  // nullptr: no "role" key
    };
    // Roles 3 and 6 are written without a "role" key, while 0 and 7 stop the record from being
    // written at all.
    for (const auto& c : std::vector<Case>{{1, true, "2"}, {2, true, "1"}, {4, true, "3"}, {3, true, nullptr},
                                           {6, true, nullptr}, {0, false, nullptr}, {7, false, nullptr}}) {
        m.userRole = c.role;
        auto out = writeRecord(m);
        ASSERT_EQ(static_cast<bool>(out), c.written) << c.role;
        if (!out) continue;
        if (c.wire) EXPECT_EQ(out->at("role"), c.wire);
        else EXPECT_FALSE(out->contains("role")) << c.role;
        // Only the prefix is compared, so the test does not depend on the rest of the id.
        EXPECT_THAT(std::string(out->at("trace_id").as_string()), StartsWith("iOS_"));
        // A broadcast keeps its empty target; flags are always written.
        EXPECT_EQ(out->at("targetid"), "");
        EXPECT_EQ(out->at("cache"), false);
        EXPECT_EQ(out->at("save"), false);
        // unixTime was never set, so its key is dropped; the target was set to an empty string,
        // which counts as a value.
        EXPECT_FALSE(out->contains("unixtime"));
    }
    // Goes back to a role that can be written, so that the blank uuid alone explains the refusal.
    m.userRole = 1;
    m.uuid = " ";
    EXPECT_FALSE(writeRecord(m));
}

TEST(QVTMCMessageRecord, Description) {
    QVTMCMessage m;
    m.userID = "t1";
    m.type = "stream";
    m.userRole = 2;
    m.uuid = "u";
    m.index = 3;
    m.cache = true;
    // The match is exact, including the uneven spaces around commas and colons. Unset strings
    // print as (null) and flags as 1 or 0.
    EXPECT_EQ(m.description(),
              "userid:t1 type:stream userRole:2 ,targetUserID:(null), subMessage:(null) uuid:u unixTime:(null) index :3 ,cache:1 save:0");
}

TEST(QVTMCNoticeRecords, NeedAUserIdAndAKnownWireRole) {
    auto join = readRecord<QVTMCJoinRoomMessage>(parse(
        R"({"userid":"t1","username":"Teacher","avatar":"t.png","device":"6","role":"1","unixtime":"17","onlinecounts":4})"));
    ASSERT_TRUE(join);
    // The wire role "1" has become 2 and the device string "6" the number 6.
    EXPECT_EQ(*join, (QVTMCJoinRoomMessage{"t1", "Teacher", "t.png", 6, 2, "17", 4}));
    auto offline = readRecord<QVTMCUserOfflineMessage>(parse(R"({"userid":"s2","role":2,"onlinecounts":3})"));
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->userRole, 1u);
    EXPECT_EQ(offline->onlineCount, 3u);

    // In turn: an unknown wire role, no role, and a blank user id. One fault is enough for each of
    // the three notice types to refuse.
    for (const char* bad : {R"({"userid":"t1","role":"4"})", R"({"userid":"t1"})", R"({"userid":" ","role":"1"})"}) {
        EXPECT_FALSE(readRecord<QVTMCJoinRoomMessage>(parse(bad))) << bad;
        EXPECT_FALSE(readRecord<QVTMCLeaveRoomMessage>(parse(bad))) << bad;
        EXPECT_FALSE(readRecord<QVTMCUserOfflineMessage>(parse(bad))) << bad;
    }

    // A leave notice has no avatar; writing adds the wire role and a trace id.
    QVTMCLeaveRoomMessage leave{"s2", "Ann", 6, 4, "18"};
    auto out = writeRecord(leave);
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->contains("avatar"));
    EXPECT_EQ(out->at("role"), "3");
    EXPECT_TRUE(out->contains("trace_id"));
    leave.userRole = 9;
    EXPECT_FALSE(writeRecord(leave));
}

TEST(QVTMCJoinRoomInfoRecord, KeysRoleClassModeExtrasAndTraceIdLast) {
    QVTMCJoinRoomInfo info;
    info.userID = "s1";
    info.userName = "";
    info.avatar = "a.png";
    info.roomID = "room-1";
    info.deviceType = 7;
    info.userRole = 1;
    info.history = true;
    info.playMode = 1;
    info.roomType = 2;
    auto out = writeRecord(info);
    ASSERT_TRUE(out);
    // The trace id is taken from the output itself, since its value is not known beforehand. User
    // role 1 appears as "2" and room type 2 as class mode 7, and the empty user name is kept.
    EXPECT_EQ(*out, (json::object{{"userid", "s1"}, {"username", ""}, {"avatar", "a.png"}, {"room", "room-1"},
                                  {"history", true}, {"playmode", 1}, {"device", 7}, {"role", "2"}, {"classmode", 7},
                                  {"trace_id", out->at("trace_id")}}));
    // Comparing JSON objects ignores the order of keys, so the position of the trace id needs this
    // separate walk in insertion order.
    std::vector<std::string> keys;
    for (const auto& e : *out) keys.emplace_back(e.key());
    EXPECT_EQ(keys.back(), "trace_id");

    // Extra entries replace computed ones, but never the trace id.
    info.extraInfo = {{"classmode", 3}, {"origin", "pad"}, {"trace_id", "mine"}};
    info.groupId = "g1";
    out = writeRecord(info);
    ASSERT_TRUE(out);
    // Without the extra entry this would still be the 7 computed from room type 2.
    EXPECT_EQ(out->at("classmode"), 3);
    EXPECT_EQ(out->at("origin"), "pad");
    EXPECT_EQ(out->at("groupId"), "g1");
    EXPECT_FALSE(out->contains("groupName"));
    EXPECT_NE(out->at("trace_id"), "mine");

    info.userRole = 7;
    EXPECT_FALSE(writeRecord(info));
    // Restores a valid role first, so that only the blank room id can cause the second refusal.
    info.userRole = 1;
    info.roomID = " ";
    EXPECT_FALSE(writeRecord(info));
}

TEST(QVTMCAwardRecord, NeedsALessonAndAtLeastOneItem) {
    auto award = readRecord<QVTMCAwardMessage>(parse(
        R"({"lessonid":"room-1","data":[{"targetid":"s1","currentcnt":"2","rcnt":5,"animation_id":3},{"rcnt":1},7]})"));
    ASSERT_TRUE(award);
    EXPECT_EQ(award->classID, "room-1");
    // Of the three entries one survives: the object without a targetid and the bare 7 are skipped
    // without failing the record.
    EXPECT_EQ(award->items, (std::vector<QVTMCAwardItem>{{"s1", 2, 5, 3}}));

    // The need for an item applies to the raw array, not to what is left after skipping: one
    // unusable entry still gives a record, with no items, while an empty array below gives none.
    auto onlyInvalid = readRecord<QVTMCAwardMessage>(parse(R"({"lessonid":"room-1","data":[{"rcnt":1}]})"));
    ASSERT_TRUE(onlyInvalid);
    EXPECT_TRUE(onlyInvalid->items.empty());

    for (const char* bad : {R"({"lessonid":"room-1","data":[]})", R"({"lessonid":"room-1","data":{}})",
                            R"({"lessonid":"room-1"})", R"({"lessonid":"","data":[{"targetid":"s1"}]})"})
        EXPECT_FALSE(readRecord<QVTMCAwardMessage>(parse(bad))) << bad;
}

TEST(QVTMCNetQualityRecord, UnmeasuredValuesAreLeftOut) {
    QVTMCNetQualityMessage report;
    report.streamUrl = "stream-9";
    report.netQuality = QVTMCNetQuality{};
    report.netQuality->upDelay = 40;
    auto out = writeRecord(report);
    ASSERT_TRUE(out);
    // The fields not assigned above are absent from the output, not written as a placeholder
    // number.
    EXPECT_EQ(out->at("qos"), (json::object{{"upDelay", 40}}));

    auto read = readRecord<QVTMCNetQualityMessage>(parse(R"({"streamUrl":"s","quality":"good","version":"2","qos":{"upFps":15}})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->version, 2);
    ASSERT_TRUE(read->netQuality);
    // The reverse direction: measurements missing from the JSON read as -1, and only the fifth,
    // upFps, has a value.
    EXPECT_EQ(*read->netQuality, (QVTMCNetQuality{-1, -1, -1, -1, 15}));
}

}  // namespace
}  // namespace qvt
