#pragma once

// Report records: key events (one struct per event, sent to "critical.gif") and the device, media
// and network-delay records. Each is a plain record with its key map; every key event shares the
// common fields of QVTDataReportKeyEventBase.

#include "Base/JSON/Record.h"

#include <boost/json/object.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace qvt {

// The opt of events that only record a received message; they are never sent.
inline constexpr std::string_view kQVTDataReportOptMsgRecv = "msg_recv";

struct QVTDataReportKeyEventBase {
    std::string opt;
    std::string subopt;
    std::string module;
    std::int64_t code = 0;
    std::int64_t ts = 0;  // Unix milliseconds when the event was made

    QVTDataReportKeyEventBase();
    explicit QVTDataReportKeyEventBase(std::string opt, std::string subopt = {}, std::string module = {},
                                       std::int64_t code = 0);
};

// ---- Events the room makes ----

struct QVTDataReportJoinRoomKeyEvent : QVTDataReportKeyEventBase {
    std::uint64_t classStatus = 0;
    QVTDataReportJoinRoomKeyEvent() : QVTDataReportKeyEventBase("join") {}
    static QVTDataReportJoinRoomKeyEvent initWithClassStatus(std::uint64_t classStatus);
};
QVT_RECORD_DECLARE(QVTDataReportJoinRoomKeyEvent)

// `status` 0 success, 1001 failure.
struct QVTDataReportJoinRoomRetKeyEvent : QVTDataReportKeyEventBase {
    std::int64_t status = 0;
    QVTDataReportJoinRoomRetKeyEvent() : QVTDataReportKeyEventBase("join_ret") {}
    static QVTDataReportJoinRoomRetKeyEvent initWithStatus(std::int64_t status);
};
QVT_RECORD_DECLARE(QVTDataReportJoinRoomRetKeyEvent)

struct QVTDataReportLeaveRoomKeyEvent : QVTDataReportKeyEventBase {
    std::uint64_t classStatus = 0;
    QVTDataReportLeaveRoomKeyEvent() : QVTDataReportKeyEventBase("leave") {}
    static QVTDataReportLeaveRoomKeyEvent initWithClassStatus(std::uint64_t classStatus);
};
QVT_RECORD_DECLARE(QVTDataReportLeaveRoomKeyEvent)

struct QVTDataReportLoadInfoKeyEvent : QVTDataReportKeyEventBase {
    std::uint64_t mode = 0;
    QVTDataReportLoadInfoKeyEvent() : QVTDataReportKeyEventBase("yunkong_init") {}
    static QVTDataReportLoadInfoKeyEvent initWithMode(std::uint64_t mode);
};
QVT_RECORD_DECLARE(QVTDataReportLoadInfoKeyEvent)

struct QVTDataReportLoadInfoRetKeyEvent : QVTDataReportKeyEventBase {
    std::uint64_t mode = 0;
    std::int64_t status = 0;
    QVTDataReportLoadInfoRetKeyEvent() : QVTDataReportKeyEventBase("yunkong_init_ret") {}
    static QVTDataReportLoadInfoRetKeyEvent initWithMode(std::uint64_t mode, std::int64_t status);
};
QVT_RECORD_DECLARE(QVTDataReportLoadInfoRetKeyEvent)

// `mode` 1 join, 2 reconnection.
struct QVTDataReportChannelJoinKeyEvent : QVTDataReportKeyEventBase {
    std::uint64_t mode = 0;
    QVTDataReportChannelJoinKeyEvent() : QVTDataReportKeyEventBase("channel_join") {}
    static QVTDataReportChannelJoinKeyEvent initWithMode(std::uint64_t mode);
};
QVT_RECORD_DECLARE(QVTDataReportChannelJoinKeyEvent)

