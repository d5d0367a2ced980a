/*
 * Keeps a suite's settings as a JSON object in memory, loads it on first use and saves it whole.
 * Readers and setters take the state's mutex, make sure the file is loaded and work on the object
 * in memory. Setters then count the change and either write at once or queue a write on the
 * executor. The write compares two counters to see whether the file lags behind, serializes under
 * the mutex and touches the disk after releasing it. A process-wide map shares one store per file
 * and is flushed by an exit hook.
 */
#include "Platform/Foundation/UserDefaults.h"

#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Problems.h"
#include "Platform/Runtime/SerialExecutor.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

namespace qvt {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}

// Allocated once and not freed, so a problem reported while the process exits still finds a live
// slot. Access needs handlerMutex.
std::function<void(const std::string&)>& handlerSlot() {
    static auto* slot = new std::function<void(const std::string&)>();
    return *slot;
}

// Calls the handler on a copy, outside the lock, so it may itself replace the handler. It must not
// use the store that reports: loadLocked calls this with that store's mutex held.
void report(const std::string& problem) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(handlerMutex());
        handler = handlerSlot();
    }
    if (handler)
        handler(problem);
    else
        reportProblem("UserDefaults: " + problem);
}

// Nesting the store reads back; a stored value sits one level below the file's object. Deeper values
// are refused when set, so that a written file always loads.
constexpr std::size_t kMaxFileDepth = 1000;

// Bounded, so a value deeper than any file may hold is refused without walking all of it.
bool nestsWithin(const json::value& v, std::size_t levels) {
    const bool container = v.is_array() || v.is_object();
    if (!container) return true;
    // Only containers use up a level: with levels = 1, [1] passes and [[1]] does not.
    if (levels == 0) return false;
    if (const auto* a = v.if_array())
        return std::all_of(a->begin(), a->end(), [&](const json::value& e) { return nestsWithin(e, levels - 1); });
    const auto& o = v.get_object();
    return std::all_of(o.begin(), o.end(), [&](const json::key_value_pair& kv) { return nestsWithin(kv.value(), levels - 1); });
}

// Infinity and NaN have no JSON form. Integers, text, booleans and null pass through the default
// case.
bool allFinite(const json::value& v) {
    switch (v.kind()) {
    case json::kind::double_:
        return std::isfinite(v.get_double());
    case json::kind::array:
        return std::all_of(v.get_array().begin(), v.get_array().end(), allFinite);
    case json::kind::object:
        return std::all_of(v.get_object().begin(), v.get_object().end(),
                           [](const json::key_value_pair& kv) { return allFinite(kv.value()); });
    default:
        return true;
    }
}

