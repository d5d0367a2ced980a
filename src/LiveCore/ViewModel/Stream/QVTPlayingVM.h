/*
 * Keeps one shared QVTLiveStreamUser per participant and ties three inputs to it: play and mute
 * calls from the screens, signalling messages, and back-end events keyed by stream id. An instance
 * comes from initWithRoomInfo(), and the setters then hand it its message center, its live stream
 * with an event hub or a replay video manager, and its delegate. Signalling that cannot be handled
 * yet waits in one of two places: cachesMessages_ holds deferred handlers, and parked_ holds
 * announcements for another line. Results go up through QVTPlayingVMDelegate, which is held
 * weakly. The user list and mute maps are shared state with no lock, which is why everything has
 * to stay on the main thread.
 */
#pragma once

// The other participants' streams: one stream user per participant that announced a stream, played
// and stopped in the views the room screens pass in, muted and unmuted; what the back-end reports
// about played streams goes up to the screens. It follows the remote stream messages, holds back
// what it cannot handle yet, and reports pulls, downstream quality and stalls. Main thread only.

#include "Base/Core/QVTRoomInfo.h"
#include "LiveCore/Model/ActivityMessages.h"
#include "LiveCore/Model/DocumentMessages.h"
#include "LiveCore/Model/PresenceMessages.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "MessageChannelSDK/QVTMessageChannelRecords.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Runtime/Dispatch.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qvt {

// Forward declarations are enough here because these types appear only behind shared_ptr or in
// signatures. A source file that calls into one needs its full header.
class QVTDataReportInfoVM;
class QVTHTTPService;
class QVTLiveStreamEventHub;
class QVTMessageCenter;
class QVTStreamReporting;
class Timer;
class UIView;

// The recorded-video manager of a replayed class: shows a user's recorded video in a view, in place
// of a back-end's stream.
class QVTPlaybackVideoManaging {
public:
    virtual ~QVTPlaybackVideoManaging() = default;
    // Both calls go by the user's uid, not by a stream id, so stopPlayWithUid() needs the same uid
    // that was given here.
    virtual void startPlayWithRemoteView(const std::shared_ptr<UIView>& view, const std::string& uid) = 0;
    virtual void stopPlayWithUid(const std::string& uid) = 0;
};

// Each callback has an empty body, so a listener overrides just the ones it needs. Mark overrides
// with `override`: a signature that differs slightly would otherwise compile and leave the empty
// version in use.
class QVTPlayingVMDelegate {
public:
    virtual ~QVTPlayingVMDelegate() = default;
    using User = std::shared_ptr<QVTLiveStreamUser>;
    virtual void didPlayingUserSuccess(const User& user) { (void)user; }
    // An empty `error` means the stop came with no error, so test it before reading a code.
    virtual void onPlayingStop(const User& user, const std::optional<QVTError>& error) { (void)user, (void)error; }
    virtual void onAddPlayingUser(const User& user, std::uint64_t streamType) { (void)user, (void)streamType; }
    virtual void onRemovePlayingUser(const User& user, std::uint64_t streamType) { (void)user, (void)streamType; }
    virtual void onUpdatePlayingUserVideoStatus(const User& user, std::uint64_t status) { (void)user, (void)status; }
    virtual void onUpdatePlayingUserAudioStatus(const User& user, std::uint64_t status) { (void)user, (void)status; }
    virtual void onUpdatePlayingUserPlayMode(const User& user, std::uint64_t playMode) { (void)user, (void)playMode; }
    virtual void onUpdatePlayingUserAudioVolume(const User& user, std::uint64_t volume) { (void)user, (void)volume; }
    virtual void playingVMWillReset() {}
    virtual void playingVMDidReset() {}
    virtual void onUpdatePlayingUserDownNetworkInfo(const User& user, const QVTLiveStreamNetworkInfo& info) {
        (void)user, (void)info;
    }
    // Unlike the downstream callback above, the info here is optional, and a listener has to
    // handle the empty case.
    virtual void onUpdatePlayingUserUpNetworkInfo(const User& user,
                                                  const std::optional<QVTLiveStreamNetworkInfo>& info) {
        (void)user, (void)info;
    }
    virtual void onScreenShareWithCmd(const std::string& cmd) { (void)cmd; }
    virtual void onSubCameraAddStream(const User& user, std::uint64_t streamType) { (void)user, (void)streamType; }
    virtual void onSubCameraRemoveStream(const User& user) { (void)user; }
    // This and the geometry callback name no user, unlike the add and remove callbacks. A listener
    // that needs one can ask the view model's subCameraUser().
    virtual void onSubCameraChangeMode(bool fill) { (void)fill; }
    virtual void onSubCameraGeoMetry(CGRect rect, CGSize pcSize) { (void)rect, (void)pcSize; }
};

