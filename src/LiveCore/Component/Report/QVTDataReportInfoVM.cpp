#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/Logging/Log.h"

namespace qvt {

namespace {


template <class R>
std::optional<boost::json::object> written(const R& record) {
    auto r = writeRecord(record);
    if (!r) return std::nullopt;
    return std::move(*r);
}

}  // namespace

std::shared_ptr<QVTDataReportInfoVM> QVTDataReportInfoVM::initWith(QVTDataReportBaseInfo baseInfo,
                                                                   std::string baseUrl,
                                                                   std::shared_ptr<QVTHTTPService> http) {
    return std::make_shared<QVTDataReportInfoVM>(Token{}, std::move(baseInfo), std::move(baseUrl), std::move(http));
}

QVTDataReportInfoVM::QVTDataReportInfoVM(Token, QVTDataReportBaseInfo baseInfo, std::string baseUrl,
                                         std::shared_ptr<QVTHTTPService> http)
    : baseInfo_(std::move(baseInfo)), baseUrl_(std::move(baseUrl)), http_(std::move(http)) {}

void QVTDataReportInfoVM::setBaseReportUrl(std::string baseUrl) { baseUrl_ = std::move(baseUrl); }

std::string QVTDataReportInfoVM::reportUrl(std::string_view path) const {
    QVT_ASSERT_MAIN_QUEUE();
    std::string url = baseUrl_;
    if (!url.empty() && url.back() != '/') url += '/';
    url += path;
    return url;
}

bool QVTDataReportInfoVM::reportKeyEvent(const std::optional<QVTDataReportKeyEvent>& event, SuccessBlock success,
                                         FailureBlock failure) {
    if (!event) return false;
    if (event->opt() == kQVTDataReportOptMsgRecv) return false;
    auto fields = event->toJSON();
    if (!fields) {
        QVT_LOG_ERROR(logger(), "report key event {} not written", event->opt());
        return false;
    }
    return send(kQVTDataReportCriticalPath, event->opt(), std::move(*fields), std::move(success), std::move(failure));
}

bool QVTDataReportInfoVM::reportDeviceInfo(const QVTDataReportDeviceInfo& info, SuccessBlock success,
                                           FailureBlock failure) {
    auto fields = written(info);
    return fields && send(kQVTDataReportDevicePath, "device", std::move(*fields), std::move(success),
                          std::move(failure));
}

bool QVTDataReportInfoVM::reportMediaInfo(const QVTDataReportMediaInfo& info, SuccessBlock success,
                                          FailureBlock failure) {
    auto fields = written(info);
    return fields && send(kQVTDataReportMediaDevicePath, "media", std::move(*fields), std::move(success),
                          std::move(failure));
}

bool QVTDataReportInfoVM::reportNetDelay(const QVTDataReportNetDelay& delay, SuccessBlock success,
                                         FailureBlock failure) {
    auto fields = written(delay);
    return fields && send(kQVTDataReportNetQualityPath, "netDelay", std::move(*fields), std::move(success),
                          std::move(failure));
}

bool QVTDataReportInfoVM::reportStreamQuality(boost::json::object report, SuccessBlock success,
                                              FailureBlock failure) {
    return send(kQVTDataReportCommonPath, "stream", std::move(report), std::move(success), std::move(failure));
}

bool QVTDataReportInfoVM::send(std::string_view path, std::string_view what, boost::json::object fields,
                               SuccessBlock success, FailureBlock failure) {
    if (!http_) return false;
    if (qvt_isBlankString(baseUrl_)) {
        QVT_LOG_ERROR(logger(), "report {} dropped: no report address", what);
        return false;
    }
    boost::json::object parameters;
    if (auto base = writeRecord(baseInfo_)) parameters = std::move(*base);
    // The record's own fields win over the base information's of the same name.
    for (auto& [key, value] : fields) parameters[key] = std::move(value);

    const std::string url = reportUrl(path);
    http_->getWithUrl(
        url, std::move(parameters), std::nullopt, nullptr,
        [success = std::move(success)](const boost::json::value& response) {
            if (success) success(response);
        },
        [failure = std::move(failure), what = std::string(what), log = logger()](const QVTError& error) {
            QVT_LOG_WARN(log, "report {} failed: {} {}", what, error.domain(), error.code());
            if (failure) failure(error);
        });
    return true;
}

}  // namespace qvt
