/*
 * Checks helpers for URLs, trace ids, time text, user agents, device models, keyed counts and file
 * digests against literal expected results. Most tests call a static function directly. Those that
 * depend on the clock or the device first put known facts in place, through the clock fixture or a
 * DeviceScope, and then call. The time text tests also change TZ, which belongs to the whole
 * process, and each change needs tzset() before the next conversion. The digest tests write real
 * files into a temporary folder.
 */
#include "Base/Core/DateUtils.h"
#include "Base/Core/QVTFileTool.h"
#include "Base/Core/QVTRetainCountManager.h"
#include "Base/Core/QVTUtils.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Device.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <thread>

namespace qvt {
namespace {

struct WebURLCase {
    const char* text;
    // The exact serialized URL expected; nullopt means the text must be refused.
    std::optional<std::string> url;
};

class WebURL : public ::testing::TestWithParam<WebURLCase> {};

TEST_P(WebURL, OnlyHttpAndHttpsWithAHost) {
    const auto& c = GetParam();
    const auto url = QVTUtils::webURLFromString(c.text);
    if (!c.url) {
        // The message dereferences url, which is fine because gtest evaluates streamed text only
        // when the expectation fails, and then url holds a value.
        EXPECT_FALSE(url) << c.text << " -> " << url->buffer();
    } else {
        // ASSERT rather than EXPECT, since the next line dereferences url.
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->buffer(), *c.url);
    }
}

// Blanks around the text are trimmed, while a blank inside it, a quote or a non-ASCII byte is
// percent-encoded. An escape that is already valid stays as it is, so %20 does not turn into
// %2520, but %zz refuses the whole text. The scheme is matched without regard to case and keeps
// its spelling in the result.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebURL,
    ::testing::Values(
        WebURLCase{"https://cdn.example.com/a/b.html?x=1&y=2#p", "https://cdn.example.com/a/b.html?x=1&y=2#p"},
        WebURLCase{"http://h/doc name.pdf", "http://h/doc%20name.pdf"},
        WebURLCase{" \thttp://h/x\t ", "http://h/x"},
        WebURLCase{"https://h/课件?q=\"v\"", "https://h/%E8%AF%BE%E4%BB%B6?q=%22v%22"},
        WebURLCase{"https://h/a%20b", "https://h/a%20b"},
        WebURLCase{"HTTPS://h/x", "HTTPS://h/x"},
        WebURLCase{"https://[::1]:8080/", "https://[::1]:8080/"},
        // Outside text never becomes a local file or another scheme.
        WebURLCase{"/etc/passwd", std::nullopt}, WebURLCase{"file:///etc/passwd", std::nullopt},
        WebURLCase{"../../secret", std::nullopt}, WebURLCase{"ftp://h/file", std::nullopt},
        WebURLCase{"httpx://h/", std::nullopt}, WebURLCase{"javascript:alert(1)", std::nullopt},
        WebURLCase{"http:relative", std::nullopt}, WebURLCase{"http:///nohost", std::nullopt},
        WebURLCase{"https://h/%zz", std::nullopt}, WebURLCase{"", std::nullopt}, WebURLCase{" \t ", std::nullopt}));

TEST(FileURL, ForPathsTheLibraryMade) {
    const auto url = QVTUtils::fileURLFromLocalPath("/tmp/cache/课件 1/index.html");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "file");
    // path() gives the decoded form, so the blank and the Chinese letters come back as they went
    // in, while buffer() holds the encoded form checked below.
    EXPECT_EQ(url->path(), "/tmp/cache/课件 1/index.html");
    // An empty authority followed by an absolute path gives the three slashes.
    EXPECT_EQ(url->buffer().substr(0, 8), "file:///");
    EXPECT_NE(url->buffer().find("%20"), std::string::npos);
    EXPECT_FALSE(QVTUtils::fileURLFromLocalPath(" "));
    // A relative path is accepted but made absolute, because a file URL has no folder to resolve
    // it against.
    const auto relative = QVTUtils::fileURLFromLocalPath("rel/x");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->path().front(), '/');
}

// The base fixture supplies clock_, so the tests set the wall time instead of reading the real
// one.
class UtilsOnTheClock : public testing::ClockTest {};

