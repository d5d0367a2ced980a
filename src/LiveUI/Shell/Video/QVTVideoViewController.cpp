/*
 * Reacts to permission answers, online-user changes and stream callbacks by updating the seat
 * models, the view models and the room screen. A device state, whether found by checkDevice or
 * sent by the recording view model, goes through onUpdateAudioStatus or onUpdateVideoStatus, which
 * ask the pane rules for the effects and carry them out. Remote streams are handled alike, with
 * the teacher's id deciding whether the screen share is touched. The room, the delegate and the
 * seat models may each be absent, and the step that needs them is then skipped. The pane must be
 * owned by a shared_ptr before binding or checking permissions.
 */
#include "LiveUI/Shell/Video/QVTVideoViewController.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveUI/Shell/Video/QVTStreamVMDelegateProxies.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/UIKit/UIView.h"

namespace qvt {

namespace {

// Play modes handed to startPlaying: the shared screen uses kFit, the teacher's camera kFill.
constexpr std::uint64_t kFit = 0;
constexpr std::uint64_t kFill = 1;

// These keys go through text() before they are shown, even those that are whole sentences, so a
// changed key has to stay in step with the language tables.
constexpr const char* kMicrophoneAlertKey = "请在'设置-Lumora'选项中,允许Lumora访问你的麦克风";
constexpr const char* kCameraAlertKey = "请在'设置-Lumora'选项中,允许Lumora访问你的相机";
constexpr const char* kGotItKey = "知道了";
constexpr const char* kSettingsKey = "去设置";
constexpr const char* kResetMaskKey = "liveui_activity_group_class_room_textview_85";
constexpr const char* kShareScreenKey = "liveui_teacher_share_screen";
constexpr const char* kStopShareKey = "liveui_one2one_stop_share";
constexpr const char* kLostRateKey = "您的网络环境差，不利于上课，请更换网络环境！";
// A command compared in onScreenShareWithCmd, not a language key like the ones above.
constexpr const char* kTeacherPausedScreenshare = "teacherPausedScreenshare";

}  // namespace

// logger_ is read from the member because the parameter has already been moved from, so context_
// must stay declared before logger_. The context must not be null.
QVTVideoViewController::QVTVideoViewController(QVTClassRoomContextPtr context)
    : context_(std::move(context)), logger_(context_->services.core.logger) {}

QVTVideoViewController::~QVTVideoViewController() {
    QVT_LOG_INFO(logger_, "QVTVideoViewController dealloc");
}

// MARK: - Wiring

void QVTVideoViewController::setLiveRoom(std::shared_ptr<QVTLiveRoom> room) {
    // The room is stored before the checks because checkDevice reads its room type and the status
    // handlers reach the recording view model through it.
    liveRoom_ = std::move(room);
    if (checkRecord()) checkCapture();
}

void QVTVideoViewController::bindStreamDelegates(const std::shared_ptr<QVTRecordingVMDelegateProxy>& recording,
                                                 const std::shared_ptr<QVTPlayingVMDelegateProxy>& playing) {
    // Registrations from an earlier call go first, or a second bind would leave the pane listening
    // to the old proxies as well.
    streamDelegates_.clear();
    // shared_from_this needs an existing shared owner, so this cannot be called from the
    // constructor.
    auto self = std::static_pointer_cast<QVTVideoViewController>(shared_from_this());
    if (recording) recording->addListener(self).disposedBy(streamDelegates_);
    if (playing) playing->addListener(self).disposedBy(streamDelegates_);
}

// Null until a room is set, so callers test the result on each use.
std::shared_ptr<QVTRecordingVM> QVTVideoViewController::recordingVM() const {
    return liveRoom_ ? liveRoom_->recordingVM() : nullptr;
}

std::shared_ptr<QVTPlayingVM> QVTVideoViewController::playingVM() const {
    return liveRoom_ ? liveRoom_->playingVM() : nullptr;
}

// MARK: - Hooks

std::shared_ptr<UIView> QVTVideoViewController::getPlayerContainerViewWithUid(const std::string&) { return nullptr; }
std::shared_ptr<UIView> QVTVideoViewController::getPlayerViewWithUid(const std::string&) { return nullptr; }
std::shared_ptr<QVTPlayerStatusModel> QVTVideoViewController::getPlayerStatusModelWithUid(const std::string&) {
    return nullptr;
}

// An empty string stands for a missing context, user or id.
std::string QVTVideoViewController::ownUid() const {
    if (!context_ || !context_->currentUserInfo) return {};
    return context_->currentUserInfo->uid.value_or(std::string());
}

// Callers test for an empty result before comparing, so that a user with an empty id is not taken
// for the teacher when the class has none.
std::string QVTVideoViewController::teacherUid() const {
    if (!context_ || !context_->classInfo || !context_->classInfo->teacher) return {};
    return context_->classInfo->teacher->uid.value_or(std::string());
}

std::shared_ptr<QVTPlayerStatusModel> QVTVideoViewController::ownStatusModel() {
    return getPlayerStatusModelWithUid(ownUid());
}

std::shared_ptr<QVTPlayerStatusModel> QVTVideoViewController::teacherStatusModel() {
    return getPlayerStatusModelWithUid(teacherUid());
}

std::string QVTVideoViewController::text(std::string_view key) const {
    return context_->services.text(key);
}

// The toast is dropped without notice when the delegate is gone or the context has no util.
void QVTVideoViewController::toast(std::string_view key) {
    auto delegate = delegate_.lock();
    const auto& util = context_ ? context_->services.util : nullptr;
    if (!delegate || !util) return;
    util->showToastWithText(text(key), delegate->roomTopLevelView());
}

void QVTVideoViewController::hideMask() {
    if (context_ && context_->services.util) context_->services.util->hideMaskView();
}

// Tells the document's web page to show or hide; this has no effect before the room and its
// document view model exist.
void QVTVideoViewController::showWebPage(bool show) {
    if (!liveRoom_) return;
    if (const auto& document = liveRoom_->documentVM()) document->sendMessageExecJSForVantor(show);
}

// Only onAddPlayingUser passes true: it closes the share without stopping the screen stream, so
// the views inside are detached as well. The other callers take just the container off screen.
void QVTVideoViewController::closeScreenShareContainer(bool emptyIt) {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    auto container = delegate->shownScreenSharingContainerView();
    if (!container) return;
    if (emptyIt) {
        for (const auto& sub : container->subviews()) sub->removeFromSuperview();
    }
    container->removeFromSuperview();
}

// MARK: - Permissions

bool QVTVideoViewController::checkRecord() { return checkDevice(true); }

bool QVTVideoViewController::checkCapture() { return checkDevice(false); }

// A refused microphone stops the && before the camera is checked; the buttons of the microphone
// alert then start the camera check.
bool QVTVideoViewController::checkRecordAndCamera() { return checkRecord() && checkCapture(); }

// Returns true when the device may be used. Otherwise it queues an alert, records the missing
// permission in the own seat and returns false at once, without waiting for the user's answer.
bool QVTVideoViewController::checkDevice(bool audio) {
    const auto status = context_->services.capturePermission.status(audio ? AVMediaType::Audio : AVMediaType::Video);
    // An undecided permission passes like a granted one, so the alert is left for the remaining
    // states.
    if (status == AVAuthorizationStatus::NotDetermined || status == AVAuthorizationStatus::Authorized) {
        // The large class keeps the student's devices off until the teacher asks for them.
        const bool largeClass = liveRoom_ && liveRoom_->info().roomType() == QVTCoreRoomTypeLargeClass;
        if (!largeClass) {
            // Going through the status handler updates the seat, the recording view model and the
            // room screen in one go; the Device reason keeps it free of toasts.
            if (audio)
                onUpdateAudioStatus(QVTLiveStreamDeviceStatusOn, QVTRecordingStatusReasonDevice);
            else
                onUpdateVideoStatus(QVTLiveStreamDeviceStatusOn, QVTRecordingStatusReasonDevice);
        }
        return true;
    }
    if (audio)
        QVT_LOG_INFO(logger_, "QVTBaseVideoViewController checkRecord, status={}", static_cast<long>(status));
    else
        QVT_LOG_INFO(logger_, "QVTBaseVideoViewController checkCapture, status={}", static_cast<long>(status));

    auto alert = QVTAlertController::alertControllerWithTitle(std::string(), text(audio ? kMicrophoneAlertKey : kCameraAlertKey),
                                                              UIAlertControllerStyle::Alert);
    // The alert holds its button handlers, so they capture the pane weakly and do nothing once it
    // is gone.
    std::weak_ptr<QVTVideoViewController> weak = std::static_pointer_cast<QVTVideoViewController>(shared_from_this());
    // The microphone's answer lets the camera check run; the camera's only closes or opens settings.
    alert->addAction(UIAlertAction::actionWithTitle(text(kGotItKey), UIAlertActionStyle::Default, [weak, audio](UIAlertAction&) {
        auto self = weak.lock();
        if (self && audio) self->checkCapture();
    }));
    alert->addAction(UIAlertAction::actionWithTitle(text(kSettingsKey), UIAlertActionStyle::Default, [weak, audio](UIAlertAction&) {
        auto self = weak.lock();
        if (!self) return;
        // The handler is optional; without one the button still leads on to the camera check after
        // a microphone alert.
        if (self->openSettings_) self->openSettings_();
        if (audio) self->checkCapture();
    }));
    if (!audio) QVT_LOG_INFO(logger_, "presentAlertViewController {}", static_cast<const void*>(alert.get()));
    if (context_ && context_->services.alertQueue)
        context_->services.alertQueue->presentAlertViewController(shared_from_this(), alert, true);
    // This state yields no device effect, so the handler stores it in the seat and returns before
    // it reaches the recorder or the room screen.
    if (audio)
        onUpdateAudioStatus(QVTLiveStreamDeviceStatusNoPermission, QVTRecordingStatusReasonDevice);
    else
        onUpdateVideoStatus(QVTLiveStreamDeviceStatusNoPermission, QVTRecordingStatusReasonDevice);
    return false;
}

// The student's own switch goes straight to the recording view model; no toast, teacher mark or
// delegate call is made here.
void QVTVideoViewController::studentSetRecordAudio(bool on) {
    if (auto vm = recordingVM()) vm->setRecordAudio(on);
}

void QVTVideoViewController::studentSetRecordVideo(bool on) {
    if (auto vm = recordingVM()) vm->setRecordVideo(on);
}

// Takes down a reset mask that may still be showing when the room is left.
void QVTVideoViewController::roomWillLeave() { hideMask(); }

// MARK: - Online users

void QVTVideoViewController::onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool) {
    const std::string teacher = teacherUid();
    auto playing = playingVM();
    if (!user || !playing || teacher.empty() || user->user.uid() != teacher) return;
    for (const auto& streamUser : playing->playingUsers()) {
        if (!streamUser || streamUser->user.uid() != teacher) continue;
        // The teacher came back: a share still listed from before is over.
        if (streamUser->streamType & QVTLiveStreamKindScreen) {
            playing->stopPlaying(streamUser, QVTLiveStreamKindScreen);
            // The screen stream was stopped just above, so the container's views need no emptying.
            closeScreenShareContainer(false);
            if (auto model = teacherStatusModel()) model->isScreenSharing = false;
        }
        // The first entry with the teacher's id settles the matter, and leaving here means the
        // list is not walked further after stopPlaying.
        break;
    }
}

