/*
 * Checks a key-value store kept in one JSON file: what it reads back, what it refuses, and how it
 * behaves when the file is corrupt or cannot be written. The fixture gives each test a temporary
 * folder and collects the problems the store reports. Tests usually change one store and then open
 * a second on the same path, which shows what really reached the disk. Without a writer a change
 * is written during the call; with one, a task is queued and the write happens later, on
 * synchronize, or when the store ends. The last test uses the shared suites under the app folder
 * instead.
 */
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Runtime/SerialExecutor.h"
#include "support/TestSupport.h"

#include <boost/json/parse.hpp>

#include "support/HeldExecutor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

namespace qvt {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Reads byte for byte, without line-end conversion. A file that cannot be opened gives an empty
// string rather than an error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. It does not create folders, so a test that writes to file() has to
// create the parent first.
void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The problem handler is one per process, not per store. The constructor points it at this
// fixture's list and the destructor clears it, so that it never refers to a fixture that is gone.
class UserDefaultsTest : public ::testing::Test {
protected:
    UserDefaultsTest() {
        UserDefaults::setProblemHandler([this](const std::string& p) { problems_.push_back(p); });
    }
    // The body runs before the members are destroyed, so problems_ still exists until the handler
    // has been taken away.
    ~UserDefaultsTest() override { UserDefaults::setProblemHandler(nullptr); }

    // The Preferences folder does not exist when a test starts; creating it is left to the store's
    // first write.
    fs::path file() const { return dir_.path() / "Preferences" / "suite.json"; }

