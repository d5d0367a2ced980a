// The stale-message filter: sequences of indexed messages, as tables of steps.

#include "MessageCenterTestSupport.h"
#include "support/LiveCoreSupport.h"

namespace qvt::centertest {
namespace {

// One step: a message (its ordering keys, as JSON members) from a channel sender, and whether it
// passes. A step may instead hand the center a whole stream message (join, leave, …).
struct Step {
    // A plain pointer that owns nothing: it must lead to a literal or to a string that lives as
    // long as the table.
    const char* keys;                      // the ordering keys, or a whole stream message
    // Passing means exactly one recorded event, and not passing means none.
    bool passes = true;
    std::optional<std::string> sender{};  // the envelope's sender; none for a trusted source
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// The index is pasted in without quotes, so the caller picks its JSON type: 5 becomes the number
// 5, while "\"7\"" becomes the text "7". Sender and group are always quoted.
std::string indexed(const char* sender, const char* group, const char* index) {
    return std::string(R"({"api":"signOut","msg_sender":")") + sender + R"(","msg_group_key":")" + group +
           R"(","msg_receiver":"S1","msg_uuid":"u","msg_index":)" + index + "}";
}


// These strings must stay above kSequences, whose steps keep their c_str() pointers: objects at
// namespace scope in one file are initialized in the order they are defined.
const std::string s5 = indexed("A", "g", "5"), s3 = indexed("A", "g", "3"), s6 = indexed("A", "g", "6"),
                  s0 = indexed("A", "g", "0"), s1 = indexed("A", "g", "1");
const std::string b3 = indexed("B", "g", "3"), a4g2 = indexed("A", "g2", "4");
const std::string text7 = indexed("A", "g", "\"7\""), textAbc = indexed("A", "g", "\"abc\"");
// As unsigned 32-bit, -1 wraps to 4294967295, so the second of these two repeats the first and is
// dropped.
const std::string minus1 = indexed("A", "g", "-1"), big = indexed("A", "g", "4294967295");
const std::string number7 = indexed("A", "g", "7"), b1 = indexed("B", "g", "1");
// Numbers as long as their digits get, as an index and as a group key.
const std::string whole12 = indexed("A", "g", "12.0"), text12 = indexed("A", "g", "\"12\"");
// Only the low 32 bits count. 18446744073709551615 has them all set and equals 4294967295, so
// top32 after top64 is a repeat. -9223372036854775808 has them all clear, which makes it index 0,
// and that starts the sequence over.
const std::string top64 = indexed("A", "g", "18446744073709551615"), top32 = indexed("A", "g", "4294967295");
const std::string low64 = indexed("A", "g", "-9223372036854775808"), zero32 = indexed("A", "g", "0");
// Like indexed(), but here the group is pasted in unquoted, so it can be a number or a quoted
// text.
std::string numberGroup(const char* group, const char* index) {
    return std::string(R"({"api":"signOut","msg_sender":"A","msg_group_key":)") + group +
           R"(,"msg_receiver":"S1","msg_uuid":"u","msg_index":)" + index + "}";
}
// The first two must share one table entry, so index 3 is stale after 5. The third group is the
// same text without its last character: if the number's text were cut one short, the second step
// would pass and the third would be dropped.
const std::string tinyGroup5 = numberGroup("-2.2250738585072014e-308", "5"),
                  tinyText3 = numberGroup(R"("-2.2250738585072014e-308")", "3"),
                  otherText3 = numberGroup(R"("-2.2250738585072014e-30")", "3");

// Every row starts from an empty table. An index passes when it is greater than the last one kept
// for its sender and group, or when it is zero: after 5, another 5 and a 3 are dropped and 6
// passes, while 0 passes and lets 1 through again. A message with no ordering keys passes, and an
// index of "(null)" counts as no key. With an index given, a missing or boolean msg_uuid or an
// empty group drops the message, but a numeric group is accepted.
const Sequence kSequences[] = {
    {"forward only", {{s5.c_str()}, {s5.c_str(), false}, {s3.c_str(), false}, {s6.c_str()}}},
    {"zero starts over", {{s5.c_str()}, {s0.c_str()}, {s1.c_str()}, {s1.c_str(), false}, {s0.c_str()}}},
    {"groups and senders are apart", {{s5.c_str()}, {a4g2.c_str()}, {b3.c_str()}, {s3.c_str(), false}}},
    {"number and numeric text are one index", {{text7.c_str()}, {number7.c_str(), false}}},
    {"an index that is no number", {{textAbc.c_str(), false}}},
    {"indexes compare as unsigned 32-bit", {{minus1.c_str()}, {big.c_str(), false}, {s5.c_str(), false}}},
    {"no ordering keys pass every time",
     {{R"({"api":"signOut"})"}, {R"({"api":"signOut"})"}, {R"x({"api":"signOut","msg_index":"(null)"})x"}}},
    {"all or nothing",
     {{R"({"api":"signOut","msg_index":1,"msg_group_key":"g","msg_receiver":"S1","msg_sender":"A"})", false},
      {R"({"api":"signOut","msg_index":1,"msg_group_key":"","msg_receiver":"S1","msg_sender":"A","msg_uuid":"u"})",
       false},
      {R"({"api":"signOut","msg_index":1,"msg_group_key":"g","msg_receiver":"S1","msg_sender":"A","msg_uuid":true})",
       false},
      {R"({"api":"signOut","msg_index":1,"msg_group_key":7,"msg_receiver":"S1","msg_sender":"A","msg_uuid":"u"})"}}},
    {"a teacher who joins starts every sequence over",
     {{s5.c_str()}, {b3.c_str()}, {R"({"api":"join","actorId":"T1","actorType":"teacher"})"}, {s1.c_str()},
      {b1.c_str()}}},
    {"a teacher who leaves starts every sequence over",
     {{s5.c_str()}, {R"({"api":"leave","actorId":"T1","actorType":"teacher"})"}, {s1.c_str()}}},
    {"a student who leaves forgets only their own",
     {{s5.c_str()}, {b3.c_str()}, {R"({"api":"leave","actorId":"A","actorType":"student"})"}, {s1.c_str()},
      {b1.c_str(), false}}},
    {"a student who joins again starts over",
     {{s5.c_str()}, {R"({"api":"group_join","actorId":"A","actorType":"student"})"}, {s1.c_str()}}},
    {"a whole double is its integer", {{whole12.c_str()}, {text12.c_str(), false}, {number7.c_str(), false}}},
    {"the widest numbers keep every digit", {{top64.c_str()}, {top32.c_str(), false}, {low64.c_str()}}},
    {"a number group key is its shortest text",
     {{tinyGroup5.c_str()}, {tinyText3.c_str(), false}, {otherText3.c_str()}}},
};
// Each step is a "signOut" (or the step's own message): it passes when it is published.
TEST_F(CenterTest, IndexFilterDropsWhatIsStale) {
    for (const auto& sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        // The table outlives each center, so a new center alone would not give the sequence a
        // clean start.
        QVTFilterMsgModel::shareInstance()->clearAll();
        QVTMessageCenter center(roomInfo(), ownUser(), testing::processServices());
        Recorder recorder(center);
        for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
            const auto& step = sequence.steps[i];
            // Cleared for each step, so the count below belongs to this step alone.
            recorder.events.clear();
            center.handleStreamTypeMessage(std::string_view(step.keys), step.sender);
            EXPECT_EQ(recorder.events.size(), step.passes ? 1u : 0u) << "step " << i << ": " << step.keys;
        }
    }
}

