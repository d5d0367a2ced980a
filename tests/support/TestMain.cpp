#include "Platform/Foundation/AppFolders.h"
#include "Platform/Runtime/MainQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>

namespace {

void removeAppRoot() {
    std::error_code ec;
    std::filesystem::remove_all(qvt::testing::testAppRoot(), ec);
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
    // Registered before anything else starts: exit handlers run in reverse, so the log writers that
    // register later flush their last lines before the folder goes.
    std::atexit(removeAppRoot);
    qvt::MainQueue::shared()->adoptCurrentThread();
    return RUN_ALL_TESTS();
}