struct QVTDataReportChannelJoinRetKeyEvent : QVTDataReportKeyEventBase {
    std::uint64_t mode = 0;
    std::int64_t status = 0;
    QVTDataReportChannelJoinRetKeyEvent() : QVTDataReportKeyEventBase("channel_join_ret") {}
    static QVTDataReportChannelJoinRetKeyEvent initWithMode(std::uint64_t mode, std::int64_t status);
};
QVT_RECORD_DECLARE(QVTDataReportChannelJoinRetKeyEvent)

struct QVTDataReportChannelLeaveKeyEvent : QVTDataReportKeyEventBase {
    QVTDataReportChannelLeaveKeyEvent() : QVTDataReportKeyEventBase("channel_leave") {}
};
QVT_RECORD_DECLARE(QVTDataReportChannelLeaveKeyEvent)

struct QVTDataReportChannelDisconnectKeyEvent : QVTDataReportKeyEventBase {
    QVTDataReportChannelDisconnectKeyEvent() : QVTDataReportKeyEventBase("channel_disconnect") {}
};
QVT_RECORD_DECLARE(QVTDataReportChannelDisconnectKeyEvent)

struct QVTDataReportDoodleJoinKeyEvent : QVTDataReportKeyEventBase {
    std::uint64_t mode = 0;
    QVTDataReportDoodleJoinKeyEvent() : QVTDataReportKeyEventBase("tuya_join") {}
    static QVTDataReportDoodleJoinKeyEvent initWithMode(std::uint64_t mode);
};
QVT_RECORD_DECLARE(QVTDataReportDoodleJoinKeyEvent)

struct QVTDataReportAppBackground : QVTDataReportKeyEventBase {
    std::uint64_t classStatus = 0;
    QVTDataReportAppBackground() : QVTDataReportKeyEventBase("app_background") {}
    static QVTDataReportAppBackground initWithClassStatus(std::uint64_t classStatus);
};
QVT_RECORD_DECLARE(QVTDataReportAppBackground)

// ---- Events the stream manager makes ----

// The stream channel is being joined with the engine `sdkType`.
struct QVTDataReportMediaJoinKeyEvent : QVTDataReportKeyEventBase {
    std::uint64_t sdkType = 0;
    QVTDataReportMediaJoinKeyEvent() : QVTDataReportKeyEventBase("media_join") {}
    static QVTDataReportMediaJoinKeyEvent initWithSdkType(std::uint64_t sdkType);
};
QVT_RECORD_DECLARE(QVTDataReportMediaJoinKeyEvent)

struct QVTDataReportMediaLeaveKeyEvent : QVTDataReportKeyEventBase {
    std::uint64_t sdkType = 0;
    QVTDataReportMediaLeaveKeyEvent() : QVTDataReportKeyEventBase("media_leave") {}
    static QVTDataReportMediaLeaveKeyEvent initWithSdkType(std::uint64_t sdkType);
};
QVT_RECORD_DECLARE(QVTDataReportMediaLeaveKeyEvent)

// The media line (engine) changes from one service type to another.
struct QVTDataReportLineChangeKeyEvent : QVTDataReportKeyEventBase {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    QVTDataReportLineChangeKeyEvent() : QVTDataReportKeyEventBase("line_change") {}
    static QVTDataReportLineChangeKeyEvent initWithFrom(std::uint64_t from, std::uint64_t to);
};
QVT_RECORD_DECLARE(QVTDataReportLineChangeKeyEvent)

// ---- Events the room view model makes ----

struct QVTDataReportHandUp : QVTDataReportKeyEventBase {
    QVTDataReportHandUp() : QVTDataReportKeyEventBase("useropt", "handup", "common", 7) {}
};
QVT_RECORD_DECLARE(QVTDataReportHandUp)

struct QVTDataReportCancelHandUp : QVTDataReportKeyEventBase {
    QVTDataReportCancelHandUp() : QVTDataReportKeyEventBase("useropt", "cancel_hand_up", "common", 63) {}
};
QVT_RECORD_DECLARE(QVTDataReportCancelHandUp)

