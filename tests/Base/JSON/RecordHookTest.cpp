/*
 * Exercises the hooks that a record's mapping can run after its fields are read or before its
 * written object is handed back. Text or a record goes through the field rules first, then the
 * hook sees the result along with the JSON object and may change either side or refuse. A refusal
 * replaces the whole result with an error that starts with the record's name. The join record
 * keeps its role as a number that its hooks turn into a word and back, while the inner and outer
 * records show which object a nested hook is given. The last test calls the value conversions
 * directly, as a hook could.
 */
#include "TestRecords.h"

#include <gtest/gtest.h>

namespace qvt::testrecords {
namespace {

// A presence message whose role travels as a word that only the hooks know.
struct QVTTestJoin {
    std::string api = "join";
    std::string actorId;
    unsigned actorType = 0;
    std::int64_t version = 1;
};

// Gives null for a role without a word, such as 3, 5 or 6, so a caller must check the result or
// pass only 1, 2 or 4.
const char* actorWord(unsigned role) {
    switch (role) {
        case 1: return "student";
        case 2: return "teacher";
        case 4: return "assistant";
        default: return nullptr;
    }
}

// actorType has no field entry, so the two hooks alone carry it between record and JSON.
QVT_RECORD(QVTTestJoin, QVT_FIELD(api), QVT_FIELD(actorId), QVT_FIELD(version),
           afterRead([](QVTTestJoin& r, const boost::json::object& source) -> HookResult {
               const auto* word = source.if_contains("actorType");
               // The field rules would turn a number into text, but this hook looks at the source
               // itself and accepts only a JSON string, so 2 is refused just as a missing key is.
               if (!word || !word->is_string()) return HookResult::failure("no actorType word");
               // Only roles that have a word are tried, which keeps the null from actorWord out of
               // the comparison.
               for (unsigned role : {1u, 2u, 4u}) {
                   if (word->get_string() == actorWord(role)) {
                       r.actorType = role;
                       return true;
                   }
               }
               return HookResult::failure("unknown actorType " + std::string(word->get_string()));
           }),
           afterWrite([](const QVTTestJoin& r, boost::json::object& out) -> HookResult {
               if (r.actorType < 1 || r.actorType > 6) return HookResult::failure("no role");
               // Role 5 ends up with no actorType key. Roles 3 and 6 pass the range check too, but
               // have no word, so nothing is added for them either.
               if (r.actorType == 5) out.erase("actorType");
               else if (const char* w = actorWord(r.actorType)) out["actorType"] = w;
               // Assigning to a key that exists keeps its place, so version stays third in the
               // text while actorType, added by the hook, comes last.
               out["version"] = std::to_string(r.version);  // hooks may replace what the fields wrote
               return true;
           }))

struct HookReadCase {
    const char* name;
    const char* json;
    unsigned role;        // 0: no record
    const char* error;    // expected error text when there is no record
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HookReadCase. Failures then show the case's name.
void PrintTo(const HookReadCase& c, std::ostream* os) { *os << c.name; }

class RecordHookRead : public ::testing::TestWithParam<HookReadCase> {};

TEST_P(RecordHookRead, BuildsOnlyWhenTheHookSucceeds) {
    const auto& c = GetParam();
    auto r = readRecordText<QVTTestJoin>(c.json);
    if (c.role == 0) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    } else {
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->actorType, c.role);
        EXPECT_EQ(r->actorId, "u1");
        EXPECT_EQ(r->version, 7);  // the hook runs after the fields are read
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, RecordHookRead,
    ::testing::Values(
        HookReadCase{"Teacher", R"({"actorId": "u1", "version": "7", "actorType": "teacher"})", 2, ""},
        HookReadCase{"UnknownWord", R"({"actorId": "u1", "actorType": "counselor"})", 0,
                     "QVTTestJoin: unknown actorType counselor"},
        HookReadCase{"Missing", R"({"actorId": "u1"})", 0, "QVTTestJoin: no actorType word"},
        HookReadCase{"NotAWord", R"({"actorId": "u1", "actorType": 2})", 0, "QVTTestJoin: no actorType word"}),
    [](const auto& info) { return std::string(info.param.name); });

// One record is reused with only the role changed: 1 adds "student", 5 leaves the key out, and 7
// lies outside 1 to 6 and fails the whole write.
TEST(RecordHookWrite, HookShapesOrFailsTheObject) {
    QVTTestJoin r;
    r.actorId = "u1";
    r.version = 7;
    r.actorType = 1;
    EXPECT_EQ(writeRecordText(r).value(), R"({"api":"join","actorId":"u1","version":"7","actorType":"student"})");
    r.actorType = 5;
    EXPECT_EQ(writeRecordText(r).value(), R"({"api":"join","actorId":"u1","version":"7"})");
    r.actorType = 7;
    auto failed = writeRecord(r);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "QVTTestJoin: no role");
}

// An empty id fails on reading and a default-built item fails on writing. The error then names
// just the record and the phase.
TEST(RecordHookWrite, PlainFalseGivesGenericReason) {
    auto read = readRecordText<QVTTestStrictItem>(R"({"id": ""})");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "QVTTestStrictItem: after-read check failed");
    auto written = writeRecord(QVTTestStrictItem{});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "QVTTestStrictItem: after-write check failed");
}

// Hooks of nested records see their own source object, not the outer one.
struct QVTTestInner {
    std::string seen;
};
// With no fields mapped, seen can only come from the hook, and it holds the exact object the hook
// was given.
QVT_RECORD(QVTTestInner, afterRead([](QVTTestInner& r, const boost::json::object& src) {
               r.seen = boost::json::serialize(src);
               return true;
           }))
struct QVTTestOuter {
    QVTTestInner inner;
    std::vector<QVTTestInner> list;
};
QVT_RECORD(QVTTestOuter, field(&Self::inner, "x.inner"), QVT_FIELD(list))

TEST(RecordHookRead, NestedHooksSeeTheirOwnObject) {
    auto r = readRecordText<QVTTestOuter>(R"({"x": {"inner": {"a": 1}}, "list": [{"b": 2}]})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->inner.seen, R"({"a":1})");
    ASSERT_EQ(r->list.size(), 1u);
    EXPECT_EQ(r->list[0].seen, R"({"b":2})");
}

// Hooks may use the field rules for a key of their own.
TEST(RecordValueHelpers, ReadAndWriteOneValueByTheFieldRules) {
    EXPECT_EQ(records::readValue<unsigned>(boost::json::value("12")), 12u);
    EXPECT_EQ(records::readValue<bool>(boost::json::value("YES")), true);
    // The second argument is the fallback, returned because an object can't become text.
    EXPECT_EQ(records::readValue<std::string>(boost::json::value(boost::json::object()), "kept"), "kept");
    // No value means the key would be left out. A plain empty text counts as unset, but an
    // optional that holds an empty text is written as "".
    EXPECT_EQ(records::writeValue(std::string()), std::nullopt);
    EXPECT_EQ(records::writeValue(std::optional<std::string>("")), boost::json::value(""));
    EXPECT_EQ(records::writeValue(std::nan("")), std::nullopt);
    EXPECT_EQ(records::writeValue(QVTTestItem{"a", 1}), boost::json::parse(R"({"id":"a","count":1})"));
}

}  // namespace
}  // namespace qvt::testrecords
