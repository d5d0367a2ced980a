/*
 * Creates, joins, leaves and tears down a class room while letting one room live at a time. A
 * creation request is served at once when the registry's weak pointer finds no living room;
 * otherwise it is parked, and either the old room's destructor or a timer brings it to
 * serveParked. Joining and leaving check the state here and pass the work to QVTLiveRoomSteps.
 * Setters pass new room information and configuration on to the view models that exist. The
 * registry is shared by the whole process without a lock, so everything must run on the main
 * queue.
 */
#include "LiveCore/Component/Room/QVTLiveRoom.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/HTTP/HTTPTypes.h"
#include "Base/HTTP/QVTHttpDNS.h"
#include "Base/HTTP/ServiceAddress.h"
#include "Base/HTTP/URLSession.h"
#include "Base/Logging/Log.h"
#include "ChatChannelSDK/QVTChatChannel.h"
#include "LiveCore/Component/Report/PZWLMonitor.h"
#include "LiveCore/Component/Room/QVTLiveRoomError.h"
#include "LiveCore/Component/Room/QVTLiveRoomParts.h"
#include "LiveCore/Component/Room/QVTLiveRoomReporting.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueueCheck.h"

namespace qvt {

namespace {

constexpr TimeInterval kParkedRequestTimeout = 15;

// Owns copies of all the arguments, since the caller's references may be gone by the time the
// request is served.
struct ParkedRequest {
    QVTRoomInfo info;
    QVTUser user;
    QVTLiveServices services;
    QVTLiveRoom::Completion completion;
    // Tells this request from one it replaced, so that an earlier request's time-out cannot end
    // it.
    std::uint64_t ticket = 0;
};

// The one-room-at-a-time rule is process-wide by its nature. Main thread only.
struct RoomRegistry {
    // Weak, so that the registry never keeps a room alive and thereby blocks the next one.
    std::weak_ptr<QVTLiveRoom> currentRoom;
    std::optional<ParkedRequest> parked;
    // The last ticket given out; it is raised before use, so real tickets start at 1.
    std::uint64_t nextTicket = 0;
    DelayedCall parkedTimer;
};

RoomRegistry& registry() {
    static RoomRegistry r;
    return r;
}

}  // namespace

// A friend of QVTLiveRoom, which gives it the private constructor; both the direct and the parked
// path make their room here.
class QVTLiveRoomFactory {
public:
    static std::shared_ptr<QVTLiveRoom> make(const QVTRoomInfo& info, const QVTUser& user, QVTLiveServices services) {
        // Plain new, because make_shared cannot reach the private constructor. The assembly runs
        // only once the shared pointer owns the room, as shared_from_this would fail inside the
        // constructor.
        std::shared_ptr<QVTLiveRoom> room(new QVTLiveRoom(info, user, std::move(services)));
        QVTLiveRoomAssembly::build(*room);
        registry().currentRoom = room;
        return room;
    }

