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

struct ProgramRun {
    std::string output;
    int status = -1;
};

ProgramRun runIn(const std::filesystem::path& dir, const std::string& args) {
    const std::string command =
        "cd '" + dir.string() + "' && '" + std::string(QVT_SAMPLE_SCREEN_BINARY) + "' " + args + " 2>&1";
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return run;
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
        testing::TempDir dir;
        const ProgramRun run = runIn(dir.path(), c.args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.args << ": wrote a file";
    }
}

TEST(SampleScreenTest, WritesThePngItIsGiven) {
    testing::TempDir dir;
    const ProgramRun run = runIn(dir.path(), "--phone out.png");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(std::filesystem::file_size(dir.path() / "out.png") > 0);
}

}  // namespace
}  // namespace qvt
