#include "Platform/Foundation/AppFolders.h"
#include "Platform/Runtime/MainQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <system_error>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Tests never touch the user's real app folders.
    qvt::AppFolders::setRoot(qvt::testing::testAppRoot());
    qvt::MainQueue::shared()->adoptCurrentThread();
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(qvt::testing::testAppRoot(), ec);
    return result;
}
