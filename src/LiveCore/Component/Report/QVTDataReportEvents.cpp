/*
 * Builds key events as an opt plus a JSON object of fields already under the keys they are sent
 * as. The named types mostly set constants in their constructors, and their static factories add
 * the arguments through one helper or a fill method. Record events take another way in: their
 * written object is filtered and merged into the same fields. Either way the event ends in
 * toDictionary, which refuses it when the fields its check asks for are blank. That check is
 * stored as data, so it survives when a named event is copied into the plain base type.
 */
#include "LiveCore/Component/Report/QVTDataReportEvents.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "Platform/Runtime/Clock.h"

namespace qvt {

namespace json = boost::json;

// An empty subopt is left out, but module and code are written even when empty or zero, unlike the
// fields of a record event, which takeRecordFields filters.
QVTDataReportKeyEvent::QVTDataReportKeyEvent(std::string opt, std::string_view subopt, std::string_view module,
                                             std::int64_t code)
    : opt_(std::move(opt)) {
    if (!subopt.empty()) fields_["subopt"] = subopt;
    fields_["module"] = module;
    fields_["code"] = code;
}

// Inside the initialisers the name in brackets is the parameter, so each argument is moved into
// the member of the same name.
QVTDataReportKeyEventBase::QVTDataReportKeyEventBase(std::string opt, std::string subopt, std::string module,
                                                     std::int64_t code)
    : opt(std::move(opt)), subopt(std::move(subopt)), module(std::move(module)), code(code) {}

// Seconds are scaled to microseconds, cut to an integer, then divided down to milliseconds, so the
// fraction is dropped and not rounded: 12.3456 s gives 12345600, then 12345.
void QVTDataReportKeyEventBase::stamp(const Clock& clock) {
    ts = static_cast<std::int64_t>(clock.wallNow() * 1e6) / 1000;
}

// Called from the record constructor, which has already taken opt into opt_; the copy in `written`
// goes, so that the fields do not hold a second one. `ts` is not sent.
void QVTDataReportKeyEvent::takeRecordFields(json::object written) {
    written.erase("opt");
    written.erase("ts");
    // The loop runs over the two key names and not over the object, so erasing inside it is sound.
    // A value that is not a string is kept.
    for (const char* key : {"subopt", "module"})
        if (const auto* v = written.if_contains(key); v && v->is_string() && v->get_string().empty()) written.erase(key);
    // Comparing as double covers signed, unsigned and floating numbers with one test.
    if (const auto* code = written.if_contains("code"); code && code->is_number() && code->to_number<double>() == 0)
        written.erase("code");
    // Nulls are skipped so that an unset record member leaves no key behind; a key already present
    // is overwritten.
    for (auto& [key, value] : written)
        if (!value.is_null()) fields_[key] = std::move(value);
}

// An absent text also removes a value set earlier, while an empty text that is present is stored
// as it is.
void QVTDataReportKeyEvent::setText(std::string_view key, const std::optional<std::string>& text) {
    if (text) fields_[key] = *text;
    else fields_.erase(key);
}

void QVTDataReportKeyEvent::setNumber(std::string_view key, std::int64_t number) { fields_[key] = number; }
void QVTDataReportKeyEvent::setUnsigned(std::string_view key, std::uint64_t number) { fields_[key] = number; }
void QVTDataReportKeyEvent::setDouble(std::string_view key, double number) { fields_[key] = number; }
// Null means removal here, and made() relies on that to drop missing arguments.
void QVTDataReportKeyEvent::setField(std::string_view key, json::value value) {
    if (value.is_null()) fields_.erase(key);
    else fields_[key] = std::move(value);
}

namespace {
// A missing key counts as blank, and that test must come first because the pointer is null then.
bool blankField(const json::object& fields, std::string_view key) {
    const auto* v = fields.if_contains(key);
    return !v || qvt_isBlankString(*v);
}
}  // namespace

// Skips the completeness check, so it gives an object even for an event that toDictionary would
// refuse.
std::optional<json::object> QVTDataReportKeyEvent::toJSON() const {
    json::object out(fields_);
    // Written after the copy, so opt_ wins over a field that a caller stored under "opt" through a
    // setter.
    out["opt"] = opt_;
    return out;
}

// Looks at the fields as they stand now, so a setter called after the factory can complete an
// event or make it incomplete. Events that did not choose a check pass with whatever they hold.
bool QVTDataReportKeyEvent::isComplete() const {
    switch (check_) {
        case Check::None: return true;
        case Check::StreamId: return !blankField(fields_, "streamId");
        case Check::DocId: return !blankField(fields_, "docId");
        // Only "teacherId" and "userId" are tested; "ownerid" and "guestid" are filled from the
        // same two arguments.
        case Check::Permission: return !blankField(fields_, "teacherId") && !blankField(fields_, "userId");
        case Check::Module: return !blankField(fields_, "module");
    }
    // Reached only if check_ holds a value that is none of the enumerators.
    return true;
}

// The result is a copy, so the sender can add to it without changing the event.
std::optional<json::object> QVTDataReportKeyEvent::toDictionary() const {
    if (!isComplete()) return std::nullopt;
    json::object out(fields_);
    out["opt"] = opt_;
    return out;
}

namespace {

// Events differ only in their constants and fields, so one helper fills any of them.
// A missing text argument (null) leaves its key out.
template <class E>
E made(std::initializer_list<std::pair<std::string_view, json::value>> fields) {
    // E's default constructor supplies opt and the constants, so a type used here must be default
    // constructible. The list's fields come after them and replace a constant of the same key.
    E e;
    // Elements of an initializer list are const, so the values are copied; a null one removes its
    // key through setField.
    for (const auto& [k, v] : fields) e.setField(k, v);
    return e;
}

// Puts the service type's text, not its number, into the field; the factories below use it for
// "sdk_type".
json::value sdkText(std::uint64_t type) { return json::value(QVTLiveCoreUtils::stringServiceTypeFormServiceType(type)); }
json::value classStatusText(std::uint64_t status) { return json::value(QVTLiveCoreUtils::stringFromClassStatus(status)); }
// Turns an absent text into null, the form in which made() passes on "leave this key out". An
// empty text stays an empty string.
json::value text(const std::optional<std::string>& t) { return t ? json::value(*t) : json::value(nullptr); }

}  // namespace

// The class status goes out as text, whereas the "status" and "mode" arguments of the events that
// follow stay numbers.
QVTDataReportJoinRoomKeyEvent QVTDataReportJoinRoomKeyEvent::initWithClassStatus(std::uint64_t s) {
    return made<QVTDataReportJoinRoomKeyEvent>({{"in_classroom", classStatusText(s)}});
}
QVTDataReportJoinRoomRetKeyEvent QVTDataReportJoinRoomRetKeyEvent::initWithStatus(std::uint64_t status) {
    return made<QVTDataReportJoinRoomRetKeyEvent>({{"status", status}});
}
QVTDataReportLeaveRoomKeyEvent QVTDataReportLeaveRoomKeyEvent::initWithClassStatus(std::uint64_t s) {
    return made<QVTDataReportLeaveRoomKeyEvent>({{"in_classroom", classStatusText(s)}});
}
QVTDataReportLoadInfoKeyEvent QVTDataReportLoadInfoKeyEvent::initWithMode(std::uint64_t mode) {
    return made<QVTDataReportLoadInfoKeyEvent>({{"mode", mode}});
}
QVTDataReportLoadInfoRetKeyEvent QVTDataReportLoadInfoRetKeyEvent::initWithMode(std::uint64_t mode,
                                                                                std::uint64_t status) {
    return made<QVTDataReportLoadInfoRetKeyEvent>({{"mode", mode}, {"status", status}});
}
QVTDataReportChannelJoinKeyEvent QVTDataReportChannelJoinKeyEvent::initWithMode(std::uint64_t mode) {
    return made<QVTDataReportChannelJoinKeyEvent>({{"mode", mode}});
}
QVTDataReportChannelJoinRetKeyEvent QVTDataReportChannelJoinRetKeyEvent::initWithMode(std::uint64_t mode,
                                                                                      std::uint64_t status) {
    return made<QVTDataReportChannelJoinRetKeyEvent>({{"mode", mode}, {"status", status}});
}
QVTDataReportAVInitKeyEvent QVTDataReportAVInitKeyEvent::initWithSdkType(std::uint64_t sdkType) {
    return made<QVTDataReportAVInitKeyEvent>({{"sdk_type", sdkText(sdkType)}});
}
QVTDataReportAVInitRetKeyEvent QVTDataReportAVInitRetKeyEvent::initWithStatus(std::uint64_t status,
                                                                              std::uint64_t sdkType) {
    return made<QVTDataReportAVInitRetKeyEvent>({{"status", status}, {"sdk_type", sdkText(sdkType)}});
}
// Takes mode first and sdkType second, while initWithStatus of the AV init result takes status
// first. Both are plain integers, so the compiler does not catch a swap.
QVTDataReportAVJoinKeyEvent QVTDataReportAVJoinKeyEvent::initWithMode(std::uint64_t mode, std::uint64_t sdkType) {
    return made<QVTDataReportAVJoinKeyEvent>({{"mode", mode}, {"sdk_type", sdkText(sdkType)}});
}
QVTDataReportAVJoinRetKeyEvent QVTDataReportAVJoinRetKeyEvent::initWithMode(std::uint64_t mode,
                                                                            std::uint64_t sdkType) {
    return made<QVTDataReportAVJoinRetKeyEvent>({{"mode", mode}, {"sdk_type", sdkText(sdkType)}});
}
QVTDataReportAVLeaveKeyEvent QVTDataReportAVLeaveKeyEvent::initWithSdkType(std::uint64_t sdkType) {
    return made<QVTDataReportAVLeaveKeyEvent>({{"sdk_type", sdkText(sdkType)}});
}
QVTDataReportAVDisconnectKeyEvent QVTDataReportAVDisconnectKeyEvent::initWithSDKType(std::uint64_t sdkType) {
    return made<QVTDataReportAVDisconnectKeyEvent>({{"sdk_type", sdkText(sdkType)}});
}
QVTDataReportDoodleJoinKeyEvent QVTDataReportDoodleJoinKeyEvent::initWithMode(std::uint64_t mode) {
    return made<QVTDataReportDoodleJoinKeyEvent>({{"mode", mode}});
}
QVTDataReportDoodleJoinRetKeyEvent QVTDataReportDoodleJoinRetKeyEvent::initWithMode(std::uint64_t mode,
                                                                                    std::uint64_t status) {
    return made<QVTDataReportDoodleJoinRetKeyEvent>({{"mode", mode}, {"status", status}});
}
QVTDataReportDoodleLogInKeyEvent QVTDataReportDoodleLogInKeyEvent::initWIthStatus(std::uint64_t status) {
    return made<QVTDataReportDoodleLogInKeyEvent>({{"status", status}});
}
QVTDataReportDoodleLogOutKeyEvent QVTDataReportDoodleLogOutKeyEvent::initWIthMode(std::uint64_t mode) {
    return made<QVTDataReportDoodleLogOutKeyEvent>({{"mode", mode}});
}
QVTDataReportStartRecordRetKeyEvent QVTDataReportStartRecordRetKeyEvent::initWithStatus(std::uint64_t status) {
    return made<QVTDataReportStartRecordRetKeyEvent>({{"status", status}});
}
QVTDataReportVurnClassswareGetCacheFile QVTDataReportVurnClassswareGetCacheFile::initWithStatus(
    std::uint64_t status, const std::optional<std::string>& extra) {
    // Without `extra` the event carries only its status, and it still counts as complete.
    return made<QVTDataReportVurnClassswareGetCacheFile>({{"status", status}, {"extra", text(extra)}});
}
// The status is signed here, so a negative result keeps its sign in the JSON.
QVTDataReportVurnClassswareLaunch QVTDataReportVurnClassswareLaunch::initWithStatus(std::int64_t status) {
    return made<QVTDataReportVurnClassswareLaunch>({{"status", status}});
}
// The user is sent as "guestid" and the teacher as "ownerid". If one id is absent its key is left
// out and the event still goes out, since no check is set.
QVTDataReportOnStage QVTDataReportOnStage::initWithUserId(const std::optional<std::string>& userId,
                                                          const std::optional<std::string>& teacherId) {
    return made<QVTDataReportOnStage>({{"guestid", text(userId)}, {"ownerid", text(teacherId)}});
}
QVTDataReportOffStage QVTDataReportOffStage::initWithUserId(const std::optional<std::string>& userId,
                                                            const std::optional<std::string>& teacherId) {
    return made<QVTDataReportOffStage>({{"guestid", text(userId)}, {"ownerid", text(teacherId)}});
}

// Each id is stored under two keys: teacher "t1" and user "u1" give teacherId and ownerid "t1",
// userId and guestid "u1". A missing id removes both of its keys, and the event then fails the
// Permission check.
void QVTDataReportPermissionKeyEvent::fill(std::string opt, const std::optional<std::string>& teacherId,
                                           const std::optional<std::string>& userId, bool status) {
    // The permission types have no constructor that sets an opt, so until this runs theirs is
    // empty.
    opt_ = std::move(opt);
    check_ = Check::Permission;
    setText("teacherId", teacherId);
    setText("userId", userId);
    setText("ownerid", teacherId);
    setText("guestid", userId);
    setNumber("status", status ? 1 : 0);
}
// Defines the factory of one permission type; the types differ only in the opt passed to fill.
#define QVT_PERMISSION(Name, opt)                                                                              \
    Name Name::initWithTeacherId(const std::optional<std::string>& teacherId,                                  \
                                 const std::optional<std::string>& userId, bool status) {                      \
        Name e;                                                                                                \
        e.fill(opt, teacherId, userId, status);                                                                \
        return e;                                                                                              \
    }
// The opt does not decide the status field: that comes from the caller's `status` as 1 or 0, for
// the authorized and unauthorized names alike.
QVT_PERMISSION(QVTDataReportScribbleAuthorized, "scribble_authorized")
QVT_PERMISSION(QVTDataReportScribbleUnauthorized, "scribble_unauthorized")
QVT_PERMISSION(QVTDataReportCoursewareAuthorized, "courseware_authorized")
QVT_PERMISSION(QVTDataReportCoursewareUnAuthorized, "courseware_unauthorized")
#undef QVT_PERMISSION

QVTDataReportStartClassKeyEvent::QVTDataReportStartClassKeyEvent()
    : QVTDataReportKeyEvent(std::string(kQVTDataReportOptMsgRecv)) {
    // Written straight into the fields, because the constructor that takes a subopt would add a
    // module and a code too.
    fields_["subopt"] = "startclass";
}
QVTDataReportEndClassKeyEvent::QVTDataReportEndClassKeyEvent()
    : QVTDataReportKeyEvent(std::string(kQVTDataReportOptMsgRecv)) {
    fields_["subopt"] = "endclass";
}

// Sets opt, check and fields together. With no id the three id keys are removed, so isComplete()
// is false and toDictionary gives none.
void QVTDataReportReceiptKeyEvent::fill(std::string_view subopt, std::string_view idKey,
                                        const std::optional<std::string>& id) {
    opt_ = kQVTDataReportOptMsgRecv;
    // Any key other than "docId" selects the stream check, which looks under "streamId"; a receipt
    // with a third kind of id would need a check of its own.
    check_ = idKey == "docId" ? Check::DocId : Check::StreamId;
    fields_["subopt"] = subopt;
    setText(idKey, id);
    setText("extra", id);
    setText("data", id);
}
// Defines the factory of one stream receipt, with the id under "streamId"; only the subopt varies.
#define QVT_STREAM_RECEIPT(Name, subopt)                                          \
    Name Name::initWithStreamId(const std::optional<std::string>& streamId) {     \
        Name e;                                                                   \
        e.fill(subopt, "streamId", streamId);                                     \
        return e;                                                                 \
    }
// The group_ receipts carry the same fields as the plain ones, so a reader can tell them apart
// only by subopt.
QVT_STREAM_RECEIPT(QVTDataReportAddStreamKeyEvent, "addStream")
QVT_STREAM_RECEIPT(QVTDataReportGroupAddStreamKeyEvent, "group_addStream")
QVT_STREAM_RECEIPT(QVTDataReportRemoveStreamKeyEvent, "removeStream")
QVT_STREAM_RECEIPT(QVTDataReportGroupRemoveStreamKeyEvent, "group_removeStream")
QVT_STREAM_RECEIPT(QVTDataReportChangeStreamKeyEvent, "changeStream")
QVT_STREAM_RECEIPT(QVTDataReportUpdateStreamDeviceStatusKeyEvent, "updateStreamDeviceStatus")
QVT_STREAM_RECEIPT(QVTDataReportGroupUpdateStreamDeviceStatusKeyEvent, "group_updateStreamDeviceStatus")
#undef QVT_STREAM_RECEIPT
QVTDataReportOpenDocKeyEvent QVTDataReportOpenDocKeyEvent::initWithDocId(const std::optional<std::string>& docId) {
    QVTDataReportOpenDocKeyEvent e;
    // The key must be spelled exactly "docId", since fill compares it to choose the document
    // check.
    e.fill("opendoc", "docId", docId);
    return e;
}

// This and the constructors below fix opt, subopt, module and code; the texts and numbers are what
// is sent, so changing one changes the report.
QVTDataReportHandUp::QVTDataReportHandUp() : QVTDataReportKeyEvent("useropt", "handup", "common", 7) {}
QVTDataReportCancelHandUp::QVTDataReportCancelHandUp()
    : QVTDataReportKeyEvent("useropt", "cancel_hand_up", "common", 63) {}
QVTDataReportDragTap::QVTDataReportDragTap() : QVTDataReportKeyEvent("useropt", "drag_tap", "scribble", 4001) {}
QVTDataReportWidthTap::QVTDataReportWidthTap() : QVTDataReportKeyEvent("useropt", "width_tap", "scribble", 4002) {}
// The service keys this one with its trailing space.
QVTDataReportColorTap::QVTDataReportColorTap() : QVTDataReportKeyEvent("useropt", "color_tap ", "scribble", 4003) {}
QVTDataReportCancelTap::QVTDataReportCancelTap() : QVTDataReportKeyEvent("useropt", "cancel_tap", "scribble", 4004) {}
QVTDataReportUnCancelTap::QVTDataReportUnCancelTap()
    : QVTDataReportKeyEvent("useropt", "uncancel_tap", "scribble", 4005) {}
// The empty subopt makes the base constructor leave that key out, so these two replay events
// differ only in their code.
QVTDataReportFetchPlayBackSuccess::QVTDataReportFetchPlayBackSuccess()
    : QVTDataReportKeyEvent("key_tip", "", "replay", 2005) {}
QVTDataReportFetchPlayBackFail::QVTDataReportFetchPlayBackFail()
    : QVTDataReportKeyEvent("key_tip", "", "replay", 2006) {}

QVTDataReportAppBackground::QVTDataReportAppBackground()
    : QVTDataReportKeyEvent("useropt", "app_background", "common", 45) {}
QVTDataReportAppBackground QVTDataReportAppBackground::initWithClassStatus(std::uint64_t s) {
    // The raw status is sent next to a text derived from it: status 2 gives in_classroom "true",
    // and other values give "false". Both are strings, not JSON booleans.
    return made<QVTDataReportAppBackground>({{"classStatus", s}, {"in_classroom", s == 2 ? "true" : "false"}});
}
QVTDataReportAppTerminate::QVTDataReportAppTerminate()
    : QVTDataReportKeyEvent("useropt", "app_terminate", "common", 46) {}
QVTDataReportAppTerminate QVTDataReportAppTerminate::initWithClassStatus(std::uint64_t s) {
    // Same derivation as for the background event: status 1 sends classStatus 1 and in_classroom
    // "false".
    return made<QVTDataReportAppTerminate>({{"classStatus", s}, {"in_classroom", s == 2 ? "true" : "false"}});
}
QVTDataReportAward::QVTDataReportAward() : QVTDataReportKeyEvent("useropt", "award", "channel", 3001) {}
QVTDataReportAward QVTDataReportAward::initWithDiamonds(std::uint64_t diamonds) {
    // The count is sent as decimal text, so 12 becomes "12".
    return made<QVTDataReportAward>({{"diamonds_num", json::value(std::to_string(diamonds))}});
}
QVTDataReportChangeLine::QVTDataReportChangeLine()
    : QVTDataReportKeyEvent("useropt", "live_change_line", "media", 1005) {}
QVTDataReportChangeLine QVTDataReportChangeLine::initWithFromLine(const std::optional<std::string>& fromLine,
                                                                  const std::optional<std::string>& toline) {
    // A line that is not known is left out, so the event may carry one side of the change or
    // neither.
    return made<QVTDataReportChangeLine>({{"fromline", text(fromLine)}, {"toline", text(toline)}});
}
QVTDataReportDeviceCheck::QVTDataReportDeviceCheck() : QVTDataReportKeyEvent("useropt", "device_test", "media", 1008) {}
QVTDataReportDeviceCheck QVTDataReportDeviceCheck::initWithResult(const std::optional<std::string>& result,
                                                                  const std::optional<std::string>& deviceType) {
    return made<QVTDataReportDeviceCheck>({{"sdk_result", text(result)}, {"device_type", text(deviceType)}});
}
QVTDataReportMicStudent::QVTDataReportMicStudent()
    : QVTDataReportKeyEvent("key_tip", "toggle_mic_student", "common", 4) {}
QVTDataReportMicStudent QVTDataReportMicStudent::initWithStatus(const std::optional<std::string>& status,
                                                                const std::optional<std::string>& studentId) {
    // The status text is sent under "btnname", not under "status" as in the room events.
    return made<QVTDataReportMicStudent>({{"btnname", text(status)}, {"studentid", text(studentId)}});
}

// The publish start and stop name their stream "streamid"; the pulls and the publish failure "streamId".
// "meida" is the module text the service files these under.
#define QVT_STREAM_EVENT(Name, subopt, code, key)                                                             \
    Name::Name() : QVTDataReportKeyEvent("av_event", subopt, "meida", code) {}                                \
    Name Name::initWithStreamId(const std::optional<std::string>& streamId, std::uint64_t sdkType) {          \
        return made<Name>({{key, text(streamId)}, {"sdk_type", sdkText(sdkType)}});              \
    }
// The three pulls share code 1026 and are told apart by subopt; a failed publish carries 1026 too,
// while publish start and stop have their own codes. These events set no check, so one without a
// stream id still goes out, just without that key.
QVT_STREAM_EVENT(QVTDataReportStartPull, "start_pull", 1026, "streamId")
QVT_STREAM_EVENT(QVTDataReportStopPull, "stop_pull", 1026, "streamId")
QVT_STREAM_EVENT(QVTDataReportFailPull, "fail_pull", 1026, "streamId")
QVT_STREAM_EVENT(QVTDataReportStartPublish, "start_publish", 1018, "streamid")
QVT_STREAM_EVENT(QVTDataReportStopPublish, "stop_publish", 1020, "streamid")
QVT_STREAM_EVENT(QVTDataReportFailPublish, "fail_publish", 1026, "streamId")
#undef QVT_STREAM_EVENT

QVTDataReportInteractKeyEvent QVTDataReportInteractKeyEvent::initWithModule(const std::optional<std::string>& module) {
    QVTDataReportInteractKeyEvent e;
    // Without a module the opt is empty, and the check set below keeps toDictionary from giving a
    // result until a module is set. Calling setOpt later does not touch the "module" field, so the
    // module is still sent once the opt has been replaced.
    e.opt_ = module.value_or("");
    e.check_ = Check::Module;
    e.setText("module", module);
    return e;
}

}  // namespace qvt
