#include "Platform/Foundation/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvt {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view contents, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = file;
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);

    // O_EXCL and O_NOFOLLOW: never write through something planted at the temporary's name.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return lastError();
    std::error_code ec;
    // The umask may have taken bits away; set exactly what was asked for.
    if (::fchmod(fd, mode) != 0) ec = lastError();
    for (std::size_t done = 0; !ec && done < contents.size();) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = lastError();
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (!ec && ::fsync(fd) != 0) ec = lastError();
    if (::close(fd) != 0 && !ec) ec = lastError();
    if (!ec && ::rename(temp.c_str(), file.c_str()) != 0) ec = lastError();
    if (ec) {
        ::unlink(temp.c_str());
        return ec;
    }
    // The rename itself is durable only once the folder is flushed.
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace qvt
