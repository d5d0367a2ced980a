/*
 * Gives the offline store's tests their files, archives and cache folder. Free functions write and
 * read raw bytes, encode base64, make repeatable random data and build zip archives. The fixture
 * adds a temporary directory with a cache folder inside it, and can place media files there whose
 * recorded size is chosen by the test.
 */
#pragma once

#include "LiveCore/Offline/QVTResourceCache.h"
#include "support/TestSupport.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qvt::testing {

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    // An output stream does not create missing directories, so they have to exist first.
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and can be read as soon as the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readAll(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string base64(const std::string& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Going through unsigned char keeps bytes above 127 from being sign-extended into the
        // other bits. "Man" packs to 0x4D616E and comes out as "TWFu".
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(table[(v >> s) & 63]);
    }
    // One or two bytes are left over: "M" gives "TQ==" and "Ma" gives "TWE=".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(table[(v >> 18) & 63]);
        out.push_back(table[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

inline std::string randomBytes(std::size_t size, unsigned seed) {
    // The standard fixes this generator's sequence, so the same seed and size give the same bytes
    // on every run.
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(rng() & 0xFF);
    return out;
}

struct ZipEntry {
    std::string name;
    std::string data;
    bool symlink = false;  // data is the link's target
};

// A zip archive made on a Unix host (so file modes count), deflated.
inline void makeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto& e : entries) {
        zip_fileinfo info{};
        // Symbolic link, directory (a name ending in a slash) or regular file, as Unix type and
        // permission bits.
        const unsigned mode = e.symlink ? 0120777 : (!e.name.empty() && e.name.back() == '/') ? 040755 : 0100644;
        // Zip keeps the Unix mode in the upper 16 bits of the external attributes.
        info.external_fa = static_cast<uLong>(mode) << 16;
        // Negative window bits select raw deflate without a zlib header, as zip requires. The 3 in
        // the high byte of the version marks the Unix host.
        zipOpenNewFileInZip4(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0, -MAX_WBITS,
                             DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0);
        zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size()));
        zipCloseFileInZip(zf);
    }
    // Closing writes the central directory, without which the archive cannot be read.
    zipClose(zf, nullptr);
}

// A cache folder of its own on the manual clock.
class OfflineTest : public ClockTest {
protected:
    OfflineTest()
        : folder_(std::make_shared<QVTResourceCacheFolder>(tmp_.path() / "Caches" / "QVTResourceCaches", clock_)) {}

    // A file in the folder's media area, answered as a model of `size` recorded bytes.
    QVTResourceCacheModel mediaFile(const std::string& key, std::int64_t size) {
        // The file holds just the key's text, so its real length differs from the recorded size,
        // and a test can claim a large file without writing one.
        const auto path = folder_->getCacheDirectoryWithFileType(2) / (key + ".mp3");
        writeFile(path, key);
        return {key, path.string(), size, false};
    }

    // Declared before folder_ because members are initialised in this order and the folder's path
    // comes from this directory.
    TempDir tmp_;
    QVTResourceCacheFolderPtr folder_;
};

}  // namespace qvt::testing