    testing::TempDir dir_;
    std::vector<std::string> problems_;
};

TEST_F(UserDefaultsTest, ValuesSurviveIntoAFreshStore) {
    {
        // The inner scope ends this store before the next one opens the same file, so the values
        // below can have come from the file alone.
        UserDefaults d(file());
        EXPECT_TRUE(d.setObject(json::array{"en", "zh-Hans"}, "ZRQVTAppLanguageManagerKey"));
        EXPECT_TRUE(d.setBool(true, "qvt_openProtectionEye"));
        EXPECT_TRUE(d.setInteger(1325, "room-42-user-7"));
        EXPECT_TRUE(d.setObject(json::object{{"alpha", 100}, {"font", json::array{16, "M"}}}, "nested"));
        EXPECT_TRUE(d.setString("gone soon", "temp"));
        EXPECT_TRUE(d.removeObjectForKey("temp"));
        EXPECT_TRUE(d.setObject(nullptr, "qvt_replayTypeAli_type"));  // null removes (nothing there)
    }
    UserDefaults again(file());
    EXPECT_EQ(*again.arrayForKey("ZRQVTAppLanguageManagerKey"), (json::array{"en", "zh-Hans"}));
    EXPECT_TRUE(again.boolForKey("qvt_openProtectionEye"));
    EXPECT_EQ(again.integerForKey("room-42-user-7"), 1325);
    EXPECT_EQ(again.dictionaryForKey("nested")->at("font").as_array().at(1).as_string(), "M");
    EXPECT_FALSE(again.objectForKey("temp"));
    EXPECT_FALSE(again.boolForKey("qvt_replayTypeAli_type"));
    // The language list, the flag, the integer and the nested object. The removed key and the one
    // set to null are not counted.
    EXPECT_EQ(again.dictionaryRepresentation().size(), 4u);
    EXPECT_TRUE(problems_.empty());
    // Only the file itself remains: no temporaries left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

// How each stored value reads through the typed readers.
struct ReadCase {
    const char* stored;  // JSON text, or nullptr for a missing value
    bool asBool;
    std::int64_t asInteger;
    double asDouble;
    std::optional<std::string> asString;
};

class UserDefaultsReading : public UserDefaultsTest, public ::testing::WithParamInterface<ReadCase> {};

// Each case stores one value, or nothing when stored is null, and reads it through every typed
// reader. A kind that does not fit gives false, 0 or no value instead of an error.
TEST_P(UserDefaultsReading, WrongKindsAnswerTheFallback) {
    const auto& c = GetParam();
    UserDefaults d(file());
    if (c.stored) {
        ASSERT_TRUE(d.setObject(json::parse(c.stored), "k"));
    }
    EXPECT_EQ(d.boolForKey("k"), c.asBool);
    EXPECT_EQ(d.integerForKey("k"), c.asInteger);
    EXPECT_DOUBLE_EQ(d.doubleForKey("k"), c.asDouble);
    EXPECT_EQ(d.stringForKey("k"), c.asString);
    const bool isArray = c.stored && json::parse(c.stored).is_array();
    EXPECT_EQ(d.arrayForKey("k").has_value(), isArray);
}

// Integers above this limit read as the limit: both 18446744073709551615 and 1e300 answer kMax.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Fractions are cut towards zero, so -2.75 reads as -2. Texts are converted where they can be:
// "YES" and "true" are true, and " 12 " is 12 although its text keeps the blanks. 9007199254740993
// is 2^53 + 1, which the integer reader keeps exactly while a double has to round it to ...992.
// Arrays and objects have no text form.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserDefaultsReading,
    ::testing::Values(ReadCase{nullptr, false, 0, 0, std::nullopt}, ReadCase{"true", true, 1, 1, "1"},
                      ReadCase{"false", false, 0, 0, "0"}, ReadCase{"7", true, 7, 7, "7"},
                      ReadCase{"0", false, 0, 0, "0"}, ReadCase{"-2.75", true, -2, -2.75, "-2.75"},
                      ReadCase{"\"YES\"", true, 0, 0, "YES"}, ReadCase{"\"true\"", true, 0, 0, "true"},
                      ReadCase{"\"no\"", false, 0, 0, "no"}, ReadCase{"\" 12 \"", true, 12, 12, " 12 "},
                      ReadCase{"\"9007199254740993\"", true, 9007199254740993, 9007199254740992.0,
                               "9007199254740993"},
                      ReadCase{"\"zh-Hans\"", false, 0, 0, "zh-Hans"}, ReadCase{"[1,2]", false, 0, 0, std::nullopt},
                      ReadCase{"{\"a\":1}", false, 0, 0, std::nullopt},
                      ReadCase{"18446744073709551615", true, kMax, 18446744073709551615.0, "18446744073709551615"},
                      ReadCase{"1e300", true, kMax, 1e300, "1e+300"}));

TEST_F(UserDefaultsTest, CorruptFileIsSetAsideAndReported) {
    // The first text breaks off in the middle; the second is valid JSON but not an object at the
    // top. Both count as corrupt.
    for (const char* bad : {"{\"qvt_openProtectionEye\": tru", "[1, 2]"}) {
        SCOPED_TRACE(bad);
        fs::create_directories(file().parent_path());
        writeFile(file(), bad);
        problems_.clear();
        UserDefaults d(file());
        EXPECT_FALSE(d.boolForKey("qvt_openProtectionEye"));
        auto aside = d.setAsidePath();
        ASSERT_TRUE(aside);
        EXPECT_EQ(readFile(*aside), bad);  // kept byte for byte
        EXPECT_EQ(problems_.size(), 1u);
        // The store stays usable after a corrupt start, and its next write must go to the original
        // path and leave the copy set aside untouched.
        EXPECT_TRUE(d.setBool(true, "qvt_openProtectionEye"));
        EXPECT_TRUE(UserDefaults(file()).boolForKey("qvt_openProtectionEye"));
        EXPECT_EQ(readFile(*aside), bad);
        // Clears the folder, so the second bad text does not meet the first one's set-aside copy.
        fs::remove_all(file().parent_path());
    }
}

TEST_F(UserDefaultsTest, NonFiniteNumbersAreRefusedAndNothingIsLost) {
    UserDefaults d(file());
    ASSERT_TRUE(d.setInteger(30, "resume"));
    // JSON has no way to write NaN or infinity. The refusal must leave the earlier 30 in place,
    // and the next line shows that a bad number inside an array is found too.
    EXPECT_FALSE(d.setDouble(std::nan(""), "resume"));
    EXPECT_FALSE(d.setObject(json::array{1.0, std::numeric_limits<double>::infinity()}, "list"));
    EXPECT_EQ(problems_.size(), 2u);
    UserDefaults again(file());
    EXPECT_EQ(again.integerForKey("resume"), 30);
    EXPECT_FALSE(again.objectForKey("list"));
    EXPECT_FALSE(again.setAsidePath());  // the file stayed valid JSON
}

// Wraps the number 7 in the given count of arrays: 0 gives 7, 2 gives [[7]].
json::value nestedArrays(int levels) {
    json::value v = 7;
    for (int i = 0; i < levels; ++i) v = json::array{std::move(v)};
    return v;
}

TEST_F(UserDefaultsTest, DeepValuesReadBackAndDeeperOnesAreRefused) {
    UserDefaults d(file());
    ASSERT_TRUE(d.setInteger(30, "resume"));
    // Deeper than a common parser's default nesting, and exactly as deep as the store takes.
    for (int levels : {40, 999}) ASSERT_TRUE(d.setObject(nestedArrays(levels), "deep" + std::to_string(levels)));
    // The file's top-level object adds one level of its own, so 999 arrays make 1000 levels in the
    // file and 1000 arrays would make 1001.
    EXPECT_FALSE(d.setObject(nestedArrays(1000), "deeper"));
    EXPECT_EQ(problems_.size(), 1u);
    // Reloading matters here: if the reader took less depth than the writer, one deep value would
    // make the whole file unreadable and "resume" would be lost with it.
    UserDefaults again(file());
    EXPECT_FALSE(again.setAsidePath());
    EXPECT_EQ(again.integerForKey("resume"), 30);
    EXPECT_EQ(*again.objectForKey("deep40"), nestedArrays(40));
    EXPECT_EQ(*again.objectForKey("deep999"), nestedArrays(999));
    EXPECT_FALSE(again.objectForKey("deeper"));
}

TEST_F(UserDefaultsTest, NumbersBeyondTheDoubleRangeInTheFileAreDroppedOnLoad) {
    fs::create_directories(file().parent_path());
    writeFile(file(), R"({"keep":1.5,"big":1e400,"nested":{"a":[1,-1e999]},"tiny":1e-400})");
    {
        UserDefaults d(file());
        EXPECT_EQ(d.doubleForKey("keep"), 1.5);
        EXPECT_FALSE(d.objectForKey("big"));
        // The bad number sits deep inside, yet the whole top-level entry goes; an array with an
        // element quietly missing would be a different value.
        EXPECT_FALSE(d.objectForKey("nested"));
        // Too small is not too large: 1e-400 rounds to 0 and the entry stays.
        EXPECT_EQ(d.doubleForKey("tiny"), 0.0);
        // Two entries were dropped, but the load reports them together as one problem.
        EXPECT_EQ(problems_.size(), 1u);
        ASSERT_TRUE(d.setInteger(7, "next"));
    }
    // The next write left a file that loads whole.
    problems_.clear();
    UserDefaults again(file());
    EXPECT_FALSE(again.setAsidePath());
    EXPECT_EQ(again.doubleForKey("keep"), 1.5);
    EXPECT_EQ(again.integerForKey("next"), 7);
    EXPECT_TRUE(problems_.empty());
    // The entries left are keep, tiny and next; big and nested were not written back.
    EXPECT_EQ(json::parse(readFile(file())).as_object().size(), 3u);
}

TEST_F(UserDefaultsTest, FailedWriteIsReportedAndSynchronizeCatchesUp) {
    // A plain file where the folder should be: every write fails until it is cleared away.
    writeFile(dir_.path() / "Preferences", "in the way");
    UserDefaults d(file());
    EXPECT_FALSE(d.setString("en", "ZRQVTAppLanguageManagerKey"));
    EXPECT_EQ(*d.stringForKey("ZRQVTAppLanguageManagerKey"), "en");  // kept in memory
    EXPECT_FALSE(problems_.empty());
    // Still fails, because the obstacle is still there. The unsaved value has to stay pending
    // through this second failure as well.
    EXPECT_FALSE(d.synchronize());
    fs::remove(dir_.path() / "Preferences");
    // No new change is made here: synchronize alone writes the value that the failed call left in
    // memory.
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(*UserDefaults(file()).stringForKey("ZRQVTAppLanguageManagerKey"), "en");
}

TEST_F(UserDefaultsTest, ConcurrentWritersKeepEveryValue) {
    UserDefaults d(file());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&d, t] {
            // The thread and loop numbers make every key unique, 4 × 25 = 100 in all, so an update
            // lost between threads shows up as a smaller count in the file.
            for (int i = 0; i < 25; ++i) d.setInteger(i, "t" + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(UserDefaults(file()).dictionaryRepresentation().size(), 100u);
}

using testing::HeldExecutor;

TEST_F(UserDefaultsTest, WithAWriterChangesReadAtOnceAndCoalesceIntoOneWrite) {
    // Holds queued tasks until runAll() is called, so the test decides when the write happens and
    // can look at the state before it.
    auto writer = std::make_shared<HeldExecutor>();
    UserDefaults d(file(), writer);
    for (int i = 0; i < 20; ++i) {
        // Twenty changes fall on five keys. The last round, i = 15 to 19, leaves k0 = 15 up to k4
        // = 19, and k4 is then removed.
        ASSERT_TRUE(d.setInteger(i, "k" + std::to_string(i % 5)));
        EXPECT_EQ(d.integerForKey("k" + std::to_string(i % 5)), i);
    }
    ASSERT_TRUE(d.removeObjectForKey("k4"));
    EXPECT_FALSE(fs::exists(file()));
    // The twenty changes and the removal share one queued task, which writes the state as it is
    // when the task runs, not as it was when the task was queued.
    EXPECT_EQ(writer->tasks.size(), 1u);
    writer->runAll();
    EXPECT_EQ(json::parse(readFile(file())), (json::object{{"k0", 15}, {"k1", 16}, {"k2", 17}, {"k3", 18}}));

    // A change after the write queues a new one; synchronize writes it without the writer.
    ASSERT_TRUE(d.setString("zh-Hans", "k0"));
    // Shows that the finished task no longer counts as pending; otherwise this change would queue
    // nothing and wait for some later write.
    EXPECT_EQ(writer->tasks.size(), 1u);
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(json::parse(readFile(file())).at("k0"), "zh-Hans");
    writer->runAll();  // finds nothing left to write
    EXPECT_EQ(*UserDefaults(file()).stringForKey("k0"), "zh-Hans");
    EXPECT_TRUE(problems_.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(UserDefaultsTest, TheStoresEndWritesWhatIsPending) {
    // Lives outside the inner scope, so the queued task outlasts the store and can be run after
    // the store is gone.
    auto writer = std::make_shared<HeldExecutor>();
    {
        UserDefaults d(file(), writer);
        ASSERT_TRUE(d.setString("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", "QVTIdentifierForVendor"));
        EXPECT_FALSE(fs::exists(file()));
    }
    // The writer has not run yet, so the value can have reached the file just through the store's
    // end.
    EXPECT_EQ(*UserDefaults(file()).stringForKey("QVTIdentifierForVendor"), "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    writer->runAll();  // the write queued by the gone store is harmless
    EXPECT_EQ(json::parse(readFile(file())).as_object().size(), 1u);
    EXPECT_TRUE(problems_.empty());
}

TEST_F(UserDefaultsTest, AFailedWriteOnTheWriterIsReportedAndNotLost) {
    writeFile(dir_.path() / "Preferences", "in the way");
    auto writer = std::make_shared<HeldExecutor>();
    UserDefaults d(file(), writer);
    EXPECT_TRUE(d.setString("en", "ZRQVTAppLanguageManagerKey"));  // stored; the write comes later
    writer->runAll();
    ASSERT_EQ(problems_.size(), 1u);
    EXPECT_NE(problems_[0].find("cannot write"), std::string::npos);
    // The answer is false because of the write that failed before, but the value is stored all the
    // same, as the last check shows. False here means not saved, not refused.
    EXPECT_FALSE(d.setBool(true, "qvt_openProtectionEye"));  // the store knows its writes fail
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(*d.stringForKey("ZRQVTAppLanguageManagerKey"), "en");
    fs::remove(dir_.path() / "Preferences");
    EXPECT_TRUE(d.synchronize());
    UserDefaults again(file());
    EXPECT_EQ(*again.stringForKey("ZRQVTAppLanguageManagerKey"), "en");
    EXPECT_TRUE(again.boolForKey("qvt_openProtectionEye"));
}

TEST_F(UserDefaultsTest, ConcurrentWritersOnThePoolKeepEveryValue) {
    // Here real pool threads do the writing, while four other threads keep changing the store.
    UserDefaults d(file(), BackgroundExecutor::shared());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&d, t] {
            for (int i = 0; i < 25; ++i) d.setInteger(i, "t" + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(d.dictionaryRepresentation().size(), 100u);
    // Needed before a second store opens the file, since the pool's write may still be waiting or
    // running at this point.
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults(file()).dictionaryRepresentation().size(), 100u);
    EXPECT_TRUE(problems_.empty());
}

TEST_F(UserDefaultsTest, SuitesLiveUnderTheAppRootOnePerName) {
    auto& standard = UserDefaults::standardUserDefaults();
    EXPECT_EQ(standard.path(), AppFolders::library() / "Preferences" / "QVTLiveUI.json");
    // The standard defaults are the suite of this name, one object and not two stores that would
    // overwrite each other's file.
    EXPECT_EQ(&standard, UserDefaults::suite("QVTLiveUI").get());
    EXPECT_EQ(UserDefaults::suite("a.b-c_d"), UserDefaults::suite("a.b-c_d"));
    // The name becomes a file name, so an empty name, a leading dot, a separator or a blank is
    // refused with an exception. Dots, dashes and underscores inside a name are accepted, as the
    // line above shows.
    for (const char* bad : {"", ".hidden", "a/b", "../escape", "x y"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(UserDefaults::suite(bad), std::invalid_argument);
    }
    // A suite's change is seen at once and is on disk once synchronized.
    ASSERT_TRUE(standard.setInteger(3, "qvt_suite_probe"));
    EXPECT_EQ(standard.integerForKey("qvt_suite_probe"), 3);
    // Reading the file directly is meaningful after this call; before it, the change need not have
    // left memory.
    EXPECT_TRUE(standard.synchronize());
    EXPECT_EQ(json::parse(readFile(standard.path())).at("qvt_suite_probe"), 3);
}

}  // namespace
}  // namespace qvt
