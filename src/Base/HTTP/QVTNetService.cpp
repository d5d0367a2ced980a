/*
 * Turns each HTTP operation into a URLRequest, gives it to one of two lazily made sessions and
 * returns the started task. An address that cannot be turned into a request yields a null task and
 * a failure posted to the main queue. Completions share one path: a transport error or a decoding
 * error is logged and goes to the failure block, anything else to the success block. The shared
 * instance also mirrors network reachability, which must be started after a shared_ptr owns the
 * service.
 */
#include "Base/HTTP/QVTNetService.h"

#include "Base/HTTP/DownloadNaming.h"
#include "Base/HTTP/HTTPLog.h"
#include "Base/HTTP/QVTHttpDNS.h"
#include "Base/HTTP/QueryString.h"
#include "Base/HTTP/ResponseSerialization.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Runtime/MainQueue.h"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

namespace qvt {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// The host part of an address; none when the text has no host.
std::optional<std::string> hostOf(const std::string& url) {
    // The parser wants a full URI, so a bare host and path without a scheme gives none. A URI can
    // also have an authority with an empty host, which is why both are tested.
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
    return std::string(parsed->host());
}

// The host comes from the caller's address, not from the one the DNS hook returned, so the server
// would still see the original name if the hook swapped in an IP.
void setHost(URLRequest& request, const std::string& callerUrl) { request.setValue(hostOf(callerUrl), "host"); }

// The language is read again for each request, so a change in the user defaults takes effect from
// the next request without rebuilding the service.
void setLocale(URLRequest& request) { request.setValue(QVTNetService::storedLanguage(), "locale"); }

// Call sites run this after setHost and setLocale, so a caller's own "host" or "locale" field is
// the last one set.
void setExtraHeaders(URLRequest& request, const std::optional<QVTNetService::HeaderFields>& headers) {
    if (!headers) return;
    for (const auto& [name, value] : *headers) request.setValue(value, name);
}

// The failing URL is stored without its query, which keeps request parameters out of the error's
// details.
QVTError buildError(const std::string& url, const std::string& why) {
    return makeURLError(kQVTURLRequestSerializationErrorDomain, URLErrorBadURL, "The request could not be built: " + why,
                        {{kQVTErrorFailingURLKey, urlWithoutQuery(url)}});
}

void logFailure(const URLRequest& request, const QVTError& error) {
    // A cancelled request is not worth a log line, but only the logging is skipped: the callers of
    // this function still run their failure block afterwards.
    if (error.code() == URLErrorCancelled) return;
    http_log::error("QVTNetService " + request.HTTPMethod + " " + urlWithoutQuery(request.URL) + " failed: " +
                    error.domain() + " " + std::to_string(error.code()) + " " + error.localizedDescription());
}

// A request that never went out: its failure still arrives on the main queue.
URLSessionTaskPtr failNow(const QVTError& error, QVTNetService::FailureBlock failure) {
    http_log::error("QVTNetService request not sent: " + error.localizedDescription());
    // The error is captured by value because the reference may be gone by the time the main queue
    // runs the block. Posting also keeps the failure block from running inside the caller's own
    // call.
    if (failure) MainQueue::shared()->post([error, failure = std::move(failure)] { failure(error); });
    return nullptr;
}

// Builds the completion shared by the JSON operations. It keeps its own copy of the request, used
// only to describe a failure in the log, so the caller's request need not outlive the call.
URLSession::DataCompletion decodeWithResponseInto(URLRequest request, QVTNetService::ResponseSuccessBlock success,
                                                  QVTNetService::FailureBlock failure) {
    return [request = std::move(request), success = std::move(success), failure = std::move(failure)](
               const HTTPURLResponse& response, const std::string& body, const std::optional<QVTError>& error) {
        json::value object;
        // A transport error wins and the body is then not decoded. Otherwise the decoder either
        // returns an error or fills the object, so the success block never sees a half-decided
        // result.
        std::optional<QVTError> failed = error ? error : decodeJSONResponse(response, body, object);
        if (failed) {
            logFailure(request, *failed);
            if (failure) failure(*failed);
            return;
        }
        if (success) success(response, object);
    };
}

URLSession::DataCompletion decodeInto(URLRequest request, QVTNetService::SuccessBlock success,
                                      QVTNetService::FailureBlock failure) {
    // The wrapper is made only for a non-empty success block. Wrapping an empty one would give a
    // callable that passes the later null check and then throws std::bad_function_call.
    QVTNetService::ResponseSuccessBlock withResponse;
    if (success)
        withResponse = [success = std::move(success)](const HTTPURLResponse&, const json::value& object) {
            success(object);
        };
    return decodeWithResponseInto(std::move(request), std::move(withResponse), std::move(failure));
}

// A request whose parameters go into the query.
std::optional<URLRequest> queryRequest(const std::string& method, const std::string& url, const QVTNetService::Parameters& parameters) {
    // The DNS hook runs before the query is appended, so it sees the bare address. No result means
    // the address was unusable, and the callers turn that into a failure.
    auto address = urlByAppendingQuery(QVTHttpDNS::getIpUrlWithOriginUrl(url), queryStringFromParameters(parameters));
    if (!address) return std::nullopt;
    URLRequest request(*address);
    request.HTTPMethod = method;
    return request;
}

std::optional<URLRequest> bodyRequest(const std::string& url, const QVTNetService::Parameters& parameters) {
    const std::string address = QVTHttpDNS::getIpUrlWithOriginUrl(url);
    // Nothing else here examines the address, so it is parsed just to reject a malformed one
    // before a request is made.
    if (!boost::urls::parse_uri(address)) return std::nullopt;
    URLRequest request(address);
    request.HTTPMethod = "POST";
    // Null parameters leave both the body and its content type unset. An empty object is not null,
    // so it still sets the content type.
    if (!parameters.is_null()) {
        request.setValue("application/x-www-form-urlencoded", "Content-Type");
        request.HTTPBody = queryStringFromParameters(parameters);
    }
    return request;
}

}  // namespace

