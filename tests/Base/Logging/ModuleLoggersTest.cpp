/*
 * Checks how the module loggers behave on one shared front end: the name, directory, limits and
 * console state each brings, and what changes once the core switch is applied. A fixture builds a
 * fresh front end, a cipher and the module set for every test; a table drives the checks that hold
 * module by module. The later tests write through the logging macros, flush, and read the files
 * back, deciphering the core directory with the same key. The flush has to come before the read,
 * because a statement may still be queued when it returns. The order in which modules are made,
 * write and are switched matters, and several tests exist for that order alone.
 */
#include "Base/Core/Settings.h"
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTFileLogger.h"
#include "Base/Logging/QVTLogLineCipher.h"
#include "LogTestSupport.h"
#include "Platform/Runtime/Problems.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace qvt {
namespace {

using namespace qvt::testing;
using ::testing::HasSubstr;
using ::testing::Not;

// This is also LiveCore's own directory in the table, so its path reads the same before and after
// the switch.
constexpr const char* kCorePath = "Library/Caches/QVTLiveCoreLogs";
// Exactly sixteen characters, so the cipher takes it whole, without cutting or zero filling.
const char* const kKeyText = "0123456789abcdef";

// Member order matters: modules is built from fresh.logger and cipher, so both must be declared
// before it. The constructor body runs after the members are built, so the console setting is in
// place before a test asks for a module logger, though not while modules itself is constructed.
class ModuleLoggersTest : public ClockTest {
protected:
    // The modules that would write to the terminal do so only when the host asks.
    ModuleLoggersTest() { Settings::set("LogConsole", "1"); }
    // Without the reset the setting would outlive the fixture and reach tests in the same process
    // that expect the console to stay off.
    ~ModuleLoggersTest() override { Settings::reset("LogConsole"); }
    FreshLogger fresh;
    TempDir scratch;
    // Shared between the module set, which enciphers with it, and decipheredLines(), which needs
    // its key.
    std::shared_ptr<QVTLogLineCipher> cipher = std::make_shared<QVTLogLineCipher>(kKeyText);
    QVTModuleLoggers modules{fresh.logger, cipher};

    // Returns every line of an enciphered directory, oldest first. Flush the front end before
    // calling, and use it just for directories that hold records, since plain text cannot be split
    // by record lengths.
    std::vector<std::string> decipheredLines(const std::string& path) {
        std::vector<std::string> lines;
        const auto files = fresh.logger->getLogFilesWithPath(path);
        // The front end lists the newest file first, so walking the list backwards gives the lines
        // in the order they were written.
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            for (auto& l : decipherLogFile(*it, cipher->key(), scratch)) lines.push_back(l);
        }
        return lines;
    }
};

// One row per module: how to obtain its logger and what it must look like. The name becomes the
// suffix of the generated test, so it has to be unique and made of characters gtest accepts there.
struct ModuleCase {
    const char* name;
    // Returns the base type, so accessors with different concrete logger types fit into one table.
    std::function<std::shared_ptr<QVTBaseLog>(QVTModuleLoggers&)> make;
    const char* sdkName;
    const char* path;
    unsigned files;
    // Holds with LogConsole at 1, as the fixture sets it; without that setting even these modules
    // leave the console off.
    bool consoleOnWhenMade;
    // When false, the module keeps its own directory and stays plain after the switch. Interact is
    // the one row with this value.
    bool followsCoreSwitch;
};

