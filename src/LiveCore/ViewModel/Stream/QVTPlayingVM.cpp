/*
 * Keeps the participants whose streams can be played and drives the streaming back-end for them.
 * Room messages add, change and drop entries in userSet_ and inform the delegate; starting and
 * stopping playback are separate calls. Messages that arrive while avaliable_ is false wait in
 * cachesMessages_ and are replayed by setUpLiveStream() or setUpVideoManager(). Back-end events
 * carry only a stream id, which userWithStreamId() maps back to a participant. resetVM() empties
 * the set and makes messages wait again until the next set-up. Two repeating timers pass on the
 * statistics gathered in between.
 */
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"

#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamEventHub.h"
#include "LiveCore/ViewModel/Stream/QVTStreamReports.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <algorithm>

namespace qvt {

namespace {

constexpr std::string_view kPlayingErrorTexts[] = {"用户推流出现错误", "未知错误"};
constexpr QVTErrorCategory kPlayingErrors{QVTErrorDomain::PlayingViewModel, kPlayingErrorTexts};

// The first two are compared with the room type, kTeacher with a user's role or a message's actor
// type. That kSmallClass and kTeacher are both 2 has no meaning.
constexpr std::uint64_t kLargeClass = 5;
constexpr std::uint64_t kSmallClass = 2;
constexpr std::uint64_t kTeacher = 2;

bool endsWith(std::string_view text, std::string_view tail) {
    // The length test must come first: the unsigned subtraction would wrap round for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The role an "actorType" text names: teacher 2, student 1, assistant 4, record 6; none otherwise.
std::uint64_t roleFromActorType(std::string_view text) {
    if (text == "teacher") return 2;
    if (text == "student") return 1;
    if (text == "assistant" || text == "powerassistant") return 4;
    if (text == "record") return 6;
    return 0;
}

}  // namespace

std::string QVTPlayingVM::pl_errorDescriptionWithCode(std::int64_t code) {
    return std::string(kPlayingErrors.errorDescription(code));
}

QVTError QVTPlayingVM::playingVMErrorWithCode(std::int64_t code) { return kPlayingErrors.errorWithCode(code); }

std::shared_ptr<QVTPlayingVM> QVTPlayingVM::initWithRoomInfo(QVTRoomInfo info, User liveStreamUser,
                                                            const QVTLiveServices& services) {
    return std::make_shared<QVTPlayingVM>(Token{}, std::move(info), std::move(liveStreamUser), services);
}

// A null user is replaced by an empty one, so the handlers can use liveStreamUser_ without a test.
// avaliable_ reads info_ because the parameter has been moved from by then. A large class starts
// out available and handles messages before any back-end is set; other rooms hold them back.
QVTPlayingVM::QVTPlayingVM(Token, QVTRoomInfo info, User liveStreamUser, const QVTLiveServices& services)
    : logger_(services.logger),
      clock_(services.clock),
      mainExecutor_(services.mainExecutor),
      info_(std::move(info)),
      liveStreamUser_(liveStreamUser ? std::move(liveStreamUser) : QVTLiveStreamUser::initWithUser(QVTUser())),
      avaliable_(info_.roomType() == kLargeClass) {}

// The timer callbacks hold only a weak pointer, so a late tick would do nothing; invalidating ends
// the repeating timers themselves.
QVTPlayingVM::~QVTPlayingVM() {
    if (reportTimer_) reportTimer_->invalidate();
    if (upQualityTimer_) upQualityTimer_->invalidate();
    QVT_LOG_INFO(logger_, "QVTPlayingVM dealloc");
}

// Without an HTTP service the network counts as reachable; with one, only status 0 counts as
// unreachable.
bool QVTPlayingVM::reachable() const { return !http_ || http_->reachabilityStatusProperty().get() != 0; }

bool QVTPlayingVM::largeClass() const { return info_.roomType() == kLargeClass; }

// Events are dropped, not kept, until setReportInfoVM() has supplied a reporter.
void QVTPlayingVM::report(const QVTDataReportKeyEvent& event) {
    if (reporting_) reporting_->reportKeyEvent(event);
}

void QVTPlayingVM::setReportInfoVM(std::shared_ptr<QVTDataReportInfoVM> vm) {
    reportInfoVM_ = std::move(vm);
    if (reportInfoVM_) reporting_ = QVTDataReportStreamReporting::shared(reportInfoVM_);
}

// MARK: - Wiring

void QVTPlayingVM::setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center) {
    QVT_ASSERT_MAIN_QUEUE();
    // Calling this again replaces the earlier subscriptions; without the clear each message would
    // be handled twice.
    bag_.clear();
    messageCenter_ = std::move(center);
    std::weak_ptr<QVTPlayingVM> weak = weak_from_this();
    // A handler run at once, or held back behind earlier ones while the view model cannot act.
    auto cached = [weak](auto body) {
        return [weak, body](const auto& m) {
            auto self = weak.lock();
            if (!self) return;
            // The message is copied into the closure because it may run long after the signal's
            // call has ended. The view model is passed in when the closure runs and is not
            // captured, since a shared pointer inside its own queue would keep it alive for good.
            self->cacheOrHandle([body, m](QVTPlayingVM& vm) { body(vm, m); });
        };
    };
    // For messages that must not wait behind the queue, such as the teacher's version, or that
    // decide for themselves whether to wait, as the stream announcement does.
    auto atOnce = [weak](auto body) {
        return [weak, body](const auto& m) {
            if (auto self = weak.lock()) body(*self, m);
        };
    };
    // Without a center no message arrives, but the timers below still start, as back-end
    // statistics do not depend on it.
    if (!messageCenter_) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM setUpMessageCenter messageCenter is nil");
    } else {
        auto& c = *messageCenter_;
        bag_ += c.joinSubject().subscribeNext(atOnce([](QVTPlayingVM& vm, const QVTLRJoinMessage& m) {
            vm.handleJoinMessage(m.actorType, m.version);
        }));
        bag_ += c.joinACKSubject().subscribeNext(
            atOnce([](QVTPlayingVM& vm, const QVTLRJoinACKMessage& m) { vm.handleJoinACKMessage(m); }));
        bag_ += c.updateStreamStatusSubject().subscribeNext(
            cached([](QVTPlayingVM& vm, const QVTLRUpdateStreamStatusMessage& m) {
                vm.handleUpdateStreamDeviceStatusMessage(m);
            }));
        bag_ += c.addStreamSubject().subscribeNext(atOnce([](QVTPlayingVM& vm, const QVTLRAddStreamMessage& m) {
            // An announcement is parked only if it could otherwise be handled now. While the view
            // model cannot act it takes the ordinary queue below, which keeps its place among the
            // other messages. A streamService of 0 names no line and is not parked.
            const bool canAct = vm.avaliable_ && vm.cachesMessages_.empty();
            if (canAct && !vm.videoManager_ && m.streamService != 0 && m.streamService != vm.streamServiceType()) {
                // For another line: only this announcement waits for that line, with a time-out.
                const std::uint64_t id = ++vm.nextParkedId_;
                std::weak_ptr<QVTPlayingVM> w = vm.weak_from_this();
                // The expiry finds its entry by id, because other entries may have come or gone by
                // then. The handle is stored with the entry so that replayCache() can cancel it.
                auto expiry = dispatchAfterOn(
                    vm.clock_, kOtherLineAnnouncementTimeout,
                    [w, id] {
                        auto self = w.lock();
                        if (!self) return;
                        QVT_LOG_WARN(self->logger_, "QVTPlayingVM announcement for another line expired");
                        self->parked_.remove_if([id](const Parked& p) { return p.id == id; });
                    },
                    vm.mainExecutor_);
                vm.parked_.push_back(Parked{id, m, std::move(expiry)});
                return;
            }
            vm.cacheOrHandle([m](QVTPlayingVM& v) { v.handleAddStreamMessage(m); });
        }));
        // Only the arrival counts: until this flag is set,
        // sendUpdateStreamDeviceStatusMessageWith() sends nothing.
        bag_ += c.muteAudioSubject().subscribeNext(
            atOnce([](QVTPlayingVM& vm, const QVTLRMuteAudioMessage&) { vm.hasReceiveForAllMsg_ = true; }));
        bag_ += c.removeStreamSubject().subscribeNext(
            cached([](QVTPlayingVM& vm, const QVTLRRemoveStreamMessage& m) { vm.handleRemovestreamMessage(m); }));
        bag_ += c.leaveSubject().subscribeNext(
            cached([](QVTPlayingVM& vm, const QVTLRLeaveMessage& m) { vm.handleLeaveStreamMessage(m); }));
        bag_ += c.changeStreamSubject().subscribeNext(
            cached([](QVTPlayingVM& vm, const QVTLRChangeStreamMessage& m) { vm.handleChangeStreamMessage(m); }));
        bag_ += c.muteAudioForUserSubject().subscribeNext(cached(
            [](QVTPlayingVM& vm, const QVTLRMuteAudioForUserMessage& m) { vm.handleMuteAudioForUserMessage(m); }));
        bag_ += c.muteVideoSubject().subscribeNext(
            cached([](QVTPlayingVM& vm, const QVTLRMuteVideoMessage& m) { vm.handleMuteVideoMessage(m); }));
        bag_ += c.updateNetQualitySubject().subscribeNext(
            cached([](QVTPlayingVM& vm, const QVTMCNetQualityMessage& m) { vm.handleUpdateNetQualityMessage(m); }));
        bag_ += c.zegoPublishStreamMessageSubject().subscribeNext(
            cached([](QVTPlayingVM& vm, const QVTLRPublishStreamMessage& m) { vm.handleZegoPublishStream(m); }));
        bag_ += c.floatStreamListSubject().subscribeNext(
            cached([](QVTPlayingVM& vm, const QVTFloatstreamCmdMessage& m) { vm.handleFloatstreamMessage(m); }));
        bag_ += c.screenShareSubject().subscribeNext(
            cached([](QVTPlayingVM& vm, const QVTScreenshareMessage& m) { vm.handleScreenShareMessage(m); }));
        bag_ += c.subCameraOpenSubject().subscribeNext(
            cached([](QVTPlayingVM& vm, const QVTSubCameraOpenCommand& m) { vm.handleSubCameraOpen(m); }));
        bag_ += c.subCameraCloseSubject().subscribeNext(
            cached([](QVTPlayingVM& vm, const QVTSubCameraCloseCommand&) { vm.handleSubCameraClose(); }));
        bag_ += c.subCameraChangeModeSubject().subscribeNext(
            cached([](QVTPlayingVM& vm, const QVTSubCameraChangeModeCommand& m) { vm.handleSubCameraChangeMode(m); }));
        bag_ += c.subCameraGeometrySubject().subscribeNext(
            cached([](QVTPlayingVM& vm, const QVTSubCameraGeometryCommand& m) { vm.handleSubCameraGeometry(m); }));
    }
    // Both ticks run on the main queue, where the played users change.
    if (reportTimer_) reportTimer_->invalidate();
    // Both old timers are ended before being replaced, or a second call would leave two of each
    // running and double the ticks.
    if (upQualityTimer_) upQualityTimer_->invalidate();
    reportTimer_ = Timer::scheduledOn(
        clock_, kReportInterval, true,
        [weak](Timer&) {
            if (auto self = weak.lock()) self->reportStreamNetworkInfo();
        },
        mainExecutor_);
    upQualityTimer_ = Timer::scheduledOn(
        clock_, kReportInterval, true,
        [weak](Timer&) {
            if (auto self = weak.lock()) self->callbackUpNetQuality();
        },
        mainExecutor_);
}

