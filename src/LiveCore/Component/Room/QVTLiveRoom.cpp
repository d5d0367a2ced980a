#include "LiveCore/Component/Room/QVTLiveRoom.h"

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/HTTP/ServiceAddress.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoomError.h"
#include "Base/HTTP/QVTHttpDNS.h"
#include "Base/Logging/QVTBaseLog.h"
#include "ChatChannelSDK/QVTChatChannel.h"
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"
#include "LiveCore/Component/MessageCenter/QVTMessageChannelDelegateProxy.h"
#include "LiveCore/Component/Report/QVTDataReportFileVM.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManagerDelegateProxy.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveCore/ViewModel/Loading/QVTLoadingVM.h"
#include "LiveCore/ViewModel/MessageViewModel/QVTMessageVM.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveCore/ViewModel/Playback/QVTActionPlaybackMessageCenter.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Reactive/Property.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueue.h"

namespace qvt {

namespace {

constexpr TimeInterval kParkedRequestTimeout = 15;
constexpr TimeInterval kNetDelayReportInterval = 30;

struct ParkedRequest {
    QVTRoomInfo info;
    QVTUser user;
    QVTLiveRoom::Completion completion;
    std::uint64_t ticket = 0;
};

// Process-wide, main thread only.
struct RoomRegistry {
    std::weak_ptr<QVTLiveRoom> currentRoom;
    std::optional<ParkedRequest> parked;
    std::uint64_t nextTicket = 0;
    DelayedCall parkedTimer;
    QVTMessageChannelFactory channelFactory;
};

RoomRegistry& registry() {
    static RoomRegistry r;
    return r;
}

}  // namespace

// The room's own shape of the class-level set-up, kept beside the room so creation stays one call.
class QVTLiveRoomFactory {
public:
    static std::shared_ptr<QVTLiveRoom> make(const QVTRoomInfo& info, const QVTUser& user) {
        std::shared_ptr<QVTLiveRoom> room(new QVTLiveRoom(info, user));
        room->setUp();
        registry().currentRoom = room;
        return room;
    }

    // Serves the parked request, if any, when no room lives any more.
    static void serveParked(bool timedOut, std::uint64_t ticket) {
        auto& r = registry();
        if (!r.parked) return;
        if (timedOut && r.parked->ticket != ticket) return;
        ParkedRequest request = std::move(*r.parked);
        r.parked.reset();
        r.parkedTimer.cancel();
        if (r.currentRoom.lock()) {
            if (!timedOut) {
                // Still alive: keep waiting for its release or the time-out.
                r.parked = std::move(request);
                return;
            }
            QVT_LOG_WARN(QVTLiveCoreLogger::sharedLogger(), "QVTLiveRoom parked request refused: previous room alive");
            request.completion(nullptr, liveRoomErrorWithCode(QVTLiveRoomErrorPreviousRoomAlive));
            return;
        }
        auto room = make(request.info, request.user);
        request.completion(room, std::nullopt);
    }
};

// MARK: - Class operations

void QVTLiveRoom::createRoomWithInfo(const QVTRoomInfo& info, const QVTUser& user, Completion completion) {
    static const bool classSetUp = [] {
        QVTHttpDNS::sharedInstance()->setIsOpenHttpDns(false);
        QVTNetService::sharedInstance();
        return true;
    }();
    (void)classSetUp;
    QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "QVTLiveCore version {}", getSDKVersion());
    // A base address with a query or fragment would send every request elsewhere: refuse it here,
    // with the reason, instead of failing later with a bare load error.
    for (std::uint64_t env = 0; env < kQVTEnvironmentCount; ++env) {
        if (auto why = ServiceAddress::problemWithBase(kQVTAPIHost[env])) {
            QVT_LOG_ERROR(QVTLiveCoreLogger::sharedLogger(), "QVTLiveRoom not created: {}", *why);
            if (completion)
                completion(nullptr, liveRoomErrorWithCode(QVTLiveRoomErrorLoadUserInfo)
                                        .withUnderlyingError(makeURLError(kQVTURLRequestSerializationErrorDomain,
                                                                          URLErrorBadURL, *why)));
            return;
        }
    }
    auto& r = registry();
    if (r.currentRoom.lock()) {
        if (r.parked) {
            // Every request is answered once: the one replaced hears why.
            auto replaced = std::move(r.parked->completion);
            r.parked.reset();
            replaced(nullptr, liveRoomErrorWithCode(QVTLiveRoomErrorSuperseded));
        }
        const std::uint64_t ticket = ++r.nextTicket;
        r.parked = ParkedRequest{info, user, std::move(completion), ticket};
        r.parkedTimer.cancel();
        r.parkedTimer = dispatchAfter(kParkedRequestTimeout, [ticket] { QVTLiveRoomFactory::serveParked(true, ticket); });
        return;
    }
    auto room = QVTLiveRoomFactory::make(info, user);
    if (completion) completion(room, std::nullopt);
}

