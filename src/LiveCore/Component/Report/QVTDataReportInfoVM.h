#pragma once

// The room's report view model: turns report events into beacons (one GET of a ".gif" path under the
// report host, the base block laid over the event's fields as the query) and hands them to the report
// queue. It also collects the stall samples of remote streams and sends them every 30 s.
// Main queue only; callbacks run there.

#include "LiveCore/Component/Report/QVTDataReportBaseInfo.h"
#include "LiveCore/Component/Report/QVTDataReportEvents.h"
#include "LiveCore/Component/Report/QVTDataReportStream.h"
#include "LiveCore/Component/Report/QVTRoomDataReporter.h"
#include "LiveCore/QVTLiveServices.h"

#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <concepts>
#include <string>
#include <vector>
#include <string_view>

namespace qvt {

class QVTHTTPService;
class Timer;

inline constexpr std::string_view kQVTDataReportCriticalPath = "critical.gif";
inline constexpr std::string_view kQVTDataReportDevicePath = "device.gif";
inline constexpr std::string_view kQVTDataReportMediaDevicePath = "mediaDevice.gif";
inline constexpr std::string_view kQVTDataReportNetQualityPath = "netQuality.gif";
inline constexpr std::string_view kQVTDataReportCommonPath = "common.gif";

// Keys that never go into a beacon's query.
bool QVTDataReportIsPersonalKey(std::string_view key);
// An address as it may be reported: without its query and fragment (they can hold signed tokens).
std::string QVTDataReportStripQuery(std::string_view url);

class QVTDataReportInfoVM : public std::enable_shared_from_this<QVTDataReportInfoVM> {
    struct Token {};

public:
    using SuccessBlock = QVTRoomDataReporter::SuccessBlock;
    using FailureBlock = QVTRoomDataReporter::FailureBlock;

    static constexpr double kCatonReportInterval = 30;
    static constexpr std::size_t kMaxCatonSamples = 20;