// Has to be owned by a shared_ptr before shared_from_this() or weak_from_this() is of use. Inside
// the constructor the weak pointer is still empty, so a callback that captures it there would
// never reach the object.
class QVTPlayingVM : public std::enable_shared_from_this<QVTPlayingVM> {
    // Private tag for the constructor below: the constructor can stay public, as std::make_shared
    // requires, while outside code cannot name the type.
    struct Token {};

public:
    using User = std::shared_ptr<QVTLiveStreamUser>;
    // In seconds, the period of both reportStreamNetworkInfo() and callbackUpNetQuality().
    static constexpr TimeInterval kReportInterval = 30;
    // How long an announcement for another line waits for that line before it is dropped.
    static constexpr TimeInterval kOtherLineAnnouncementTimeout = 30;

    static std::string pl_errorDescriptionWithCode(std::int64_t code);
    static QVTError playingVMErrorWithCode(std::int64_t code);
    // 0 fit stays 0; any other value is fill (1).
    static std::int64_t qvtRtcViewContentModeFromPlayingVMContentMode(std::uint64_t mode) { return mode == 0 ? 0 : 1; }

    // `liveStreamUser` is the student's own stream user (shared with the recording view model).
    // Logs through the logger of `services`; its report ticks and time-outs run on its clock and main
    // executor.
    static std::shared_ptr<QVTPlayingVM> initWithRoomInfo(QVTRoomInfo info, User liveStreamUser,
                                                          const QVTLiveServices& services);
    QVTPlayingVM(Token, QVTRoomInfo info, User liveStreamUser, const QVTLiveServices& services);
    ~QVTPlayingVM();

