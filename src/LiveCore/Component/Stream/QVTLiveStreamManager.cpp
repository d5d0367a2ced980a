/*
 * Keeps a class's audio and video on one media back-end at a time and replaces that back-end when
 * the line changes, a device fails or the channel is lost. joinChannel makes the back-end through
 * the factory and wires its events, by way of two hubs, to the handle methods, which decide the
 * next step. A switch runs as leave, drop, delayed join: the caller sets needSwitchStreamService_
 * and switchJoinDelay_, doChangeLiveStream leaves, and handleLeave drops the back-end and
 * schedules the join. leaving_ holds off rejoining until the next joinChannel with valid
 * arguments. State is touched on the main queue without locks.
 */
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Model/StreamMessage.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamEventHub.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "LiveCore/ViewModel/Stream/QVTStreamReports.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <algorithm>

namespace qvt {

namespace {

constexpr std::string_view kManagerErrorTexts[] = {"加入channel参数错误,检查channel或者userId是否为空",
                                                   "已经在channel中，请先离开频道", "未知错误"};
constexpr QVTErrorCategory kManagerErrors{QVTErrorDomain::LiveStreamManager, kManagerErrorTexts};

// Compared with roomType(), which gives 0 once the room view model is gone, so a room that has
// ended does not count as a large class.
constexpr std::uint64_t kLargeClass = 5;

// Zero is refused as well; changeLiveStreamType uses it to report that there was no back-end
// before the change.
bool knownLine(std::uint64_t type) { return type >= 1 && type <= 3; }

// A device failure that rejoining cannot cure: the system does not let the app use the device.
bool isPermissionFailure(std::int64_t kind, const QVTLiveDevice& device) {
    // Only the camera and the microphone have a system permission to ask about. A failure of
    // another kind counts as one that rejoining may cure.
    if (kind != QVTLiveStreamDeviceKindCamera && kind != QVTLiveStreamDeviceKindMicrophone) return false;
    const auto media = kind == QVTLiveStreamDeviceKindCamera ? AVMediaType::Video : AVMediaType::Audio;
    // The answer comes from the permission as it is now, not from the error: a camera that fails
    // while the app is authorized gives false and so leads to a rejoin.
    return !device.authorized(media);
}

}  // namespace

// Finds the user a stream belongs to. Exactly two parts with the second "1" or "4" give the first
// part, so "1001_1" gives "1001"; other forms, such as "1001_2" or an id with three parts, are
// left to QVTStreamIdSender. A blank id gives an empty owner, which handleSideInfo cannot match
// because it refuses a blank teacher first.
std::string QVTLiveStreamManager::streamOwner(std::string_view streamId) {
    if (qvt_isBlankString(streamId)) return {};
    const auto parts = qvt_splitString(streamId, '_');
    if (parts.size() == 2 && (parts[1] == "1" || parts[1] == "4")) return parts[0];
    return QVTStreamIdSender(streamId);
}

std::string QVTLiveStreamManager::errorDescriptionWithCode(std::int64_t code) {
    return std::string(kManagerErrors.errorDescription(code));
}

QVTError QVTLiveStreamManager::liveStreamErrorWithCode(std::int64_t code) { return kManagerErrors.errorWithCode(code); }

// Creates the manager under a shared_ptr, which the handlers need because they call weak_from_this
// and shared_from_this. The services are filled in after construction, so the constructor must not
// use the logger, clock, executor, factory or device.
std::shared_ptr<QVTLiveStreamManager> QVTLiveStreamManager::initWithLiveStreamType(
    std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> streamConfig,
    std::shared_ptr<QVTClassCloudConfig> classConfig, const std::shared_ptr<QVTRecordingVM>& recordingVM,
    const std::shared_ptr<QVTPlayingVM>& playingVM, const std::shared_ptr<QVTRoomVM>& roomVM,
    const std::shared_ptr<QVTDocumentVM>& documentVM, std::shared_ptr<QVTDataReportInfoVM> reportInfoVM,
    const QVTLiveServices& services) {
    auto manager = std::make_shared<QVTLiveStreamManager>(Token{}, type, std::move(streamConfig),
                                                          std::move(classConfig), recordingVM, playingVM, roomVM,
                                                          documentVM, std::move(reportInfoVM));
    manager->factory_ = services.liveStreamFactory;
    manager->logger_ = services.logger;
    manager->clock_ = services.clock;
    manager->mainExecutor_ = services.mainExecutor;
    manager->device_ = services.device;
    return manager;
}

// The view models are held weakly and locked at each use, so the manager does not prolong their
// lives and each use must cope with one that is gone.
QVTLiveStreamManager::QVTLiveStreamManager(Token, std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> streamConfig,
                                           std::shared_ptr<QVTClassCloudConfig> classConfig,
                                           const std::shared_ptr<QVTRecordingVM>& recordingVM,
                                           const std::shared_ptr<QVTPlayingVM>& playingVM,
                                           const std::shared_ptr<QVTRoomVM>& roomVM,
                                           const std::shared_ptr<QVTDocumentVM>& documentVM,
                                           std::shared_ptr<QVTDataReportInfoVM> reportInfoVM)
    : targetLiveStreamType_(type),
      streamConfig_(std::move(streamConfig)),
      classConfig_(std::move(classConfig)),
      recordingVM_(recordingVM),
      playingVM_(playingVM),
      roomVM_(roomVM),
      documentVM_(documentVM),
      reportInfoVM_(std::move(reportInfoVM)) {
    // Without report information reporting_ stays null, and the places that report check for that.
    if (reportInfoVM_) reporting_ = QVTDataReportStreamReporting::shared(reportInfoVM_);
}

// The back-end is shared and may outlive the manager, so it is detached from both hubs here. A
// join still waiting on the clock is cancelled.
QVTLiveStreamManager::~QVTLiveStreamManager() {
    pendingJoin_.cancel();
    if (liveStream_) {
        liveStream_->setDelegate({});
        liveStream_->setMediaSideMsgDelegate({});
    }
    QVT_LOG_INFO(logger_, "QVTLiveStreamManager dealloc");
}

// The status lives in the room view model; the manager keeps no copy, and the call does nothing
// once that view model is gone.
void QVTLiveStreamManager::setStatus(std::uint64_t status) {
    QVT_ASSERT_MAIN_QUEUE();
    if (auto roomVM = roomVM_.lock()) roomVM->setLiveStreamStatus(status);
}

void QVTLiveStreamManager::report(const QVTDataReportKeyEvent& event) {
    if (reporting_) reporting_->reportKeyEvent(event);
}

std::uint64_t QVTLiveStreamManager::roomType() const {
    if (auto roomVM = roomVM_.lock()) return roomVM->roomType();
    return 0;
}

// Asks the recording view model first and falls back to the playing one, since either may be gone
// or not know the teacher yet. An empty result means unknown, and handleSideInfo then drops the
// message.
std::string QVTLiveStreamManager::teacherId() const {
    QVT_ASSERT_MAIN_QUEUE();
    if (auto recording = recordingVM_.lock()) {
        if (recording->roomInfo().teacher()) return recording->roomInfo().teacher()->uid();
    }
    if (auto playing = playingVM_.lock()) {
        if (playing->info().teacher()) return playing->info().teacher()->uid();
    }
    return {};
}

// Each call moves the back-off on, so call it once for each join to be scheduled. Starting from -1
// the results are 0, 1, 2, 4 and so on, doubling up to kRejoinMaxDelay. Failed joins, lost
// channels and device failures share this one counter.
TimeInterval QVTLiveStreamManager::nextRejoinInterval() {
    if (reJoinTimeInterval_ < 0) reJoinTimeInterval_ = 0;
    else if (reJoinTimeInterval_ == 0) reJoinTimeInterval_ = 1;
    else reJoinTimeInterval_ = std::min(kRejoinMaxDelay, reJoinTimeInterval_ * 2);
    QVT_LOG_INFO(logger_, "reJoinTimeInterval :{}", static_cast<long>(reJoinTimeInterval_));
    return reJoinTimeInterval_;
}

// Checks the arguments, remembers them for later rejoins and starts the join. An empty result
// means no argument or state error, not that the channel is joined: the outcome of a started join
// arrives in handleJoin. It is also the way back in after a switch or a lost channel, through
// scheduleJoin.
std::optional<QVTError> QVTLiveStreamManager::joinChannel(const std::string& channel, const std::string& userId,
                                                          const std::string& userName, bool enterRoom) {
    QVT_ASSERT_MAIN_QUEUE();
    // Stored before the checks, so even a call refused because the channel is already joined
    // changes the value that later rejoins pass on.
    enterRoom_ = enterRoom;
    if (liveStream_ && liveStream_->isInChannel()) {
        QVT_LOG_ERROR(logger_, "已经加入channel了");
        QVT_LOG_INFO(logger_, "largeclass 已经加入channel了");
        return kManagerErrors.errorWithCode(QVTLiveStreamManagerErrorInChannel);
    }
    if (qvt_isBlankString(channel)) {
        QVT_LOG_ERROR(logger_, "channel为空");
        return kManagerErrors.errorWithCode(QVTLiveStreamManagerErrorParameter);
    }
    if (qvt_isBlankString(userId)) {
        QVT_LOG_ERROR(logger_, "用户名为空");
        return kManagerErrors.errorWithCode(QVTLiveStreamManagerErrorParameter);
    }
    // Cleared only after the checks, so a refused call does not undo an earlier leaveChannel.
    leaving_ = false;
    report(QVTStreamReportKeyEvent::avJoin(1, targetLiveStreamType_));
    // These copies are what scheduleJoin and changeLiveStreamType join with later, when no caller
    // is there to supply them.
    channel_ = channel;
    userId_ = userId;
    userName_ = userName;
    auto stream = setUpLiveStream();
    if (!stream) {
        QVT_LOG_ERROR(logger_, "liveStream 为空");
        return std::nullopt;
    }
    // Set before the call to the back-end, so that a result delivered from inside joinChannel is
    // not overwritten by the joining status.
    setStatus(QVTLiveStreamStatusJoining);
    stream->joinChannel(channel_, userId_, userName_, enterRoom_);
    return std::nullopt;
}

// Returns the current back-end if there is one; otherwise makes one for the target line and
// connects its events. Because an existing one is reused whatever its line, dropLiveStream must
// run before a new line can take effect.
std::shared_ptr<QVTLiveStream> QVTLiveStreamManager::setUpLiveStream() {
    QVT_ASSERT_MAIN_QUEUE();
    if (liveStream_) return liveStream_;
    report(QVTStreamReportKeyEvent::avInit(targetLiveStreamType_));
    setStatus(QVTLiveStreamStatusSetUp);
    std::shared_ptr<QVTLiveStream> stream;
    if (!knownLine(targetLiveStreamType_)) {
        QVT_LOG_ERROR(logger_, "错误的流媒体sdk类型");
    } else if (!streamConfig_) {
        QVT_LOG_ERROR(logger_, "流媒体设置信息为空");
    } else {
        stream = factory_->make(targetLiveStreamType_, streamConfig_);
        if (!stream) QVT_LOG_ERROR(logger_, "QVTLiveStreamManager no back-end for line {}", targetLiveStreamType_);
    }
    // The second report closes the one made before creation: 0 when a back-end was made, 1 when
    // the type, the configuration or the factory gave none.
    report(QVTStreamReportKeyEvent::avInitRet(stream ? 0 : 1, targetLiveStreamType_));
    if (!stream) return nullptr;

    // Must be set before events arrive, because the check below compares their source with this
    // member and ignores them if it differs.
    liveStream_ = stream;
    // A new back-end has not been given to the view models yet, so handOver must pass it on even
    // in a large class.
    handedOver_ = false;
    hubSubscriptions_.clear();
    hub_ = std::make_shared<QVTLiveStreamEventHub>();
    sideHub_ = std::make_shared<QVTLiveStreamSideInfoHub>();
    stream->setDelegate(hub_);
    stream->setMediaSideMsgDelegate(sideHub_);
    std::weak_ptr<QVTLiveStreamManager> weak = weak_from_this();
    // Each event is tied to the back-end it came from: a late one from a dropped back-end is ignored.
    std::weak_ptr<QVTLiveStream> from = stream;
    // Gives the manager only while this back-end is the current one. Both captures are weak, so
    // the subscriptions keep neither alive, and the pointer returned keeps the manager alive while
    // its handler runs.
    auto current = [weak, from]() -> std::shared_ptr<QVTLiveStreamManager> {
        auto self = weak.lock();
        if (!self || !self->liveStream_ || self->liveStream_ != from.lock()) return nullptr;
        return self;
    };
    using D = QVTLiveStreamDelegate;
    hubSubscriptions_ += hub_->signalFor<&D::onJoinChannel>().subscribeNext(
        [current](const std::tuple<std::string, std::optional<QVTError>>& call) {
            if (auto self = current()) self->handleJoin(std::get<0>(call), std::get<1>(call));
        });
    hubSubscriptions_ += hub_->signalFor<&D::onLeaveChannel>().subscribeNext(
        [current](const std::tuple<std::string>& call) {
            if (auto self = current()) self->handleLeave(std::get<0>(call));
        });
    hubSubscriptions_ += hub_->signalFor<&D::onDeviceError>().subscribeNext(
        [current](const std::tuple<std::int64_t, QVTError>& call) {
            if (auto self = current()) self->handleDeviceError(std::get<0>(call), std::get<1>(call));
        });
    hubSubscriptions_ += sideHub_->signalFor<&QVTLiveStreamSideMsgDelegate::onRecvMediaSideInfoWithData>()
                             .subscribeNext([current](const std::tuple<std::string, std::string>& call) {
                                 if (auto self = current()) self->handleSideInfo(std::get<0>(call), std::get<1>(call));
                             });
    return stream;
}

// Takes the result of a join, good or bad. A failure is retried on the same back-end, a success on
// the target line is handed to the view models, and a success on an outdated line starts a switch.
void QVTLiveStreamManager::handleJoin(const std::string& channel, const std::optional<QVTError>& error) {
    QVT_ASSERT_MAIN_QUEUE();
    auto keep = shared_from_this();
    QVT_LOG_INFO(logger_, "加入channel完成:{} ,error:{}", channel,
                 error ? std::string(error->domain()) + " " + std::to_string(error->code()) : std::string("(null)"));
    // Read before firstJoin_ is cleared below. The first result reports 1 and later ones 2, even
    // if that first join failed.
    const std::uint64_t mode = firstJoin_ ? 1 : 2;
    if (error) report(QVTStreamReportKeyEvent::avDisconnect(targetLiveStreamType_));
    report(QVTStreamReportKeyEvent::avJoinRet(mode, targetLiveStreamType_));
    if (reporting_) reporting_->startCatonCollectAndReportWithUid(userId_);

    if (error) {
        // No retry while leaving or switching: in those cases the back-end is on its way out and
        // handleLeave decides whether to join again.
        if (!leaving_ && !needSwitchStreamService_) scheduleJoin(nextRejoinInterval(), true);
    } else if (liveStream_->liveStreamType() == targetLiveStreamType_) {
        setStatus(QVTLiveStreamStatusJoined);
        handOver();
        // The class's audio and video are in: held document commands go now.
        if (auto documents = documentVM_.lock()) documents->liveStreamJoinComplete();
    } else if (!needSwitchStreamService_) {
        // The line changed while this back-end was still joining: move to the target line now.
        QVT_LOG_INFO(logger_, "joined line {} while the target is {}: switching", liveStream_->liveStreamType(),
                     targetLiveStreamType_);
        // Both values must be in place before the leave starts, because handleLeave uses the flag
        // to tell a switch from a lost channel and the delay to schedule the next join.
        needSwitchStreamService_ = true;
        switchJoinDelay_ = kSwitchJoinDelay;
        doChangeLiveStream();
    }
    firstJoin_ = false;
    // Told last, when the status and any retry are settled, so a delegate that answers with
    // leaveChannel also cancels the retry just scheduled.
    if (auto d = delegate_.lock()) d->onJoinChannel(error);
}

void QVTLiveStreamManager::handOver() {
    // A large class's back-end joins and leaves its RTC room as the student goes on and off stage:
    // the view models take it once, at its first successful join.
    if (roomType() == kLargeClass && handedOver_) return;
    // Back to false whenever a back-end is dropped or made, so "once" counts for each back-end and
    // not for the whole class.
    handedOver_ = true;
    if (auto recording = recordingVM_.lock()) recording->setUpLiveStream(liveStream_, hub_);
    if (auto playing = playingVM_.lock()) playing->setUpLiveStream(liveStream_, hub_);
}

// Detaches and gives up the current back-end without leaving its channel; callers do that first or
// have given up on it. Afterwards setUpLiveStream makes a new one.
void QVTLiveStreamManager::dropLiveStream() {
    QVT_ASSERT_MAIN_QUEUE();
    // Subscriptions go first, so nothing the back-end sends while it is being detached reaches the
    // handlers.
    hubSubscriptions_.clear();
    if (liveStream_) {
        liveStream_->setDelegate({});
        liveStream_->setMediaSideMsgDelegate({});
        // The back-end may still be inside its own call to us: release it on the next turn.
        mainExecutor_->post([old = std::move(liveStream_), hub = std::move(hub_), side = std::move(sideHub_)] {});
    }
    liveStream_.reset();
    hub_.reset();
    sideHub_.reset();
    handedOver_ = false;
}

// Sorts out why a channel ended: a large class leaving its RTC room, a leave that was asked for,
// the middle of a switch, or a loss. Only the first keeps the back-end; the others drop it, and
// the last two schedule a join with a new one.
void QVTLiveStreamManager::handleLeave(const std::string& channel) {
    QVT_ASSERT_MAIN_QUEUE();
    auto keep = shared_from_this();
    if (roomType() == kLargeClass && targetLiveStreamType_ == QVTLiveStreamTypeTRTC && !needSwitchStreamService_) {
        // The large class's RTC room was left; the back-end stays prepared.
        if (auto d = delegate_.lock()) d->onLeaveChannelSuccess();
        return;
    }
    QVT_LOG_INFO(logger_, "离开channel:{}", channel);
    // The delegate hears of a leave that was asked for, by leaveChannel or by a switch. A lost
    // channel is not announced to it as a leave, since the manager goes back in by itself.
    const bool asked = leaving_ || needSwitchStreamService_;
    dropLiveStream();
    if (reporting_) reporting_->endCatonCollectAndReport();
    if (asked) {
        if (auto d = delegate_.lock()) d->onLeaveChannelSuccess();
    }
    // Looked at again after the delegate call: a delegate that calls leaveChannel there must stop
    // the join a switch would otherwise schedule.
    if (leaving_) return;
    if (needSwitchStreamService_) {
        // If this stayed set, handleJoin would not retry a failed join on the new back-end and
        // handleDeviceError would ignore its failures.
        needSwitchStreamService_ = false;
        scheduleJoin(switchJoinDelay_, false);
        return;
    }
    // The channel went away by itself: start over on the same line once the back-off allows.
    QVT_LOG_WARN(logger_, "QVTLiveStreamManager channel lost, joining again");
    // The view models were given the back-end that has just been dropped, so they are reset before
    // another one is handed over.
    if (auto playing = playingVM_.lock()) playing->resetVM();
    if (auto recording = recordingVM_.lock()) recording->resetVM();
    scheduleJoin(nextRejoinInterval(), false);
}

// Runs one join after the delay. With rejoinSameBackEnd the existing back-end tries again; without
// it joinChannel makes a new one from the target line and configuration as they stand when the
// timer fires, so a change of line during the wait is picked up.
void QVTLiveStreamManager::scheduleJoin(TimeInterval delay, bool rejoinSameBackEnd) {
    // One join waits at a time: a newer request replaces the older, which could otherwise join a
    // second time.
    pendingJoin_.cancel();
    std::weak_ptr<QVTLiveStreamManager> weak = weak_from_this();
    pendingJoin_ = dispatchAfterOn(
        clock_, delay,
        [weak, rejoinSameBackEnd] {
            auto self = weak.lock();
            // Checked when the timer fires, since the manager may have been released or told to
            // leave during the wait.
            if (!self || self->leaving_) return;
            if (!rejoinSameBackEnd) {
                self->joinChannel(self->channel_, self->userId_, self->userName_, self->enterRoom_);
                return;
            }
            // A retry needs the back-end that failed; if it was dropped meanwhile, there is
            // nothing to retry.
            if (!self->liveStream_) return;
            self->report(QVTStreamReportKeyEvent::avJoin(2, self->targetLiveStreamType_));
            self->setStatus(QVTLiveStreamStatusRejoining);
            self->liveStream_->joinChannel(self->channel_, self->userId_, self->userName_, self->enterRoom_);
        },
        mainExecutor_);
}

// Treats a device failure as curable by a fresh back-end on the same line, through the same leave
// and delayed join as a change of line. Missing permission is left alone, and the number of
// attempts is limited.
void QVTLiveStreamManager::handleDeviceError(std::int64_t kind, const QVTError& error) {
    QVT_ASSERT_MAIN_QUEUE();
    if (isPermissionFailure(kind, device_)) {
        // Rejoining cannot give the app the device; the recording view model shows the state.
        QVT_LOG_WARN(logger_, "QVTLiveStreamManager device {} without permission: {} {}", kind, error.domain(),
                     error.code());
        return;
    }
    // A leave or switch under way already removes this back-end, so a second switch must not start
    // on top of it.
    if (leaving_ || needSwitchStreamService_ || !liveStream_) return;
    if (deviceRejoins_ >= kDeviceRejoinLimit) {
        QVT_LOG_ERROR(logger_, "QVTLiveStreamManager device {} failed again ({} {}): no more rejoins", kind,
                      error.domain(), error.code());
        return;
    }
    // The count goes back to zero only in changeLiveStreamType and leaveChannel, not on a
    // successful join, so a device that fails again after each rejoin still reaches the limit.
    ++deviceRejoins_;
    QVT_LOG_INFO(logger_, "由于设备错误导致切换线路");
    needSwitchStreamService_ = true;
    // Uses the growing back-off instead of the fixed switch delay, so repeated failures are spaced
    // further apart.
    switchJoinDelay_ = nextRejoinInterval();
    doChangeLiveStream();
}

// Passes side information on only if it came in the teacher's stream. With teacher "1001", data
// from "1001_1" goes to the delegate and data from "1002_1" is dropped, as is everything while the
// teacher is unknown.
void QVTLiveStreamManager::handleSideInfo(const std::string& data, const std::string& stream) {
    const std::string teacher = teacherId();
    if (qvt_isBlankString(teacher) || streamOwner(stream) != teacher) {
        QVT_LOG_WARN(logger_, "QVTLiveStreamManager side information dropped: stream {} is not the teacher's", stream);
        return;
    }
    if (auto d = delegate_.lock()) d->onRecvMediaSideInfoWithData(data, stream);
}

// Records the new line and its configuration at once, then switches now or lets a later step pick
// them up, depending on how far the current back-end has got. Asking for the line already targeted
// does nothing, and its configuration is not taken over.
void QVTLiveStreamManager::changeLiveStreamType(std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config) {
    QVT_ASSERT_MAIN_QUEUE();
    if (type == targetLiveStreamType_) {
        QVT_LOG_WARN(logger_, "当前线路与需要切换的线路相同");
        return;
    }
    // The delegate and the view models are called below and might release the last owner; this
    // keeps the manager alive to the end of the method.
    auto keep = shared_from_this();
    const std::uint64_t current = liveStream_ ? liveStream_->liveStreamType() : 0;
    targetLiveStreamType_ = type;
    streamConfig_ = std::move(config);
    report(QVTStreamReportKeyEvent::changeLine(QVTLiveCoreUtils::stringServiceTypeFormServiceType(current),
                                               QVTLiveCoreUtils::stringServiceTypeFormServiceType(type)));
    QVT_LOG_INFO(logger_, "切换线路,从:{} 切换到:{}", current, type);
    setStatus(QVTLiveStreamStatusSwitching);
    // A new line gets its own full allowance of device rejoins.
    deviceRejoins_ = 0;
    if (!needSwitchStreamService_ && liveStream_ && liveStream_->isInChannel()) {
        needSwitchStreamService_ = true;
        switchJoinDelay_ = kSwitchJoinDelay;
        // Restarts the back-off: the switch itself waits kSwitchJoinDelay, and if its join fails
        // the first retry comes after 0.
        reJoinTimeInterval_ = -1;
        if (auto d = delegate_.lock()) d->onChangeLiveStreamTypeFrom(current, type);
        doChangeLiveStream();
        return;
    }
    // In these cases the change takes effect later. A switch under way joins with the new target
    // after its leave, a back-end still joining is replaced by handleJoin once it is in, and with
    // no back-end the next joinChannel uses the new values.
    QVT_LOG_ERROR(logger_, "不需要切换线路 needSwitchStreamService:{} isInChannel:{}",
                  static_cast<int>(needSwitchStreamService_), static_cast<int>(liveStream_ && liveStream_->isInChannel()));
    if (!needSwitchStreamService_ && liveStream_ && pendingJoin_.isPending() && !leaving_) {
        // The old line keeps failing its joins: stop retrying it and join the new line instead.
        pendingJoin_.cancel();
        dropLiveStream();
        joinChannel(channel_, userId_, userName_, enterRoom_);
    }
}

// Does the first half of a switch only; the rest follows in handleLeave when the back-end reports
// that it has left. Callers must have set needSwitchStreamService_, or that leave would be taken
// for a lost channel.
void QVTLiveStreamManager::doChangeLiveStream() {
    QVT_LOG_INFO(logger_, "doChangeLiveStream");
    // Document commands wait again until the new engine has joined.
    if (auto documents = documentVM_.lock()) documents->resetVM();
    if (auto playing = playingVM_.lock()) playing->resetVM();
    if (auto recording = recordingVM_.lock()) recording->resetVM();
    setStatus(QVTLiveStreamStatusLeaving);
    if (liveStream_) liveStream_->leaveChannel();
}

// Ends the session on request and calls off any switch or waiting join. The delegate's
// onLeaveChannelSuccess follows from handleLeave, or from the posted task when there is no
// back-end.
void QVTLiveStreamManager::leaveChannel() {
    QVT_ASSERT_MAIN_QUEUE();
    auto keep = shared_from_this();
    report(QVTStreamReportKeyEvent::avLeave(targetLiveStreamType_));
    setStatus(QVTLiveStreamStatusLeaving);
    // Set before the back-end is asked to leave, so that its answer, even one given inside the
    // call, is not followed by a rejoin.
    leaving_ = true;
    needSwitchStreamService_ = false;
    deviceRejoins_ = 0;
    pendingJoin_.cancel();
    // Recording and publishing are stopped while the back-end is still in the channel.
    if (auto recording = recordingVM_.lock()) {
        if (recording->isServerRecording()) recording->stopServerRecord();
        recording->stopPublish();
    }
    if (liveStream_) {
        liveStream_->leaveChannel();
        return;
    }
    // Nothing to leave: the leave is complete at once (on the next turn, like a back-end's answer).
    mainExecutor_->post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->onLeaveChannelSuccess();
    });
}

