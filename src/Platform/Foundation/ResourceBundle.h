#pragma once

#include "Platform/Foundation/StringsFile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// A folder of resources laid out like a built bundle: files at the top (pictures and sounds may also sit
// in "images/" and "sounds/"), per-language files in "<language>.lproj/" and sub-bundles "<name>.bundle/".
class ResourceBundle {
public:
    ResourceBundle() = default;
    explicit ResourceBundle(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The library's own resources: $QVT_RESOURCE_DIR when set, else the resources folder of the source
    // tree the library was built from; setFrameworkFolder replaces it (an empty path restores that).
    static ResourceBundle framework();
    static void setFrameworkFolder(const std::filesystem::path& folder);

    const std::filesystem::path& folder() const { return folder_; }

    // The file "<name>.<type>" (just "<name>" for an empty type). Without a localization: at the top, then
    // in "images/" and "sounds/"; with one: only in "<localization>.lproj/", so a language without its own
    // file finds none. Names or localizations with a path separator, "." or ".." find nothing.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type,
                                                         std::optional<std::string_view> localization = std::nullopt) const;
    // The languages that have an ".lproj" folder, sorted.
    std::vector<std::string> localizations() const;
    // The strings table "<table>.strings" of a language; none when the language has no such file or it
    // does not parse.
    std::optional<StringsTable> stringsTable(std::string_view table, std::string_view localization) const;
    // The sub-bundle "<name>.bundle", if it exists.
    std::optional<ResourceBundle> subBundle(std::string_view name) const;

private:
    std::filesystem::path folder_;
};

// Texts of the user interface by key from a loaded table, with the answers the screens rely on: a blank
// key (missing, or only spaces and tabs) gives "没找到key=<key>", a missing or empty table gives
// "字典尚未初始化", a key the table lacks gives nothing (not the key).
std::optional<std::string> localizedTextForKey(const std::optional<StringsTable>& table,
                                               const std::optional<std::string>& key);

}  // namespace qvt