std::shared_ptr<QVTNetService> QVTNetService::sharedInstance() {
    // The static initializer runs once even when several threads ask first, and the holder is
    // never deleted, so the service is not torn down at exit while callbacks may still arrive.
    static auto* instance = new std::shared_ptr<QVTNetService>([] {
        auto service = std::shared_ptr<QVTNetService>(new QVTNetService());
        // This cannot move into the constructor: weak_from_this() is empty until a shared_ptr owns
        // the object, and every status report would then be dropped.
        service->startReachability();
        // The shared service is the host's default: it follows the system's network by itself.
        NetworkReachability::watchSystemIfIdle();
        return service;
    }());
    return *instance;
}

QVTNetService::QVTNetService() = default;

// Order matters: the mirror takes the manager's current status, then the change block is
// installed, and monitoring starts last so the first report finds the block in place. The block
// holds a weak pointer, so the manager does not keep the service alive.
void QVTNetService::startReachability() {
    reachabilityManager_ = NetworkReachabilityManager::manager();
    reachabilityMirror_ = reachabilityManager_->networkReachabilityStatus();
    std::weak_ptr<QVTNetService> weak = weak_from_this();
    reachabilityManager_->setReachabilityStatusChangeBlock([weak](std::int64_t status) {
        if (auto self = weak.lock()) self->reachabilityChanged(status);
    });
    reachabilityManager_->startMonitoring();
}

void QVTNetService::reachabilityChanged(std::int64_t clientStatus) {
    // Unknown and not reachable both become 0, so observers treat an undecided network as offline
    // once a report arrives. A value outside the four known ones returns early and leaves the
    // mirror and the property as they were.
    std::int64_t status;
    switch (clientStatus) {
    case NetworkReachabilityStatusUnknown:
    case NetworkReachabilityStatusNotReachable: status = 0; break;
    case NetworkReachabilityStatusReachableViaWWAN: status = 1; break;
    case NetworkReachabilityStatusReachableViaWiFi: status = 2; break;
    default: return;
    }
    // The mirror is written before the property, so code that reacts to the property's change
    // already finds the new value in the mirror.
    reachabilityMirror_ = status;
    reachabilityStatus_.set(status);
}

// Session for downloads, file uploads and prepared requests. call_once lets concurrent first
// callers share a single session, and if making it throws, the next call tries again.
std::shared_ptr<URLSession> QVTNetService::urlManager() {
    std::call_once(urlManagerOnce_, [this] { urlManager_ = URLSession::make(); });
    return urlManager_;
}

// Separate session for GETs, beacons, form posts and multipart posts, made on first use in the
// same way.
std::shared_ptr<URLSession> QVTNetService::httpManager() {
    std::call_once(httpManagerOnce_, [this] { httpManager_ = URLSession::make(); });
    return httpManager_;
}

std::string QVTNetService::getIpUrlWithOriginUrl(const std::string& url) { return QVTHttpDNS::getIpUrlWithOriginUrl(url); }

// Accepts either a plain string or a list whose first entry is a string: "en" and ["en", "fr"]
// both give "en". The empty check must come before front(), which is undefined on an empty array.
// Anything else gives none.
std::optional<std::string> QVTNetService::storedLanguage() {
    auto value = UserDefaults::standardUserDefaults().objectForKey(kLanguageKey);
    if (!value) return std::nullopt;
    if (value->is_string()) return std::string(value->get_string());
    if (value->is_array() && !value->get_array().empty() && value->get_array().front().is_string())
        return std::string(value->get_array().front().get_string());
    return std::nullopt;
}

