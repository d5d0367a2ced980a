/*
 * Pins down how JSON values of each kind are converted into the fields of a record. Each table
 * entry pairs a source object with a function that edits a fresh record into the expected one, and
 * a single parameterized test reads the source and compares the two as a whole. Unusable values
 * therefore show up as a kept initial value, a zero or a cleared field, not as an error. A
 * separate test reads into a record that is already filled, because a fresh one can't tell a kept
 * container from a cleared one.
 */
#include "TestRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace qvt::testrecords {
namespace {

struct ReadCase {
    const char* name;
    const char* json;                             // the source object
    // Lists only the differences from a fresh record, so an empty function states that the source
    // changes nothing.
    std::function<void(QVTTestAll&)> expect;      // applied to a fresh record: what reading must give
};

// Must stay in the namespace of ReadCase for GoogleTest to find it. It prints the case's name in
// place of the raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class RecordRead : public ::testing::TestWithParam<ReadCase> {};

// The whole record is compared, so a value that lands in a wrong field fails the case as well. The
// read must be checked before it is dereferenced.
TEST_P(RecordRead, GivesExpectedRecord) {
    const ReadCase& c = GetParam();
    auto read = readRecordText<QVTTestAll>(c.json);
    ASSERT_TRUE(read) << read.error();
    QVTTestAll expected;
    c.expect(expected);
    EXPECT_EQ(*read, expected);
}

constexpr auto kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr auto kI32Min = std::numeric_limits<std::int32_t>::min();

// Text is read as a number by its leading part, and a dot decides how: "2.5e2" has one and gives
// 250, while "1e3" has none and stops at the e, giving 1. In the same way "0x1F" gives 0 and "
// +12px" gives 12. Results past the field's range saturate, so "300" into u8 is 255. Null clears a
// field, but a value of an unusable kind keeps the initial value in texts, containers and nested
// records, and gives zero in plain numbers. Lists drop single elements they can't convert and keep
// the others in order.
const ReadCase kReadCases[] = {
    {"AbsentKeysKeepInitialValues", R"({})", [](QVTTestAll&) {}},
    {"UnknownKeysIgnored", R"({"unknown": 1, "Text": "x", "a": {"x": {"c": 1}}})", [](QVTTestAll&) {}},

    // Texts
    {"TextFromText", R"({"text": "hello", "maybe_text": "there"})",
     [](QVTTestAll& r) { r.text = "hello"; r.maybeText = "there"; }},
    {"MissingAndEmptyTextDiffer", R"({"maybe_text": ""})", [](QVTTestAll& r) { r.maybeText = ""; }},
    {"TextFromIntegerIsDecimal", R"({"text": -42, "maybe_text": 18446744073709551615})",
     [](QVTTestAll& r) { r.text = "-42"; r.maybeText = "18446744073709551615"; }},
    {"TextFromDoubleIsShortestDecimal", R"({"text": 1.5, "maybe_text": 3.0})",
     [](QVTTestAll& r) { r.text = "1.5"; r.maybeText = "3"; }},
    {"TextFromBooleanIsItsNumber", R"({"text": true, "maybe_text": false})",
     [](QVTTestAll& r) { r.text = "1"; r.maybeText = "0"; }},
    {"TextFromObjectOrArrayKeepsValue", R"({"text": {"a": 1}, "maybe_text": [1]})", [](QVTTestAll&) {}},
    {"NullClearsText", R"({"text": null, "maybe_text": null})", [](QVTTestAll& r) { r.text.clear(); }},

    // Numbers from numbers
    {"IntegersOfEveryWidth", R"({"i8": -8, "u8": 8, "i16": -16, "u16": 16, "i32": -32, "u32": 32, "i64": -64, "u64": 64})",
     [](QVTTestAll& r) {
         // Every value fits its field here, the signed ones being negative to show that the sign
         // survives at each width.
         r.i8 = -8; r.u8 = 8; r.i16 = -16; r.u16 = 16; r.i32 = -32; r.u32 = 32; r.i64 = -64; r.u64 = 64;
     }},
    {"OutOfRangeIntegersSaturate", R"({"i8": 300, "u8": -1, "u16": 70000, "i32": -3000000000, "i64": 18446744073709551615, "u64": -5})",
     [](QVTTestAll& r) {
         // Values are clamped to the nearest limit, not wrapped: 300 into i8 gives 127, where
         // keeping the low eight bits would give 44, and -1 into u8 gives 0, not 255. The i64
         // source is the largest unsigned 64-bit number, so it has to be compared as unsigned
         // before it is narrowed.
         r.i8 = 127; r.u8 = 0; r.u16 = 65535; r.i32 = kI32Min;
         r.i64 = std::numeric_limits<std::int64_t>::max(); r.u64 = 0;
     }},
    {"DoubleIntoIntegerTruncatesAndSaturates", R"({"i32": 3.9, "i16": -2.7, "u32": 1e30, "i64": -1e300, "u8": -0.5})",
     [](QVTTestAll& r) {
         // Fractions are cut toward zero, so -2.7 gives -2 and -0.5 gives 0 even for an unsigned
         // field. Values such as 1e30 must be clamped before any cast, since converting an
         // out-of-range double to an integer is undefined in C++.
         r.i32 = 3; r.i16 = -2; r.u32 = std::numeric_limits<std::uint32_t>::max();
         r.i64 = std::numeric_limits<std::int64_t>::min(); r.u8 = 0;
     }},
    {"FloatingFromNumbers", R"({"f": 2, "d": 0.25})", [](QVTTestAll& r) { r.f = 2; r.d = 0.25; }},
    {"HugeDoubleIntoFloatIsInfinite", R"({"f": 1e300})",
     [](QVTTestAll& r) { r.f = std::numeric_limits<float>::infinity(); }},
    {"NumbersFromBooleans", R"({"i32": true, "d": true, "u32": false})", [](QVTTestAll& r) { r.i32 = 1; r.d = 1; r.u32 = 0; }},

    // Numbers from text
    {"IntegerText", R"({"i32": "42", "u64": "18446744073709551615", "i64": "-7"})",
     [](QVTTestAll& r) { r.i32 = 42; r.u64 = std::numeric_limits<std::uint64_t>::max(); r.i64 = -7; }},
    {"IntegerTextWithSpacesSignAndTail", R"({"i32": "  +12px", "i16": "\t-3 ", "u32": "8 apples"})",
     [](QVTTestAll& r) { r.i32 = 12; r.i16 = -3; r.u32 = 8; }},
    {"TextWithDotIsFloatingPoint", R"({"d": "3.25", "i32": "3.9", "f": "-.5", "u8": "2.5e2"})",
     [](QVTTestAll& r) { r.d = 3.25; r.i32 = 3; r.f = -0.5f; r.u8 = 250; }},
    {"TextWithoutDotIsIntegerOnly", R"({"d": "1e3", "i32": "0x1F"})", [](QVTTestAll& r) { r.d = 1; r.i32 = 0; }},
    {"DigitsOnlyTextAtAndPastEighteenDigits",
     R"({"i64": "999999999999999999", "u64": "9999999999999999999", "i32": "000000000000000042", "u8": "300"})",
     [](QVTTestAll& r) { r.i64 = 999999999999999999; r.u64 = 9999999999999999999ull; r.i32 = 42; r.u8 = 255; }},
    {"OverlongIntegerTextSaturates", R"({"i64": "99999999999999999999999", "i32": "-99999999999999999999999"})",
     [](QVTTestAll& r) { r.i64 = std::numeric_limits<std::int64_t>::max(); r.i32 = kI32Min; }},
    {"OverlongFloatingTextIsInfiniteOrZero", R"({"d": "1.5e999", "i32": "2.5e999", "f": "1.0e-999"})",
     [](QVTTestAll& r) { r.d = std::numeric_limits<double>::infinity(); r.i32 = kI32Max; r.f = 0; }},
    {"TrueAndYesWordsReadAsOne", R"({"i8": "true", "i16": "Yes", "i32": "TRUE", "u8": "yes", "u16": "True", "u32": "YES"})",
     [](QVTTestAll& r) { r.i8 = 1; r.i16 = 1; r.i32 = 1; r.u8 = 1; r.u16 = 1; r.u32 = 1; }},
    {"FalseNoNilNullWordsReadAsZero", R"j({"i32": "false", "u32": "NO", "d": "(null)", "f": "<nil>", "i64": "null"})j",
     [](QVTTestAll& r) { r.u32 = 0; }},
    {"TextThatIsNoNumberIsZero", R"({"u32": "abc", "d": ""})", [](QVTTestAll& r) { r.u32 = 0; }},
    {"OtherCasingOfTrueIsNoNumber", R"({"u32": "tRUE", "flag": "yEs"})", [](QVTTestAll& r) { r.u32 = 0; }},
    {"NullObjectArrayIntoNumberAreZero", R"({"u32": null, "i32": {"a": 1}, "d": [1], "maybeNumber": {}})",
     [](QVTTestAll& r) { r.u32 = 0; }},

    // Booleans
    {"BooleansFromBooleans", R"({"flag": true})", [](QVTTestAll& r) { r.flag = true; }},
    {"NonZeroNumberIsTrue", R"({"flag": -2})", [](QVTTestAll& r) { r.flag = true; }},
    {"ZeroIsFalse", R"({"flag": 0.0})", [](QVTTestAll&) {}},
    {"BooleanFromYesText", R"({"flag": "yes"})", [](QVTTestAll& r) { r.flag = true; }},
    {"BooleanFromNumberText", R"({"flag": "0.5"})", [](QVTTestAll& r) { r.flag = true; }},
    {"BooleanFromFalseText", R"({"flag": "False"})", [](QVTTestAll&) {}},

    // Optional numbers and enums
    {"OptionalNumberFromText", R"({"maybeNumber": "12"})", [](QVTTestAll& r) { r.maybeNumber = 12; }},
    {"OptionalNumberNullStaysUnset", R"({"maybeNumber": null})", [](QVTTestAll&) {}},
    {"EnumFromNumberOrText", R"({"mode": "2"})", [](QVTTestAll& r) { r.mode = QVTTestMode::second; }},

    // Raw JSON
    {"DictionaryAndArrayAsHeld", R"({"args": {"x": [1, {"y": null}]}, "list": [1, "a", null]})",
     [](QVTTestAll& r) {
         // Raw containers keep their nulls and mixed kinds, unlike typed lists, which drop a null
         // element.
         r.args = boost::json::parse(R"({"x": [1, {"y": null}]})").as_object();
         r.list = boost::json::parse(R"([1, "a", null])").as_array();
     }},
    {"DictionaryAndArrayRefuseOtherKinds", R"({"args": [1], "list": {"a": 1}})", [](QVTTestAll&) {}},
    {"RawValueTakesAnyKind", R"({"raw": "text"})", [](QVTTestAll& r) { r.raw = "text"; }},

    // Dotted paths
    {"DottedPathsReadNestedMembers", R"({"command": {"cmd": "gotoDocPage", "page": "12", "docId": "d1"}})",
     [](QVTTestAll& r) {
         // One source object feeds both the dotted fields and the raw command field. The page is
         // converted to the number 12 on its way into page, while command still holds it as the
         // text "12".
         r.cmd = "gotoDocPage"; r.page = 12; r.docId = "d1";
         r.command = boost::json::parse(R"({"cmd": "gotoDocPage", "page": "12", "docId": "d1"})").as_object();
     }},
    {"DottedPathThroughNonObjectKeepsInitialValues", R"({"command": "gotoDocPage", "a": {"b": 5}})", [](QVTTestAll&) {}},
    {"ThreeLevelPath", R"({"a": {"b": {"c": 4}}})", [](QVTTestAll& r) { r.deep = "4"; }},

    // Nested records
    {"NestedRecordStartsFromItsInitialValues", R"({"item": {"id": "x"}, "maybeItem": {"count": "3"}})",
     [](QVTTestAll& r) { r.item = {"x", 7}; r.maybeItem = QVTTestItem{"", 3}; }},
    {"NestedRecordNullClears", R"({"item": null, "maybeItem": null})", [](QVTTestAll& r) { r.item = {}; }},
    {"NestedRecordRefusesNonObject", R"({"item": "x", "maybeItem": [1]})", [](QVTTestAll&) {}},
    {"NestedRecordFailingItsHookIsCleared", R"({"strict": {"id": ""}})", [](QVTTestAll& r) { r.strict = {}; }},

    // Lists and dictionaries with element classes
    {"ListElementsBuiltAsElementClassOthersDropped",
     R"({"items": [{"id": "a", "count": 1}, 5, null, "x", [], {"id": "b"}]})",
     [](QVTTestAll& r) { r.items = {{"a", 1}, {"b", 7}}; }},
    {"ListElementsFailingTheirHookDropped", R"({"strictItems": [{"id": ""}, {"id": "ok"}, {}]})",
     [](QVTTestAll& r) { r.strictItems = {{"ok"}}; }},
    {"TextListConvertsScalarsDropsTheRest", R"({"names": ["a", 1, null, {}, [], true]})",
     [](QVTTestAll& r) { r.names = {"a", "1", "1"}; }},
    {"NumberListConvertsTextAndKeepsNumbers", R"({"ids": [1, "2", 3.5, true, null, {}]})",
     [](QVTTestAll& r) { r.ids = {1, 2, 3, 1}; }},
    {"ListRefusesNonArray", R"({"items": {"id": "a"}, "ids": 5})", [](QVTTestAll&) {}},
    {"DictionaryOfRecords", R"({"byName": {"a": {"id": "x"}, "b": 5, "c": null}})",
     [](QVTTestAll& r) { r.byName = {{"a", {"x", 7}}}; }},
};

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Rules, RecordRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A null or refused list leaves what the record held before, which only a non-empty start shows.
TEST(RecordReadInto, NullClearsContainersAndRefusedKindsKeepThem) {
    // Reading into an existing record goes through readRecordInto, with the context supplied by
    // the caller.
    records::ReadContext ctx;
    QVTTestAll r;
    r.items = {{"kept", 1}};
    r.names = {"kept"};
    r.args["kept"] = 1;
    auto source = boost::json::parse(R"({"items": "no", "names": null, "args": 3})").as_object();
    // A refused value isn't a failure: the read still succeeds with "no" given for a list and 3
    // for a dictionary.
    ASSERT_TRUE(records::readRecordInto(r, source, ctx));
    // The three outcomes side by side: the text leaves items as it was, null empties names, and
    // the number leaves the one entry in args.
    EXPECT_EQ(r.items, (std::vector<QVTTestItem>{{"kept", 1}}));
    EXPECT_TRUE(r.names.empty());
    EXPECT_EQ(r.args.size(), 1u);
}

}  // namespace
}  // namespace qvt::testrecords