void QVTLiveRoom::onRoomDestroyed(const QVTLiveRoom*) {
    // Not from inside the going room's destructor: the new room is made on the next turn.
    dispatchMain([] { QVTLiveRoomFactory::serveParked(false, 0); });
}

std::string QVTLiveRoom::getSDKVersion() { return QVTLiveCoreUtils::getSDKVersion(); }

void QVTLiveRoom::setMessageChannelFactory(QVTMessageChannelFactory factory) {
    registry().channelFactory = std::move(factory);
}

// MARK: - Life

QVTLiveRoom::QVTLiveRoom(const QVTRoomInfo& info, const QVTUser& user)
    : info_(info), user_(user), keyEvents_(std::make_shared<Subject<QVTDataReportKeyEvent>>()) {}

void QVTLiveRoom::setUp() {
    auto self = shared_from_this();
    std::weak_ptr<QVTLiveRoom> weak = self;
    loadingVM_ = std::make_shared<QVTLoadingVM>();
    onlineUserVM_ = QVTOnlineUsersVM::initWithLiveRoom(self);
    messageVM_ = QVTMessageVM::make();
    roomVM_ = QVTRoomVM::initWithRoom(self);
    roomVM_->setRoomType(info_.roomType());
    const std::uint64_t module = info_.module();
    if (module & QVTRoomModuleDocument) documentVM_ = QVTDocumentVM::initWithRoomInfo(info_, user_);
    if (module & QVTRoomModuleLiveStream) {
        auto streamUser = QVTLiveStreamUser::initWithUser(user_);
        if (info_.roomStatus() == QVTClassStatusNotStarted) streamUser->audioDeviceStatus = QVTLiveStreamDeviceStatusOn;
        if (info_.roomStatus() == QVTClassStatusInClass) streamUser->audioDeviceStatus = QVTLiveStreamDeviceStatusOff;
        recordingVM_ = QVTRecordingVM::initWithRoomInfo(info_, streamUser);
        playingVM_ = QVTPlayingVM::initWithRoomInfo(info_, streamUser);
    }
    if (module & QVTRoomModuleDoodle) doodleVM_ = QVTDoodleVM::initWithRoomInfo(info_, user_);
    playback_ = info_.roomStatus() == QVTClassStatusEnded;
    if (playback_) playbackVM_ = QVTPlaybackVM::initWithRoom(self);

    observers_.add(QVTNetService::sharedInstance()->reachabilityStatusProperty().changes().subscribeNext(
        [weak](const PropertyChange<std::int64_t>& change) {
            if (auto room = weak.lock()) room->networkReachabilityChanged(change.oldValue, change.newValue);
        }));
    observers_.add(NotificationCenter::defaultCenter().addObserverForName(
        std::string(UIApplicationDidEnterBackgroundNotification), nullptr, [weak](const Notification&) {
            auto room = weak.lock();
            if (!room) return;
            room->report(QVTDataReportAppBackground::initWithClassStatus(room->roomVM_->classStatus()));
            room->uploadLogs();
        }));
    // Indexes of an earlier class must not hold back this one's messages.
    QVTFilterMsgModel::shareInstance()->clearAll();
    QVTLiveCoreLogVM logSwitch;
    QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "QVTLiveRoom created {}", info_.description());
}

QVTLiveRoom::~QVTLiveRoom() {
    observers_.dispose();
    channelSubscriptions_.dispose();
    loadInfoDisposable_.dispose();
    joinMessageChannelDisposable_.dispose();
    leaveMessageChannelDisposable_.dispose();
    refetchDisposable_.dispose();
    for (auto& task : attemptTasks_) task->cancel();
    if (netDelayTimer_) netDelayTimer_->invalidate();
    if (messageChannel_) messageChannel_->setDelegate({});
    if (defaultChatChannel_) defaultChatChannel_->setDelegate({});
    if (liveStreamManager_) liveStreamManager_->setDelegate({});
    keyEvents_->sendCompleted();
    QVTLiveCoreLogVM logSwitch;
    QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "QVTLiveRoom dealloc");
    onRoomDestroyed(this);
}

