#include "LiveCore/Component/Room/QVTLiveRoom.h"

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoomError.h"
#include "LiveCore/Component/Room/QVTLiveRoomMessageChannel.h"
#include "LiveCore/ViewModel/Loading/QVTLoadingVM.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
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
    QVTLiveRoomChannelFactory channelFactory;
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

// The control channel's delegate for one channel of one room. Events of a channel the room has
// dropped are ignored.
class QVTLiveRoom::ChannelListener final : public QVTLiveRoomChannelDelegate {
public:
    explicit ChannelListener(std::weak_ptr<QVTLiveRoom> room) : room_(std::move(room)) {}

    bool joinListening = false;
    bool leaveListening = false;

    void didJoinRoom(const std::optional<QVTError>& error) override {
        auto room = current();
        if (!room || !joinListening) return;
        if (error) {
            room->error_ = error;
            room->doloop(QVTLiveRoomStepResultFailed, error);
        } else {
            room->doloop(QVTLiveRoomStepResultContinue, std::nullopt);
        }
    }
    void didLeaveRoom() override {
        auto room = current();
        if (!room || !leaveListening) return;
        room->doloop(QVTLiveRoomStepResultContinue, std::nullopt);
    }
    void disconnected(const QVTError& error) override {
        auto room = current();
        if (!room || room->leaving_) return;
        room->error_ = error;
        room->report({"channel_disconnect"});
        room->roomVM_->setStatus(QVTRoomStatusDisconnected);
        room->roomVM_->setStatus(QVTRoomStatusReconnecting);
    }
    void reconnected() override {
        auto room = current();
        if (!room || room->leaving_) return;
        room->report({"channel_join_ret", 2, 0});
        room->roomVM_->setStatus(QVTRoomStatusReconnected);
        room->needReportReconnectedFail_ = true;
        room->reconnectingMessageChannel_ = false;
        // The class may have moved while the channel was away: read its information again.
        room->refetchDisposable_.dispose();
        room->refetchDisposable_ = room->fetchClassInfo().subscribe({});
    }
    void reconnectFailed(const QVTError& error) override {
        auto room = current();
        if (!room || room->leaving_) return;
        room->error_ = error;
        if (room->needReportReconnectedFail_) {
            room->report({"channel_join_ret", 2, error.code()});
            room->needReportReconnectedFail_ = false;
        }
        room->roomVM_->setStatus(QVTRoomStatusReconnectFailed);
    }

private:
    std::shared_ptr<QVTLiveRoom> current() const {
        auto room = room_.lock();
        if (!room || room->channelListener_.get() != this) return nullptr;
        return room;
    }
    std::weak_ptr<QVTLiveRoom> room_;
};

// MARK: - Class operations

void QVTLiveRoom::createRoomWithInfo(const QVTRoomInfo& info, const QVTUser& user, Completion completion) {
    QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "QVTLiveCore version {}", getSDKVersion());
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

void QVTLiveRoom::setMessageChannelFactory(QVTLiveRoomChannelFactory factory) {
    registry().channelFactory = std::move(factory);
}

// MARK: - Life

QVTLiveRoom::QVTLiveRoom(const QVTRoomInfo& info, const QVTUser& user)
    : info_(info), user_(user), keyEvents_(std::make_shared<Subject<QVTLiveRoomKeyEvent>>()) {}

void QVTLiveRoom::setUp() {
    std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
    loadingVM_ = std::make_shared<QVTLoadingVM>();
    onlineUserVM_ = QVTOnlineUsersVM::initWithLiveRoom(shared_from_this());
    roomVM_ = QVTRoomVM::initWithRoom(shared_from_this());
    roomVM_->setRoomType(info_.roomType());
    playback_ = info_.roomStatus() == QVTClassStatusEnded;

    observers_.add(QVTNetService::sharedInstance()->reachabilityStatusProperty().changes().subscribeNext(
        [weak](const PropertyChange<std::int64_t>& change) {
            if (auto room = weak.lock()) room->networkReachabilityChanged(change.oldValue, change.newValue);
        }));
    observers_.add(NotificationCenter::defaultCenter().addObserverForName(
        std::string(UIApplicationDidEnterBackgroundNotification), nullptr, [weak](const Notification&) {
            auto room = weak.lock();
            if (!room) return;
            room->report({"app_background", 0, static_cast<std::int64_t>(room->roomVM_->classStatus())});
        }));
    QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "QVTLiveRoom created {}", info_.description());
}

