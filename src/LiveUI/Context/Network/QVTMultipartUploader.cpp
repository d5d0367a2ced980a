/*
 * Uploads one file with some form fields as a multipart/form-data POST and hands back the address
 * the server stored it under. A call first passes a row of checks, each of which can refuse it
 * before a request exists; then the body is built in memory and given to the HTTP service. The
 * reply is searched for the address, and `finish` gets either that or an error. The service's
 * callbacks use nothing of the uploader itself.
 */
#include "LiveUI/Context/Network/QVTMultipartUploader.h"

#include "Base/HTTP/QVTHTTPService.h"
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "LiveCore/QVTLiveServices.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>

#include <cctype>
#include <cstdio>
#include <random>

namespace qvt {
namespace {

// Each thread has its own generator, so no lock is needed. The text is 11 characters of prefix and
// 16 hex digits, well within the buffer. Nothing checks that the data lacks it; that rests on the
// 64 random bits.
std::string uploadBoundary() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char buf[48];
    std::snprintf(buf, sizeof buf, "qvt-upload-%016llx", static_cast<unsigned long long>(random()));
    return buf;
}

QVTError refusal(std::int64_t code, std::string text) {
    return QVTError(std::string(kQVTUploadRequestErrorDomain), code, boost::json::object{{"NSLocalizedDescription", text}});
}

bool uploadTokenBlank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// The uploaded file's address goes to the whole class: only an http(s) address with a host.
bool isUploadedFileAddress(const std::string& text) {
    // parse_uri demands a scheme, so a relative path such as "/a.png" already fails here.
    const auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return false;
    const auto scheme = parsed->scheme_id();
    if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) return false;
    return parsed->has_authority() && !parsed->encoded_host().empty();
}

}  // namespace

QVTMultipartUploader::QVTMultipartUploader(std::shared_ptr<QVTHTTPService> http, std::shared_ptr<QVTLiveCoreLogger> logger)
    : http_(std::move(http)), logger_(std::move(logger)) {}

bool QVTMultipartUploader::isTrustedServiceURL(std::string_view url) {
    // Only the address is lower-cased, so `p` must be given in lower case. The cast matters:
    // tolower is undefined for negative char values.
    auto startsWith = [&](std::string_view p) {
        if (url.size() < p.size()) return false;
        for (std::size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
        return true;
    };
    if (startsWith("https://")) return url.size() > 8 && url[8] != '/';
    if (!startsWith("http://")) return false;
    std::string_view rest = url.substr(7);
    // "http://localhost:80@elsewhere" goes to elsewhere: no user-info part.
    if (rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos) return false;
    // Plain http passes only for the local machine. The host must be followed by the end, ':' or
    // '/', otherwise "localhost.example" would match too.
    for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
        if (rest.size() >= host.size() && rest.substr(0, host.size()) == host &&
            (rest.size() == host.size() || rest[host.size()] == ':' || rest[host.size()] == '/'))
            return true;
    }
    return false;
}

std::string QVTMultipartUploader::multipartBody(const std::string& boundary, const Fields& fields,
                                                const std::string& fileField, const std::string& fileName,
                                                const std::string& mimeType, const std::string& data) {
    // A quote or line break would end the quoted name or the header line early. Each becomes one
    // '_', so a"b.jpg turns into a_b.jpg.
    auto clean = [](std::string s) {
        for (auto& ch : s)
            if (ch == '"' || ch == '\r' || ch == '\n') ch = '_';
        return s;
    };
    std::string body;
    body.reserve(data.size() + 512);
    for (const auto& [name, value] : fields) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + clean(name) + "\"\r\n\r\n";
        body += value;
        body += "\r\n";
    }
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + clean(fileField) + "\"; filename=\"" +
            clean(fileName) + "\"\r\nContent-Type: " + clean(mimeType) + "\r\n\r\n";
    body += data;
    // The line break before the boundary belongs to the delimiter, not to the file, so the data
    // arrives without extra bytes.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

void QVTMultipartUploader::upload(const std::string& url, const Fields& fields, const std::string& token,
                                  const std::string& fileField, const std::string& fileName, const std::string& mimeType,
                                  const std::string& data, ProgressCallback progress, URLCallback finish) {
    // Captures by reference because it runs only during this call; `finish` is then called before
    // upload returns.
    auto refuse = [&](std::int64_t code, std::string text) {
        QVT_LOG_INFO(logger_, "upload refused: {}", text);
        if (finish) finish(std::nullopt, refusal(code, std::move(text)));
    };
    if (!http_) return refuse(1, "no HTTP service");
    // The bearer token goes only where it cannot be read on the way.
    if (!isTrustedServiceURL(url)) return refuse(3, "the upload address is not https");
    if (data.empty() || data.size() > kMaxUploadBytes) return refuse(4, "the file is empty or too large");
    if (uploadTokenBlank(token)) return refuse(5, "no token");
    const std::string boundary = uploadBoundary();
    URLRequest request(url);
    request.HTTPMethod = "POST";
    request.setValue("Bearer " + token, "Authorization");
    request.setValue("multipart/form-data; boundary=" + boundary, "Content-Type");
    request.HTTPBody = multipartBody(boundary, fields, fileField, fileName, mimeType, data);
    ProgressBlock onProgress;
    if (progress) {
        onProgress = [progress](const Progress& p) {
            // Skips reports without a known total, which would divide by zero. 50 of 200 units
            // gives 0.25.
            if (p.totalUnitCount > 0)
                progress(static_cast<float>(static_cast<double>(p.completedUnitCount) / static_cast<double>(p.totalUnitCount)));
        };
    }
    // Copied so that the callbacks do not need `this`; the uploader may be gone when the reply
    // comes.
    auto logger = logger_;
    http_->dataTaskWithRequest(
        std::move(request), onProgress, nullptr,
        [finish, logger](const HTTPURLResponse&, const boost::json::value& reply) {
            // Expects {"data": {"oss": "address"}}. A missing key or another type at any level
            // gives null and ends in the error below, even though the request itself succeeded.
            const auto* o = reply.if_object();
            const auto* d = o ? o->if_contains("data") : nullptr;
            const auto* oss = d && d->is_object() ? d->get_object().if_contains("oss") : nullptr;
            if (oss && oss->is_string() && isUploadedFileAddress(std::string(oss->get_string()))) {
                QVT_LOG_INFO(logger, "上传图片结果 ok");
                if (finish) finish(std::string(oss->get_string()), std::nullopt);
                return;
            }
            QVT_LOG_INFO(logger, "上传图片结果 no address");
            if (finish) finish(std::nullopt, QVTError(std::string(kQVTUploadReplyErrorDomain), 500));
        },
        [finish, logger](const QVTError& error) {
            QVT_LOG_INFO(logger, "上传图片失败 {} {}", error.domain(), error.code());
            if (finish) finish(std::nullopt, error);
        });
}

}  // namespace qvt
