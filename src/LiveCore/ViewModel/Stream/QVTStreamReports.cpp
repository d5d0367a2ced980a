/*
 * Turns stream activity into report records and hands them to the report view model. The key event
 * factories pass plain arguments to the reporting core's event classes, a quality report condenses
 * a period's network records into dash-joined texts and then JSON, and a stall sample derives a
 * length from two times. QVTDataReportStreamReporting is the way out: it forwards all of these to
 * one QVTDataReportInfoVM and drops them when it has none. Parts that must feed the same reporter
 * obtain it through shared(), which keeps a static table of weak pointers without a lock.
 */
#include "LiveCore/ViewModel/Stream/QVTStreamReports.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "Platform/Runtime/Dispatch.h"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>

namespace qvt {

namespace {

// Both toJSON methods send the service type as the name found here, not as its number.
std::string lineName(std::uint64_t type) { return QVTLiveCoreUtils::stringServiceTypeFormServiceType(type); }

// A rate or count as a whole number; never-reported and negative values as 0.
std::string wholeOrZero(double v) {
    // This test has to come before the cast, because converting a negative, infinite or NaN double
    // to an unsigned integer is undefined. A rate of 24.9 passes it and is cut to "24".
    if (!std::isfinite(v) || v < 0) return "0";
    return std::to_string(static_cast<std::uint64_t>(v));
}

// Loss and delay keep -1 (never reported) readable instead of wrapping it round.
std::string signedWhole(std::int64_t v) { return std::to_string(v); }

// Rounds where wholeOrZero truncates: 812.36 becomes "812.4". The size given to snprintf means an
// extremely large value is cut short rather than written past the buffer.
std::string oneDecimal(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The separator is the same character as a minus sign, so delays of 30 and -1 join to "30--1". A
// reader of the text has to allow for that when splitting it.
void append(std::string& text, bool first, const std::string& entry) {
    if (!first) text += '-';
    text += entry;
}

}  // namespace

using E = QVTStreamReportKeyEvent;

QVTDataReportKeyEvent E::avInit(std::uint64_t sdkType) { return QVTDataReportAVInitKeyEvent::initWithSdkType(sdkType); }
// Status and SDK type are both std::uint64_t, so swapping them at a call compiles without a
// warning. The status goes first here, and in avJoinRet the mode does.
QVTDataReportKeyEvent E::avInitRet(std::uint64_t status, std::uint64_t sdkType) {
    return QVTDataReportAVInitRetKeyEvent::initWithStatus(status, sdkType);
}
QVTDataReportKeyEvent E::avJoin(std::uint64_t mode, std::uint64_t sdkType) {
    return QVTDataReportAVJoinKeyEvent::initWithMode(mode, sdkType);
}
QVTDataReportKeyEvent E::avJoinRet(std::uint64_t mode, std::uint64_t sdkType) {
    return QVTDataReportAVJoinRetKeyEvent::initWithMode(mode, sdkType);
}
QVTDataReportKeyEvent E::avDisconnect(std::uint64_t sdkType) {
    return QVTDataReportAVDisconnectKeyEvent::initWithSDKType(sdkType);
}
QVTDataReportKeyEvent E::avLeave(std::uint64_t sdkType) { return QVTDataReportAVLeaveKeyEvent::initWithSdkType(sdkType); }
// The two lines are already texts here, unlike the numeric SDK types the neighbouring events take.
QVTDataReportKeyEvent E::changeLine(std::string fromLine, std::string toLine) {
    return QVTDataReportChangeLine::initWithFromLine(fromLine, toLine);
}
QVTDataReportKeyEvent E::startPublish(std::string streamId, std::uint64_t sdkType) {
    return QVTDataReportStartPublish::initWithStreamId(streamId, sdkType);
}
QVTDataReportKeyEvent E::stopPublish(std::string streamId, std::uint64_t sdkType) {
    return QVTDataReportStopPublish::initWithStreamId(streamId, sdkType);
}
QVTDataReportKeyEvent E::failPublish(std::string streamId, std::uint64_t sdkType) {
    return QVTDataReportFailPublish::initWithStreamId(streamId, sdkType);
}
// Carries no arguments of its own, so the event is default-constructed; the outcome follows
// separately through startRecordRet.
QVTDataReportKeyEvent E::startRecord() { return QVTDataReportStartRecordKeyEvent(); }
QVTDataReportKeyEvent E::startRecordRet(std::uint64_t status) {
    return QVTDataReportStartRecordRetKeyEvent::initWithStatus(status);
}
QVTDataReportKeyEvent E::recordStopped() { return QVTDataReportRecordStopKeyEvent(); }
// Both ids are plain strings and the compiler cannot tell them apart: the user going on stage
// comes first, the teacher second. offStage keeps the same order.
QVTDataReportKeyEvent E::onStage(std::string userId, std::string teacherId) {
    return QVTDataReportOnStage::initWithUserId(userId, teacherId);
}
QVTDataReportKeyEvent E::offStage(std::string userId, std::string teacherId) {
    return QVTDataReportOffStage::initWithUserId(userId, teacherId);
}
// The status comes before the student id, the reverse of the id-first order used by the stream
// events.
QVTDataReportKeyEvent E::micStudent(std::string status, std::string studentId) {
    return QVTDataReportMicStudent::initWithStatus(status, studentId);
}
QVTDataReportKeyEvent E::deviceCheck(std::string result, std::string deviceType) {
    return QVTDataReportDeviceCheck::initWithResult(result, deviceType);
}
QVTDataReportKeyEvent E::startPull(std::string streamId, std::uint64_t sdkType) {
    return QVTDataReportStartPull::initWithStreamId(streamId, sdkType);
}
QVTDataReportKeyEvent E::stopPull(std::string streamId, std::uint64_t sdkType) {
    return QVTDataReportStopPull::initWithStreamId(streamId, sdkType);
}
QVTDataReportKeyEvent E::failPull(std::string streamId, std::uint64_t sdkType) {
    return QVTDataReportFailPull::initWithStreamId(streamId, sdkType);
}
// Finds the event class by an exact, case-sensitive match on the message name, so "addStream" and
// "group_addStream" give different events. Adding a message means adding a row; until then it
// takes the generic form at the end.
QVTDataReportKeyEvent E::received(std::string_view api, std::string streamId) {
    using Make = QVTDataReportKeyEvent (*)(const std::optional<std::string>&);
    // The lambdas capture nothing, so each converts to a plain function pointer and the table can
    // be a compile-time constant. Their explicit return type gives all rows one signature.
    static constexpr std::pair<std::string_view, Make> kReceipts[] = {
        {"addStream", [](const std::optional<std::string>& id) -> QVTDataReportKeyEvent {
             return QVTDataReportAddStreamKeyEvent::initWithStreamId(id);
         }},
        {"group_addStream", [](const std::optional<std::string>& id) -> QVTDataReportKeyEvent {
             return QVTDataReportGroupAddStreamKeyEvent::initWithStreamId(id);
         }},
        {"removeStream", [](const std::optional<std::string>& id) -> QVTDataReportKeyEvent {
             return QVTDataReportRemoveStreamKeyEvent::initWithStreamId(id);
         }},
        {"group_removeStream", [](const std::optional<std::string>& id) -> QVTDataReportKeyEvent {
             return QVTDataReportGroupRemoveStreamKeyEvent::initWithStreamId(id);
         }},
        {"changeStream", [](const std::optional<std::string>& id) -> QVTDataReportKeyEvent {
             return QVTDataReportChangeStreamKeyEvent::initWithStreamId(id);
         }},
        {"updateStreamDeviceStatus", [](const std::optional<std::string>& id) -> QVTDataReportKeyEvent {
             return QVTDataReportUpdateStreamDeviceStatusKeyEvent::initWithStreamId(id);
         }},
        {"group_updateStreamDeviceStatus", [](const std::optional<std::string>& id) -> QVTDataReportKeyEvent {
             return QVTDataReportGroupUpdateStreamDeviceStatusKeyEvent::initWithStreamId(id);
         }},
    };
    // The string is wrapped in an optional for the call, so even an empty stream id reaches the
    // event as a present value.
    for (const auto& [name, make] : kReceipts)
        if (name == api) return make(streamId);
    // A receipt the table does not name still reads as one.
    QVTDataReportKeyEvent e{std::string(kQVTDataReportOptMsgRecv)};
    // The unmatched message name is kept as the sub-operation, so such a receipt can still be told
    // apart from others.
    e.setText("subopt", std::string(api));
    e.setText("streamId", streamId);
    return e;
}

// Walks the records once and adds one entry to each of the ten texts per record, so the nth entry
// of every text describes the same record. With no records all ten texts stay empty strings.
QVTStreamQualityTexts QVTStreamQualityTexts::fromInfos(const std::vector<QVTLiveStreamNetworkInfo>& infos) {
    QVTStreamQualityTexts t;
    bool first = true;
    for (const auto& i : infos) {
        append(t.bitrate, first, oneDecimal(i.bitrate));
        append(t.lostrate, first, signedWhole(i.lostRate));
        append(t.delay, first, signedWhole(i.delay));
        append(t.vkbps, first, wholeOrZero(i.vkbps));
        append(t.vfps, first, wholeOrZero(i.vfps));
        append(t.akbps, first, wholeOrZero(i.akbps));
        append(t.afps, first, wholeOrZero(i.afps));
        append(t.audioState, first, i.audioState ? "1" : "0");
        append(t.videoState, first, i.videoState ? "1" : "0");
        append(t.resolution, first,
               std::to_string(static_cast<int>(i.resolution.width)) + "x" +
                   std::to_string(static_cast<int>(i.resolution.height)));
        // Cleared only after all ten appends. Clearing it earlier would put a leading "-" on the
        // texts that come later in the first round.
        first = false;
    }
    return t;
}

QVTStreamQualityReport QVTStreamQualityReport::make(std::string type, std::string streamId, std::string uid,
                                                    std::uint64_t sdkType,
                                                    const std::vector<QVTLiveStreamNetworkInfo>& infos,
                                                    bool lessonState) {
    QVTStreamQualityReport r;
    r.type = std::move(type);
    r.streamid = std::move(streamId);
    r.streamuid = std::move(uid);
    r.sdkType = sdkType;
    // front() on an empty vector is undefined, so a period without records reports quality 0.
    // Later records do not affect this number; they show up only in the texts.
    r.quality = infos.empty() ? 0 : infos.front().netQuality;
    r.texts = QVTStreamQualityTexts::fromInfos(infos);
    r.lessonState = lessonState;
    return r;
}

// Quality goes out as a number while the statistics and the lesson state go out as strings, so a
// receiver must not expect one type throughout.
boost::json::object QVTStreamQualityReport::toJSON() const {
    boost::json::object o;
    o["type"] = type;
    o["catonVersion"] = 2;
    o["streamid"] = streamid;
    o["streamuid"] = streamuid;
    o["sdk_type"] = lineName(sdkType);
    o["quality"] = quality;
    o["bitrate"] = texts.bitrate;
    o["lostrate"] = texts.lostrate;
    o["delay"] = texts.delay;
    o["vkbps"] = texts.vkbps;
    o["vfps"] = texts.vfps;
    o["akbps"] = texts.akbps;
    o["afps"] = texts.afps;
    o["audio_state"] = texts.audioState;
    o["video_state"] = texts.videoState;
    o["resolution"] = texts.resolution;
    o["lesson_state"] = lessonState ? "1" : "0";
    return o;
}

// The length is computed once, here; changing startTime or endTime afterwards leaves catonTime
// stale. Rounding to microseconds comes first and the integer division then drops the remainder,
// so 0.2016 s is 201600 microseconds and 201 ms. The comparison also keeps a negative length from
// wrapping round in the unsigned field.
QVTStreamCatonSample QVTStreamCatonSample::make(std::uint64_t type, std::uint64_t sdkType, std::string streamId,
                                                std::string streamUid, TimeInterval start, TimeInterval end) {
    QVTStreamCatonSample s;
    s.catonType = type;
    s.sdkType = sdkType;
    s.streamId = std::move(streamId);
    s.streamUid = std::move(streamUid);
    s.startTime = start;
    s.endTime = end;
    // Whole milliseconds of the length in microseconds, so 0.201 s is 201 ms, not 200.999...
    s.catonTime = end > start ? static_cast<std::uint64_t>(std::llround((end - start) * 1e6) / 1000) : 0;
    return s;
}

// The two timestamps are each rounded to the nearest millisecond, while the length was truncated,
// so they can differ by one. A stall from 10.0004 to 10.0016 gives 10000 and 10002, yet a
// caton_time of "1".
boost::json::object QVTStreamCatonSample::toJSON() const {
    boost::json::object o;
    o["sdk_type"] = lineName(sdkType);
    o["catonType"] = catonType;
    // Every type other than 0 is labelled video; the raw number stays available in catonType.
    o["caton_type"] = catonType == 0 ? "audio" : "video";
    o["streamid"] = streamId;
    o["streamupuid"] = streamUid;
    o["caton_start_ts"] = static_cast<std::int64_t>(std::llround(startTime * 1000.0));
    o["caton_end_ts"] = static_cast<std::int64_t>(std::llround(endTime * 1000.0));
    o["caton_time"] = std::to_string(catonTime);
    return o;
}

QVTDataReportStreamReporting::QVTDataReportStreamReporting(std::shared_ptr<QVTDataReportInfoVM> reportInfoVM)
    : reportInfoVM_(std::move(reportInfoVM)) {}

// Returns the live reporter for this view model or makes one, so two callers passing the same view
// model get the same object. The caller owns the result: once the last holder lets go, the next
// call makes a new one.
std::shared_ptr<QVTDataReportStreamReporting> QVTDataReportStreamReporting::shared(
    const std::shared_ptr<QVTDataReportInfoVM>& vm) {
    // Weak pointers keep the table from prolonging either object's life. The raw address serves as
    // the key only and is never dereferenced.
    static std::map<const QVTDataReportInfoVM*, std::pair<std::weak_ptr<QVTDataReportInfoVM>,
                                                          std::weak_ptr<QVTDataReportStreamReporting>>>
        table;
    // The sweep must precede the lookup. A new view model can be allocated at the address of a
    // destroyed one, and a leftover entry would then be found for the wrong object.
    std::erase_if(table, [](const auto& e) { return e.second.first.expired() || e.second.second.expired(); });
    if (!vm) return nullptr;
    // After the sweep both weak pointers in a found entry are alive, so with calls on a single
    // thread the lock yields a reporter, not null.
    if (auto it = table.find(vm.get()); it != table.end()) return it->second.second.lock();
    // The reporter holds the view model strongly, so the view model lives at least as long as any
    // reporter made for it.
    auto made = std::make_shared<QVTDataReportStreamReporting>(vm);
    table[vm.get()] = {vm, made};
    return made;
}

QVTDataReportStreamReporting::~QVTDataReportStreamReporting() = default;

void QVTDataReportStreamReporting::reportKeyEvent(const QVTDataReportKeyEvent& event) {
    if (reportInfoVM_) reportInfoVM_->reportKeyEvent(event);
}

void QVTDataReportStreamReporting::reportStreamQuality(const QVTStreamQualityReport& report) {
    if (reportInfoVM_) reportInfoVM_->reportStreamQuality(report.toJSON());
}

void QVTDataReportStreamReporting::reportMediaInfo(const QVTDataReportMediaInfo& info) {
    if (reportInfoVM_) reportInfoVM_->reportMediaInfo(info);
}

// The stall collection is the report view model's: it keeps what a failed report did not send and
// ignores a success that comes after the end.
void QVTDataReportStreamReporting::startCatonCollectAndReportWithUid(const std::string& uid) {
    if (reportInfoVM_) reportInfoVM_->startCatonCollectAndReportWithUid(uid);
}

void QVTDataReportStreamReporting::endCatonCollectAndReport() {
    if (reportInfoVM_) reportInfoVM_->endCatonCollectAndReport();
}

// Passes on the raw start and end times; the sample's own catonTime is not handed over, so the
// length in the report does not come from it.
void QVTDataReportStreamReporting::onCatonWithSingleCaton(const QVTStreamCatonSample& sample) {
    if (!reportInfoVM_) return;
    reportInfoVM_->onCatonWithSingleCaton(QVTDataReportStreamCatonSingle::initWithCatonType(
        sample.catonType, sample.sdkType, sample.streamId, sample.streamUid, sample.startTime, sample.endTime));
}

}  // namespace qvt