    // A null logger is ignored and the previous one stays, so logging code does not lose its
    // logger through this call. The other inline setters store whatever they get, null included.
    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
        if (logger) logger_ = std::move(logger);
    }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }
    void setHTTPService(std::shared_ptr<QVTHTTPService> http) { http_ = std::move(http); }
    // Held weakly to avoid a cycle with a screen that owns this view model. The caller must keep
    // the delegate alive, and it has to be locked and tested before each call.
    void setDelegate(std::weak_ptr<QVTPlayingVMDelegate> delegate) { delegate_ = std::move(delegate); }

    // ---- Wiring ----
    const QVTRoomInfo& info() const { return info_; }
    // Assigns into the stored copy and touches nothing else: no subscription, timer or user is
    // refreshed here. A reference kept from info() shows the new values, so copy the info to keep
    // the old ones.
    void setInfo(QVTRoomInfo info) { info_ = std::move(info); }
    // Dereferences liveStreamUser_ with no check, so the user given at construction must not be
    // null. The reference points into the shared object, so changes made to it elsewhere show up
    // here.
    const QVTUser& currentUser() const { return liveStreamUser_->user; }
    const User& liveStreamUser() const { return liveStreamUser_; }
    const std::shared_ptr<QVTDataReportInfoVM>& reportInfoVM() const { return reportInfoVM_; }
    void setReportInfoVM(std::shared_ptr<QVTDataReportInfoVM> vm);
    void setReporting(std::shared_ptr<QVTStreamReporting> reporting) { reporting_ = std::move(reporting); }
    void setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center);
    const std::shared_ptr<QVTMessageCenter>& messageCenter() const { return messageCenter_; }
    void setUpLiveStream(std::shared_ptr<QVTLiveStream> stream, std::shared_ptr<QVTLiveStreamEventHub> hub);
    // A replayed class: the same play operations show the recorded videos.
    void setUpVideoManager(std::shared_ptr<QVTPlaybackVideoManaging> manager);
    const std::shared_ptr<QVTPlaybackVideoManaging>& videoManager() const { return videoManager_; }
    void resetVM();

    // Can be null, for example before setUpLiveStream() is called, so test it before use.
    const std::shared_ptr<QVTLiveStream>& liveStream() const { return liveStream_; }
    bool isAvaliable() const { return avaliable_; }
    bool isReseting() const { return isReseting_; }
    bool hasReceiveForAllMsg() const { return hasReceiveForAllMsg_; }
    std::uint64_t teacherVersion() const { return teacherVersion_; }
    const User& subCameraUser() const { return subCameraUser_; }
    // The ids of the users whose pictures float on the teacher's stage.
    const std::set<std::string>& floatstreamSet() const { return floatstreamSet_; }
    // Counts deferred handlers only; announcements waiting for another line are counted by
    // parkedMessageCount().
    std::size_t cachedMessageCount() const { return cachesMessages_.size(); }
    std::size_t parkedMessageCount() const { return parked_.size(); }
    const std::vector<QVTLiveStreamNetworkInfo>& teacherScreenStreamInfos() const { return teacherScreenStreamInfos_; }

    // ---- Playing ----
    void startPlaying(const User& user, const std::shared_ptr<UIView>& view, std::uint64_t contentMode,
                      std::uint64_t streamType);
    // The type is needed beside the user because one participant can have several streams, such as
    // a camera and a screen.
    void stopPlaying(const User& user, std::uint64_t streamType);
    void addUserAndPlaying(const User& user, const std::shared_ptr<UIView>& view, std::uint64_t contentMode);
    void removeUserAndStopPlaying(const User& user);
    // For callers that hold just a stream id; userWithStreamId() is the matching lookup from id to
    // user.
    void stopPlayingWithStreamId(const std::string& streamId);
    // Takes two views so that one call can cover both the camera and the screen of a user; a
    // single contentMode serves the two.
    void startPlayingWithUser(const User& user, const std::shared_ptr<UIView>& teacherView,
                              const std::shared_ptr<UIView>& screenView, std::uint64_t contentMode, bool videoOnly);
    void startDocStreamPlaying(const User& user, const std::shared_ptr<UIView>& view, std::uint64_t contentMode,
                               std::uint64_t streamType);
    void stopDocStreamPlaying(const User& user);
    void startSubCameraPlaying(const User& user, const std::shared_ptr<UIView>& view, std::uint64_t contentMode,
                               std::uint64_t streamType);
    void stopSubCameraPlaying(const User& user);

    // ---- Muting (setPlayingUser:videoMute: and friends) ----
    bool setPlayingUserVideoMute(const User& user, bool mute);
    bool setPlayingUserAudioMute(const User& user, bool mute);
    bool setPlayingWithStreamIdVideoMute(const std::string& streamId, bool mute);
    bool setPlayingWithStreamIdAudioMute(const std::string& streamId, bool mute);
    // Being const, this and audioMutedWithUser() cannot use operator[] on the status maps, which
    // would insert an entry for an unknown user.
    bool videoMutedWithUser(const User& user) const;
    bool audioMutedWithUser(const User& user) const;

    // ---- Users ----
    User userWithStreamId(const std::string& streamId) const;
    User userWithUid(const std::string& uid) const;
    User userWithUser(const User& user) const;
    void addObjectToUserSet(const User& user);
    bool isStudentCurrentGroupWithUid(const std::string& uid) const;
    // Returns a copy of the list, so a caller can go through it while users are added or removed.
    // The pointers still lead to the same shared users.
    std::vector<User> users() const { return userSet_; }
    std::vector<User> playingUsers() const;
    std::optional<QVTLiveStream::ExtraInfo> extraInfo() const;
    void setExtraInfo(QVTLiveStream::ExtraInfo info);

    // ---- Signalling (also what the subscriptions call) ----
    void handleJoinMessage(std::uint64_t actorType, std::int64_t version);
    void handleJoinACKMessage(const QVTLRJoinACKMessage& message);
    // Where a handler takes an optional, it can be called with no message and has to test for that
    // before reading a field. Handlers with a plain reference, such as handleJoinACKMessage(),
    // always get one.
    void handleUpdateStreamDeviceStatusMessage(const std::optional<QVTLRUpdateStreamStatusMessage>& message);
    void handleAddStreamMessage(const std::optional<QVTLRAddStreamMessage>& message);
    void handleRemovestreamMessage(const std::optional<QVTLRRemoveStreamMessage>& message);
    void handleLeaveStreamMessage(const std::optional<QVTLRLeaveMessage>& message);
    void handleChangeStreamMessage(const std::optional<QVTLRChangeStreamMessage>& message);
    void handleMuteAudioForUserMessage(const std::optional<QVTLRMuteAudioForUserMessage>& message);
    void handleMuteVideoMessage(const std::optional<QVTLRMuteVideoMessage>& message);
    void handleUpdateNetQualityMessage(const QVTMCNetQualityMessage& message);
    void handleZegoPublishStream(const QVTLRPublishStreamMessage& message);
    void handleFloatstreamMessage(const std::optional<QVTFloatstreamCmdMessage>& message);
    void handleScreenShareMessage(const std::optional<QVTScreenshareMessage>& message);
    void handleSubCameraOpen(const QVTSubCameraOpenCommand& command);
    // Carries no user or stream, so what to close has to come from state kept here, such as
    // subCameraUser_.
    void handleSubCameraClose();
    void handleSubCameraChangeMode(const QVTSubCameraChangeModeCommand& command);
    void handleSubCameraGeometry(const QVTSubCameraGeometryCommand& command);
    // Takes no target, whereas the private requestGeometry() asks about one actor's stream by type
    // and URL.
    void sendRequestStreamGeometryMessage();
    void sendUpdateStreamDeviceStatusMessageWith(std::uint64_t streamType, std::uint64_t status,
                                                 const std::string& toUser);

    // The two 30-second ticks (also run by their timers).
    void reportStreamNetworkInfo();
    void callbackUpNetQuality();