    // Serves the parked request, if any, when no room lives any more.
    static void serveParked(bool timedOut, std::uint64_t ticket) {
        auto& r = registry();
        if (!r.parked) return;
        // A time-out counts only for the request it was set for: if ticket 1 was replaced by
        // ticket 2, a late call for 1 does nothing. A call after a room's release ignores the
        // ticket.
        if (timedOut && r.parked->ticket != ticket) return;
        // Moved out of the registry before any completion runs, since a completion may itself ask
        // for a room and park a new request.
        ParkedRequest request = std::move(*r.parked);
        r.parked.reset();
        r.parkedTimer.cancel();
        if (r.currentRoom.lock()) {
            if (!timedOut) {
                // Still alive: keep waiting for its release or the time-out.
                r.parked = std::move(request);
                return;
            }
            QVT_LOG_WARN(request.services.logger, "QVTLiveRoom parked request refused: previous room alive");
            request.completion(nullptr, liveRoomErrorWithCode(QVTLiveRoomErrorPreviousRoomAlive));
            return;
        }
        auto room = make(request.info, request.user, std::move(request.services));
        request.completion(room, std::nullopt);
    }
};

// MARK: - Class operations


void QVTLiveRoom::createRoomWithInfo(const QVTRoomInfo& info, const QVTUser& user, QVTLiveServices services,
                                     Completion completion) {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(services.logger, "QVTLiveCore version {}", getSDKVersion());
    // A base address with a query or fragment would send every request elsewhere: refuse it here,
    // with the reason, instead of failing later with a bare load error.
    for (std::uint64_t env = 0; env < kQVTEnvironmentCount; ++env) {
        // Every environment's host is checked, not just the current one, because setEnvType can
        // choose another after the room is made.
        if (auto why = ServiceAddress::problemWithBase(services.endpoints.apiHost(env))) {
            QVT_LOG_ERROR(services.logger, "QVTLiveRoom not created: {}", *why);
            if (completion)
                completion(nullptr, liveRoomErrorWithCode(QVTLiveRoomErrorLoadUserInfo)
                                        .withUnderlyingError(makeURLError(kQVTURLRequestSerializationErrorDomain,
                                                                          URLErrorBadURL, *why)));
            return;
        }
    }
    auto& r = registry();
    // The lock succeeds as long as anyone still owns the old room, even if it has already left its
    // class.
    if (r.currentRoom.lock()) {
        if (r.parked) {
            // Every request is answered once: the one replaced hears why.
            auto replaced = std::move(r.parked->completion);
            r.parked.reset();
            replaced(nullptr, liveRoomErrorWithCode(QVTLiveRoomErrorSuperseded));
        }
        const std::uint64_t ticket = ++r.nextTicket;
        // Copied first, because services is moved into the parked request before the timer is set.
        auto clock = services.clock;
        auto executor = services.mainExecutor;
        r.parked = ParkedRequest{info, user, std::move(services), std::move(completion), ticket};
        r.parkedTimer.cancel();
        // Each parked request gets its own full wait: one parked at 0 s and replaced at 10 s gives
        // the new one until 25 s.
        r.parkedTimer = dispatchAfterOn(
            std::move(clock), kParkedRequestTimeout, [ticket] { QVTLiveRoomFactory::serveParked(true, ticket); },
            std::move(executor));
        return;
    }
    // Made and answered before this call returns. The registry holds the room only weakly, so the
    // completion's receiver has to keep it.
    auto room = QVTLiveRoomFactory::make(info, user, std::move(services));
    if (completion) completion(room, std::nullopt);
}

void QVTLiveRoom::onRoomDestroyed(const QVTLiveRoom*) {
    // Not from inside the going room's destructor: the new room is made on the next turn of the
    // parked request's own queue.
    const auto& parked = registry().parked;
    // With nobody waiting there is nothing to do; the registry's weak pointer expires by itself.
    if (!parked) return;
    parked->services.mainExecutor->post([] { QVTLiveRoomFactory::serveParked(false, 0); });
}

std::string QVTLiveRoom::getSDKVersion() { return QVTLiveCoreUtils::getSDKVersion(); }

// MARK: - Life

QVTLiveRoom::QVTLiveRoom(const QVTRoomInfo& info, const QVTUser& user, QVTLiveServices services)
    : services_(std::move(services)),
      reporting_(std::make_unique<QVTLiveRoomReporting>(services_.mainExecutor, services_.clock,
                                                        PZWLMonitor::uiLogSink(services_.uiLogs),
                                                        services_.mainQueueWatch)),
      info_(info),
      user_(user) {}

// Subscriptions and requests end first, so that nothing calls into a room half taken down. The
// channels and the stream manager are shared and may outlive the room, so their delegates are
// cleared. The parked request is woken last.
QVTLiveRoom::~QVTLiveRoom() {
    observers_.dispose();
    channelSubscriptions_.dispose();
    loadInfoDisposable_.dispose();
    joinMessageChannelDisposable_.dispose();
    leaveMessageChannelDisposable_.dispose();
    refetchDisposable_.dispose();
    for (auto& task : attemptTasks_) task->cancel();
    reporting_.reset();
    if (messageChannel_) messageChannel_->setDelegate({});
    if (defaultChatChannel_) defaultChatChannel_->setDelegate({});
    if (liveStreamManager_) liveStreamManager_->setDelegate({});
    QVT_LOG_INFO(services_.logger, "QVTLiveRoom dealloc");
    onRoomDestroyed(this);
}

// MARK: - Join and leave

bool QVTLiveRoom::join() {
    QVT_ASSERT_MAIN_QUEUE();
    // A new join needs a room that is out of the class, idle and not still leaving. A refusal
    // leaves its reason in error().
    if (inRoom() || flow_.state() != QVTLiveRoomStep::Idle || flow_.leaving()) {
        error_ = liveRoomErrorWithCode(QVTLiveRoomErrorStateMismatch);
        return false;
    }
    // True means only that the join has begun; the steps carry it on from here.
    QVTLiveRoomSteps::feed(*this, {QVTLiveRoomJoinEvent::Kind::JoinAsked});
    return true;
}

bool QVTLiveRoom::leave() {
    QVT_ASSERT_MAIN_QUEUE();
    if (inRoom() && flow_.state() == QVTLiveRoomStep::Joined) {
        // Held until the leave completes, so the owner may drop the room at once.
        retainSelf_ = shared_from_this();
        // Goes on after this returns, with retainSelf_ keeping the room alive meanwhile.
        QVTLiveRoomSteps::leave(*this, QVTLiveRoomLeaveReasonUser);
        return true;
    }
    // Reached in every state but joined. The steps still run, so false does not mean nothing
    // happened: a join in progress is abandoned.
    QVTLiveRoomSteps::leave(*this, QVTLiveRoomLeaveReasonUser);
    // Set after the steps, so the caller finds this error whatever they stored.
    error_ = liveRoomErrorWithCode(QVTLiveRoomErrorStateMismatch);
    return false;
}

bool QVTLiveRoom::reconnectMessageChannel() {
    QVT_ASSERT_MAIN_QUEUE();
    // Looks at the step the flow is heading for, so a room that is leaving is refused even if its
    // channel still exists.
    if (flow_.nextState() != QVTLiveRoomStep::Joined || !messageChannel_) return false;
    // Raised before the call, so that a callback made from within reconnect already sees it.
    reconnectingMessageChannel_ = true;
    messageChannel_->reconnect();
    return true;
}

void QVTLiveRoom::updateRoomInfo(const QVTRoomInfo& info) {
    QVT_ASSERT_MAIN_QUEUE();
    info_ = info;
    // These view models depend on the room's module bits, so each may be absent.
    if (recordingVM_) recordingVM_->setRoomInfo(info);
    if (playingVM_) playingVM_->setInfo(info);
    if (doodleVM_) doodleVM_->setInfo(info);
    if (documentVM_) documentVM_->setInfo(info);
}

void QVTLiveRoom::setConfig(std::shared_ptr<QVTFeatureConfig> config) {
    QVT_ASSERT_MAIN_QUEUE();
    config_ = std::move(config);
    if (recordingVM_) recordingVM_->setFeatureConfig(config_);
    // Used without a check, unlike the others: the assembly must have made roomVM_ before a
    // configuration is set.
    roomVM_->setFeatureConfig(config_);
    if (documentVM_) documentVM_->setFeatureConfig(config_);
    if (doodleVM_) doodleVM_->setFeatureConfig(config_);
}

// Valid until the destructor resets reporting_; the returned reference must not be kept beyond the
// room.
const std::shared_ptr<QVTDataReportInfoVM>& QVTLiveRoom::reportInfoVM() const { return reporting_->reportInfoVM(); }

Signal<QVTDataReportKeyEvent> QVTLiveRoom::keyEvents() const { return reporting_->keyEvents(); }

void QVTLiveRoom::listSmallClassGroups(GroupListCompletion completion) {
    // Asks with the room's own user, environment and services, so the answer matches the class
    // this room is for.
    listSmallClassGroupWithRoomId(info_.roomID(), user_, envType_, services_, std::move(completion));
}

}  // namespace qvt
