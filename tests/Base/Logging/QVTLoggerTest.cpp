/*
 * Checks the logging front end: how directories get context numbers, which loggers take a
 * statement, when its arguments are formatted, and what the file and the console finally show.
 * Most tests register file sets or make a module logger, write, flush, and read the output back. A
 * type that counts its own formatting shows whether a filtered statement did any work. The last
 * tests cover threads: the order of lines from several writers, and a process that exits while
 * others still use the crypto library.
 */
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTFileLogger.h"
#include "Base/Logging/QVTLogFormatter.h"
#include "LogTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <thread>

namespace qvt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace qvt::testing;

// Formatting this counts, so a test can see whether a statement formatted its arguments.
struct Costly {
    // One counter for the whole program, so a test must set it to zero before it counts.
    static inline std::atomic<int> formatted{0};
};

}  // namespace
}  // namespace qvt

// A specialisation of fmt's template cannot sit inside namespace qvt, which is why the namespaces
// are closed above and reopened below. The base class supplies the parsing of format specs.
template <>
struct fmt::formatter<qvt::Costly> : fmt::formatter<std::string_view> {
    auto format(const qvt::Costly&, fmt::format_context& ctx) const {
        ++qvt::Costly::formatted;
        return fmt::formatter<std::string_view>::format("costly", ctx);
    }
};

namespace qvt {
namespace {

class QVTLoggerTest : public ClockTest {
protected:
    FreshLogger fresh;
    QVTLogger& log() { return *fresh.logger; }
    // Calls the front end directly with a context number, past the macros and module loggers, so
    // the text reaches the file without a prefix.
    void write(int context, const std::string& text, std::uint32_t flag = kLogFlagInfo) {
        log().log(true, kLogLevelAll, flag, context, __FILE__, __func__, __LINE__, {}, text);
    }
};

TEST_F(QVTLoggerTest, ContextsNumberPathsInOrderOfFirstRegistration) {
    // 0 means that the path has no number yet; numbering starts at 1.
    EXPECT_EQ(log().getLogLevelBypath("Library/Caches/A"), 0);
    log().AddLogInfoWithPath("Library/Caches/A", 86400, 1000, 5, nullptr);
    log().AddLogInfoWithPath("Library/Caches/B", 86400, 1000, 5, nullptr);
    // Same path with other limits and a cipher: the whole registration must be ignored.
    log().AddLogInfoWithPath("Library/Caches/A", 10, 1, 1, [](std::string_view) { return std::string("X"); });
    EXPECT_EQ(log().getLogLevelBypath("Library/Caches/A"), 1);
    EXPECT_EQ(log().getLogLevelBypath("Library/Caches/B"), 2);
    EXPECT_FALSE(log().isNewPath("Library/Caches/B"));
    // Asking about an unknown path is not a pure query: it gives the path the next number, which
    // is why C has 3 on the next line although it was never registered with limits.
    EXPECT_TRUE(log().isNewPath("Library/Caches/C"));
    EXPECT_EQ(log().getLogLevelBypath("Library/Caches/C"), 3);

    // The second registration of A changed nothing: no cipher, first limits.
    auto a = log().fileLoggerForPath("Library/Caches/A");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->encryptBlock());
    EXPECT_EQ(a->maximumFileSize(), 1000u);
    EXPECT_EQ(a->rollingFrequency(), 86400);
    EXPECT_EQ(a->logFileManager()->maximumNumberOfLogFiles(), 5u);
    EXPECT_EQ(a->logFileManager()->logsDirectory(), fresh.dir("Library/Caches/A"));
    EXPECT_TRUE(log().getLogFilesWithPath("Library/Caches/Unknown").empty());
}

TEST_F(QVTLoggerTest, EachFileSetTakesExactlyItsOwnContext) {
    log().AddLogInfoWithPath("Library/Caches/A", 86400, 1 << 20, 5, nullptr);
    log().AddLogInfoWithPath("Library/Caches/B", 86400, 1 << 20, 5, nullptr);
    write(1, "for a");
    write(2, "for b");
    // Neither 0 nor 7 belongs to a file set, so both lines are dropped without an error.
    write(0, "for nobody");
    write(7, "for an unknown context");
    log().flush();
    EXPECT_EQ(allText(log().getLogFilesWithPath("Library/Caches/A")), "for a\n");
    EXPECT_EQ(allText(log().getLogFilesWithPath("Library/Caches/B")), "for b\n");
    // The severity does not help here: with no logger for the context, even an error is not
    // logged.
    EXPECT_FALSE(log().wouldLog(kLogFlagError, 0));
    EXPECT_FALSE(log().wouldLog(kLogFlagError, 7));
    EXPECT_TRUE(log().wouldLog(kLogFlagVerbose, 2));
}

TEST_F(QVTLoggerTest, NewlineIsAddedOnlyWhenMissing) {
    log().AddLogInfoWithPath("Library/Caches/A", 86400, 1 << 20, 5, nullptr);
    write(1, "abc");
    log().flush();
    const auto files = log().getLogFilesWithPath("Library/Caches/A");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readFile(files[0]), "abc\n");
    write(1, "def\n");
    log().flush();
    EXPECT_EQ(readFile(files[0]), "abc\ndef\n");
}

