#pragma once

#include "Base/Core/QVTUser.h"
#include "Base/Core/Result.h"
#include "LiveCore/Model/ClassCloudConfig.h"
#include "LiveCore/Model/FeatureConfig.h"
#include "LiveCore/Model/RoomDataRecords.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/QVTRoomSources.h"
#include "Platform/Reactive/DisposeBag.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

// Why a roll-call answer was not acknowledged.
inline constexpr std::string_view kQVTRollCallErrorDomain = "com.qvt.error.rollcall";
enum QVTRollCallErrorCode : std::int64_t {
    QVTRollCallNotOpen = 1,      // no roll call is open (none shown, or it was hidden or answered)
    QVTRollCallNoService = 2,    // no room or no HTTP service to send with
    QVTRollCallRefused = 3,      // the service's answer was not "status" 1 (its cause underlying)
    QVTRollCallRequestFailed = 4,// the request failed (the HTTP error underlying)
    QVTRollCallRoomGone = 5,     // the room view model ended before the answer came
    QVTRollCallSuperseded = 6,   // the retry was not made: another roll call (or none) is open now
};

class QVTDataReportInfoVM;
class QVTDataReportKeyEvent;
class QVTDocumentVM;
class QVTHTTPService;
class QVTMessageCenter;
class QVTRecordingVM;
struct QVTCourseWareAuthorizeMessage;
struct QVTGatherMessage;
struct QVTLRAddStreamMessage;
struct QVTMCAwardMessage;

// The room's connection status as the classroom screen sees it.
enum class QVTRoomStatus : std::uint64_t {
    None = 0,
    Loading = 1,
    Disconnected = 2,
    Reconnecting = 3,
    ReconnectFailed = 4,
    Leaving = 5,
    Joined = 6,
    Reconnected = 7,
};

class QVTRoomVMDelegate {
public:
    virtual ~QVTRoomVMDelegate() = default;
    virtual void onUpdateRoomStatus(std::uint64_t status) { (void)status; }
    virtual void onUpdateRoomClassStatus(std::uint64_t status, double time) { (void)status, (void)time; }
    virtual void onUpdateLiveStreamStatus(std::uint64_t status) { (void)status; }
    virtual void onAward(const std::vector<QVTAwardModel>& awards) { (void)awards; }
    virtual void onPreviewFloatLocationChanged(const QVTUser& user, const QVTLocationModel& locationInfoModel) {
        (void)user, (void)locationInfoModel;
    }
    // `style` 1 docked preview, 2 floating.
    virtual void onPreviewStyleChanged(std::uint64_t style, const QVTUser& user) { (void)style, (void)user; }
    virtual void onPreviewLayoutModeChange(const std::vector<QVTUser>& users, bool isAdaptiveMode) {
        (void)users, (void)isAdaptiveMode;
    }
    // The per-user permission and state changes; a user may be none (a courseware grant naming nobody).
    virtual void onUserDocumentPermissionChanged(const std::optional<QVTUser>& user, bool permission) {
        (void)user, (void)permission;
    }
    virtual void onUserDoodlePermissionChanged(const std::optional<QVTUser>& user, bool permission, bool showDoodleToolBar) {
        (void)user, (void)permission, (void)showDoodleToolBar;
    }
    virtual void onUserAnswerStateChanged(const QVTUser& user, bool answerState) { (void)user, (void)answerState; }
    virtual void onUserHandupStateChanged(const QVTUser& user, bool handup) { (void)user, (void)handup; }
    virtual void onLoadClassInfo(const boost::json::object& info) { (void)info; }
    virtual void onLoadUserInfo(const boost::json::object& info) { (void)info; }
    virtual void onLoadTeacherConfigInfo(const boost::json::object& info) { (void)info; }
    virtual void onRollCallDuration(std::uint64_t duration) { (void)duration; }
    virtual void onRollCallHiden() {}
    virtual void onStreamControl(const QVTLRStreamCtrl& control) { (void)control; }
    virtual void onStreamSynchronization(const QVTLRStreamSync& sync) { (void)sync; }
    // Gather mode started (true) or ended (false). The courseware page is only hidden and shown
    // again for a screen that handles gather mode, so say so in implementsOnStreamSyncGather.
    virtual void onStreamSyncGather(bool start) { (void)start; }
    virtual bool implementsOnStreamSyncGather() const { return false; }
    virtual void onStreamSyncGatherForOpenMedia(const std::string& url, bool isPause) { (void)url, (void)isPause; }
    virtual void onStreamSyncGatherForControlMedia(bool play) { (void)play; }
};