// Only the teacher's leaving counts. The container, the seat's sharing flag and the hidden web
// page are all reset, whether or not a share was running.
void QVTVideoViewController::onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) {
    const std::string teacher = teacherUid();
    if (!user || teacher.empty() || user->user.uid() != teacher) return;
    closeScreenShareContainer(false);
    if (auto model = teacherStatusModel()) model->isScreenSharing = false;
    showWebPage(true);
}

// With a toast at second 1000, a bad report at 1060 stays silent because exactly 60 seconds is not
// enough, and one at 1061 toasts again.
void QVTVideoViewController::showLostRateToast() {
    if (lostRateGate_.shouldToast(context_->services.clock->wallNow())) toast(kLostRateKey);
}

// MARK: - The recording view model

void QVTVideoViewController::didPublishSuccess() {
    QVT_LOG_INFO(logger_, "didPublishSuccess");
    hideMask();
}

void QVTVideoViewController::didPublishStop(const std::optional<QVTError>& error) {
    QVT_LOG_INFO(logger_, "didPublishStop error = {}", error ? error->descriptionWithCauses() : std::string("(null)"));
}

// The mask stays up until recordingVMDidReset, didPublishSuccess or roomWillLeave hides it.
void QVTVideoViewController::recordingVMWillReset() {
    auto delegate = delegate_.lock();
    const auto& util = context_ ? context_->services.util : nullptr;
    if (delegate && util) util->showMaskViewWithText(text(kResetMaskKey), delegate->roomTopLevelView());
}