TEST_F(QVTLoggerTest, LevelOutsideTheFrontEndsLevelIsNeitherFormattedNorWritten) {
    QVTBaseLog module(fresh.logger, "Library/Caches/M", "M");
    // The level is a set of flags, so exactly these two pass and the rest are filtered before
    // formatting.
    log().setLogLevel(kLogFlagError | kLogFlagWarning);
    Costly::formatted = 0;
    QVT_LOG_INFO(module, "info {}", Costly{});
    QVT_LOG_VERBOSE(module, "verbose {}", Costly{});
    EXPECT_EQ(Costly::formatted, 0);
    // Nothing registered either: a filtered statement costs no file set.
    EXPECT_EQ(log().getLogLevelBypath("Library/Caches/M"), 0);
    QVT_LOG_WARN(module, "warn {}", Costly{});
    // Still one after a statement that was really written: the arguments are formatted once, not
    // once to test and again to write.
    EXPECT_EQ(Costly::formatted, 1);
    log().flush();
    const std::string text = allText(module.currentLogFilePaths());
    EXPECT_THAT(text, HasSubstr("warn costly"));
    EXPECT_THAT(text, Not(HasSubstr("info")));
}

// The level lets this statement through, yet context 0 has no file set. Formatting is skipped
// until the console, which takes that context, is opened.
TEST_F(QVTLoggerTest, ContextNoLoggerTakesIsNotFormatted) {
    Costly::formatted = 0;
    QVT_LOG_CONTEXT(fresh.logger, true, kLogFlagVerbose, 0, "engine", "[{}] {}", "engine", Costly{});
    EXPECT_EQ(Costly::formatted, 0);
    log().openXcodeConsole(true);
    QVT_LOG_CONTEXT(fresh.logger, true, kLogFlagVerbose, 0, "engine", "[{}] {}", "engine", Costly{});
    EXPECT_EQ(Costly::formatted, 1);
    log().flush();
    EXPECT_THAT(fresh.consoleText->str(), HasSubstr("[Verbose] [engine] costly\n"));
}

TEST_F(QVTLoggerTest, ConsoleIsAddedOnceAndRemoved) {
    log().openXcodeConsole(true);
    // A second opening must not add a second console, or the line below would appear twice.
    log().openXcodeConsole(true);
    write(0, "once");
    log().flush();
    log().openXcodeConsole(false);
    EXPECT_FALSE(log().ttylog());
    write(0, "after off");
    // Closing a console that is already gone must do nothing.
    log().openXcodeConsole(false);
    log().flush();
    const std::string text = fresh.consoleText->str();
    // The first and last positions agree only when the text does not appear twice.
    EXPECT_EQ(text.find("once"), text.rfind("once")) << text;
    EXPECT_THAT(text, Not(HasSubstr("after off")));
}