// A message also waits when the view model is available but the queue is not empty. This happens
// if the delegate causes a message from playingVMDidReset(), after avaliable_ is set but before
// replayCache() runs; handling it at once would let it overtake the older ones.
void QVTPlayingVM::cacheOrHandle(Cached handler) {
    if (avaliable_ && cachesMessages_.empty()) handler(*this);
    else cachesMessages_.push_back(std::move(handler));
}

void QVTPlayingVM::replayCache() {
    // The work is moved to a local list and both stores are emptied before the first handler runs.
    // A handler that leads to cacheOrHandle() then finds an empty queue and runs at once, and
    // cannot change the list being walked. Parked announcements go before the queued messages.
    std::vector<Cached> cached;
    for (auto& p : parked_) {
        p.expiry.cancel();
        // The message is copied because parked_ is cleared before the handler runs.
        // handleAddStreamMessage() still compares the service: an announcement parked for service
        // 3 is taken if the new line is 3 and refused if it is another.
        cached.push_back([m = p.message](QVTPlayingVM& vm) { vm.handleAddStreamMessage(m); });
    }
    parked_.clear();
    for (auto& c : cachesMessages_) cached.push_back(std::move(c));
    cachesMessages_.clear();
    for (auto& handler : cached) handler(*this);
}

void QVTPlayingVM::setUpLiveStream(std::shared_ptr<QVTLiveStream> stream, std::shared_ptr<QVTLiveStreamEventHub> hub) {
    QVT_ASSERT_MAIN_QUEUE();
    // Holds the view model through the delegate call and the replay, either of which could release
    // the last outside reference.
    auto keep = shared_from_this();
    liveStream_ = std::move(stream);
    liveStreamDelegate_ = std::move(hub);
    subscribeStreamEvents();
    // The order matters from here: the view model becomes available, the delegate hears that the
    // reset is over, and only then does the replay announce participants. Replaying first would
    // announce users to a delegate that still believes a reset is going on.
    avaliable_ = true;
    if (isReseting_) {
        isReseting_ = false;
        if (auto d = delegate_.lock()) d->playingVMDidReset();
    }
    replayCache();
}

// The counterpart of setUpLiveStream() for playback. It makes the view model available without a
// liveStream_, which is why the playing and muting methods test liveStream_ separately from
// avaliable_.
void QVTPlayingVM::setUpVideoManager(std::shared_ptr<QVTPlaybackVideoManaging> manager) {
    QVT_ASSERT_MAIN_QUEUE();
    auto keep = shared_from_this();
    videoManager_ = std::move(manager);
    avaliable_ = true;
    if (isReseting_) {
        isReseting_ = false;
        if (auto d = delegate_.lock()) d->playingVMDidReset();
    }
    replayCache();
}

