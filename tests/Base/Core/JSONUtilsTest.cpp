/*
 * Fixes the edges of the JSON and byte-range helpers: what parses to an object, what may be
 * written, which values count as one, and which ranges lie inside the data. Bad input is expected
 * to come back as an empty optional, an empty result or false. Where one rule has many inputs, a
 * table or list drives it and the failing entry is printed with the message.
 */
#include "Base/Core/DataUtils.h"
#include "Base/Core/JSONUtils.h"
#include "Base/Core/QVTUtils.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace qvt {
namespace {

namespace json = boost::json;

TEST(DictionaryWithJSON, AcceptsObjectsAndTextsOrBytesThatParseToObjects) {
    const json::object expected{{"a", 1}};
    EXPECT_EQ(qvt_dictionaryWithJSON(expected), expected);
    EXPECT_EQ(qvt_dictionaryWithJSON(json::value(expected)), expected);
    EXPECT_EQ(qvt_dictionaryWithJSON(R"({"a":1})"), expected);
    EXPECT_EQ(qvt_dictionaryWithJSON(std::string(R"( {"a":1} )")), expected);
    // A JSON string value is not refused as a scalar: its text is parsed in turn.
    EXPECT_EQ(qvt_dictionaryWithJSON(json::value(R"({"a":1})")), expected);
    const std::string text = R"({"a":1})";
    EXPECT_EQ(qvt_dictionaryWithJSON(std::vector<std::uint8_t>(text.begin(), text.end())), expected);
}

TEST(DictionaryWithJSON, NoneForEverythingElse) {
    EXPECT_EQ(qvt_dictionaryWithJSON(static_cast<const json::value*>(nullptr)), std::nullopt);
    EXPECT_EQ(qvt_dictionaryWithJSON(std::optional<std::string>()), std::nullopt);
    EXPECT_EQ(qvt_dictionaryWithJSON(static_cast<const char*>(nullptr)), std::nullopt);
    EXPECT_EQ(qvt_dictionaryWithJSON(json::value(nullptr)), std::nullopt);
    EXPECT_EQ(qvt_dictionaryWithJSON(json::value(12)), std::nullopt);
    EXPECT_EQ(qvt_dictionaryWithJSON(json::value(json::array{1})), std::nullopt);
    // The 0xC3 byte opens a two-byte UTF-8 character that the closing quote cuts off, and NaN is
    // not a JSON number.
    const char* texts[] = {"[1,2]", "12", "\"s\"", "{", "{\"a\":1} trailing", "", "{\"a\":\"\xC3\"}", "{\"a\":NaN}"};
    for (const char* t : texts) EXPECT_EQ(qvt_dictionaryWithJSON(t), std::nullopt) << t;
}

TEST(DictionaryWithJSON, DeepNestingIsRefusedNotOverflowed) {
    std::string deep(100000, '[');
    EXPECT_EQ(qvt_convertFromJson(deep), std::nullopt);
    // These brackets are balanced, so depth alone is the ground for refusal; the text above is
    // also incomplete.
    EXPECT_EQ(qvt_dictionaryWithJSON("{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}"), std::nullopt);
}

TEST(UtilsDictionaryWithJson, AnswersListsTooButNotBareScalars) {
    EXPECT_EQ(QVTUtils::dictionaryWithJson("[1,2]"), json::value(json::array{1, 2}));
    // The same list text is refused here, because this function wants an object at the top.
    EXPECT_EQ(qvt_dictionaryWithJSON("[1,2]"), std::nullopt);
    EXPECT_EQ(QVTUtils::dictionaryWithJson("{\"k\":[]}"), json::value(json::object{{"k", json::array{}}}));
    EXPECT_EQ(QVTUtils::dictionaryWithJson("7"), std::nullopt);
    EXPECT_EQ(QVTUtils::dictionaryWithJson("{bad"), std::nullopt);
    EXPECT_EQ(QVTUtils::dictionaryWithJson(std::nullopt), std::nullopt);
}

TEST(ConvertJSON, RoundTripsAndAllowsFragmentsOnlyWhenReading) {
    const json::value v = json::object{{"list", json::array{1, "two", nullptr, false}}, {"n", -2.25}};
    const auto bytes = qvt_convertToJSON(v);
    ASSERT_TRUE(bytes);
    // The output is spread over lines, not written in the compact form.
    EXPECT_NE(bytes->find('\n'), std::string::npos);
    EXPECT_EQ(qvt_convertFromJson(*bytes), v);

    EXPECT_EQ(qvt_convertFromJson("42"), json::value(42));
    EXPECT_EQ(qvt_convertFromJson("not json"), std::nullopt);
    // A bare 42 can be read, as above, but not written: at the top, writing refuses a scalar.
    EXPECT_EQ(qvt_convertToJSON(json::value(42)), std::nullopt);
}

struct RangeCase {
    ByteRange range;
    std::vector<std::uint8_t> expected;
};

TEST(SubdataWithRange, AnswersTheRangeOnlyWhenItLiesInside) {
    const std::vector<std::uint8_t> data{1, 2, 3, 4};
    const RangeCase cases[] = {
        {{2, 3}, {}},
        {{1, 3}, {2, 3, 4}},
        {{0, 4}, {1, 2, 3, 4}},
        {{4, 0}, {}},
        {{5, 0}, {}},
        {{0, 5}, {}},
        {{kByteRangeNotFound, 0}, {}},
        // Would wrap around if added up.
        {{2, std::numeric_limits<std::uint64_t>::max()}, {}},
        {{std::numeric_limits<std::uint64_t>::max(), 2}, {}},
    };
    // Both overloads run through the same table. 2 plus the largest 64-bit value gives 1, which
    // would look like an end inside the four bytes, so a bounds test on the plain sum would let
    // that range through.
    for (const auto& c : cases) {
        EXPECT_EQ(qvt_subdataWithRange(data, c.range), c.expected) << c.range.location << "+" << c.range.length;
        std::string text(data.begin(), data.end());
        EXPECT_EQ(qvt_subdataWithRange(std::string_view(text), c.range), std::string(c.expected.begin(), c.expected.end()));
    }
}

TEST(GetBytes, CopiesInsideRangesAndLeavesTheDestinationOtherwise) {
    const std::vector<std::uint8_t> data{1, 2, 3, 4};
    // The nines show which bytes were written: the refused range ends at 2 + 3 = 5, past the data,
    // and leaves them all, while the copy of three bytes leaves the last.
    std::array<std::uint8_t, 4> out{9, 9, 9, 9};
    EXPECT_FALSE(qvt_getBytes(data, out.data(), {2, 3}));
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
    EXPECT_TRUE(qvt_getBytes(data, out.data(), {1, 3}));
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{2, 3, 4, 9}));
}