QVTLiveRoom::~QVTLiveRoom() {
    observers_.dispose();
    loadInfoDisposable_.dispose();
    joinMessageChannelDisposable_.dispose();
    refetchDisposable_.dispose();
    for (auto& task : attemptTasks_) task->cancel();
    if (netDelayTimer_) netDelayTimer_->invalidate();
    if (messageChannel_) messageChannel_->setDelegate({});
    keyEvents_->sendCompleted();
    QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "QVTLiveRoom dealloc");
    onRoomDestroyed(this);
}

// MARK: - Join and leave

bool QVTLiveRoom::join() {
    if (inRoom_ || state_ != QVTLiveRoomStepIdle || leaving_) {
        error_ = liveRoomErrorWithCode(QVTLiveRoomErrorStateMismatch);
        return false;
    }
    ++attempt_;
    nextState_ = QVTLiveRoomStepLoadInfo;
    doloop(QVTLiveRoomStepResultContinue, std::nullopt);
    report({"join", 0, static_cast<std::int64_t>(info_.roomStatus())}, true);
    return true;
}

bool QVTLiveRoom::leave() {
    if (inRoom_ && state_ == QVTLiveRoomStepJoined) {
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
    if (reason == QVTLiveRoomLeaveReasonLoginOtherDevice) loginOtherDevice_ = true;
    if (auto d = delegate_.lock()) d->roomWillLeave(reason);
    report({"leave", 0, static_cast<std::int64_t>(info_.roomStatus())});
    nextState_ = QVTLiveRoomStepLeaveMessageChannel;
    doloop(QVTLiveRoomStepResultContinue, std::nullopt);
}

bool QVTLiveRoom::reconnectMessageChannel() {
    if (nextState_ != QVTLiveRoomStepJoined || !messageChannel_) return false;
    reconnectingMessageChannel_ = true;
    messageChannel_->reconnect();
    return true;
}

void QVTLiveRoom::updateRoomInfo(const QVTRoomInfo& info) { info_ = info; }

void QVTLiveRoom::setConfig(std::shared_ptr<QVTFeatureConfig> config) {
    config_ = std::move(config);
    roomVM_->setFeatureConfig(config_);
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
    report({"yunkong_init", 1, 0}, true);
    loadingVM_->setCurrentStep(QVTLoadingStepLoadInfo, QVTLoadingResultRunning);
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
    return QVTLiveRoomStepResultWait;
}

std::uint64_t QVTLiveRoom::doLoadInfoComplete(std::uint64_t result, const std::optional<QVTError>&) {
    const bool ok = result == QVTLiveRoomStepResultContinue;
    report({"yunkong_init_ret", 1, ok ? 0 : (error_ ? error_->code() : 0)});
    nextState_ = ok ? QVTLiveRoomStepJoinMessageChannel : QVTLiveRoomStepIdle;
    if (!ok) {
        loadingVM_->setCurrentStep(QVTLoadingStepLoadInfo, QVTLoadingResultFailed);
        if (auto d = delegate_.lock()) d->roomDidJoin(error_);
        report({"join_ret", 0, 1001});
        return QVTLiveRoomStepResultFailed;
    }
    loadingVM_->setCurrentStep(QVTLoadingStepLoadInfo, QVTLoadingResultDone);
    return QVTLiveRoomStepResultContinue;
}

std::uint64_t QVTLiveRoom::doJoinMessageChannel() {
    loadingVM_->setCurrentStep(QVTLoadingStepJoinMessageChannel, QVTLoadingResultRunning);
    report({"channel_join", 1, 0});
    if (!initMessageChannel()) {
        error_ = liveRoomErrorWithCode(QVTLiveRoomErrorInitMessageChannel);
        nextState_ = QVTLiveRoomStepJoinMessageChannelComplete;
        handleJoinMessageChannelComplete(QVTLiveRoomStepResultFailed);
        return QVTLiveRoomStepResultFailed;
    }
    nextState_ = QVTLiveRoomStepJoinMessageChannelComplete;
    channelListener_->joinListening = true;
    messageChannel_->joinRoom();
    return QVTLiveRoomStepResultWait;
}

bool QVTLiveRoom::initMessageChannel() {
    if (qvt_isBlankString(messageChannelURL_)) return false;
    auto& factory = registry().channelFactory;
    std::shared_ptr<QVTLiveRoomChannel> channel = factory ? factory(messageChannelURL_, info_, user_)
                                                          : QVTLiveRoomMessageChannel::channelWithServer(
                                                                messageChannelURL_, info_, user_);
    if (!channel) return false;
    if (messageChannel_) messageChannel_->setDelegate({});
    messageChannel_ = std::move(channel);
    channelListener_ = std::make_shared<ChannelListener>(weak_from_this());
    if (config_ && config_->isDeri51()) messageChannel_->setExtraJoinRoomInfo({{"conn_origin", "51didu"}});
    messageChannel_->setDelegate(channelListener_);
    return true;
}

std::uint64_t QVTLiveRoom::doJoinMessageChannelComplete(std::uint64_t result, const std::optional<QVTError>&) {
    channelListener_->joinListening = false;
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
    if (!info_.groupUsersUid().empty()) {
        std::string to;
        for (const auto& id : info_.groupUsersUid()) to += (to.empty() ? "" : ",") + id;
        join.api = kQVTLiveRoomStreamMessageGroupJoin;
        messageChannel_->sendJoinMessage(join, to);
    }
    join.api = kQVTLiveRoomStreamMessageJoin;
    messageChannel_->broadcastJoinMessage(join);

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
        report({"channel_join_ret", 1, 0});
    } else {
        loadingVM_->setCurrentStep(QVTLoadingStepJoinMessageChannel, QVTLoadingResultFailed);
        report({"channel_join_ret", 1, error_ ? error_->code() : 0});
    }
    if (auto d = delegate_.lock()) d->roomDidJoin(ok ? std::nullopt : error_);
    report({"join_ret", 0, ok ? 0 : 1001});
    inRoom_ = true;
}

