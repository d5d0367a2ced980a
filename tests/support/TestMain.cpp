#include "Platform/Foundation/AppFolders.h"
#include "Platform/Runtime/MainQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace {

// Set once every test ran and passed: anything else (a failure, an exit from inside a test) keeps the
// folder with what the tests wrote there.
bool allPassed = false;

void removeAppRoot() {
    const auto& root = qvt::testing::testAppRoot();
    if (!allPassed) {
        std::fprintf(stderr, "[qvt] not every test passed: the app folder stays for a look: %s\n", root.c_str());
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv) {
    // A forked death-test child inherits locks other threads held (loggers, the allocator) and can hang
    // for good: the child runs the test binary afresh instead. The command line may still choose.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    // A live player's default pings stay on this machine.
    ::setenv("QVT_PlayerPingPortalHosts", "127.0.0.1", 0);
    // Tests never touch the user's real app folders.
    qvt::AppFolders::setRoot(qvt::testing::testAppRoot());
    // Whatever this process and the programs it starts (local services, death-test children, which
    // make their own app folder there) put in the temporary folder lands in the app folder and goes
    // with it.
    const auto temporary = qvt::testing::testAppRoot() / "temporary";
    std::error_code ec;
    std::filesystem::create_directories(temporary, ec);
    if (!ec) ::setenv("TMPDIR", temporary.c_str(), 1);
    // A death-test child's folder lies in its parent's, which decides whether it stays. Registered
    // before anything else starts: exit handlers and static objects go in reverse, so the user
    // defaults' and the loggers' exit flushes and the named queues' teardown (all made later) are done
    // before the folder goes.
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) std::atexit(removeAppRoot);
    qvt::MainQueue::shared()->adoptCurrentThread();
    const int result = RUN_ALL_TESTS();
    allPassed = result == 0;
    return result;
}