TEST(JSONUtilsTest, ReadsAsOneIsOneRule) {
    // Numbers lose their fraction first, so 1.9 counts and 0.99 does not. Texts count by the
    // number they begin with or by the word true, so 1abc counts and 2x1 does not.
    const char* const ones[] = {"1", "1.0", "1.9", "true", "\"1\"", "\" 1\"", "\"1.0\"", "\"1abc\"", "\"true\""};
    const char* const others[] = {"0", "2", "-1", "0.99", "false", "null", "\"\"", "\"one\"", "\"2x1\"", "[1]", "{\"a\":1}"};
    // The cast makes the parsed temporary addressable; it lives until the end of the full
    // expression, so the pointer holds for the call.
    for (const char* text : ones) EXPECT_TRUE(qvt_readsAsOne(&static_cast<const json::value&>(json::parse(text)))) << text;
    for (const char* text : others) EXPECT_FALSE(qvt_readsAsOne(&static_cast<const json::value&>(json::parse(text)))) << text;
    EXPECT_FALSE(qvt_readsAsOne(static_cast<const json::value*>(nullptr)));
    const json::object answer{{"status", "1"}, {"code", 0}};
    EXPECT_TRUE(qvt_readsAsOne(&answer, "status"));
    EXPECT_FALSE(qvt_readsAsOne(&answer, "code"));
    EXPECT_FALSE(qvt_readsAsOne(&answer, "missing"));
    EXPECT_FALSE(qvt_readsAsOne(static_cast<const json::object*>(nullptr), "status"));

    // "The number 1": numbers and the flag, never a text.
    for (const char* text : {"1", "1.0", "true"})
        EXPECT_TRUE(qvt_readsAsOne(&static_cast<const json::value&>(json::parse(text)), QVTOneReading::number)) << text;
    for (const char* text : {"\"1\"", "1.9", "0", "false", "null", "[1]"})
        EXPECT_FALSE(qvt_readsAsOne(&static_cast<const json::value&>(json::parse(text)), QVTOneReading::number)) << text;
    // The same entry passed above under the default reading, which takes the text 1 as well.
    EXPECT_FALSE(qvt_readsAsOne(&answer, "status", QVTOneReading::number));
}

TEST(JSONUtilsTest, IntegerFromDoubleSaturatesInsteadOfOverflowing) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // Fractions are cut towards zero. 9.3e18 lies just above the largest 64-bit integer, about
    // 9.22e18, where a plain cast would be undefined; NaN gives 0.
    const std::pair<double, std::int64_t> cases[] = {
        {1.9, 1}, {-1.9, -1}, {1e300, kMax}, {-1e300, kMin}, {9.3e18, kMax},
        {std::numeric_limits<double>::infinity(), kMax}, {std::nan(""), 0},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(qvt_integerFromDouble(in), out) << in;
}

}  // namespace
}  // namespace qvt
