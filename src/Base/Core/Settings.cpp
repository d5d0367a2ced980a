/*
 * Answers a setting from a process-wide table, then from the environment, then from the caller's
 * fallback. One mutex guards the table and is released before the environment is read.
 */
#include "Base/Core/Settings.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace qvt {

namespace {

std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}

std::unordered_map<std::string, std::string>& stored() {
    static auto* table = new std::unordered_map<std::string, std::string>();
    return *table;
}

}  // namespace

std::string Settings::value(const std::string& name, const std::string& fallback) {
    {
        std::lock_guard lock(settingsMutex());
        if (auto it = stored().find(name); it != stored().end()) return it->second;
    }
    // A variable set to the empty text counts as unset, whereas an empty text stored by set() is
    // answered as it stands.
    if (const char* env = std::getenv(("QVT_" + name).c_str()); env && *env) return env;
    return fallback;
}

void Settings::set(const std::string& name, std::string value) {
    std::lock_guard lock(settingsMutex());
    stored()[name] = std::move(value);
}

void Settings::reset(const std::string& name) {
    std::lock_guard lock(settingsMutex());
    stored().erase(name);
}

}  // namespace qvt