void QVTPlayingVM::subscribeStreamEvents() {
    // Drops the subscriptions to the former hub first, so a null hub leaves none and a new one
    // does not add to the old.
    streamEvents_.clear();
    if (!liveStreamDelegate_) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM setUpLiveStreamDelegate liveStreamDelegate is nil");
        return;
    }
    using D = QVTLiveStreamDelegate;
    std::weak_ptr<QVTPlayingVM> weak = weak_from_this();
    auto& hub = *liveStreamDelegate_;
    streamEvents_ += hub.signalFor<&D::onPlayStreamSuccess>().subscribeNext(
        [weak](const std::tuple<std::string, std::string>& call) {
            if (auto self = weak.lock()) self->onPlaySuccess(std::get<0>(call));
        });
    // The tuple holds stream id, channel and error; the channel at position 1 is not needed, as
    // participants are found by stream id alone.
    streamEvents_ += hub.signalFor<&D::onPlayStreamStop>().subscribeNext(
        [weak](const std::tuple<std::string, std::string, std::optional<QVTError>>& call) {
            if (auto self = weak.lock()) self->onPlayStop(std::get<0>(call), std::get<2>(call));
        });
    streamEvents_ += hub.signalFor<&D::onUpdatePlayStreamAudioVolume>().subscribeNext(
        [weak](const std::tuple<std::string, std::uint64_t>& call) {
            if (auto self = weak.lock()) self->onPlayVolume(std::get<0>(call), std::get<1>(call));
        });
    streamEvents_ += hub.signalFor<&D::onUpdatePlayStream>().subscribeNext(
        [weak](const std::tuple<std::string, QVTLiveStreamNetworkInfo>& call) {
            if (auto self = weak.lock()) self->onPlayInfo(std::get<0>(call), std::get<1>(call));
        });
    // The first argument of onStall() tells the kinds apart: 0 for audio here, 1 for video below.
    // It also selects the reporting limit there.
    streamEvents_ += hub.signalFor<&D::onAudioStopBuffer>().subscribeNext(
        [weak](const std::tuple<std::string, TimeInterval, TimeInterval>& call) {
            if (auto self = weak.lock()) self->onStall(0, std::get<0>(call), std::get<1>(call), std::get<2>(call));
        });
    streamEvents_ += hub.signalFor<&D::onVideoStopBuffer>().subscribeNext(
        [weak](const std::tuple<std::string, TimeInterval, TimeInterval>& call) {
            if (auto self = weak.lock()) self->onStall(1, std::get<0>(call), std::get<1>(call), std::get<2>(call));
        });
}

void QVTPlayingVM::resetVM() {
    QVT_ASSERT_MAIN_QUEUE();
    auto keep = shared_from_this();
    // The delegate is told first, while the participants and the back-end are still in place for
    // it to use.
    if (auto d = delegate_.lock()) d->playingVMWillReset();
    // From here messages wait in the queue. The message subscriptions, the timers and the parked
    // announcements survive the reset, so nothing sent between two lines is lost by it, apart from
    // parked ones that expire.
    avaliable_ = false;
    streamEvents_.clear();
    liveStream_.reset();
    liveStreamDelegate_.reset();
    userSet_.clear();
    floatstreamSet_.clear();
    // Makes the next set-up call playingVMDidReset() once.
    isReseting_ = true;
}

// MARK: - Users

QVTPlayingVM::User QVTPlayingVM::userWithStreamId(const std::string& streamId) const {
    // A blank id must match nobody, or it would find any participant whose own id is still empty.
    if (qvt_isBlankString(streamId)) return nullptr;
    for (const auto& u : userSet_) {
        if (largeClass()) {
            // In a large class the screen id counts only when there is no separate teacher stream.
            // With teacher stream "t" and screen stream "s", "t" finds the user and "s" finds
            // none; with an empty teacher id, "s" finds the user. onPlayInfo() relies on that miss
            // to recognise screen statistics.
            if (streamId == u->teacherStreamId || (u->teacherStreamId.empty() && streamId == u->screenStreamId))
                return u;
        } else if (streamId == u->streamId || streamId == u->screenStreamId) {
            return u;
        }
    }
    return nullptr;
}

QVTPlayingVM::User QVTPlayingVM::userWithUid(const std::string& uid) const {
    if (qvt_isBlankString(uid)) return nullptr;
    for (const auto& u : userSet_)
        if (u->user.uid() == uid) return u;
    return nullptr;
}

// Prefers the very object passed in and falls back to the uid, so a caller holding an older object
// for the same person still reaches the member of the set.
QVTPlayingVM::User QVTPlayingVM::userWithUser(const User& user) const {
    if (!user) return nullptr;
    for (const auto& u : userSet_)
        if (u == user) return u;
    return userWithUid(user->user.uid());
}

void QVTPlayingVM::addObjectToUserSet(const User& user) {
    if (!user) return;
    // Keeps at most one entry per uid. A participant added again replaces the old entry and moves
    // to the end.
    std::erase_if(userSet_, [&](const User& u) { return u->user.uid() == user->user.uid(); });
    userSet_.push_back(user);
}

bool QVTPlayingVM::isStudentCurrentGroupWithUid(const std::string& uid) const {
    const auto& group = info_.groupUsersUid();
    return std::find(group.begin(), group.end(), uid) != group.end();
}

// Returns a copy, so a caller can go through it while callbacks change userSet_.
std::vector<QVTPlayingVM::User> QVTPlayingVM::playingUsers() const {
    std::vector<User> out;
    for (const auto& u : userSet_)
        if (u->playing) out.push_back(u);
    return out;
}

std::optional<QVTLiveStream::ExtraInfo> QVTPlayingVM::extraInfo() const {
    if (!liveStream_) return std::nullopt;
    return liveStream_->extraInfo();
}

// Without a back-end the value is dropped; it is not kept for a later one.
void QVTPlayingVM::setExtraInfo(QVTLiveStream::ExtraInfo info) {
    if (liveStream_) liveStream_->setExtraInfo(std::move(info));
}

// MARK: - Playing

