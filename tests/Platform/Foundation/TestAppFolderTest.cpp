// The app folder every test process starts with: gone when all its tests passed, after everything that
// writes into it at exit; kept, and named, when one failed.

#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/UserDefaults.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qvt {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHelperVariable = "QVT_TEST_APP_FOLDER_HELPER";

// What a test leaves in its process's folders: a file in the caches, one in the temporary folder, a
// user default, and a last line written at exit, as the user defaults' and the loggers' exit flushes do.
void writeLikeATest() {
    AppFolders::ensure(AppFolders::caches());
    std::ofstream(AppFolders::caches() / "note.txt") << "diagnostics";
    std::ofstream(fs::temp_directory_path() / "scratch.txt") << "scratch";
    UserDefaults::standardUserDefaults().setInteger(1, "written");
    std::atexit([] {
        const auto folder = AppFolders::caches() / "Logs";
        AppFolders::ensure(folder);
        std::ofstream(folder / "last.log") << "the last line";
    });
}

// The next two run only inside the program the test below starts (disabled on their own).
TEST(TestAppFolder, DISABLED_HelperWritesThenPassesOrFails) {
    const char* mode = std::getenv(kHelperVariable);
    writeLikeATest();
    EXPECT_FALSE(mode && std::string(mode) == "fail") << "failed on purpose";
}

TEST(TestAppFolder, DISABLED_HelperDeathTestChildWritesThenDies) {
    EXPECT_DEATH(
        {
            writeLikeATest();
            std::abort();
        },
        "");
}

fs::path onlyEntry(const fs::path& dir) {
    fs::path found;
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_TRUE(found.empty()) << "more than one folder left: " << found << " and " << e.path();
        found = e.path();
    }
    return found;
}

TEST(TestAppFolder, GoesAfterAPassStaysAfterAFailure) {
    const auto self = fs::read_symlink("/proc/self/exe");
    struct Case {
        const char* mode;
        bool passes;
    };
    for (const Case c : {Case{"pass", true}, Case{"fail", false}}) {
        SCOPED_TRACE(c.mode);
        testing::TempDir tmp;
        const auto run = testing::runCommand(
            "TMPDIR='" + tmp.path().string() + "' " + kHelperVariable + "=" + c.mode + " '" + self.string() +
            "' --gtest_also_run_disabled_tests --gtest_filter='TestAppFolder.DISABLED_Helper*' 2>&1");
        EXPECT_EQ(run.status == 0, c.passes) << run.output;
        if (c.passes) {
            // The death-test child's folder lay inside, the writes at exit came first: nothing is left.
            EXPECT_TRUE(fs::is_empty(tmp.path())) << onlyEntry(tmp.path()) << "\n" << run.output;
            continue;
        }
        const auto left = onlyEntry(tmp.path());
        ASSERT_FALSE(left.empty()) << run.output;
        EXPECT_NE(run.output.find("the app folder stays for a look: " + left.string()), std::string::npos)
            << run.output;
        EXPECT_TRUE(fs::exists(left / "Library" / "Caches" / "note.txt"));
        EXPECT_TRUE(fs::exists(left / "Library" / "Preferences" / "QVTLiveUI.json"));
        EXPECT_TRUE(fs::exists(left / "Library" / "Caches" / "Logs" / "last.log"));
    }
}

}  // namespace
}  // namespace qvt