TEST_F(UtilsOnTheClock, TraceIdCarriesTheVersionAndMicroseconds) {
    clock_->setWallTime(1700000000.123456);
    const auto id = QVTUtils::traceId();
    // 1700000000.123456 s times 1,000,000 gives 1700000000123456. Doubles of this size lie about
    // 0.24 microseconds apart, so the sixth decimal still survives.
    EXPECT_EQ(id, "iOS_" + Bundle::framework().shortVersion + "_1700000000123456");
    EXPECT_TRUE(std::regex_match(id, std::regex(R"(iOS_[0-9.]+_[0-9]{16})"))) << id;
}

TEST_F(UtilsOnTheClock, CurrentTimeTextInLocalTime) {
    const char* oldTz = std::getenv("TZ");
    // Copied into a string because the pointer from getenv may stop being valid once setenv
    // changes the variable.
    const std::optional<std::string> saved = oldTz ? std::optional<std::string>(oldTz) : std::nullopt;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // 45.6 ms must print as 045: the milliseconds are cut off, not rounded to 046.
    clock_->setWallTime(1700000000.0456);
    EXPECT_EQ(QVTUtils::getCurremtTimeFormat(), "2023-11-14 22:13:20:045");
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    // POSIX zone text counts westward, so CST-8 lies eight hours ahead of UTC: 22:13 becomes 06:13
    // on the next day. The clock has not moved, only the zone.
    EXPECT_EQ(QVTUtils::getCurremtTimeFormat(), "2023-11-15 06:13:20:045");
    // An unset TZ differs from an empty one, so each gets its own way back. The checks above are
    // EXPECTs, so this still runs after a mismatch.
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(DateFormat, PatternLettersAndQuotedText) {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    const TimeInterval t = 1700000000.999;  // Tuesday 14 November 2023, 22:13:20.999
    EXPECT_EQ(qvt_formatDate(t, "yyyy-MM-dd HH:mm:ss:SSS"), "2023-11-14 22:13:20:999");
    EXPECT_EQ(qvt_formatDate(t, "yy/M/d h:m a"), "23/11/14 10:13 PM");
    // Text between single quotes is copied, and a doubled quote is one literal apostrophe. The Z
    // therefore stands outside any quoted text and becomes the zone offset.
    EXPECT_EQ(qvt_formatDate(t, "EEE, d MMM yyyy 'at' HH'h' ''Z''"), "Tue, 14 Nov 2023 at 22h '+0000'");
    // A single S keeps only the first digit of the fraction, so .999 gives 9.
    EXPECT_EQ(qvt_formatDate(t, "EEEE MMMM S"), "Tuesday November 9");
    EXPECT_EQ(qvt_formatDate(0, "yyyyMMddHHmmss"), "19700101000000");
    ::unsetenv("TZ");
    ::tzset();
}

TEST(UserAgent, PadAndPhoneForms) {
    DeviceFacts facts;
    facts.systemVersion = "12.4.1";
    facts.idiom = DeviceIdiom::Pad;
    {
        // The block ends this scope before the loop below installs its own.
        DeviceScope scope(facts);
        // The pad form writes the system version with underscores after "CPU OS" but with dots
        // after "Version/"; the phone form below uses dots only.
        EXPECT_EQ(QVTUtils::get_iOSUserAgent(),
                  "Mozilla/5.0 (iPad; CPU OS 12_4_1 like Mac OS X) AppleWebKit/604.1.34 (KHTML, like Gecko) "
                  "Version/12.4.1 Mobile/15A5341f Safari/604.1");
    }
    // An unspecified idiom must answer like a phone.
    for (const auto idiom : {DeviceIdiom::Phone, DeviceIdiom::Unspecified}) {
        facts.idiom = idiom;
        DeviceScope scope(facts);
        EXPECT_EQ(QVTUtils::get_iOSUserAgent(),
                  "Mozilla/5.0 (iPhone; CPU iPhone OS 12.4.1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                  "Mobile/15E148");
    }
}

TEST(DevicePlatform, TableWithUnknownIdentifiersAnsweredUnchanged) {
    const std::pair<const char*, const char*> cases[] = {
        {"iPhone1,1", "iPhone2G"},    {"iPhone3,3", "iPhone4"},       {"iPhone10,6", "iPhoneX"},
        {"iPhone11,6", "iPhoneXSMax"}, {"iPad6,11", "iPad5"},         {"iPad8,4", "iPadPro11"},
        {"iPad8,8", "iPadPro1293"},   {"iPad2,7", "iPadmini1G"},      {"x86_64", "iPhoneSimulator"},
        {"i386", "iPhoneSimulator"},  {"iPad7,4", "iPadPro105"},      {"iPhone12,1", "iPhone12,1"},
        {"aarch64", "aarch64"},       {"iphone1,1", "iphone1,1"},     {"", ""},
        {" \t", ""},
    };
    // Matching is exact, including case: "iphone1,1" misses the table and comes back unchanged.
    // Blank text is the exception and gives an empty name.
    for (const auto& [id, name] : cases) EXPECT_EQ(QVTUtils::devicePlatformName(id), name) << id;

    DeviceFacts facts;
    facts.modelIdentifier = "iPad7,5";
    DeviceScope scope(facts);
    // Uses the identifier from the installed facts, so no real hardware is consulted.
    EXPECT_EQ(QVTUtils::getCurrentDevicePlatform(), "iPad6");
}

TEST(RetainCount, CountsPerKeyAndForgetsAtZero) {
    QVTRetainCountManager counts;
    // Releasing a key that was never retained answers 0; the count is unsigned, so going below
    // zero would wrap to a huge number.
    EXPECT_EQ(counts.release("Zego"), 0u);
    counts.retain("Zego");
    counts.retain("Zego");
    counts.retain("TRTC");
    EXPECT_EQ(counts.release("Zego"), 1u);
    EXPECT_EQ(counts.release("Zego"), 0u);
    EXPECT_EQ(counts.release("Zego"), 0u);
    EXPECT_EQ(counts.retainCount("TRTC"), 1u);
    EXPECT_EQ(QVTRetainCountManager::shareInstance(), QVTRetainCountManager::shareInstance());
}

// Four threads add 1000 each, so one lost update would leave the total under 4000.
TEST(RetainCount, EachChangeIsOneStepUnderConcurrency) {
    QVTRetainCountManager counts;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) counts.retain("k");
        });
    // The threads hold counts by reference, so they must end before it is read and before it goes
    // out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(counts.retainCount("k"), 4000u);
}

