#pragma once

#include "Base/Core/QVTError.h"
#include "Base/Core/Result.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "LiveCore/Component/Report/QVTDataReportEvents.h"
#include "LiveCore/Model/ClassCloudConfig.h"
#include "LiveCore/Model/FeatureConfig.h"
#include "LiveCore/Model/PresenceMessages.h"
#include "LiveCore/Model/RoomDataRecords.h"
#include "LiveCore/Model/UserCloudConfig.h"
#include "LiveCore/Component/Room/QVTLiveRoomJoinFlow.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/QVTRoomSources.h"
#include "Platform/Reactive/Disposable.h"
#include "Platform/Reactive/Property.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/Reactive/Subject.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTChatChannel;
class QVTDataReportInfoVM;
class QVTDocumentVM;
class QVTDoodleSyncManager;
class QVTDoodleVM;
class QVTLiveRoomReporting;
struct QVTLiveStreamConfig;
class QVTLiveStreamManager;
class QVTLiveStreamManagerDelegateProxy;
class QVTLoadingVM;
class QVTMessageCenter;
class QVTMessageChannel;
class QVTMessageChannelDelegateProxy;
class QVTMessageVM;
class QVTOnlineUsersVM;
class QVTPlaybackVM;
class QVTPlayingVM;
class QVTRecordingVM;
class QVTRoomVM;
class UIView;
class URLSessionTask;

class QVTLiveRoomDelegate {
public:
    virtual ~QVTLiveRoomDelegate() = default;
    virtual void roomDidJoin(const std::optional<QVTError>& error) { (void)error; }
    virtual void roomWillLeave(std::uint64_t reason) { (void)reason; }
    virtual void roomDidLeave() {}
    virtual void roomDidJoinForTRTCLargeClass() {}
    virtual void roomDidLeaveForTRTCLargeClass() {}
};

// One class from entering to leaving. Only one room lives at a time (createRoomWithInfo).
//
// The room is put together by its assembly (what it owns, by the module bits, and the wiring after
// each step), walks the join and leave steps through QVTLiveRoomJoinFlow, and reports through
// QVTLiveRoomReporting. Everything it uses from outside comes from the services it was made with.
// Main queue only.
class QVTLiveRoom : public QVTRoomInformationSource, public std::enable_shared_from_this<QVTLiveRoom> {
public:
    // The room, or none with the reason the request was not served: a newer request replaced it
    // (QVTLiveRoomErrorSuperseded), or the previous room was still alive after 15 s
    // (QVTLiveRoomErrorPreviousRoomAlive). Called exactly once, on the main queue.
    using Completion = std::function<void(std::shared_ptr<QVTLiveRoom> room, std::optional<QVTError> error)>;

    // Answers at once when no room lives; otherwise parks the request until the living room is
    // released, for at most 15 s. The room and all it makes use `services`; without them, the
    // process's shared instances (QVTLiveServices::defaults()).
    static void createRoomWithInfo(const QVTRoomInfo& info, const QVTUser& user, Completion completion);
    static void createRoomWithInfo(const QVTRoomInfo& info, const QVTUser& user, QVTLiveServices services,
                                   Completion completion);
    // Run by a room as it goes: serves a parked request.
    static void onRoomDestroyed(const QVTLiveRoom* room);
    static std::string getSDKVersion();

    // Grouped classes: the group the user joins, and the small-class group list. Each completion runs
    // once, on the main queue, with a result or an error (errorWithMessage, or the HTTP error).
    using GroupCompletion = std::function<void(Result<QVTGroupInfo>)>;
    using GroupListCompletion = QVTRoomInformationSource::GroupListCompletion;
    static void joinGroupWithRoomId(const std::string& roomId, const QVTUser& user, std::uint64_t envType,
                                    GroupCompletion completion);
    static void joinGroupWithRoomId(const std::string& roomId, const QVTUser& user, std::uint64_t envType,
                                    const QVTLiveServices& services, GroupCompletion completion);
    static void listSmallClassGroupWithRoomId(const std::string& roomId, const QVTUser& user, std::uint64_t envType,
                                              GroupListCompletion completion);
    static void listSmallClassGroupWithRoomId(const std::string& roomId, const QVTUser& user, std::uint64_t envType,
                                              const QVTLiveServices& services, GroupListCompletion completion);
    // Domain "QVTLiveRoom", code -1, user information {"reason": message}.
    static QVTError errorWithMessage(const std::string& message);

    ~QVTLiveRoom() override;
    QVTLiveRoom(const QVTLiveRoom&) = delete;
    QVTLiveRoom& operator=(const QVTLiveRoom&) = delete;

