#pragma once

#include "Platform/Runtime/Executor.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

// Persisted key-value settings: one JSON object per suite at AppFolders::library()/Preferences/<suite>.json.
// The file is always replaced whole (a temporary flushed to disk, then renamed over the old one), so a
// crash leaves either the old or the new file. Values are JSON values: text, numbers, booleans, arrays
// and objects. Safe to use from any thread.
//
// A store given a writer executor keeps the disk off its callers' threads: a change is seen by every
// reader at once and written on the writer later; changes made before that write runs go out in it
// together (the newest values win). synchronize() and the store's end write what is still pending
// and wait for it. Without a writer, every change is written before its setter returns.
//
// Typed readers never fail: a missing value or one of another kind answers the fallback (nothing, 0,
// false), with these conversions: booleans and numbers convert into each other (non-zero is true);
// text counts as a boolean when it is "YES"/"true" (any case) or a non-zero number, and as a number
// when it is one; numbers read as text give their digits.
//
// A file that cannot be read as a JSON object is set aside as "<suite>.json.corrupt-<unix time>" (and
// reported), never silently overwritten: the suite starts empty beside it.
class UserDefaults {
public:
    // The suite of the app: "QVTLiveUI" under the current app root.
    static constexpr std::string_view kStandardSuite = "QVTLiveUI";
    static UserDefaults& standardUserDefaults();
    // The one store of a suite under the current app root. Suite names are plain file names (letters,
    // digits, '.', '-', '_'; not starting with '.'); any other name throws std::invalid_argument.
    static std::shared_ptr<UserDefaults> suite(std::string_view name);

    // A store at `file` (its folder is made when first written), written on `writer` (or at once,
    // without one). The suites are written on the background pool and flushed when the process exits.
    explicit UserDefaults(std::filesystem::path file, ExecutorPtr writer = nullptr);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::optional<boost::json::value> objectForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<boost::json::array> arrayForKey(std::string_view key) const;
    std::optional<boost::json::object> dictionaryForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    boost::json::object dictionaryRepresentation() const;

    // Setters answer whether the value is stored and written (with a writer: stored, and the last write
    // did not fail; a failed write is reported when it happens). A null value removes the key. A value
    // holding a number that is not finite is refused (JSON cannot hold it) and nothing changes.
    bool setObject(const boost::json::value& value, std::string_view key);
    bool setBool(bool value, std::string_view key) { return setObject(boost::json::value(value), key); }
    bool setInteger(std::int64_t value, std::string_view key) { return setObject(boost::json::value(value), key); }
    bool setDouble(double value, std::string_view key) { return setObject(boost::json::value(value), key); }
    bool setString(std::string_view value, std::string_view key) { return setObject(boost::json::value(value), key); }
    bool removeObjectForKey(std::string_view key);
    // Writes what is pending (again, if an earlier write failed) and waits until it is on disk; answers
    // whether the file holds every value.
    bool synchronize();

    const std::filesystem::path& path() const { return path_; }
    // Where an unreadable file was moved, if that happened.
    std::optional<std::filesystem::path> setAsidePath() const;

    // Receives problems (file set aside, write failed); the default reports them as platform problems (Problems.h).
    static void setProblemHandler(std::function<void(const std::string&)> handler);

private:
    struct State;
    static void flushSuitesAtExit();
    bool changedLocked(std::unique_lock<std::mutex>& lock);

    const std::filesystem::path path_;
    // Shared with a write waiting on the writer, which may run after the store is gone.
    const std::shared_ptr<State> state_;
    const ExecutorPtr writer_;
};

}  // namespace qvt
