#pragma once

#include "LiveUI/Toolkit/Manager/QVTLiveUIURLConstants.h"
#include "Platform/Foundation/ResourceBundle.h"
#include "Platform/Foundation/StringsFile.h"
#include "Platform/Runtime/Clock.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qvt {

class XOLLogs;

class UserDefaults;

// The UI's store for the current class: the one-class-at-a-time flag with the moment it was last
// written, the teacher's id, the language table every on-screen text comes from, and the service
// addresses of the selected environment. One instance lives in the classroom context; the host façade
// may use the default instance. The flag, its stamp and the texts may be read from any thread.
class QVTLiveRoomManager {
public:
    // The user default that holds the host's UI language (a text, or a list whose first entry counts).
    static constexpr std::string_view kLanguageDefaultsKey = "ZRQVTAppLanguageManagerKey";
    static constexpr std::string_view kDefaultLanguage = "zh-Hans";
    static constexpr std::string_view kStringsTable = "QVTLocalizable";
    // The table of a language that has none of its own.
    static constexpr std::string_view kFallbackLanguage = "en";

    // `clock` stamps the in-class flag; `defaults` holds the host's language; `bundle` holds the
    // string tables (the framework's resources by default); a missing table or text is a line in
    // `logs` (none: no lines).
    QVTLiveRoomManager(ClockPtr clock, std::shared_ptr<UserDefaults> defaults,
                       ResourceBundle bundle = ResourceBundle::framework(), std::shared_ptr<XOLLogs> logs = nullptr);

    // The default instance for the host façade (beside the UI services' defaults): the process's
    // clock, the standard defaults and the framework's resources. Library code receives its manager.
    static const std::shared_ptr<QVTLiveRoomManager>& sharedInstance();

    // ---- The current class ----
    bool isInClass() const;
    // Also moves joinDate to now, whatever the value.
    void setIsInClass(bool inClass);
    // The clock's monotonic reading when the flag was last written; none before the first write.
    std::optional<TimeInterval> joinDate() const;
    std::string teacherId() const;
    void setTeacherId(std::string teacherId);
    unsigned otherDoodleCount() const;
    void setOtherDoodleCount(unsigned count);

    // ---- Service addresses (main thread) ----
    void setUseEnv(std::uint64_t hostEnv) { urls_.setUseEnv(hostEnv); }
    const QVTLiveUIURLConstants& urls() const { return urls_; }

    // ---- Texts ----
    // Loads the table of the current language, or of the nearest language that has one
    // (nearestLanguageWithTable); runs for every class, so a language change by the host shows at the
    // next class.
    QVTLiveRoomManager& loadCurrentLanguage();
    // Any Chinese ("zh", "zh-CN", "zh_TW", "zh-Hant") reads the "zh-Hans" table, anything else "en".
    static std::string nearestLanguageWithTable(std::string_view language);
    // The table as loaded; none before loading or without a table.
    std::optional<StringsTable> dict() const;
    void setDict(std::optional<StringsTable> dict);
    // The text for `key`: "没找到key=<key>" for a blank key, "字典尚未初始化" before a table is loaded
    // (or for an empty one), and the key itself (logged once per key) for a key the table lacks, so a
    // screen never shows an empty or "(null)" text.
    std::string getLanguageForKey(std::string_view key) const;
    // The table's own text for `key`; none for a key it lacks (no fallback).
    std::optional<std::string> textForKey(std::string_view key) const;
    // The host's language code: a text, or the first entry of a list, else "zh-Hans".
    std::string getLanguageString() const;
    bool isChineseEnv() const { return getLanguageString() == kDefaultLanguage; }

    const ClockPtr& clock() const { return clock_; }

private:
    const ClockPtr clock_;
    const std::shared_ptr<UserDefaults> defaults_;
    const ResourceBundle bundle_;
    const std::shared_ptr<XOLLogs> logs_;
    QVTLiveUIURLConstants urls_;

    mutable std::mutex mutex_;
    bool inClass_ = false;
    std::optional<TimeInterval> joinDate_;
    std::string teacherId_;
    unsigned otherDoodleCount_ = 0;
    std::optional<StringsTable> dict_;
    mutable std::set<std::string, std::less<>> missingLogged_;
};

using QVTLiveRoomManagerPtr = std::shared_ptr<QVTLiveRoomManager>;

}  // namespace qvt
