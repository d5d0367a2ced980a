#pragma once

// Sends one picture to the service's file store: an HTTP "multipart/form-data" POST of text fields and
// one file part, the bearer token in the "Authorization" header (never in the address or a field the
// caller did not give). The service answers the stored file's address at "data" → "oss". The chat
// and the courseware pane both receive it through the UI services. Main thread only.

#include "Base/Core/QVTError.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvt {

class QVTHTTPService;
class QVTLiveCoreLogger;

// The service answered without a text address.
inline constexpr std::string_view kQVTUploadReplyErrorDomain = "返回图片链接错误";
// Refused before anything left the device (no service, an address that is neither https nor this
// machine, an empty or oversized file, a blank token).
inline constexpr std::string_view kQVTUploadRequestErrorDomain = "com.qvt.error.upload.request";

class QVTMultipartUploader {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;
    using ProgressCallback = std::function<void(float fraction)>;
    using URLCallback = std::function<void(const std::optional<std::string>& url, const std::optional<QVTError>& error)>;

    static constexpr std::size_t kMaxUploadBytes = 8 * 1024 * 1024;

    QVTMultipartUploader(std::shared_ptr<QVTHTTPService> http, std::shared_ptr<QVTLiveCoreLogger> logger);

    // POSTs `fields` and the file part `fileField` ("image") named `fileName` of type `mimeType` to
    // `url`. `finish` runs exactly once: with the address, or with the error (at once for a refusal).
    void upload(const std::string& url, const Fields& fields, const std::string& token, const std::string& fileField,
                const std::string& fileName, const std::string& mimeType, const std::string& data,
                ProgressCallback progress, URLCallback finish);
    // The same for a JPEG in the part "image".
    void uploadJPEG(const std::string& url, const Fields& fields, const std::string& token, const std::string& fileName,
                    const std::string& data, ProgressCallback progress, URLCallback finish) {
        upload(url, fields, token, "image", fileName, "image/jpeg", data, std::move(progress), std::move(finish));
    }

    // The request body; names, file names and types never carry quotes or line breaks into the headers.
    static std::string multipartBody(const std::string& boundary, const Fields& fields, const std::string& fileField,
                                     const std::string& fileName, const std::string& mimeType, const std::string& data);
    // https, or http to this machine (the local classroom service): where a token may go.
    static bool isTrustedServiceURL(std::string_view url);

private:
    std::shared_ptr<QVTHTTPService> http_;
    std::shared_ptr<QVTLiveCoreLogger> logger_;
};

}  // namespace qvt
