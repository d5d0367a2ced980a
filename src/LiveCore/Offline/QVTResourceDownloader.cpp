/*
 * Downloads a file through a URL session, continuing from resume data kept in SQLite under the
 * file's address, then checks its hash and retries failures. Control runs from
 * downloadResourceWithUrlStr to start, and from the task's completion to finish, which either
 * calls the caller's completion or goes through retryOrFail back to start. The retry count, the
 * current task and the current address are shared by all calls, so a caller should let one
 * download end before it begins the next. Attempt numbers tell a late completion from the current
 * transfer and mark those whose resume data must be forgotten.
 */
#include "LiveCore/Offline/QVTResourceDownloader.h"

#include "Base/HTTP/DownloadLimit.h"

#include "Base/HTTP/DownloadNaming.h"
#include "Base/HTTP/URLSession.h"
#include "LiveCore/Offline/OfflineLog.h"
#include "Platform/Runtime/MainQueue.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

namespace qvt {

namespace fs = std::filesystem;

namespace {

// Retries after the first attempt, so one request makes at most four transfers in a row.
constexpr std::uint64_t kMaxRetries = 3;

// Failures that finish reports as QVTResourceDownloadInvalid without a retry, as the same address
// would be asked again. The refusal start gives for an unusable file name carries
// URLErrorBadServerResponse, which is among these codes.
bool isAddressError(std::int64_t code) {
    return code == URLErrorUnsupportedURL || code == URLErrorBadURL || code == URLErrorCannotFindHost ||
           code == URLErrorCannotConnectToHost || code == URLErrorBadServerResponse;
}

std::string lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The resume data an interrupted transfer's error carries, stored under the address it was started for.
void storeResumeData(QVTResumeDataDatabase& database, const QVTError& error, const std::string& url) {
    // An error without resume data leaves a row stored earlier as it is.
    if (const auto* data = error.userInfo().if_contains(kQVTURLSessionDownloadTaskResumeData); data && data->is_string())
        database.addData(std::string(data->as_string()), url);
}

}  // namespace

// Reads the file in 64 KiB pieces, so a large download is not held in memory. An unreadable file
// gives no value, which finish treats as a mismatch when a hash was expected.
std::optional<std::string> qvtFileSHA256(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last read usually comes up short and sets the stream's fail state, yet its bytes
        // count: 70000 bytes arrive as 65536 and then 4464. Only bad() below means a real read
        // error.
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half of the byte first: 0xa7 becomes "a7". The digits are lower case to match the
        // expected hash, which downloadResourceWithUrlStr lowers before the comparison.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// Database errors are swallowed here and in the two methods below, because resume data is a
// convenience: without it the next attempt fetches the file from the start.
void QVTResumeDataDatabase::addData(const std::string& data, const std::string& url) {
    auto* db = folder_->database();
    if (!db) return;
    try {
        SQLite::Statement q(*db, "REPLACE INTO t_resumeData (url, resumeData) VALUES (?, ?) ;");
        q.bind(1, url);
        // Bound with its length as a blob, so zero bytes inside the data survive.
        q.bind(2, data.data(), static_cast<int>(data.size()));
        q.exec();
    } catch (const std::exception&) {
    }
}

void QVTResumeDataDatabase::removeDataWithUrl(const std::string& url) {
    auto* db = folder_->database();
    if (!db) return;
    try {
        SQLite::Statement q(*db, "DELETE FROM t_resumeData WHERE url = ?");
        q.bind(1, url);
        q.exec();
    } catch (const std::exception&) {
    }
}

// A missing database, row or value and a database error all give no data, and start then makes a
// plain request.
std::optional<std::string> QVTResumeDataDatabase::getDataWithUrl(const std::string& url) {
    auto* db = folder_->database();
    if (!db) return std::nullopt;
    try {
        SQLite::Statement q(*db, "SELECT * FROM t_resumeData WHERE url = ?");
        q.bind(1, url);
        if (!q.executeStep()) return std::nullopt;
        const auto column = q.getColumn("resumeData");
        if (column.isNull()) return std::nullopt;
        // Copied with its explicit length, since the column's memory belongs to the statement,
        // which ends with this scope.
        return std::string(static_cast<const char*>(column.getBlob()), static_cast<std::size_t>(column.getBytes()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QVTResourceDownloader::QVTResourceDownloader(QVTResourceCacheFolderPtr folder, std::shared_ptr<URLSession> session)
    : folder_(std::move(folder)), session_(std::move(session)), database_(folder_) {}

void QVTResourceDownloader::downloadResourceWithUrlStr(const std::string& urlStr, const std::string& destinationFilePath,
                                                       const std::optional<std::string>& designateFileName,
                                                       ProgressBlock progress, Completion completion,
                                                       std::optional<std::string> expectedSHA256,
                                                       std::int64_t announcedLength) {
    if (expectedSHA256) *expectedSHA256 = lowercase(*expectedSHA256);
    start({urlStr, destinationFilePath, designateFileName, std::move(progress), std::move(completion),
           std::move(expectedSHA256), announcedLength});
}

// Begins one attempt, the first as well as each retry. The request is taken by value: a retry
// passes the one held by the finished task's completion, which need not outlive that task.
void QVTResourceDownloader::start(Request request) {
    std::error_code ec;
    fs::create_directories(request.folder, ec);
    currentUrl_ = request.url;
    const auto& logger = folder_->logger();

    // The file's name: the one asked for, else the server's suggestion reduced to a plain base name.
    const fs::path folder = request.folder;
    const auto designated = request.fileName;
    // Holds copies of the folder and name instead of the downloader, so it stays usable if the
    // downloader goes away during the transfer. A name that cannot be reduced to a plain one
    // refuses the download.
    URLSession::DownloadDestination destination = [folder, designated](const HTTPURLResponse& response,
                                                                        QVTError& refusal) -> std::optional<fs::path> {
        const auto name = safeDownloadFileName(designated ? *designated : response.suggestedFilename());
        if (!name) {
            refusal = QVTError(kQVTURLErrorDomain, URLErrorBadServerResponse);
            return std::nullopt;
        }
        return folder / *name;
    };
    auto progress = request.progress;
    ProgressBlock onProgress = [progress](const Progress& p) {
        if (progress) progress(p);
    };

    // Identifies this transfer in its completion, where attempt_ may already have moved on.
    const std::uint64_t attempt = ++attempt_;
    std::weak_ptr<QVTResourceDownloader> weak = weak_from_this();
    const auto resumeData = database_.getDataWithUrl(request.url);
    // The cache generation is noted at the start, so that a completion outliving the downloader
    // can tell whether the cache was cleared in between.
    auto onDone = [weak, request, attempt, fromResume = resumeData.has_value(), folder = folder_,
                   generation = folder_->generation()](const HTTPURLResponse& response, const std::optional<fs::path>& file,
                                                       const std::optional<QVTError>& error) {
        auto self = weak.lock();
        if (!self) {
            // Its owner went away mid-transfer (the student left the screen, which cancelled it): what
            // the cancel hands over is kept so the next visit continues, unless the cache was cleared.
            if (error && folder->generation() == generation) {
                QVTResumeDataDatabase database(folder);
                storeResumeData(database, *error, request.url);
            }
            return;
        }
        // A late completion of an older attempt must not drop the handle of a newer task. The
        // reset also has to come before finish, which may start a retry and store its task here.
        if (attempt == self->attempt_) self->downloadTask_.reset();
        self->finish(request, response, file, error, fromResume, attempt);
    };
    if (resumeData) {
        QVT_OFFLINE_LOG(logger, "QVTResourceDownloader downloadByResumeData url = {}", request.url);
        downloadTask_ = session_->downloadTask(*resumeData, std::move(onProgress), std::move(destination), std::move(onDone));
    } else {
        URLRequest get(request.url);
        get.maximumContentLength = request.announcedLength;
        downloadTask_ = session_->downloadTask(std::move(get), std::move(onProgress), std::move(destination),
                                               std::move(onDone));
    }
    downloadTask_->resume();
}

void QVTResourceDownloader::finish(const Request& request, const HTTPURLResponse& response,
                                   const std::optional<fs::path>& file, const std::optional<QVTError>& error,
                                   bool fromResumeData, std::uint64_t attempt) {
    const auto& logger = folder_->logger();
    // Resume data of every ending: kept when the transfer can continue, dropped once it completed.
    const auto& key = request.url;
    // With forgetBefore_ at 5, a failing attempt 5 stores nothing while attempt 6 stores its data
    // again. A completed transfer drops its row whatever its number.
    if (error && attempt > forgetBefore_) {
        storeResumeData(database_, *error, key);
    } else if (!error) {
        database_.removeDataWithUrl(key);
    }

    if (!error) {
        // The resume row is already gone at this point, so the retry fetches the whole file again.
        // A mismatch uses up a retry like a network failure and, once none is left, is reported as
        // QVTResourceDownloadNetwork. Without an expected hash or a file path the check is
        // skipped.
        if (request.sha256 && file && qvtFileSHA256(*file) != *request.sha256) {
            QVT_OFFLINE_LOG(logger, "QVTResourceDownloader downloadFail error = hash mismatch url = {}", request.url);
            std::error_code ec;
            fs::remove(*file, ec);
            retryOrFail(request, QVTResourceDownloadNetwork);
            return;
        }
        // Reset before the completion runs, because the completion may start the next download at
        // once, and that one needs its full number of retries.
        retryIndex_ = 0;
        if (request.completion)
            request.completion(QVTResourceDownloadSuccess, response.suggestedFilename(),
                               file ? std::optional<std::string>(file->string()) : std::nullopt);
        return;
    }
    QVT_OFFLINE_LOG(logger, "QVTResourceDownloader downloadFail error = {}", error->localizedDescription());
    // By code: an answer with an unacceptable status (-1011) comes from the response check's domain.
    const auto code = error->code();
    // Has to come before the address check below, which would end the request as invalid. Removing
    // the row makes the retry a plain request; otherwise start would read the same data again.
    if (fromResumeData && code == URLErrorBadURL) {
        // Stored resume data that no longer reads: start over from the address.
        database_.removeDataWithUrl(key);
        retryOrFail(request, QVTResourceDownloadNetwork);
        return;
    }
    if (code == URLErrorDataLengthExceedsMaximum) {
        // Larger than the room left for it: another attempt would fail the same way.
        retryIndex_ = 0;
        if (request.completion) request.completion(QVTResourceDownloadNoSpaceForFile, std::nullopt, std::nullopt);
        return;
    }
    // Neither case is retried. Resume data handed over by a cancel has been stored above, so a
    // later call for the same address can continue.
    if (code == URLErrorCancelled || isAddressError(code)) {
        retryIndex_ = 0;
        if (request.completion)
            request.completion(code == URLErrorCancelled ? QVTResourceDownloadCancelled : QVTResourceDownloadInvalid,
                               std::nullopt, std::nullopt);
        return;
    }
    retryOrFail(request, QVTResourceDownloadNetwork);
}

// Starts the request again at once, or reports `failure` when the retries are used up. The count
// goes 1, 2, 3 over the first three failures, and the fourth ends the request.
void QVTResourceDownloader::retryOrFail(const Request& request, int failure) {
    if (retryIndex_ < kMaxRetries) {
        ++retryIndex_;
        QVT_OFFLINE_LOG(folder_->logger(), "QVTResourceDownloader downloadFail url = {} retryindex = {}", request.url,
                        retryIndex_);
        start(request);
        return;
    }
    // Cleared before the completion, so a download started from inside it begins at zero.
    retryIndex_ = 0;
    if (request.completion) request.completion(failure, std::nullopt, std::nullopt);
}

void QVTResourceDownloader::getFilesizeWithURL(const std::string& url, std::function<void(std::int64_t)> completion) {
    // Without a completion no request is sent. An empty address is answered with 0 before this
    // call returns, so the caller must be ready for an immediate callback.
    if (!completion) return;
    if (url.empty()) {
        completion(0);
        return;
    }
    URLRequest request(url);
    request.HTTPMethod = "HEAD";
    request.timeoutInterval = 10;
    // The task is not kept in downloadTask_, so stop() does not reach it, and its answer still
    // arrives after a stop. QVTResourceManager checks its own stop flag in the callback for that
    // reason.
    auto task = session_->dataTask(std::move(request), nullptr, nullptr,
                                   [completion](const HTTPURLResponse& response, const std::string&,
                                                const std::optional<QVTError>& error) {
                                       // Status 0 stands for no response at all; the caller gets 0
                                       // then, as for an empty address.
                                       if (response.statusCode == 0) return completion(0);
                                       (void)error;
                                       completion(response.expectedContentLength);
                                   });
    task->resume();
}

void QVTResourceDownloader::stop() {
    // Cleared even when nothing is running, so the next download starts with all its retries.
    retryIndex_ = 0;
    if (!downloadTask_ || downloadTask_->state() != URLSessionTask::State::Running) return;
    // The task's own completion stores what the cancel hands over (under the address it was started for).
    auto task = std::move(downloadTask_);
    task->cancelByProducingResumeData([](const std::optional<std::string>&) {});
}

void QVTResourceDownloader::removeAllCache() {
    // What the transfer running now leaves must not come back into the cleared cache.
    forgetBefore_ = attempt_;
    stop();
}

}  // namespace qvt
