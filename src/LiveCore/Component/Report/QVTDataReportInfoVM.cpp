/*
 * Turns report events into one flat set of query fields and passes it, with an address, to the
 * report queue. The typed report methods refuse an empty event and name an endpoint, and the
 * reports meet in reportFields, which filters the event's fields, lays the cached base block over
 * them and stamps the time. Stall samples take a longer path: they gather in a model between start
 * and end, a repeating timer sends a copy, and the success callback removes what was sent. A
 * generation counter ties that callback to the collection it came from. The caches and the stall
 * state have no lock and rely on the main queue.
 */
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"

#include "Base/Core/DateUtils.h"
#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <boost/json/monotonic_resource.hpp>

#include <algorithm>
#include <cmath>

namespace qvt {

namespace json = boost::json;

// The match is exact and case-sensitive. reportFields applies it to the event's fields only, not
// to the base block laid over them.
bool QVTDataReportIsPersonalKey(std::string_view key) {
    return key == "uname" || key == "uphone" || key == "uemail";
}

std::string QVTDataReportStripQuery(std::string_view url) {
    const auto cut = url.find_first_of("?#");
    return std::string(url.substr(0, cut));
}

namespace {

// True when "url" stands anywhere in the key, in either case: "pullURL" matches as well as "url".
// Setting bit 0x20 turns an ASCII capital into its small letter.
bool isAddressKey(std::string_view key) {
    // Written as i + 3 <= size because size() - 3 would wrap around for keys shorter than three
    // characters.
    for (std::size_t i = 0; i + 3 <= key.size(); ++i)
        if ((key[i] | 0x20) == 'u' && (key[i + 1] | 0x20) == 'r' && (key[i + 2] | 0x20) == 'l') return true;
    return false;
}
}  // namespace

std::shared_ptr<QVTDataReportInfoVM> QVTDataReportInfoVM::dataReportWith(QVTDataReportBaseInfo baseInfo,
                                                                         std::string baseUrl,
                                                                         std::shared_ptr<QVTRoomDataReporter> reporter,
                                                                         std::shared_ptr<QVTLiveCoreLogger> logger,
                                                                         ClockPtr clock, ExecutorPtr mainExecutor) {
    // The object has to be held by a shared_ptr: the stall code calls weak_from_this, which gives
    // an empty pointer otherwise, and the timer's ticks would then do nothing.
    return std::make_shared<QVTDataReportInfoVM>(Token{}, std::move(baseInfo), std::move(baseUrl), std::move(reporter),
                                                 std::move(logger), std::move(clock), std::move(mainExecutor));
}

std::shared_ptr<QVTDataReportInfoVM> QVTDataReportInfoVM::initWith(QVTDataReportBaseInfo baseInfo, std::string baseUrl,
                                                                   std::shared_ptr<QVTHTTPService> http,
                                                                   std::shared_ptr<QVTLiveCoreLogger> logger,
                                                                   ClockPtr clock, ExecutorPtr mainExecutor) {
    // Logger, clock and executor are copied here, not moved, since the next call still needs them.
    // Without an HTTP service the reporter stays null, and reportFields then answers false for
    // each report.
    auto reporter = http ? QVTRoomDataReporter::make(std::move(http), logger, clock, mainExecutor) : nullptr;
    return dataReportWith(std::move(baseInfo), std::move(baseUrl), std::move(reporter), std::move(logger),
                          std::move(clock), std::move(mainExecutor));
}

QVTDataReportInfoVM::QVTDataReportInfoVM(Token, QVTDataReportBaseInfo baseInfo, std::string baseUrl,
                                         std::shared_ptr<QVTRoomDataReporter> reporter,
                                         std::shared_ptr<QVTLiveCoreLogger> logger, ClockPtr clock,
                                         ExecutorPtr mainExecutor)
    : logger_(std::move(logger)),
      clock_(std::move(clock)),
      mainExecutor_(std::move(mainExecutor)),
      baseInfo_(std::move(baseInfo)),
      baseReportUrl_(std::move(baseUrl)),
      reporter_(std::move(reporter)) {}

// Can run while a collection is still on, because the timer's callback holds only a weak pointer;
// the timer is stopped here so that it does not go on ticking for an object that is gone.
QVTDataReportInfoVM::~QVTDataReportInfoVM() {
    if (reportTimer_) reportTimer_->invalidate();
}

std::string QVTDataReportInfoVM::reportUrl(std::string_view path) const {
    std::string url = baseReportUrl_;
    if (!url.empty() && url.back() == '/' && !url.ends_with("://")) url.pop_back();
    url += '/';
    url += path;
    return url;
}

// "yyyy-MM-dd HH:mm:ss:SSS" of now, local time, as QVTUtils::getCurremtTimeFormat writes it; the date
// and time of day are made once per second.
void QVTDataReportInfoVM::writeTime(json::string& out) {
    const TimeInterval now = clock_->wallNow();
    const double whole = std::isfinite(now) ? std::floor(now) : 0;
    // Compared for inequality, so a clock set back also makes the text anew. The empty test forces
    // the first formatting even if the clock's second equals the initial -1.
    if (whole != timeSecond_ || timeOfSecond_.empty()) {
        timeSecond_ = whole;
        timeOfSecond_ = qvt_formatDate(whole, "yyyy-MM-dd HH:mm:ss");
    }
    // The small addend lifts a product that rounding left just under a whole millisecond. It can
    // also push a fraction such as 0.9999999995 up to 1000, which has no three-digit form, hence
    // the cap at 999.
    const auto millis = std::min<long long>(999, static_cast<long long>(std::floor((now - whole) * 1000 + 1e-6)));
    // Fixed width with leading zeros: 45 ms gives ":045" (45 / 100 = 0, 45 / 10 % 10 = 4, 45 % 10
    // = 5).
    const char digits[4] = {':', static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                            static_cast<char>('0' + millis % 10)};
    out.reserve(timeOfSecond_.size() + sizeof digits);
    out.assign(timeOfSecond_);
    out.append(std::string_view(digits, sizeof digits));
}

// The returned reference points into urlCache_, so it holds only until the next call, which may
// clear the list or make it grow.
const std::string& QVTDataReportInfoVM::cachedReportUrl(std::string_view path) {
    // setBaseReportUrl leaves the cache alone; a changed host is noticed here, before an address
    // built on the old one could be returned.
    if (urlCacheHost_ != baseReportUrl_) {
        urlCacheHost_ = baseReportUrl_;
        urlCache_.clear();
    }
    for (const auto& [known, url] : urlCache_)
        if (known == path) return url;
    urlCache_.emplace_back(std::string(path), reportUrl(path));
    return urlCache_.back().second;
}

bool QVTDataReportInfoVM::reportWithDictionary(const std::optional<json::object>& dictionary,
                                               std::string_view urlPath, SuccessBlock success, FailureBlock failure) {
    // An event that cannot be written would go out as an identity alone: nothing worth sending.
    if (!dictionary) return false;
    return reportFields(*dictionary, nullptr, urlPath, std::move(success), std::move(failure));
}

// Later writes win: event fields first, then opt, then the base block, then the time. A false
// answer means nothing was handed over and neither callback will run.
bool QVTDataReportInfoVM::reportFields(const json::object& fields, const std::string* opt, std::string_view urlPath,
                                       SuccessBlock success, FailureBlock failure) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!reporter_ || qvt_isBlankString(baseReportUrl_) || qvt_isBlankString(urlPath)) return false;
    // Two levels of optional: the outer one says whether the block has been built, the inner one
    // whether it could be written. A failed build is kept too, so each later report is refused
    // without a new attempt until setBaseInfo resets it.
    if (!baseBlock_) baseBlock_ = baseInfo_.toDictionary(*clock_);
    const auto& base = *baseBlock_;
    if (!base) {
        QVT_LOG_ERROR(logger_, "report base info not written (role {} platform {}): {} not sent", baseInfo_.utype,
                      baseInfo_.platform, urlPath);
        return false;
    }
    // One block of memory for the whole report, released with it.
    json::object parameters(json::make_shared_resource<json::monotonic_resource>(2048));
    // The two extra places are for "opt" and "time". Growing later would leave the old table
    // unused in the monotonic block, which frees nothing before the end.
    parameters.reserve(fields.size() + base->size() + 2);
    for (const auto& [key, value] : fields) {
        if (QVTDataReportIsPersonalKey(key)) continue;
        if (value.is_string() && isAddressKey(key)) parameters[key] = QVTDataReportStripQuery(value.get_string());
        else parameters[key] = value;
    }
    if (opt) parameters["opt"] = *opt;
    // Laid on after the fields so that an event cannot replace an identity value of the same name.
    for (const auto& [key, value] : *base) parameters[key] = value;
    // Has to follow the base block, whose cached "time" dates from when the block was built and
    // would otherwise overwrite this one.
    writeTime(parameters["time"].emplace_string());
    return reporter_->reportWithDictionary(std::move(parameters), cachedReportUrl(urlPath), 2, true,
                                           std::move(success), std::move(failure));
}

