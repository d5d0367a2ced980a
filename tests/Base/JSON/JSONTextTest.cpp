#include "Base/JSON/JSONText.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace qvt {
namespace {

namespace json = boost::json;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JSONText, NestingUpToTheLimitParsesAndDeeperIsAClearError) {
    EXPECT_TRUE(parseJSONText(nested(32)));
    EXPECT_TRUE(parseJSONText(nested(kMaxJSONDepth)));
    std::string error;
    EXPECT_FALSE(parseJSONText(nested(kMaxJSONDepth + 1), &error));
    EXPECT_EQ(error, "JSON nested deeper than 1000 levels");
    EXPECT_FALSE(parseJSONText(nested(1000000), &error));
    EXPECT_FALSE(parseJSONText("{\"a\":", &error));
    EXPECT_FALSE(error.empty());
}

TEST(JSONText, LoneSurrogatesDecodeAsReplacementCharacters) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {R"("ab\ud83c")", "ab\xEF\xBF\xBD"},
        {R"("\udfff\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"("\ud83c\udf89\ud83c")", "\xF0\x9F\x8E\x89\xEF\xBF\xBD"},
        {R"("\\ud83c")", "\\ud83c"},
        {R"({"\ud800":"x"})", nullptr},  // in a key too
        {R"("\u00e9\ud83c\u0041")", "\xC3\xA9\xEF\xBF\xBD" "A"},
    };
    for (const auto& c : cases) {
        auto v = parseJSONText(c.text);
        ASSERT_TRUE(v) << c.text;
        if (c.expected) EXPECT_EQ(v->as_string(), c.expected) << c.text;
        else EXPECT_TRUE(v->as_object().contains("\xEF\xBF\xBD")) << c.text;
    }
    EXPECT_FALSE(parseJSONText(R"("\ud83")"));  // a broken escape stays an error
}

TEST(JSONText, NonFiniteNumbersAreWrittenAsNull) {
    const double inf = std::numeric_limits<double>::infinity();
    json::value v = {{"a", inf}, {"b", json::array{1.5, -inf, std::nan("")}}, {"c", "1e400"}};
    EXPECT_TRUE(hasNonFiniteNumber(v));
    EXPECT_EQ(serializeJSON(v), R"({"a":null,"b":[1.5E0,null,null],"c":"1e400"})");
    EXPECT_TRUE(std::isinf(v.at("a").as_double())) << "the value itself is left as it is";
    auto parsed = parseJSONText("[1e400,-1e400]");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(serializeJSON(*parsed), "[null,null]");
    EXPECT_EQ(serializeJSON(json::value{1, 2.5, "x"}), R"([1,2.5E0,"x"])");
}

TEST(JSONText, ZeroWithAHugeExponentIsZero) {
    // The parser alone reads these as NaN, which every later comparison and sum would carry.
    auto parsed = parseJSONText(R"({"a":0e400,"b":[-0.0E99999,0e-400],"c":"0e400","d":10e400})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at("a").as_double(), 0.0);
    EXPECT_EQ(parsed->at("b").at(0).as_double(), 0.0);
    EXPECT_EQ(parsed->at("b").at(1).as_double(), 0.0);
    EXPECT_EQ(parsed->at("c").as_string(), "0e400");
    EXPECT_TRUE(std::isinf(parsed->at("d").as_double())) << "a huge non-zero stays infinite";
}

TEST(JSONText, WhatNeedsMendingIsFoundAtEitherEndOfTheText) {
    // The text is scanned for both patterns at once, up to its last pair of bytes.
    struct Case {
        const char* text;
        const char* expected;  // the value it must give, as JSON text
    };
    const std::vector<Case> cases = {
        {"0e400", "0E0"},
        {"0E400", "0E0"},
        {"[0e400]", "[0E0]"},
        {R"("\ud800")", "\"\uFFFD\""},
        {R"(["x","\udc00"])", "[\"x\",\"\uFFFD\"]"},
        {R"({"e":0,"u":"\\u"})", R"({"e":0,"u":"\\u"})"},
    };
    for (const auto& c : cases) {
        auto v = parseJSONText(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(json::serialize(*v), json::serialize(json::parse(c.expected))) << c.text;
    }
}

TEST(JSONText, WhatNeedsMendingIsFoundAtEveryPlaceOfALongerText) {
    // Longer texts are scanned sixteen or thirty-two pairs of bytes a turn, the last turn
    // overlapping the one before: each pattern at each place, and texts ending at and around a
    // turn's edge.
    struct Pattern {
        const char* text;
        const char* expected;
    };
    const Pattern patterns[] = {{"0e400", "0E0"}, {"0E400", "0E0"}, {R"("\ud800")", "\"\uFFFD\""}};
    for (const auto& pattern : patterns) {
        for (std::size_t before = 0; before <= 80; ++before) {
            for (const std::size_t after : {0, 1, 2, 15, 16, 17, 31, 32, 33}) {
                const std::string text = "[" + std::string(before, ' ') + pattern.text + std::string(after, ' ') + "]";
                auto v = parseJSONText(text);
                ASSERT_TRUE(v) << text;
                EXPECT_EQ(json::serialize(*v), "[" + json::serialize(json::parse(pattern.expected)) + "]") << text;
            }
        }
    }
}

TEST(JSONText, ParsesIntoTheStorageItIsGiven) {
    json::monotonic_resource arena;
    auto v = parseJSONText(R"({"a":[0e400,"a text longer than any small buffer"]})", nullptr, &arena);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->storage().get(), &arena);
    EXPECT_EQ(v->at("a").storage().get(), &arena);
    EXPECT_EQ(v->at("a").at(0).as_double(), 0.0);
    EXPECT_EQ(v->at("a").at(1).as_string(), "a text longer than any small buffer");
    EXPECT_EQ(parseJSONText("[1]")->storage(), json::storage_ptr()) << "the heap when none is given";
}

// A member found by a byte-wise walk for small objects and by Boost.JSON's hashed lookup for large
// ones: both must answer what the object holds, keys alike up to a late byte included.
TEST(JSONText, MemberLookupFindsExactlyTheKeyInSmallAndLargeObjects) {
    json::object small{{"api", 1}, {"command", 2}, {"msg_group_key", 3}, {"msg_group_kez", 4}, {"", 5}};
    json::object large;
    for (int i = 0; i < 40; ++i) large["key_number_" + std::to_string(i)] = i;
    struct Case {
        const json::object* object;
        const char* key;
        std::int64_t expected;  // -1: not there
    };
    const Case cases[] = {
        {&small, "api", 1},
        {&small, "command", 2},
        {&small, "msg_group_key", 3},
        {&small, "msg_group_kez", 4},  // differs in the last byte, past the first eight
        {&small, "msg_group_ke", -1},  // a prefix of a key
        {&small, "msg_group_keyy", -1},
        {&small, "commanD", -1},
        {&small, "Api", -1},
        {&small, "", 5},
        {&large, "key_number_0", 0},
        {&large, "key_number_39", 39},
        {&large, "key_number_40", -1},
    };
    for (const auto& c : cases) {
        const auto* v = findJSONMember(*c.object, c.key);
        if (c.expected < 0) {
            EXPECT_EQ(v, nullptr) << c.key;
        } else {
            ASSERT_NE(v, nullptr) << c.key;
            EXPECT_EQ(v->as_int64(), c.expected) << c.key;
        }
    }
    EXPECT_EQ(findJSONMember(json::object(), "api"), nullptr);
}

}  // namespace
}  // namespace qvt