TEST_F(QVTLoggerTest, ConsoleLineFormHasLocalTimeAndLevelWord) {
    // 09:05:03.007 local time on some day.
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    // Months count from 0, so 2 is March. The -1 below lets mktime work out daylight saving time
    // for that day.
    tm.tm_mon = 2;
    tm.tm_mday = 14;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 3;
    tm.tm_isdst = -1;
    // mktime reads the fields as local time, so the expected 09:05:03 holds in any time zone; the
    // added 0.007 seconds become the last field, 007.
    clock_->setWallTime(static_cast<double>(std::mktime(&tm)) + 0.007);
    log().openXcodeConsole(true);
    write(0, "hello", kLogFlagInfo);
    write(0, "loud", kLogFlagVerbose);
    // A flag value without a level word of its own is shown as Verbose.
    write(0, "odd", 3);
    write(0, "bad", kLogFlagError);
    log().flush();
    EXPECT_EQ(fresh.consoleText->str(),
              "[09:05:03:007] [Info] hello\n"
              "[09:05:03:007] [Verbose] loud\n"
              "[09:05:03:007] [Verbose] odd\n"
              "[09:05:03:007] [Error] bad\n");

    LogMessage m;
    m.flag = kLogFlagWarning;
    m.timestamp = 0;
    m.text = "t";
    // A caller's time function replaces the local time form. The formatter's result has no
    // newline; that is added when the line is written out.
    QVTLogFormatter custom([](double) { return std::string("T"); });
    EXPECT_EQ(custom.formatLogMessage(m), "[T] [Warning] t");
}

TEST_F(QVTLoggerTest, SyncStatementIsOnDiskWhenItReturns) {
    QVTBaseLog module(fresh.logger, "Library/Caches/M", "M");
    for (int i = 0; i < 200; ++i) QVT_LOG_INFO(module, "queued {}", i);
    // No flush follows on purpose: the synchronous statement must wait not just for itself but for
    // everything queued before it, in order.
    QVT_LOG_ERROR_SYNC(module, "going down");
    const std::string text = allText(module.currentLogFilePaths());
    EXPECT_THAT(text, HasSubstr("queued 199\n"));
    EXPECT_THAT(text, HasSubstr("going down\n"));
    EXPECT_LT(text.find("queued 199"), text.find("going down"));
}

TEST_F(QVTLoggerTest, StatementsFromManyThreadsKeepEachThreadsOrder) {
    QVTBaseLog module(fresh.logger, "Library/Caches/M", "M");
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop variable changes while the
        // threads run.
        threads.emplace_back([&module, t] {
            for (int i = 0; i < kLines; ++i) QVT_LOG_INFO(module, "t{} n{}", t, i);
        });
    }
    // All statements must have been made before the flush, or it could miss lines of a thread
    // still writing.
    for (auto& th : threads) th.join();
    log().flush();
    const std::string text = allText(module.currentLogFilePaths());
    for (int t = 0; t < kThreads; ++t) {
        std::size_t last = 0;
        for (int i = 0; i < kLines; ++i) {
            // The newline in the search text keeps "n1" from matching "n10".
            const auto at = text.find(fmt::format("t{} n{}\n", t, i));
            ASSERT_NE(at, std::string::npos) << t << " " << i;
            // Positions must grow within one thread; how the threads interleave is left open.
            ASSERT_GE(at, last);
            last = at;
        }
    }
}

// A host may return from main while a room's log upload still runs on a background thread; OpenSSL's
// own exit clean-up used to free what those threads were using.
TEST(CryptoAtExit, ProcessExitsCleanlyWhileOtherThreadsStillUseIt) {
    // The block runs in a child process, so its exit code is the result: 0 for a normal exit, 3
    // when random bytes fail, 4 after a segmentation fault.
    EXPECT_EXIT(
        {
            // A crash ends the child at once with its own code (a sanitizer's report may hang here).
            std::signal(SIGSEGV, [](int) { std::_Exit(4); });
            std::atomic<int> started{0};
            for (int i = 0; i < 4; ++i) {
                // The threads are detached and never end by themselves. They may hold a reference
                // to started because std::exit does not unwind this block.
                std::thread([&started] {
                    unsigned char bytes[16];
                    bool counted = false;
                    for (;;) {
                        if (RAND_bytes(bytes, sizeof bytes) != 1) std::_Exit(3);
                        // Each thread counts itself once, after its first successful call, so the
                        // exit begins when all four are known to be using the library.
                        if (!counted) ++started, counted = true;
                    }
                }).detach();
            }
            while (started.load() < 4) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qvt
