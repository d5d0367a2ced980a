#pragma once

// Key events: the core's record of milestones and user actions, each sent to "critical.gif". Every
// event is a QVTDataReportKeyEvent holding its opt and its fields under the keys they are sent as;
// the named event types only fix their constants and arguments, so any of them can be handed over
// as a plain QVTDataReportKeyEvent. Values that the service wants in another form (service type
// text, class status text, decimal texts) are written in that form when the event is made.

#include "Base/JSON/Record.h"

#include <boost/json/object.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

class Clock;

// The opt of events that only record a received message; the ordinary send skips them.
inline constexpr std::string_view kQVTDataReportOptMsgRecv = "msg_recv";

// The common fields of an event written as a mapped record (the stream parts' events): each record
// event becomes a QVTDataReportKeyEvent with its fields under their mapped keys.
struct QVTDataReportKeyEventBase {
    std::string opt;
    std::string subopt;
    std::string module;
    std::int64_t code = 0;
    std::int64_t ts = 0;  // Unix milliseconds when the event was reported (stamp()); not sent

    QVTDataReportKeyEventBase() = default;
    explicit QVTDataReportKeyEventBase(std::string opt, std::string subopt = {}, std::string module = {},
                                       std::int64_t code = 0);
    // Sets `ts` to `clock`'s wall time now: whoever reports the event stamps it from its own clock.
    void stamp(const Clock& clock);
};

class QVTDataReportKeyEvent {
public:
    // What the conversion checks before the event may go out.
    enum class Check : std::uint8_t { None, StreamId, DocId, Permission, Module };

    QVTDataReportKeyEvent() = default;
    explicit QVTDataReportKeyEvent(std::string opt) : opt_(std::move(opt)) {}
    QVTDataReportKeyEvent(std::string opt, std::string_view subopt, std::string_view module, std::int64_t code);

    static QVTDataReportKeyEvent initWithOpt(std::string opt) { return QVTDataReportKeyEvent(std::move(opt)); }

    // A record event: its written fields, without "ts", and without an empty "subopt" or "module" or a
    // zero "code" (opt-only events send none of these).
    template <class E>
        requires std::derived_from<E, QVTDataReportKeyEventBase> && records::Record<E>
    QVTDataReportKeyEvent(const E& event)  // NOLINT: implicit, so a record event is handed over as it is
        : opt_(event.opt) {
        if (auto written = writeRecord(event)) takeRecordFields(std::move(*written));
    }

    const std::string& opt() const { return opt_; }
    void setOpt(std::string opt) { opt_ = std::move(opt); }

    // A free field, under the key it is sent as; none removes it.
    void setText(std::string_view key, const std::optional<std::string>& text);
    void setNumber(std::string_view key, std::int64_t number);
    void setUnsigned(std::string_view key, std::uint64_t number);
    void setDouble(std::string_view key, double number);
    // Any value; null removes the key.
    void setField(std::string_view key, boost::json::value value);
    const boost::json::object& fields() const { return fields_; }

    // The dictionary sent for the event ("opt" and its fields); none when the event is incomplete
    // (a blank stream, document or user id, or a blank module).
    std::optional<boost::json::object> toDictionary() const;
    // Whether toDictionary() gives a dictionary.
    bool isComplete() const;
    // "opt" and the fields as they stand, whether or not the event is complete.
    std::optional<boost::json::object> toJSON() const;

protected:
    void takeRecordFields(boost::json::object written);

    std::string opt_;
    boost::json::object fields_;
    Check check_ = Check::None;
};

// ---- Room, channel, media, whiteboard, recording and document events ----

struct QVTDataReportJoinRoomKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportJoinRoomKeyEvent() : QVTDataReportKeyEvent("join") {}
    static QVTDataReportJoinRoomKeyEvent initWithClassStatus(std::uint64_t classStatus);
};
struct QVTDataReportJoinRoomRetKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportJoinRoomRetKeyEvent() : QVTDataReportKeyEvent("join_ret") {}
    static QVTDataReportJoinRoomRetKeyEvent initWithStatus(std::uint64_t status);
};
struct QVTDataReportLeaveRoomKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportLeaveRoomKeyEvent() : QVTDataReportKeyEvent("leave") {}
    static QVTDataReportLeaveRoomKeyEvent initWithClassStatus(std::uint64_t classStatus);
};
struct QVTDataReportLoadInfoKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportLoadInfoKeyEvent() : QVTDataReportKeyEvent("yunkong_init") {}
    static QVTDataReportLoadInfoKeyEvent initWithMode(std::uint64_t mode);
};
struct QVTDataReportLoadInfoRetKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportLoadInfoRetKeyEvent() : QVTDataReportKeyEvent("yunkong_init_ret") {}
    static QVTDataReportLoadInfoRetKeyEvent initWithMode(std::uint64_t mode, std::uint64_t status);
};
struct QVTDataReportChannelJoinKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportChannelJoinKeyEvent() : QVTDataReportKeyEvent("channel_join") {}
    static QVTDataReportChannelJoinKeyEvent initWithMode(std::uint64_t mode);
};
struct QVTDataReportChannelJoinRetKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportChannelJoinRetKeyEvent() : QVTDataReportKeyEvent("channel_join_ret") {}
    static QVTDataReportChannelJoinRetKeyEvent initWithMode(std::uint64_t mode, std::uint64_t status);
};
struct QVTDataReportChannelLeaveKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportChannelLeaveKeyEvent() : QVTDataReportKeyEvent("channel_leave") {}
};
struct QVTDataReportChannelDisconnectKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportChannelDisconnectKeyEvent() : QVTDataReportKeyEvent("channel_disconnect") {}
};
struct QVTDataReportAVInitKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportAVInitKeyEvent() : QVTDataReportKeyEvent("av_init") {}
    static QVTDataReportAVInitKeyEvent initWithSdkType(std::uint64_t sdkType);
};
struct QVTDataReportAVInitRetKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportAVInitRetKeyEvent() : QVTDataReportKeyEvent("av_init_ret") {}
    static QVTDataReportAVInitRetKeyEvent initWithStatus(std::uint64_t status, std::uint64_t sdkType);
};
struct QVTDataReportAVJoinKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportAVJoinKeyEvent() : QVTDataReportKeyEvent("av_join") {}
    static QVTDataReportAVJoinKeyEvent initWithMode(std::uint64_t mode, std::uint64_t sdkType);
};
struct QVTDataReportAVJoinRetKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportAVJoinRetKeyEvent() : QVTDataReportKeyEvent("av_join_ret") {}
    static QVTDataReportAVJoinRetKeyEvent initWithMode(std::uint64_t mode, std::uint64_t sdkType);
};
struct QVTDataReportAVLeaveKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportAVLeaveKeyEvent() : QVTDataReportKeyEvent("av_leave") {}
    static QVTDataReportAVLeaveKeyEvent initWithSdkType(std::uint64_t sdkType);
};
struct QVTDataReportAVDisconnectKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportAVDisconnectKeyEvent() : QVTDataReportKeyEvent("av_disconnect") {}
    static QVTDataReportAVDisconnectKeyEvent initWithSDKType(std::uint64_t sdkType);
};
struct QVTDataReportDoodleJoinKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportDoodleJoinKeyEvent() : QVTDataReportKeyEvent("tuya_join") {}
    static QVTDataReportDoodleJoinKeyEvent initWithMode(std::uint64_t mode);
};
struct QVTDataReportDoodleJoinRetKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportDoodleJoinRetKeyEvent() : QVTDataReportKeyEvent("tuya_join_ret") {}
    static QVTDataReportDoodleJoinRetKeyEvent initWithMode(std::uint64_t mode, std::uint64_t status);
};
struct QVTDataReportDoodleLogInKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportDoodleLogInKeyEvent() : QVTDataReportKeyEvent("tuya_login") {}
    static QVTDataReportDoodleLogInKeyEvent initWIthStatus(std::uint64_t status);
};
struct QVTDataReportDoodleLogOutKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportDoodleLogOutKeyEvent() : QVTDataReportKeyEvent("tuya_logout") {}
    static QVTDataReportDoodleLogOutKeyEvent initWIthMode(std::uint64_t mode);
};
struct QVTDataReportDoodleLeaveKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportDoodleLeaveKeyEvent() : QVTDataReportKeyEvent("tuya_leave") {}
};
struct QVTDataReportDoodleDisConnectKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportDoodleDisConnectKeyEvent() : QVTDataReportKeyEvent("tuya_disconnect") {}
};
struct QVTDataReportStartRecordKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportStartRecordKeyEvent() : QVTDataReportKeyEvent("start_record") {}
};
struct QVTDataReportStartRecordRetKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportStartRecordRetKeyEvent() : QVTDataReportKeyEvent("start_record_ret") {}
    static QVTDataReportStartRecordRetKeyEvent initWithStatus(std::uint64_t status);
};
struct QVTDataReportRecordStopKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportRecordStopKeyEvent() : QVTDataReportKeyEvent("record_stopped") {}
};
struct QVTDataReportVurnClassswareGetCacheFile : QVTDataReportKeyEvent {
    QVTDataReportVurnClassswareGetCacheFile() : QVTDataReportKeyEvent("vurn_classsware_getCacheFile") {}
    static QVTDataReportVurnClassswareGetCacheFile initWithStatus(std::uint64_t status,
                                                                  const std::optional<std::string>& extra);
};
struct QVTDataReportVurnClassswareLaunch : QVTDataReportKeyEvent {
    QVTDataReportVurnClassswareLaunch() : QVTDataReportKeyEvent("vurn_classsware_launch_ret") {}
    static QVTDataReportVurnClassswareLaunch initWithStatus(std::int64_t status);
};
// The sender sets "docid", "doctype", "docurl" and "extra" through the setters.
struct QVTDataReportOpenDoc : QVTDataReportKeyEvent {
    QVTDataReportOpenDoc() : QVTDataReportKeyEvent("open_doc") {}
    void setDocId(const std::optional<std::string>& v) { setText("docid", v); }
    void setDocType(std::uint64_t v) { setUnsigned("doctype", v); }
    void setDocUrl(const std::optional<std::string>& v) { setText("docurl", v); }
    void setExtra(const std::optional<std::string>& v) { setText("extra", v); }
};
struct QVTDataReportOpenDocRet : QVTDataReportOpenDoc {
    QVTDataReportOpenDocRet() { setOpt("open_doc_ret"); }
    void setDuration(std::int64_t v) { setNumber("duration", v); }
    void setStatus(std::int64_t v) { setNumber("status", v); }
};
struct QVTDataReportOnStage : QVTDataReportKeyEvent {
    QVTDataReportOnStage() : QVTDataReportKeyEvent("onstage") {}
    static QVTDataReportOnStage initWithUserId(const std::optional<std::string>& userId,
                                               const std::optional<std::string>& teacherId);
};
struct QVTDataReportOffStage : QVTDataReportKeyEvent {
    QVTDataReportOffStage() : QVTDataReportKeyEvent("offstage") {}
    static QVTDataReportOffStage initWithUserId(const std::optional<std::string>& userId,
                                                const std::optional<std::string>& teacherId);
};

