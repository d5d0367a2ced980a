#pragma once

// A download larger than the room left for it (NSURLErrorDomain): stopped, nothing of it kept.

#include <cstdint>

namespace qvt {

inline constexpr std::int64_t URLErrorDataLengthExceedsMaximum = -1103;

// The setting that caps one download's answer in bytes, below the space left on the disk of the
// downloads folder (environment QVT_DOWNLOAD_MAX_BYTES); unset or 0: the space left alone.
inline constexpr const char* kQVTDownloadMaxBytesSetting = "DOWNLOAD_MAX_BYTES";

}  // namespace qvt