    // Starts the join; false with error 1 when already in the room or not idle.
    bool join();
    // Leaves the joined room (true), or abandons a join in progress (false, error 1).
    bool leave();
    // Only while joined: asks the control channel to reconnect.
    bool reconnectMessageChannel() override;
    void updateRoomInfo(const QVTRoomInfo& info) override;

    bool inRoom() const { return inRoom_.get(); }
    // Observed by the online-user view model (small-class groups are fetched each time it turns true).
    const Property<bool>& inRoomProperty() const override { return inRoom_; }
    bool isLoginOtherDevice() const { return loginOtherDevice_; }
    bool reconnectingMessageChannel() const { return reconnectingMessageChannel_; }
    bool isPlayback() const { return playback_; }
    const QVTRoomInfo& info() const override { return info_; }
    const QVTUser& user() const override { return user_; }
    QVTLiveRoomStep state() const { return flow_.state(); }
    QVTLiveRoomStep nextState() const { return flow_.nextState(); }
    const std::optional<QVTError>& error() const { return error_; }
    std::uint64_t envType() const override { return envType_; }
    void setEnvType(std::uint64_t env) { envType_ = env; }
    const std::shared_ptr<QVTFeatureConfig>& config() const { return config_; }
    void setConfig(std::shared_ptr<QVTFeatureConfig> config);
    std::weak_ptr<QVTLiveRoomDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QVTLiveRoomDelegate> delegate) { delegate_ = std::move(delegate); }
    const QVTLiveServices& services() const { return services_; }
    const std::shared_ptr<QVTLoadingVM>& loadingVM() const { return loadingVM_; }
    const std::shared_ptr<QVTRoomVM>& roomVM() const { return roomVM_; }
    const std::shared_ptr<QVTOnlineUsersVM>& onlineUserVM() const { return onlineUserVM_; }
    const std::optional<QVTUserCloudConfig>& userConfig() const override { return userConfig_; }
    // The one instance the stream manager and the recording view model also read.
    const std::shared_ptr<QVTClassCloudConfig>& classConfig() const override { return classConfig_; }
    const std::string& messageChannelURL() const { return messageChannelURL_; }
    const std::shared_ptr<QVTMessageChannel>& messageChannel() const { return messageChannel_; }
    const std::shared_ptr<QVTChatChannel>& defaultChatChannel() const { return defaultChatChannel_; }
    const std::shared_ptr<QVTMessageCenter>& messageCenter() const { return messageCenter_; }
    const std::shared_ptr<QVTMessageVM>& messageVM() const { return messageVM_; }
    // Module bit 1 (streams): own and remote streams and the stream manager (made after the load).
    const std::shared_ptr<QVTRecordingVM>& recordingVM() const override { return recordingVM_; }
    const std::shared_ptr<QVTPlayingVM>& playingVM() const { return playingVM_; }
    const std::shared_ptr<QVTLiveStreamManager>& liveStreamManager() const { return liveStreamManager_; }
    // Module bit 2 (documents) and bit 4 (whiteboard).
    const std::shared_ptr<QVTDocumentVM>& documentVM() const override { return documentVM_; }
    const std::shared_ptr<QVTDoodleVM>& doodleVM() const { return doodleVM_; }
    const std::shared_ptr<QVTDoodleSyncManager>& doodleSyncManager() const { return doodleSyncManager_; }
    // Only for an ended class.
    const std::shared_ptr<QVTPlaybackVM>& playbackVM() const { return playbackVM_; }
    const std::shared_ptr<QVTDataReportInfoVM>& reportInfoVM() const override;

    // Media.
    std::shared_ptr<QVTLiveStreamConfig> liveStreamConfigFromClassConfig() const;
    std::string publishStreamId() const;
    bool isLargeTRTC() const;
    // The large-class screens: the TRTC back-end's RTC room of a large class.
    void joinChannelForLargeClassAndTRTC();
    void leaveChannelForLargeClassAndTRTC();
    // The small-class screens: gather mode (true) or seat mode (false) for the published stream.
    void setGatherMode(bool gather);
    void changeRecordStreamPlayMode(std::uint64_t mode) override;
    void listSmallClassGroups(GroupListCompletion completion) override;
    // Reactions to signalling.
    void changeStreamService();
    void handleChangeStreamMessage(const std::optional<QVTLRChangeStreamMessage>& message);
    void handleLeaveMessage(const QVTLRLeaveMessage& message);

    // Two-teacher classes: the lecturer's pull streams of a lesson.
    using StreamInfoCompletion = std::function<void(Result<QVTLivePullStreamInfo>)>;
    void requestLiveStreamInfoWithLessionId(const std::string& lessonId, StreamInfoCompletion completion);

    // The three information requests; each sends its request on subscription, with one retry.
    Signal<Unit> fetchUserInfo();
    Signal<Unit> fetchClassInfo();
    Signal<Unit> fetchIMInfo();

    // Where the report view model sends: none until the class configuration has loaded; then the
    // user configuration's report address once both have loaded, else the environment's report host.
    const std::optional<std::string>& reportBaseUrl() const { return reportBaseUrl_; }
    // Every key event as it is handed to the report view model, in order (those made before the report
    // set-up are held back and handed over, in order, when it happens).
    Signal<QVTDataReportKeyEvent> keyEvents() const;