bool QVTDataReportInfoVM::reportMediaInfo(const std::optional<QVTDataReportMediaInfo>& info, SuccessBlock success,
                                          FailureBlock failure) {
    if (!info) return false;
    return reportWithDictionary(info->toDictionary(), kQVTDataReportMediaDevicePath, std::move(success),
                                std::move(failure));
}

bool QVTDataReportInfoVM::reportXolMedia(const std::optional<QVTDataReportMediaInfo>& info, SuccessBlock,
                                         FailureBlock) {
    if (!info) return false;
    QVT_LOG_ERROR(logger_, "reportXolMedia: no report path for this report, not sent");
    return false;
}

bool QVTDataReportInfoVM::reportDeviceInfo(const std::optional<QVTDataReportDeviceInfo>& info, SuccessBlock success,
                                           FailureBlock failure) {
    if (!info) return false;
    return reportWithDictionary(info->toDictionary(), kQVTDataReportDevicePath, std::move(success), std::move(failure));
}

bool QVTDataReportInfoVM::reportKeyEvent(const std::optional<QVTDataReportKeyEvent>& event, SuccessBlock success,
                                         FailureBlock failure) {
    if (!event) return false;
    return reportKeyEventInPlace(*event, std::move(success), std::move(failure));
}

bool QVTDataReportInfoVM::reportKeyEventInPlace(const QVTDataReportKeyEvent& event, SuccessBlock success,
                                                FailureBlock failure) {
    // Both refusals come before any field is read. The caller gets false and no callback, as with
    // an empty event.
    if (event.opt() == kQVTDataReportOptMsgRecv || !event.isComplete()) return false;
    // The event's fields are laid into the report where they are, without a dictionary of their own.
    return reportFields(event.fields(), &event.opt(), kQVTDataReportCriticalPath, std::move(success),
                        std::move(failure));
}