void QVTVideoViewController::recordingVMDidReset() { hideMask(); }

// The value is dropped when the family pane has no seat for the own user, which is what the base
// hook answers.
void QVTVideoViewController::onUpdateAudioVolume(std::uint64_t volume) {
    if (auto model = ownStatusModel()) model->volume = static_cast<std::int64_t>(volume);
}

void QVTVideoViewController::onUpdatePublishNetWorkInfo(const QVTLiveStreamNetworkInfo& info) {
    // Every report is stored, good or bad; a quality of 3 ends there, while 4 also asks the toast
    // gate.
    publishNetworkInfo = info;
    if (QVTLostRateToastGate::isBadQuality(info.netQuality)) showLostRateToast();
}

// Off with the MuteAll reason stores Off in the seat, sets the teacher mark, toasts, turns
// recording off and tells the room screen.
void QVTVideoViewController::onUpdateAudioStatus(std::uint64_t status, std::uint64_t reason) {
    QVT_LOG_INFO(logger_, "onUpdateAudioStatus audioStatus = {}", status);
    if (auto model = ownStatusModel()) model->audioStatus = status;
    const auto effects = QVTOwnAudioStatusEffects(status, reason);
    // This tests whether a value is present, not whether it is true: a present false has to get
    // through to clear the mark.
    if (effects.microphoneClosedByTeacher) microphoneClosedByTeacher = *effects.microphoneClosedByTeacher;
    if (effects.toastKey) toast(*effects.toastKey);
    // Again a test for presence, since a deviceOn of false must go on to switch the microphone
    // off.
    if (!effects.deviceOn) return;
    if (auto vm = recordingVM()) vm->setRecordAudio(*effects.deviceOn);
    if (auto delegate = delegate_.lock()) delegate->videoViewControllerTeacherSetRecordAudio(*this, *effects.deviceOn);
}