void QVTLiveStreamManager::joinRoomForLargeClass() {
    QVT_ASSERT_MAIN_QUEUE();
    if (liveStream_) liveStream_->joinRoomForLargeClass();
}

void QVTLiveStreamManager::leaveRoomForLargeClass() {
    QVT_ASSERT_MAIN_QUEUE();
    if (liveStream_) liveStream_->leaveRoomForLargeClass();
}

// Applies the capture settings of a play mode to the shared stream configuration and, if there is
// a back-end, to the running stream. Without a back-end the changed configuration is used when the
// next one is made from it.
void QVTLiveStreamManager::changeRecordStreamPlayMode(std::uint64_t mode) {
    QVT_ASSERT_MAIN_QUEUE();
    if (mode == currentRecordPlayMode_) return;
    currentRecordPlayMode_ = mode;
    if (!classConfig_ || !streamConfig_) {
        QVT_LOG_ERROR(logger_, "QVTLiveStreamManager changeRecordStreamPlayMode {}: no configuration", mode);
        return;
    }
    const QVTClassCloudConfig& c = *classConfig_;
    std::string resolution;
    std::uint64_t fps = 0;
    std::uint64_t bitrate = 0;
    switch (mode) {
        case QVTLiveStreamPlayModeHighQuality:
            resolution = c.highQualityResolution;
            fps = c.highQualityCaptureFps;
            bitrate = c.highQualityCaptureBitrate;
            break;
        case QVTLiveStreamPlayModePreview:
            resolution = c.previewResolution;
            fps = c.previewCaptureFps;
            bitrate = c.previewCaptureBitrate;
            break;
        case QVTLiveStreamPlayModeGather:
            resolution = c.gatherEncodedResolution;
            fps = c.gatherCaptureFps;
            bitrate = c.gatherCaptureBitrate;
            break;
        // A mode not listed above gets the seat settings.
        default:
            resolution = c.seatResolution;
            fps = c.seatFps;
            bitrate = c.seatCaptureBitrate;
            break;
    }
    const CGSize size = QVTLiveCoreUtils::sizeVideoResolutionWithStringVideoResolution(resolution);
    streamConfig_->captureResolution = size;
    streamConfig_->encodeResolution = size;
    streamConfig_->fps = fps;
    // TRTC and Zundra take kilobits per second, Zego bits.
    if (targetLiveStreamType_ == QVTLiveStreamTypeTRTC || targetLiveStreamType_ == QVTLiveStreamTypeZundra)
        bitrate /= 1000;
    // The division drops the remainder: 600000 becomes 600 on a line that takes kilobits and stays
    // 600000 on one that takes bits.
    streamConfig_->bitRate = bitrate;
    QVT_LOG_INFO(logger_, "QVTLiveStreamManager play mode {}: {}", mode, streamConfig_->description());
    if (liveStream_) liveStream_->switchPublishConfig(streamConfig_);
}

}  // namespace qvt
