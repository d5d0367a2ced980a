/*
 * Sends a room's info and file reports to URLs the caller names, spreading them over time and
 * holding them through network loss. Callers fill a waiting queue, from which a timer takes one
 * report per firing; info reports then join a line per URL that has one beacon in flight at a
 * time, while files go straight to a sender. A failure while the network is down parks the report,
 * and the return of reachability puts parked reports back at the front of the waiting queue.
 * Queues and lines are used without locks, so all of this belongs on the main queue.
 */
#include "LiveCore/Component/Report/QVTRoomDataReporter.h"

#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/Logging/Log.h"
#include "ObjectStorage/QVTObjectStorage.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <boost/json/value.hpp>

namespace qvt {

// Set-up happens after construction because both steps call weak_from_this, which yields an empty
// pointer until a shared_ptr owns the object. A reporter built without them would neither empty
// its queue nor return parked reports.
std::shared_ptr<QVTRoomDataReporter> QVTRoomDataReporter::make(std::shared_ptr<QVTHTTPService> http,
                                                               std::shared_ptr<QVTLiveCoreLogger> logger,
                                                               ClockPtr clock, ExecutorPtr mainExecutor) {
    auto reporter = std::make_shared<QVTRoomDataReporter>(Token{}, std::move(http), std::move(logger),
                                                          std::move(clock), std::move(mainExecutor));
    reporter->setUpIntervalSignal();
    reporter->setUpNetRespond();
    return reporter;
}

QVTRoomDataReporter::QVTRoomDataReporter(Token, std::shared_ptr<QVTHTTPService> http,
                                         std::shared_ptr<QVTLiveCoreLogger> logger, ClockPtr clock,
                                         ExecutorPtr mainExecutor)
    : http_(std::move(http)),
      logger_(std::move(logger)),
      clock_(std::move(clock)),
      mainExecutor_(std::move(mainExecutor)) {}

// Reports still queued or parked are discarded without calling their blocks; the log line is
// written only when there are some.
QVTRoomDataReporter::~QVTRoomDataReporter() {
    if (reportIntervalSignal_) reportIntervalSignal_->invalidate();
    reachability_.dispose();
    if (!waitingReportQueue_.empty() || !disconnectReportQueue_.empty())
        QVT_LOG_INFO(logger_, "QVTRoomDataReporter delloc");
}

void QVTRoomDataReporter::setUpIntervalSignal() {
    if (reportIntervalSignal_) return;
    // The timer holds only a weak reference. A strong one would form a cycle, and the destructor
    // that stops the timer would never run.
    std::weak_ptr<QVTRoomDataReporter> weak = weak_from_this();
    reportIntervalSignal_ = Timer::scheduledOn(
        clock_, kReportInterval, true,
        [weak](Timer&) {
            if (auto self = weak.lock()) self->tick();
        },
        mainExecutor_);
}

void QVTRoomDataReporter::setUpNetRespond() {
    auto http = http_.lock();
    // Without the service there is no subscription, and nothing would bring parked reports back.
    if (!http) return;
    std::weak_ptr<QVTRoomDataReporter> weak = weak_from_this();
    reachability_ = http->reachabilityStatusProperty().values().subscribeNext([weak](std::int64_t status) {
        auto self = weak.lock();
        // A status of 0 or below counts as down, the same test as in networkDown.
        if (!self || status <= 0 || self->disconnectReportQueue_.empty()) return;
        // Parked reports go back ahead of the waiting ones, in the order they were parked.
        auto parked = std::move(self->disconnectReportQueue_);
        self->disconnectReportQueue_.clear();
        // Pushing to the front in reverse keeps the order: parked A, B and waiting C become A, B,
        // C. They then leave one per timer firing, not in a burst.
        for (auto it = parked.rbegin(); it != parked.rend(); ++it) self->waitingReportQueue_.push_front(std::move(*it));
    });
}

// The service is held weakly, so it may be gone; that counts as being down.
bool QVTRoomDataReporter::networkDown() const {
    auto http = http_.lock();
    return !http || http->reachabilityStatusProperty().get() <= 0;
}

// True means the report was accepted, not delivered; the outcome comes through the blocks. A blank
// URL is refused and calls neither block. retryCount is only handed back to the failure block; no
// code here counts it down.
bool QVTRoomDataReporter::reportWithDictionary(boost::json::object parameters, const std::string& url,
                                               std::uint64_t retryCount, bool rightNow, SuccessBlock success,
                                               FailureBlock failure) {
    QVT_ASSERT_MAIN_QUEUE();
    if (qvt_isBlankString(url)) return false;
    // Moved in by construction, so the parameters keep the memory they were built in (an assignment
    // into the member's default memory would copy every entry).
    QVTDataReportModel model{.filePath = {},
                             .fileName = {},
                             .urlString = url,
                             .parameters = std::move(parameters),
                             .retryCount = static_cast<std::int64_t>(retryCount),
                             .reportType = 2,
                             .successBlock = std::move(success),
                             .faliureBlock = std::move(failure)};
    // An immediate report skips the timer's queue but still waits its turn behind earlier beacons
    // to the same URL.
    if (rightNow) reportInfoWithModel(std::move(model));
    else waitingReportQueue_.push_back(std::move(model));
    return true;
}

// Type 1 marks a file report and type 2 an info report; tick and sendFailed branch on it. A blank
// file name is accepted, and whether the file exists is checked only when its turn comes.
bool QVTRoomDataReporter::reportWithFile(const std::string& filePath, const std::string& fileName,
                                         boost::json::object parameters, const std::string& url,
                                         std::uint64_t retryCount, SuccessBlock success, FailureBlock failure) {
    QVT_ASSERT_MAIN_QUEUE();
    if (qvt_isBlankString(filePath) || qvt_isBlankString(url)) return false;
    QVTDataReportModel model;
    model.filePath = filePath;
    model.fileName = fileName;
    model.urlString = url;
    model.parameters = std::move(parameters);
    model.retryCount = static_cast<std::int64_t>(retryCount);
    model.reportType = 1;
    model.successBlock = std::move(success);
    model.faliureBlock = std::move(failure);
    waitingReportQueue_.push_back(std::move(model));
    return true;
}

// Uploads at once, outside the queue, the timer and the parking, so a failure is final and reports
// a retry count of 0. The return value tells whether QVTOSSPutFile returned ok; the blocks carry
// the result of the upload.
bool QVTRoomDataReporter::reportToOssWithFile(const std::string& filePath, const std::string& objectKey,
                                              const boost::json::object& stsDict, SuccessBlock success,
                                              FailureBlock failure) {
    return QVTOSSPutFile(stsDict, objectKey, filePath,
                         [success = std::move(success), failure = std::move(failure)](const std::optional<QVTError>& error) {
                             if (error) {
                                 if (failure) failure(0, *error);
                             } else if (success) {
                                 success();
                             }
                         })
        .ok();
}

// Takes one report per firing, so five waiting reports need five intervals. The model leaves the
// queue before it is sent, so a failure that parks it cannot leave a duplicate behind.
void QVTRoomDataReporter::tick() {
    if (waitingReportQueue_.empty()) return;
    QVTDataReportModel model = std::move(waitingReportQueue_.front());
    waitingReportQueue_.pop_front();
    if (model.reportType == 1) reportFileWithModel(std::move(model));
    else reportInfoWithModel(std::move(model));
}

void QVTRoomDataReporter::reportInfoWithModel(QVTDataReportModel model) {
    if (http_.expired()) return;
    // try_emplace returns the existing line if the URL has been used before, so its waiting
    // reports and in-flight flag are kept.
    auto line = infoLines_.try_emplace(model.urlString).first;
    line->second.waiting.push_back(std::move(model));
    sendNextInfo(line->first);
}

// Starts the next beacon of one line, or does nothing while another is under way; the end of that
// beacon calls this again. Different URLs do not hold each other up. If the service has gone, the
// line's waiting reports are dropped.
void QVTRoomDataReporter::sendNextInfo(const std::string& url) {
    auto http = http_.lock();
    auto line = infoLines_.find(url);
    if (line == infoLines_.end() || line->second.inFlight) return;
    // Lines stay once made (one per endpoint): their addresses are what the sends below name.
    if (!http) line->second.waiting.clear();
    if (line->second.waiting.empty()) return;
    auto shared = std::make_shared<QVTDataReportModel>(std::move(line->second.waiting.front()));
    line->second.waiting.pop_front();
    line->second.inFlight = true;
    // The beacons already made still go out when their room is gone (the leave is among the last):
    // the sending chain keeps the reporter until it has drained.
    auto self = shared_from_this();
    // The parameters go to the request as they are; a report that fails gets them back for parking.
    auto parameters =
        std::make_shared<boost::json::value>(std::move(shared->parameters), shared->parameters.storage());
    // Lines are never removed, so the line and its key stay where they are while `self` lives.
    InfoLine* state = &line->second;
    const std::string* key = &line->first;
    http->beaconWithUrl(
        shared->urlString, *parameters,
        [self, shared, state, key] {
            // Cleared before the block runs, so a block that reports to the same URL at once can
            // start the next beacon. The call below then finds the line busy and returns.
            state->inFlight = false;
            if (shared->successBlock) shared->successBlock();
            self->sendNextInfo(*key);
        },
        [self, shared, state, key, parameters](const QVTError& error) {
            state->inFlight = false;
            // The parameters must be back before sendFailed moves the model on, or a parked report
            // would be sent again empty.
            shared->parameters = std::move(parameters->as_object());
            self->sendFailed(std::move(*shared), error);
            self->sendNextInfo(*key);
        });
}

// Checks the file, picks a sender and starts the upload. A sender set in fileSender_ takes
// precedence over the network service.
void QVTRoomDataReporter::reportFileWithModel(QVTDataReportModel model) {
    std::error_code ec;
    // A report that cannot go out still ends: its failure, once.
    auto fail = [](QVTDataReportModel& m, std::int64_t code, const char* why) {
        if (!m.faliureBlock) return;
        boost::json::object info;
        info["NSLocalizedDescription"] = why;
        m.faliureBlock(static_cast<std::uint64_t>(m.retryCount),
                       QVTError::errorWithDomain(kQVTURLErrorDomain, code, std::move(info)));
    };
    // With an error code this check does not throw; a path that cannot be examined counts as
    // missing. Such a report fails at once and is not parked, since a returning network would not
    // help.
    if (!std::filesystem::exists(model.filePath, ec)) {
        QVT_LOG_ERROR(logger_, "文件不存在:{}", model.filePath);
        fail(model, -1100, "file does not exist");  // NSURLErrorFileDoesNotExist
        return;
    }
    auto shared = std::make_shared<QVTDataReportModel>(std::move(model));
    std::weak_ptr<QVTRoomDataReporter> weak = weak_from_this();
    FileSender sender = fileSender_;
    if (!sender) {
        // The cast gives null both when the service is gone and when it is not a QVTNetService, so
        // one check covers both.
        auto net = std::dynamic_pointer_cast<QVTNetService>(http_.lock());
        if (!net) {
            fail(*shared, -1, "no service to send file reports");  // NSURLErrorUnknown
            return;
        }
        sender = [net](const QVTDataReportModel& m, std::function<void()> success,
                       std::function<void(const QVTError&)> failure) {
            net->postWithUrl(m.urlString, boost::json::value(m.parameters), m.filePath, m.fileName, nullptr,
                             [success = std::move(success)](const boost::json::value&) { success(); },
                             std::move(failure));
        };
    }
    // Unlike the beacons, an upload does not keep the reporter alive. The shared model keeps the
    // success block available, so it runs even when the reporter is gone and only the log line is
    // skipped.
    sender(
        *shared,
        [weak, shared] {
            if (auto self = weak.lock())
                QVT_LOG_INFO(self->logger_, "reportFileWithModel success fileName:{} filePath:{}", shared->fileName,
                             shared->filePath);
            if (shared->successBlock) shared->successBlock();
        },
        [weak, shared](const QVTError& error) {
            if (auto self = weak.lock()) self->sendFailed(std::move(*shared), error);
        });
}

// Decides whether a failed report is parked or ends. With the network up the failure is final, and
// nothing is queued again.
void QVTRoomDataReporter::sendFailed(QVTDataReportModel model, const QVTError& error) {
    QVT_LOG_INFO(logger_, "waiting count:{} errorcode:{}, errDesc:{}", waitingReportQueue_.size(), error.code(),
                 error.localizedDescription());
    if (networkDown()) {
        if (model.reportType == 2) {
            QVT_LOG_WARN(logger_, "report info message faliure because net notReachable:");
            disconnectReportQueue_.push_back(std::move(model));
            return;  // its outcome comes when it is sent again
        }
        // Info reports are parked without a limit, files only while the queue is short enough. The
        // count covers both kinds and is taken before adding: with a limit of 5, a file still
        // enters when five are parked but not when six are. A file turned away falls through to
        // its failure block.
        if (disconnectReportQueue_.size() <= kMaxParkedBeforeFile) {
            QVT_LOG_WARN(logger_, "report file message faliure because net notReachable:");
            disconnectReportQueue_.push_back(std::move(model));
            return;
        }
    }
    if (model.faliureBlock)
        model.faliureBlock(static_cast<std::uint64_t>(model.retryCount),
                           QVTError::errorWithDomain(error.domain(), error.code(), error.userInfo()));
}

}  // namespace qvt