// The result is a view into the argument, so it must not outlive that text.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A whole text that is a number ("12", "-3", "2.5", " 7 "), else nothing.
std::optional<double> numberInText(std::string_view text) {
    auto s = trimmed(text);
    // std::from_chars does not accept a leading plus sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // "12abc" stops at the a and is refused because the whole text must be used. "inf" and "nan"
    // do parse, which is why finiteness is checked as well.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

// Shared by the boolean, integer and double readers. Large integers lose digits in a double, so
// integerForKey handles integers before it comes here.
std::optional<double> asNumber(const json::value& v) {
    switch (v.kind()) {
    case json::kind::int64:
        return static_cast<double>(v.get_int64());
    case json::kind::uint64:
        return static_cast<double>(v.get_uint64());
    case json::kind::double_:
        return v.get_double();
    case json::kind::bool_:
        return v.get_bool() ? 1.0 : 0.0;
    case json::kind::string:
        return numberInText(v.get_string());
    default:
        return std::nullopt;
    }
}

// Converting a double that does not fit is undefined behaviour, so the limits are tested before
// the cast. The cast drops the fraction: -2.7 gives -2.
std::int64_t clampToInt64(double d) {
    if (!std::isfinite(d)) return 0;
    // 2^63 is exact as a double; anything at or past it does not fit.
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// The name becomes part of a file path, so separators are excluded, and the ban on a leading dot
// also excludes "..".
bool validSuiteName(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.size() > 200) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

}  // namespace

// Apart from the constant path, the fields below the two mutexes are guarded by mutex. writeMutex
// is held through the disk write, so readers and setters need not wait for it.
struct UserDefaults::State {
    explicit State(fs::path file) : path(std::move(file)) {}

    // The caller must hold mutex.
    void loadLocked();
    // Writes the newest values unless the file already holds them; answers whether this write (if
    // any) succeeded. One write at a time, each taking the values when it starts, so newest wins.
    bool writePending(bool makeFolder);

    const fs::path path;
    std::mutex writeMutex;  // taken before `mutex`
    std::mutex mutex;
    bool loaded = false;
    json::object values;
    std::optional<fs::path> setAside;
    // Set when an unreadable file could not be moved away: it is left untouched and nothing is written.
    bool writeBlocked = false;
    // The file is up to date when both counters are equal. With changes at 3 and written at 2, the
    // third change is still pending.
    std::uint64_t changes = 0;  // counts every change
    std::uint64_t written = 0;  // the change the file holds
    // True from posting a write until that write takes the values. Changes made in between are
    // covered by it.
    bool writeQueued = false;
    bool lastWriteFailed = false;
    bool folderMade = false;
};

namespace {

std::mutex& suitesMutex() {
    static std::mutex m;
    return m;
}

std::map<fs::path, std::shared_ptr<UserDefaults>>& suites() {
    static auto* stores = new std::map<fs::path, std::shared_ptr<UserDefaults>>();
    return *stores;
}

}  // namespace

// The reference stays valid because the map keeps its own shared pointer to the store.
UserDefaults& UserDefaults::standardUserDefaults() { return *suite(kStandardSuite); }

std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view name) {
    if (!validSuiteName(name)) throw std::invalid_argument("UserDefaults: bad suite name \"" + std::string(name) + "\"");
    // One store per file, so two readers of a suite never overwrite each other's changes. A new app
    // root (tests) gives new stores. The suites are never destroyed, so their pending writes go out at exit.
    const fs::path file = AppFolders::library() / "Preferences" / (std::string(name) + ".json");
    static std::once_flag exitHook;
    std::call_once(exitHook, [] { std::atexit(&UserDefaults::flushSuitesAtExit); });
    std::lock_guard lock(suitesMutex());
    auto& slot = suites()[file];
    // Looked up and created under one lock, so two threads asking for the same suite get the same
    // store.
    if (!slot) slot = std::make_shared<UserDefaults>(file, BackgroundExecutor::shared());
    return slot;
}

// Writes on the exiting thread instead of posting, so nothing depends on the executor still
// running tasks.
void UserDefaults::flushSuitesAtExit() {
    std::lock_guard lock(suitesMutex());
    for (auto& [file, store] : suites()) store->state_->writePending(true);
}

// path_ is declared before state_ and so initialized first. It must copy the argument, because
// state_ then moves it away.
UserDefaults::UserDefaults(fs::path file, ExecutorPtr writer)
    : path_(file), state_(std::make_shared<State>(std::move(file))), writer_(std::move(writer)) {}

// A queued write may still run afterwards through its own share of the state. If this write
// succeeded, it finds the counters equal and does nothing.
UserDefaults::~UserDefaults() { state_->writePending(true); }

// An empty handler brings back the default reporting.
void UserDefaults::setProblemHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(handlerMutex());
    handlerSlot() = std::move(handler);
}

