#pragma once

// The interaction module's two services: interaction records posted to the record service, and files
// put into object storage with temporary credentials. Every operation completes exactly once.

#include "Base/Core/Result.h"

#include <boost/json/object.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTHTTPService;
class QVTOSSClient;

// Indexed by the module's environment: 0 production, 1 pre-release, 2 test, 3 development.
using ZRQVTHostTable = std::array<std::string, 4>;

class ZRQVTInteractUploadManager {
public:
    // `hosts`: the record service's scheme and host per environment (no path).
    explicit ZRQVTInteractUploadManager(ZRQVTHostTable hosts) : hosts_(std::move(hosts)) {}

    std::uint64_t env() const { return env_; }
    void setEnv(std::uint64_t env) { env_ = env; }
    const ZRQVTHostTable& hosts() const { return hosts_; }
    // The record address of the current environment.
    std::string recordURL() const;

    // Success when the answer's "status_code" is 200; else a refusal (ZRQVTInteractionCodeErrorDomain,
    // ZRQVTInteractionServiceError) or the transport's error.
    using Complete = std::function<void(Result<void> accepted)>;
    // POSTs the record as JSON with the caller's "Authorization" header (only that one).
    void uploadWithDict(const boost::json::object& record, const std::map<std::string, std::string>& headerMessage,
                        Complete complete);

private:
    ZRQVTHostTable hosts_;
    std::uint64_t env_ = 0;
};

// What the module needs of an object-storage client: one put with temporary credentials.
class ZRQVTObjectStorageClient {
public:
    virtual ~ZRQVTObjectStorageClient() = default;
    struct Credentials {
        std::string endpoint, accessKeyId, accessKeySecret, securityToken, bucket;
    };
    // The object's public address, or the error.
    using Completion = std::function<void(Result<std::string> address)>;
    virtual void putObject(const Credentials& credentials, const std::string& objectKey, const std::string& filePath,
                           Completion completion) = 0;
};

// The library's object storage (src/ObjectStorage): one client per put, made for the credentials'
// endpoint under the process's storage policy; the address answered is the object's signed address.
class ZRQVTInteractObjectStorage final : public ZRQVTObjectStorageClient {
public:
    // How long the answered address reads the object.
    static constexpr std::int64_t kAddressLifetime = 3600;
    void putObject(const Credentials& credentials, const std::string& objectKey, const std::string& filePath,
                   Completion completion) override;
};

class ZRQVTInteractOSSManager {
public:
    // `hosts`: the credential service per environment; `appKey`: the module's storage app key;
    // `client`: the storage (none: the library's); `http`: for the credential request (none: the
    // process's HTTP service).
    ZRQVTInteractOSSManager(ZRQVTHostTable hosts, std::string appKey,
                            std::shared_ptr<ZRQVTObjectStorageClient> client = nullptr,
                            std::shared_ptr<QVTHTTPService> http = nullptr);
    // The host façade's default: the deployment's credential hosts and app key.
    static std::shared_ptr<ZRQVTInteractOSSManager> sharedManager();
    // The object's signed public address for a reader without credentials; none when the client is
    // not one of `bucketName`.
    static std::optional<std::string> getFileAddress(const std::string& objectKey, const QVTOSSClient& client,
                                                     const std::string& bucketName);

    std::uint64_t env() const { return env_; }
    void setEnv(std::uint64_t env) { env_ = env; }

    // The credentials dictionary, or an error (also for a refused answer). A multipart POST of
    // "appuniqid" with the "appid" and "appsign" headers.
    using STSCompletion = std::function<void(Result<boost::json::object> sts)>;
    void fetchOssSTS(STSCompletion completion);
    // Missing credentials fail at once with an error.
    void uploadToOssWithFile(const std::string& filePath, const std::string& objectKey, const boost::json::object& stsDict,
                             std::function<void(const std::string& address)> complete,
                             std::function<void(const QVTError& error)> failed);

private:
    ZRQVTHostTable hosts_;
    std::string appKey_;
    std::shared_ptr<ZRQVTObjectStorageClient> client_;
    std::shared_ptr<QVTHTTPService> http_;
    std::uint64_t env_ = 0;
};

inline constexpr std::string_view ZRQVTInteractionCodeErrorDomain = "ZRQVTInteractionErrorDomain";
inline constexpr std::int64_t ZRQVTInteractionLoadingError = 1;
inline constexpr std::int64_t ZRQVTInteractionEvaluateOralErro = 2;
// Errors of the module's services (refused answers, missing credentials).
inline constexpr std::int64_t ZRQVTInteractionServiceError = 3;

}  // namespace qvt
