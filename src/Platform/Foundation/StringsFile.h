#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

// A strings table: text by key, as a ".strings" file holds it ("key" = "value"; with C comments).
using StringsTable = std::map<std::string, std::string, std::less<>>;

struct StringsParseResult {
    std::optional<StringsTable> table;  // none when the text is not a valid strings file
    std::string error;                  // why, with the line number
    std::size_t line = 0;
};

// Reads the text of a strings file: UTF-8 (with or without a byte-order mark) or UTF-16 with a
// byte-order mark. Keys and values are quoted ("\"", "\\", "\n", "\t", "\r", "\U00e9" escapes) or bare
// words; a key without value ("key";) maps to itself; a later key replaces an earlier one. Anything
// else is an error, and nothing of a bad file is kept.
StringsParseResult parseStringsFile(std::string_view bytes);
// The same for a file; none when it cannot be read or does not parse.
std::optional<StringsTable> readStringsFile(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace qvt
