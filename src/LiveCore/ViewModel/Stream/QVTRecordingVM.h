#pragma once

// The student's own streams: local preview, the published camera and microphone, device switches,
// mirroring, resolutions and a server recording. What the screens ask while no back-end is there
// is kept as wishes and carried out at the next set-up. It announces the own stream over
// signalling, follows the teacher's stream commands and the capture permissions, and reports
// publish quality and key events. Main thread only.

#include "Base/Core/QVTRoomInfo.h"
#include "LiveCore/Model/ClassCloudConfig.h"
#include "LiveCore/Model/DocumentMessages.h"
#include "LiveCore/Model/FeatureConfig.h"
#include "LiveCore/Model/PresenceMessages.h"
#include "LiveCore/Model/UserStateMessages.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Reactive/DisposeBag.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTAuthorizeManager;
class QVTDataReportInfoVM;
class QVTHTTPService;
class QVTLiveStream;
class QVTLiveStreamEventHub;
class QVTMessageCenter;
class QVTStreamReporting;
class Timer;
class UIView;

// Bits of sendAddStreamMessageWithType's kind.
enum QVTAddStreamTarget : std::uint64_t {
    QVTAddStreamTargetGroup = 1,
    QVTAddStreamTargetRoom = 2,
};

// Wishes and state bits (cachesStatus).
enum QVTRecordingCache : std::uint64_t {
    QVTRecordingCachePreview = 0x01,
    QVTRecordingCachePublish = 0x02,
    QVTRecordingCachePublished = 0x04,
    QVTRecordingCacheServerRecord = 0x08,
    QVTRecordingCacheMicrophoneOff = 0x10,
    QVTRecordingCacheCameraOff = 0x20,
    QVTRecordingCacheResetting = 0x40,
};

// Why a device status is told: 0 just published, 1 a teacher's command, 2 a device or permission
// change, 3 the teacher's mute-all.
enum QVTRecordingStatusReason : std::uint64_t {
    QVTRecordingStatusReasonPublished = 0,
    QVTRecordingStatusReasonCommand = 1,
    QVTRecordingStatusReasonDevice = 2,
    QVTRecordingStatusReasonMuteAll = 3,
};

class QVTRecordingVMDelegate {
public:
    virtual ~QVTRecordingVMDelegate() = default;
    virtual void didPublishSuccess() {}
    virtual void didPublishStop(const std::optional<QVTError>& error) { (void)error; }
    virtual void didStartSerivceRecord() {}
    virtual void didStopSerivceRecord(const std::optional<QVTError>& error) { (void)error; }
    virtual void recordingVMWillReset() {}
    virtual void recordingVMDidReset() {}
    virtual void onUpdateAudioVolume(std::uint64_t volume) { (void)volume; }
    virtual void onUpdateVideoStatus(std::uint64_t status, std::uint64_t reason) { (void)status, (void)reason; }
    virtual void onUpdateAudioStatus(std::uint64_t status, std::uint64_t reason) { (void)status, (void)reason; }
    virtual void onUpdatePlayMode(std::uint64_t playMode) { (void)playMode; }
    virtual void onUpdatePublishNetWorkInfo(const QVTLiveStreamNetworkInfo& info) { (void)info; }
};

class QVTRecordingVM : public std::enable_shared_from_this<QVTRecordingVM> {
    struct Token {};

public:
    static constexpr TimeInterval kReportInterval = 30;

    static std::string re_errorDescriptionWithCode(std::int64_t code);
    static QVTError recordingVMErrorWithCode(std::int64_t code);

    // Logs through the logger of `services`, hears the application's notices on its centre, and ticks
    // its report on its clock and main executor.
    static std::shared_ptr<QVTRecordingVM> initWithRoomInfo(QVTRoomInfo info, std::shared_ptr<QVTLiveStreamUser> user,
                                                            const QVTLiveServices& services);
    QVTRecordingVM(Token, QVTRoomInfo info, std::shared_ptr<QVTLiveStreamUser> user, const QVTLiveServices& services);
    ~QVTRecordingVM();

