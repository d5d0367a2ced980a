#include "Platform/Foundation/Keychain.h"

#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/AtomicFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvt {

namespace fs = std::filesystem;

namespace {

// Letters, digits, '-' and '_' stay; everything else (also '.', so no name is "." or ".." or hidden,
// and '/') becomes %XX. '@' never appears in an encoded part, so it separates service from account.
std::string encodePart(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::error_code lastError() { return {errno, std::generic_category()}; }

// Makes the folder owner-only, creating it when missing.
std::error_code ensureFolder() {
    const fs::path dir = KeychainItem::folder();
    if (!AppFolders::ensure(dir.parent_path())) return std::make_error_code(std::errc::no_such_file_or_directory);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return lastError();
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return lastError();
    // A link or a file in its place is not our folder: refuse rather than write secrets through it.
    if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return lastError();
    return {};
}

}  // namespace

KeychainItem::KeychainItem(std::string service, std::string account)
    : service_(std::move(service)), account_(std::move(account)) {}

fs::path KeychainItem::folder() { return AppFolders::library() / "Keychains"; }

fs::path KeychainItem::path() const {
    std::string name = encodePart(service_) + "@" + encodePart(account_) + ".item";
    // Room is left for the temporary's suffix made beside it while writing.
    if (name.size() > 200) return {};
    return folder() / name;
}

std::optional<std::string> KeychainItem::secret(std::error_code* error) const {
    if (error) error->clear();
    const fs::path file = path();
    if (file.empty()) {
        if (error) *error = std::make_error_code(std::errc::filename_too_long);
        return std::nullopt;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && error) *error = lastError();
        return std::nullopt;
    }
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = lastError();
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::error_code KeychainItem::setSecret(std::string_view secret) const {
    const fs::path file = path();
    if (file.empty()) return std::make_error_code(std::errc::filename_too_long);
    if (auto ec = ensureFolder()) return ec;
    return writeFileAtomically(file, secret, 0600);
}

std::error_code KeychainItem::remove() const {
    const fs::path file = path();
    if (file.empty()) return std::make_error_code(std::errc::filename_too_long);
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return lastError();
    return {};
}

bool KeychainItem::exists() const {
    const fs::path file = path();
    struct stat st {};
    return !file.empty() && ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace qvt
