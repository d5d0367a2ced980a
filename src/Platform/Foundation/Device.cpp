/*
 * Keeps one process-wide record of device facts behind a mutex. The record is filled from
 * defaults() on the first read, or the first after reset(), and stays as it is until set() or
 * reset(). The single-fact readers go through current(), which hands out a copy, and DeviceScope
 * swaps the record for a while using the same calls.
 */
#include "Platform/Foundation/Device.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace qvt {

namespace {

std::mutex& deviceMutex() {
    static std::mutex m;
    return m;
}

// Empty means not yet stated. Callers hold deviceMutex() while they use the reference.
std::optional<DeviceFacts>& deviceSlot() {
    static auto* slot = new std::optional<DeviceFacts>();
    return *slot;
}

// "6.1.0-18-amd64" -> "6.1.0": the part a version comparison can read.
std::string numericRelease(const std::string& release) {
    std::size_t end = 0;
    while (end < release.size() && ((release[end] >= '0' && release[end] <= '9') || release[end] == '.')) ++end;
    while (end > 0 && release[end - 1] == '.') --end;
    return release.substr(0, end);
}

// The caller holds deviceMutex(). As defaults() runs under that lock, it must not call current(),
// set() or reset(), which would lock it again.
DeviceFacts currentLocked() {
    if (!deviceSlot()) deviceSlot() = Device::defaults();
    return *deviceSlot();
}

}  // namespace

DeviceFacts Device::defaults() {
    DeviceFacts facts;
    facts.systemName = "Linux";
    struct utsname names {};
    if (::uname(&names) == 0) {
        facts.modelIdentifier = names.machine;
        facts.systemVersion = numericRelease(names.release);
    }
    // Reached when uname fails or the release does not begin with a number; the version then reads
    // "0".
    if (facts.systemVersion.empty()) facts.systemVersion.assign(1, '0');
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        facts.preferredLanguage = languageTagFromLocale(value);
        // A value such as ":en" has an empty first entry and gives no tag, so the next variable is
        // tried.
        if (!facts.preferredLanguage.empty()) break;
    }
    if (facts.preferredLanguage.empty()) facts.preferredLanguage = "en";
    return facts;
}

std::string Device::languageTagFromLocale(std::string_view locale) {
    locale = locale.substr(0, locale.find(':'));
    locale = locale.substr(0, locale.find('.'));
    locale = locale.substr(0, locale.find('@'));
    if (locale.empty()) return {};
    // Tested after the cuts, so "C.UTF-8" counts as "C" too.
    if (locale == "C" || locale == "POSIX") return "en";
    std::string tag(locale);
    for (auto& c : tag)
        if (c == '_') c = '-';
    return tag;
}

DeviceFacts Device::current() {
    std::lock_guard lock(deviceMutex());
    return currentLocked();
}

void Device::set(DeviceFacts facts) {
    std::lock_guard lock(deviceMutex());
    deviceSlot() = std::move(facts);
}

void Device::reset() {
    std::lock_guard lock(deviceMutex());
    deviceSlot().reset();
}

// Each of these takes its own copy, so two calls may straddle a set(). Code that needs facts that
// agree should call current() once.
DeviceIdiom Device::idiom() { return current().idiom; }
bool Device::isPad() { return idiom() == DeviceIdiom::Pad; }
std::string Device::modelIdentifier() { return current().modelIdentifier; }
std::string Device::systemVersion() { return current().systemVersion; }
DeviceScreenSize Device::screenSize() { return current().screenSize; }
DeviceInsets Device::safeAreaInsets() { return current().safeAreaInsets; }

// The old facts are saved in the initialiser, before the body replaces them. Nested scopes must
// end in reverse order, or an outer one's facts are put back too early.
DeviceScope::DeviceScope(DeviceFacts facts) : previous_(Device::current()) { Device::set(std::move(facts)); }

DeviceScope::~DeviceScope() { Device::set(std::move(previous_)); }

}  // namespace qvt
