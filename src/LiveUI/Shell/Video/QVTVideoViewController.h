#pragma once

#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Shell/Video/QVTPlayerStatusModel.h"
#include "LiveUI/Shell/Video/QVTVideoPaneRules.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Reactive/Property.h"
#include "Platform/UIKit/UIViewController.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTLiveRoom;
struct QVTOnlineUserModel;
class QVTPlayingVMDelegateProxy;
class QVTRecordingVMDelegateProxy;
class QVTVideoViewController;

// What the video pane needs of the room screen that owns it.
class QVTVideoViewControllerDelegate {
public:
    using User = std::shared_ptr<QVTLiveStreamUser>;
    virtual ~QVTVideoViewControllerDelegate() = default;
    // Where the teacher's screen share is played (the room makes it on demand).
    virtual std::shared_ptr<UIView> videoScreenSharingContainerView() = 0;
    // The container while it is on screen, else none (closing a share asks this, so that it never
    // builds a container only to remove it). By default the container itself.
    virtual std::shared_ptr<UIView> shownScreenSharingContainerView() { return videoScreenSharingContainerView(); }
    // Over which toasts and the reset mask show.
    virtual std::shared_ptr<UIView> roomTopLevelView() = 0;
    virtual std::shared_ptr<UIView> fullScreenContainerView() = 0;
    virtual std::shared_ptr<UIView> onPlatformContainerView() = 0;
    // The student's own microphone (camera) was turned on or off.
    virtual void videoViewControllerTeacherSetRecordAudio(QVTVideoViewController& controller, bool on) = 0;
    virtual void videoViewControllerTeacherSetRecordVideo(QVTVideoViewController& controller, bool on) = 0;
    // From family panes: a remote seat came or went, a remote video state changed.
    virtual void onAddPlayingUserDelegate(const User& user, const std::shared_ptr<QVTPlayerStatusModel>& model) = 0;
    virtual void onRemoveUserDelegate(const User& user, const std::shared_ptr<QVTPlayerStatusModel>& model) = 0;
    virtual void onUpdatePlayingUserVideoStatus(const User& user, std::uint64_t status) = 0;
    // A remote stream started playing; `isExt`: its stream id contains "ext". Optional.
    virtual void didPlayingUserSuccess(bool isExt) { (void)isExt; }
};

// The base of every family's video pane. It follows the student's own stream and the remote streams
// (as a listener of the room screen's stream delegate proxies), writes what they report into the seat
// models, checks the microphone and camera permissions when the room arrives, plays the teacher's
// camera and screen share, and shows the teacher's mute toasts, the poor-network toast and the mask
// of a stream reset. Families lay out the seats and answer the lookup hooks. Main thread only.
class QVTVideoViewController : public UIViewController, public QVTRecordingVMDelegate, public QVTPlayingVMDelegate {
public:
    using User = std::shared_ptr<QVTLiveStreamUser>;

    explicit QVTVideoViewController(QVTClassRoomContextPtr context);
    ~QVTVideoViewController() override;

    // ---- Wiring ----
    const std::shared_ptr<QVTLiveRoom>& liveRoom() const { return liveRoom_; }
    // Stores the room and runs the permission checks (the camera's at once only when the microphone's
    // passed; otherwise after the microphone alert's buttons).
    void setLiveRoom(std::shared_ptr<QVTLiveRoom> room);
    std::weak_ptr<QVTVideoViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QVTVideoViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    const QVTClassRoomContextPtr& context() const { return context_; }
    // Listens to the room screen's delegates of the recording and playing view models until the pane
    // goes (or the next call).
    void bindStreamDelegates(const std::shared_ptr<QVTRecordingVMDelegateProxy>& recording,
                             const std::shared_ptr<QVTPlayingVMDelegateProxy>& playing);
    // Opens the application's page of the system settings, where the host offers one.
    void setOpenSettingsHandler(std::function<void()> handler) { openSettings_ = std::move(handler); }