// A grant or withdrawal of whiteboard or courseware permission; both ids must be set.
struct QVTDataReportPermissionKeyEvent : QVTDataReportKeyEvent {
protected:
    void fill(std::string opt, const std::optional<std::string>& teacherId, const std::optional<std::string>& userId,
              bool status);
};
struct QVTDataReportScribbleAuthorized : QVTDataReportPermissionKeyEvent {
    static QVTDataReportScribbleAuthorized initWithTeacherId(const std::optional<std::string>& teacherId,
                                                             const std::optional<std::string>& userId, bool status);
};
struct QVTDataReportScribbleUnauthorized : QVTDataReportPermissionKeyEvent {
    static QVTDataReportScribbleUnauthorized initWithTeacherId(const std::optional<std::string>& teacherId,
                                                               const std::optional<std::string>& userId, bool status);
};
struct QVTDataReportCoursewareAuthorized : QVTDataReportPermissionKeyEvent {
    static QVTDataReportCoursewareAuthorized initWithTeacherId(const std::optional<std::string>& teacherId,
                                                               const std::optional<std::string>& userId, bool status);
};
struct QVTDataReportCoursewareUnAuthorized : QVTDataReportPermissionKeyEvent {
    static QVTDataReportCoursewareUnAuthorized initWithTeacherId(const std::optional<std::string>& teacherId,
                                                                 const std::optional<std::string>& userId, bool status);
};

// ---- Signalling receipts ("msg_recv"; built, but not sent by the ordinary send) ----

struct QVTDataReportStartClassKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportStartClassKeyEvent();
};
struct QVTDataReportEndClassKeyEvent : QVTDataReportKeyEvent {
    QVTDataReportEndClassKeyEvent();
};
// A receipt naming a stream or a document: "subopt" plus the id under its key, "extra" and "data".
struct QVTDataReportReceiptKeyEvent : QVTDataReportKeyEvent {
protected:
    void fill(std::string_view subopt, std::string_view idKey, const std::optional<std::string>& id);
};
#define QVT_STREAM_RECEIPT(Name)                                                        \
    struct Name : QVTDataReportReceiptKeyEvent {                                        \
        static Name initWithStreamId(const std::optional<std::string>& streamId);       \
    };
