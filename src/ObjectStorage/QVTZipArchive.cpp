#include "ObjectStorage/QVTZipArchive.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>

namespace qvt {

namespace fs = std::filesystem;

bool QVTZipFiles(const std::vector<std::string>& files, const fs::path& zipPath) {
    std::error_code ec;
    fs::create_directories(zipPath.parent_path(), ec);
    // The archive holds the user's logs: owner-only, and never an existing file.
    const int fd = ::open(zipPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    std::set<std::string> names;
    std::vector<char> buffer(64 * 1024);
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        const std::string base = fs::path(file).filename().string();
        std::string name = base;
        for (int n = 2; !names.insert(name).second; ++n) name = std::to_string(n) + "-" + base;
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 1) != ZIP_OK) {
            ok = false;
            break;
        }
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = in.gcount();
            if (got > 0 && zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(got)) != ZIP_OK) {
                ok = false;
                break;
            }
        }
        if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
        if (!ok) break;
    }
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    return ok;
}

std::string QVTUniqueHex() {
    unsigned char b[4] = {};
    // The kernel's generator, not the crypto library's: a background task still packing logs while the
    // process exits would otherwise reach that library's state after its exit handler freed it.
    std::size_t got = 0;
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            break;  // the time beside it in every name still tells runs apart
        }
    }
    char out[9];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
    return out;
}

}  // namespace qvt
