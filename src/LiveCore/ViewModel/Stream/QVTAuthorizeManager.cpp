/*
 * Works out one effective state for the camera and one for the microphone, and tells the delegate
 * when a state differs from the last one told. The setters and the permission notification store
 * an input and, if it changed, run videoInputChanged() or audioInputChanged(), which calculate the
 * state again. Permission is read afresh through status_ when a calculation needs it; the stored
 * authorization values only decide whether there was a change. init() calculates nothing, so both
 * states stay 0 until an input first changes.
 */
#include "LiveCore/ViewModel/Stream/QVTAuthorizeManager.h"

#include "Base/Logging/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Runtime/MainQueueCheck.h"

namespace qvt {

namespace {

constexpr std::int64_t kGranted = static_cast<std::int64_t>(AVAuthorizationStatus::Authorized);

}  // namespace

std::shared_ptr<QVTAuthorizeManager> QVTAuthorizeManager::init(std::shared_ptr<QVTLiveCoreLogger> logger,
                                                               std::shared_ptr<NotificationCenter> center,
                                                               StatusSource status) {
    QVT_ASSERT_MAIN_QUEUE();
    auto self = std::make_shared<QVTAuthorizeManager>(Token{}, std::move(logger), std::move(center), std::move(status));
    // Only later changes of the system's answer count as input changes.
    self->videoAuthorization_ = self->systemStatus(AVMediaType::Video);
    self->audioAuthorization_ = self->systemStatus(AVMediaType::Audio);
    // One notification stands for both devices and its content is not read, so both permissions
    // are read again; the setters drop the one that did not change.
    self->observers_ += self->center_->addObserver(
        self, std::string(QVTCaptureAuthorizationStatusDidChangeNotification),
        [](QVTAuthorizeManager& m, const Notification&) {
            m.setVideoAuthorizationStatus(m.systemStatus(AVMediaType::Video));
            m.setAudioAuthorizationStatus(m.systemStatus(AVMediaType::Audio));
        });
    return self;
}

QVTAuthorizeManager::QVTAuthorizeManager(Token, std::shared_ptr<QVTLiveCoreLogger> logger,
                                         std::shared_ptr<NotificationCenter> center, StatusSource status)
    : logger_(std::move(logger)), center_(std::move(center)), status_(std::move(status)) {}

void QVTAuthorizeManager::setRecordVideo(bool on) {
    if (on == recordVideo_) return;
    recordVideo_ = on;
    videoInputChanged();
}

void QVTAuthorizeManager::setRecordAudio(bool on) {
    if (on == recordAudio_) return;
    recordAudio_ = on;
    audioInputChanged();
}

void QVTAuthorizeManager::setInBackground(bool background) {
    if (background == inBackground_) return;
    inBackground_ = background;
    videoInputChanged();
    // The background is no input to the audio state, but the calculation reads the microphone
    // permission again and so picks up a change there.
    audioInputChanged();
}

void QVTAuthorizeManager::setVideoAuthorizationStatus(std::int64_t status) {
    if (status == videoAuthorization_) return;
    videoAuthorization_ = status;
    videoInputChanged();
}

void QVTAuthorizeManager::setAudioAuthorizationStatus(std::int64_t status) {
    if (status == audioAuthorization_) return;
    audioAuthorization_ = status;
    audioInputChanged();
}

std::uint64_t QVTAuthorizeManager::calculateVideoStatus() const {
    // The background is tested first and wins over a missing permission: in the background without
    // access the result is 6, not 5.
    if (inBackground_) return 6;
    const std::int64_t status = systemStatus(AVMediaType::Video);
    QVT_LOG_INFO(logger_, "calculateVideoStatus videoAuthorizationStatus = {}, recordVideo = {}", status,
                 static_cast<int>(recordVideo_));
    if (status != kGranted) return 5;
    return recordVideo_ ? 1 : 2;
}

std::uint64_t QVTAuthorizeManager::calculateAudioStatus() const {
    if (systemStatus(AVMediaType::Audio) != kGranted) return 5;
    return recordAudio_ ? 1 : 2;
}

void QVTAuthorizeManager::videoInputChanged() {
    QVT_ASSERT_MAIN_QUEUE();
    const std::uint64_t status = calculateVideoStatus();
    QVT_LOG_INFO(logger_, "推算后的视频状态 {}", status);
    // A calculation gives 1, 2, 5 or 6, so the first one always differs from the initial 0 and is
    // told.
    if (status == videoStatus_) return;
    // Stored before the delegate is called, so a setter called from inside the callback compares
    // against the new state. `keep` holds the manager alive if the callback drops the last other
    // reference.
    videoStatus_ = status;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->authorizeManagerVideoStatusChange(*this, status);
}

void QVTAuthorizeManager::audioInputChanged() {
    QVT_ASSERT_MAIN_QUEUE();
    const std::uint64_t status = calculateAudioStatus();
    QVT_LOG_INFO(logger_, "推算后的音频状态 {}", status);
    if (status == audioStatus_) return;
    audioStatus_ = status;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->authorizeManagerAudioStatusChange(*this, status);
}

}  // namespace qvt
