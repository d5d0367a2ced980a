/*
 * Builds classroom UI events and sends each one as a beacon merged with a shared identity block.
 * The event factories fill a key event with its option, module, code and fields; reportKeyEvent
 * turns it into a dictionary and reportWithDictionary filters, merges and sends it. Both
 * createBaseInfoWithContext and setReportBaseUrl must have run before a report can leave, since
 * the identity block and the host are the state that sends share. A report dropped before sending
 * calls neither its success nor its failure block.
 */
#include "LiveCore/Component/Report/QVTDataReporter.h"

#include "Base/Core/JSONUtils.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "LiveCore/Component/Report/QVTDataReportBaseInfo.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <cstdio>

namespace qvt {

namespace json = boost::json;

namespace {

// Missing and blank text both become "", so the identity block holds no blank-only contact fields.
std::string textOr(const std::optional<std::string>& text) {
    return text && !qvt_isBlankString(*text) ? *text : std::string();
}

// Builds an event of type E and stores each extra field through the setter that fits its JSON
// kind, so signed and unsigned numbers stay apart. Doubles pass through qvt_integerFromDouble. A
// value of another kind, null included, matches no branch and its field is left out.
template <class E>
E uiEvent(std::string opt, std::string_view subopt, std::string_view module, std::uint64_t code,
          std::initializer_list<std::pair<std::string_view, json::value>> fields) {
    E e;
    e.setOpt(std::move(opt));
    e.setText("subopt", std::string(subopt));
    e.setText("module", std::string(module));
    e.setUnsigned("code", code);
    for (const auto& [key, value] : fields) {
        if (value.is_string()) e.setText(key, std::string(value.get_string()));
        else if (value.is_int64()) e.setNumber(key, value.get_int64());
        else if (value.is_uint64()) e.setUnsigned(key, value.get_uint64());
        else if (value.is_double()) e.setNumber(key, qvt_integerFromDouble(value.get_double()));
    }
    return e;
}

// Null stands for missing text, which uiEvent then skips: a buffer event without an address simply
// has no "buffer_url".
json::value textValue(const std::optional<std::string>& t) { return t ? json::value(*t) : json::value(nullptr); }

}  // namespace

// Fills the block once from the host's description and the device. Later changes of user or room
// show up only when the block is built again.
QVTDataReportBase QVTDataReportBase::initWithClassInfo(const Source& source, UserDefaults& defaults,
                                                       const QVTLiveDevice& device) {
    const DeviceFacts facts = device.facts();
    QVTDataReportBase b;
    b.guid = QVTIdentifierForVendor(defaults);
    b.app = "ios_client";
    b.os = "iOS";
    b.platform = facts.idiom == DeviceIdiom::Pad ? "3" : "4";
    b.instid = source.appId.value_or("");
    // Only an app id of exactly "0" gives type "0". A missing id gives an empty instid together
    // with type "1".
    b.instidType = source.appId && *source.appId == "0" ? "0" : "1";
    // App version and SDK version joined by a dash: 2.1 and 5.0 give "2.1-5.0".
    b.cv = device.appVersion() + "-" + QVTLiveCoreUtils::getSDKVersion();
    b.mv = QVTUtils::devicePlatformName(facts.modelIdentifier);
    b.osv = "iOS" + facts.systemVersion;
    b.bundleId = device.mainBundle().identifier;
    b.category = categoryFromRoomType(source.hostRoomType);
    b.uid = source.uid.value_or("");
    b.uphone = textOr(source.phone);
    b.uemail = textOr(source.email);
    b.uname = textOr(source.name);
    b.utype = stringUserFromUserRole(source.role);
    b.lid = source.roomId.value_or("");
    return b;
}

// A type outside 1 to 6, such as the default 0 in Source, gives an empty category, and the key is
// still sent.
std::string QVTDataReportBase::categoryFromRoomType(std::int64_t type) {
    switch (type) {
        case 1: return "0";
        case 2: return "7";
        case 3: return "2";
        case 4: return "1";
        case 5:
        case 6: return "9";
        default: return "";
    }
}

// These texts are what goes out as "utype"; an unlisted role is sent as an empty string, not left
// out.
std::string QVTDataReportBase::stringUserFromUserRole(std::int64_t role) {
    switch (role) {
        case 1: return "student";
        case 2: return "teacher";
        case 3: return "counselor";
        case 4: return "assistant";
        case 5: return "powerassistant";
        default: return "";
    }
}

// Reads the clock on each call, so "time" is the moment of sending and not the moment the block
// was created.
json::object QVTDataReportBase::toDictionary(const Clock& clock) const {
    // Personal fields stay out: beacons travel as query strings.
    return json::object{{"guid", guid},         {"app", app},       {"os", os},
                        {"platform", platform}, {"instid", instid}, {"instidType", instidType},
                        {"cv", cv},             {"mv", mv},         {"osv", osv},
                        {"bundleId", bundleId}, {"category", category},
                        {"time", QVTUtils::getCurremtTimeFormat(clock)},
                        {"uid", uid},           {"utype", utype},   {"lid", lid}};
}

// The header uses a one-parameter macro of the same name for the declarations and undefines it,
// which leaves the name free for this two-parameter version that writes the bodies.
#define QVT_UI_DURATION_EVENT(Name, button)                                                                 \
    Name Name::initWithDuration(std::uint64_t duration) {                                                   \
        return uiEvent<Name>("useropt", "stu_answer", "media", 1013, {{"btn_name", button}, {"duration", duration}}); \
    }
// The three answers share subopt and code 1013, so "btn_name" is what tells them apart.
QVT_UI_DURATION_EVENT(QVTDataReportLianMaiStuAnswerAgree, "agree")
QVT_UI_DURATION_EVENT(QVTDataReportLianMaiStuAnswerRefuse, "refuse")
QVT_UI_DURATION_EVENT(QVTDataReportLianMaiStuAnswerAutoRefuse, "auto_refuse")
#undef QVT_UI_DURATION_EVENT

QVTDataReportEndLianMai QVTDataReportEndLianMai::initWithSpeakTime(std::uint64_t seconds) {
    // The seconds are sent as text, 90 as "90", while the answer events above send their duration
    // as a number.
    return uiEvent<QVTDataReportEndLianMai>("useropt", "end_lianmaiStu", "media", 1012,
                                            {{"sktime", json::value(std::to_string(seconds))}});
}
QVTDataReportSpeakTime QVTDataReportSpeakTime::initWithSpeakTime(std::uint64_t seconds) {
    return uiEvent<QVTDataReportSpeakTime>("key_tip", "speaktime", "common", 2, {{"sktime", json::value(std::to_string(seconds))}});
}
// This event has no extra fields, so the base constructor is enough and uiEvent is not needed.
QVTDataReportAwardAnimation::QVTDataReportAwardAnimation()
    : QVTDataReportKeyEvent("key_tip", "award", "channel", 3001) {}
QVTDataReportStartBuffer QVTDataReportStartBuffer::initWithBufferUrl(const std::optional<std::string>& url) {
    // Start and end of buffering share the subopt "buffernull"; the codes 1022 and 1023
    // distinguish them.
    return uiEvent<QVTDataReportStartBuffer>("av_event", "buffernull", "media", 1022, {{"buffer_url", textValue(url)}});
}
QVTDataReportEndBuffer QVTDataReportEndBuffer::initWithBufferUrl(const std::optional<std::string>& url,
                                                                 double bufferTime) {
    auto e = uiEvent<QVTDataReportEndBuffer>("av_event", "buffernull", "media", 1023, {{"buffer_url", textValue(url)}});
    // Set separately because a double handed to uiEvent would be turned into an integer.
    e.setDouble("bufferTime", bufferTime);
    return e;
}
QVTDataReportPlayBackChangeLine QVTDataReportPlayBackChangeLine::initWithFromLine(
    std::int64_t fromLine, std::int64_t toLine, const std::optional<std::string>& fromUrl,
    const std::optional<std::string>& toUrl, std::int64_t playerType) {
    // Both address keys contain "url", so reportWithDictionary passes their values through
    // QVTDataReportStripQuery before sending.
    return uiEvent<QVTDataReportPlayBackChangeLine>("useropt", "replay_change_line", "replay", 2007,
                                                    {{"fromline", fromLine},
                                                     {"toline", toLine},
                                                     {"fromurl", textValue(fromUrl)},
                                                     {"tourl", textValue(toUrl)},
                                                     {"player_type", playerType}});
}
QVTDataReportPlayBackWaitReplayTime QVTDataReportPlayBackWaitReplayTime::initWithDuration(std::int64_t duration,
                                                                                          std::int64_t playerType) {
    return uiEvent<QVTDataReportPlayBackWaitReplayTime>("av_event", "wait_replay_time", "media", 1036,
                                                        {{"duration", duration}, {"player_type", playerType}});
}
QVTDataReportAutoChangeLine QVTDataReportAutoChangeLine::initWithFromLine(std::int64_t fromLine, std::int64_t toLine,
                                                                          std::int64_t cause) {
    // The automatic counterpart of the line change above: it carries a numeric cause in place of
    // the addresses and the player type.
    return uiEvent<QVTDataReportAutoChangeLine>("av_event", "autochangeline", "media", 1025,
                                                {{"fromline", fromLine}, {"toline", toLine}, {"cause", cause}});
}
// Same pattern as the duration macro: one body for four player events that share code 59 and
// differ only in "action".
#define QVT_UI_PLAYER_EVENT(Name, action)                                                                       \
    Name Name::initWithPlayerType(std::int64_t playerType) {                                                    \
        return uiEvent<Name>("useropt", "replayer", "replay", 59, {{"action", action}, {"player_type", playerType}}); \
    }
QVT_UI_PLAYER_EVENT(QVTDataReportPlayBackPlay, "play")
QVT_UI_PLAYER_EVENT(QVTDataReportPlayBackPause, "pause")
QVT_UI_PLAYER_EVENT(QVTDataReportPlayBackPlayend, "playend")
QVT_UI_PLAYER_EVENT(QVTDataReportPlayBackReplay, "replay")
#undef QVT_UI_PLAYER_EVENT

QVTDataReportResponseder QVTDataReportResponseder::initWithCourseId(const std::optional<std::string>& courseId,
                                                                    std::uint64_t classType) {
    // Built by hand because uiEvent would add a module and a code, which this event does not have.
    QVTDataReportResponseder e;
    e.setOpt("useropt");
    e.setText("subopt", std::string("quick_answer"));
    e.setText("course_id", courseId);
    e.setUnsigned("class_type", classType);
    return e;
}

// The returned sink shares ownership of the log, so it stays usable after the caller lets go. It
// dereferences logs for each line, so logs must not be null. The file and line recorded are those
// of this lambda, not of the code that reported.
QVTDataReporter::LogSink QVTDataReporter::uiLogSink(std::shared_ptr<XOLLogs> logs) {
    return [logs = std::move(logs)](const std::string& line) {
        logs->logText(kLogFlagInfo, __FILE__, "QVTDataReporter", __LINE__, line);
    };
}

QVTDataReporter::QVTDataReporter(std::shared_ptr<QVTHTTPService> http, LogSink log,
                                 std::shared_ptr<UserDefaults> defaults, QVTLiveDevice device, ClockPtr clock)
    : http_(std::move(http)),
      log_(std::move(log)),
      defaults_(std::move(defaults)),
      device_(std::move(device)),
      clock_(std::move(clock)) {}

// Replaces the whole block, including an instid set earlier through setInstid, so call setInstid
// after this.
void QVTDataReporter::createBaseInfoWithContext(const QVTDataReportBase::Source& source) {
    baseInfo_ = QVTDataReportBase::initWithClassInfo(source, *defaults_, device_);
}

void QVTDataReporter::setReportBaseUrl(const std::string& url) {
    if (!qvt_isBlankString(url)) baseUrl_ = url;
}

// Ignored until the block exists. Only instid changes; instidType keeps the value derived from the
// context's app id.
void QVTDataReporter::setInstid(const std::string& instid) {
    if (baseInfo_ && !qvt_isBlankString(instid)) baseInfo_->instid = instid;
}

// The UI event types declared in the header add no data members to QVTDataReportKeyEvent, so
// passing one as the base type loses no fields.
void QVTDataReporter::reportKeyEvent(const std::optional<QVTDataReportKeyEvent>& event, SuccessBlock success,
                                     FailureBlock failure) {
    if (!event) return;
    auto dictionary = event->toDictionary();
    if (!dictionary) return;
    reportWithDictionary(*dictionary, kQVTDataReportCriticalPath, std::move(success), std::move(failure));
}

void QVTDataReporter::reportWithDictionary(const json::object& dictionary, std::string_view path, SuccessBlock success,
                                           FailureBlock failure) {
    QVT_ASSERT_MAIN_QUEUE();
    // Without an identity block, a path or a service the report ends here with no log line; only a
    // blank host is logged.
    if (!baseInfo_ || qvt_isBlankString(path) || !http_) return;
    if (qvt_isBlankString(baseUrl_)) {
        log_("report with nil baseUrl :" + baseUrl_ + " path:" + std::string(path));
        return;
    }
    json::object parameters;
    for (const auto& [key, value] : dictionary) {
        // The identity block already leaves personal fields out. This check does the same for
        // whatever the caller put in the dictionary.
        if (QVTDataReportIsPersonalKey(key)) continue;
        const std::string_view k = key;
        // Address fields are recognised by key, so "buffer_url" and "fromurl" both match. Only
        // string values are cut; others are copied unchanged.
        const bool address = k.find("url") != std::string_view::npos || k.find("Url") != std::string_view::npos;
        if (address && value.is_string()) parameters[key] = QVTDataReportStripQuery(value.get_string());
        else parameters[key] = value;
    }
    // Merged last, so an identity field wins over an event field of the same name: an event's own
    // "time" is replaced by the sending time.
    for (auto& [key, value] : baseInfo_->toDictionary(*clock_)) parameters[key] = std::move(value);
    std::string url = baseUrl_;
    // Drops one trailing slash so that the join gives exactly one: "host/r/" and "host/r" both
    // lead to "host/r/critical.gif". A base that ends in "://" keeps its slashes.
    if (!url.empty() && url.back() == '/' && !url.ends_with("://")) url.pop_back();
    url += "/";
    url += path;
    // The wrapper lets callers omit the failure block. It captures no reporter, so the answer may
    // arrive after the reporter is gone.
    http_->beaconWithUrl(url, parameters, std::move(success), [failure = std::move(failure)](const QVTError& error) {
        if (failure) failure(error);
    });
}

}  // namespace qvt