private:
    using Cached = std::function<void(QVTPlayingVM&)>;

    bool reachable() const;
    // Gives 0 when there is no live stream, so it can be called before one is set up or in a
    // replayed class.
    std::uint64_t streamServiceType() const { return liveStream_ ? liveStream_->liveStreamType() : 0; }
    bool largeClass() const;
    // The inline `class` keyword declares the event type in namespace qvt, which is why it is
    // absent from the forward declarations above.
    void report(const class QVTDataReportKeyEvent& event);
    // The handler receives the view model as its argument, so it need not capture it; capturing a
    // shared_ptr to it would form a cycle through cachesMessages_. It must hold its message by
    // value, since a reference to the caller's message would dangle by the time of replay.
    void cacheOrHandle(Cached handler);
    // A replayed handler can reach cacheOrHandle() again. Growing a vector invalidates its
    // iterators, so looping directly over cachesMessages_ would break if a handler added to it.
    void replayCache();
    void subscribeStreamEvents();
    void requestGeometry(const std::string& actorId, std::uint64_t streamType, const std::string& streamUrl);
    void handleReportStreamInfo(const std::vector<QVTLiveStreamNetworkInfo>& infos, const User& user,
                                const std::string& streamId);

    // Back-end events name a stream id while the delegate is told about users, so an event has to
    // be matched to a user before it can go up.
    void onPlaySuccess(const std::string& streamId);
    void onPlayStop(const std::string& streamId, const std::optional<QVTError>& error);
    void onPlayVolume(const std::string& streamId, std::uint64_t volume);
    void onPlayInfo(const std::string& streamId, const QVTLiveStreamNetworkInfo& info);
    // Gets the two ends of the stall, not its length: 12.0 to 13.5 is a stall of 1.5 seconds. The
    // delegate has no stall callback, so this does not reach the screens as such.
    void onStall(std::uint64_t type, const std::string& streamId, TimeInterval start, TimeInterval end);

    std::shared_ptr<QVTLiveCoreLogger> logger_;
    ClockPtr clock_;
    ExecutorPtr mainExecutor_;
    QVTRoomInfo info_;
    User liveStreamUser_;
    std::weak_ptr<QVTPlayingVMDelegate> delegate_;
    std::shared_ptr<QVTLiveStream> liveStream_;
    std::shared_ptr<QVTLiveStreamEventHub> liveStreamDelegate_;
    std::shared_ptr<QVTPlaybackVideoManaging> videoManager_;
    std::shared_ptr<QVTMessageCenter> messageCenter_;
    std::shared_ptr<QVTHTTPService> http_;
    std::shared_ptr<QVTDataReportInfoVM> reportInfoVM_;
    std::shared_ptr<QVTStreamReporting> reporting_;
    // A vector, despite the name: it does not reject duplicates by itself, so code that adds a
    // user has to check first.
    std::vector<User> userSet_;
    std::set<std::string> floatstreamSet_;
    // Keys compare by pointer, not by uid: two objects for the same participant are two separate
    // keys. Look up with the object held in userSet_, or a stored mute state will not be found.
    // Each entry also keeps its user alive until it is erased.
    std::map<User, bool> userVideoStatus_;
    std::map<User, bool> userAudioStatus_;
    std::vector<Cached> cachesMessages_;
    // Announcements for another line, each waiting on its own for that line (or its time-out).
    struct Parked {
        // Lets a time-out find its own entry. If the entry has already left the list, a search by
        // id finds nothing, whereas a stored iterator would dangle.
        std::uint64_t id;
        QVTLRAddStreamMessage message;
        // One per entry, so waits do not affect each other: an announcement parked at second 100
        // is due at 130, and one parked at 110 is due at 140.
        DelayedCall expiry;
    };
    // A list, so erasing one entry neither moves the others nor invalidates iterators to them.
    std::list<Parked> parked_;
    // Source of Parked::id; it must only ever go up, so that a late time-out cannot match a newer
    // announcement.
    std::uint64_t nextParkedId_ = 0;
    bool avaliable_ = false;
    bool isReseting_ = false;
    bool hasReceiveForAllMsg_ = false;
    std::uint64_t teacherVersion_ = 0;
    User subCameraUser_;
    std::vector<QVTLiveStreamNetworkInfo> teacherScreenStreamInfos_;
    std::shared_ptr<Timer> reportTimer_;
    std::shared_ptr<Timer> upQualityTimer_;
    // Separate from bag_, so the stream subscriptions can be dropped and made again without losing
    // the others.
    DisposeBag streamEvents_;
    // Members are destroyed in reverse order, so this bag and then streamEvents_ go before the
    // state their callbacks may read. Declare new members above the two bags.
    DisposeBag bag_;  // last
};

}  // namespace qvt
