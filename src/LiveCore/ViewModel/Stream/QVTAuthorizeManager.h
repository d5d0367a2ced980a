#pragma once

// The student's effective camera and microphone states from three inputs per device: whether the
// student wants it on, whether the app is in the background, and whether the system grants access.
// Only changes of the effective state are told. Main thread only.

#include "LiveCore/QVTLiveServices.h"
#include "Platform/Reactive/DisposeBag.h"

#include <cstdint>
#include <memory>

namespace qvt {

class QVTAuthorizeManager;

class QVTAuthorizeManagerDelegate {
public:
    virtual ~QVTAuthorizeManagerDelegate() = default;
    virtual void authorizeManagerVideoStatusChange(QVTAuthorizeManager& manager, std::uint64_t status) {
        (void)manager, (void)status;
    }
    virtual void authorizeManagerAudioStatusChange(QVTAuthorizeManager& manager, std::uint64_t status) {
        (void)manager, (void)status;
    }
};

class QVTAuthorizeManager : public std::enable_shared_from_this<QVTAuthorizeManager> {
    struct Token {};

public:
    // Also follows the platform's capture permission changes, so a permission changed in the
    // system settings counts at once.
    // Logs through `logger`; hears capture-permission changes on `center`; reads the permissions
    // through `status`.
    using StatusSource = std::function<AVAuthorizationStatus(AVMediaType)>;
    static std::shared_ptr<QVTAuthorizeManager> init(std::shared_ptr<QVTLiveCoreLogger> logger,
                                                     std::shared_ptr<NotificationCenter> center, StatusSource status);
    QVTAuthorizeManager(Token, std::shared_ptr<QVTLiveCoreLogger> logger, std::shared_ptr<NotificationCenter> center,
                        StatusSource status);

    void setDelegate(std::weak_ptr<QVTAuthorizeManagerDelegate> delegate) { delegate_ = std::move(delegate); }

    bool isRecordVideo() const { return recordVideo_; }
    bool isRecordAudio() const { return recordAudio_; }
    bool isInBackground() const { return inBackground_; }
    std::int64_t videoAuthorizationStatus() const { return videoAuthorization_; }
    std::int64_t audioAuthorizationStatus() const { return audioAuthorization_; }
    // Last effective states told (0 before the first change).
    std::uint64_t videoStatus() const { return videoStatus_; }
    std::uint64_t audioStatus() const { return audioStatus_; }

    // A write that repeats the current value is no change.
    void setRecordVideo(bool on);
    void setRecordAudio(bool on);
    void setInBackground(bool background);
    void setVideoAuthorizationStatus(std::int64_t status);
    void setAudioAuthorizationStatus(std::int64_t status);

    // 6 in the background; else with access granted 1 (wanted on) or 2, without access 5.
    std::uint64_t calculateVideoStatus() const;
    // With access granted 1 or 2, without access 5; the background plays no part.
    std::uint64_t calculateAudioStatus() const;

private:
    void videoInputChanged();
    void audioInputChanged();

    std::shared_ptr<QVTLiveCoreLogger> logger_;
    std::shared_ptr<NotificationCenter> center_;
    StatusSource status_;
    std::int64_t systemStatus(AVMediaType type) const { return static_cast<std::int64_t>(status_(type)); }
    std::weak_ptr<QVTAuthorizeManagerDelegate> delegate_;
    bool recordVideo_ = true;
    bool recordAudio_ = true;
    bool inBackground_ = false;
    std::int64_t videoAuthorization_ = 0;
    std::int64_t audioAuthorization_ = 0;
    std::uint64_t videoStatus_ = 0;
    std::uint64_t audioStatus_ = 0;
    DisposeBag observers_;
};

}  // namespace qvt