// MARK: - Join and leave

bool QVTLiveRoom::join() {
    if (inRoom() || state_ != QVTLiveRoomStepIdle || leaving_) {
        error_ = liveRoomErrorWithCode(QVTLiveRoomErrorStateMismatch);
        return false;
    }
    ++attempt_;
    nextState_ = QVTLiveRoomStepLoadInfo;
    doloop(QVTLiveRoomStepResultContinue, std::nullopt);
    report(QVTDataReportJoinRoomKeyEvent::initWithClassStatus(info_.roomStatus()), true);
    return true;
}

bool QVTLiveRoom::leave() {
    if (inRoom() && state_ == QVTLiveRoomStepJoined) {
        retainSelf_ = shared_from_this();
        leaveInternal(QVTLiveRoomLeaveReasonUser);
        return true;
    }
    leaveInternal(QVTLiveRoomLeaveReasonUser);
    error_ = liveRoomErrorWithCode(QVTLiveRoomErrorStateMismatch);
    return false;
}

void QVTLiveRoom::leaveInternal(std::uint64_t reason) {
    // One leave per room: a second one (or a forced exit during a leave) would repeat every callback.
    if (leaving_ || state_ == QVTLiveRoomStepLeaveMessageChannelComplete) return;
    leaving_ = true;
    endAttempt();
    roomVM_->setStatus(QVTRoomStatusLeaving);
    if (documentVM_) documentVM_->removeAllDocument();
    if (playbackVM_) playbackVM_->pause();
    if (reason == QVTLiveRoomLeaveReasonLoginOtherDevice) {
        if (recordingVM_) recordingVM_->setForceExit(true);
        loginOtherDevice_ = true;
        if (doodleVM_) doodleVM_->setDoodleArea(doodleVM_->documentDoodleAreaId(), false);
    }
    if ((info_.module() & QVTRoomModuleLiveStream) && liveStreamManager_) liveStreamManager_->leaveChannel();
    uploadLogs();
    if (auto d = delegate_.lock()) d->roomWillLeave(reason);
    report(QVTDataReportLeaveRoomKeyEvent::initWithClassStatus(info_.roomStatus()));
    nextState_ = QVTLiveRoomStepLeaveMessageChannel;
    doloop(QVTLiveRoomStepResultContinue, std::nullopt);
}

bool QVTLiveRoom::reconnectMessageChannel() {
    if (nextState_ != QVTLiveRoomStepJoined || !messageChannel_) return false;
    reconnectingMessageChannel_ = true;
    messageChannel_->reconnect();
    return true;
}

void QVTLiveRoom::updateRoomInfo(const QVTRoomInfo& info) {
    info_ = info;
    if (recordingVM_) recordingVM_->setRoomInfo(info);
    if (playingVM_) playingVM_->setInfo(info);
    if (doodleVM_) doodleVM_->setInfo(info);
    if (documentVM_) documentVM_->setInfo(info);
}

void QVTLiveRoom::setConfig(std::shared_ptr<QVTFeatureConfig> config) {
    config_ = std::move(config);
    if (recordingVM_) recordingVM_->setFeatureConfig(config_);
    roomVM_->setFeatureConfig(config_);
    if (documentVM_) documentVM_->setFeatureConfig(config_);
    if (doodleVM_) doodleVM_->setFeatureConfig(config_);
}

// MARK: - Step loop

void QVTLiveRoom::doloop(std::uint64_t result, const std::optional<QVTError>& callbackData) {
    auto keep = shared_from_this();
    for (;;) {
        const std::uint64_t step = nextState_;
        std::uint64_t r;
        switch (step) {
            case QVTLiveRoomStepLoadInfo:
                state_ = step;
                r = doLoadInfo();
                break;
            case QVTLiveRoomStepLoadInfoComplete:
                state_ = step;
                r = doLoadInfoComplete(result, callbackData);
                break;
            case QVTLiveRoomStepJoinMessageChannel:
                state_ = step;
                r = doJoinMessageChannel();
                break;
            case QVTLiveRoomStepJoinMessageChannelComplete:
                state_ = step;
                r = doJoinMessageChannelComplete(result, callbackData);
                break;
            case QVTLiveRoomStepLeaveMessageChannel:
                state_ = step;
                r = doLeaveMessageChannel();
                break;
            case QVTLiveRoomStepLeaveMessageChannelComplete:
                state_ = step;
                r = doLeaveMessageChannelComplete();
                break;
            default:
                // Idle, joined or no such step: nothing to run (the state stays what it was).
                return;
        }
        if (r != QVTLiveRoomStepResultContinue || nextState_ == QVTLiveRoomStepIdle) return;
    }
}