void QVTPlayingVM::startPlaying(const User& user, const std::shared_ptr<UIView>& view, std::uint64_t contentMode,
                                std::uint64_t streamType) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM startPlaying vm is not avaliable");
        return;
    }
    // For exactly the camera kind the given object is used as it is, in the set or not. For other
    // kinds the member of the set is looked up, since that is the one handleAddStreamMessage()
    // gave the screen id.
    User u = streamType == QVTLiveStreamKindCamera ? user : userWithUser(user);
    if (!u) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM startPlaying liveStreamUser screenStreamId is nil");
        return;
    }
    // The kinds are tested as bits, so a streamType of 5 (1 + 4) needs both ids. The screen bit
    // then decides, and the screen stream is the one started.
    if ((streamType & QVTLiveStreamKindCamera) && qvt_isBlankString(u->streamId)) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM startPlaying liveStreamUser streamId is nil");
        return;
    }
    if ((streamType & QVTLiveStreamKindScreen) && qvt_isBlankString(u->screenStreamId)) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM startPlaying liveStreamUser screenStreamId is nil");
        return;
    }
    // Written only after the checks, so a refused start leaves the user unchanged.
    u->setView(view);
    u->contentMode = contentMode;
    u->playing = true;
    const std::int64_t mode = qvtRtcViewContentModeFromPlayingVMContentMode(contentMode);
    if (liveStream_) {
        liveStream_->startPlayStream((streamType & QVTLiveStreamKindScreen) ? u->screenStreamId : u->streamId, view,
                                     mode);
        // The extra audio stream has no picture, hence the null view.
        if (!u->audioStreamID.empty()) liveStream_->startPlayStream(u->audioStreamID, nullptr, mode);
    }
    // Mutes asked for before the stream played, then the sender's own devices that are off.
    if (user && liveStream_) {
        // A stored true is applied once and then removed; a stored false needs no action and
        // stays.
        if (auto it = userVideoStatus_.find(user); it != userVideoStatus_.end() && it->second) {
            liveStream_->setStreamVideoMute(user->streamId, true);
            userVideoStatus_.erase(it);
        }
        if (auto it = userAudioStatus_.find(user); it != userAudioStatus_.end() && it->second) {
            liveStream_->setStreamAudioMute(user->streamId, true);
            userAudioStatus_.erase(it);
        }
    }
    // Only the state Off (2) leads to a mute; failed, no permission and background do not. The
    // call looks the user up in userSet_, so it has no effect for one that was not added.
    if (user && user->videoDeviceStatus == QVTLiveStreamDeviceStatusOff) setPlayingUserVideoMute(user, true);
    if (user && user->audioDeviceStatus == QVTLiveStreamDeviceStatusOff) setPlayingUserAudioMute(user, true);
    if (videoManager_) {
        // This path has no back-end event to wait for, so success is told right after the start;
        // with a back-end, onPlaySuccess() does it.
        videoManager_->startPlayWithRemoteView(view, u->user.uid());
        if (auto d = delegate_.lock()) d->didPlayingUserSuccess(u);
    }
    report(QVTStreamReportKeyEvent::startPull(u->streamId, streamServiceType()));
}

void QVTPlayingVM::stopPlaying(const User& user, std::uint64_t streamType) {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(logger_, "QVTPlayingVM stopPlaying user = {}", user ? user->user.uid() : std::string());
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM stopPlaying vm is not avaliable");
        return;
    }
    // Works on the member of the set, which may be another object than the caller's; a user who is
    // not in the set is refused.
    User u = userWithUser(user);
    if (!u) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM stopPlaying streamId is nil");
        return;
    }
    // Cleared before the id checks, so even a user without the needed id leaves playingUsers() and
    // gets no more uplink updates.
    u->playing = false;
    if ((streamType & QVTLiveStreamKindCamera) && qvt_isBlankString(u->streamId)) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM stopPlaying streamId is nil");
        return;
    }
    if ((streamType & QVTLiveStreamKindScreen) && qvt_isBlankString(u->screenStreamId)) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM stopPlaying screenStreamId is nil");
        return;
    }
    if (liveStream_) {
        liveStream_->stopPlayStream((streamType & QVTLiveStreamKindScreen) ? u->screenStreamId : u->streamId);
        if (!u->audioStreamID.empty()) liveStream_->stopPlayStream(u->audioStreamID);
    }
    // Forgets the stored mutes, so that a later start does not apply a wish from this round.
    userAudioStatus_.erase(u);
    userVideoStatus_.erase(u);
    if (videoManager_) videoManager_->stopPlayWithUid(u->user.uid());
    report(QVTStreamReportKeyEvent::stopPull(u->streamId, streamServiceType()));
}

void QVTPlayingVM::addUserAndPlaying(const User& user, const std::shared_ptr<UIView>& view, std::uint64_t contentMode) {
    // Added first, because the mute calls inside startPlaying() find the user only through the
    // set.
    addObjectToUserSet(user);
    startPlaying(user, view, contentMode, QVTLiveStreamKindCamera);
}

void QVTPlayingVM::removeUserAndStopPlaying(const User& user) {
    if (!user) return;
    // Stopping comes before the removal, as stopPlaying() refuses a user who is no longer in the
    // set. A missing camera id there is only logged and does not prevent the removal.
    stopPlaying(user, QVTLiveStreamKindCamera);
    if (!qvt_isBlankString(user->screenStreamId)) stopPlaying(user, QVTLiveStreamKindScreen);
    // The entry may be a different object with the same uid, so it is looked up again and that one
    // is erased.
    if (auto member = userWithUser(user)) {
        std::erase(userSet_, member);
        floatstreamSet_.erase(member->user.uid());
    }
}

// Acts on the back-end alone: no participant's playing flag, stored mute or report is touched.
void QVTPlayingVM::stopPlayingWithStreamId(const std::string& streamId) {
    QVT_LOG_INFO(logger_, "QVTPlayingVM stopPlaying streamId = {}", streamId);
    if (!avaliable_) QVT_LOG_ERROR(logger_, "QVTPlayingVM stopPlaying vm is not avaliable");
    else if (qvt_isBlankString(streamId)) QVT_LOG_ERROR(logger_, "QVTPlayingVM stopPlaying streamId is nil");
    else if (liveStream_) liveStream_->stopPlayStream(streamId);
}

void QVTPlayingVM::startPlayingWithUser(const User& user, const std::shared_ptr<UIView>& teacherView,
                                        const std::shared_ptr<UIView>& screenView, std::uint64_t contentMode,
                                        bool videoOnly) {
    (void)videoOnly;
    if (!avaliable_ || !user) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM startPlaying vm is not avaliable");
        return;
    }
    // The two streams are independent: a missing teacher or screen id is logged and the other
    // stream is still started in its own view.
    const std::int64_t mode = qvtRtcViewContentModeFromPlayingVMContentMode(contentMode);
    if (qvt_isBlankString(user->teacherStreamId))
        QVT_LOG_ERROR(logger_, "QVTPlayingVM startPlaying liveStreamUser teacherStreamId is nil");
    else if (liveStream_)
        liveStream_->startPlayStream(user->teacherStreamId, teacherView, mode);
    if (qvt_isBlankString(user->screenStreamId))
        QVT_LOG_ERROR(logger_, "QVTPlayingVM startPlaying liveStreamUser screenStreamId is nil");
    else if (liveStream_)
        liveStream_->startPlayStream(user->screenStreamId, screenView, mode);
    if (user->videoDeviceStatus == QVTLiveStreamDeviceStatusOff) setPlayingUserVideoMute(user, true);
    if (user->audioDeviceStatus == QVTLiveStreamDeviceStatusOff) setPlayingUserAudioMute(user, true);
    // Without a back-end the stored mutes are left in place for a later start.
    if (!liveStream_) return;
    if (auto it = userVideoStatus_.find(user); it != userVideoStatus_.end() && it->second) {
        // The mute goes to the teacher stream, the one that setPlayingUserVideoMute() also
        // addresses in a large class.
        liveStream_->setStreamVideoMute(user->teacherStreamId, true);
        userVideoStatus_.erase(it);
    }
    if (auto it = userAudioStatus_.find(user); it != userAudioStatus_.end() && it->second) {
        liveStream_->setStreamAudioMute(user->teacherStreamId, true);
        userAudioStatus_.erase(it);
    }
}

