#include "LiveCore/Offline/QVTResourceFetcher.h"

#include "LiveCore/Offline/OfflineLog.h"

namespace qvt {

QVTResourceFetcher::QVTResourceFetcher(QVTResourceCacheFolderPtr folder) : folder_(std::move(folder)), fileCache_(folder_) {}

QVTResourceFetcher::~QVTResourceFetcher() {
    stopWebServer();
    QVT_OFFLINE_LOG(folder_->logger(), "QVTResourceFetcher dealloc");
}

std::optional<std::string> QVTResourceFetcher::getLocalFilePathWithURLStr(const std::string& urlStr) {
    const auto entry = fileCache_.getCacheDataWithUrl(urlStr);
    std::optional<std::string> answer;
    if (entry && entry->isVurnCourse) {
        if (!webServer_) webServer_ = std::make_unique<QVTDocLoadWebserver>(folder_);
        if (webServer_->startWebServer()) {
            // The entry's path below the cache folder, which the server serves under its token.
            const auto rel = std::filesystem::path(entry->path).lexically_relative(folder_->root());
            answer = webServer_->baseURL() + "/" + rel.generic_string() + "/index.html";
        }
    } else if (entry) {
        answer = entry->path;
    }
    QVT_OFFLINE_LOG(folder_->logger(), "QVTResourceFetcher getLocalFilePath path = {} url = {} localFilePath = {}",
                    answer.value_or("(null)"), urlStr, entry ? entry->path : std::string("(null)"));
    return answer;
}

bool QVTResourceFetcher::deleteLocalFileWithURLStr(const std::string& urlStr) {
    QVT_OFFLINE_LOG(folder_->logger(), "QVTResourceFetcher deleteLocalFileWithURLStr url = {} ", urlStr);
    return fileCache_.deleteLocalFilePathForUrl(urlStr);
}

void QVTResourceFetcher::stopWebServer() {
    if (webServer_) webServer_->stopWebServer();
}

}  // namespace qvt
