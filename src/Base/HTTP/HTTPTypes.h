#pragma once

#include "Base/Core/QVTError.h"
#include "Platform/Runtime/Clock.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvt {

// Header fields in the order they were set; names compare without regard to case.
class HTTPHeaderFields {
public:
    using Field = std::pair<std::string, std::string>;

    // Sets (replacing any field of the same name) or, with no value, removes the field.
    void setValue(const std::optional<std::string>& value, const std::string& name);
    // Adds a value to a field, joined by ", " as HTTP allows for repeated fields.
    void addValue(const std::string& value, const std::string& name);
    std::optional<std::string> value(const std::string& name) const;
    bool contains(const std::string& name) const { return value(name).has_value(); }
    void remove(const std::string& name) { setValue(std::nullopt, name); }

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    std::size_t size() const { return fields_.size(); }

private:
    std::vector<Field> fields_;
};

bool equalsIgnoringCase(const std::string& a, const std::string& b);

// A request as the caller prepares it. The body is sent as given; uploads and multipart forms have
// their own task kinds.
struct URLRequest {
    URLRequest() = default;
    explicit URLRequest(std::string url) : URL(std::move(url)) {}

    std::string URL;
    std::string HTTPMethod = "GET";
    HTTPHeaderFields allHTTPHeaderFields;
    std::string HTTPBody;
    // Longest time the transfer may sit without any data moving before it fails as timed out.
    TimeInterval timeoutInterval = 60;
    // Most bytes the whole entity may have (a length announced beforehand, as by a HEAD answer); a download
    // that runs past it stops and keeps nothing. -1: no such cap.
    std::int64_t maximumContentLength = -1;

    void setValue(const std::optional<std::string>& value, const std::string& field) {
        allHTTPHeaderFields.setValue(value, field);
    }
    std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const {
        return allHTTPHeaderFields.value(field);
    }
};

struct HTTPURLResponse {
    // The address the answer came from (after redirects).
    std::string URL;
    long statusCode = 0;
    // Header fields of the final answer.
    HTTPHeaderFields allHeaderFields;
    // Lower-case "type/subtype" of the content type, none when the server sent none.
    std::optional<std::string> MIMEType;
    std::optional<std::string> textEncodingName;
    // Content length the server announced for the whole entity, -1 when unknown.
    std::int64_t expectedContentLength = -1;

    // The file name the server suggests: Content-Disposition's filename*, then filename, then the last
    // path segment of the address, then "Unknown". Raw server input: never use it as a path unchecked.
    std::string suggestedFilename() const;
};

// Units done and to do, as a transfer reports them. totalUnitCount is -1 while unknown.
struct Progress {
    std::int64_t completedUnitCount = 0;
    std::int64_t totalUnitCount = -1;
    double fractionCompleted() const {
        return totalUnitCount > 0 ? static_cast<double>(completedUnitCount) / static_cast<double>(totalUnitCount) : 0.0;
    }
};

using ProgressBlock = std::function<void(const Progress&)>;

// Error domains of the HTTP client. Its errors are QVTError values.
inline constexpr const char* kQVTURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kQVTURLRequestSerializationErrorDomain = "com.qvt.error.serialization.request";
inline constexpr const char* kQVTURLResponseSerializationErrorDomain = "com.qvt.error.serialization.response";
// The service answered, but refused the request (its "status" is not 1: a signature it does not accept,
// an unknown class) or answered without the data asked for.
inline constexpr const char* kQVTServiceAnswerErrorDomain = "com.qvt.error.service.answer";

// User-info keys of the client's errors.
inline constexpr const char* kQVTErrorFailingURLKey = "NSErrorFailingURLStringKey";  // query removed
inline constexpr const char* kQVTErrorStatusCodeKey = "statusCode";
inline constexpr const char* kQVTErrorResponseBodyKey = "responseBody";
inline constexpr const char* kQVTErrorDetailKey = "detail";
inline constexpr const char* kQVTURLSessionDownloadTaskResumeData = "NSURLSessionDownloadTaskResumeData";

// Transport error codes, the values the platform's URL loading uses, so reports keep their meaning.
enum URLErrorCode : std::int64_t {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorBadServerResponse = -1011,
    URLErrorCannotDecodeRawData = -1015,
    URLErrorCannotDecodeContentData = -1016,
    URLErrorCannotParseResponse = -1017,
    URLErrorFileDoesNotExist = -1100,
    URLErrorAppTransportSecurityRequiresSecureConnection = -1022,  // https redirected to http: refused
    URLErrorSecureConnectionFailed = -1200,
    URLErrorServerCertificateUntrusted = -1202,
    URLErrorCannotCreateFile = -3000,
    URLErrorCannotOpenFile = -3001,
    URLErrorCannotWriteToFile = -3003,
};

// A client error: the three values with the text under NSLocalizedDescriptionKey, plus `extra` entries.
QVTError makeURLError(std::string domain, std::int64_t code, const std::string& description,
                      boost::json::object extra = {});
// The same error with one more user-information entry.
QVTError errorAddingUserInfo(const QVTError& error, const std::string& key, boost::json::value value);
// The resume data an interrupted download's error carries, when the transfer can continue later.
std::optional<std::string> resumeDataOfError(const QVTError& error);

// "scheme://host[:port]/path" of an address: what may appear in logs and errors (queries carry
// tokens and signatures; user-info is shown as "***").
std::string urlWithoutQuery(const std::string& url);

}  // namespace qvt