std::uint64_t QVTLiveRoom::doLoadInfo() {
    nextState_ = QVTLiveRoomStepLoadInfoComplete;
    roomVM_->setStatus(QVTRoomStatusLoading);
    report(QVTDataReportLoadInfoKeyEvent::initWithMode(1), true);
    std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
    const std::uint64_t attempt = attempt_;
    Observer<Unit> observer;
    observer.error = [weak, attempt](const SignalError&) {
        auto room = weak.lock();
        if (room && room->isCurrent(attempt)) room->doloop(QVTLiveRoomStepResultFailed, std::nullopt);
    };
    observer.completed = [weak, attempt] {
        auto room = weak.lock();
        if (room && room->isCurrent(attempt)) room->doloop(QVTLiveRoomStepResultContinue, std::nullopt);
    };
    loadInfoDisposable_ = merge<Unit>({fetchUserInfo(), fetchClassInfo(), fetchIMInfo()}).subscribe(std::move(observer));
    // After subscribing: an answer that comes back at once must not find the step still marked running.
    if (nextState_ == QVTLiveRoomStepLoadInfoComplete && state_ == QVTLiveRoomStepLoadInfo)
        loadingVM_->setCurrentStep(QVTLoadingStepLoadInfo, QVTLoadingResultRunning);
    return QVTLiveRoomStepResultWait;
}

std::uint64_t QVTLiveRoom::doLoadInfoComplete(std::uint64_t result, const std::optional<QVTError>&) {
    const bool ok = result == QVTLiveRoomStepResultContinue;
    report(QVTDataReportLoadInfoRetKeyEvent::initWithMode(1, ok ? 0 : (error_ ? error_->code() : 0)));
    nextState_ = ok ? QVTLiveRoomStepJoinMessageChannel : QVTLiveRoomStepIdle;
    if (!ok) {
        loadingVM_->setCurrentStep(QVTLoadingStepLoadInfo, QVTLoadingResultFailed);
        tellJoined(error_);
        report(QVTDataReportJoinRoomRetKeyEvent::initWithStatus(1001));
        return QVTLiveRoomStepResultFailed;
    }
    if (recordingVM_) recordingVM_->setReportInfoVM(reportInfoVM_);
    if (playingVM_) playingVM_->setReportInfoVM(reportInfoVM_);
    if (doodleVM_) doodleVM_->setReportInfoVM(reportInfoVM_);
    if (documentVM_) documentVM_->setReportInfoVM(reportInfoVM_);
    if (info_.module() & QVTRoomModuleDoodle) handleDoodleModule();
    if (playback_) {
        if (playbackVM_) playbackVM_->setupPlayback();
    } else {
        if (info_.module() & QVTRoomModuleLiveStream) createLiveStreamModule();
        const auto type = info_.roomType();
        if (type == QVTCoreRoomTypeGroupedClass || type == QVTCoreRoomTypeTwoTeacher) {
            roomVM_->fetchGroupAwardInfo();
        } else {
            roomVM_->fetchAwardInfoWithUid(std::string("all"));
            roomVM_->fetchMirrorImg();
        }
    }
    reportDeviceAndMediaInfo();
    loadingVM_->setCurrentStep(QVTLoadingStepLoadInfo, QVTLoadingResultDone);
    return QVTLiveRoomStepResultContinue;
}