void UserDefaults::State::loadLocked() {
    if (loaded) return;
    // Set before anything can fail, so the file is read at most once per store and a problem is
    // not reported on each access.
    loaded = true;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        // A failed check is not the same as a missing file. Writing could replace settings that
        // exist but cannot be seen, so it is blocked.
        if (ec) {
            writeBlocked = true;
            report("cannot check " + path.string() + ": " + ec.message() + "; nothing will be written");
        }
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) {
        // Unreadable now, maybe readable later: leave it alone.
        writeBlocked = true;
        report("cannot read " + path.string() + "; it is left as it is and nothing will be written");
        return;
    }
    boost::system::error_code jsonError;
    json::parse_options options;
    // Boost.JSON stops at a much lower depth by default. This limit must agree with the one in
    // setObject, or an accepted value could make the file unreadable on the next start.
    options.max_depth = kMaxFileDepth;
    json::value root = json::parse(text.str(), jsonError, {}, options);
    if (!jsonError && root.is_object()) {
        values = std::move(root.get_object());
        // A number beyond the double range reads as infinity, which no write may put back (the file
        // would no longer parse): such values are dropped here, as they are refused when set.
        std::string dropped;
        for (auto it = values.begin(); it != values.end();) {
            if (allFinite(it->value())) {
                ++it;
                continue;
            }
            dropped += (dropped.empty() ? "\"" : ", \"") + std::string(it->key()) + "\"";
            // erase returns the position to look at next, so the iterator advances by itself only
            // for values that stay. Dropping does not count as a change, so the file is rewritten
            // only after a later one.
            it = values.erase(it);
        }
        if (!dropped.empty()) report("dropped " + dropped + " from " + path.string() + ": a number in it is not finite");
        return;
    }
    // Moved aside rather than overwritten, so whatever it holds can still be recovered by hand.
    fs::path aside = path;
    aside += ".corrupt-" + std::to_string(static_cast<long long>(unixTime()));
    // Looks for a free name so that an earlier set-aside file is not replaced: first the plain
    // time suffix, then the same with "-1", "-2" and so on.
    for (int n = 1; fs::exists(aside, ec) && n < 1000; ++n) {
        aside = path;
        aside += ".corrupt-" + std::to_string(static_cast<long long>(unixTime())) + "-" + std::to_string(n);
    }
    fs::rename(path, aside, ec);
    if (ec) {
        writeBlocked = true;
        report("cannot read " + path.string() + " as settings and cannot move it aside (" + ec.message() +
               "); it is left as it is and nothing will be written");
        return;
    }
    // The values stay empty and the original path is free now, so the next change creates a new
    // file there.
    setAside = aside;
    report("settings file " + path.string() + " was unreadable (" +
           (jsonError ? jsonError.message() : std::string("not an object")) + "); moved to " + aside.string());
}

bool UserDefaults::State::writePending(bool makeFolder) {
    std::lock_guard writing(writeMutex);
    std::string text;
    std::uint64_t change = 0;
    {
        std::lock_guard lock(mutex);
        // Cleared under the same lock that takes the values. A change made after this point sees
        // false and posts another write, so none is left behind.
        writeQueued = false;
        // A store that was never loaded has nothing to save, and writing its empty object would
        // wipe the file.
        if (!loaded || written == changes) return true;
        if (writeBlocked) return false;
        text = json::serialize(values);
        change = changes;
    }
    std::error_code ec;
    // An error here is not examined. If the folder is really missing, the write below fails and is
    // reported.
    if (makeFolder) fs::create_directories(path.parent_path(), ec);
    ec = writeFileAtomically(path, text, 0600);
    {
        std::lock_guard lock(mutex);
        lastWriteFailed = bool(ec);
        // Only a successful write advances the counter, so failed values stay pending. If change 6
        // arrives while change 5 is being written, written becomes 5 and change 6 still counts as
        // pending.
        if (!ec) written = std::max(written, change);
    }
    if (ec) report("cannot write " + path.string() + ": " + ec.message());
    return !ec;
}

// Called with the mutex held and the values already altered. It unlocks before any disk work or
// posting; on the blocked path the caller's lock object releases the mutex.
bool UserDefaults::changedLocked(std::unique_lock<std::mutex>& lock) {
    auto& s = *state_;
    ++s.changes;
    if (s.writeBlocked) return false;
    if (!writer_) {
        // writePending takes writeMutex and then mutex, so holding mutex here would deadlock.
        lock.unlock();
        return s.writePending(true);
    }
    // Three quick changes post one write, which carries all three.
    const bool post = !s.writeQueued;
    s.writeQueued = true;
    const bool makeFolder = !s.folderMade;
    s.folderMade = true;
    const bool failing = s.lastWriteFailed;
    lock.unlock();
    // Making the folder is cheap and done once; the write and its flushes to disk are not.
    if (makeFolder) {
        std::error_code ec;
        fs::create_directories(path_.parent_path(), ec);
    }
    if (post) writer_->post([state = state_] { state->writePending(false); });
    // The new write has not necessarily run yet, so the answer reflects the last finished one.
    return !failing;
}

