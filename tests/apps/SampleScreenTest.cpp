// The sample-screen program's command line: usage instead of a PNG named after an option.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#ifndef QVT_SAMPLE_SCREEN_BINARY
#error "QVT_SAMPLE_SCREEN_BINARY must name the sample-screen program"
#endif

namespace qvt {
namespace {

using ProgramRun = testing::CommandRun;

// The arguments go to the shell unquoted so that it splits them: "a.png b.png" reaches the program
// as two arguments. The directory and program path sit in single quotes, so they may hold spaces
// but no single quote.
ProgramRun runIn(const std::filesystem::path& dir, const std::string& args) {
    // The program runs only if cd succeeds, so a relative output name lands in `dir`. Stderr joins
    // stdout, letting a case match its text on either stream.
    const std::string command =
        "cd '" + dir.string() + "' && '" + std::string(QVT_SAMPLE_SCREEN_BINARY) + "' " + args + " 2>&1";
    return testing::runCommand(command);
}

TEST(SampleScreenTest, OptionsAreNeverTakenForTheOutputFile) {
    struct Case {
        const char* args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"--help", 0, "usage: qvt_sample_screen"},
        {"-h", 0, "usage: qvt_sample_screen"},
        {"--no-such-option", 64, "unknown option --no-such-option"},
        {"a.png b.png", 64, "one output file only"},
    };
    for (const auto& c : cases) {
        // A new directory for each case, so a file one case leaves behind can't fail the next
        // one's emptiness check.
        testing::TempDir dir;
        const ProgramRun run = runIn(dir.path(), c.args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
        // Catches a file under any name, be it "--help" or "a.png".
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.args << ": wrote a file";
    }
}

TEST(SampleScreenTest, WritesThePngItIsGiven) {
    testing::TempDir dir;
    const ProgramRun run = runIn(dir.path(), "--phone out.png");
    EXPECT_EQ(run.status, 0) << run.output;
    // file_size throws when out.png is missing, which also fails the test; the PNG's content is
    // not checked.
    EXPECT_TRUE(std::filesystem::file_size(dir.path() / "out.png") > 0);
}

}  // namespace
}  // namespace qvt