// The room's view model for the classroom screen: connection and media status, class state, the
// loaded configurations, the roll call, and the message center's room-level messages turned into
// delegate calls.
class QVTRoomVM : public std::enable_shared_from_this<QVTRoomVM> {
public:
    // `room` and `onlineUsers` are held weakly; requests go through the services' HTTP service.
    static std::shared_ptr<QVTRoomVM> initWithRoom(const std::shared_ptr<QVTRoomInformationSource>& room,
                                                   const std::shared_ptr<QVTOnlineUsersSink>& onlineUsers,
                                                   const QVTLiveServices& services);
    virtual ~QVTRoomVM();

    // Keeps the center and subscribes to it; each call subscribes again (once per center the room
    // makes). Every handler holds this view model weakly.
    void setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center);
    const std::shared_ptr<QVTMessageCenter>& messageCenter() const { return messageCenter_; }

    QVTRoomStatus status() const { return status_; }
    // Stores and tells the delegate, every time.
    void setStatus(QVTRoomStatus status);
    std::uint64_t liveStreamStatus() const { return liveStreamStatus_; }
    void setLiveStreamStatus(std::uint64_t status);
    std::uint64_t classStatus() const { return classStatus_; }
    void setClassStatus(std::uint64_t status) { classStatus_ = status; }
    std::uint64_t roomType() const { return roomType_; }
    void setRoomType(std::uint64_t type) { roomType_ = type; }
    const std::shared_ptr<QVTFeatureConfig>& featureConfig() const { return featureConfig_; }
    void setFeatureConfig(std::shared_ptr<QVTFeatureConfig> config) { featureConfig_ = std::move(config); }
    std::weak_ptr<QVTRoomInformationSource> liveRoom() const { return liveRoom_; }
    std::weak_ptr<QVTRoomVMDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QVTRoomVMDelegate> delegate) { delegate_ = std::move(delegate); }

    // The user behind an id: none for a blank id, the room's own user, an entry of the online list, or
    // else a new offline student entry added to that list.
    std::optional<QVTUser> getUserWithUserId(const std::optional<std::string>& userId);

    // One award model (the user, total `awardCount`) to the delegate; nothing without a user.
    void syncUser(const std::optional<QVTUser>& user, std::int64_t awardCount);

    // Whiteboard permission: not authorized withdraws it; authorized grants it unless the teacher's
    // document mode (when the room uses it) says otherwise. showBar is kept in showToolBar.
    void handleAuthorizeMessageWithUser(const QVTUser& user, bool authorize, std::int64_t docMode, bool showToolBar);
    // Document (docMode 0/1) then whiteboard (scribbleMode 0/1) permission; other values are ignored.
    void handleSubAuthorizeMessageWithUser(const QVTUser& user, std::int64_t scribbleMode, std::int64_t docMode);
    void newHandleAuthorizeMessageWithUser(const QVTUser& user, bool authorize);
    bool showToolBar() const { return showToolBar_; }

    // Class start ("start") and end ("end") as the class-state message tells them.
    void handleClassState(const std::string& cmdType, double time);
    // The teacher's mirror switch: with the class's mirroring on, both the preview and the published
    // stream follow it; otherwise only the local preview does.
    void applyMirror(bool mirror);
    // A courseware permission grant: tells the screen and acknowledges it to the teacher when it
    // concerns this student.
    void handleCourseWareAuthorize(QVTCourseWareAuthorizeMessage message);

    // Raises or lowers the student's hand (broadcast outside large classes) and reports it.
    void startHandUp();
    void stopHandUp();

    // The award totals of one user (or "all") from the business service.
    void fetchAwardInfoWithUid(const std::optional<std::string>& uid);
    // The award totals of the student's group (grouped and two-teacher classes).
    void fetchGroupAwardInfo();
    // The teacher's configuration: the mirror switch and whether students may open their microphones.
    void fetchMirrorImg();
    // Light-weight classes: registers the student for roll call.
    void rollAddStudent();

    // Only after a failed reconnection: asks the room to reconnect its control channel.
    bool reconnect();

    void didLoadClassCloudInfo(const std::optional<boost::json::object>& info);
    void didLoadUserCloudInfo(const std::optional<boost::json::object>& info);
    void didLoadTeacherConfigInfo(const std::optional<boost::json::object>& info);

    // Roll call: opened by a show message (its key kept), closed by a hide message or a successful answer.
    const std::optional<std::string>& rollCallIndex() const { return rollCallIndex_; }
    void handleRollCallShow(const std::optional<std::string>& index, std::uint64_t duration);
    void handleRollCallHide();
    // Answers the open roll call, one retry allowed; nothing when no roll call is open.
    // `completion` (main queue) hears success once the service acknowledged the answer, else why not
    // (kQVTRollCallErrorDomain): nothing could be sent, or the last try failed.
    using RollCallCompletion = std::function<void(Result<void> acknowledged)>;
    void respondRollCall(RollCallCompletion completion = nullptr);

