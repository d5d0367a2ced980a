#pragma once

// Fetches one file at a time for the offline store: size first, then the file, retrying failures and
// keeping the resume data of interrupted transfers so the next attempt continues where it stopped.

#include "Base/HTTP/HTTPTypes.h"
#include "LiveCore/Offline/QVTResourceCache.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class URLSession;
class URLSessionTask;

// t_resumeData of the cache folder's database.
class QVTResumeDataDatabase {
public:
    explicit QVTResumeDataDatabase(QVTResourceCacheFolderPtr folder) : folder_(std::move(folder)) {}

    void addData(const std::string& data, const std::string& url);
    void removeDataWithUrl(const std::string& url);
    std::optional<std::string> getDataWithUrl(const std::string& url);

private:
    QVTResourceCacheFolderPtr folder_;
};

class QVTResourceDownloader : public std::enable_shared_from_this<QVTResourceDownloader> {
public:
    // Result code (QVTResourceDownloadError), the server's suggested file name and the stored file.
    using Completion = std::function<void(int code, const std::optional<std::string>& suggestedFilename,
                                          const std::optional<std::string>& filePath)>;

    QVTResourceDownloader(QVTResourceCacheFolderPtr folder, std::shared_ptr<URLSession> session);

    // Downloads into `destinationFilePath` under `designateFileName`, or the server's suggested name
    // reduced to a safe base name. With `expectedSHA256` (hexadecimal) a file of other bytes is thrown
    // away and fetched again. Callbacks on the main queue.
    void downloadResourceWithUrlStr(const std::string& urlStr, const std::string& destinationFilePath,
                                    const std::optional<std::string>& designateFileName, ProgressBlock progress,
                                    Completion completion, std::optional<std::string> expectedSHA256 = std::nullopt,
                                    std::int64_t announcedLength = -1);
    // The length the server announces (HEAD, 10 s): -1 when it gives none, 0 without an answer.
    void getFilesizeWithURL(const std::string& url, std::function<void(std::int64_t)> completion);
    // Cancels the running transfer, keeping its resume data.
    void stop();
    // Stops, then forgets the resume table's connection (the folder is being cleared).
    void removeAllCache();

    std::uint64_t retryIndex() const { return retryIndex_; }
    const std::string& currentUrl() const { return currentUrl_; }

private:
    struct Request {
        std::string url;
        std::string folder;
        std::optional<std::string> fileName;
        ProgressBlock progress;
        Completion completion;
        std::optional<std::string> sha256;
        // The length announced before the transfer (-1: none): the answer may not run past it.
        std::int64_t announcedLength = -1;
    };
    void start(Request request);
    void finish(const Request& request, const HTTPURLResponse& response, const std::optional<std::filesystem::path>& file,
                const std::optional<QVTError>& error, bool fromResumeData, std::uint64_t attempt);
    void retryOrFail(const Request& request, int failure);

    QVTResourceCacheFolderPtr folder_;
    std::shared_ptr<URLSession> session_;
    QVTResumeDataDatabase database_;
    std::shared_ptr<URLSessionTask> downloadTask_;
    std::string currentUrl_;
    std::uint64_t retryIndex_ = 0;
    // Counts transfers started; those up to forgetBefore_ keep no resume data (the cache was cleared).
    std::uint64_t attempt_ = 0;
    std::uint64_t forgetBefore_ = 0;
};

// SHA-256 of a file as 64 lower-case hexadecimal digits; none when it cannot be read.
std::optional<std::string> qvtFileSHA256(const std::filesystem::path& path);

}  // namespace qvt