// The table is a function-local static, built on the first call, so its use in the suite
// instantiation does not depend on the order in which globals are initialised.
const std::vector<ModuleCase>& moduleCases() {
    static const std::vector<ModuleCase> cases = {
        {"LiveCore", [](QVTModuleLoggers& m) { return std::shared_ptr<QVTBaseLog>(m.liveCore()); }, "QVTLiveCore",
         "Library/Caches/QVTLiveCoreLogs", 5, false, true},
        {"MessageChannel", [](QVTModuleLoggers& m) { return std::shared_ptr<QVTBaseLog>(m.messageChannel()); },
         "QVTMessageChannelSDK", "Library/Caches/QVTMessageChannelLogs", 5, false, true},
        {"ChatChannel", [](QVTModuleLoggers& m) { return std::shared_ptr<QVTBaseLog>(m.chatChannel()); },
         "QVTChatChannelSDK", "Library/Caches/QVTChatChannelSDKLogs", 5, false, true},
        {"LiveStream", [](QVTModuleLoggers& m) { return std::shared_ptr<QVTBaseLog>(m.liveStream()); },
         "QVTLiveStreamSDK", "Library/Caches/QVTLiveStreamLogs", 5, true, true},
        {"LivePlayer", [](QVTModuleLoggers& m) { return std::shared_ptr<QVTBaseLog>(m.livePlayer()); },
         "QVTLivePlayerSDK", "Library/Caches/QVTLivePlayerSDK", 5, false, true},
        {"Doodle", [](QVTModuleLoggers& m) { return std::shared_ptr<QVTBaseLog>(m.doodle()); }, "QVTDoodleSDK",
         "Library/Caches/QVTLiveDoodleLogs", 10, true, true},
        {"CourseWare", [](QVTModuleLoggers& m) { return std::shared_ptr<QVTBaseLog>(m.courseWare()); },
         "QVTCourseWareSDK", "Library/Caches/QVTCourseWareLogs", 5, true, true},
        {"QuestionBank", [](QVTModuleLoggers& m) { return std::shared_ptr<QVTBaseLog>(m.questionBank()); },
         "QVTQuestionBankSDK", "Library/Caches/QVTQuestionBankLogs", 5, true, true},
        {"Interact", [](QVTModuleLoggers& m) { return std::shared_ptr<QVTBaseLog>(m.interact()); }, "ZRQVTInteract",
         "Library/Caches/QVTInteractLogs", 5, true, false},
    };
    return cases;
}

// Each row runs on its own fixture, so neither the console state nor the registered directories of
// one module carry over to the next.
class ModuleTable : public ModuleLoggersTest, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(ModuleTable, NamePathFilesAndConsoleWhenMade) {
    const auto& c = GetParam();
    auto logger = c.make(modules);
    EXPECT_EQ(logger->SDKName(), c.sdkName);
    EXPECT_EQ(logger->logFilePath(), c.path);
    EXPECT_EQ(logger->numberOfLogFiles(), c.files);
    // No other module has been made on this front end, so the console state seen here is the doing
    // of this one.
    EXPECT_EQ(fresh.logger->ttylog() != nullptr, c.consoleOnWhenMade);
    EXPECT_EQ(c.make(modules), logger);  // one instance

    // Its first statement registers its directory with its limits.
    QVT_LOG_INFO(logger, "first");
    auto fileLogger = fresh.logger->fileLoggerForPath(c.path);
    // Stops the test here when nothing was registered, since the checks below go through the
    // pointer.
    ASSERT_TRUE(fileLogger);
    EXPECT_EQ(fileLogger->logFileManager()->maximumNumberOfLogFiles(), c.files);
    // The limit is 5242880 bytes per file, and the rolling frequency below is one day in seconds.
    EXPECT_EQ(fileLogger->maximumFileSize(), 5u * 1024 * 1024);
    EXPECT_EQ(fileLogger->rollingFrequency(), 86400);
    EXPECT_EQ(fileLogger->logFileManager()->logsDirectory(), fresh.dir(c.path));
}

// The logger is fetched before the switch and examined after it, so this also shows that a logger
// already handed out is changed in place. A caller that kept the pointer needs no new one.
TEST_P(ModuleTable, CoreSwitchRedirectsAndEnciphers) {
    const auto& c = GetParam();
    auto logger = c.make(modules);
    modules.applyCoreSwitch();
    // The switch takes the console away even from modules that had turned it on, Interact included
    // when it was made earlier.
    EXPECT_FALSE(fresh.logger->ttylog());
    EXPECT_EQ(logger->logFilePath(), c.followsCoreSwitch ? kCorePath : c.path);
    // Directory and cipher move together: a module sent to the core directory must encipher, or
    // plain lines would land among records and break reading by length.
    EXPECT_EQ(static_cast<bool>(logger->encryptBlock()), c.followsCoreSwitch);
    EXPECT_EQ(logger->SDKName(), c.sdkName);
}

// The name function gives readable test names ending in the module, such as Doodle, in place of a
// bare index.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleTable, ::testing::ValuesIn(moduleCases()),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) { return info.param.name; });

// The switch closes the console once and does not keep it closed: a module made afterwards can
// open it again. LiveStream is made first so that the switch has a console to remove.
TEST_F(ModuleLoggersTest, InteractTurnsTheConsoleBackOnAfterTheSwitch) {
    modules.liveStream();
    modules.applyCoreSwitch();
    EXPECT_FALSE(fresh.logger->ttylog());
    modules.interact();
    EXPECT_TRUE(fresh.logger->ttylog());
}

