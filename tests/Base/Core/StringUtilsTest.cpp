/*
 * Checks the text helpers: blank tests, trimming, MD5, random text, URL escaping, JSON text and
 * splitting. Blank tests and trimming share one idea of whitespace, which takes in tabs and some
 * Unicode spaces but not line breaks. That idea reaches further: the upper-case MD5 helper answers
 * nothing for blank text, so its checks first ask whether the text is blank. Helpers that can
 * refuse their input answer nullopt, which keeps a refusal apart from an empty text.
 */
#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace qvt {
namespace {

namespace json = boost::json;

struct BlankCase {
    const char* label;
    // nullopt stands for a text that is absent, as opposed to empty.
    std::optional<std::string> text;
    bool blank;
};

class BlankText : public ::testing::TestWithParam<BlankCase> {};

// The same text goes in as an optional, a string, a C string and a JSON string, and every form
// must give the same verdict.
TEST_P(BlankText, AgreesAcrossEveryFormATextArrivesIn) {
    const auto& c = GetParam();
    EXPECT_EQ(qvt_isBlankString(c.text), c.blank);
    // An absent text has no other form to try here; null pointers and JSON null have their own
    // test below.
    if (c.text) {
        EXPECT_EQ(qvt_isBlankString(*c.text), c.blank);
        EXPECT_EQ(qvt_isBlankString(c.text->c_str()), c.blank);
        EXPECT_EQ(qvt_isBlankString(json::value(json::string(*c.text))), c.blank);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlankText,
    ::testing::Values(BlankCase{"missing", std::nullopt, true}, BlankCase{"empty", "", true},
                      BlankCase{"spaces and a tab", "  \t", true}, BlankCase{"one letter", "a", false},
                      BlankCase{"newline is content", "\n", false}, BlankCase{"padded word", " \tx\t ", false},
                      BlankCase{"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80", true},
                      BlankCase{"carriage return is content", "\r", false},
                      BlankCase{"broken UTF-8 is content", "\xC2", false}),
    [](const auto& info) {
        std::string name = info.param.label;
        // gtest allows only letters, digits and underscores in case names, so "spaces and a tab"
        // becomes spaces_and_a_tab. Labels must still differ after this. The cast keeps negative
        // char values away from isalnum, where they are undefined.
        for (auto& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(BlankText, NullAndNonTextValues) {
    EXPECT_TRUE(qvt_isBlankString(nullptr));
    // The cast picks the C string form, where the line above passes a bare nullptr.
    EXPECT_TRUE(qvt_isBlankString(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(qvt_isBlankString(json::value(nullptr)));
    EXPECT_TRUE(qvt_isBlankString(static_cast<const json::value*>(nullptr)));
    // A number read from JSON is a value, not a blank text.
    EXPECT_FALSE(qvt_isBlankString(json::value(0)));
    EXPECT_FALSE(qvt_isBlankString(json::value(json::array())));
}

TEST(Trim, RemovesOnlyTheWhitespaceSetAtBothEnds) {
    EXPECT_EQ(qvt_trimWhitespace(" \t a b \t "), "a b");
    // A line break is outside the set, so it stays and also protects whatever lies behind it.
    EXPECT_EQ(qvt_trimWhitespace("\na\n"), "\na\n");
    EXPECT_EQ(qvt_trimWhitespace("\xE3\x80\x80中\xE3\x80\x80"), "中");
}

struct DigestCase {
    // A std::string, not a C string, so that a case can hold a zero byte with text after it.
    std::string text;
    const char* lower;
};

TEST(Md5, LowerAndUpperFormsOfKnownVectors) {
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"\xC3\xA4\xE4\xB8\xAD", "9e389bf33baea6e4498257c9cdc4c6a5"},
        // The text ends at its first zero byte.
        {std::string("a\0b", 3), "0cc175b9c0f1b6a831c399e269772661"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qvt_md5(c.text), c.lower) << c.text;
        // The upper-case form gives nothing for blank text, so the empty case is compared only in
        // lower case.
        if (!qvt_isBlankString(c.text)) {
            std::string upper = c.lower;
            for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_EQ(QVTUtils::getMd5WithString(c.text), upper) << c.text;
        }
    }
}

TEST(Md5, UpperFormAnswersNothingForBlankWhereLowerFormDigests) {
    // Two blanks are ordinary bytes to the lower-case form, which does not trim them.
    EXPECT_EQ(qvt_md5("  "), "23b58def11b45727d3351702515f86af");
    EXPECT_EQ(QVTUtils::getMd5WithString("  "), std::nullopt);
    EXPECT_EQ(QVTUtils::getMd5WithString(std::nullopt), std::nullopt);
    EXPECT_EQ(QVTUtils::getMd5WithString(""), std::nullopt);
}

TEST(RandomString, CapitalLettersOfTheAskedLength) {
    EXPECT_EQ(qvt_randomStringWithLength(0), "");
    const auto text = qvt_randomStringWithLength(4000);
    ASSERT_EQ(text.size(), 4000u);
    std::set<char> seen(text.begin(), text.end());
    for (char c : seen) EXPECT_TRUE(c >= 'A' && c <= 'Z') << c;
    // 4000 uniform draws leave no letter out.
    EXPECT_EQ(seen.size(), 26u);
}

struct EscapeCase {
    std::string plain;
    std::string escaped;
};

// Stricter than usual URL escaping: even - _ . and ~ are encoded, and only the apostrophe is
// spared. Non-ASCII text is encoded byte by byte, so one Chinese letter takes three escapes.
TEST(URLEscaping, EncodesAllButLettersDigitsAndApostropheAndDecodesBack) {
    const EscapeCase cases[] = {
        {"abcXYZ019'", "abcXYZ019'"},
        {"a b", "a%20b"},
        {"/_%&=?$#+-~:;@<>|\\*,.()[]{}^!", "%2F%5F%25%26%3D%3F%24%23%2B%2D%7E%3A%3B%40%3C%3E%7C%5C%2A%2C%2E%28%29%5B%5D%7B%7D%5E%21"},
        {"中", "%E4%B8%AD"},
        {"x=1&y=\"q\"", "x%3D1%26y%3D%22q%22"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qvt_enCodeURL(c.plain), c.escaped);
        EXPECT_EQ(qvt_deCodeURL(c.escaped), c.plain);
    }
}

TEST(URLEscaping, DecodingRejectsMalformedEscapesAndBrokenUTF8) {
    // A plus sign stays a plus and is not read as a blank; lower-case hex digits are accepted.
    EXPECT_EQ(qvt_deCodeURL("a+b%2b"), "a+b+");
    EXPECT_EQ(qvt_deCodeURL("%"), std::nullopt);
    EXPECT_EQ(qvt_deCodeURL("%4"), std::nullopt);
    EXPECT_EQ(qvt_deCodeURL("%zz"), std::nullopt);
    // A valid escape, but the byte only begins a two-byte sequence, so the result would not be
    // UTF-8.
    EXPECT_EQ(qvt_deCodeURL("%C3"), std::nullopt);
    EXPECT_EQ(qvt_deCodeURL("%ED%A0%80"), std::nullopt);  // an encoded surrogate
}

TEST(JSONText, PrettyLayoutWithLineBreaksRemoved) {
    json::object o;
    o["a"] = 1;
    o["b"] = json::array{true, "x/y", 0.5};
    o["c"] = json::object{};
    // The line breaks go but the indentation stays, two blanks per level: that is why two blanks
    // precede "b" and four precede true. An empty object gets no inner space.
    EXPECT_EQ(qvt_jsonWithDictionary(o), R"({  "a" : 1,  "b" : [    true,    "x/y",    0.5  ],  "c" : {}})");
    // Line breaks inside texts are escapes, so they survive.
    EXPECT_EQ(qvt_jsonWithDictionary(json::object{{"t", "l1\nl2"}}), R"({  "t" : "l1\nl2"})");
    EXPECT_EQ(QVTUtils::jsonWithData(json::array{1, 2}), "[  1,  2]");
}

// The outermost value must be an object or an array. Infinity and NaN have no JSON form, so a
// single one inside refuses the whole text.
TEST(JSONText, NoneForValuesThatAreNotJSONObjects) {
    EXPECT_EQ(qvt_jsonWithDictionary(json::value(3)), std::nullopt);
    EXPECT_EQ(qvt_jsonWithDictionary(json::value("text")), std::nullopt);
    EXPECT_EQ(qvt_jsonWithDictionary(json::object{{"n", std::numeric_limits<double>::infinity()}}), std::nullopt);
    EXPECT_EQ(QVTUtils::jsonWithData(json::array{std::nan("")}), std::nullopt);
}

// The number of parts is one more than the number of separators, so leading, trailing and doubled
// separators give empty parts, and empty text gives one empty part.
TEST(StringUtilsTest, SplitKeepsEveryPart) {
    using V = std::vector<std::string>;
    EXPECT_EQ(qvt_splitString("a;b", ';'), (V{"a", "b"}));
    EXPECT_EQ(qvt_splitString("a;;b;", ';'), (V{"a", "", "b", ""}));
    EXPECT_EQ(qvt_splitString(";", ';'), (V{"", ""}));
    EXPECT_EQ(qvt_splitString("", ';'), (V{""}));
    EXPECT_EQ(qvt_splitString("no separator", ';'), (V{"no separator"}));
    EXPECT_EQ(qvt_splitString("live_u-7_1", '_'), (V{"live", "u-7", "1"}));
}

}  // namespace
}  // namespace qvt
