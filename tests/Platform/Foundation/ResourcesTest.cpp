/*
 * Checks the reading of strings files, the finding of files in a resource folder, the lookup of
 * interface texts and the formatting of dates. The parser tests pass bytes straight in and look at
 * the table, or at the error and its line. The bundle tests lay out a temporary folder with
 * write() and then ask a bundle for paths, languages and tables; one test reads the texts the
 * framework ships. Lookup and date tests need no files of their own.
 */
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/ResourceBundle.h"
#include "Platform/Foundation/StringsFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qvt {
namespace {

namespace fs = std::filesystem;

// Creates the folders first, since opening a stream does not. The unnamed stream closes at the end
// of the statement, so the bytes are on file before the caller goes on.
void write(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(StringsFile, ReadsQuotedBareEscapedAndCommentedEntries) {
    // One text mixes a byte order mark, both comment styles, a bare key, escapes and a key without
    // a value, which stands for itself. The \U escapes take hex digits in either case, and D83D
    // with DE00 joins into one character, U+1F600.
    const auto r = parseStringsFile(
        "\xEF\xBB\xBF/* header\n comment */\n"
        "\"liveui_ok\" = \"好的\";  // trailing\n"
        "bare_key = \"a \\\"quoted\\\" \\\\ line\\nnext\\ttab\";\n"
        "\"esc\" = \"\\U00e9\\U4E2D\\uD83D\\uDE00\";\n"
        "\"self\";\n"
        "\"liveui_ok\" = \"later wins\";\n");
    ASSERT_TRUE(r.table) << r.error;
    const auto& t = *r.table;
    EXPECT_EQ(t.at("liveui_ok"), "later wins");
    EXPECT_EQ(t.at("bare_key"), "a \"quoted\" \\ line\nnext\ttab");
    EXPECT_EQ(t.at("esc"), "é中😀");
    EXPECT_EQ(t.at("self"), "self");
    // Five entries but four keys, because liveui_ok appears twice and the later one replaces the
    // earlier.
    EXPECT_EQ(t.size(), 4u);
}

TEST(StringsFile, ReadsUtf16WithByteOrderMark) {
    const std::u16string text = u"\"知道了\" = \"Got it\";";
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    // Splits each 16-bit unit into two bytes in both orders: 知 is U+77E5, so it goes out as E5 77
    // in le and 77 E5 in be.
    for (char16_t c : text) {
        le += static_cast<char>(c & 0xFF);
        le += static_cast<char>(c >> 8);
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    for (const auto& bytes : {le, be}) {
        const auto r = parseStringsFile(bytes);
        ASSERT_TRUE(r.table) << r.error;
        EXPECT_EQ(r.table->at("知道了"), "Got it");
    }
}

TEST(StringsFile, RejectsBrokenFilesWholeWithTheLine) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t line;
    };
    const std::vector<Case> cases = {
        {"missing semicolon", "\"a\" = \"1\";\n\"b\" = \"2\"\n", 3},
        {"missing equals", "\"a\" \"1\";", 1},
        {"unterminated text", "\"a\" = \"1;\n", 2},
        {"unclosed comment", "\"a\" = \"1\";\n/* never closed", 2},
        {"bad escape", "\"a\" = \"\\U12G4\";", 1},
        {"lone surrogate", "\"a\" = \"\\UD800\";", 1},
        {"stray character", "\"a\" = \"1\"; @", 1},
        {"invalid UTF-8", "\"a\" = \"\xC3\x28\";", 0},
        {"odd UTF-16", "\xFF\xFE\x22", 0},
    };
    for (const auto& c : cases) {
        const auto r = parseStringsFile(c.bytes);
        EXPECT_FALSE(r.table) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
        EXPECT_EQ(r.line, c.line) << c.name << ": " << r.error;
    }
    // Empty input is not an error and still gives a table.
    EXPECT_TRUE(parseStringsFile("").table);
}

TEST(ResourceBundle, FindsFilesAtTheTopInMediaFoldersAndPerLanguage) {
    testing::TempDir dir;
    write(dir.path() / "sounds" / "Sound_reward.mp3", "x");
    write(dir.path() / "top.wav", "x");
    write(dir.path() / "zh-Hans.lproj" / "QVTLocalizable.strings", "\"知道了\" = \"知道了\";");
    write(dir.path() / "en.lproj" / "QVTLocalizable.strings", "\"知道了\" = \"Got it\";");
    write(dir.path() / "de.lproj" / "QVTLocalizable.strings", "broken");
    write(dir.path() / "Extra.bundle" / "ding.wav", "x");
    ResourceBundle bundle(dir.path());

    EXPECT_EQ(bundle.pathForResource("Sound_reward", "mp3"), dir.path() / "sounds" / "Sound_reward.mp3");
    EXPECT_EQ(bundle.pathForResource("top", "wav"), dir.path() / "top.wav");
    EXPECT_EQ(bundle.pathForResource("missing", "wav"), std::nullopt);
    // A name has to be a plain file name: parent steps, separators and an empty name find nothing.
    // The language is held to the same rule in the next check.
    for (const char* bad : {"../top", "..", "a/b", ""}) EXPECT_EQ(bundle.pathForResource(bad, "wav"), std::nullopt) << bad;
    EXPECT_EQ(bundle.pathForResource("QVTLocalizable", "strings", std::string_view("../en")), std::nullopt);

    // Sorted by name and without the .lproj ending. German is listed because its folder exists,
    // even though its table is broken.
    EXPECT_EQ(bundle.localizations(), (std::vector<std::string>{"de", "en", "zh-Hans"}));
    EXPECT_EQ(bundle.stringsTable("QVTLocalizable", "en")->at("知道了"), "Got it");
    EXPECT_EQ(bundle.stringsTable("QVTLocalizable", "fr"), std::nullopt);  // no fallback to another language
    EXPECT_EQ(bundle.stringsTable("QVTLocalizable", "de"), std::nullopt);  // a broken file gives no table
    auto extra = bundle.subBundle("Extra");
    ASSERT_TRUE(extra);
    EXPECT_TRUE(extra->pathForResource("ding", "wav"));
    EXPECT_FALSE(bundle.subBundle("Nothing"));
}

TEST(ResourceBundle, FrameworkShipsTheInterfaceTextsForEachLanguage) {
    const auto bundle = ResourceBundle::framework();
    for (const char* language : {"zh-Hans", "en"}) {
        const auto table = bundle.stringsTable("QVTLocalizable", language);
        ASSERT_TRUE(table) << language;
        // The keys are the Chinese texts themselves, so the zh-Hans table must contain them as
        // well.
        for (const char* key : {"进教室失败", "错误码", "知道了"}) EXPECT_TRUE(table->contains(key)) << language << key;
    }
}

TEST(ResourceBundle, LookupAnswersBlankKeysMissingTablesAndMissingKeys) {
    const StringsTable table{{"知道了", "Got it"}};
    EXPECT_EQ(localizedTextForKey(table, std::string("知道了")), "Got it");
    EXPECT_EQ(localizedTextForKey(table, std::string("liveui_none")), std::nullopt);
    // A blank or absent key answers with a visible text that repeats the key, while an ordinary
    // key that is merely missing gives no value, so a caller can tell the two apart.
    EXPECT_EQ(localizedTextForKey(table, std::string(" \t")), "没找到key= \t");
    EXPECT_EQ(localizedTextForKey(table, std::nullopt), "没找到key=(null)");
    EXPECT_EQ(localizedTextForKey(std::nullopt, std::string("知道了")), "字典尚未初始化");
    // An empty table answers like an absent one, even for a well-formed key.
    EXPECT_EQ(localizedTextForKey(StringsTable{}, std::string("知道了")), "字典尚未初始化");
}

TEST(DateFormatter, FormatsAndParsesUnicodePatternsInAZone) {
    DateFormatter f;
    f.setLocaleIdentifier("en_US_POSIX");
    f.setTimeZone("Asia/Shanghai");
    f.setDateFormat("yyyy-MM-dd HH:mm:ss:SSS");
    const double t = 1700000000.123;  // 2023-11-14 22:13:20.123 UTC
    // Shanghai is eight hours ahead of UTC, so 22:13:20 on the 14th becomes 06:13:20 on the 15th.
    EXPECT_EQ(f.stringFromDate(t), "2023-11-15 06:13:20:123");
    const auto back = f.dateFromString("2023-11-15 06:13:20:123");
    ASSERT_TRUE(back);
    // Doubles of this size are about 2.4e-7 apart, so the milliseconds come back close but not
    // necessarily bit for bit.
    EXPECT_NEAR(*back, t, 1e-6);
    // The text must match the whole pattern: one that stops early and one with something after the
    // end are both refused.
    EXPECT_EQ(f.dateFromString("2023-11-15 06:13"), std::nullopt);
    EXPECT_EQ(f.dateFromString("2023-11-15 06:13:20:123 extra"), std::nullopt);

    // The same formatter takes new settings between calls. In UTC the instant falls on the 14th
    // again, a Tuesday.
    f.setTimeZone("UTC");
    f.setDateFormat("EEE, d MMM yyyy");
    EXPECT_EQ(f.stringFromDate(t), "Tue, 14 Nov 2023");
    f.setLocaleIdentifier("zh_CN");
    f.setDateFormat("M月d日 EEEE");
    EXPECT_EQ(f.stringFromDate(t), "11月14日 星期二");
}

}  // namespace
}  // namespace qvt
