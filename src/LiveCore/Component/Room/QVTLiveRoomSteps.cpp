// The join and leave steps: the join flow decides, this file carries out its effects.

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/QVTUtils.h"
#include "Base/HTTP/URLSession.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/MessageCenter/QVTMessageChannelDelegateProxy.h"
#include "LiveCore/Component/Room/QVTLiveRoomError.h"
#include "LiveCore/Component/Room/QVTLiveRoomParts.h"
#include "LiveCore/Component/Room/QVTLiveRoomReporting.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveCore/ViewModel/Loading/QVTLoadingVM.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "MessageChannelSDK/QVTMessageChannel.h"

namespace qvt {

namespace {
using Event = QVTLiveRoomJoinEvent::Kind;
using Effect = QVTLiveRoomJoinEffect::Kind;
}  // namespace

// Serialises the room's events. If an effect raises an event, the nested call only queues it and
// returns; the outer loop takes it up once the current event's effects are done. For example, when
// the requests end inside loadInformation, InformationLoaded waits in the queue until that
// function has returned. Without this the flow would be re-entered halfway through a list of
// effects.
void QVTLiveRoomSteps::feed(QVTLiveRoom& room, QVTLiveRoomJoinEvent event) {
    room.pendingEvents_.push_back(event);
    if (room.feeding_) return;
    // The Left effect releases the room's hold on itself, which may be the last one. This
    // reference keeps the room valid until the loop has ended and feeding_ is reset.
    auto keep = room.shared_from_this();
    room.feeding_ = true;
    while (!room.pendingEvents_.empty()) {
        // Copied and removed before it is handled, since effects may add to the queue meanwhile.
        const auto next = room.pendingEvents_.front();
        room.pendingEvents_.pop_front();
        for (const auto& effect : room.flow_.handle(next)) perform(room, effect);
        // Updated after the effects, so code called from an effect, such as a delegate, still
        // finds the value from before this event.
        room.inRoom_ = room.flow_.inRoom();
    }
    room.feeding_ = false;
}

void QVTLiveRoomSteps::perform(QVTLiveRoom& room, const QVTLiveRoomJoinEffect& effect) {
    switch (effect.kind) {
        // A refused request only records the error; no step is run and the delegate is not called
        // from here.
        case Effect::Refused:
            room.error_ = liveRoomErrorWithCode(QVTLiveRoomErrorStateMismatch);
            break;
        case Effect::EndAttempt:
            endAttempt(room);
            break;
        case Effect::DropChannel:
            dropChannel(room);
            break;
        case Effect::LoadInformation:
            loadInformation(room);
            break;
        case Effect::ReportJoin:
            // Cached when there is no report view model yet, because it is made with the first
            // class answer and a join begins before that.
            report(room, QVTDataReportJoinRoomKeyEvent::initWithClassStatus(room.info_.roomStatus()), true);
            break;
        case Effect::LoadFailed:
            // The connection opened in advance goes first, as no join will use it. The delegate
            // hears of the failure after the loading step is marked failed, and the overall
            // result, status 1001, is reported last. These reports are not cached, so they are
            // lost if loading failed before the report view model was made.
            QVTLiveRoomAssembly::dropChannelAhead(room);
            report(room, QVTDataReportLoadInfoRetKeyEvent::initWithMode(1, room.error_ ? room.error_->code() : 0));
            room.loadingVM_->setCurrentStep(QVTLoadingStepLoadInfo, QVTLoadingResultFailed);
            tellJoined(room, room.error_);
            report(room, QVTDataReportJoinRoomRetKeyEvent::initWithStatus(1001));
            break;
        case Effect::LoadCompleted:
            report(room, QVTDataReportLoadInfoRetKeyEvent::initWithMode(1, 0));
            // The parts that need the loaded information are built before the step is marked done,
            // so whoever reacts to that mark finds them in place.
            QVTLiveRoomAssembly::afterInformation(room);
            room.loadingVM_->setCurrentStep(QVTLoadingStepLoadInfo, QVTLoadingResultDone);
            break;
        case Effect::JoinChannel:
            joinChannel(room);
            break;
        case Effect::AnnounceJoin:
            announceJoin(room);
            break;
        case Effect::ChannelJoinCompleted:
            completeChannelJoin(room, effect.success);
            break;
        case Effect::PrepareLeave:
            prepareLeave(room, effect.reason);
            break;
        case Effect::LeaveChannel:
            leaveChannel(room);
            break;
        case Effect::Left:
            left(room);
            break;
    }
}

// The reason travels with the event and comes back in the PrepareLeave effect, where it decides
// how the room is taken down.
void QVTLiveRoomSteps::leave(QVTLiveRoom& room, std::uint64_t reason) {
    feed(room, {Event::LeaveAsked, reason});
}

void QVTLiveRoomSteps::report(QVTLiveRoom& room, QVTDataReportKeyEvent event, bool cacheWhenNoReport) {
    room.reporting_->report(std::move(event), cacheWhenNoReport);
}

// MARK: - Attempts

void QVTLiveRoomSteps::endAttempt(QVTLiveRoom& room) {
    // Cuts off whatever the attempt still has running. With the subscriptions disposed, late
    // answers no longer feed events; the attempt number checked in the callbacks is a second guard
    // for answers already on their way.
    room.loadInfoDisposable_.dispose();
    room.joinMessageChannelDisposable_.dispose();
    room.refetchDisposable_.dispose();
    for (auto& task : room.attemptTasks_) task->cancel();
    room.attemptTasks_.clear();
    QVTLiveRoomAssembly::dropChannelAhead(room);
    room.reporting_->stopNetDelayReport();
}

void QVTLiveRoomSteps::dropChannel(QVTLiveRoom& room) {
    // The abandoned attempt's channel goes with it; the new attempt makes its own.
    room.channelSubscriptions_.dispose();
    // The disposed set is replaced, so the next channel's subscriptions go into a fresh one.
    room.channelSubscriptions_ = CompositeDisposable();
    if (room.messageChannel_) {
        // Others may still share the channel, so it is detached before the room lets go of it;
        // otherwise its late events could reach the new attempt.
        room.messageChannel_->setDelegate({});
        room.messageChannel_.reset();
    }
}

void QVTLiveRoomSteps::networkReachabilityChanged(QVTLiveRoom& room, std::int64_t oldValue, std::int64_t newValue) {
    // Only a change from 0 to another value counts as the network coming back: 0 to 1 passes,
    // while 1 to 2 and 1 to 0 do not. Even then it matters only while a join is under way and no
    // leave has begun.
    if (oldValue != 0 || newValue == 0 || room.flow_.leaving() || !room.flow_.joining()) return;
    QVT_LOG_INFO(room.services_.logger, "QVTLiveRoom network back during join, joining again");
    feed(room, {Event::NetworkBack});
}

// MARK: - Steps 1 and 2

void QVTLiveRoomSteps::loadInformation(QVTLiveRoom& room) {
    room.roomVM_->setStatus(QVTRoomStatus::Loading);
    report(room, QVTDataReportLoadInfoKeyEvent::initWithMode(1), true);
    std::weak_ptr<QVTLiveRoom> weak = room.shared_from_this();
    // The callbacks remember the attempt they were made for. If attempt 1 is answered after
    // attempt 2 has started, isCurrent is false and the answer is dropped, so it cannot complete
    // or fail the newer join.
    const std::uint64_t attempt = room.flow_.attempt();
    Observer<Unit> observer;
    observer.error = [weak, attempt](const SignalError&) {
        auto r = weak.lock();
        if (r && isCurrent(*r, attempt)) feed(*r, {Event::InformationFailed});
    };
    observer.completed = [weak, attempt] {
        auto r = weak.lock();
        if (r && isCurrent(*r, attempt)) feed(*r, {Event::InformationLoaded});
    };
    // The three requests run side by side. The merged signal completes only when all three have,
    // and ends with the first error, so one failed request fails the whole step.
    room.loadInfoDisposable_ =
        merge<Unit>({room.fetchUserInfo(), room.fetchClassInfo(), room.fetchIMInfo()}).subscribe(std::move(observer));
    // An answer may already be in (a request can end inside the subscribe): its event waits in the
    // room's queue until this step is done, so "running" never replaces the result it brings.
    room.loadingVM_->setCurrentStep(QVTLoadingStepLoadInfo, QVTLoadingResultRunning);
    // The control connection takes the most round trips: where the class's control server is known
    // from an earlier join, its transport opens while the answers are out. It opens after the
    // requests left, so that they reach the service ahead of its handshake; a chat answer already in
    // has opened the connection it names.
    if (room.flow_.nextState() == QVTLiveRoomStep::LoadInfoComplete && room.chatAnsweredAttempt_ != attempt)
        QVTLiveRoomAssembly::openKnownChannelAhead(room);
}

// MARK: - Steps 3 and 4

void QVTLiveRoomSteps::joinChannel(QVTLiveRoom& room) {
    room.loadingVM_->setCurrentStep(QVTLoadingStepJoinMessageChannel, QVTLoadingResultRunning);
    report(room, QVTDataReportChannelJoinKeyEvent::initWithMode(1));
    // Failure is fed as an event, not handled here. As this runs inside feed, the event waits in
    // the queue and the flow then decides what follows, with error_ already set for it.
    if (!QVTLiveRoomAssembly::makeChannels(room)) {
        room.error_ = liveRoomErrorWithCode(QVTLiveRoomErrorInitMessageChannel);
        feed(room, {Event::ChannelUnavailable});
        return;
    }
    // Set before the join, so the online users view model has its message center by the time
    // messages can arrive.
    room.onlineUserVM_->setMessageCenter(room.messageCenter_);
    std::weak_ptr<QVTLiveRoom> weak = room.shared_from_this();
    const std::uint64_t attempt = room.flow_.attempt();
    // Subscribed before joinRoom is called below, so an answer that comes during that call is not
    // missed.
    room.joinMessageChannelDisposable_ =
        room.messageChannelDelegate_->signalFor<&QVTMessageChannelDelegate::didJoinRoom>().subscribeNext(
            [weak, attempt](const std::tuple<std::optional<QVTError>>& call) {
                auto r = weak.lock();
                if (!r || !isCurrent(*r, attempt)) return;
                const auto& error = std::get<0>(call);
                if (error) {
                    // Stored before the event is fed, because completeChannelJoin reads the error
                    // code and the delegate's error from here.
                    r->error_ = error;
                    feed(*r, {Event::ChannelJoinFailed});
                } else {
                    feed(*r, {Event::ChannelJoined});
                }
            });
    room.messageChannel_->joinRoom();
}

// Builds one message and sends it up to twice: first to the members of the user's group, if there
// are any, then to the whole room. Without a message center nothing is sent.
void QVTLiveRoomSteps::announceJoin(QVTLiveRoom& room) {
    if (!room.messageCenter_) return;
    const QVTRoomInfo& info = room.info_;
    QVTLRJoinMessage join;
    join.actorId = room.user_.uid();
    join.actorName = room.user_.name();
    join.actorType = room.user_.role();
    join.roomId = info.roomUUID();
    join.appId = info.appID();
    join.version = kQVTLiveRoomJoinVersion;
    // Names the stream service only in a large class; in other rooms the field keeps its default.
    if (info.roomType() == QVTCoreRoomTypeLargeClass && room.classConfig_)
        join.largeclasssdk = room.classConfig_->lianMaiStreamServiceNew;
    if (!info.groupId().empty()) join.groupId = info.groupId();
    if (!info.grougName().empty()) join.groupName = info.grougName();
    if (!info.groupUsersUid().empty()) {
        std::string to;
        // Joins the ids with commas and no leading one: 7, 8 and 9 become "7,8,9".
        for (const auto& id : info.groupUsersUid()) to += (to.empty() ? "" : ",") + id;
        join.api = kQVTLiveRoomStreamMessageGroupJoin;
        room.messageCenter_->sendJoinMessage(join, to, nullptr);
    }
    // The same message is reused with another api name, so the broadcast still carries the group
    // id and name set above. The group message does not replace the broadcast.
    join.api = kQVTLiveRoomStreamMessageJoin;
    room.messageCenter_->broadcastJoinMessage(join, nullptr);
}

// Ends the join either way. Loading step and room status are settled before tellJoined, so a
// delegate that looks at them sees the final state. On failure the room status is not changed
// here, and no delay report is started.
void QVTLiveRoomSteps::completeChannelJoin(QVTLiveRoom& room, bool ok) {
    if (ok) {
        startNetDelayReport(room);
        room.loadingVM_->setCurrentStep(QVTLoadingStepJoinMessageChannel, QVTLoadingResultDone);
        room.roomVM_->setStatus(QVTRoomStatus::Joined);
    } else {
        room.loadingVM_->setCurrentStep(QVTLoadingStepJoinMessageChannel, QVTLoadingResultFailed);
    }
    // The code is 0 on success and the stored error's code on failure. The overall result below
    // uses its own scale, 0 or 1001, as for a failed load.
    report(room, QVTDataReportChannelJoinRetKeyEvent::initWithMode(1, ok ? 0 : (room.error_ ? room.error_->code() : 0)));
    tellJoined(room, ok ? std::nullopt : room.error_);
    report(room, QVTDataReportJoinRoomRetKeyEvent::initWithStatus(ok ? 0 : 1001));
}

void QVTLiveRoomSteps::tellJoined(QVTLiveRoom& room, const std::optional<QVTError>& error) {
    auto d = room.delegate_.lock();
    if (!d) return;
    // The delegate hears first, then the document view model.
    d->roomDidJoin(error);
    if (room.documentVM_) room.documentVM_->roomDidJoin(error);
}

void QVTLiveRoomSteps::startNetDelayReport(QVTLiveRoom& room) {
    std::weak_ptr<QVTLiveRoom> weak = room.shared_from_this();
    // The sampler is kept by the room's own reporting object, so it holds the room weakly; a
    // strong reference would keep the room alive through its own member.
    room.reporting_->startNetDelayReport([weak]() -> std::optional<QVTDataReportNetDelay> {
        auto r = weak.lock();
        // No sample is given while the channel is reconnecting or absent, and that tick is
        // skipped. The timer goes on, so records resume by themselves after a reconnect.
        if (!r || r->reconnectingMessageChannel_ || !r->messageChannel_) return std::nullopt;
        const auto sample = r->messageChannel_->getLastDurationNetDelayMessage();
        return QVTDataReportNetDelay::initWithChannelDelayAvg(
            sample.avgNetDelay, sample.maxNetDelay, r->services_.device.systemCpuUsage(),
            r->services_.device.usedMemory(),
            r->classConfig_ ? QVTLiveCoreUtils::serviceTypeFromStringType(r->classConfig_->streamService) : 0);
    });
}

// MARK: - Steps 8 and 9

void QVTLiveRoomSteps::prepareLeave(QVTLiveRoom& room, std::uint64_t reason) {
    // Takes the room's activities down while the control channel is still there; leaveChannel
    // follows as a separate effect. The status changes first, and the delegate is told only after
    // documents, playback, streams and whiteboard have been stopped.
    room.roomVM_->setStatus(QVTRoomStatus::Leaving);
    if (room.documentVM_) room.documentVM_->removeAllDocument();
    if (room.playbackVM_) room.playbackVM_->pause();
    // When the same user has logged in on another device, the recording is marked as a forced exit
    // and the document doodle area is switched off. The flag set here makes leaveChannel skip the
    // leave broadcast, which would announce the departure of a user who is still present on the
    // other device.
    if (reason == QVTLiveRoomLeaveReasonLoginOtherDevice) {
        if (room.recordingVM_) room.recordingVM_->setForceExit(true);
        room.loginOtherDevice_ = true;
        if (room.doodleVM_) room.doodleVM_->setDoodleArea(room.doodleVM_->documentDoodleAreaId(), false);
    }
    // Both are needed: the live stream bit in the room's modules and an existing manager, which is
    // missing if the leave comes before the streams were set up.
    if ((room.info_.module() & QVTRoomModuleLiveStream) && room.liveStreamManager_)
        room.liveStreamManager_->leaveChannel();
    if (room.doodleVM_) room.doodleVM_->closeWhiteboard();
    QVTLiveRoomAssembly::uploadLogs(room);
    if (auto d = room.delegate_.lock()) d->roomWillLeave(reason);
    report(room, QVTDataReportLeaveRoomKeyEvent::initWithClassStatus(room.info_.roomStatus()));
}

void QVTLiveRoomSteps::leaveChannel(QVTLiveRoom& room) {
    QVTLRLeaveMessage leaveMessage;
    leaveMessage.actorId = room.user_.uid();
    leaveMessage.actorType = room.user_.role();
    leaveMessage.roomId = room.info_.roomUUID();
    // Sent before leaveRoom below, while the room has not yet left its channel.
    if (room.messageCenter_ && !room.loginOtherDevice_) room.messageCenter_->broadcastLeaveMessage(leaveMessage, nullptr);
    // With no channel there will be no didLeaveRoom to wait for, so the event is fed here;
    // otherwise the leave would never finish.
    if (!room.messageChannel_) {
        feed(room, {Event::ChannelLeft});
        return;
    }
    std::weak_ptr<QVTLiveRoom> weak = room.shared_from_this();
    // Subscribed before leaveRoom, so an immediate answer is caught too. The weak reference lets
    // the event lapse if the room is already gone.
    room.leaveMessageChannelDisposable_ =
        room.messageChannelDelegate_->signalFor<&QVTMessageChannelDelegate::didLeaveRoom>().subscribeNext(
            [weak](const std::tuple<>&) {
                if (auto r = weak.lock()) feed(*r, {Event::ChannelLeft});
            });
    room.messageChannel_->leaveRoom();
}

void QVTLiveRoomSteps::left(QVTLiveRoom& room) {
    // Dropped first, so a repeated didLeaveRoom feeds no second ChannelLeft.
    room.leaveMessageChannelDisposable_.dispose();
    if (auto d = room.delegate_.lock()) d->roomDidLeave();
    report(room, QVTDataReportChannelLeaveKeyEvent());
    // The room may go now (the feed holds it until this event's effects are done).
    room.retainSelf_.reset();
}

}  // namespace qvt