std::uint64_t QVTLiveRoom::doJoinMessageChannel() {
    loadingVM_->setCurrentStep(QVTLoadingStepJoinMessageChannel, QVTLoadingResultRunning);
    report(QVTDataReportChannelJoinKeyEvent::initWithMode(1));
    if (!initMessageChannel()) {
        error_ = liveRoomErrorWithCode(QVTLiveRoomErrorInitMessageChannel);
        nextState_ = QVTLiveRoomStepJoinMessageChannelComplete;
        handleJoinMessageChannelComplete(QVTLiveRoomStepResultFailed);
        return QVTLiveRoomStepResultFailed;
    }
    onlineUserVM_->setMessageCenter(messageCenter_);
    nextState_ = QVTLiveRoomStepJoinMessageChannelComplete;
    std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
    const std::uint64_t attempt = attempt_;
    joinMessageChannelDisposable_ = messageChannelDelegate_->signalFor<&QVTMessageChannelDelegate::didJoinRoom>().subscribeNext(
        [weak, attempt](const std::tuple<std::optional<QVTError>>& call) {
            auto room = weak.lock();
            if (!room || !room->isCurrent(attempt)) return;
            const auto& error = std::get<0>(call);
            if (error) {
                room->error_ = error;
                room->doloop(QVTLiveRoomStepResultFailed, error);
            } else {
                room->doloop(QVTLiveRoomStepResultContinue, std::nullopt);
            }
        });
    messageChannel_->joinRoom();
    return QVTLiveRoomStepResultWait;
}

bool QVTLiveRoom::initMessageChannel() {
    if (qvt_isBlankString(messageChannelURL_)) return false;
    auto& factory = registry().channelFactory;
    std::shared_ptr<QVTMessageChannel> channel =
        factory ? factory(messageChannelURL_, info_, user_)
                : QVTMessageChannel::channelWithServer(messageChannelURL_,
                                                       QVTMessageRoomInfo::messageRoomInfoWithRoomInfo(info_),
                                                       QVTMessageUser::messageUserWithUser(user_));
    if (!channel) return false;
    if (messageChannel_) messageChannel_->setDelegate({});
    channelSubscriptions_.dispose();
    channelSubscriptions_ = CompositeDisposable();
    messageChannel_ = std::move(channel);
    messageChannelDelegate_ = std::make_shared<QVTMessageChannelDelegateProxy>();
    if (defaultChatChannel_) defaultChatChannel_->setDelegate({});
    defaultChatChannel_ = QVTChatChannel::channelWithServer(messageChannelURL_, info_, user_);
    if (config_ && config_->isDeri51()) messageChannel_->setExtraJoinRoomInfo({{"conn_origin", "51didu"}});
    messageChannel_->setDelegate(messageChannelDelegate_);
    subscribeChannelEvents();
    if (playback_) {
        messageCenter_ = QVTActionPlaybackMessageCenter::initWithMessageChannel(messageChannel_, messageChannelDelegate_,
                                                                                info_, user_);
    } else {
        messageCenter_ = QVTLiveMessageCenter::initWithMessageChannel(messageChannel_, messageChannelDelegate_, info_,
                                                                      user_, config_ && config_->isDisableBroadcast());
    }
    messageVM_->setUpMessageChannelDelegate(messageChannelDelegate_);
    setupMessageCenter();
    return true;
}

void QVTLiveRoom::subscribeChannelEvents() {
    using D = QVTMessageChannelDelegate;
    std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
    auto live = [weak]() -> std::shared_ptr<QVTLiveRoom> {
        auto room = weak.lock();
        return room && !room->leaving_ ? room : nullptr;
    };
    channelSubscriptions_.add(messageChannelDelegate_->signalFor<&D::disconnected>().subscribeNext(
        [live](const std::tuple<QVTError>& call) {
            auto room = live();
            if (!room) return;
            room->error_ = std::get<0>(call);
            room->report(QVTDataReportChannelDisconnectKeyEvent());
            room->roomVM_->setStatus(QVTRoomStatusDisconnected);
            room->roomVM_->setStatus(QVTRoomStatusReconnecting);
        }));
    channelSubscriptions_.add(
        messageChannelDelegate_->signalFor<&D::reconnected>().subscribeNext([live](const std::tuple<>&) {
            auto room = live();
            if (!room) return;
            room->report(QVTDataReportChannelJoinRetKeyEvent::initWithMode(2, 0));
            room->roomVM_->setStatus(QVTRoomStatusReconnected);
            room->needReportReconnectedFail_ = true;
            room->reconnectingMessageChannel_ = false;
        }));
    channelSubscriptions_.add(messageChannelDelegate_->signalFor<&D::reconnectFailed>().subscribeNext(
        [live](const std::tuple<QVTError>& call) {
            auto room = live();
            if (!room) return;
            const QVTError& error = std::get<0>(call);
            room->error_ = error;
            if (room->needReportReconnectedFail_) {
                room->report(QVTDataReportChannelJoinRetKeyEvent::initWithMode(2, error.code()));
                room->needReportReconnectedFail_ = false;
            }
            room->roomVM_->setStatus(QVTRoomStatusReconnectFailed);
        }));
}

