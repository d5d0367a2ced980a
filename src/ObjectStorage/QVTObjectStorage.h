#pragma once

// The object-storage client: short-lived STS credentials from the service, then one signed PUT per
// file into the bucket those credentials name, bucket listings in pages, signed GETs into files and
// short-lived signed addresses. Shared by every upload and download of the library (logs, single
// files, recorded-class resources).
//
// - Credentials are never cached and never logged; the signing app key is a setting, never logged.
// - The storage endpoint must be https and on an allowed host suffix; plain http is accepted only on
//   a loopback address, and only when the policy says so (tests and the local service).
// - Every completion runs exactly once, on the main queue.

#include "Base/Core/Result.h"

#include <boost/json/fwd.hpp>
#include <boost/json/object.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

class QVTHTTPService;
class URLSession;
struct URLRequest;

inline constexpr std::string_view kQVTObjectStorageErrorDomain = "com.nimbo.QVTObjectStorage";
enum QVTObjectStorageErrorCode : std::int64_t {
    QVTObjectStorageErrorBadAnswer = 1,         // the STS answer is not a JSON object with status true
    QVTObjectStorageErrorMissingCredential = 2, // a credential string is missing or blank
    QVTObjectStorageErrorEndpointRefused = 3,   // the endpoint is not https on an allowed host
    QVTObjectStorageErrorFile = 4,              // the local file cannot be read
    QVTObjectStorageErrorRejected = 5,          // the storage answered outside 2xx
    QVTObjectStorageErrorBadListing = 6,        // a listing answer that does not parse
};

// Where uploads may go. The defaults are the production rules.
struct QVTObjectStoragePolicy {
    std::vector<std::string> allowedHostSuffixes{".aliyuncs.com"};
    bool allowPlainHttpOnLoopback = false;

    // The process's policy: the defaults, or what the host (or a test) set.
    static QVTObjectStoragePolicy current();
    static void setCurrent(QVTObjectStoragePolicy policy);
};

struct QVTOSSCredentials {
    std::string server;  // "OssServer": endpoint with scheme
    std::string accessKeyId;
    std::string accessKeySecret;
    std::string securityToken;
    std::string bucket;

    // The five strings of a credential dictionary; the missing-credential error, naming the key, when
    // any is missing or blank.
    static Result<QVTOSSCredentials> fromDictionary(const boost::json::object& sts);
};

// Decodes the STS answer's body: a JSON object whose "status" reads true. Anything else is an error.
Result<boost::json::object> QVTParseSTSAnswer(std::string_view body);
// The same for an answer already decoded.
Result<boost::json::object> QVTCheckSTSAnswer(const boost::json::value& answer);

// The request's proof of the app key: 7 random capitals and the lower-case MD5 of
// "appuniqid=<id>&appkey=<key>".
struct QVTOSSSign {
    std::string appuniqid;
    std::string appsign;
    static QVTOSSSign make(std::string_view appKey);
};

// The signing app key of an environment (the "OssAppKey" setting table).
std::string QVTOSSAppKey(std::uint64_t env);

// Asks `stsUrl` for credentials: a multipart POST of "appuniqid" with the headers "appid" and
// "appsign". The completion gets the checked answer or the error, on the main queue.
using QVTSTSCompletion = std::function<void(Result<boost::json::object> sts)>;
void QVTFetchOssSTS(const std::shared_ptr<QVTHTTPService>& http, const std::string& stsUrl, const std::string& appId,
                    const std::string& appKey, QVTSTSCompletion completion);

// The host part of an endpoint ("https://oss.example.com:443/x" gives "oss.example.com:443"); none
// when the text is not an absolute http(s) address.
std::optional<std::string> QVTOSSEndpointHost(std::string_view endpoint);
// "https://<bucket>.<endpoint host>/<key>"; none when the endpoint does not parse.
std::optional<std::string> QVTOSSPublicURL(const QVTOSSCredentials& credentials, std::string_view objectKey);

// One page of a bucket listing.
struct QVTOSSListing {
    std::vector<std::string> keys;
    bool truncated = false;
    // Where the next page starts: "NextMarker", else the last key of this page.
    std::string nextMarker;
};

// Decodes a "ListBucketResult" answer; the bad-listing error, saying why, when it is not one (unknown
// entities, unclosed elements, a truncated page that names no next key).
Result<QVTOSSListing> QVTParseOSSListing(std::string_view xml);

class QVTOSSClient : public std::enable_shared_from_this<QVTOSSClient> {
    struct Token {};

public:
    using Completion = std::function<void(const std::optional<QVTError>& error)>;

    // A client for the credentials' endpoint; the endpoint-refused error, saying why, when the
    // endpoint breaks the policy.
    static Result<std::shared_ptr<QVTOSSClient>> make(QVTOSSCredentials credentials,
                                                      QVTObjectStoragePolicy policy = QVTObjectStoragePolicy::current(),
                                                      std::shared_ptr<URLSession> session = nullptr);
    QVTOSSClient(Token, QVTOSSCredentials credentials, std::shared_ptr<URLSession> session);

    // Puts the file under `objectKey` in the credentials' bucket. The client stays alive until the
    // completion has run.
    void putObject(const std::string& objectKey, const std::filesystem::path& file, Completion completion);

    // The most keys one listing answer holds.
    static constexpr int kMaxKeysPerPage = 1000;

    using ListCompletion = std::function<void(Result<QVTOSSListing> page)>;
    using ListAllCompletion = std::function<void(Result<std::vector<std::string>> keys)>;

    // One page of the keys under `prefix` that sort after `marker`.
    void listObjects(const std::string& prefix, const std::string& marker, int maxKeys, ListCompletion completion);
    // Every key under `prefix`, page after page, in order. A page that does not move the marker
    // forward ends it with an error (a looping service is not followed for ever).
    void listAllObjects(const std::string& prefix, int pageSize, ListAllCompletion completion);

    // Downloads the object into `file` (its folder must exist); the file appears only when the whole
    // object arrived with a 2xx answer.
    void getObject(const std::string& objectKey, const std::filesystem::path& file, Completion completion);

    // An address that reads the object without further credentials until `expiresAt` (Unix seconds).
    // A named endpoint gives "<scheme>://<bucket>.<host>/<key>?…", an address literal (the local
    // service) "<scheme>://<host>/<bucket>/<key>?…".
    std::string signedURL(const std::string& objectKey, std::int64_t expiresAt) const;

    const QVTOSSCredentials& credentials() const { return credentials_; }

private:
    // The request's address, the "host" header and the signed resource of `objectKey` ("" for the bucket).
    struct Target {
        std::string address;
        std::string host;
        std::string resource;
    };
    Target target(const std::string& objectKey) const;
    void sign(URLRequest& request, const std::string& method, const std::string& contentMD5,
              const std::string& contentType, const std::string& resource) const;
    void listPage(std::shared_ptr<std::vector<std::string>> keys, std::string prefix, std::string marker, int pageSize,
                  ListAllCompletion completion);

    QVTOSSCredentials credentials_;
    std::shared_ptr<URLSession> session_;
};

// The put of one file with the credential dictionary: the missing-credential error (and no
// completion) when a credential string is missing or blank; otherwise the completion runs once with
// the outcome.
Result<void> QVTOSSPutFile(const boost::json::object& sts, const std::string& objectKey,
                           const std::filesystem::path& file, QVTOSSClient::Completion completion);

}  // namespace qvt