URLSessionTaskPtr QVTNetService::getWithUrl(const std::string& url, const Parameters& parameters,
                                            const std::optional<HeaderFields>& headerMessage, ProgressBlock progress,
                                            SuccessBlock successBlock, FailureBlock failureBlock) {
    auto request = queryRequest("GET", url, parameters);
    // The failure block is moved only on this returning path, so it is still intact for the
    // decoder below.
    if (!request) return failNow(buildError(url, "invalid address"), std::move(failureBlock));
    setHost(*request, url);
    setLocale(*request);
    setExtraHeaders(*request, headerMessage);
    // The request is copied into both the session call and the decoder. Moving it into one would
    // be a bug, since the order in which arguments are evaluated is not fixed. The caller's
    // progress block fills the download slot, and the upload slot stays null.
    auto task = httpManager()->dataTask(*request, nullptr, std::move(progress),
                                        decodeInto(*request, std::move(successBlock), std::move(failureBlock)));
    task->resume();
    return task;
}

URLSessionTaskPtr QVTNetService::beaconWithUrl(const std::string& url, const Parameters& parameters,
                                               std::function<void()> successBlock, FailureBlock failureBlock) {
    auto request = queryRequest("GET", url, parameters);
    if (!request) return failNow(buildError(url, "invalid address"), std::move(failureBlock));
    setHost(*request, url);
    setLocale(*request);
    // Unlike the JSON operations, this completion ignores the body, so an empty or non-JSON answer
    // with a 2xx status still counts as success.
    auto completion = [request = *request, success = std::move(successBlock), failure = std::move(failureBlock)](
                          const HTTPURLResponse& response, const std::string&, const std::optional<QVTError>& error) {
        std::optional<QVTError> failed = error;
        // For a status such as 404 the JSON decoder is run on an empty body just to obtain its
        // error, so beacons fail with the same kind of error as other operations. The decoded
        // object is discarded.
        if (!failed && !isAcceptableStatusCode(response.statusCode)) {
            json::value ignored;
            failed = decodeJSONResponse(response, std::string(), ignored);
        }
        if (failed) {
            logFailure(request, *failed);
            if (failure) failure(*failed);
            return;
        }
        if (success) success();
    };
    auto task = httpManager()->dataTask(*request, nullptr, nullptr, std::move(completion));
    task->resume();
    return task;
}

URLSessionTaskPtr QVTNetService::postWithUrl(const std::string& url, const Parameters& parameters, ProgressBlock progress,
                                             SuccessBlock successBlock, FailureBlock failureBlock) {
    auto request = bodyRequest(url, parameters);
    if (!request) return failNow(buildError(url, "invalid address"), std::move(failureBlock));
    setHost(*request, url);
    setLocale(*request);
    // Here the progress block fills the upload slot, since for a form post it is the sent body
    // that is tracked.
    auto task = httpManager()->dataTask(*request, std::move(progress), nullptr,
                                        decodeInto(*request, std::move(successBlock), std::move(failureBlock)));
    task->resume();
    return task;
}

URLSessionTaskPtr QVTNetService::postWithUrl(const std::string& url, const Parameters& parameters,
                                             const std::optional<HeaderFields>& headerMessage, ProgressBlock progress,
                                             SuccessBlock successBlock, FailureBlock failureBlock) {
    const std::string address = getIpUrlWithOriginUrl(url);
    // bodyRequest is not used because it would set a form-encoded body and content type, while
    // this body is built from the multipart form. Its address check is therefore repeated here.
    if (!boost::urls::parse_uri(address)) return failNow(buildError(url, "invalid address"), std::move(failureBlock));
    URLRequest request(address);
    request.HTTPMethod = "POST";
    setHost(request, url);
    setLocale(request);
    setExtraHeaders(request, headerMessage);
    MultipartFormData form;
    form.appendParameters(parameters);
    // The form is moved into the task and must not be touched afterwards, while the request is
    // copied because the decoder needs it too.
    auto task = httpManager()->multipartTask(request, std::move(form), std::move(progress), nullptr,
                                             decodeInto(request, std::move(successBlock), std::move(failureBlock)));
    task->resume();
    return task;
}

URLSessionTaskPtr QVTNetService::postWithUrl(const std::string& url, const Parameters& parameters,
                                             const fs::path& filePath, const std::string& fileName,
                                             ProgressBlock progress, SuccessBlock successBlock, FailureBlock failureBlock) {
    // The extra "dump" argument selects the overload below, which takes the file's part name, so
    // this call does not recurse.
    return postWithUrl(url, parameters, filePath, fileName, "dump", std::move(progress), std::move(successBlock),
                       std::move(failureBlock));
}