TEST_F(ModuleLoggersTest, CoreLineFormat) {
    auto chat = modules.chatChannel();
    // The statement must stay on the very next line, or the expected line number is off. The
    // function shown is TestBody because gtest puts the test's code into a method of that name.
    const int line = __LINE__ + 1;
    QVT_LOG_INFO(chat, "join room {} ok", 42);
    fresh.logger->flush();
    EXPECT_EQ(allText(chat->currentLogFilePaths()),
              "QVTChatChannelSDK <ModuleLoggersTest.cpp : " + std::to_string(line) + "> TestBody join room 42 ok\n");
}

TEST_F(ModuleLoggersTest, UILineFormatInItsOwnFrontEnd) {
    XOLLogger::Options options;
    // Both front ends write below the same home but into different directories.
    options.home = fresh.home.path();
    auto ui = std::make_shared<XOLLogger>(options);
    XOLLogs logs(ui);
    // The core front end's numbering does not touch the UI's.
    QVT_LOG_INFO(modules.chatChannel(), "core first");
    const int line = __LINE__ + 1;
    QVT_LOG_INFO(logs, "tap {}", "send");
    ui->flush();
    EXPECT_EQ(ui->getLogLevelBypath("Library/Caches/QVTLiveUILogs"), 1);
    EXPECT_EQ(allText(ui->getLogFilesWithPath("Library/Caches/QVTLiveUILogs")),
              "<ModuleLoggersTest.cpp : " + std::to_string(line) + "> TestBody tap send\n");
    // The UI files carry no cipher, which is why their text could be compared directly above.
    EXPECT_FALSE(ui->fileLoggerForPath("Library/Caches/QVTLiveUILogs")->encryptBlock());
}

// After the switch the chat logger changes its directory but not its name, so a shared core file
// still tells which module wrote a line.
TEST_F(ModuleLoggersTest, AfterTheSwitchAChatLineGoesToTheCoreFilesUnderItsOwnName) {
    QVT_LOG_INFO(modules.chatChannel(), "before");
    QVT_LOG_INFO(modules.liveCore(), "core");
    modules.applyCoreSwitch();
    QVT_LOG_INFO(modules.chatChannel(), "after");
    fresh.logger->flush();
    const auto lines = decipheredLines(kCorePath);
    // One line comes from LiveCore before the switch and one from chat after it. The first was
    // already enciphered, so a single pass deciphers both.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("QVTLiveCore <"));
    EXPECT_THAT(lines[1], ::testing::StartsWith("QVTChatChannelSDK <ModuleLoggersTest.cpp : "));
    EXPECT_THAT(lines[1], ::testing::EndsWith(" after\n"));
    // The chat directory used before the switch stays plain and gets nothing more.
    EXPECT_THAT(allText(fresh.logger->getLogFilesWithPath("Library/Caches/QVTChatChannelSDKLogs")),
                ::testing::EndsWith(" before\n"));
    // Chat's directory was registered first and took 1, the core directory second and took 2. The
    // switch reuses that number instead of registering the path again.
    EXPECT_EQ(fresh.logger->getLogLevelBypath(kCorePath), 2);
}

// Each value is one sequence of switching and writing that leads to the first registration of the
// core directory.
enum class Order { CoreBeforeSwitch, SwitchThenChatFirst, CoreWithoutAnyRoom, DoodleRegistersCorePath };

// The first registration of a directory fixes its cipher and later ones are ignored. Whoever comes
// first must therefore bring the cipher, or the core directory would stay plain for the rest of
// the run.
class CoreEncipheredAnyOrder : public ModuleLoggersTest, public ::testing::WithParamInterface<Order> {};

TEST_P(CoreEncipheredAnyOrder, CoreDirectoryHoldsOnlyRecords) {
    std::vector<std::string> expected;
    switch (GetParam()) {
        case Order::CoreBeforeSwitch:
            QVT_LOG_INFO(modules.liveCore(), "create room");
            modules.applyCoreSwitch();
            QVT_LOG_INFO(modules.messageChannel(), "joined");
            expected = {"create room", "joined"};
            break;
        case Order::SwitchThenChatFirst:
            modules.applyCoreSwitch();
            QVT_LOG_INFO(modules.chatChannel(), "chat first");
            QVT_LOG_INFO(modules.liveCore(), "core second");
            expected = {"chat first", "core second"};
            break;
        // No switch at all: LiveCore enciphers its own directory from the start.
        case Order::CoreWithoutAnyRoom:
            QVT_LOG_INFO(modules.liveCore(), "alone");
            expected = {"alone"};
            break;
        // Doodle has a different file limit from LiveCore, yet when it registers the core
        // directory first the cipher must still be there.
        case Order::DoodleRegistersCorePath:
            modules.applyCoreSwitch();
            QVT_LOG_WARN(modules.doodle(), "board");
            QVT_LOG_INFO(modules.liveCore(), "core");
            expected = {"board", "core"};
            break;
    }
    fresh.logger->flush();
    EXPECT_TRUE(fresh.logger->fileLoggerForPath(kCorePath)->encryptBlock());
    const auto lines = decipheredLines(kCorePath);
    // Guards the loop below, which indexes both lists with the same counter.
    ASSERT_EQ(lines.size(), expected.size());
    // The leading space ties the match to the start of the message, after the formatted prefix.
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], ::testing::EndsWith(" " + expected[i] + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Orders, CoreEncipheredAnyOrder,
                         ::testing::Values(Order::CoreBeforeSwitch, Order::SwitchThenChatFirst,
                                           Order::CoreWithoutAnyRoom, Order::DoodleRegistersCorePath));

