#pragma once

// The document view model's offline copies, from the offline store: a course that needs the web
// runtime through the store's local web server, any other cached courseware as a file of the cache.

#include "LiveCore/ViewModel/Document/QVTDocumentCourseWare.h"

#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTResourceCacheFolder;
class QVTResourceFetcher;

class QVTOfflineDocumentFetcher final : public QVTDocumentResourceFetcher {
public:
    explicit QVTOfflineDocumentFetcher(std::shared_ptr<QVTResourceCacheFolder> folder);
    ~QVTOfflineDocumentFetcher() override;

    // Only what the store itself serves: an address of its running local server (for a course whose
    // runtime is cached too), or an existing regular file inside the cache folder. Anything else is no
    // copy, and the remote address is used.
    std::optional<std::string> getLocalFilePathWithURLStr(const std::string& url) override;
    bool deleteLocalFileWithURLStr(const std::string& url) override;

    QVTResourceFetcher& fetcher() { return *fetcher_; }

private:
    std::shared_ptr<QVTResourceCacheFolder> folder_;
    std::unique_ptr<QVTResourceFetcher> fetcher_;
};

}  // namespace qvt
