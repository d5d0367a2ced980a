/*
 * Drives the process-wide loggers through their macros and reads the files they leave behind. Core
 * and chat lines share one enciphered file, while screen lines go to a plain file of their own.
 * The order is fixed: log, flush both loggers, then read paths and contents. The core file must
 * hold exactly two lines, so the test relies on a process in which nothing else has logged there.
 */
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTLogLineCipher.h"
#include "LogTestSupport.h"
#include "Platform/Foundation/AppFolders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qvt {
namespace {

using namespace qvt::testing;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// The process-wide instances, wired as the room and the screens use them.
TEST(SharedLoggers, ProcessInstancesWriteUnderTheAppCaches) {
    TempDir scratch;
    QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "create room {}", 7);
    // Creating two of these between the log calls must not add a line, because the chat line is
    // expected directly after the room line.
    QVTLiveCoreLogVM first;
    QVTLiveCoreLogVM second;
    QVT_LOG_WARN(QVTChatChannelLogger::sharedLogger(), "chat {}", "up");
    XOL_LOG_INFO("screen {}", "shown");
    QVTLogger::sharedLogger()->flush();
    XOLLogger::sharedLogger()->flush();

    EXPECT_TRUE(QVTModuleLoggers::shared().coreSwitchApplied());
    EXPECT_FALSE(QVTLogger::sharedLogger()->ttylog());
    EXPECT_EQ(QVTChatChannelLogger::sharedLogger()->logFilePath(), QVTLiveCoreLogger::kLogPath);
    EXPECT_EQ(QVTChatChannelLogger::getLogFilePaths(), QVTLiveCoreLogger::getLogFilePaths());

    const auto core = QVTLiveCoreLogger::getLogFilePaths();
    ASSERT_EQ(core.size(), 1u);
    EXPECT_EQ(std::filesystem::path(core[0]).parent_path(), AppFolders::caches() / "QVTLiveCoreLogs");
    const auto lines = decipherLogFile(core[0], QVTLogLineCipher::shared()->key(), scratch);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], EndsWith(" create room 7\n"));
    EXPECT_THAT(lines[1], ::testing::StartsWith("QVTChatChannelSDK <SharedLoggersTest.cpp : "));

    const auto ui = QVTLiveUILogger::getLogFilePaths();
    ASSERT_EQ(ui.size(), 1u);
    EXPECT_EQ(std::filesystem::path(ui[0]).parent_path(), AppFolders::caches() / "QVTLiveUILogs");
    EXPECT_THAT(readFile(ui[0]), HasSubstr("<SharedLoggersTest.cpp : "));
    EXPECT_THAT(readFile(ui[0]), EndsWith("> TestBody screen shown\n"));
    // The base log owns no file: its lines would otherwise appear under a third path.
    EXPECT_TRUE(QVTBaseLog::getLogFilePaths().empty());
}

}  // namespace
}  // namespace qvt
