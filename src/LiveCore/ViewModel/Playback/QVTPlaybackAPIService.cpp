/*
 * Asks the service about an ended class's recording with one form POST and one GET, and hands the
 * JSON answer or the error to the caller's completion. Both requests take their address from
 * address(), their fields from parameters() and their headers from tokenHeaders(), so a change
 * there reaches both.
 */
#include "LiveCore/ViewModel/Playback/QVTPlaybackAPIService.h"

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/HTTP/QueryString.h"
#include "Base/HTTP/ResponseSerialization.h"
#include "Base/Logging/Log.h"
#include "LiveCore/QVTLiveServices.h"

#include <boost/json/serialize.hpp>

namespace qvt {

namespace json = boost::json;

QVTPlaybackAPIService::QVTPlaybackAPIService(std::shared_ptr<QVTHTTPService> http, QVTPlaybackAPIRequest request,
                                             std::string apiHost, std::shared_ptr<QVTLiveCoreLogger> logger)
    : http_(std::move(http)), request_(std::move(request)), apiHost_(std::move(apiHost)),
      logger_(std::move(logger)) {
    // env is unsigned, so this one comparison covers every value outside the range.
    if (request_.env >= kQVTEnvironmentCount) request_.env = 0;
}

std::string QVTPlaybackAPIService::address(const char* path) const {
    // No slash is added between host and path, so the path has to bring its own. The query is
    // already begun here; a further field must be joined with "&".
    return apiHost_ + path + "?trace_id=" + QVTLiveCoreUtils::traceId();
}

json::object QVTPlaybackAPIService::parameters() const {
    json::object p;
    p["institution_id"] = request_.institutionID;
    p["lesson_id"] = request_.roomID;
    p["user_id"] = request_.userID;
    return p;
}

namespace {
// Without a service the request is never built.
QVTError noServiceError() {
    return errorWithReason(kQVTURLRequestSerializationErrorDomain, URLErrorBadURL, "no HTTP service");
}

QVTHTTPService::HeaderFields tokenHeaders(const std::string& token) {
    return {{"Authorization", "Bearer " + token}, {"third_token", token}};
}
}  // namespace

void QVTPlaybackAPIService::fetchVideoPlaybackInfo(Completion completion) {
    // Both the success and the failure callback need the completion, so they share one object
    // instead of holding a copy each.
    auto done = std::make_shared<Completion>(std::move(completion));
    const auto p = parameters();
    QVT_LOG_INFO(logger_, "QVTPlaybackAPIService fetchPlayBackInfo 获取回放 parameters:{}", json::serialize(p));
    // In this case the completion runs before the method returns, so a caller must be ready for it
    // at once.
    if (!http_) return (*done)(noServiceError());
    // A form POST that carries the token headers.
    URLRequest request(address("/stream/info"));
    request.HTTPMethod = "POST";
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    for (const auto& [name, value] : tokenHeaders(request_.token)) request.setValue(value, name);
    request.HTTPBody = queryStringFromParameters(p);
    http_->dataTaskWithRequest(
        std::move(request), nullptr, nullptr,
        [done](const HTTPURLResponse& response, const json::value& answer) {
            // An answer that parsed still counts as an error when its status is outside 200 to
            // 299.
            if (response.statusCode < 200 || response.statusCode > 299)
                return (*done)(unacceptableStatusError(response, ""));
            (*done)(answer);
        },
        [done](const QVTError& error) { (*done)(error); });
}

void QVTPlaybackAPIService::fetchPlaybackStatus(Completion completion) {
    auto done = std::make_shared<Completion>(std::move(completion));
    const std::string url = address("/replay/status");
    QVT_LOG_INFO(logger_, "fetchPlaybackStatus with url:{}", url);
    if (!http_) return (*done)(noServiceError());
    // The callbacks capture the logger and the completion but not this, so the answer may arrive
    // after the service object is gone.
    auto logger = logger_;
    http_->getWithUrl(
        url, parameters(), tokenHeaders(request_.token), nullptr,
        [done, logger](const json::value& answer) {
            QVT_LOG_INFO(logger, "QVTAPIService fetchPlaybackStatus complete, response={}", json::serialize(answer));
            (*done)(answer);
        },
        [done, logger](const QVTError& error) {
            QVT_LOG_INFO(logger, "QVTAPIService fetchPlaybackStatus complete, error={} {}", error.domain(), error.code());
            (*done)(error);
        });
}

}  // namespace qvt
