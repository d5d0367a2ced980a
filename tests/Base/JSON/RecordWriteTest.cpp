/*
 * Fills test records, writes them to JSON and checks which members come out, in what order and
 * with what values. A table of cases sends one changed QVTTestAll at a time through writeRecord
 * and looks only at the keys its case names, while the standalone tests compare whole texts, where
 * order and extra members count too. Local record types add shapes QVTTestAll lacks, such as a
 * wide object and an untyped value.
 */
#include "TestRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace qvt::testrecords {
namespace {

// parse throws on malformed text and as_object on anything but an object, so a mistyped case
// fails. Returning by value lets a range-for over the call keep the object alive.
boost::json::object parseObject(const char* text) { return boost::json::parse(text).as_object(); }

// Declaration order, numbers and bools always, texts and containers only when set, the nested
// "command" object where its first member is declared, with the whole-object field's place taken by it.
TEST(RecordWrite, FreshRecordWritesInDeclarationOrder) {
    auto text = writeRecordText(QVTTestAll{});
    ASSERT_TRUE(text) << text.error();
    // Compared as text, so order counts. The nested object holds page alone: cmd is empty and
    // docId unset, but a number is written even at 0. The empty deep likewise makes no "a" object.
    // 0E0 is how Boost.JSON spells a floating-point zero.
    EXPECT_EQ(*text,
              R"({"text":"init","flag":false,"i8":0,"u8":0,"i16":0,"u16":0,"i32":0,"u32":9,"i64":0,"u64":0,)"
              R"("f":0E0,"d":0E0,"mode":0,"item":{"id":"init","count":1},"strict":{"id":"init"},"command":{"page":0}})");
}

struct WriteCase {
    const char* name;
    std::function<void(QVTTestAll&)> fill;
    const char* present;                 // members the written object must hold, with these values
    std::vector<const char*> absent;     // keys it must not hold
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of WriteCase; without it a failing case would be printed as raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class RecordWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(RecordWrite, GivesExpectedObject) {
    const WriteCase& c = GetParam();
    QVTTestAll r;
    c.fill(r);
    auto written = writeRecord(r);
    ASSERT_TRUE(written) << written.error();
    // A subset check: top-level members not named in present go unnoticed, so {} demands nothing
    // and such a case rests on its absent keys. Each named value is compared whole, so an extra
    // member inside a nested object does fail.
    for (const auto& [key, value] : parseObject(c.present)) {
        const auto* got = written->if_contains(key);
        ASSERT_NE(got, nullptr) << "missing " << key << " in " << boost::json::serialize(*written);
        EXPECT_EQ(*got, value) << key << " in " << boost::json::serialize(*written);
    }
    for (const char* key : c.absent)
        EXPECT_FALSE(written->contains(key)) << key << " in " << boost::json::serialize(*written);
}

// Text rules differ by place: an empty string member is left out, giving {"count": 2} for {"", 2},
// while an empty string in a list of scalars stays. A failing hook drops just its own element, so
// three strict items with an empty middle one give two. 0.1f must not show its widened double
// value, 0.10000000149011612, and NaN or infinity have no JSON form.
const WriteCase kWriteCases[] = {
    {"UnsetTextsLeftOut", [](QVTTestAll& r) { r.text.clear(); }, R"({})", {"text", "maybe_text"}},
    {"EmptyButSetOptionalTextWritten", [](QVTTestAll& r) { r.maybeText = ""; }, R"({"maybe_text": ""})", {}},
    {"NonFiniteNumbersLeftOut",
     [](QVTTestAll& r) { r.d = std::nan(""); r.f = -std::numeric_limits<float>::infinity(); }, R"({})", {"d", "f"}},
    {"FloatWrittenAsItsShortestDecimal", [](QVTTestAll& r) { r.f = 0.1f; }, R"({"f": 0.1})", {}},
    {"IntegersKeepSignAndRange",
     [](QVTTestAll& r) {
         r.i8 = -8;
         r.i64 = std::numeric_limits<std::int64_t>::min();
         // 2^64 - 1 fits neither int64_t nor, exactly, a double, so it comes through intact only
         // as an unsigned 64-bit number.
         r.u64 = std::numeric_limits<std::uint64_t>::max();
     },
     R"({"i8": -8, "i64": -9223372036854775808, "u64": 18446744073709551615})", {}},
    {"BoolAsJsonBoolean", [](QVTTestAll& r) { r.flag = true; }, R"({"flag": true})", {}},
    {"EnumAsNumber", [](QVTTestAll& r) { r.mode = QVTTestMode::second; }, R"({"mode": 2})", {}},
    {"OptionalNumberWrittenOnlyWhenSet", [](QVTTestAll& r) { r.maybeNumber = 0; }, R"({"maybeNumber": 0})", {}},
    {"RawValuesAsHeld",
     [](QVTTestAll& r) {
         r.args["k"] = boost::json::array{1, "x"};
         r.list.push_back(nullptr);
         r.raw = "r";
     },
     R"({"args": {"k": [1, "x"]}, "list": [null], "raw": "r"})", {}},
    {"ListOfRecordsWrittenFromEachElement",
     [](QVTTestAll& r) { r.items = {{"a", 1}, {"", 2}}; },
     R"({"items": [{"id": "a", "count": 1}, {"count": 2}]})", {}},
    {"ListElementFailingItsHookLeftOut",
     [](QVTTestAll& r) { r.strictItems = {{"x"}, {""}, {"y"}}; },
     R"({"strictItems": [{"id": "x"}, {"id": "y"}]})", {}},
    {"ListsOfScalarsKeepEmptyElements",
     [](QVTTestAll& r) { r.names = {"a", ""}; r.ids = {0, -1}; },
     R"({"names": ["a", ""], "ids": [0, -1]})", {}},
    {"DictionaryOfRecords",
     [](QVTTestAll& r) { r.byName["k"] = {"v", 2}; },
     R"({"byName": {"k": {"id": "v", "count": 2}}})", {}},
    {"NestedRecordFailingItsHookLeftOut", [](QVTTestAll& r) { r.strict.id.clear(); }, R"({})", {"strict"}},
    {"OptionalRecordWrittenWhenSet",
     [](QVTTestAll& r) { r.maybeItem = QVTTestItem{}; },
     R"({"maybeItem": {"count": 7}})", {}},
    {"DottedPathsGatherIntoOneObject",
     [](QVTTestAll& r) { r.cmd = "gotoDocPage"; r.page = 3; r.docId = "d1"; },
     R"({"command": {"cmd": "gotoDocPage", "page": 3, "docId": "d1"}})", {"cmd", "page", "docId"}},
    {"UnsetMemberAbsentFromNestedObject",
     [](QVTTestAll& r) { r.cmd = "gotoDocPage"; },
     R"({"command": {"cmd": "gotoDocPage", "page": 0}})", {}},
    {"MembersMergeIntoWholeObjectField",
     [](QVTTestAll& r) {
         // Holds a cmd of its own to show which side wins: the cmd field replaces "old", extra
         // stays because no field claims it, and page adds its 0.
         r.command = parseObject(R"({"cmd": "old", "extra": 1})");
         r.cmd = "new";
     },
     R"({"command": {"cmd": "new", "extra": 1, "page": 0}})", {}},
    {"ThreeLevelPathCreatesEachLevel", [](QVTTestAll& r) { r.deep = "x"; }, R"({"a": {"b": {"c": "x"}}})", {}},
};

// The generator's results become part of the test names, so each case name must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rules, RecordWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only texts under "command": with none set there is no "command" object at all.
struct QVTTestTextCommand {
    std::string api = "docstream";
    std::optional<std::string> cmd;
    std::string url;
};
QVT_RECORD(QVTTestTextCommand, QVT_FIELD(api), field(&Self::cmd, "command.cmd"), field(&Self::url, "command.url"))

TEST(RecordWrite, NestedObjectOnlyWhenAMemberIsWritten) {
    QVTTestTextCommand r;
    EXPECT_EQ(writeRecordText(r).value(), R"({"api":"docstream"})");
    // An optional that is set but empty is still written, and that alone brings the object into
    // being; url, a plain empty string, stays out.
    r.cmd = "";
    EXPECT_EQ(writeRecordText(r).value(), R"({"api":"docstream","command":{"cmd":""}})");
}

// A whole-object field holding something other than an object keeps it; members can't go in.
struct QVTTestRawCommand {
    boost::json::value command;
    std::string cmd;
};
// cmd is listed before the whole-object field here, yet the field's value must still decide what
// "command" becomes.
QVT_RECORD(QVTTestRawCommand, field(&Self::cmd, "command.cmd"), QVT_FIELD(command))

TEST(RecordWrite, WholeFieldOfOtherKindWinsOverMembers) {
    QVTTestRawCommand r;
    r.command = "as sent";
    r.cmd = "x";
    EXPECT_EQ(writeRecordText(r).value(), R"({"command":"as sent"})");
    // Null counts as nothing held, so the member may now build the object.
    r.command = nullptr;
    EXPECT_EQ(writeRecordText(r).value(), R"({"command":{"cmd":"x"}})");
}

// More members than Boost.JSON keeps without a hash table, a nested object among them: left out
// when none of its fields is set, and either way every member after it is still found by its key.
struct QVTTestWide {
    std::int64_t n0 = 0, n1 = 1, n2 = 2, n3 = 3, n4 = 4, n5 = 5, n6 = 6, n7 = 7, n8 = 8, n9 = 9;
    std::string inner;
    std::int64_t n10 = 10, n11 = 11, n12 = 12, n13 = 13, n14 = 14, n15 = 15, n16 = 16, n17 = 17, n18 = 18,
                 n19 = 19;
    std::optional<std::string> last;
};
QVT_RECORD(QVTTestWide, QVT_FIELD(n0), QVT_FIELD(n1), QVT_FIELD(n2), QVT_FIELD(n3), QVT_FIELD(n4), QVT_FIELD(n5),
           QVT_FIELD(n6), QVT_FIELD(n7), QVT_FIELD(n8), QVT_FIELD(n9), field(&Self::inner, "gap.inner"),
           QVT_FIELD(n10), QVT_FIELD(n11), QVT_FIELD(n12), QVT_FIELD(n13), QVT_FIELD(n14), QVT_FIELD(n15),
           QVT_FIELD(n16), QVT_FIELD(n17), QVT_FIELD(n18), QVT_FIELD(n19), QVT_FIELD(last))

TEST(RecordWrite, WideObjectWithNestedObjectBetweenMembers) {
    for (const char* inner : {"", "x"}) {
        SCOPED_TRACE(inner);
        QVTTestWide r;
        r.inner = inner;
        r.last = "";
        auto written = writeRecord(r);
        ASSERT_TRUE(written) << written.error();
        std::string expected = "{";
        for (int i = 0; i < 20; ++i) {
            if (i == 10 && *inner) expected += R"("gap":{"inner":"x"},)";
            expected += "\"n" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        }
        expected += R"("last":""})";
        EXPECT_EQ(boost::json::serialize(*written), expected);
        EXPECT_EQ(written->contains("gap"), *inner != 0);
        for (int i = 0; i < 20; ++i) {
            // The text comparison walks the members in order and says nothing about lookup, so
            // each key is also searched for on its own.
            const auto* v = written->if_contains("n" + std::to_string(i));
            ASSERT_NE(v, nullptr) << i;
            EXPECT_EQ(*v, i);
        }
        ASSERT_NE(written->if_contains("last"), nullptr);
    }
}

// Untyped values: a record of any class, or raw JSON, written in its own form and never read.
struct QVTTestEnvelope {
    std::string api = "onlineDoc";
    UntypedValue command;
};
QVT_RECORD(QVTTestEnvelope, QVT_FIELD(api), QVT_FIELD(command))

TEST(RecordWrite, UntypedValueWritesWhatItHolds) {
    QVTTestEnvelope r;
    EXPECT_EQ(writeRecordText(r).value(), R"({"api":"onlineDoc"})");
    r.command = QVTTestItem{"doc", 2};
    EXPECT_EQ(writeRecordText(r).value(), R"({"api":"onlineDoc","command":{"id":"doc","count":2}})");
    ASSERT_NE(r.command.get<QVTTestItem>(), nullptr);
    EXPECT_EQ(r.command.get<QVTTestItem>()->id, "doc");
    EXPECT_EQ(r.command.get<QVTTestStrictItem>(), nullptr);
    r.command = QVTTestStrictItem{};  // its hook fails: left out
    EXPECT_EQ(writeRecordText(r).value(), R"({"api":"onlineDoc"})");
    r.command = boost::json::value(boost::json::array{1, 2});
    EXPECT_EQ(writeRecordText(r).value(), R"({"api":"onlineDoc","command":[1,2]})");

    // Reading passes over the "command" in the input without an error and leaves the field empty.
    auto read = readRecordText<QVTTestEnvelope>(R"({"api": "x", "command": {"id": "y"}})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->api, "x");
    EXPECT_FALSE(read->command.has_value());
}

}  // namespace
}  // namespace qvt::testrecords