void QVTLiveRoom::setupMessageCenter() {
    const auto& center = messageCenter_;
    roomVM_->setUpMessageCenter(center);
    if (recordingVM_) recordingVM_->setUpMessageCenter(center);
    if (playingVM_) playingVM_->setUpMessageCenter(center);
    if (documentVM_) documentVM_->setUpMessageCenter(center, envType_);
    if (doodleVM_) doodleVM_->setUpMessageCenter(center);
    if (playback_) {
        if (playbackVM_) playbackVM_->setUpMessageCenter(center);
    } else {
        messageVM_->setUpMessageCenter(center);
    }

    std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
    auto on = [weak](auto body) {
        return [weak, body](const auto& value) {
            if (auto room = weak.lock()) body(*room, value);
        };
    };
    channelSubscriptions_.add(center->joinSubject().subscribeNext(
        on([](QVTLiveRoom& room, const QVTLRJoinMessage& m) { room.handleJoinMessage(m); })));
    channelSubscriptions_.add(center->forceExitSubject().subscribeNext(
        on([](QVTLiveRoom& room, const Unit&) { room.leaveInternal(QVTLiveRoomLeaveReasonLoginOtherDevice); })));
    channelSubscriptions_.add(center->streamServiceTypeSubject().subscribeNext(
        on([](QVTLiveRoom& room, const std::string& service) {
            QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "流切换 QVTLiveRoom streamServiceTypeSubject, streamType:{}",
                         service);
            room.changeStreamService();
        })));
    channelSubscriptions_.add(center->reconnectedSubject().subscribeNext(
        on([](QVTLiveRoom& room, const QVTLRReconnectedMessage&) { room.changeStreamService(); })));
    channelSubscriptions_.add(center->changeStreamSubject().subscribeNext(
        on([](QVTLiveRoom& room, const QVTLRChangeStreamMessage& m) { room.handleChangeStreamMessage(m); })));
    channelSubscriptions_.add(center->leaveSubject().subscribeNext(
        on([](QVTLiveRoom& room, const QVTLRLeaveMessage& m) { room.handleLeaveMessage(m); })));
    channelSubscriptions_.add(center->teacherConfigSubject().subscribeNext(
        on([](QVTLiveRoom& room, const QVTTeacherConfigMessage& m) {
            const bool allow = m.command && m.command->on != 0;
            room.roomVM_->didLoadTeacherConfigInfo(boost::json::object{{"studentmicallow", allow}});
        })));
}

void QVTLiveRoom::handleJoinMessage(const QVTLRJoinMessage& message) {
    if (info_.roomType() != QVTCoreRoomTypeLargeClass) {
        QVTLRJoinACKMessage ack;
        ack.actorId = user_.uid();
        ack.actorName = user_.name();
        ack.actorType = user_.role();
        ack.roomId = info_.roomUUID();
        ack.version = kQVTLiveRoomJoinVersion;
        if (!info_.groupId().empty()) ack.groupId = info_.groupId();
        if (!info_.grougName().empty()) ack.groupName = info_.grougName();
        std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
        const std::string joiner = message.actorId;
        messageCenter_->sendJoinACKMessage(ack, joiner, [weak, joiner](std::uint64_t, const boost::json::array&) {
            auto room = weak.lock();
            if (!room || !room->recordingVM_) return;
            const auto type = room->info_.roomType();
            if (type == QVTCoreRoomTypeGroupedClass || type == QVTCoreRoomTypeTwoTeacher)
                room->recordingVM_->sendAddStreamMessageTypeNotGroup();
            room->recordingVM_->sendUpdateStreamAudioAndVidoeWithUserId(joiner);
        });
    }
    if (message.actorType == QVTUserRoleTeacher && liveStreamManager_ && state_ == QVTLiveRoomStepJoined) {
        const auto service = QVTLiveCoreUtils::serviceTypeFromStringType(message.streamService);
        if (service != 0 && service != liveStreamManager_->targetLiveStreamType()) changeStreamService();
    }
}

