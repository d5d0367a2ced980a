#pragma once

#include <optional>
#include <string>

namespace qvt {

// A server-suggested file name made safe to store: its last path component (after "/" or "\"), refused
// (none) when that is empty, "." or "..", longer than 255 bytes, or holds a control character.
std::optional<std::string> safeDownloadFileName(const std::string& suggested);

}  // namespace qvt
