#include "LiveCore/Component/Report/QVTDataReportEvents.h"

#include "Base/JSON/RecordDefine.h"
#include "Platform/Runtime/Clock.h"

namespace qvt {

namespace {
std::int64_t nowMillis() { return unixMicros() / 1000; }
}  // namespace

QVTDataReportKeyEventBase::QVTDataReportKeyEventBase() : ts(nowMillis()) {}

QVTDataReportKeyEventBase::QVTDataReportKeyEventBase(std::string opt, std::string subopt, std::string module,
                                                     std::int64_t code)
    : opt(std::move(opt)), subopt(std::move(subopt)), module(std::move(module)), code(code), ts(nowMillis()) {}

#define QVT_KEY_EVENT_FIELDS                                                                        \
    field(&QVTDataReportKeyEventBase::opt, "opt"), field(&QVTDataReportKeyEventBase::subopt, "subopt"), \
        field(&QVTDataReportKeyEventBase::module, "module"), field(&QVTDataReportKeyEventBase::code, "code"), \
        field(&QVTDataReportKeyEventBase::ts, "ts")

QVTDataReportJoinRoomKeyEvent QVTDataReportJoinRoomKeyEvent::initWithClassStatus(std::uint64_t classStatus) {
    QVTDataReportJoinRoomKeyEvent e;
    e.classStatus = classStatus;
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportJoinRoomKeyEvent, QVT_KEY_EVENT_FIELDS, QVT_FIELD(classStatus))

QVTDataReportJoinRoomRetKeyEvent QVTDataReportJoinRoomRetKeyEvent::initWithStatus(std::int64_t status) {
    QVTDataReportJoinRoomRetKeyEvent e;
    e.status = status;
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportJoinRoomRetKeyEvent, QVT_KEY_EVENT_FIELDS, QVT_FIELD(status))

QVTDataReportLeaveRoomKeyEvent QVTDataReportLeaveRoomKeyEvent::initWithClassStatus(std::uint64_t classStatus) {
    QVTDataReportLeaveRoomKeyEvent e;
    e.classStatus = classStatus;
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportLeaveRoomKeyEvent, QVT_KEY_EVENT_FIELDS, QVT_FIELD(classStatus))

QVTDataReportLoadInfoKeyEvent QVTDataReportLoadInfoKeyEvent::initWithMode(std::uint64_t mode) {
    QVTDataReportLoadInfoKeyEvent e;
    e.mode = mode;
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportLoadInfoKeyEvent, QVT_KEY_EVENT_FIELDS, QVT_FIELD(mode))

QVTDataReportLoadInfoRetKeyEvent QVTDataReportLoadInfoRetKeyEvent::initWithMode(std::uint64_t mode,
                                                                                std::int64_t status) {
    QVTDataReportLoadInfoRetKeyEvent e;
    e.mode = mode;
    e.status = status;
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportLoadInfoRetKeyEvent, QVT_KEY_EVENT_FIELDS, QVT_FIELD(mode), QVT_FIELD(status))

QVTDataReportChannelJoinKeyEvent QVTDataReportChannelJoinKeyEvent::initWithMode(std::uint64_t mode) {
    QVTDataReportChannelJoinKeyEvent e;
    e.mode = mode;
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportChannelJoinKeyEvent, QVT_KEY_EVENT_FIELDS, QVT_FIELD(mode))

QVTDataReportChannelJoinRetKeyEvent QVTDataReportChannelJoinRetKeyEvent::initWithMode(std::uint64_t mode,
                                                                                      std::int64_t status) {
    QVTDataReportChannelJoinRetKeyEvent e;
    e.mode = mode;
    e.status = status;
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportChannelJoinRetKeyEvent, QVT_KEY_EVENT_FIELDS, QVT_FIELD(mode), QVT_FIELD(status))

QVT_RECORD_DEFINE(QVTDataReportChannelLeaveKeyEvent, QVT_KEY_EVENT_FIELDS)
QVT_RECORD_DEFINE(QVTDataReportChannelDisconnectKeyEvent, QVT_KEY_EVENT_FIELDS)

QVTDataReportDoodleJoinKeyEvent QVTDataReportDoodleJoinKeyEvent::initWithMode(std::uint64_t mode) {
    QVTDataReportDoodleJoinKeyEvent e;
    e.mode = mode;
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportDoodleJoinKeyEvent, QVT_KEY_EVENT_FIELDS, QVT_FIELD(mode))

QVTDataReportAppBackground QVTDataReportAppBackground::initWithClassStatus(std::uint64_t classStatus) {
    QVTDataReportAppBackground e;
    e.classStatus = classStatus;
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportAppBackground, QVT_KEY_EVENT_FIELDS, QVT_FIELD(classStatus))

QVTDataReportMediaJoinKeyEvent QVTDataReportMediaJoinKeyEvent::initWithSdkType(std::uint64_t sdkType) {
    QVTDataReportMediaJoinKeyEvent e;
    e.sdkType = sdkType;
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportMediaJoinKeyEvent, QVT_KEY_EVENT_FIELDS, QVT_FIELD(sdkType))

QVTDataReportMediaLeaveKeyEvent QVTDataReportMediaLeaveKeyEvent::initWithSdkType(std::uint64_t sdkType) {
    QVTDataReportMediaLeaveKeyEvent e;
    e.sdkType = sdkType;
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportMediaLeaveKeyEvent, QVT_KEY_EVENT_FIELDS, QVT_FIELD(sdkType))

QVTDataReportLineChangeKeyEvent QVTDataReportLineChangeKeyEvent::initWithFrom(std::uint64_t from, std::uint64_t to) {
    QVTDataReportLineChangeKeyEvent e;
    e.from = from;
    e.to = to;
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportLineChangeKeyEvent, QVT_KEY_EVENT_FIELDS, QVT_FIELD(from), QVT_FIELD(to))

QVT_RECORD_DEFINE(QVTDataReportHandUp, QVT_KEY_EVENT_FIELDS)
QVT_RECORD_DEFINE(QVTDataReportCancelHandUp, QVT_KEY_EVENT_FIELDS)

QVTDataReportAward QVTDataReportAward::initWithDiamonds(std::uint64_t diamonds) {
    QVTDataReportAward e;
    e.diamonds = diamonds;
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportAward, QVT_KEY_EVENT_FIELDS, QVT_FIELD(diamonds))

QVTDataReportOnStage QVTDataReportOnStage::initWithUserId(std::string userId, std::string teacherId) {
    QVTDataReportOnStage e;
    e.userId = std::move(userId);
    e.teacherId = std::move(teacherId);
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportOnStage, QVT_KEY_EVENT_FIELDS, QVT_FIELD(userId), QVT_FIELD(teacherId))

QVTDataReportOffStage QVTDataReportOffStage::initWithUserId(std::string userId, std::string teacherId) {
    QVTDataReportOffStage e;
    e.userId = std::move(userId);
    e.teacherId = std::move(teacherId);
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportOffStage, QVT_KEY_EVENT_FIELDS, QVT_FIELD(userId), QVT_FIELD(teacherId))

QVT_RECORD_DEFINE(QVTDataReportStartClassKeyEvent, QVT_KEY_EVENT_FIELDS)
QVT_RECORD_DEFINE(QVTDataReportEndClassKeyEvent, QVT_KEY_EVENT_FIELDS)

QVTDataReportInteractionKeyEvent QVTDataReportInteractionKeyEvent::initWithOpt(std::string opt, std::string subopt) {
    QVTDataReportInteractionKeyEvent e;
    e.opt = std::move(opt);
    e.subopt = std::move(subopt);
    e.module = "interaction";
    return e;
}
QVT_RECORD_DEFINE(QVTDataReportInteractionKeyEvent, QVT_KEY_EVENT_FIELDS)

std::optional<boost::json::object> QVTDataReportKeyEvent::toJSON() const {
    boost::json::value out;
    if (!record_.write(out) || !out.is_object()) return std::nullopt;
    return std::move(out.as_object());
}

QVT_RECORD_DEFINE(QVTDataReportDeviceInfo, QVT_FIELD(netDesc))

QVT_RECORD_DEFINE(QVTDataReportMediaInfo, QVT_FIELD(deviceType), QVT_FIELD(netStatus), QVT_FIELD(sdkType),
                  QVT_FIELD(netDesc))

QVTDataReportNetDelay QVTDataReportNetDelay::initWithChannelDelayAvg(float channelDelayAvg,
                                                                     std::uint64_t channelDelayMax, double cpuUsage,
                                                                     double memoryUsage, std::uint64_t sdkType) {
    QVTDataReportNetDelay r;
    r.channelDelayAvg = channelDelayAvg;
    r.channelDelayMax = channelDelayMax;
    r.cpuUsage = cpuUsage;
    r.memoryUsage = memoryUsage;
    r.sdkType = sdkType;
    r.ts = nowMillis();
    return r;
}
QVT_RECORD_DEFINE(QVTDataReportNetDelay, QVT_FIELD(opt), QVT_FIELD(channelDelayAvg), QVT_FIELD(channelDelayMax),
                  QVT_FIELD(cpuUsage), QVT_FIELD(memoryUsage), QVT_FIELD(sdkType), QVT_FIELD(ts))

}  // namespace qvt
