#pragma once

// The sender behind the core's reporting. Information reports (beacons) go out at once or wait in a
// queue from which one report leaves every 10 s on the clock; file reports always wait. A report
// whose send fails while the network is down is parked and returns, in the order it was parked,
// ahead of the waiting ones when the network comes back. Everything is held in memory only.
//
// Each report ends with exactly one outcome: its success callback, or its failure callback once it
// is given up (failed with the network up, or a file report beyond the parking cap). A parked report
// has no outcome yet. Beacons to one address leave one at a time, in order. Main queue only;
// callbacks run there.

#include "Base/Core/QVTError.h"
#include "LiveCore/QVTLiveServices.h"
#include "Platform/Reactive/Disposable.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qvt {

class QVTHTTPService;
class Timer;

struct QVTDataReportModel {
    using SuccessBlock = std::function<void()>;
    using FailureBlock = std::function<void(std::uint64_t retryCount, const QVTError& error)>;

    std::string filePath;
    std::string fileName;
    std::string urlString;
    boost::json::object parameters;
    std::int64_t retryCount = 0;
    std::uint64_t reportType = 0;  // 1 file report, 2 information report
    SuccessBlock successBlock;
    FailureBlock faliureBlock;
};

class QVTRoomDataReporter : public std::enable_shared_from_this<QVTRoomDataReporter> {
    struct Token {};

public:
    using SuccessBlock = QVTDataReportModel::SuccessBlock;
    using FailureBlock = QVTDataReportModel::FailureBlock;

    static constexpr double kReportInterval = 10;
    // A file report is parked only while the parked list holds at most this many reports.
    static constexpr std::size_t kMaxParkedBeforeFile = 4;

    // A reporter sending through `http`, its 10 s timer on `clock` ticking on `mainExecutor`.
    static std::shared_ptr<QVTRoomDataReporter> make(std::shared_ptr<QVTHTTPService> http,
                                                     std::shared_ptr<QVTLiveCoreLogger> logger, ClockPtr clock,
                                                     ExecutorPtr mainExecutor);
    QVTRoomDataReporter(Token, std::shared_ptr<QVTHTTPService> http, std::shared_ptr<QVTLiveCoreLogger> logger,
                        ClockPtr clock, ExecutorPtr mainExecutor);
    ~QVTRoomDataReporter();

    // False (nothing happens) for a blank address.
    bool reportWithDictionary(boost::json::object parameters, const std::string& url, std::uint64_t retryCount,
                              bool rightNow, SuccessBlock success, FailureBlock failure);
    // False (nothing happens) for a blank file path or address. The file is read when it is sent.
    bool reportWithFile(const std::string& filePath, const std::string& fileName, boost::json::object parameters,
                        const std::string& url, std::uint64_t retryCount, SuccessBlock success, FailureBlock failure);
    // The put of one file into object storage, bypassing the queue. False (no callback) when a
    // credential string is missing; otherwise exactly one callback.
    bool reportToOssWithFile(const std::string& filePath, const std::string& objectKey,
                             const boost::json::object& stsDict, SuccessBlock success, FailureBlock failure);

    // How file reports travel: a multipart POST with the file as the part "dump" (the HTTP service's
    // when it is a QVTNetService). Replaceable for hosts and tests.
    using FileSender = std::function<void(const QVTDataReportModel& model, std::function<void()> success,
                                          std::function<void(const QVTError&)> failure)>;
    void setFileSender(FileSender sender) { fileSender_ = std::move(sender); }

    std::size_t waitingCount() const { return waitingReportQueue_.size(); }
    std::size_t parkedCount() const { return disconnectReportQueue_.size(); }

private:
    void setUpIntervalSignal();
    void setUpNetRespond();
    void tick();
    void reportInfoWithModel(QVTDataReportModel model);
    void sendNextInfo(const std::string& url);
    void reportFileWithModel(QVTDataReportModel model);
    void sendFailed(QVTDataReportModel model, const QVTError& error);
    bool networkDown() const;

    // Weak: a beacon in flight keeps the reporter, and the service must not keep it in turn.
    std::weak_ptr<QVTHTTPService> http_;
    std::shared_ptr<QVTLiveCoreLogger> logger_;
    ClockPtr clock_;
    ExecutorPtr mainExecutor_;
    std::shared_ptr<Timer> reportIntervalSignal_;
    Disposable reachability_;
    FileSender fileSender_;
    std::deque<QVTDataReportModel> waitingReportQueue_;
    std::deque<QVTDataReportModel> disconnectReportQueue_;
    // Beacons to one address go out one at a time, so the service receives them in the order they
    // were made; each address has its own line, so a slow endpoint holds up only its own reports.
    struct InfoLine {
        std::deque<QVTDataReportModel> waiting;
        bool inFlight = false;
    };
    std::map<std::string, InfoLine> infoLines_;
};

}  // namespace qvt
