/*
 * Checks when a file set starts a new file, by size or by age, and which files remain afterwards.
 * The fixture registers nothing itself: each test first registers the path with the limits it
 * needs, then writes line by line. Time comes from the test clock, so a day passes by a call to
 * advance(). File lists run newest first, so index 0 is the file last started.
 */
#include "Base/Logging/QVTFileLogger.h"
#include "Base/Logging/QVTLogger.h"
#include "LogTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace qvt {
namespace {

using namespace qvt::testing;
namespace fs = std::filesystem;

class RollingTest : public ClockTest {
protected:
    FreshLogger fresh;
    const std::string path = "Library/Caches/Roll";

    // Looks up the path's context number at each call, so the path must be registered first; an
    // unknown path gives 0, which no file set takes. The flush lets the caller inspect the files
    // at once.
    void line(const std::string& text) {
        fresh.logger->log(true, kLogLevelAll, kLogFlagInfo, fresh.logger->getLogLevelBypath(path), __FILE__,
                          __func__, __LINE__, {}, text);
        fresh.logger->flush();
    }
    std::vector<std::string> files() { return fresh.logger->getLogFilesWithPath(path); }
};

TEST_F(RollingTest, RollsWhenTheFileReachesItsSize) {
    fresh.logger->AddLogInfoWithPath(path, 86400, 20, 5, nullptr);
    line("0123456789");  // 11 bytes
    EXPECT_EQ(files().size(), 1u);
    line("0123456789");  // 22 bytes: reached, rolled after the write
    EXPECT_EQ(files().size(), 1u);
    // Reaching the limit closes the file, but the next one appears only with the next line, hence
    // still one file before this call and two after.
    line("x");
    const auto f = files();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(readFile(f[1]), "0123456789\n0123456789\n");  // the older file is the second
    EXPECT_EQ(readFile(f[0]), "x\n");
}

TEST_F(RollingTest, RollsByAgeOnTheClock) {
    fresh.logger->AddLogInfoWithPath(path, 86400, 1 << 20, 5, nullptr);
    line("first");
    advance(86399);
    line("same day");
    EXPECT_EQ(files().size(), 1u);
    // The file is now exactly 86400 seconds old, so the limit itself already counts as expired;
    // one second earlier it did not.
    advance(1);
    line("next day");
    const auto f = files();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(readFile(f[1]), "first\nsame day\n");
    EXPECT_EQ(readFile(f[0]), "next day\n");
}

struct CountCase {
    unsigned maxFiles;
    int lines;
};

class MaxFilesTest : public RollingTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(MaxFilesTest, KeepsTheNewestFiles) {
    const auto [maxFiles, lines] = GetParam();
    fresh.logger->AddLogInfoWithPath(path, 86400, 1, maxFiles, nullptr);  // one line per file
    for (int i = 0; i < lines; ++i) line("line " + std::to_string(i));
    const auto f = files();
    // With a limit of 5, three lines leave 3 files and twelve lines leave 5.
    ASSERT_EQ(f.size(), std::min<std::size_t>(maxFiles, static_cast<std::size_t>(lines)));
    for (std::size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(readFile(f[i]), "line " + std::to_string(lines - 1 - static_cast<int>(i)) + "\n");
    }
    // Nothing else lies in the directory.
    std::size_t onDisk = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(fresh.dir(path))) ++onDisk;
    EXPECT_EQ(onDisk, f.size());
}

INSTANTIATE_TEST_SUITE_P(Counts, MaxFilesTest,
                         ::testing::Values(CountCase{5, 3}, CountCase{5, 12}, CountCase{10, 14}, CountCase{1, 4}));

TEST_F(RollingTest, OtherFilesInTheDirectoryAreLeftAlone) {
    fs::create_directories(fresh.dir(path));
    std::ofstream(fresh.dir(path) / "notes.txt") << "keep";
    // With room for one file, the second line forces a deletion, which must pick the old log and
    // not the foreign file.
    fresh.logger->AddLogInfoWithPath(path, 86400, 1, 1, nullptr);
    line("a");
    line("b");
    EXPECT_EQ(files().size(), 1u);
    EXPECT_EQ(readFile(fresh.dir(path) / "notes.txt"), "keep");
}

TEST_F(RollingTest, UnwritableDirectoryDropsLinesWithoutStoppingOthers) {
    // A plain file where the directory should be.
    fs::create_directories(fresh.dir("Library/Caches"));
    std::ofstream(fresh.dir(path)) << "not a folder";
    fresh.logger->AddLogInfoWithPath(path, 86400, 1 << 20, 5, nullptr);
    fresh.logger->AddLogInfoWithPath("Library/Caches/Ok", 86400, 1 << 20, 5, nullptr);
    line("lost");
    // Context 2 is the second path registered above; line() would address the broken one.
    fresh.logger->log(true, kLogLevelAll, kLogFlagInfo, 2, __FILE__, __func__, __LINE__, {}, "kept");
    fresh.logger->flush();
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(allText(fresh.logger->getLogFilesWithPath("Library/Caches/Ok")), "kept\n");
}

}  // namespace
}  // namespace qvt