bool QVTDataReportInfoVM::reportRightNowKeyEvent(const std::optional<QVTDataReportKeyEvent>& event,
                                                 SuccessBlock success, FailureBlock failure) {
    if (!event) return false;
    // Despite the name, the report takes the same way through reportWithDictionary into the queue
    // as the others; nothing here puts it ahead of them.
    return reportRightNowWithDictionary(event->toDictionary(), kQVTDataReportCriticalPath, std::move(success),
                                        std::move(failure));
}

bool QVTDataReportInfoVM::reportStreamQuality(const std::optional<QVTDataReportStreamQuality>& quality,
                                              SuccessBlock success, FailureBlock failure) {
    if (!quality) return false;
    return reportWithDictionary(quality->toDictionary(), kQVTDataReportCommonPath, std::move(success),
                                std::move(failure));
}

bool QVTDataReportInfoVM::reportStreamQuality(const std::optional<QVTDataReportStreamCaton>& caton,
                                              SuccessBlock success, FailureBlock failure) {
    if (!caton) return false;
    return reportWithDictionary(caton->toDictionary(), kQVTDataReportCommonPath, std::move(success),
                                std::move(failure));
}

bool QVTDataReportInfoVM::reportNetDelay(const std::optional<QVTDataReportNetDelay>& delay, SuccessBlock success,
                                         FailureBlock failure) {
    if (!delay) return false;
    return reportWithDictionary(delay->toDictionary(), kQVTDataReportNetQualityPath, std::move(success),
                                std::move(failure));
}

