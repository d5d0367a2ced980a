/*
 * Keeps one root folder in a mutex-guarded slot and builds every other path from it by appending
 * names. setRoot() fills or replaces the slot; home() fills it from the environment or the user
 * database when it is still empty. Paths are handed out as copies, so a later setRoot() changes
 * only those asked for afterwards. Asking for a path creates nothing on disk; ensure() and
 * ensurePrivate() do that.
 */
#include "Platform/Foundation/AppFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace qvt {

namespace fs = std::filesystem;

namespace {

std::mutex& rootMutex() {
    static std::mutex m;
    return m;
}

// Never deleted, so code running during static destruction can still ask for a path. Callers must
// hold rootMutex().
std::optional<fs::path>& rootSlot() {
    static auto* slot = new std::optional<fs::path>();
    return *slot;
}

}  // namespace

fs::path AppFolders::defaultRootFrom(const char* xdgDataHome, const char* home, const char* accountHome) {
    // Relative values are invalid under the XDG rules and are ignored.
    const auto usable = [](const char* v) { return v && *v && fs::path(v).is_absolute(); };
    // With XDG_DATA_HOME "data" and HOME "/home/u", the relative value is passed over and the root
    // is /home/u/.local/share/QVTLiveUI.
    if (usable(xdgDataHome)) return fs::path(xdgDataHome) / "QVTLiveUI";
    if (usable(home)) return fs::path(home) / ".local/share/QVTLiveUI";
    if (usable(accountHome) && fs::path(accountHome) != "/") return fs::path(accountHome) / ".local/share/QVTLiveUI";
    throw std::runtime_error(
        "QVTLiveUI: no per-user folder for the library's files (neither XDG_DATA_HOME nor HOME is set, and the "
        "account has no home folder); set HOME or XDG_DATA_HOME, or call AppFolders::setRoot");
}

fs::path AppFolders::defaultRoot() {
    const char* accountHome = nullptr;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with `found` null, hence both tests. pw_dir points into
    // `buffer`, which must outlive the call below.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        accountHome = found->pw_dir;
    }
    return defaultRootFrom(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), accountHome);
}

void AppFolders::setRoot(const fs::path& root) {
    std::lock_guard lock(rootMutex());
    rootSlot() = root;
}

fs::path AppFolders::home() {
    std::lock_guard lock(rootMutex());
    // If defaultRoot() throws, the slot stays empty and the next call tries again.
    if (!rootSlot()) rootSlot() = defaultRoot();
    return *rootSlot();
}

fs::path AppFolders::library() { return home() / "Library"; }
fs::path AppFolders::caches() { return library() / "Caches"; }
fs::path AppFolders::documents() { return home() / "Documents"; }
fs::path AppFolders::temporary() { return home() / "tmp"; }
fs::path AppFolders::inHome(const std::string& relative) { return home() / relative; }

bool AppFolders::ensure(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

}  // namespace qvt

namespace qvt {

bool AppFolders::ensurePrivate(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (fs::is_directory(partial, ec)) continue;
        // EEXIST means somebody else made this level since the check above; the final
        // is_directory() still rejects a plain file there.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return fs::is_directory(folder, ec);
}

}  // namespace qvt