std::uint64_t QVTLiveRoom::doLeaveMessageChannel() {
    nextState_ = QVTLiveRoomStepLeaveMessageChannelComplete;
    QVTLRLeaveMessage leaveMessage;
    leaveMessage.actorId = user_.uid();
    leaveMessage.actorType = user_.role();
    leaveMessage.roomId = info_.roomUUID();
    if (messageChannel_) {
        if (!loginOtherDevice_) messageChannel_->broadcastLeaveMessage(leaveMessage);
        channelListener_->leaveListening = true;
        messageChannel_->leaveRoom();
    } else {
        doloop(QVTLiveRoomStepResultContinue, std::nullopt);
    }
    return QVTLiveRoomStepResultWait;
}

std::uint64_t QVTLiveRoom::doLeaveMessageChannelComplete() {
    state_ = QVTLiveRoomStepLeaveMessageChannelComplete;
    nextState_ = QVTLiveRoomStepIdle;
    if (channelListener_) channelListener_->leaveListening = false;
    if (auto d = delegate_.lock()) d->roomDidLeave();
    report({"channel_leave"});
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
    if (channelListener_) channelListener_->joinListening = false;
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
    if (messageChannel_) {
        messageChannel_->setDelegate({});
        messageChannel_.reset();
        channelListener_.reset();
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
        QVTLiveRoomKeyEvent event{"netDelay"};
        event.average = sample.average;
        event.maximum = sample.maximum;
        room->report(event);
    });
}

void QVTLiveRoom::report(QVTLiveRoomKeyEvent event, bool cacheWhenNoReport) {
    if (reportBaseUrl_) {
        keyEvents_->sendNext(event);
    } else if (cacheWhenNoReport) {
        reportInfoCaches_.push_back(std::move(event));
    }
}

void QVTLiveRoom::setupDataReport() {
    // One report view model per room: later class answers only refresh its address.
    const bool first = !reportBaseUrl_;
    applyReportAddress();
    if (!first) return;
    auto cached = std::move(reportInfoCaches_);
    reportInfoCaches_.clear();
    for (const auto& event : cached) keyEvents_->sendNext(event);
}

void QVTLiveRoom::applyReportAddress() {
    if (!classConfig_) return;
    if (userConfig_ && !qvt_isBlankString(userConfig_->reportServerUrl)) {
        reportBaseUrl_ = userConfig_->reportServerUrl;
    } else {
        reportBaseUrl_ = kQVTDataReportServerHost[envType_];
    }
}

}  // namespace qvt