    // ---- State ----
    // The seats by user id; made and filled by the family pane.
    std::map<std::string, std::shared_ptr<QVTPlayerStatusModel>> uidToStatusModelDict;
    // The last network report of the published stream; notifies on every set.
    Property<std::optional<QVTLiveStreamNetworkInfo>> publishNetworkInfo;
    // The settings sidebar's mark "microphone closed by the teacher"; the room screen binds the
    // sidebar to it when it makes one.
    Property<bool> microphoneClosedByTeacher{false};
    // Seconds since 1970 of the last poor-network toast; 0 before the first.
    TimeInterval lastLostRateToastTime() const { return lostRateGate_.lastToastTime(); }
    bool fullscreen() const { return fullscreen_; }

    // ---- Hooks the families answer (none here) ----
    virtual std::shared_ptr<UIView> getPlayerContainerViewWithUid(const std::string& uid);
    virtual std::shared_ptr<UIView> getPlayerViewWithUid(const std::string& uid);
    virtual std::shared_ptr<QVTPlayerStatusModel> getPlayerStatusModelWithUid(const std::string& uid);

    // ---- Operations ----
    bool checkRecord();
    bool checkCapture();
    bool checkRecordAndCamera();
    void studentSetRecordAudio(bool on);
    void studentSetRecordVideo(bool on);
    virtual void documentFullScreen(bool fullscreen) { fullscreen_ = fullscreen; }
    virtual void roomWillLeave();
    virtual void onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK);
    virtual void onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user);
    virtual void didLoginOnOtherDevice() {}
    virtual void setupDelegateProxy() {}
    void showLostRateToast();

    // ---- The recording view model ----
    void didPublishSuccess() override;
    void didPublishStop(const std::optional<QVTError>& error) override;
    void recordingVMWillReset() override;
    void recordingVMDidReset() override;
    void onUpdateAudioVolume(std::uint64_t volume) override;
    void onUpdatePublishNetWorkInfo(const QVTLiveStreamNetworkInfo& info) override;
    void onUpdateAudioStatus(std::uint64_t status, std::uint64_t reason) override;
    void onUpdateVideoStatus(std::uint64_t status, std::uint64_t reason) override;

    // ---- The playing view model ----
    void didPlayingUserSuccess(const User& user) override;
    void onPlayingStop(const User& user, const std::optional<QVTError>& error) override;
    void onAddPlayingUser(const User& user, std::uint64_t streamType) override;
    void onRemovePlayingUser(const User& user, std::uint64_t streamType) override;
    void onUpdatePlayingUserVideoStatus(const User& user, std::uint64_t status) override;
    void onUpdatePlayingUserAudioStatus(const User& user, std::uint64_t status) override;
    void onUpdatePlayingUserAudioVolume(const User& user, std::uint64_t volume) override;
    void onScreenShareWithCmd(const std::string& cmd) override;

protected:
    // The current user's and the teacher's ids (empty when the context has none).
    std::string ownUid() const;
    std::string teacherUid() const;
    std::shared_ptr<QVTPlayerStatusModel> ownStatusModel();
    std::shared_ptr<QVTPlayerStatusModel> teacherStatusModel();
    std::string text(std::string_view key) const;
    void toast(std::string_view key);
    std::shared_ptr<QVTRecordingVM> recordingVM() const;
    std::shared_ptr<QVTPlayingVM> playingVM() const;
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }

private:
    bool checkDevice(bool audio);
    void showWebPage(bool show);
    void closeScreenShareContainer(bool emptyIt);
    void hideMask();

    QVTClassRoomContextPtr context_;
    std::shared_ptr<QVTLiveCoreLogger> logger_;
    std::shared_ptr<QVTLiveRoom> liveRoom_;
    std::weak_ptr<QVTVideoViewControllerDelegate> delegate_;
    std::function<void()> openSettings_;
    QVTLostRateToastGate lostRateGate_;
    bool fullscreen_ = false;
    DisposeBag streamDelegates_;
    DisposeBag bag_;  // last
};

}  // namespace qvt