// Plays the given object's streamId without looking it up in userSet_ or adding it, so it also
// serves users who are kept elsewhere.
void QVTPlayingVM::startDocStreamPlaying(const User& user, const std::shared_ptr<UIView>& view,
                                         std::uint64_t contentMode, std::uint64_t streamType) {
    (void)streamType;
    if (!avaliable_ || !user) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM startPlaying vm is not avaliable");
        return;
    }
    user->setView(view);
    user->contentMode = contentMode;
    user->playing = true;
    if (liveStream_)
        liveStream_->startPlayStream(user->streamId, view, qvtRtcViewContentModeFromPlayingVMContentMode(contentMode));
    report(QVTStreamReportKeyEvent::startPull(user->streamId, streamServiceType()));
}

void QVTPlayingVM::stopDocStreamPlaying(const User& user) {
    if (!avaliable_ || !user) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM startPlaying vm is not avaliable");
        return;
    }
    user->playing = false;
    if (liveStream_) liveStream_->stopPlayStream(user->streamId);
    report(QVTStreamReportKeyEvent::stopPull(user->streamId, streamServiceType()));
}

// The sub-camera user lives in subCameraUser_ and not in userSet_; the document path suits it
// because it needs no entry in the set.
void QVTPlayingVM::startSubCameraPlaying(const User& user, const std::shared_ptr<UIView>& view,
                                         std::uint64_t contentMode, std::uint64_t streamType) {
    startDocStreamPlaying(user, view, contentMode, streamType);
}

void QVTPlayingVM::stopSubCameraPlaying(const User& user) { stopDocStreamPlaying(user); }

// MARK: - Muting

bool QVTPlayingVM::setPlayingUserVideoMute(const User& user, bool mute) {
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM setPlayingUser videoMute vm is not avaliable");
        return false;
    }
    User u = userWithUser(user);
    const std::string id = !u ? std::string() : largeClass() ? u->teacherStreamId : u->streamId;
    // One test covers three cases: a null user, a user not in the set, and a member whose id for
    // this room type is still empty.
    if (qvt_isBlankString(id)) {
        QVT_LOG_ERROR(logger_, "{}", largeClass() ? "setPlayingUser setPlayingUser videoMute teacherStreamId is nil"
                                                  : "setPlayingUser setPlayingUser videoMute streamid is nil");
        return false;
    }
    // Stored under the set's own object, and also when there is no back-end, so that a later start
    // can apply it.
    userVideoStatus_[u] = mute;
    if (liveStream_) liveStream_->setStreamVideoMute(id, mute);
    return true;
}

bool QVTPlayingVM::setPlayingUserAudioMute(const User& user, bool mute) {
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM setPlayingUser audioMute vm is not avaliable");
        return false;
    }
    User u = userWithUser(user);
    const std::string id = !u ? std::string() : largeClass() ? u->teacherStreamId : u->streamId;
    if (qvt_isBlankString(id)) {
        QVT_LOG_ERROR(logger_, "{}", largeClass() ? "setPlayingUser setPlayingUser audioMute teacherStreamId is nil"
                                                  : "setPlayingUser setPlayingUser audioMute streamid is nil");
        return false;
    }
    // The wish is passed through as asked.
    if (liveStream_) {
        liveStream_->setStreamAudioMute(id, mute);
        // The extra audio stream must follow the same mute, or a muted participant would still be
        // heard through it.
        if (!u->audioStreamID.empty()) liveStream_->setStreamAudioMute(u->audioStreamID, mute);
    }
    userAudioStatus_[u] = mute;
    return true;
}

// Needs no participant and remembers nothing for later. The result tells only that the view model
// was available: it is true even without a back-end.
bool QVTPlayingVM::setPlayingWithStreamIdVideoMute(const std::string& streamId, bool mute) {
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM setPlayingUser videoMute vm is not avaliable");
        return false;
    }
    if (liveStream_) liveStream_->setStreamVideoMute(streamId, mute);
    return true;
}

bool QVTPlayingVM::setPlayingWithStreamIdAudioMute(const std::string& streamId, bool mute) {
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM setPlayingUser audioMute vm is not avaliable");
        return false;
    }
    if (liveStream_) liveStream_->setStreamAudioMute(streamId, mute);
    return true;
}

// A user without an entry counts as not muted.
bool QVTPlayingVM::videoMutedWithUser(const User& user) const {
    auto it = userVideoStatus_.find(user);
    return it != userVideoStatus_.end() && it->second;
}

bool QVTPlayingVM::audioMutedWithUser(const User& user) const {
    auto it = userAudioStatus_.find(user);
    return it != userAudioStatus_.end() && it->second;
}

// MARK: - Back-end events

void QVTPlayingVM::onPlaySuccess(const std::string& streamId) {
    QVT_LOG_INFO(logger_, "QVTPlayingVM 拉流成功 didPlayStreamSuccess:{} channel:", streamId);
    User u = userWithStreamId(streamId);
    // A stream whose id contains "ext" can play without a participant. The delegate then gets a
    // temporary teacher record with the stream id as its uid, which is not added to the set. For
    // any other unknown id the delegate gets a null user.
    if (!u && streamId.find("ext") != std::string::npos) {
        u = QVTLiveStreamUser::initWithUser(QVTUser::initWithUID(streamId, kTeacher));
        u->streamId = streamId;
    }
    if (auto d = delegate_.lock()) d->didPlayingUserSuccess(u);
}

void QVTPlayingVM::onPlayStop(const std::string& streamId, const std::optional<QVTError>& error) {
    QVT_LOG_INFO(logger_, "QVTPlayingVM 拉流结束 onPlayStreamStop:{} error:{}", streamId,
                 error ? std::to_string(error->code()) : std::string("(null)"));
    User u = userWithStreamId(streamId);
    // A stop with an error is reported as a failed pull even if the stream belongs to nobody
    // known; the delegate hears of the stop only for a known participant.
    if (error) report(QVTStreamReportKeyEvent::failPull(streamId, streamServiceType()));
    if (u) {
        if (auto d = delegate_.lock()) d->onPlayingStop(u, error);
    }
}

void QVTPlayingVM::onPlayVolume(const std::string& streamId, std::uint64_t volume) {
    // An id without a participant gives the delegate a null user.
    if (auto d = delegate_.lock()) d->onUpdatePlayingUserAudioVolume(userWithStreamId(streamId), volume);
}

void QVTPlayingVM::onPlayInfo(const std::string& streamId, const QVTLiveStreamNetworkInfo& info) {
    // Samples that arrive while the network is unreachable are dropped, so they do not enter the
    // next quality report.
    if (!reachable()) return;
    User u = userWithStreamId(streamId);
    // In a large class a separate screen stream finds no user, so its samples are kept aside until
    // reportStreamNetworkInfo() files them under the teacher.
    if (!u && largeClass()) teacherScreenStreamInfos_.push_back(info);
    if (u) u->streamInfos.push_back(info);
    if (auto d = delegate_.lock()) d->onUpdatePlayingUserDownNetworkInfo(u, info);
}

