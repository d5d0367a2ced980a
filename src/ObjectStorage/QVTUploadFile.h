#pragma once

// The UI's single-file upload: one file zipped into an archive of its own, put into object storage
// under a key of its own, and the stored object's public address handed back. Every upload ends
// exactly once: success with the address and the caller's index, or failure with an error (a blank
// path, refused credentials, an archive that cannot be written, a put that fails or never starts).
// The archive is removed when the upload ends. Callbacks run on the main queue.

#include "Base/Core/QVTError.h"
#include "Base/Core/Result.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTHTTPService;

// The UI upload's service host by host environment (0 development, 1 test, 2 pre-release, 3
// production): the "UploadAPIHost" setting table.
std::string QVTUploadAPIHost(std::uint64_t env);

class QVTUploadFile : public std::enable_shared_from_this<QVTUploadFile> {
    struct Token {};

public:
    using SuccessBlock = std::function<void(const std::string& url, std::int64_t index)>;
    using FailureBlock = std::function<void(std::uint64_t code, const QVTError& error)>;
    using STSCompletion = std::function<void(Result<boost::json::object> sts)>;

    static constexpr std::string_view kFileName = "liveUIUpload";

    static std::shared_ptr<QVTUploadFile> make(std::shared_ptr<QVTHTTPService> http);
    QVTUploadFile(Token, std::shared_ptr<QVTHTTPService> http);

    // The host to ask for credentials (the environment's entry until set).
    void setAPIHost(std::string host) { apiHost_ = std::move(host); }

    void uploadWithFilePath(const std::string& filePath, const std::string& uid, std::int64_t index,
                            std::uint64_t env, SuccessBlock success, FailureBlock failure);
    // The answer's object, or the transport's error, or a bad answer (kQVTObjectStorageErrorDomain,
    // QVTObjectStorageErrorBadAnswer) when there is no HTTP service or the answer is not an object.
    void fetchOssSTSWithEnv(std::uint64_t env, STSCompletion completion);

    // "<uid>_<yyyyMMdd>_<fileName>_<HHmmss>_iOS_<index>_<unique>", local time of this upload.
    static std::string getLivePlayerLogFileNameWithUid(const std::string& uid, const std::string& fileName,
                                                       std::int64_t index, double unixSeconds);

private:
    std::shared_ptr<QVTHTTPService> http_;
    std::string apiHost_;
};

}  // namespace qvt