std::uint64_t QVTLiveRoom::doJoinMessageChannelComplete(std::uint64_t result, const std::optional<QVTError>&) {
    QVTLRJoinMessage join;
    join.actorId = user_.uid();
    join.actorName = user_.name();
    join.actorType = user_.role();
    join.roomId = info_.roomUUID();
    join.appId = info_.appID();
    join.version = kQVTLiveRoomJoinVersion;
    if (info_.roomType() == QVTCoreRoomTypeLargeClass && classConfig_) join.largeclasssdk = classConfig_->lianMaiStreamServiceNew;
    if (!info_.groupId().empty()) join.groupId = info_.groupId();
    if (!info_.grougName().empty()) join.groupName = info_.grougName();
    if (messageCenter_) {
        if (!info_.groupUsersUid().empty()) {
            std::string to;
            for (const auto& id : info_.groupUsersUid()) to += (to.empty() ? "" : ",") + id;
            join.api = kQVTLiveRoomStreamMessageGroupJoin;
            messageCenter_->sendJoinMessage(join, to, nullptr);
        }
        join.api = kQVTLiveRoomStreamMessageJoin;
        messageCenter_->broadcastJoinMessage(join, nullptr);
    }

    const bool ok = result == QVTLiveRoomStepResultContinue;
    std::uint64_t r;
    if (ok) {
        state_ = nextState_ = QVTLiveRoomStepJoined;
        startNetDelayReport();
        r = QVTLiveRoomStepResultWait;
    } else {
        state_ = nextState_ = QVTLiveRoomStepIdle;
        r = result;
    }
    handleJoinMessageChannelComplete(result);
    return r;
}

void QVTLiveRoom::handleJoinMessageChannelComplete(std::uint64_t result) {
    const bool ok = result == QVTLiveRoomStepResultContinue;
    if (ok) {
        loadingVM_->setCurrentStep(QVTLoadingStepJoinMessageChannel, QVTLoadingResultDone);
        roomVM_->setStatus(QVTRoomStatusJoined);
    } else {
        loadingVM_->setCurrentStep(QVTLoadingStepJoinMessageChannel, QVTLoadingResultFailed);
    }
    report(QVTDataReportChannelJoinRetKeyEvent::initWithMode(1, ok ? 0 : (error_ ? error_->code() : 0)));
    tellJoined(ok ? std::nullopt : error_);
    report(QVTDataReportJoinRoomRetKeyEvent::initWithStatus(ok ? 0 : 1001));
    inRoom_ = true;
}

void QVTLiveRoom::tellJoined(const std::optional<QVTError>& error) {
    auto d = delegate_.lock();
    if (!d) return;
    d->roomDidJoin(error);
    if (documentVM_) documentVM_->roomDidJoin(error);
}

std::uint64_t QVTLiveRoom::doLeaveMessageChannel() {
    nextState_ = QVTLiveRoomStepLeaveMessageChannelComplete;
    QVTLRLeaveMessage leaveMessage;
    leaveMessage.actorId = user_.uid();
    leaveMessage.actorType = user_.role();
    leaveMessage.roomId = info_.roomUUID();
    if (messageCenter_ && !loginOtherDevice_) messageCenter_->broadcastLeaveMessage(leaveMessage, nullptr);
    if (messageChannel_) {
        std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
        leaveMessageChannelDisposable_ =
            messageChannelDelegate_->signalFor<&QVTMessageChannelDelegate::didLeaveRoom>().subscribeNext(
                [weak](const std::tuple<>&) {
                    if (auto room = weak.lock()) room->doloop(QVTLiveRoomStepResultContinue, std::nullopt);
                });
        messageChannel_->leaveRoom();
    } else {
        doloop(QVTLiveRoomStepResultContinue, std::nullopt);
    }
    return QVTLiveRoomStepResultWait;
}

std::uint64_t QVTLiveRoom::doLeaveMessageChannelComplete() {
    state_ = QVTLiveRoomStepLeaveMessageChannelComplete;
    nextState_ = QVTLiveRoomStepIdle;
    leaveMessageChannelDisposable_.dispose();
    if (auto d = delegate_.lock()) d->roomDidLeave();
    report(QVTDataReportChannelLeaveKeyEvent());
    inRoom_ = false;
    leaveRoomComplete();
    return QVTLiveRoomStepResultContinue;
}

// MARK: - Attempts, network and reports

void QVTLiveRoom::endAttempt() {
    ++attempt_;
    loadInfoDisposable_.dispose();
    joinMessageChannelDisposable_.dispose();
    refetchDisposable_.dispose();
    for (auto& task : attemptTasks_) task->cancel();
    attemptTasks_.clear();
    if (netDelayTimer_) netDelayTimer_->invalidate();
    netDelayTimer_.reset();
}