void QVTPlayingVM::onStall(std::uint64_t type, const std::string& streamId, TimeInterval start, TimeInterval end) {
    User u = userWithStreamId(streamId);
    auto sample = QVTStreamCatonSample::make(type, streamServiceType(), streamId, u ? u->user.uid() : std::string(),
                                             start, end);
    // Audio stalls are reported above 200 and video stalls above 500. The comparison is strict: an
    // audio stall of exactly 200 is left out and 201 is reported.
    const std::uint64_t limit = type == 0 ? 200 : 500;
    if (sample.catonTime > limit && reporting_) reporting_->onCatonWithSingleCaton(sample);
}

// MARK: - Reports

void QVTPlayingVM::reportStreamNetworkInfo() {
    QVT_ASSERT_MAIN_QUEUE();
    // Walks a copy of the list, so a change to userSet_ during reporting cannot upset the loop.
    // The copy shares the user objects, so emptying their samples takes effect.
    const auto members = userSet_;
    for (const auto& u : members) {
        auto infos = std::move(u->streamInfos);
        // A moved-from vector is valid but its content is not something to rely on; clearing it
        // makes sure that no sample is counted in two reports.
        u->streamInfos.clear();
        handleReportStreamInfo(infos, u, u->streamId);
        if (u->user.role() == kTeacher && largeClass()) {
            auto screen = std::move(teacherScreenStreamInfos_);
            teacherScreenStreamInfos_.clear();
            handleReportStreamInfo(screen, u, u->screenStreamId);
        }
    }
    // Without a teacher to report them under, screen statistics are of no use: start afresh.
    if (largeClass()) teacherScreenStreamInfos_.clear();
}

void QVTPlayingVM::handleReportStreamInfo(const std::vector<QVTLiveStreamNetworkInfo>& infos, const User& user,
                                          const std::string& streamId) {
    if (infos.empty()) {
        QVT_LOG_ERROR(logger_, "infos 数量<=0");
        return;
    }
    // The samples have already been taken from the user at this point, so without a reporter they
    // are discarded and do not pile up.
    if (!reporting_) return;
    std::string id = user->streamId;
    // A teacher in a large class has two streams under one uid. The screen id is used if the
    // caller passed it, and any other id is reported as the teacher stream.
    if (user->user.role() == kTeacher && largeClass())
        id = streamId == user->screenStreamId ? user->screenStreamId : user->teacherStreamId;
    reporting_->reportStreamQuality(QVTStreamQualityReport::make("mediadownqos", id, user->user.uid(),
                                                                 streamServiceType(), infos, info_.roomStatus() != 1));
}

void QVTPlayingVM::callbackUpNetQuality() {
    if (!reachable()) return;
    auto d = delegate_.lock();
    if (!d) return;
    // The latest figures are not cleared, so each tick repeats the last known ones, or an empty
    // optional if none has come yet. The strong pointer `d` keeps the delegate alive through the
    // loop.
    for (const auto& u : playingUsers()) d->onUpdatePlayingUserUpNetworkInfo(u, u->latestStreamInfo);
}

// MARK: - Signalling

void QVTPlayingVM::handleJoinMessage(std::uint64_t actorType, std::int64_t version) {
    if (actorType != kTeacher) return;
    // Clamped before the conversion to unsigned: -1 would otherwise become a huge number and pass
    // the "greater than 1" test in handleAddStreamMessage().
    teacherVersion_ = static_cast<std::uint64_t>(std::max<std::int64_t>(0, version));
    // Only version 1 asks for the positions of everyone on the list at once; with a higher version
    // handleAddStreamMessage() asks for one participant at a time.
    if (teacherVersion_ == 1) sendRequestStreamGeometryMessage();
}

void QVTPlayingVM::handleJoinACKMessage(const QVTLRJoinACKMessage& message) {
    // The acknowledgement carries an actor type and version too, so a teacher already present is
    // registered in the same way as one who joins.
    handleJoinMessage(message.actorType, message.version);
    if (largeClass()) return;
    // Outside a large class the participant who answered is told this user's own camera and
    // microphone states, one message for each device.
    sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceCamera, liveStreamUser_->videoDeviceStatus,
                                            message.actorId);
    sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceMicrophone, liveStreamUser_->audioDeviceStatus,
                                            message.actorId);
}

void QVTPlayingVM::sendUpdateStreamDeviceStatusMessageWith(std::uint64_t streamType, std::uint64_t status,
                                                           const std::string& toUser) {
    if (!hasReceiveForAllMsg_ || !messageCenter_ || qvt_isBlankString(toUser)) return;
    QVTLRUpdateStreamStatusMessage m;
    m.roomId = info_.roomID();
    m.streamType = streamType;
    m.status = status;
    m.streamUrl = liveStreamUser_->streamId;
    m.appId = info_.appID();
    m.actorId = liveStreamUser_->user.uid();
    // The reply handler holds the center weakly, so that waiting for a reply does not keep the
    // center alive.
    std::weak_ptr<QVTMessageCenter> center = messageCenter_;
    messageCenter_->sendUpdateStreamStatusMessage(m, toUser, [center, m, toUser](std::uint64_t code,
                                                                                 const boost::json::array&) {
        if (code == 0) return;
        // Sends the same message once more after a non-zero code. The second attempt has no reply
        // handler, so another failure ends it there.
        if (auto c = center.lock()) c->sendUpdateStreamStatusMessage(m, toUser, nullptr);
    });
}

void QVTPlayingVM::handleUpdateStreamDeviceStatusMessage(const std::optional<QVTLRUpdateStreamStatusMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM handleUpdateStreamDeviceStatusMessage updateMessage in nil");
        return;
    }
    // Group membership changes only the name of the reported event, not how the message is
    // handled.
    const bool group = isStudentCurrentGroupWithUid(message->actorId);
    report(QVTStreamReportKeyEvent::received(group ? "group_updateStreamDeviceStatus" : "updateStreamDeviceStatus",
                                             message->streamUrl));
    User u = userWithStreamId(message->streamUrl);
    if (!u) {
        QVT_LOG_INFO(logger_, "playing user is nil");
        return;
    }
    auto d = delegate_.lock();
    // The type is a set of device bits: 1 camera, 2 microphone, 3 both. A message with type 3 and
    // status 2 turns both devices off and makes two delegate calls. Type 8 is accepted without
    // effect, and other values are logged.
    switch (message->streamType) {
        case 1:
            u->videoDeviceStatus = message->status;
            if (d) d->onUpdatePlayingUserVideoStatus(u, message->status);
            break;
        case 2:
            u->audioDeviceStatus = message->status;
            if (d) d->onUpdatePlayingUserAudioStatus(u, message->status);
            break;
        case 3:
            u->videoDeviceStatus = message->status;
            u->audioDeviceStatus = message->status;
            if (d) {
                d->onUpdatePlayingUserVideoStatus(u, message->status);
                d->onUpdatePlayingUserAudioStatus(u, message->status);
            }
            break;
        case 8:
            break;
        default:
            QVT_LOG_WARN(logger_, "QVTPlayingVM handleUpdateStreamDeviceStatusMessage no handle updateMessage.streamType {}",
                         message->streamType);
    }
}

