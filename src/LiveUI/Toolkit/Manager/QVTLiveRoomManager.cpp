/*
 * Keeps the classroom's shared state and looks up interface texts in the string table of the
 * current language. loadCurrentLanguage() takes the language from the defaults and installs its
 * table, or setDict() supplies one directly; until then lookups find no table. Changeable members
 * are read and written under `mutex_`, while the clock, defaults, bundle and log are set at
 * construction and used without it. Getters return copies, so callers hold nothing that another
 * thread could change.
 */
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"

#include "Base/Logging/Log.h"
#include "Platform/Foundation/UserDefaults.h"

#include <boost/json.hpp>

namespace qvt {

QVTLiveRoomManager::QVTLiveRoomManager(ClockPtr clock, std::shared_ptr<UserDefaults> defaults, ResourceBundle bundle,
                                       std::shared_ptr<XOLLogs> logs)
    : clock_(std::move(clock)), defaults_(std::move(defaults)), bundle_(std::move(bundle)), logs_(std::move(logs)) {}

bool QVTLiveRoomManager::isInClass() const {
    std::lock_guard lock(mutex_);
    return inClass_;
}

void QVTLiveRoomManager::setIsInClass(bool inClass) {
    // The clock is read before locking, so the mutex is not held during a call into another
    // object.
    const TimeInterval now = clock_->now();
    std::lock_guard lock(mutex_);
    inClass_ = inClass;
    // The time is stamped on each call, whichever value is passed and even if it did not change.
    joinDate_ = now;
}

std::optional<TimeInterval> QVTLiveRoomManager::joinDate() const {
    std::lock_guard lock(mutex_);
    return joinDate_;
}

std::string QVTLiveRoomManager::teacherId() const {
    std::lock_guard lock(mutex_);
    return teacherId_;
}

void QVTLiveRoomManager::setTeacherId(std::string teacherId) {
    std::lock_guard lock(mutex_);
    teacherId_ = std::move(teacherId);
}

unsigned QVTLiveRoomManager::otherDoodleCount() const {
    std::lock_guard lock(mutex_);
    return otherDoodleCount_;
}

void QVTLiveRoomManager::setOtherDoodleCount(unsigned count) {
    std::lock_guard lock(mutex_);
    otherDoodleCount_ = count;
}

std::string QVTLiveRoomManager::getLanguageString() const {
    if (!defaults_) return std::string(kDefaultLanguage);
    const auto value = defaults_->objectForKey(kLanguageDefaultsKey);
    // The stored value may be one string or a list in which the first entry counts. An absent
    // value, an empty list or a first entry that is not a string gives the default language.
    if (value && value->is_string()) return std::string(value->as_string());
    if (value && value->is_array()) {
        const auto& list = value->as_array();
        if (!list.empty() && list.front().is_string()) return std::string(list.front().as_string());
    }
    return std::string(kDefaultLanguage);
}

QVTLiveRoomManager& QVTLiveRoomManager::loadCurrentLanguage() {
    const std::string language = getLanguageString();
    // Tables are fetched without the lock, which is taken only to swap in the result, so lookups
    // on other threads go on with the old table meanwhile.
    auto table = bundle_.stringsTable(kStringsTable, language);
    if (!table) {
        // A language without its own table ("zh-CN", "en-US") reads the nearest one.
        const std::string nearest = nearestLanguageWithTable(language);
        table = bundle_.stringsTable(kStringsTable, nearest);
        if (logs_) QVT_LOG_INFO(logs_, "no string table for language {}: {} instead", language, nearest);
        if (!table && logs_) QVT_LOG_ERROR(logs_, "no string table for language {}", nearest);
    }
    std::lock_guard lock(mutex_);
    // If the nearest language had no table either, this stores none and the previous language's
    // texts are gone; getLanguageForKey() is then given an empty table to search.
    dict_ = std::move(table);
    // A key missing from the old table may be missing from the new one too, and should be logged
    // again for it.
    missingLogged_.clear();
    return *this;
}

// "zh", "zh-CN" and "ZH_tw" give the default language. "zho" does not, because a third character
// must be a separator; it gives the fallback, as "en-US" does.
std::string QVTLiveRoomManager::nearestLanguageWithTable(std::string_view language) {
    const bool chinese = language.size() >= 2 && (language[0] == 'z' || language[0] == 'Z') &&
                         (language[1] == 'h' || language[1] == 'H') &&
                         (language.size() == 2 || language[2] == '-' || language[2] == '_');
    return chinese ? std::string(kDefaultLanguage) : std::string(kFallbackLanguage);
}

std::optional<StringsTable> QVTLiveRoomManager::dict() const {
    std::lock_guard lock(mutex_);
    return dict_;
}

void QVTLiveRoomManager::setDict(std::optional<StringsTable> dict) {
    std::lock_guard lock(mutex_);
    dict_ = std::move(dict);
    missingLogged_.clear();
}

// A quiet lookup: no table and an unknown key both give none, and nothing is logged, unlike
// getLanguageForKey().
std::optional<std::string> QVTLiveRoomManager::textForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (!dict_) return std::nullopt;
    const auto it = dict_->find(key);
    if (it == dict_->end()) return std::nullopt;
    return it->second;
}

std::string QVTLiveRoomManager::getLanguageForKey(std::string_view key) const {
    std::optional<std::string> text;
    bool firstMiss = false;
    {
        std::lock_guard lock(mutex_);
        text = localizedTextForKey(dict_, std::string(key));
        // emplace() reports true only for a key not yet in the set, so a label redrawn many times
        // logs its missing text once per table.
        if (!text) firstMiss = missingLogged_.emplace(key).second;
    }
    if (text) return *text;
    // Logged after the lock is released, so a slow log does not hold up other threads. The key
    // itself is returned so that the caller still has something to show.
    if (firstMiss && logs_) QVT_LOG_ERROR(logs_, "no text for key {}", key);
    return std::string(key);
}

}  // namespace qvt
