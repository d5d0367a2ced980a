#pragma once

// The screens' own reporting: events of the classroom UI (co-mic answers, awards, race-to-answer,
// line changes, the playback player's actions) merged with a block of identity fields made once per
// classroom and sent as beacons to "critical.gif" under the report host the service names. No queue,
// no retry: one GET per report; a report made before the host is known is dropped with a log line.
// The time is stamped when each report is sent. Main queue only.

#include "LiveCore/Component/Report/QVTDataReportEvents.h"
#include "Base/Core/QVTError.h"
#include "LiveCore/QVTLiveServices.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTHTTPService;
class UserDefaults;
class XOLLogs;

// The UI's identity block: texts only, each sent under its own name (personal fields excepted).
struct QVTDataReportBase {
    // What the classroom context gives: the class and the user as the host described them.
    struct Source {
        std::optional<std::string> appId, roomId;
        std::int64_t hostRoomType = 0;
        std::optional<std::string> uid, name, phone, email;
        std::int64_t role = 0;
    };

    std::string guid, app, os, platform, instid, instidType, cv, mv, osv, bundleId, category, uid, uphone, uemail,
        uname, utype, lid;

    // The device identifier is kept in `defaults`; the device and the host program are read from `device`.
    static QVTDataReportBase initWithClassInfo(const Source& source, UserDefaults& defaults,
                                               const QVTLiveDevice& device);
    // 1 "0", 2 "7", 3 "2", 4 "1", 5 "9", 6 "9", otherwise "".
    static std::string categoryFromRoomType(std::int64_t hostRoomType);
    // 1 "student", 2 "teacher", 3 "counselor", 4 "assistant", 5 "powerassistant", otherwise "".
    static std::string stringUserFromUserRole(std::int64_t role);
    // The block as sent, "time" stamped with the clock's time.
    boost::json::object toDictionary(const Clock& clock) const;
};

// ---- The UI's events ----

#define QVT_UI_DURATION_EVENT(Name)                                         \
    struct Name : QVTDataReportKeyEvent {                                   \
        static Name initWithDuration(std::uint64_t duration);               \
    };
QVT_UI_DURATION_EVENT(QVTDataReportLianMaiStuAnswerAgree)
QVT_UI_DURATION_EVENT(QVTDataReportLianMaiStuAnswerRefuse)
QVT_UI_DURATION_EVENT(QVTDataReportLianMaiStuAnswerAutoRefuse)
#undef QVT_UI_DURATION_EVENT
struct QVTDataReportEndLianMai : QVTDataReportKeyEvent {
    static QVTDataReportEndLianMai initWithSpeakTime(std::uint64_t seconds);
};
struct QVTDataReportSpeakTime : QVTDataReportKeyEvent {
    static QVTDataReportSpeakTime initWithSpeakTime(std::uint64_t seconds);
};
struct QVTDataReportAwardAnimation : QVTDataReportKeyEvent {
    QVTDataReportAwardAnimation();
};
struct QVTDataReportStartBuffer : QVTDataReportKeyEvent {
    static QVTDataReportStartBuffer initWithBufferUrl(const std::optional<std::string>& url);
};
struct QVTDataReportEndBuffer : QVTDataReportKeyEvent {
    static QVTDataReportEndBuffer initWithBufferUrl(const std::optional<std::string>& url, double bufferTime);
};
struct QVTDataReportPlayBackChangeLine : QVTDataReportKeyEvent {
    static QVTDataReportPlayBackChangeLine initWithFromLine(std::int64_t fromLine, std::int64_t toLine,
                                                            const std::optional<std::string>& fromUrl,
                                                            const std::optional<std::string>& toUrl,
                                                            std::int64_t playerType);
};
struct QVTDataReportPlayBackWaitReplayTime : QVTDataReportKeyEvent {
    static QVTDataReportPlayBackWaitReplayTime initWithDuration(std::int64_t duration, std::int64_t playerType);
};
struct QVTDataReportAutoChangeLine : QVTDataReportKeyEvent {
    static QVTDataReportAutoChangeLine initWithFromLine(std::int64_t fromLine, std::int64_t toLine, std::int64_t cause);
};
#define QVT_UI_PLAYER_EVENT(Name)                                           \
    struct Name : QVTDataReportKeyEvent {                                   \
        static Name initWithPlayerType(std::int64_t playerType);            \
    };
QVT_UI_PLAYER_EVENT(QVTDataReportPlayBackPlay)
QVT_UI_PLAYER_EVENT(QVTDataReportPlayBackPause)
QVT_UI_PLAYER_EVENT(QVTDataReportPlayBackPlayend)
QVT_UI_PLAYER_EVENT(QVTDataReportPlayBackReplay)
#undef QVT_UI_PLAYER_EVENT
// A race-to-answer win: no module and no code.
struct QVTDataReportResponseder : QVTDataReportKeyEvent {
    static QVTDataReportResponseder initWithCourseId(const std::optional<std::string>& courseId,
                                                     std::uint64_t classType);
};

class QVTDataReporter {
public:
    using SuccessBlock = std::function<void()>;
    using FailureBlock = std::function<void(const QVTError& error)>;
    using LogSink = std::function<void(const std::string& line)>;

    // Into the room UI's log `logs`.
    static LogSink uiLogSink(std::shared_ptr<XOLLogs> logs);
    // Sends through `http`; lines go to `log`; the device identifier is kept in `defaults`; the device
    // facts come from `device` and the sending time from `clock`.
    QVTDataReporter(std::shared_ptr<QVTHTTPService> http, LogSink log, std::shared_ptr<UserDefaults> defaults,
                    QVTLiveDevice device, ClockPtr clock);

    void createBaseInfoWithContext(const QVTDataReportBase::Source& source);
    // A blank host leaves the one there was.
    void setReportBaseUrl(const std::string& url);
    void setInstid(const std::string& instid);

    void reportKeyEvent(const std::optional<QVTDataReportKeyEvent>& event, SuccessBlock success = nullptr,
                        FailureBlock failure = nullptr);
    void reportWithDictionary(const boost::json::object& dictionary, std::string_view path,
                              SuccessBlock success = nullptr, FailureBlock failure = nullptr);

    const std::optional<QVTDataReportBase>& baseInfo() const { return baseInfo_; }
    const std::string& baseUrl() const { return baseUrl_; }

private:
    std::shared_ptr<QVTHTTPService> http_;
    LogSink log_;
    std::shared_ptr<UserDefaults> defaults_;
    QVTLiveDevice device_;
    ClockPtr clock_;
    std::optional<QVTDataReportBase> baseInfo_;
    std::string baseUrl_;
};

}  // namespace qvt