    // Another logger than the one made with (the authorisation watcher keeps the first).
    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger);
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }
    // Whose reachability decides whether statistics count (none: always reachable).
    void setHTTPService(std::shared_ptr<QVTHTTPService> http) { http_ = std::move(http); }

    void setDelegate(std::weak_ptr<QVTRecordingVMDelegate> delegate) { delegate_ = std::move(delegate); }

    // Where the capture's orientation comes from: the device as held (0 to 6) and the status bar's
    // interface orientation. The services' sources by default; unknown (0) for any that is not given.
    struct OrientationSource {
        std::function<std::int64_t()> device;
        std::function<std::int64_t()> statusBar;
    };
    void setOrientationSource(OrientationSource source) { orientation_ = std::move(source); }
    // The capture orientation for a status-bar orientation: 4 stays 4 (landscape, home button on the
    // left), anything else is 3.
    static std::int64_t deviceOrientationFormInterfaceOrientation(std::int64_t statusBarOrientation) {
        return statusBarOrientation == 4 ? 4 : 3;
    }

    // ---- Wiring ----
    const QVTRoomInfo& roomInfo() const { return roomInfo_; }
    QVTRoomInfo& roomInfo() { return roomInfo_; }
    void setRoomInfo(QVTRoomInfo info) { roomInfo_ = std::move(info); }
    const std::shared_ptr<QVTLiveStreamUser>& recordUser() const { return recordUser_; }
    const std::shared_ptr<QVTClassCloudConfig>& classConfig() const { return classConfig_; }
    void setClassConfig(std::shared_ptr<QVTClassCloudConfig> config) { classConfig_ = std::move(config); }
    const std::shared_ptr<QVTFeatureConfig>& featureConfig() const { return featureConfig_; }
    void setFeatureConfig(std::shared_ptr<QVTFeatureConfig> config) { featureConfig_ = std::move(config); }
    const std::shared_ptr<QVTDataReportInfoVM>& reportInfoVM() const { return reportInfoVM_; }
    // Stores it and runs the camera and microphone permission checks.
    void setReportInfoVM(std::shared_ptr<QVTDataReportInfoVM> vm);
    // Replaces where reports go (tests); setReportInfoVM makes one over the report view model.
    void setReporting(std::shared_ptr<QVTStreamReporting> reporting) { reporting_ = std::move(reporting); }
    const std::shared_ptr<QVTMessageCenter>& messageCenter() const { return messageCenter_; }
    // Subscribes to the signalling, the application's notifications and the 30-second report tick.
    void setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center);
    // The stream manager hands the joined back-end over; wishes and held-back messages are replayed.
    void setUpLiveStream(std::shared_ptr<QVTLiveStream> stream, std::shared_ptr<QVTLiveStreamEventHub> hub);
    // Before a line change: stops what runs, keeps the wishes.
    void resetVM();

    const std::shared_ptr<QVTLiveStream>& liveStream() const { return liveStream_; }
    bool isAvaliable() const { return avaliable_; }
    std::uint64_t cachesStatus() const { return cachesStatus_; }
    std::uint64_t streamServiceType() const;
    const std::shared_ptr<QVTAuthorizeManager>& authorizeManager() const { return authorizeManager_; }
    bool forceExit() const { return forceExit_; }
    void setForceExit(bool forceExit) { forceExit_ = forceExit; }
    bool teacherIsInRoom() const { return teacherIsInRoom_; }
    void setTeacherIsInRoom(bool inRoom) { teacherIsInRoom_ = inRoom; }
    bool hasReceiveForAllMsg() const { return hasReceiveForAllMsg_; }

    // ---- For the room screens: each answers whether a back-end is there ----
    bool startPreview(const std::shared_ptr<UIView>& view, std::uint64_t contentMode);
    bool stopPreview();
    bool startPublish();
    bool stopPublish();
    void setRecordAudio(bool on);
    void setRecordVideo(bool on);
    // Whether the microphone (camera) is off; without a back-end, whether it is wished off.
    bool isAudioMute() const;
    bool isVideoMute() const;
    void setRecordPreviewMirror(bool previewMirror, bool captureMirror);
    bool setCameraPosition(std::int64_t position);
    void setPreviewResolution(CGSize size);
    void setEncodeResolution(CGSize size);
    void setPreviewToDefaultResolution();
    void setEncodeToDefaultResolution();
    bool startServerRecordWithStreamId(const std::string& streamId);
    void stopServerRecord();
    bool isServerRecording() const;
    // From now on the app's termination removes the own stream when it is wished or published.
    void registerWillTerminate();

    // The published stream's id for a line: Zundra [A_]R_A_U_1 (A the app id of a light-weight
    // room, R the room id under Deri51 else the room UUID), Zego A_R_U_1, TRTC and others U_1.
    static std::string publishStreamIdFor(const QVTRoomInfo& info, const QVTFeatureConfig* config,
                                          const std::string& uid, std::uint64_t lineType);
    std::string splicePublishStreamId(std::uint64_t lineType) const;
    // The id for the current back-end's line.
    std::string publishStreamId() const { return splicePublishStreamId(streamServiceType()); }
    // The default preview and encode size: the class configuration's preview resolution.
    CGSize previewResolution() const;

    // ---- Own stream messages ----
    void sendAddStreamMessage();
    void sendAddStreamMessageTypeNotGroup();
    void sendAddStreamMessageWithType(std::uint64_t type, const std::optional<std::string>& errorCode);
    void sendAddStreamMessageWithType(std::uint64_t type, const std::optional<std::string>& errorCode,
                                      const std::string& toUser);
    void sendRemoveStreamMessage();
    // Held back while the teacher is in the room and no mute-audio command came yet.
    void sendUpdateStreamDeviceStatusMessageWith(std::uint64_t device, std::uint64_t status);
    void sendUpdateStreamDeviceStatusMessageWith(std::uint64_t device, std::uint64_t status,
                                                 const std::string& toUser);
    // The microphone's and then the camera's state, to one user; nothing for a blank id.
    void sendUpdateStreamAudioAndVidoeWithUserId(const std::string& userId);

    // ---- Signalling (also what the subscriptions call) ----
    void handleJoinMessage(const std::optional<QVTLRJoinMessage>& message);
    void handleReconnectedMessage();
    void handleAddStreamMessage(const std::optional<QVTLRAddStreamMessage>& message);
    void handleChangeStreamMessage(const std::optional<QVTLRChangeStreamMessage>& message);
    void handleMuteVideoMessage(const std::optional<QVTLRMuteVideoMessage>& message);
    void handleMuteAudioMessage(const std::optional<QVTLRMuteAudioMessage>& message);
    void handleMuteAudioForUserMessage(const std::optional<QVTLRMuteAudioForUserMessage>& message);

    // The 30-second publish-quality report (also run by the tick).
    void reportStreamNetworkInfo();
    // Messages held back until the next set-up.
    std::size_t cachedMessageCount() const { return cachesMessages_.size(); }