private:
    friend class QVTLiveRoomFactory;
    // The three parts behind the room (one source file each).
    friend class QVTLiveRoomAssembly;
    friend class QVTLiveRoomSteps;
    friend class QVTLiveRoomLoading;

    QVTLiveRoom(const QVTRoomInfo& info, const QVTUser& user, QVTLiveServices services);

    QVTLiveServices services_;
    QVTLiveRoomJoinFlow flow_;
    // Events that arrive while the effects of another are carried out wait their turn.
    std::deque<QVTLiveRoomJoinEvent> pendingEvents_;
    bool feeding_ = false;
    std::unique_ptr<QVTLiveRoomReporting> reporting_;
    Property<bool> inRoom_{false};
    bool loginOtherDevice_ = false;
    bool reconnectingMessageChannel_ = false;
    bool needReportReconnectedFail_ = true;
    bool playback_ = false;
    bool rollCallRegistered_ = false;
    QVTRoomInfo info_;
    QVTUser user_;
    std::shared_ptr<QVTLoadingVM> loadingVM_;
    std::shared_ptr<QVTPlayingVM> playingVM_;
    std::shared_ptr<QVTRecordingVM> recordingVM_;
    std::shared_ptr<QVTDoodleVM> doodleVM_;
    std::shared_ptr<QVTDocumentVM> documentVM_;
    std::shared_ptr<QVTOnlineUsersVM> onlineUserVM_;
    std::shared_ptr<QVTRoomVM> roomVM_;
    std::shared_ptr<QVTPlaybackVM> playbackVM_;
    std::shared_ptr<QVTMessageVM> messageVM_;
    std::weak_ptr<QVTLiveRoomDelegate> delegate_;
    std::shared_ptr<QVTFeatureConfig> config_;
    std::optional<QVTError> error_;
    std::uint64_t envType_ = 0;
    std::shared_ptr<QVTChatChannel> defaultChatChannel_;
    std::shared_ptr<QVTLiveRoom> retainSelf_;
    Disposable loadInfoDisposable_;
    Disposable joinMessageChannelDisposable_;
    Disposable leaveMessageChannelDisposable_;
    Disposable refetchDisposable_;
    std::shared_ptr<QVTMessageChannel> messageChannel_;
    std::shared_ptr<QVTMessageChannelDelegateProxy> messageChannelDelegate_;
    std::shared_ptr<QVTLiveStreamManagerDelegateProxy> liveStreamManagerDelegate_;
    std::optional<QVTUserCloudConfig> userConfig_;
    std::shared_ptr<QVTClassCloudConfig> classConfig_;
    // The class answer's "data" as it came, for the message center's sender rules.
    std::optional<boost::json::value> classInformation_;
    std::string messageChannelURL_;
    // The control channel connecting ahead of the join to `channelAheadURL_` (the chat answer's
    // address, or the one an earlier answer for this class named); the join takes it when the
    // answer names the same address.
    std::shared_ptr<QVTMessageChannel> channelAhead_;
    std::string channelAheadURL_;
    // Whether a chat answer of this attempt named `channelAheadURL_` (until then, its transport only).
    bool channelAheadConfirmed_ = false;
    // The join attempt whose chat answer came (0: none yet).
    std::uint64_t chatAnsweredAttempt_ = 0;
    std::optional<std::string> reportBaseUrl_;
    std::shared_ptr<QVTMessageCenter> messageCenter_;
    std::shared_ptr<QVTLiveStreamManager> liveStreamManager_;
    std::shared_ptr<QVTDoodleSyncManager> doodleSyncManager_;
    // Holds the document whiteboard area until a screen shows it.
    std::shared_ptr<UIView> doodleContainer_;
    std::vector<std::shared_ptr<URLSessionTask>> attemptTasks_;
    // Subscriptions that end with the channel they listen to (a new channel set-up replaces them).
    CompositeDisposable channelSubscriptions_;
    CompositeDisposable observers_;
};

}  // namespace qvt