void QVTPlayingVM::handleAddStreamMessage(const std::optional<QVTLRAddStreamMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM handleAddstreamMessage addStreamMessage in nil");
        return;
    }
    const auto& m = *message;
    // Refuses an announcement for a service other than the current back-end's. A streamService of
    // 0 names none and passes, and without a back-end there is nothing to compare.
    if (liveStream_ && m.streamService != 0 && m.streamService != liveStream_->liveStreamType()) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM handleAddstreamMessage streamService error");
        return;
    }
    report(QVTStreamReportKeyEvent::received(isStudentCurrentGroupWithUid(m.actorId) ? "group_addStream" : "addStream",
                                             m.streamUrl));
    if (info_.roomType() == kSmallClass && m.playMode != QVTLiveStreamPlayModeHighQuality) {
        // Up to version 1 the uid is only noted, and sendRequestStreamGeometryMessage() asks for
        // its position later. From version 2 the position is requested now, but only for a uid
        // already on the list. The two conditions exclude each other, so a uid noted here is not
        // also requested by the same message.
        if (teacherVersion_ > 1 && floatstreamSet_.count(m.actorId)) requestGeometry(m.actorId, m.streamType, m.streamUrl);
        if (teacherVersion_ <= 1) floatstreamSet_.insert(m.actorId);
    }
    // A known participant is updated in place, so its other stream ids, its view and its playing
    // flag survive a second announcement.
    User u = userWithUid(m.actorId);
    if (!u) u = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken(m.actorId, "", m.actorName, "", m.actorType));
    if (!qvt_isBlankString(m.errorCode)) u->error = playingVMErrorWithCode(1);
    u->playMode = m.playMode;
    u->streamType |= m.streamType;
    if ((m.streamType & QVTLiveStreamKindScreen) && !largeClass()) {
        // Unless the message has newScreenShare set, the screen takes the place of the camera: 1
        // with 4 added gives 5, and clearing the camera bit leaves 4. With newScreenShare it stays
        // 5.
        if (!m.newScreenShare) u->streamType &= ~std::uint64_t(QVTLiveStreamKindCamera);
        u->screenStreamId = m.streamUrl;
    } else {
        u->streamId = m.streamUrl;
    }
    if (largeClass()) {
        // Without a separate screen stream the teacher's url is stored as the screen id and the
        // teacher id is emptied. That is the combination in which userWithStreamId() accepts the
        // screen id.
        if (qvt_isBlankString(m.screenStreamUrl)) {
            u->screenStreamId = m.teacherStreamUrl;
            u->teacherStreamId.clear();
            u->streamfillmode = m.teacherstreamfillmode;
        } else {
            u->screenStreamId = m.screenStreamUrl;
            u->teacherStreamId = m.teacherStreamUrl;
        }
    }
    // Stored before the delegate is told, so that a playing or muting call from inside the
    // callback finds the user.
    addObjectToUserSet(u);
    if (auto d = delegate_.lock()) d->onAddPlayingUser(u, m.streamType);
}

void QVTPlayingVM::handleRemovestreamMessage(const std::optional<QVTLRRemoveStreamMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM handleRemovestreamMessage removeStreamMessage in nil");
        return;
    }
    const auto& m = *message;
    User u = userWithStreamId(m.streamUrl);
    // The message names no kind, so it is taken from the end of the id: "abc_4" is a screen stream
    // and anything else counts as the camera.
    const std::uint64_t kind = endsWith(m.streamUrl, "_4") ? QVTLiveStreamKindScreen : QVTLiveStreamKindCamera;
    if (u) {
        // Clears just this kind: a user with 5 who loses the screen keeps 1 and stays in the set,
        // and losing the camera afterwards gives 0 and removes the entry.
        u->streamType &= ~kind;
        const bool group = isStudentCurrentGroupWithUid(u->user.uid());
        // For a member of the student's own group the delegate hears only of the group form of the
        // message; the plain form still updates the record below.
        if (m.api == kQVTLiveRoomStreamMessageGroupRemoveStream || !group) {
            if (auto d = delegate_.lock()) d->onRemovePlayingUser(u, kind);
        }
        // The participant stays while another of its streams is still announced.
        if (kind == QVTLiveStreamKindScreen) u->screenStreamId.clear();
        if (u->streamType == 0) {
            std::erase(userSet_, u);
            // `u` still holds the object after the erase, so its uid can be read here and for the
            // report below.
            floatstreamSet_.erase(u->user.uid());
            QVT_LOG_INFO(logger_, "QVTPlayingVM handleRemovestreamMessage remove playingUser: {}", u->user.uid());
        }
    } else {
        QVT_LOG_INFO(logger_, "QVTPlayingVM handleRemovestreamMessage playingUser is nil");
    }
    const bool group = u && isStudentCurrentGroupWithUid(u->user.uid());
    report(QVTStreamReportKeyEvent::received(group ? "group_removeStream" : "removeStream", m.streamUrl));
}

void QVTPlayingVM::handleLeaveStreamMessage(const std::optional<QVTLRLeaveMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM handleRemovestreamMessage leaveMessage in nil");
        return;
    }
    if (User u = userWithUid(message->actorId)) {
        // Passes all the kind bits still set, so one call covers the camera and the screen. The
        // entry stays in userSet_; removeUserAndStopPlaying() is what takes it out.
        if (auto d = delegate_.lock()) d->onRemovePlayingUser(u, u->streamType);
    } else {
        QVT_LOG_INFO(logger_, "handleLeaveStreamMessage 已拉流的用户中无该用户 uid:{}", message->actorId);
    }
    // When the teacher or this user leaves, the whole list is void, not just one uid.
    if (message->actorType == kTeacher || message->actorId == liveStreamUser_->user.uid()) floatstreamSet_.clear();
}

void QVTPlayingVM::handleChangeStreamMessage(const std::optional<QVTLRChangeStreamMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM handleChangeStreamMessage changeStreamMessage is nil");
        return;
    }
    if (message->streamUrl.empty()) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM handleChangeStreamMessage changeStreamMessage streamUrl is nil");
        return;
    }
    User u = userWithStreamId(message->streamUrl);
    // A change to the user's own stream is ignored before it is reported or told.
    if (u && u->user.uid() == liveStreamUser_->user.uid()) return;
    report(QVTStreamReportKeyEvent::received("changeStream", message->streamUrl));
    if (!u) {
        QVT_LOG_INFO(logger_, "handleChangeStreamMessage 已拉流的用户中无该用户 streamUrl:{}", message->streamUrl);
        return;
    }
    // A repeated mode stops here, so the delegate hears only real changes.
    if (u->playMode == message->playMode) {
        QVT_LOG_INFO(logger_, "playingUser.playMode == changeStreamMessage.playMode");
        return;
    }
    u->playMode = message->playMode;
    if (auto d = delegate_.lock()) d->onUpdatePlayingUserPlayMode(u, message->playMode);
    // Puts the uid on the list for which positions are requested from the teacher.
    floatstreamSet_.insert(u->user.uid());
}

