#pragma once

// Unpacks a downloaded package. Entries come from a server: a name that is absolute, climbs out with
// "..", holds a backslash or NUL, or an entry that is a symbolic link fails the whole archive, and every
// file is written below the destination only.

#include <filesystem>
#include <string>

namespace qvt {

struct QVTUnzipResult {
    bool ok = false;
    std::string error;  // why it failed
};

// Unpacks into a fresh folder beside `destination` and, when every entry was good, puts it in place of
// `destination` (an earlier copy is replaced). On failure `destination` is left as it was.
QVTUnzipResult qvtSafeUnzip(const std::filesystem::path& zipFile, const std::filesystem::path& destination);

// Whether an entry name may be unpacked (relative, no "..", no backslash, no NUL, not empty).
bool qvtIsSafeEntryName(const std::string& name);

}  // namespace qvt