// Covers three shapes in which a credential appears: a JSON field, a URL parameter and an
// authorization header. They go through an enciphered module, a plain module and the UI front end.
TEST_F(ModuleLoggersTest, CredentialsNeverReachAFile) {
    const std::string secret = "eJwSECRETsig0042";
    modules.applyCoreSwitch();
    // The doubled braces are format escapes; the message itself holds single ones.
    QVT_LOG_INFO(modules.liveStream(), "enter room {{\"userSig\":\"{}\",\"sdkAppId\":1400}}", secret);
    QVT_LOG_INFO(modules.interact(), "load url https://x/y?third_token={}&lesson_id=9", secret);
    XOLLogger::Options options;
    options.home = fresh.home.path();
    auto ui = std::make_shared<XOLLogger>(options);
    XOLLogs logs(ui);
    QVT_LOG_INFO(logs, "request Authorization: Bearer {}", secret);
    fresh.logger->flush();
    ui->flush();

    // Nowhere in clear, in no file of either front end.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fresh.home.path())) {
        if (entry.is_regular_file()) {
            EXPECT_THAT(readFile(entry.path()), Not(HasSubstr(secret))) << entry.path();
        }
    }
    // Raw core files would not show the text even unmasked, because they are enciphered.
    // Deciphering them is what proves that the value was replaced before the line was written.
    const auto core = decipheredLines(kCorePath);
    // Just the live stream line is here, since Interact keeps its own directory after the switch.
    ASSERT_EQ(core.size(), 1u);
    EXPECT_THAT(core[0], HasSubstr(R"("userSig":"***","sdkAppId":1400)"));
    EXPECT_THAT(allText(modules.interact()->currentLogFilePaths()), HasSubstr("third_token=***&lesson_id=9"));
    EXPECT_THAT(allText(ui->getLogFilesWithPath("Library/Caches/QVTLiveUILogs")),
                HasSubstr("Authorization: ***\n"));
}

// Builds its own objects instead of using the fixture, because the fixture turns the console
// setting on. The three modules made here are ones that would otherwise open the console.
TEST(ModuleLoggersConsole, NothingReachesTheTerminalUnlessTheHostAsks) {
    FreshLogger fresh;
    auto cipher = std::make_shared<QVTLogLineCipher>(kKeyText);
    QVTModuleLoggers modules{fresh.logger, cipher};
    modules.interact();
    modules.liveStream();
    modules.doodle();
    EXPECT_EQ(fresh.logger->ttylog(), nullptr);
}

// The platform layer's problems reach the logger they are routed to, never the host's stderr; once that
// logger is gone they are dropped rather than written to stderr.
TEST_F(ModuleLoggersTest, PlatformProblemsGoToTheRoutedLoggerNotToStderr) {
    auto chat = modules.chatChannel();
    routePlatformProblems(chat);
    ::testing::internal::CaptureStderr();
    // This text brings its own newline and the next one has none; both must end up as finished
    // lines in the file.
    reportProblemf("UITableView: delete of row %ld in section %ld is out of range; reloading\n", 7L, 0L);
    reportProblem("UserDefaults: the store could not be written");
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    fresh.logger->flush();
    EXPECT_EQ(stderrText, "");
    const std::string text = allText(chat->currentLogFilePaths());
    EXPECT_THAT(text, HasSubstr("UITableView: delete of row 7 in section 0 is out of range; reloading\n"));
    EXPECT_THAT(text, HasSubstr("UserDefaults: the store could not be written\n"));

    {
        // The Doodle logger belongs to this short-lived set and goes with it at the end of the
        // block, so the route must not keep it alive.
        QVTModuleLoggers passing{fresh.logger, cipher};
        routePlatformProblems(passing.doodle());
    }
    ::testing::internal::CaptureStderr();
    reportProblem("after the logger went");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Clears the route so that it does not outlast this test.
    setProblemHandler(nullptr);
}

}  // namespace
}  // namespace qvt
