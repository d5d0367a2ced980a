#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace qvt {

// Replaces `file` with `contents` so that a reader (or a crash) sees either the old file or the new
// one, never a part: the bytes go to a new temporary beside it (created with `mode`, exactly), are
// flushed to disk and renamed over it; the folder must exist. Answers the first failure; on failure the
// old file is untouched and the temporary is gone.
std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view contents, mode_t mode);

}  // namespace qvt
