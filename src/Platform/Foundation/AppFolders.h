#pragma once

#include <filesystem>
#include <string>

namespace qvt {

// The app's folders, all under one root that the host or a test sets. The layout under the root
// mirrors a sandboxed app home, so relative paths such as "Library/Caches/QVTLiveUILogs" resolve
// against home().
class AppFolders {
public:
    // Default root: $XDG_DATA_HOME/QVTLiveUI, else ~/.local/share/QVTLiveUI.
    static std::filesystem::path defaultRoot();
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
};

}  // namespace qvt
