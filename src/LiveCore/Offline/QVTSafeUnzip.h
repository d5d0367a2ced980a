#pragma once

// Unpacks a downloaded package. Entries come from a server: a name that is absolute, climbs out with
// "..", holds a backslash or NUL, or an entry that is a symbolic link fails the whole archive, and every
// file is written below the destination only.

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qvt {

struct QVTLiveEndpoints;

// Why a package was not unpacked; the description names the entry.
inline constexpr std::string_view kQVTUnzipErrorDomain = "com.qvt.error.unzip";
enum QVTUnzipErrorCode : std::int64_t {
    QVTUnzipNotAnArchive = 1,  // not a zip archive at all
    QVTUnzipDamaged = 2,       // an entry or the directory cannot be read, or its data fails its check
    QVTUnzipRefusedEntry = 3,  // an unsafe name, a link, or a path leaving the destination
    QVTUnzipOverLimit = 4,     // unpacked size or compression ratio past the limits
    QVTUnzipWriteFailed = 5,   // a folder or file could not be made, or the package not put in place
};

// How much a package may unpack to, counted from the bytes actually written (entry headers may lie).
struct QVTUnzipLimits {
    // Every entry together; the "UnzipMaxBytes" setting (2 GiB when unset).
    std::uint64_t maxTotalBytes = 0;
    // Unpacked bytes per archive byte, checked past the first MiB; the "UnzipMaxRatio" setting (200).
    double maxRatio = 0;
    // The limits of the endpoints' settings (the built-in ones without a setting source), lowered
    // to `freeBytes` when that is smaller.
    static QVTUnzipLimits fromSettings(const QVTLiveEndpoints& endpoints,
                                       std::optional<std::uint64_t> freeBytes = std::nullopt);
    // 2 GiB and 200, lowered to `freeBytes` when that is smaller.
    static QVTUnzipLimits builtIn(std::optional<std::uint64_t> freeBytes = std::nullopt);
};

inline constexpr QVTSettingText kQVTUnzipMaxBytes{"UnzipMaxBytes", "2147483648"};
inline constexpr QVTSettingText kQVTUnzipMaxRatio{"UnzipMaxRatio", "200"};

// Unpacks into a fresh folder beside `destination` and, when every entry was good and the package
// stayed within `limits`, puts it in place of `destination` (an earlier copy is replaced). On failure
// `destination` is left as it was.
Result<void> qvtSafeUnzip(const std::filesystem::path& zipFile, const std::filesystem::path& destination,
                          const QVTUnzipLimits& limits = QVTUnzipLimits::builtIn());

// Whether an entry name may be unpacked (relative, no "..", no backslash, no NUL, not empty).
bool qvtIsSafeEntryName(const std::string& name);

}  // namespace qvt