URLSessionTaskPtr QVTNetService::postWithUrl(const std::string& url, const Parameters& parameters,
                                             const fs::path& filePath, const std::string& fileName,
                                             const std::string& fileDataName, ProgressBlock progress,
                                             SuccessBlock successBlock, FailureBlock failureBlock) {
    const std::string address = getIpUrlWithOriginUrl(url);
    if (!boost::urls::parse_uri(address)) return failNow(buildError(url, "invalid address"), std::move(failureBlock));
    URLRequest request(address);
    request.HTTPMethod = "POST";
    setHost(request, url);
    setLocale(request);
    MultipartFormData form;
    form.appendParameters(parameters);
    // The file part is appended after the parameter parts. Mind the order of the two names: this
    // method takes fileName before fileDataName, but appendPart gets them the other way round, and
    // swapping two strings would still compile.
    form.appendPart(filePath, fileDataName, fileName, "application/octet-stream");
    auto task = httpManager()->multipartTask(request, std::move(form), std::move(progress), nullptr,
                                             decodeInto(request, std::move(successBlock), std::move(failureBlock)));
    task->resume();
    return task;
}

URLSessionTaskPtr QVTNetService::downloadWithUrl(const std::string& url, const Parameters& parameters,
                                                 ProgressBlock progress, DownloadSuccessBlock successBlock,
                                                 FailureBlock failureBlock) {
    auto request = queryRequest("GET", url, parameters);
    if (!request) return failNow(buildError(url, "invalid address"), std::move(failureBlock));
    setHost(*request, url);
    setLocale(*request);
    // The folder is looked up now and captured by value, so the destination is fixed when the
    // download starts, not when the answer arrives.
    const fs::path documents = AppFolders::documents();
    // The name comes from the server: only a plain file name inside the documents folder is accepted.
    auto destination = [documents](const HTTPURLResponse& response, QVTError& refusal) -> std::optional<fs::path> {
        const std::string suggested = response.suggestedFilename();
        // A rejected name fills the refusal and returns no path; the error carries the suggested
        // name so the cause can be traced.
        auto name = safeDownloadFileName(suggested);
        if (!name) {
            refusal = makeURLError(kQVTURLErrorDomain, URLErrorCannotCreateFile,
                                   "The suggested file name is not allowed.",
                                   {{kQVTErrorFailingURLKey, urlWithoutQuery(response.URL)}, {"suggestedFilename", suggested}});
            return std::nullopt;
        }
        return documents / *name;
    };
    auto completion = [request = *request, success = std::move(successBlock), failure = std::move(failureBlock)](
                          const HTTPURLResponse& response, const std::optional<fs::path>& file,
                          const std::optional<QVTError>& error) {
        // A finished download without a stored file counts as a failure even when no error came
        // with it, so the dereference in the success call below has a value.
        if (error || !file) {
            const QVTError e = error ? *error : makeURLError(kQVTURLErrorDomain, URLErrorUnknown, "No file was stored.");
            logFailure(request, e);
            if (failure) failure(e);
            return;
        }
        if (success) success(response, *file);
    };
    auto task = urlManager()->downloadTask(*request, std::move(progress), std::move(destination), std::move(completion));
    task->resume();
    return task;
}

URLSessionTaskPtr QVTNetService::uploadWithUrl(const std::string& url, const fs::path& filePath,
                                               const Parameters& parameters, ProgressBlock progress,
                                               ResponseSuccessBlock successBlock, FailureBlock failureBlock) {
    // The parameters' form body gives way to the file; only its content type stays.
    auto request = bodyRequest(url, parameters);
    // With null parameters bodyRequest sets no content type, so the file then goes out without one
    // from here.
    if (!request) return failNow(buildError(url, "invalid address"), std::move(failureBlock));
    setHost(*request, url);
    setLocale(*request);
    auto task = urlManager()->uploadTask(*request, filePath, std::move(progress),
                                         decodeWithResponseInto(*request, std::move(successBlock), std::move(failureBlock)));
    task->resume();
    return task;
}

URLSessionTaskPtr QVTNetService::dataTaskWithRequest(URLRequest request, ProgressBlock uploadProgress,
                                                     ProgressBlock downloadProgress, ResponseSuccessBlock successBlock,
                                                     FailureBlock failureBlock) {
    // The caller's address is saved before the URL is replaced, because the host field must be
    // taken from the original. No locale is added, so apart from the address and the host the
    // request keeps what the caller prepared.
    const std::string callerUrl = request.URL;
    request.URL = getIpUrlWithOriginUrl(callerUrl);
    setHost(request, callerUrl);
    auto task = urlManager()->dataTask(request, std::move(uploadProgress), std::move(downloadProgress),
                                       decodeWithResponseInto(request, std::move(successBlock), std::move(failureBlock)));
    task->resume();
    return task;
}

}  // namespace qvt
