#pragma once

#include <filesystem>
#include <string>

namespace qvt {

// The app's folders, all under one root that the host or a test sets. The layout under the root
// mirrors a sandboxed app home, so relative paths such as "Library/Caches/QVTLiveUILogs" resolve
// against home().
class AppFolders {
public:
    // Default root, after the XDG base-directory rules: $XDG_DATA_HOME/QVTLiveUI when that is an
    // absolute path, else $HOME/.local/share/QVTLiveUI, else the same under the account's home folder
    // from the user database. Never a shared folder: throws std::runtime_error when no per-user folder
    // can be found (the host then calls setRoot).
    static std::filesystem::path defaultRoot();
    // The same rule over given values (null or empty for unset).
    static std::filesystem::path defaultRootFrom(const char* xdgDataHome, const char* home, const char* accountHome);
    static void setRoot(const std::filesystem::path& root);

    static std::filesystem::path home();
    static std::filesystem::path library();    // home/Library
    static std::filesystem::path caches();     // home/Library/Caches
    static std::filesystem::path documents();  // home/Documents
    static std::filesystem::path temporary();  // home/tmp
    // home / relative, for paths written relative to the home folder.
    static std::filesystem::path inHome(const std::string& relative);
    // Creates the folder (and its parents) if missing; answers whether it exists afterwards.
    static bool ensure(const std::filesystem::path& folder);
    // The same, but folders it makes are the owner's only (0700); existing folders keep their mode.
    static bool ensurePrivate(const std::filesystem::path& folder);
};

}  // namespace qvt
