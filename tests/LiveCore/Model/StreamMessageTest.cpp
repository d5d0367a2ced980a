/*
 * Pins the small translation functions between numeric codes and words for roles and stream
 * services, the reading of loose boolean flags, and the envelope that wraps a received message.
 * The tables run each function over accepted, refused and wrongly typed input. Out-parameters
 * start with a marker value, so a row can also show that a call left them alone.
 */
#include "LiveCore/Model/StreamMessage.h"

#include "ModelTestSupport.h"

namespace qvt {
namespace {

using namespace modeltest;

TEST(StreamMessage, ActorTypeFromRole) {
    struct Case {
        std::uint64_t role;
        bool ok;
        const char* word;  // what the out-parameter holds afterwards (it starts as "kept")
    };
    // Role 5 is accepted yet leaves the word untouched, so a true result alone does not mean the
    // word was set. Roles 0 and 7 are refused and leave it untouched too.
    const std::vector<Case> cases = {{1, true, "student"},   {2, true, "teacher"}, {3, true, "counselor"},
                                     {4, true, "assistant"}, {5, true, "kept"},    {6, true, "record"},
                                     {0, false, "kept"},     {7, false, "kept"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        std::string word = "kept";
        EXPECT_EQ(QVTTransformActorTypeFromUserRole(c.role, word), c.ok);
        EXPECT_EQ(word, c.word);
    }
}

TEST(StreamMessage, RoleFromActorType) {
    struct Case {
        const char* json;
        bool ok;
        std::uint64_t role;  // starts as 99
    };
    // This is not an exact inverse of the table above: role 3 gives "counselor", but that word is
    // refused here, and "powerassistant" shares role 4 with "assistant". Matching is exact in case
    // and spacing, and a refusal leaves the role at 99.
    const std::vector<Case> cases = {
        {R"("student")", true, 1},        {R"("teacher")", true, 2},    {R"("assistant")", true, 4},
        {R"("powerassistant")", true, 4}, {R"("record")", true, 6},     {R"("counselor")", false, 99},
        {R"("Student")", false, 99},      {R"(" student")", false, 99}, {R"("")", false, 99},
        {"1", false, 99},                 {"null", false, 99},          {R"(["student"])", false, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::uint64_t role = 99;
        EXPECT_EQ(QVTTransformUserRoleFromActorType(boost::json::parse(c.json), role), c.ok);
        EXPECT_EQ(role, c.role);
    }
    std::uint64_t role = 99;
    EXPECT_FALSE(QVTTransformUserRoleFromActorType(nullptr, role));
    EXPECT_EQ(role, 99u);
}

TEST(StreamMessage, StreamServiceWords) {
    // Codes outside 1 to 3 give an empty word rather than an error.
    EXPECT_EQ(QVTStreamServiceWord(1), "zego");
    EXPECT_EQ(QVTStreamServiceWord(2), "trtc");
    EXPECT_EQ(QVTStreamServiceWord(3), "zundra");
    EXPECT_EQ(QVTStreamServiceWord(0), "");
    EXPECT_EQ(QVTStreamServiceWord(4), "");
    struct Case {
        const char* json;
        std::uint64_t service;
    };
    // A JSON number is not taken as a service code: 2 gives 0, although the word for service 2
    // gives 2. Unknown words and other capitalisation also give 0.
    const std::vector<Case> cases = {{R"("zego")", 1}, {R"("trtc")", 2},  {R"("zundra")", 3}, {R"("agora")", 0},
                                     {R"(" ")", 0},    {R"("Zego")", 0}, {"2", 0},           {"null", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // The function takes a pointer, so the parsed value needs a name that outlives the call.
        const auto v = boost::json::parse(c.json);
        EXPECT_EQ(QVTStreamServiceFromWord(&v), c.service);
    }
    EXPECT_EQ(QVTStreamServiceFromWord(nullptr), 0u);
}

TEST(StreamMessage, TruthOfLooselyTypedFlags) {
    struct Case {
        const char* json;
        bool truth;
    };
    // Numbers are true when not zero, so 0.5 is true rather than cut to 0. In strings, leading
    // spaces, a sign and leading zeros do not decide: "+0009" is true because of the 9, while "-0"
    // and "00" are false. Objects and arrays are false even when they hold something.
    const std::vector<Case> cases = {
        {"true", true},      {"false", false},     {"1", true},          {"0", false},        {"-3", true},
        {"0.0", false},      {"0.5", true},        {R"("1")", true},     {R"("0")", false},   {R"("yes")", true},
        {R"("Y")", true},    {R"("no")", false},   {R"("true")", true},  {R"("TRUE")", true}, {R"("false")", false},
        {R"("  t")", true},  {R"("+0009")", true}, {R"("-0")", false},   {R"("00")", false},  {R"("")", false},
        {R"("abc")", false}, {"null", false},      {"{}", false},        {"[1]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(QVTJSONBoolValue(boost::json::parse(c.json)), c.truth);
    }
    EXPECT_FALSE(QVTJSONBoolValue(nullptr));
}

TEST(StreamMessage, EnvelopeOfAReceivedMessage) {
    // The envelope lifts cmd and subcmd out of the command object but keeps the object itself, so
    // later readers can still reach members such as users.
    auto e = read<QVTLRStreamEnvelope>(R"({"api":"bdcommand","version":"1.0","actorId":1001,
        "command":{"cmd":"bdinfo","subcmd":"joinsync","users":[]},
        "msg_index":12,"msg_group_key":"g","msg_receiver":"all","msg_sender":"t1","msg_uuid":"u-1"})");
    EXPECT_EQ(e.api, "bdcommand");
    EXPECT_EQ(e.version, "1.0");
    EXPECT_EQ(e.actorId, "1001");
    EXPECT_EQ(e.cmd, "bdinfo");
    EXPECT_EQ(e.subcmd, "joinsync");
    ASSERT_NE(e.commandObject(), nullptr);
    EXPECT_EQ(e.commandObject()->at("users"), boost::json::array());
    // With no states in the message the accessor returns a null pointer, which callers must check
    // for.
    EXPECT_EQ(e.statesObject(), nullptr);
    EXPECT_EQ(e.msgIndex, 12);
    EXPECT_EQ(e.msgGroupKey, "g");
    EXPECT_EQ(e.msgReceiver, "all");
    EXPECT_EQ(e.msgSender, "t1");
    EXPECT_EQ(e.msgUuid, "u-1");

    // A "command" that is not an object is kept as sent, and names no cmd.
    auto flat = read<QVTLRStreamEnvelope>(R"({"api":"userState","command":"x","states":{"cmd":"handup"}})");
    EXPECT_EQ(flat.command, "x");
    EXPECT_TRUE(flat.cmd.empty());
    // The cmd inside states is read on its own and does not fill the one that belongs to command.
    EXPECT_EQ(flat.statesCmd, "handup");
    // The index is held as a JSON value, so one that was not sent is null and cannot be mistaken
    // for 0.
    EXPECT_TRUE(flat.msgIndex.is_null());

    // Valid JSON that is not an object and text that is cut short both yield no record.
    EXPECT_FALSE(readRecordText<QVTLRStreamEnvelope>("[1,2]"));
    EXPECT_FALSE(readRecordText<QVTLRStreamEnvelope>("{\"api\":"));
}

TEST(StreamMessageTest, StreamIdSenderIsTheSecondToLastPart) {
    // The id is split at underscores: "live_R1_u_7_2" has five parts and the fourth is "7". At
    // least three parts are needed, so "R1_T1" gives nothing instead of "R1". Empty parts count,
    // which is why "a__b" gives an empty sender and "R1_T1_" still gives "T1".
    const std::pair<const char*, const char*> cases[] = {
        {"R1_T1_1", "T1"}, {"live_R1_u_7_2", "7"}, {"a__b", ""}, {"R1_T1", ""}, {"T1", ""}, {"", ""}, {"  ", ""},
        {"R1_T1_", "T1"},
    };
    for (const auto& [id, sender] : cases) EXPECT_EQ(QVTStreamIdSender(id), sender) << id;
}

}  // namespace
}  // namespace qvt
