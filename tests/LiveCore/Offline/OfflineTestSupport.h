#pragma once

#include "LiveCore/Offline/QVTResourceCache.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace qvt::testing {

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A cache folder of its own on the manual clock.
class OfflineTest : public ClockTest {
protected:
    OfflineTest() : folder_(std::make_shared<QVTResourceCacheFolder>(tmp_.path() / "Caches" / "QVTResourceCaches")) {}

    // A file in the folder's media area, answered as a model of `size` recorded bytes.
    QVTResourceCacheModel mediaFile(const std::string& key, std::int64_t size) {
        const auto path = folder_->getCacheDirectoryWithFileType(2) / (key + ".mp3");
        writeFile(path, key);
        return {key, path.string(), size, false};
    }

    TempDir tmp_;
    QVTResourceCacheFolderPtr folder_;
};

}  // namespace qvt::testing