    // Each report's "time" is `clock`'s wall time; the stall report ticks on `clock` and runs on
    // `mainExecutor`.
    static std::shared_ptr<QVTDataReportInfoVM> dataReportWith(QVTDataReportBaseInfo baseInfo, std::string baseUrl,
                                                               std::shared_ptr<QVTRoomDataReporter> reporter,
                                                               std::shared_ptr<QVTLiveCoreLogger> logger,
                                                               ClockPtr clock, ExecutorPtr mainExecutor);
    // With a report queue of its own over `http`, on the same clock and executor.
    static std::shared_ptr<QVTDataReportInfoVM> initWith(QVTDataReportBaseInfo baseInfo, std::string baseUrl,
                                                         std::shared_ptr<QVTHTTPService> http,
                                                         std::shared_ptr<QVTLiveCoreLogger> logger, ClockPtr clock,
                                                         ExecutorPtr mainExecutor);
    QVTDataReportInfoVM(Token, QVTDataReportBaseInfo baseInfo, std::string baseUrl,
                        std::shared_ptr<QVTRoomDataReporter> reporter, std::shared_ptr<QVTLiveCoreLogger> logger,
                        ClockPtr clock, ExecutorPtr mainExecutor);
    ~QVTDataReportInfoVM();

    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
        if (logger) logger_ = std::move(logger);
    }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }

    const QVTDataReportBaseInfo& baseInfo() const { return baseInfo_; }
    void setBaseInfo(QVTDataReportBaseInfo info) {
        baseInfo_ = std::move(info);
        baseBlock_.reset();
    }
    const std::string& baseReportUrl() const { return baseReportUrl_; }
    void setBaseReportUrl(std::string url) { baseReportUrl_ = std::move(url); }
    const std::shared_ptr<QVTRoomDataReporter>& reporter() const { return reporter_; }

    // Each answers whether the report was queued; false comes with no callback. A report whose event
    // or base block cannot be written is not sent.
    bool reportMediaInfo(const std::optional<QVTDataReportMediaInfo>& info, SuccessBlock success = nullptr,
                         FailureBlock failure = nullptr);
    bool reportDeviceInfo(const std::optional<QVTDataReportDeviceInfo>& info, SuccessBlock success = nullptr,
                          FailureBlock failure = nullptr);
    // The media report for the second report host. No endpoint of that host is known, so it is
    // refused (false, no callback) with an error line, never sent to an empty path.
    bool reportXolMedia(const std::optional<QVTDataReportMediaInfo>& info, SuccessBlock success = nullptr,
                        FailureBlock failure = nullptr);
    // Events whose opt is "msg_recv" are not sent.
    // A key event handed over as it is is read in place (no copy into an optional); other event types
    // convert through the optional form.
    template <class E>
        requires std::same_as<E, QVTDataReportKeyEvent>
    bool reportKeyEvent(const E& event, SuccessBlock success = nullptr, FailureBlock failure = nullptr) {
        return reportKeyEventInPlace(event, std::move(success), std::move(failure));
    }
    bool reportKeyEvent(const std::optional<QVTDataReportKeyEvent>& event, SuccessBlock success = nullptr,
                        FailureBlock failure = nullptr);
    bool reportRightNowKeyEvent(const std::optional<QVTDataReportKeyEvent>& event, SuccessBlock success = nullptr,
                                FailureBlock failure = nullptr);
    bool reportStreamQuality(const std::optional<QVTDataReportStreamQuality>& quality, SuccessBlock success = nullptr,
                             FailureBlock failure = nullptr);
    bool reportStreamQuality(const std::optional<QVTDataReportStreamCaton>& caton, SuccessBlock success = nullptr,
                             FailureBlock failure = nullptr);
    bool reportNetDelay(const std::optional<QVTDataReportNetDelay>& delay, SuccessBlock success = nullptr,
                        FailureBlock failure = nullptr);
    // A stream quality or stall report already written as its dictionary, to "common.gif".
    bool reportStreamQuality(boost::json::object report, SuccessBlock success = nullptr,
                             FailureBlock failure = nullptr);

    // The common step: the base block over the event's fields, sent to `path` under the report host.
    bool reportWithDictionary(const std::optional<boost::json::object>& dictionary, std::string_view urlPath,
                              SuccessBlock success = nullptr, FailureBlock failure = nullptr);
    bool reportKeyEventInPlace(const QVTDataReportKeyEvent& event, SuccessBlock success, FailureBlock failure);
    // The same with "opt" over the fields (when given): an event's fields are read where they are.
    bool reportFields(const boost::json::object& fields, const std::string* opt, std::string_view urlPath,
                      SuccessBlock success, FailureBlock failure);
    bool reportRightNowWithDictionary(const std::optional<boost::json::object>& dictionary, std::string_view urlPath,
                                      SuccessBlock success = nullptr, FailureBlock failure = nullptr) {
        return reportWithDictionary(dictionary, urlPath, std::move(success), std::move(failure));
    }
    // The report host joined with one "/" to `path`.
    std::string reportUrl(std::string_view path) const;
    // The same, kept per path while the report host stays the same.
    const std::string& cachedReportUrl(std::string_view path);

    // ---- Stall collection ----
    void startCatonCollectAndReportWithUid(const std::optional<std::string>& uid);
    void onCatonWithSingleCaton(const std::optional<QVTDataReportStreamCatonSingle>& sample);
    void endCatonCollectAndReport();
    // Sends the current collection once; the samples sent are removed when the send succeeds.
    void report();
    const std::optional<QVTDataReportStreamCaton>& catonModel() const { return catonModel_; }
    bool isCollecting() const { return static_cast<bool>(reportTimer_); }

private:
    void writeTime(boost::json::string& out);

    std::shared_ptr<QVTLiveCoreLogger> logger_;
    ClockPtr clock_;
    ExecutorPtr mainExecutor_;
    QVTDataReportBaseInfo baseInfo_;
    // The report time's date and time of day, for the second it was made in.
    double timeSecond_ = -1;
    std::string timeOfSecond_;
    // The base block as last written (its "time" is stamped anew for each report); none until the
    // first report, or after the base info changed.
    std::optional<std::optional<boost::json::object>> baseBlock_;
    std::string baseReportUrl_;
    // Addresses of the endpoints used so far, for `urlCacheHost_`.
    std::string urlCacheHost_;
    std::vector<std::pair<std::string, std::string>> urlCache_;
    std::shared_ptr<QVTRoomDataReporter> reporter_;

    std::optional<QVTDataReportStreamCaton> catonModel_;
    std::shared_ptr<Timer> reportTimer_;
    // Changes with every start and end, so a success of an earlier collection changes nothing.
    std::uint64_t catonGeneration_ = 0;
};

}  // namespace qvt
