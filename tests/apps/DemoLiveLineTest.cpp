// The core-level demo in a large class: the teacher's stream plays through the class's live lines, a line is
// killed mid-class, the player moves to the next one and frames keep coming; the class ends normally.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <sys/wait.h>

#ifndef QVT_DEMO_CORE_BINARY
#error "QVT_DEMO_CORE_BINARY must name the core-level demo"
#endif

namespace qvt {
namespace {

TEST(DemoLiveLine, LargeClassSurvivesAKilledLine) {
    testing::TempDir root;
    // Without a display: the courseware pages say so and the class runs on.
    const std::string command = std::string("env -u DISPLAY '") + QVT_DEMO_CORE_BINARY + "' --root '" + root.path().string() +
                                "' --scenario large-class --speed 2 --timeout 60 --show-service 2>&1";
    const auto run = testing::runCommand(command);
    const std::string& output = run.output;
    if (output.find("run scripts/install-deps.sh") != std::string::npos) QVT_SKIP_OR_FAIL() << output;
    EXPECT_EQ(run.status, 0) << output;

    const std::vector<std::string> inOrder = {
        "room: class configuration loaded",
        "live line: 3 line(s) in the class, played through trtc",
        "live line: lines A, B, C for stream _20001_t-9001_1",
        "live line: chose line A",
        "live line: playing line A",
        "live line: line A broke (error 0)",
        "live line: event 4 (automatic line change) on line B (index 1)",
        "live line: line change A -> B (reason 1)",
        "live line: playing line B",
        "live line: line B frames shown",
        "class: end",
        "live line: stopped after",
        "room: left",
        "exit: 0",
    };
    std::size_t at = 0;
    for (const auto& line : inOrder) {
        const auto found = output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing (in order): " << line << "\n" << output;
        at = found + line.size();
    }
    // Line B shows frames of its own after the change.
    std::smatch m;
    const std::string afterChange = output.substr(output.find("live line: playing line B"));
    ASSERT_TRUE(std::regex_search(afterChange, m, std::regex(R"(live line: line B frames shown [0-9]+ \(\+([0-9]+)\))")))
        << output;
    EXPECT_GT(std::stoi(m[1]), 0) << output;
    for (const char* text : {"timed out", "join failed", "live line: no player", "line change B ->"})
        EXPECT_EQ(output.find(text), std::string::npos) << text << "\n" << output;
}

}  // namespace
}  // namespace qvt
