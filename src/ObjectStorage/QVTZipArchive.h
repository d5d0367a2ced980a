#pragma once

// Log archives: the files packed into one zip, each under its own name.

#include <filesystem>
#include <string>
#include <vector>

namespace qvt {

// Writes the files into a new zip at `zipPath` (owner-only, never an existing file), each under its
// file name (repeats get a "2-" prefix and so on). Unreadable files are skipped. False when the
// archive could not be written; a partly written archive is left for the caller to remove.
bool QVTZipFiles(const std::vector<std::string>& files, const std::filesystem::path& zipPath);

// A short random hex text for names that must not meet another run's.
std::string QVTUniqueHex();

}  // namespace qvt
