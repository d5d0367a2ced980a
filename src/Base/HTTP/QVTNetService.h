#pragma once

#include "Base/Core/QVTError.h"
#include "Base/HTTP/HTTPTypes.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/HTTP/NetworkReachability.h"
#include "Base/HTTP/URLSession.h"
#include "Platform/Reactive/Property.h"

#include <boost/json/value.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qvt {

// The one HTTP service of the process: service API, report endpoints and token endpoints all go
// through it.
//
// - Calls may come from any thread; every block runs on the main queue, and exactly one of the success
//   and failure blocks runs (a missing block is skipped). An error always wins over a response.
// - Answers are decoded as JSON: status 200-299 and, for a non-empty body, a JSON content type
//   ("application/json", "text/json", "text/javascript"); anything else fails with the client's error.
// - Header fields go only with the request they were given for. Every request carries "host" (the
//   address's host); all but the prepared request carry "locale" (the stored app language).
// - Parameters are a JSON value: null for none, usually an object. GET and download send them in the
//   query, POST in a form body or as multipart fields.
// - Every operation answers its task (for cancelling), or none when the request could not be built;
//   the failure block then gets the building error.
class QVTNetService : public QVTHTTPService, public std::enable_shared_from_this<QVTNetService> {
public:
    using Parameters = boost::json::value;
    using HeaderFields = std::map<std::string, std::string>;
    using SuccessBlock = std::function<void(const boost::json::value& responseObject)>;
    using FailureBlock = std::function<void(const QVTError& error)>;
    using DownloadSuccessBlock = std::function<void(const HTTPURLResponse& response, const std::filesystem::path& filePath)>;
    using ResponseSuccessBlock =
        std::function<void(const HTTPURLResponse& response, const boost::json::value& responseObject)>;

    // The user-defaults key of the app language sent as "locale".
    static constexpr const char* kLanguageKey = "ZRQVTAppLanguageManagerKey";

    static std::shared_ptr<QVTNetService> sharedInstance();
    QVTNetService(const QVTNetService&) = delete;
    QVTNetService& operator=(const QVTNetService&) = delete;

    // -1 until the network monitor's first report, then 0 (not reachable or unknown), 1 mobile data,
    // 2 Wi-Fi. Readable from any thread.
    std::int64_t reachabilityStatus() const { return reachabilityMirror_.load(); }
    // The same value to observe (main thread): values() sends the current value, then each change.
    const Property<std::int64_t>& reachabilityStatusProperty() const override { return reachabilityStatus_; }
    std::shared_ptr<NetworkReachabilityManager> reachabilityManager() const { return reachabilityManager_; }

    // Runs prepared requests, downloads and uploads.
    std::shared_ptr<URLSession> urlManager();
    // Runs the GET and POST operations.
    std::shared_ptr<URLSession> httpManager();

    // GET with the parameters in the query (after any query the address has), with "host", "locale"
    // and the extra header fields; progress is the download's.
    URLSessionTaskPtr getWithUrl(const std::string& url, const Parameters& parameters,
                                 const std::optional<HeaderFields>& headerMessage, ProgressBlock progress,
                                 SuccessBlock successBlock, FailureBlock failureBlock) override;
    // POST with the parameters form-encoded in the body.
    URLSessionTaskPtr postWithUrl(const std::string& url, const Parameters& parameters, ProgressBlock progress,
                                  SuccessBlock successBlock, FailureBlock failureBlock) override;
    // GET with the parameters in the query, "host" and "locale"; any 2xx succeeds and the body is dropped.
    URLSessionTaskPtr beaconWithUrl(const std::string& url, const Parameters& parameters,
                                    std::function<void()> successBlock, FailureBlock failureBlock) override;
    // Multipart form-data POST: one part per parameter, no other part; the extra header fields go with it.
    URLSessionTaskPtr postWithUrl(const std::string& url, const Parameters& parameters,
                                  const std::optional<HeaderFields>& headerMessage, ProgressBlock progress,
                                  SuccessBlock successBlock, FailureBlock failureBlock) override;
    // Multipart POST of the parameters and the file at `filePath` as the part "dump" (type
    // "application/octet-stream", file name `fileName`). A file that cannot be read goes as an empty part.
    URLSessionTaskPtr postWithUrl(const std::string& url, const Parameters& parameters,
                                  const std::filesystem::path& filePath, const std::string& fileName,
                                  ProgressBlock progress, SuccessBlock successBlock, FailureBlock failureBlock);
    // The same with the file part named `fileDataName`.
    URLSessionTaskPtr postWithUrl(const std::string& url, const Parameters& parameters,
                                  const std::filesystem::path& filePath, const std::string& fileName,
                                  const std::string& fileDataName, ProgressBlock progress, SuccessBlock successBlock,
                                  FailureBlock failureBlock);
    // GET with the parameters in the query, stored in the app's documents folder under the name the
    // server suggests (its last path component; names that are empty, "." or "..", or hold control
    // characters are refused). A file of that name is replaced. Non-2xx answers store nothing.
    URLSessionTaskPtr downloadWithUrl(const std::string& url, const Parameters& parameters, ProgressBlock progress,
                                      DownloadSuccessBlock successBlock, FailureBlock failureBlock);
    // POST whose body is the file's bytes; the answer decoded as JSON. A file that cannot be read fails.
    URLSessionTaskPtr uploadWithUrl(const std::string& url, const std::filesystem::path& filePath,
                                    const Parameters& parameters, ProgressBlock progress,
                                    ResponseSuccessBlock successBlock, FailureBlock failureBlock);
    // Runs a prepared request with "host" added (no "locale"); nothing else is changed or retried.
    URLSessionTaskPtr dataTaskWithRequest(URLRequest request, ProgressBlock uploadProgress,
                                          ProgressBlock downloadProgress, ResponseSuccessBlock successBlock,
                                          FailureBlock failureBlock) override;

    static std::string getIpUrlWithOriginUrl(const std::string& url);

    // The stored app language ("ZRQVTAppLanguageManagerKey": a text, or the first text of a list).
    static std::optional<std::string> storedLanguage();

private:
    QVTNetService();
    void startReachability();
    void reachabilityChanged(std::int64_t clientStatus);

    std::shared_ptr<NetworkReachabilityManager> reachabilityManager_;
    Property<std::int64_t> reachabilityStatus_{NetworkReachabilityStatusUnknown};
    std::atomic<std::int64_t> reachabilityMirror_{NetworkReachabilityStatusUnknown};

    std::once_flag urlManagerOnce_, httpManagerOnce_;
    std::shared_ptr<URLSession> urlManager_, httpManager_;
};

}  // namespace qvt