private:
    class Listener;
    using Cached = std::function<void(QVTRecordingVM&)>;

    bool reachable() const;
    void report(const class QVTDataReportKeyEvent& event);
    void cacheOrHandle(Cached handler);
    void subscribeStreamEvents();
    std::int64_t deviceOrientation() const;
    std::int64_t statusBarOrientation() const;
    OrientationSource orientation_;
    void doStartPreview();
    void doStopPreview(const char* notAvailableLine);
    void doStopPublish();
    void doStopServerRecord();
    void rotateToStatusBar();
    void reportMediaInfo();
    void checkDevices();
    void handleFloatPreview(const std::string& userId, const std::string& muteAudio);

    // Stream events.
    void onPublishSuccess();
    void onPublishStop(const std::optional<QVTError>& error);
    void onPublishVolume(std::uint64_t volume);
    void onPublishInfo(const QVTLiveStreamNetworkInfo& info);
    void onDeviceError(std::int64_t kind);
    // Permission watcher.
    void onVideoStatus(std::uint64_t status);
    void onAudioStatus(std::uint64_t status);

    QVTLRAddStreamMessage addStreamMessage(const std::optional<std::string>& errorCode) const;
    QVTLRUpdateStreamStatusMessage updateStreamStatusMessage(std::uint64_t device, std::uint64_t status) const;
    std::string groupTargets() const;
    bool inGroup(const std::string& uid) const;
    bool holdsDeviceStatus() const;

    std::shared_ptr<QVTLiveCoreLogger> logger_;
    ClockPtr clock_;
    ExecutorPtr mainExecutor_;
    std::shared_ptr<NotificationCenter> notificationCenter_;
    QVTLiveDevice device_;
    QVTRoomInfo roomInfo_;
    std::shared_ptr<QVTLiveStreamUser> recordUser_;
    std::weak_ptr<QVTRecordingVMDelegate> delegate_;
    std::shared_ptr<QVTLiveStream> liveStream_;
    std::shared_ptr<QVTLiveStreamEventHub> liveStreamDelegate_;
    std::shared_ptr<QVTMessageCenter> messageCenter_;
    std::shared_ptr<QVTHTTPService> http_;
    bool avaliable_ = false;
    std::uint64_t cachesStatus_ = 0;
    std::vector<Cached> cachesMessages_;
    std::shared_ptr<QVTAuthorizeManager> authorizeManager_;
    std::shared_ptr<Listener> listener_;
    bool teacherIsInRoom_ = false;
    bool hasReceiveForAllMsg_ = false;
    bool forceExit_ = false;
    std::shared_ptr<QVTDataReportInfoVM> reportInfoVM_;
    std::shared_ptr<QVTStreamReporting> reporting_;
    std::shared_ptr<QVTFeatureConfig> featureConfig_;
    std::shared_ptr<QVTClassCloudConfig> classConfig_;
    std::shared_ptr<Timer> reportTimer_;
    DisposeBag streamEvents_;
    DisposeBag bag_;  // last
};

}  // namespace qvt
