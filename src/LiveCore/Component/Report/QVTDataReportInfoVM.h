#pragma once

// The room's report view model: sends key events and report records to the report endpoints
// (HTTP GET, the base information and the record as query parameters) through the HTTP service.
// Callbacks run on the main queue. Main thread only.

#include "LiveCore/QVTLiveServices.h"
#include "Base/Core/QVTError.h"
#include "LiveCore/Component/Report/QVTDataReportBaseInfo.h"
#include "LiveCore/Component/Report/QVTDataReportEvents.h"

#include <boost/json/value.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

class QVTHTTPService;

inline constexpr std::string_view kQVTDataReportCriticalPath = "critical.gif";
inline constexpr std::string_view kQVTDataReportDevicePath = "device.gif";
inline constexpr std::string_view kQVTDataReportMediaDevicePath = "mediaDevice.gif";
inline constexpr std::string_view kQVTDataReportNetQualityPath = "netQuality.gif";
inline constexpr std::string_view kQVTDataReportCommonPath = "common.gif";

class QVTDataReportInfoVM {
    struct Token {};

public:
    // The logger the room hands down; the process's shared one until then.
    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
        if (logger) logger_ = std::move(logger);
    }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }

    using SuccessBlock = std::function<void(const boost::json::value& response)>;
    using FailureBlock = std::function<void(const QVTError& error)>;

    // Sends through `http` (none: nothing is sent).
    static std::shared_ptr<QVTDataReportInfoVM> initWith(QVTDataReportBaseInfo baseInfo, std::string baseUrl,
                                                         std::shared_ptr<QVTHTTPService> http);
    QVTDataReportInfoVM(Token, QVTDataReportBaseInfo baseInfo, std::string baseUrl,
                        std::shared_ptr<QVTHTTPService> http);

    const QVTDataReportBaseInfo& baseInfo() const { return baseInfo_; }
    const std::string& baseReportUrl() const { return baseUrl_; }
    void setBaseReportUrl(std::string baseUrl);

    // Sends the event to "critical.gif" and answers true. Answers false, sending nothing, for a
    // missing event, an event whose opt is "msg_recv", an event that cannot be written or a blank
    // base address.
    bool reportKeyEvent(const std::optional<QVTDataReportKeyEvent>& event, SuccessBlock success = nullptr,
                        FailureBlock failure = nullptr);
    bool reportDeviceInfo(const QVTDataReportDeviceInfo& info, SuccessBlock success = nullptr,
                          FailureBlock failure = nullptr);
    bool reportMediaInfo(const QVTDataReportMediaInfo& info, SuccessBlock success = nullptr,
                         FailureBlock failure = nullptr);
    bool reportNetDelay(const QVTDataReportNetDelay& delay, SuccessBlock success = nullptr,
                        FailureBlock failure = nullptr);
    // A stream quality or stall report, already written, to "common.gif".
    bool reportStreamQuality(boost::json::object report, SuccessBlock success = nullptr,
                             FailureBlock failure = nullptr);

    // The address of one report path under the base address.
    std::string reportUrl(std::string_view path) const;

private:
    std::shared_ptr<QVTLiveCoreLogger> logger_ = QVTLiveServices::defaultLogger();
    bool send(std::string_view path, std::string_view what, boost::json::object fields, SuccessBlock success,
              FailureBlock failure);

    QVTDataReportBaseInfo baseInfo_;
    std::string baseUrl_;
    std::shared_ptr<QVTHTTPService> http_;
};

}  // namespace qvt