protected:
    QVTRoomVM(std::weak_ptr<QVTRoomInformationSource> room, std::weak_ptr<QVTOnlineUsersSink> onlineUsers,
              const QVTLiveServices& services)
        : liveRoom_(std::move(room)),
          onlineUsers_(std::move(onlineUsers)),
          http_(services.http),
          endpoints_(services.endpoints),
          logger_(services.logger),
          clock_(services.clock) {}

    // The room's parts this view model works with, read from the room at each use; any may be none,
    // and then the step that needs it does nothing.
    virtual std::shared_ptr<QVTRecordingVM> recordingVM() const;
    // The published stream's play mode, through the room.
    virtual void changeRecordStreamPlayMode(std::uint64_t mode);
    virtual std::shared_ptr<QVTDocumentVM> documentVM() const;
    virtual std::shared_ptr<QVTClassCloudConfig> classConfig() const;
    virtual std::shared_ptr<QVTDataReportInfoVM> reportInfoVM() const;

private:
    void respondRollCall(bool retryAllowed, RollCallCompletion completion);
    void reportKeyEvent(const QVTDataReportKeyEvent& event) const;
    void handleAward(const QVTMCAwardMessage& message);
    void handlePreviewStyle(const std::string& userId, bool floating);
    void handleAddStream(const QVTLRAddStreamMessage& message);
    void handlePlaybackReset();
    void handleGather(const QVTGatherMessage& message);
    void handUp(bool up);

    std::optional<std::string> rollCallIndex_;
    bool showToolBar_ = false;
    std::uint64_t liveStreamStatus_ = 0;
    QVTRoomStatus status_ = QVTRoomStatus::None;
    std::uint64_t classStatus_ = 0;
    std::weak_ptr<QVTRoomInformationSource> liveRoom_;
    std::weak_ptr<QVTOnlineUsersSink> onlineUsers_;
    std::shared_ptr<QVTHTTPService> http_;
    QVTLiveEndpoints endpoints_;
    std::shared_ptr<QVTLiveCoreLogger> logger_;
    // Stamps the requests' trace ids.
    ClockPtr clock_;
    std::shared_ptr<QVTFeatureConfig> featureConfig_;
    std::uint64_t roomType_ = 0;
    std::weak_ptr<QVTRoomVMDelegate> delegate_;
    std::shared_ptr<QVTMessageCenter> messageCenter_;
    DisposeBag bag_;  // last: subscriptions end before the fields they use
};

}  // namespace qvt
