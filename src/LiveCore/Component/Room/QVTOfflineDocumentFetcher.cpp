#include "LiveCore/Component/Room/QVTOfflineDocumentFetcher.h"

#include "LiveCore/Offline/QVTResourceFetcher.h"
#include "LiveCore/Offline/QVTResourceManager.h"

#include <filesystem>

namespace qvt {

namespace fs = std::filesystem;

QVTOfflineDocumentFetcher::QVTOfflineDocumentFetcher(std::shared_ptr<QVTResourceCacheFolder> folder)
    : folder_(std::move(folder)), fetcher_(std::make_unique<QVTResourceFetcher>(folder_)) {}

QVTOfflineDocumentFetcher::~QVTOfflineDocumentFetcher() = default;

std::optional<std::string> QVTOfflineDocumentFetcher::getLocalFilePathWithURLStr(const std::string& url) {
    auto answer = fetcher_->getLocalFilePathWithURLStr(url);
    if (!answer) return std::nullopt;
    if (auto* server = fetcher_->webServer(); server && server->isServerRunning()) {
        const std::string base = server->baseURL() + "/";
        if (answer->starts_with(base)) {
            // A course on the runtime is whole only with its runtime beside it (a run may have stopped
            // between the two): without it the online copy, which brings its own, is the one to open.
            const auto runtime = QVTResourceManager::runtimeFolderNameOfUrl(url);
            std::error_code ec;
            if (runtime.empty() || !fs::is_directory(folder_->getCacheDirectoryWithFileType(0) / runtime, ec)) return std::nullopt;
            return answer;
        }
    }
    // A file: inside the cache folder (no step out of it), there and not a link.
    const fs::path path = fs::path(*answer).lexically_normal();
    const fs::path root = folder_->root().lexically_normal();
    if (!path.is_absolute()) return std::nullopt;
    const auto rel = path.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
    return path.string();
}

bool QVTOfflineDocumentFetcher::deleteLocalFileWithURLStr(const std::string& url) {
    return fetcher_->deleteLocalFileWithURLStr(url);
}

}  // namespace qvt