// Follows the same path as the audio handler, but the rules give no teacher mark for the camera.
void QVTVideoViewController::onUpdateVideoStatus(std::uint64_t status, std::uint64_t reason) {
    QVT_LOG_INFO(logger_, "onUpdateVideoStatus videoStatus = {}", status);
    if (auto model = ownStatusModel()) model->cameraStatus = status;
    const auto effects = QVTOwnVideoStatusEffects(status, reason);
    if (effects.toastKey) toast(*effects.toastKey);
    if (!effects.deviceOn) return;
    if (auto vm = recordingVM()) vm->setRecordVideo(*effects.deviceOn);
    if (auto delegate = delegate_.lock()) delegate->videoViewControllerTeacherSetRecordVideo(*this, *effects.deviceOn);
}

// MARK: - The playing view model

void QVTVideoViewController::didPlayingUserSuccess(const User& user) {
    QVT_LOG_INFO(logger_, "didPlayingUserSuccess user = {}", user ? user->user.uid() : std::string("(null)"));
    // A null user is reported as false; the && keeps its stream id from being read.
    if (auto delegate = delegate_.lock())
        delegate->didPlayingUserSuccess(user && user->streamId.find("ext") != std::string::npos);
}

void QVTVideoViewController::onPlayingStop(const User& user, const std::optional<QVTError>& error) {
    QVT_LOG_INFO(logger_, "onPlayingStop user = {} error = {}", user ? user->user.uid() : std::string("(null)"),
                 error ? error->descriptionWithCauses() : std::string("(null)"));
}

