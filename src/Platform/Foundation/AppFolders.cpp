#include "Platform/Foundation/AppFolders.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

namespace qvt {

namespace fs = std::filesystem;

namespace {

std::mutex& rootMutex() {
    static std::mutex m;
    return m;
}

std::optional<fs::path>& rootSlot() {
    static auto* slot = new std::optional<fs::path>();
    return *slot;
}

}  // namespace

fs::path AppFolders::defaultRoot() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "QVTLiveUI";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/QVTLiveUI";
    return fs::temp_directory_path() / "QVTLiveUI";
}

void AppFolders::setRoot(const fs::path& root) {
    std::lock_guard lock(rootMutex());
    rootSlot() = root;
}

fs::path AppFolders::home() {
    std::lock_guard lock(rootMutex());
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
