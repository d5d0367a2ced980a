#pragma once

// The live player's log upload: when a player goes away its own log files, and the media engine's,
// are zipped into one archive each and put into object storage under a key naming the user, the day
// and the time, so the service can look into a class afterwards.
//
// - Credentials count only when the service answered 2xx with credentials; otherwise the code is the
//   HTTP status (or the transport's error code) and nothing is stored.
// - The uid is percent-encoded in the object key: it cannot leave the "client_log" folder.
// - The archive is removed in every outcome; every upload completes exactly once, on the main queue.

#include "Base/Core/Result.h"
#include "Base/Logging/QVTBaseLog.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

class QVTHTTPService;
class QVTOSSClient;

// The player's log files, as the logging front end holds them.
std::vector<std::string> QVTLivePlayerLogFilePaths();
// The media engine's log files, where the engines write them: "ZegoLogs/zegoavlog*.txt" (the live
// line's engine) and "RTClogs/XolMedia*", both in the caches folder.
std::vector<std::string> QVTLivePlayerTMLogFilePaths();

// The service's API host for the player's environments (0 test, 1 production).
std::string QVTLivePlayerAPIHost(std::int64_t env);

// Why a log upload stored nothing.
inline constexpr std::string_view kQVTLogUploadErrorDomain = "com.qvt.error.logupload";
enum QVTLogUploadErrorCode : std::int64_t {
    QVTLogUploadNoFiles = 1,        // no log files to upload
    QVTLogUploadBadParameters = 2,  // no uid, no paths or a blank file name
    QVTLogUploadNoCredentials = 3,  // no storage credentials (the request's result is the outcome's code)
    QVTLogUploadPackFailed = 4,     // the archive could not be made
    QVTLogUploadRefused = 5,        // incomplete credentials or an endpoint the policy refuses (the cause underlying)
    QVTLogUploadPutFailed = 6,      // the storage did not take the archive (its error underlying)
};

class QVTLiveLogFileUploader : public std::enable_shared_from_this<QVTLiveLogFileUploader> {
    struct Token {};

public:
    static constexpr std::int64_t kResultOK = 1000;

    // How one upload ended (tests and hosts that want to know).
    struct Outcome {
        std::string fileName;
        std::string objectKey;  // empty when nothing was put
        std::int64_t code = 0;  // the credential request's result
        // Stored, or why not.
        Result<void> result = errorWithReason(kQVTLogUploadErrorDomain, QVTLogUploadNoFiles, "not started");
        bool uploaded() const { return result.ok(); }
    };
    using Completion = std::function<void(const Outcome& outcome)>;
    // The credentials, or why there are none: the transport's error, or for an answer that came, an
    // error holding its HTTP status under "statusCode".
    using STSCompletion = std::function<void(Result<boost::json::object> sts)>;
    // The credential request's result as a number: 1000 with credentials, else the answer's HTTP status
    // or the transport error's code.
    static std::int64_t stsResultCode(const Result<boost::json::object>& sts);

    static std::shared_ptr<QVTLiveLogFileUploader> make(std::shared_ptr<QVTHTTPService> http = nullptr);
    QVTLiveLogFileUploader(Token, std::shared_ptr<QVTHTTPService> http);

    void setAPIHost(std::string host) { apiHost_ = std::move(host); }

    // Upload the player's ("liveplayerlog") or the media engine's ("tmlog") log files. Without files
    // nothing is requested and the completion gets no key. A missing uid stops with the parameter error.
    void uploadLivePlayerLogFileWithUid(std::optional<std::string> uid, std::int64_t evn, Completion completion = nullptr);
    void uploadTMLogFileWithUid(std::optional<std::string> uid, std::int64_t evn, Completion completion = nullptr);

    void fetchOssSTSWithEnv(std::int64_t env, STSCompletion completion);
    // Zips the paths and puts the archive; the completion runs once.
    void reportLogWithFileName(const std::string& fileName, const std::vector<std::string>& filePaths,
                               const std::optional<std::string>& uid, const std::optional<boost::json::object>& sts,
                               Completion completion);
    // Starts the put of `file`, or answers the storage error (and no callback) when a credential is
    // blank or the endpoint is refused.
    Result<void> reportToOssWithFile(const std::filesystem::path& file, const std::string& objectKey,
                             const boost::json::object& sts, std::function<void()> success,
                             std::function<void(std::int64_t code, const QVTError& error)> failureBlock);

    // "<uid>_<yyyyMMdd>_<fileName>_<HHmmss>_iOS", stamps taken at this uploader's first upload; the
    // uid percent-encoded.
    std::string getLivePlayerLogFileNameWithUid(const std::string& uid, const std::string& fileName);
    // Letters, digits, "-" and "_" stay; every other byte becomes "%XX".
    static std::string encodeKeyPart(std::string_view text);

    std::size_t runningClients() const { return ossClientQueue_.size(); }

private:
    void upload(const std::string& fileName, std::vector<std::string> paths, std::optional<std::string> uid,
                std::int64_t evn, Completion completion);

    std::shared_ptr<QVTHTTPService> http_;
    std::string apiHost_;
    std::set<std::shared_ptr<QVTOSSClient>> ossClientQueue_;
    std::string logFileUploadTimeDay_;
    std::string logFileUploadTimeSecond_;
};

}  // namespace qvt