void QVTVideoViewController::onAddPlayingUser(const User& user, std::uint64_t streamType) {
    if (!user) return;
    QVT_LOG_INFO(logger_, "onAddPlayingUser uid = {}  name = {}", user->user.uid(), user->user.name());
    const std::string teacher = teacherUid();
    // Only the teacher's streams are started here; a classmate's addition ends after the log line.
    if (teacher.empty() || user->user.uid() != teacher) return;
    auto playing = playingVM();
    auto delegate = delegate_.lock();
    auto teacherModel = teacherStatusModel();
    // The seat's flag is read here as the state before this event, so it must not be rewritten
    // until the effects have been worked out.
    const auto effects =
        QVTTeacherStreamAdded(streamType, user->streamType, teacherModel && teacherModel->isScreenSharing.get());
    if (effects.playScreen) {
        if (playing && delegate)
            playing->startPlaying(user, delegate->videoScreenSharingContainerView(), kFit, QVTLiveStreamKindScreen);
        toast(kShareScreenKey);
        showWebPage(false);
    }
    if (effects.playCamera) {
        if (auto view = getPlayerContainerViewWithUid(teacher)) {
            if (playing) playing->startPlaying(user, view, kFill, QVTLiveStreamKindCamera);
        } else {
            QVT_LOG_INFO(logger_, "onAddPlayingUser playerView is nil");
        }
        // Kept outside the view test, so an ended share is closed even when no seat view was found
        // for the camera.
        if (effects.closeScreenShare) closeScreenShareContainer(true);
    }
    if (teacherModel) teacherModel->isScreenSharing = effects.isScreenSharing;
}

void QVTVideoViewController::onRemovePlayingUser(const User& user, std::uint64_t streamType) {
    if (!user) return;
    QVT_LOG_INFO(logger_, "onRemovePlayingUser user = {}", user->user.uid());
    const std::string uid = user->user.uid();
    const std::string teacher = teacherUid();
    // The empty test keeps a user without an id from passing as the teacher. A classmate losing
    // both camera and screen gets just the camera stopped.
    const auto effects = QVTStreamRemoved(streamType, !teacher.empty() && uid == teacher, uid == ownUid());
    auto playing = playingVM();
    if (effects.stopCamera && playing) playing->stopPlaying(user, QVTLiveStreamKindCamera);
    // Only stopPlaying needs the playing view model; the container, flag and web page are reset
    // without it.
    if (effects.stopScreenShare) {
        if (playing) playing->stopPlaying(user, QVTLiveStreamKindScreen);
        closeScreenShareContainer(false);
        if (auto model = teacherStatusModel()) model->isScreenSharing = false;
        showWebPage(true);
    }
}

void QVTVideoViewController::onUpdatePlayingUserVideoStatus(const User& user, std::uint64_t status) {
    if (!user) return;
    QVT_LOG_INFO(logger_, "onUpdatePlayingUser uid = {} videoStatus = {}", user->user.uid(), status);
    // Only Off mutes; any other state, a missing permission included, unmutes the picture. The
    // seat keeps the exact status.
    if (auto playing = playingVM()) playing->setPlayingUserVideoMute(user, status == QVTLiveStreamDeviceStatusOff);
    if (auto model = getPlayerStatusModelWithUid(user->user.uid())) model->cameraStatus = status;
}

void QVTVideoViewController::onUpdatePlayingUserAudioStatus(const User& user, std::uint64_t status) {
    if (!user) return;
    QVT_LOG_INFO(logger_, "onUpdatePlayingUser uid = {} audioStatus = {}", user->user.uid(), status);
    // Muting and the seat update are independent, so either one still happens when the other's
    // target is absent.
    if (auto playing = playingVM()) playing->setPlayingUserAudioMute(user, status == QVTLiveStreamDeviceStatusOff);
    if (auto model = getPlayerStatusModelWithUid(user->user.uid())) model->audioStatus = status;
}

void QVTVideoViewController::onUpdatePlayingUserAudioVolume(const User& user, std::uint64_t volume) {
    if (!user) return;
    if (auto model = getPlayerStatusModelWithUid(user->user.uid())) model->volume = static_cast<std::int64_t>(volume);
}

// Only an exact match toasts, and other commands are ignored. The share itself is not closed here;
// onRemovePlayingUser does that when the screen stream goes.
void QVTVideoViewController::onScreenShareWithCmd(const std::string& cmd) {
    if (!qvt_isBlankString(cmd) && cmd == kTeacherPausedScreenshare) toast(kStopShareKey);
}

}  // namespace qvt
