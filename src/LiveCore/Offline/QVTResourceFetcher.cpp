/*
 * Tells where to open a remote document from when the cache holds it: the cached path itself, or
 * an address on the web server inside the app if the entry is marked isVurnCourse. The server
 * object is made at the first lookup that needs it and kept until the fetcher is destroyed, which
 * stops it.
 */
#include "LiveCore/Offline/QVTResourceFetcher.h"

#include "LiveCore/Offline/OfflineLog.h"

#include <cctype>

namespace qvt {

namespace {

// A relative path as URL path text: every byte outside the unreserved set and "/" percent-encoded.
std::string encodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            // Two upper-case digits per byte, high half first: a blank (0x20) becomes "%20", and a
            // multi-byte character gives one group for each of its bytes.
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace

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
        // Asked at each such lookup, also after stopWebServer, which keeps the object. If the
        // start fails, the answer stays empty although the entry is cached.
        if (webServer_->startWebServer()) {
            // The entry's path below the cache folder, which the server serves under its token.
            const auto rel = std::filesystem::path(entry->path).lexically_relative(folder_->root());
            // The base address is read after the start, because port and token are defined while
            // the server runs. "/" stays unencoded, so the folder levels survive.
            answer = webServer_->baseURL() + "/" + encodePath(rel.generic_string()) + "/index.html";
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