QVT_STREAM_RECEIPT(QVTDataReportAddStreamKeyEvent)
QVT_STREAM_RECEIPT(QVTDataReportGroupAddStreamKeyEvent)
QVT_STREAM_RECEIPT(QVTDataReportRemoveStreamKeyEvent)
QVT_STREAM_RECEIPT(QVTDataReportGroupRemoveStreamKeyEvent)
QVT_STREAM_RECEIPT(QVTDataReportChangeStreamKeyEvent)
QVT_STREAM_RECEIPT(QVTDataReportUpdateStreamDeviceStatusKeyEvent)
QVT_STREAM_RECEIPT(QVTDataReportGroupUpdateStreamDeviceStatusKeyEvent)
#undef QVT_STREAM_RECEIPT
struct QVTDataReportOpenDocKeyEvent : QVTDataReportReceiptKeyEvent {
    static QVTDataReportOpenDocKeyEvent initWithDocId(const std::optional<std::string>& docId);
};

// ---- User actions, tips and media events ("subopt", "module", "code") ----

#define QVT_PLAIN_ACTION(Name) \
    struct Name : QVTDataReportKeyEvent { Name(); };
QVT_PLAIN_ACTION(QVTDataReportHandUp)
QVT_PLAIN_ACTION(QVTDataReportCancelHandUp)
QVT_PLAIN_ACTION(QVTDataReportDragTap)
QVT_PLAIN_ACTION(QVTDataReportWidthTap)
QVT_PLAIN_ACTION(QVTDataReportColorTap)
QVT_PLAIN_ACTION(QVTDataReportCancelTap)
QVT_PLAIN_ACTION(QVTDataReportUnCancelTap)
QVT_PLAIN_ACTION(QVTDataReportFetchPlayBackSuccess)
QVT_PLAIN_ACTION(QVTDataReportFetchPlayBackFail)
#undef QVT_PLAIN_ACTION

struct QVTDataReportAppBackground : QVTDataReportKeyEvent {
    QVTDataReportAppBackground();
    static QVTDataReportAppBackground initWithClassStatus(std::uint64_t classStatus);
};
struct QVTDataReportAppTerminate : QVTDataReportKeyEvent {
    QVTDataReportAppTerminate();
    static QVTDataReportAppTerminate initWithClassStatus(std::uint64_t classStatus);
};
struct QVTDataReportAward : QVTDataReportKeyEvent {
    QVTDataReportAward();
    static QVTDataReportAward initWithDiamonds(std::uint64_t diamonds);
};
struct QVTDataReportChangeLine : QVTDataReportKeyEvent {
    QVTDataReportChangeLine();
    static QVTDataReportChangeLine initWithFromLine(const std::optional<std::string>& fromLine,
                                                    const std::optional<std::string>& toline);
};
struct QVTDataReportDeviceCheck : QVTDataReportKeyEvent {
    QVTDataReportDeviceCheck();
    static QVTDataReportDeviceCheck initWithResult(const std::optional<std::string>& result,
                                                   const std::optional<std::string>& deviceType);
};
struct QVTDataReportMicStudent : QVTDataReportKeyEvent {
    QVTDataReportMicStudent();
    static QVTDataReportMicStudent initWithStatus(const std::optional<std::string>& status,
                                                  const std::optional<std::string>& studentId);
};
#define QVT_STREAM_EVENT(Name)                                                                             \
    struct Name : QVTDataReportKeyEvent {                                                                  \
        Name();                                                                                            \
        static Name initWithStreamId(const std::optional<std::string>& streamId, std::uint64_t sdkType);   \
    };
QVT_STREAM_EVENT(QVTDataReportStartPull)
QVT_STREAM_EVENT(QVTDataReportStopPull)
QVT_STREAM_EVENT(QVTDataReportFailPull)
QVT_STREAM_EVENT(QVTDataReportStartPublish)
QVT_STREAM_EVENT(QVTDataReportStopPublish)
QVT_STREAM_EVENT(QVTDataReportFailPublish)
#undef QVT_STREAM_EVENT

// An interaction: "opt" starts as the module; the sender then sets the interaction's own opt and the
// free fields.
struct QVTDataReportInteractKeyEvent : QVTDataReportKeyEvent {
    static QVTDataReportInteractKeyEvent initWithModule(const std::optional<std::string>& module);
    void setOptMode(std::uint64_t v) { setUnsigned("opt_mode", v); }
    void setSubopt(const std::optional<std::string>& v) { setText("subopt", v); }
    void setSuboptId(std::uint64_t v) { setUnsigned("subopt_id", v); }
    void setSuboptData(const std::optional<std::string>& v) { setText("subopt_data", v); }
    void setSuboptError(const std::optional<std::string>& v) { setText("subopt_error", v); }
};

}  // namespace qvt