void QVTPlayingVM::handleMuteAudioForUserMessage(const std::optional<QVTLRMuteAudioForUserMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM handleMuteAudioForUserMessage message is nil");
        return;
    }
    User u = userWithUid(message->actorId);
    // A message for everyone goes on even if the actor is unknown, and the delegate then gets a
    // null user. A message for one participant needs that participant in the set.
    if (!message->allUser && !u) {
        QVT_LOG_INFO(logger_, "handleMuteAudioForUserMessage 已拉流的用户中无该用户 allUser:{}",
                     static_cast<int>(message->allUser));
        return;
    }
    if (auto d = delegate_.lock())
        d->onUpdatePlayingUserAudioStatus(u, message->muted ? QVTLiveStreamDeviceStatusOff : QVTLiveStreamDeviceStatusOn);
}

void QVTPlayingVM::handleMuteVideoMessage(const std::optional<QVTLRMuteVideoMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM handleMuteVideoMessage message is nil");
        return;
    }
    User u = userWithUid(message->actorId);
    if (!message->allUser && !u) {
        QVT_LOG_INFO(logger_, "handleMuteVideoMessage 已拉流的用户中无该用户 allUser:{}", static_cast<int>(message->allUser));
        return;
    }
    // Tells the delegate Off (2) or On (1) without changing the videoDeviceStatus stored with the
    // user.
    if (auto d = delegate_.lock())
        d->onUpdatePlayingUserVideoStatus(u, message->muted ? QVTLiveStreamDeviceStatusOff : QVTLiveStreamDeviceStatusOn);
}

void QVTPlayingVM::handleUpdateNetQualityMessage(const QVTMCNetQualityMessage& message) {
    User u = userWithStreamId(message.streamUrl);
    if (!u) return;
    // A message without quality data is treated as a default-built record, so it still replaces
    // the previous figures.
    const QVTMCNetQuality q = message.netQuality.value_or(QVTMCNetQuality{});
    QVTLiveStreamNetworkInfo info;
    info.netQuality = static_cast<std::uint64_t>(q.upQuality);
    info.bitrate = static_cast<double>(q.upBitrate);
    info.fps = static_cast<double>(q.upFps);
    info.lostRate = q.upLostRate;
    info.delay = q.upDelay;
    // Only stored here; callbackUpNetQuality() hands it to the delegate on its next tick if the
    // user is playing.
    u->latestStreamInfo = info;
}

void QVTPlayingVM::handleZegoPublishStream(const QVTLRPublishStreamMessage& message) {
    QVT_LOG_INFO(logger_, "zego share screen audio");
    User u = userWithUid(message.actorId);
    if (!u) {
        QVT_LOG_INFO(logger_, "user not exist");
        return;
    }
    // Stored before the playing check, so that if the user is not playing yet, startPlaying()
    // starts this stream along with the picture.
    u->audioStreamID = message.streamId;
    if (!u->playing) {
        QVT_LOG_INFO(logger_, "user is not playing");
        return;
    }
    if (!liveStream_) return;
    liveStream_->startPlayStream(message.streamId, nullptr, 0);
    // A stream that joins late takes over the mute already stored for the user, or a muted
    // participant would become audible again.
    liveStream_->setStreamAudioMute(message.streamId, audioMutedWithUser(u));
}

void QVTPlayingVM::handleFloatstreamMessage(const std::optional<QVTFloatstreamCmdMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM handleFloatstreamMessage floatstreamMessage is nil");
        return;
    }
    QVT_LOG_INFO(logger_, "讲台上的人：{}", message->seats);
    // Blank parts are skipped, so "a,,b" adds two uids. Those already on the list stay, as the
    // message adds to it and does not replace it.
    for (auto& uid : qvt_splitString(message->seats, ','))
        if (!qvt_isBlankString(uid)) floatstreamSet_.insert(uid);
    sendRequestStreamGeometryMessage();
}

void QVTPlayingVM::requestGeometry(const std::string& actorId, std::uint64_t streamType, const std::string& streamUrl) {
    if (!messageCenter_) return;
    // The request is addressed to the teacher; if the room information names none, nothing is
    // sent.
    const std::string teacherId = info_.teacher() ? info_.teacher()->uid() : std::string();
    if (qvt_isBlankString(teacherId)) return;
    QVTLRRequestStreamGeometry m;
    m.actorId = actorId;
    m.streamType = streamType;
    m.streamUrl = streamUrl;
    messageCenter_->sendRequestStreamGeometryMessage(m, teacherId, nullptr);
}

void QVTPlayingVM::sendRequestStreamGeometryMessage() {
    for (const auto& uid : floatstreamSet_) {
        // A uid may be on the list before its stream is announced. It is skipped for now but stays
        // on the list, so a later round can include it.
        if (User u = userWithUid(uid)) requestGeometry(u->user.uid(), u->streamType, u->streamId);
        else QVT_LOG_INFO(logger_, "sendRequestStreamGeometryMessage user is nil, userid = {}", uid);
    }
}

void QVTPlayingVM::handleScreenShareMessage(const std::optional<QVTScreenshareMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM handleScreenShareMessage message is nil");
        return;
    }
    if (qvt_isBlankString(message->cmd)) {
        QVT_LOG_ERROR(logger_, "QVTPlayingVM handleScreenShareMessage cmd is nil");
        return;
    }
    if (auto d = delegate_.lock()) d->onScreenShareWithCmd(message->cmd);
}

void QVTPlayingVM::handleSubCameraOpen(const QVTSubCameraOpenCommand& command) {
    // A repeated open reuses the existing record: the url is replaced and the kind bit added,
    // while the uid, name and role from the first command are kept.
    if (!subCameraUser_)
        subCameraUser_ = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken(
            command.actorId, "", command.actorName, "", roleFromActorType(command.actorType)));
    subCameraUser_->playMode = QVTLiveStreamPlayModeSeat;
    subCameraUser_->streamType |= command.streamType;
    subCameraUser_->streamId = command.streamUrl;
    if (auto d = delegate_.lock()) d->onSubCameraAddStream(subCameraUser_, command.streamType);
}

void QVTPlayingVM::handleSubCameraClose() {
    // The member is emptied before the delegate is called, so an open command handled during the
    // callback builds a new record. A close without an open passes a null user.
    auto user = std::move(subCameraUser_);
    subCameraUser_.reset();
    if (auto d = delegate_.lock()) d->onSubCameraRemoveStream(user);
}

void QVTPlayingVM::handleSubCameraChangeMode(const QVTSubCameraChangeModeCommand& command) {
    // Any value other than 0 counts as fill.
    if (auto d = delegate_.lock()) d->onSubCameraChangeMode(command.fillMode != 0);
}

void QVTPlayingVM::handleSubCameraGeometry(const QVTSubCameraGeometryCommand& command) {
    if (auto d = delegate_.lock())
        d->onSubCameraGeoMetry(CGRect{{command.x, command.y}, {command.w, command.h}}, CGSize{command.cw, command.ch});
}

}  // namespace qvt
