// Unpacking a downloaded package: whatever the archive holds, nothing is written outside the
// destination and no link is made.

#include "LiveCore/Offline/QVTSafeUnzip.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The process id keeps fuzzers running side by side out of each other's folders.
    static const fs::path root = fs::temp_directory_path() / ("qvt-fuzz-unzip-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root / "cache", ec);
    const fs::path zip = root / "package.zip";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the archive is opened.
    std::ofstream(zip, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const fs::path dest = root / "cache" / "lesson";
    (void)qvt::qvtSafeUnzip(zip, dest);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto& p = it->path();
        // symlink_status looks at the entry itself; a status that follows links would report the
        // target instead.
        if (fs::is_symlink(it->symlink_status(ec))) std::abort();
        if (p == zip || p == root / "cache" || p == dest) continue;
        const auto rel = p.lexically_relative(dest);
        // Worked out on the path text alone: root/x seen from root/cache/lesson is "../../x",
        // which starts with "..".
        if (rel.empty() || *rel.begin() == "..") std::abort();
    }
    fs::remove_all(root, ec);
    return 0;
}