struct QVTDataReportAward : QVTDataReportKeyEventBase {
    std::uint64_t diamonds = 0;
    QVTDataReportAward() : QVTDataReportKeyEventBase("useropt", "award", "channel", 3001) {}
    static QVTDataReportAward initWithDiamonds(std::uint64_t diamonds);
};
QVT_RECORD_DECLARE(QVTDataReportAward)

struct QVTDataReportOnStage : QVTDataReportKeyEventBase {
    std::string userId;
    std::string teacherId;
    QVTDataReportOnStage() : QVTDataReportKeyEventBase("onstage") {}
    static QVTDataReportOnStage initWithUserId(std::string userId, std::string teacherId);
};
QVT_RECORD_DECLARE(QVTDataReportOnStage)

struct QVTDataReportOffStage : QVTDataReportKeyEventBase {
    std::string userId;
    std::string teacherId;
    QVTDataReportOffStage() : QVTDataReportKeyEventBase("offstage") {}
    static QVTDataReportOffStage initWithUserId(std::string userId, std::string teacherId);
};
QVT_RECORD_DECLARE(QVTDataReportOffStage)

struct QVTDataReportStartClassKeyEvent : QVTDataReportKeyEventBase {
    QVTDataReportStartClassKeyEvent() : QVTDataReportKeyEventBase(std::string(kQVTDataReportOptMsgRecv), "startclass") {}
};
QVT_RECORD_DECLARE(QVTDataReportStartClassKeyEvent)

struct QVTDataReportEndClassKeyEvent : QVTDataReportKeyEventBase {
    QVTDataReportEndClassKeyEvent() : QVTDataReportKeyEventBase(std::string(kQVTDataReportOptMsgRecv), "endclass") {}
};
QVT_RECORD_DECLARE(QVTDataReportEndClassKeyEvent)

// ---- Interaction events (red packets and the like) ----

struct QVTDataReportInteractionKeyEvent : QVTDataReportKeyEventBase {
    QVTDataReportInteractionKeyEvent() = default;
    // e.g. ("redpk_interaction", "send_report").
    static QVTDataReportInteractionKeyEvent initWithOpt(std::string opt, std::string subopt);
};
QVT_RECORD_DECLARE(QVTDataReportInteractionKeyEvent)

// Any key event, as the report view model and the room's cache of early events hold it.
class QVTDataReportKeyEvent {
public:
    template <class E>
        requires std::derived_from<E, QVTDataReportKeyEventBase> && records::Record<E>
    QVTDataReportKeyEvent(E event)  // NOLINT: implicit, so any event can be handed over as it is
        : opt_(event.opt), record_(std::move(event)) {}

    const std::string& opt() const { return opt_; }
    // The held event when it is an E.
    template <class E>
    const E* get() const {
        return record_.get<E>();
    }
    // The event's JSON object; none when it cannot be written.
    std::optional<boost::json::object> toJSON() const;

private:
    std::string opt_;
    UntypedValue record_;
};

// ---- Records ----

struct QVTDataReportDeviceInfo {
    std::string netDesc;
};
QVT_RECORD_DECLARE(QVTDataReportDeviceInfo)

struct QVTDataReportMediaInfo {
    std::uint64_t deviceType = 0;
    std::int64_t netStatus = 0;
    std::uint64_t sdkType = 0;
    std::string netDesc;
};
QVT_RECORD_DECLARE(QVTDataReportMediaInfo)

// The "netDelay" record: control-channel delays of the last period with the system's load.
struct QVTDataReportNetDelay {
    std::string opt = "netDelay";
    float channelDelayAvg = 0;
    std::uint64_t channelDelayMax = 0;
    double cpuUsage = 0;
    double memoryUsage = 0;
    std::uint64_t sdkType = 0;
    std::int64_t ts = 0;

    static QVTDataReportNetDelay initWithChannelDelayAvg(float channelDelayAvg, std::uint64_t channelDelayMax,
                                                         double cpuUsage, double memoryUsage, std::uint64_t sdkType);
};
QVT_RECORD_DECLARE(QVTDataReportNetDelay)

}  // namespace qvt