TEST_F(CenterTest, FilterTableIsSharedByCentersAndEmptiedOnlyOnRequest) {
    QVTMessageCenter first(roomInfo(), ownUser(), testing::processServices());
    // True means "drop it". The first call returns false and also records index 5 for sender A and
    // group g, which is why a second center then drops the same message.
    EXPECT_FALSE(first.filterMessage(std::string_view(s5)));
    QVTMessageCenter second(roomInfo(), ownUser(), testing::processServices());
    EXPECT_TRUE(second.filterMessage(std::string_view(s5)));
    QVTFilterMsgModel::shareInstance()->clearAll();  // what creating a room does
    EXPECT_FALSE(second.filterMessage(std::string_view(s5)));
    // Text that is empty, or JSON that is not an object, is dropped as well.
    EXPECT_TRUE(second.filterMessage(std::string_view("")));
    EXPECT_TRUE(second.filterMessage(std::string_view("[1]")));
}

TEST_F(CenterTest, StaleMessageDoesNotMoveTheIndex) {
    auto& table = QVTFilterMsgModel::shareInstance();
    QVTMessageCenter center(roomInfo(), ownUser(), testing::processServices());
    center.filterMessage(std::string_view(s5));
    center.filterMessage(std::string_view(s3));
    // The table is keyed by sender and then by group. Had the stale 3 replaced the 5, a late 4
    // would pass next.
    EXPECT_EQ(table->receiverMessageDict().at("A").at("g"), 5u);
    EXPECT_TRUE(table->filterData(json(s3.c_str()).as_object()));
    // A message without ordering keys is not held back by filterData() either.
    EXPECT_FALSE(table->filterData(json(R"({"api":"x"})").as_object()));
}

}  // namespace
}  // namespace qvt::centertest
