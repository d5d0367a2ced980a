/*
 * Unpacks a zip archive through minizip into a staging folder beside the destination, then renames
 * that folder into place. qvtSafeUnzip opens the archive and hands it to unpack, which checks each
 * entry's name, link status and target path before writing, and counts the bytes written against
 * the limits. A failure at an entry ends the whole run with an error code and a reason, and
 * qvtSafeUnzip then deletes the staging folder. The limits come from the endpoints' settings or
 * from fixed values, and either can be lowered to the free space the caller passes.
 */
#include "LiveCore/Offline/QVTSafeUnzip.h"

#include "LiveCore/QVTLiveServices.h"


#include <unzip.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

namespace qvt {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kHostUnix = 3;

// Closes the handle on every return path of qvtSafeUnzip. The handle is null when the archive
// could not be opened, which the caller must check before use.
struct Archive {
    explicit Archive(const fs::path& path) : handle(unzOpen64(path.c_str())) {}
    ~Archive() {
        if (handle) unzClose(handle);
    }
    unzFile handle;
};

// The counter keeps names apart within the process, the random number across processes, so
// parallel runs for one destination get separate staging folders.
std::string freshSuffix() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    return std::to_string(rd()) + "-" + std::to_string(++counter);
}

// Compares path text only and never reads the disk, so links are not resolved. With root /c/s, the
// path /c/s/a/b gives a/b and passes, while /c/x gives ../x and is refused.
bool under(const fs::path& root, const fs::path& path) {
    const auto rel = path.lexically_normal().lexically_relative(root.lexically_normal());
    return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

QVTError failure(QVTUnzipErrorCode code, std::string why) { return errorWithReason(kQVTUnzipErrorDomain, code, std::move(why)); }

constexpr std::uint64_t kRatioFreeBytes = 1 << 20;

// The byte count runs across all entries, so many small files reach the limits just as one large
// file does. An early return leaves partial files in the stage for the caller to remove.
Result<void> unpack(unzFile zip, const fs::path& stage, const QVTUnzipLimits& limits, std::uint64_t archiveBytes) {
    int status = unzGoToFirstFile(zip);
    if (status == UNZ_END_OF_LIST_OF_FILE) return Result<void>::success();
    std::vector<char> buffer(1 << 16);
    std::uint64_t written = 0;
    while (status == UNZ_OK) {
        unz_file_info64 info{};
        std::vector<char> nameBuffer(4096, '\0');
        if (unzGetCurrentFileInfo64(zip, &info, nameBuffer.data(), nameBuffer.size() - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            return failure(QVTUnzipDamaged, "unreadable entry");
        // At most 4095 name bytes are fetched, but size_filename holds the full length, so a cut
        // name is refused here instead of being unpacked under a shortened one.
        if (info.size_filename >= nameBuffer.size()) return failure(QVTUnzipRefusedEntry, "entry name too long");
        // Built from the stored length, not up to the first NUL, so that a NUL inside the name
        // still reaches the name check.
        const std::string name(nameBuffer.data(), info.size_filename);
        if (!qvtIsSafeEntryName(name)) return failure(QVTUnzipRefusedEntry, "refused entry name");
        // The high byte of the version field names the system that made the entry. Only for Unix
        // do the upper 16 bits of the attributes hold a file mode: 0xA1FF0000 gives 0xA1FF, a
        // link.
        const unsigned host = (info.version >> 8) & 0xFF;
        const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
        if (host == kHostUnix && S_ISLNK(mode)) return failure(QVTUnzipRefusedEntry, "refused link entry " + name);
        const fs::path target = (stage / name).lexically_normal();
        if (!under(stage, target) && target != stage) return failure(QVTUnzipRefusedEntry, "entry outside the destination " + name);
        std::error_code ec;
        if (name.back() == '/') {
            fs::create_directories(target, ec);
            if (ec) return failure(QVTUnzipWriteFailed, "cannot make folder " + name);
        } else {
            // An archive may list a file without listing its folder first.
            fs::create_directories(target.parent_path(), ec);
            if (ec) return failure(QVTUnzipWriteFailed, "cannot make folder for " + name);
            // Nothing in the fresh folder is a link (link entries are refused), so this stays inside it.
            if (fs::is_symlink(fs::symlink_status(target, ec))) return failure(QVTUnzipRefusedEntry, "link in the way of " + name);
            if (unzOpenCurrentFile(zip) != UNZ_OK) return failure(QVTUnzipDamaged, "cannot open entry " + name);
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            int read = 0;
            while (out && (read = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
                written += static_cast<std::uint64_t>(read);
                // Checked before the write, so the piece that crosses the limit never reaches the
                // disk.
                if (written > limits.maxTotalBytes) {
                    unzCloseCurrentFile(zip);
                    return failure(QVTUnzipOverLimit, "unpacked size over the limit at " + name);
                }
                // At ratio 200, a 10,000-byte archive may unpack to 2,000,000 bytes. An archive
                // size of 0, passed when it could not be read, counts as 1, so anything past the
                // first MiB is then refused.
                if (written > kRatioFreeBytes &&
                    static_cast<double>(written) > limits.maxRatio * static_cast<double>(std::max<std::uint64_t>(archiveBytes, 1))) {
                    unzCloseCurrentFile(zip);
                    return failure(QVTUnzipOverLimit, "compression ratio over the limit at " + name);
                }
                out.write(buffer.data(), read);
            }
            const int closed = unzCloseCurrentFile(zip);  // checks the CRC
            if (!out || read < 0 || closed != UNZ_OK) return failure(QVTUnzipDamaged, "bad data in " + name);
        }
        status = unzGoToNextFile(zip);
    }
    if (status != UNZ_END_OF_LIST_OF_FILE) return failure(QVTUnzipDamaged, "damaged archive");
    return Result<void>::success();
}

}  // namespace

bool qvtIsSafeEntryName(const std::string& name) {
    if (name.empty() || name.size() > 1024) return false;
    if (name.front() == '/') return false;
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return false;
    // Every part between slashes: never "..", never a control character.
    std::size_t start = 0;
    // After a trailing slash, start equals the size and the last part is empty, which passes;
    // folder entries such as "a/" depend on this.
    while (start <= name.size()) {
        const auto end = name.find('/', start);
        const auto part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return false;
        // Unsigned matters: where char is signed, UTF-8 bytes from 0x80 up would be negative and
        // be refused as control characters.
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7F) return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

QVTUnzipLimits QVTUnzipLimits::fromSettings(const QVTLiveEndpoints& endpoints, std::optional<std::uint64_t> freeBytes) {
    if (!endpoints.setting) return builtIn(freeBytes);
    QVTUnzipLimits limits;
    const auto bytes = std::strtoull(endpoints.setting(kQVTUnzipMaxBytes).c_str(), nullptr, 10);
    // Text that is no number parses as 0 and falls back to 2 GiB.
    limits.maxTotalBytes = bytes > 0 ? bytes : 2147483648ull;
    if (freeBytes) limits.maxTotalBytes = std::min(limits.maxTotalBytes, *freeBytes);
    const double ratio = std::strtod(endpoints.setting(kQVTUnzipMaxRatio).c_str(), nullptr);
    // A ratio below 1, such as 0.5 or unreadable text, becomes 200.
    limits.maxRatio = ratio >= 1 ? ratio : 200;
    return limits;
}

QVTUnzipLimits QVTUnzipLimits::builtIn(std::optional<std::uint64_t> freeBytes) {
    QVTUnzipLimits limits;
    limits.maxTotalBytes = 2147483648ull;
    if (freeBytes) limits.maxTotalBytes = std::min(limits.maxTotalBytes, *freeBytes);
    limits.maxRatio = 200;
    return limits;
}

Result<void> qvtSafeUnzip(const fs::path& zipFile, const fs::path& destination, const QVTUnzipLimits& limits) {
    Archive archive(zipFile);
    if (!archive.handle) return failure(QVTUnzipNotAnArchive, "not a zip archive");
    const fs::path dest = destination.lexically_normal();
    // For /cache/pkg the stage is /cache/.pkg.unzip- plus the suffix. Sharing the parent folder
    // lets the final rename move the folder without copying files.
    const fs::path stage = dest.parent_path() / ("." + dest.filename().string() + ".unzip-" + freshSuffix());
    std::error_code ec;
    fs::create_directories(stage, ec);
    if (ec) return failure(QVTUnzipWriteFailed, "cannot make " + stage.string());
    const auto archiveBytes = fs::file_size(zipFile, ec);
    auto result = unpack(archive.handle, stage, limits, ec ? 0 : archiveBytes);
    if (result) {
        // A link at the destination is removed itself, leaving what it points to alone. The old
        // copy has to go first because a folder cannot be renamed onto one that still has content.
        if (fs::is_symlink(fs::symlink_status(dest, ec))) fs::remove(dest, ec);
        else fs::remove_all(dest, ec);
        fs::rename(stage, dest, ec);
        if (ec) result = failure(QVTUnzipWriteFailed, "cannot put the package in place");
    }
    // Covers both a failed unpack and a failed rename; after a successful rename the stage no
    // longer exists.
    if (!result) fs::remove_all(stage, ec);
    return result;
}

}  // namespace qvt
