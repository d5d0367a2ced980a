/*
 * Finds resource files inside a bundle folder and reads localized strings from them. framework()
 * chooses the main folder, pathForResource() maps a name, type and localization to an existing
 * file, and stringsTable() builds on that lookup. Names must be single path components, which
 * keeps a lookup from climbing out of the folder by its name. What is absent comes back as
 * nothing, not as an exception.
 */
#include "Platform/Foundation/ResourceBundle.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#ifndef QVT_RESOURCE_DIR
// Used when the build defines no folder; being relative, it depends on the working directory.
#define QVT_RESOURCE_DIR "resources"
#endif

namespace qvt {

namespace fs = std::filesystem;

namespace {

std::mutex& folderMutex() {
    static std::mutex m;
    return m;
}

// Callers hold folderMutex() while using the reference. An empty path means no override.
fs::path& frameworkOverride() {
    static auto* p = new fs::path();
    return *p;
}

// One plain path component: no separators, not "." or "..", not empty.
bool plainName(std::string_view s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
           s.find('\\') == std::string_view::npos && s.find('\0') == std::string_view::npos;
}

std::optional<fs::path> existingFile(const fs::path& p) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
    return std::nullopt;
}

}  // namespace

// The override wins, then the environment variable if it is not empty, then the folder built in.
ResourceBundle ResourceBundle::framework() {
    {
        std::lock_guard lock(folderMutex());
        if (!frameworkOverride().empty()) return ResourceBundle(frameworkOverride());
    }
    if (const char* env = std::getenv("QVT_RESOURCE_DIR"); env != nullptr && *env != '\0') return ResourceBundle(env);
    return ResourceBundle(QVT_RESOURCE_DIR);
}

// An empty folder takes the override away again.
void ResourceBundle::setFrameworkFolder(const fs::path& folder) {
    std::lock_guard lock(folderMutex());
    frameworkOverride() = folder;
}

// With a localization only its own folder is searched: "Main", "strings", "en" gives
// en.lproj/Main.strings, with no fallback to an unlocalized file. An empty type leaves the name as
// it is, so it may carry its own extension.
std::optional<fs::path> ResourceBundle::pathForResource(std::string_view name, std::string_view type,
                                                        std::optional<std::string_view> localization) const {
    if (folder_.empty() || !plainName(name)) return std::nullopt;
    std::string file(name);
    if (!type.empty()) {
        if (!plainName(type)) return std::nullopt;
        file += '.';
        file += type;
    }
    if (localization) {
        if (!plainName(*localization)) return std::nullopt;
        return existingFile(folder_ / (std::string(*localization) + ".lproj") / file);
    }
    // The empty entry is the bundle folder itself. The first hit wins, so a file there hides one
    // of the same name in images or sounds.
    for (const char* sub : {"", "images", "sounds"}) {
        if (auto found = existingFile(folder_ / sub / file)) return found;
    }
    return std::nullopt;
}

std::vector<std::string> ResourceBundle::localizations() const {
    std::vector<std::string> out;
    std::error_code ec;
    // A folder that cannot be opened sets ec at once, and the list stays empty.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && it->path().extension() == ".lproj") out.push_back(it->path().stem().string());
    }
    // Directory order is unspecified; sorting makes the answer repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<StringsTable> ResourceBundle::stringsTable(std::string_view table, std::string_view localization) const {
    const auto path = pathForResource(table, "strings", localization);
    if (!path) return std::nullopt;
    return readStringsFile(*path);
}

// "Extra" stands for the folder Extra.bundle, which must already exist.
std::optional<ResourceBundle> ResourceBundle::subBundle(std::string_view name) const {
    if (folder_.empty() || !plainName(name)) return std::nullopt;
    const fs::path p = folder_ / (std::string(name) + ".bundle");
    std::error_code ec;
    if (!fs::is_directory(p, ec)) return std::nullopt;
    return ResourceBundle(p);
}

// Only a key absent from a filled table gives nothing. A blank key or an empty table gives a
// diagnostic text that the caller receives like any translation. The key is judged first, so a
// missing key gives "没找到key=(null)" even without a table.
std::optional<std::string> localizedTextForKey(const std::optional<StringsTable>& table,
                                               const std::optional<std::string>& key) {
    const bool blank = !key || key->find_first_not_of(" \t") == std::string::npos;
    if (blank) return "没找到key=" + (key ? *key : std::string("(null)"));
    if (!table || table->empty()) return std::string("字典尚未初始化");
    if (auto it = table->find(*key); it != table->end()) return it->second;
    return std::nullopt;
}

}  // namespace qvt