void QVTLiveRoom::networkReachabilityChanged(std::int64_t oldValue, std::int64_t newValue) {
    if (oldValue != 0 || newValue == 0 || leaving_) return;
    if (nextState_ < QVTLiveRoomStepLoadInfo || nextState_ > QVTLiveRoomStepJoinMessageChannelComplete) return;
    QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "QVTLiveRoom network back during join, joining again");
    endAttempt();
    // The abandoned attempt's channel goes with it; the new attempt makes its own.
    channelSubscriptions_.dispose();
    if (messageChannel_) {
        messageChannel_->setDelegate({});
        messageChannel_.reset();
    }
    inRoom_ = false;
    state_ = QVTLiveRoomStepIdle;
    nextState_ = QVTLiveRoomStepIdle;
    join();
}

void QVTLiveRoom::startNetDelayReport() {
    if (netDelayTimer_) netDelayTimer_->invalidate();
    std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
    // On the main queue, like every other reader of the channel.
    netDelayTimer_ = Timer::scheduled(kNetDelayReportInterval, true, [weak](Timer&) {
        auto room = weak.lock();
        if (!room || room->reconnectingMessageChannel_ || !room->messageChannel_) return;
        const auto sample = room->messageChannel_->getLastDurationNetDelayMessage();
        const auto delay = QVTDataReportNetDelay::initWithChannelDelayAvg(
            sample.avgNetDelay, sample.maxNetDelay, QVTLiveCoreUtils::getCurrentSystemCPUUsage(),
            static_cast<double>(QVTLiveCoreUtils::getCurrentSystemMemoryUsage()),
            room->classConfig_ ? QVTLiveCoreUtils::serviceTypeFromStringType(room->classConfig_->streamService) : 0);
        if (room->reportInfoVM_) room->reportInfoVM_->reportNetDelay(delay);
    });
}

void QVTLiveRoom::reportDeviceAndMediaInfo() {
    if (!reportInfoVM_) return;
    const auto net = QVTLiveCoreUtils::reachabilityStatusFromNetStatus(
        QVTNetService::sharedInstance()->reachabilityStatusProperty().get());
    reportInfoVM_->reportDeviceInfo(QVTDataReportDeviceInfo{std::to_string(net)});
    QVTDataReportMediaInfo media;
    media.deviceType = QVTLiveCoreUtils::getCurrentDeviceType();
    media.netStatus = net;
    media.sdkType = classConfig_ ? QVTLiveCoreUtils::serviceTypeFromStringType(classConfig_->streamService) : 0;
    media.netDesc = std::to_string(net);
    reportInfoVM_->reportMediaInfo(media);
}

void QVTLiveRoom::uploadLogs() {
    QVTDataReportFileVM::dataReportFileVMWithRoomInfo(info_, user_, envType_)->reportAllLogsToOss();
}

void QVTLiveRoom::report(QVTDataReportKeyEvent event, bool cacheWhenNoReport) {
    if (reportInfoVM_) {
        keyEvents_->sendNext(event);
        reportInfoVM_->reportKeyEvent(event);
    } else if (cacheWhenNoReport) {
        reportInfoCaches_.push_back(std::move(event));
    }
}

void QVTLiveRoom::setupDataReport() {
    // One report view model per room: later class answers only refresh its address.
    if (reportInfoVM_) return applyReportAddress();
    auto base = QVTDataReportBaseInfo::initWithRoomInfo(info_, user_, config_);
    base.instid = info_.innerInstId();
    reportInfoVM_ = QVTDataReportInfoVM::initWith(std::move(base), std::string(kQVTDataReportServerHost[envType_]));
    applyReportAddress();
    auto cached = std::move(reportInfoCaches_);
    reportInfoCaches_.clear();
    for (auto& event : cached) report(std::move(event));
}

void QVTLiveRoom::applyReportAddress() {
    // Both answers may come in either order: the user configuration's address wins once it is there.
    if (!reportInfoVM_) return;
    if (userConfig_ && !qvt_isBlankString(userConfig_->reportServerUrl)) {
        reportBaseUrl_ = userConfig_->reportServerUrl;
    } else {
        reportBaseUrl_ = std::string(kQVTDataReportServerHost[envType_]);
    }
    reportInfoVM_->setBaseReportUrl(*reportBaseUrl_);
}

}  // namespace qvt