// Returns a copy made under the lock, so the caller's value is not affected by later changes.
std::optional<json::value> UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(state_->mutex);
    state_->loadLocked();
    if (auto* v = state_->values.if_contains(key)) return *v;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return std::nullopt;
    switch (v->kind()) {
    case json::kind::string:
        return std::string(v->get_string());
    case json::kind::int64:
        return std::to_string(v->get_int64());
    case json::kind::uint64:
        return std::to_string(v->get_uint64());
    case json::kind::bool_:
        return v->get_bool() ? "1" : "0";
    case json::kind::double_: {
        // Room enough for the shortest text that reads back as the same double, so 0.1 gives "0.1"
        // and 2.0 gives "2".
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v->get_double());
        if (ec != std::errc()) return std::nullopt;
        return std::string(buf, end);
    }
    default:
        return std::nullopt;
    }
}

std::optional<json::array> UserDefaults::arrayForKey(std::string_view key) const {
    auto v = objectForKey(key);
    // v is already a private copy, so moving out of it leaves the stored value intact.
    if (v && v->is_array()) return std::move(v->get_array());
    return std::nullopt;
}

std::optional<json::object> UserDefaults::dictionaryForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (v && v->is_object()) return std::move(v->get_object());
    return std::nullopt;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return false;
    if (v->is_string()) {
        std::string s(trimmed(v->get_string()));
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        if (s == "yes" || s == "true") return true;
    }
    // Text other than yes or true counts only as a number: "1" is true, while "0" and "no" are
    // false.
    auto n = asNumber(*v);
    return n && *n != 0;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return 0;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64())
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(v->get_uint64(), std::numeric_limits<std::int64_t>::max()));
    if (v->is_string()) {
        // Whole integers in text keep every digit (a double would round past 2^53).
        auto s = trimmed(v->get_string());
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        std::int64_t i = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
        // Text that is no whole 64-bit integer falls through to the double path: "2.5" gives 2,
        // and "9223372036854775808" is clamped to the largest value.
        if (ec == std::errc() && end == s.data() + s.size()) return i;
    }
    auto n = asNumber(*v);
    return n ? clampToInt64(*n) : 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return 0;
    return asNumber(*v).value_or(0.0);
}

// Copied under a single lock, so the values all belong to the same moment.
json::object UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(state_->mutex);
    state_->loadLocked();
    return state_->values;
}

// The checks run before the lock and the load, so a refused value leaves the store untouched.
// Setting an equal value again still counts as a change.
bool UserDefaults::setObject(const json::value& value, std::string_view key) {
    if (value.is_null()) return removeObjectForKey(key);
    if (!allFinite(value)) {
        report("refused a value for \"" + std::string(key) + "\": a number in it is not finite");
        return false;
    }
    // One level is reserved for the file's own object: 999 levels here make 1000 in the file.
    if (!nestsWithin(value, kMaxFileDepth - 1)) {
        report("refused a value for \"" + std::string(key) + "\": nested deeper than " +
               std::to_string(kMaxFileDepth - 1) + " levels");
        return false;
    }
    std::unique_lock lock(state_->mutex);
    state_->loadLocked();
    state_->values[key] = value;
    return changedLocked(lock);
}

bool UserDefaults::removeObjectForKey(std::string_view key) {
    std::unique_lock lock(state_->mutex);
    state_->loadLocked();
    // Removing an absent key is free when nothing is pending. With a write still pending, for
    // example after a failed one, it goes on and triggers another attempt.
    if (!state_->values.erase(key) && state_->written == state_->changes) return true;
    return changedLocked(lock);
}

bool UserDefaults::synchronize() {
    {
        std::lock_guard lock(state_->mutex);
        state_->loadLocked();
        // Tested here because writePending answers true when no change is pending, even for a
        // store that may not write.
        if (state_->writeBlocked) return false;
    }
    return state_->writePending(true);
}

std::optional<fs::path> UserDefaults::setAsidePath() const {
    std::lock_guard lock(state_->mutex);
    // The file is moved aside during loading, so the answer is known only after a load.
    state_->loadLocked();
    return state_->setAside;
}

}  // namespace qvt