TEST(FileMD5, DigestsWholeFilesAcrossChunks) {
    testing::TempDir dir;
    const auto small = dir.path() / "abc.txt";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the digest reads them.
    std::ofstream(small) << "abc";
    EXPECT_EQ(QVTFileTool::getFileMD5WithPath(small.string()), "900150983cd24fb0d6963f7d28e17f72");

    // Longer than one chunk, with a zero byte: the whole file counts.
    const auto large = dir.path() / "large.bin";
    std::string bytes(70000, 'x');
    // Reading that stopped at a zero byte would digest only the first 40000 of the 70000 bytes.
    bytes[40000] = '\0';
    std::ofstream(large, std::ios::binary) << bytes;
    EXPECT_EQ(QVTFileTool::getFileMD5WithPath(large.string()), "04b6a018534deabce89c7a3935e18a4f");

    const auto empty = dir.path() / "empty";
    std::ofstream(empty).close();
    // An empty file has a digest, that of no bytes, unlike the paths in the next test, which have
    // none.
    EXPECT_EQ(QVTFileTool::getFileMD5WithPath(empty.string()), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(FileMD5, NoneForBlankMissingOrUnreadablePaths) {
    testing::TempDir dir;
    EXPECT_FALSE(QVTFileTool::getFileMD5WithPath(""));
    EXPECT_FALSE(QVTFileTool::getFileMD5WithPath((dir.path() / "missing").string()));
    // A folder exists but has no bytes to read as a file, so it answers like a missing one.
    EXPECT_FALSE(QVTFileTool::getFileMD5WithPath(dir.path().string()));
}

}  // namespace
}  // namespace qvt