bool QVTDataReportInfoVM::reportStreamQuality(boost::json::object report, SuccessBlock success,
                                              FailureBlock failure) {
    // The wrapped object is never an empty optional, so a dictionary without fields still goes
    // out, carrying the base block and the time.
    return reportWithDictionary(std::optional<json::object>(std::move(report)), kQVTDataReportCommonPath,
                                std::move(success), std::move(failure));
}

// ---- Stall collection ----

void QVTDataReportInfoVM::startCatonCollectAndReportWithUid(const std::optional<std::string>& uid) {
    QVT_ASSERT_MAIN_QUEUE();
    // A second start during a collection is ignored, its uid included; to follow another uid, end
    // the current collection first.
    if (catonModel_ && reportTimer_) return;
    ++catonGeneration_;
    catonModel_ = QVTDataReportStreamCaton::initWithStreamDownUid(uid);
    // This object owns the timer, so a strong pointer in the timer's callback would form a cycle
    // and keep both alive.
    std::weak_ptr<QVTDataReportInfoVM> weak = weak_from_this();
    reportTimer_ = Timer::scheduledOn(
        clock_, kCatonReportInterval, true,
        [weak](Timer&) {
            if (auto self = weak.lock()) self->report();
        },
        mainExecutor_);
}

void QVTDataReportInfoVM::onCatonWithSingleCaton(const std::optional<QVTDataReportStreamCatonSingle>& sample) {
    QVT_ASSERT_MAIN_QUEUE();
    // Samples that arrive before a start or after an end are dropped.
    if (!sample || !catonModel_) return;
    auto& samples = catonModel_->catonDatas;
    if (samples.size() >= kMaxCatonSamples) {
        QVT_LOG_INFO(logger_, "采集数据过多， 清除20条");
        // The whole batch goes, not just the oldest sample: with 20 held, the 21st arrival empties
        // the list and is then stored alone.
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(kMaxCatonSamples));
    }
    // Held by pointer so that the copy made in report() shares the same sample objects. The
    // success callback can then recognise them by address, and two samples with equal values stay
    // distinct.
    samples.push_back(std::make_shared<const QVTDataReportStreamCatonSingle>(*sample));
}

void QVTDataReportInfoVM::report() {
    QVT_ASSERT_MAIN_QUEUE();
    if (!catonModel_) return;
    QVTDataReportStreamCaton copy = *catonModel_;
    const auto generation = catonGeneration_;
    std::weak_ptr<QVTDataReportInfoVM> weak = weak_from_this();
    // No failure callback is given: after a failed send the samples stay in the model and go out
    // again with the next report.
    reportStreamQuality(copy, [weak, generation, sent = copy.catonDatas] {
        auto self = weak.lock();
        // The generation differs once the collection has ended or a new one has begun, so a late
        // success leaves the newer samples alone.
        if (!self || self->catonGeneration_ != generation || !self->catonModel_) return;
        // Only what went out is removed; samples that arrived meanwhile wait for the next report.
        auto& samples = self->catonModel_->catonDatas;
        // With 5 samples sent and 2 added while the send was under way, the 5 are erased and the 2
        // remain. Matching by pointer also holds if the list was emptied by the size limit in
        // between, where removing the first 5 would hit the wrong ones.
        std::erase_if(samples, [&](const auto& s) { return std::find(sent.begin(), sent.end(), s) != sent.end(); });
    });
}

void QVTDataReportInfoVM::endCatonCollectAndReport() {
    QVT_ASSERT_MAIN_QUEUE();
    // The last report must come before the resets, since report() does nothing without the model.
    // It works on its own copy, so clearing the model afterwards does not touch what was handed
    // over.
    report();
    if (reportTimer_) reportTimer_->invalidate();
    reportTimer_.reset();
    catonModel_.reset();
    // Makes the last report's success callback find a different generation and return, even if a
    // new collection has started by then.
    ++catonGeneration_;
}

}  // namespace qvt
