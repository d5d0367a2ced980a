#pragma once

// The root of every room screen: owns the classroom context and the room core's room, and drives the
// class on the screen: set-up when the view loads, the pre-class download, join, the join-failure
// alert, leave and the host's leave callbacks, refresh (leave and join again), the notice after a
// login on another device, reconnection, the signalling fan-out, the view-model delegate proxies and
// zoom. Family screens derive from it (through the live room screen) and extend the hooks.
// Main thread only.

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveCore/ViewModel/Loading/QVTLoadingVM.h"
#include "LiveCore/ViewModel/MessageViewModel/QVTMessageVM.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveUI/Shell/Controller/QVTRoomDelegate.h"
#include "LiveUI/Context/QVTRoomDelegateProxies.h"
#include "LiveUI/Shell/Controller/QVTRoomZoom.h"
#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Shell/QVTRoomResourceDownload.h"
#include "LiveUI/Toolkit/Alert/QVTAlertController.h"
#include "Platform/Reactive/Disposable.h"
#include "Platform/Reactive/Property.h"
#include "Platform/Reactive/Subject.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/UIKit/UIViewController.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qvt {

class MBProgressHUD;
class PZWLMonitor;
class QVTUploadFile;
class UIView;

// The screen's room status.
enum QVTRoomScreenStatus : std::uint64_t {
    QVTRoomScreenStatusIdle = 0,
    QVTRoomScreenStatusJoining = 1,
    QVTRoomScreenStatusJoinFinished = 2,
    QVTRoomScreenStatusLeaving = 3,
    QVTRoomScreenStatusRefreshing = 4,
    QVTRoomScreenStatusClassEnded = 5,
    QVTRoomScreenStatusLoginElsewhere = 6,
    QVTRoomScreenStatusCodeClassFull = 7,
};

inline constexpr std::string_view kQVTMessageServiceNotification = "MessageServiceNotification";
inline constexpr std::string_view kQVTLiveUIErrorDomain = "com.nimbo.QVTLiveUI";
inline constexpr std::int64_t kQVTLiveUIErrorInvalidInput = 10001;

// Which fanned-out signalling messages steer the class (the colour of the student's pen, the
// classroom tools, the note board) and so count only from the teacher's side.
struct QVTRoomMessageGate {
    static bool requiresTeacherSide(const boost::json::object& message);
};

// The waits between reconnection attempts after the room's own reconnection failed: 1 s, doubling,
// at most 30 s; back to 1 s once the room is connected again.
class QVTReconnectBackoff {
public:
    static constexpr TimeInterval kFirst = 1;
    static constexpr TimeInterval kLimit = 30;
    TimeInterval next() {
        const TimeInterval d = delay_;
        delay_ = std::min(delay_ * 2, kLimit);
        return d;
    }
    void reset() { delay_ = kFirst; }

private:
    TimeInterval delay_ = kFirst;
};

class QVTBaseRoomViewController : public UIViewController,
                                  public QVTLiveRoomDelegate,
                                  public QVTRoomVMDelegate,
                                  public QVTLoadingVMDelegate,
                                  public QVTOnlineUserVMDelegate,
                                  public QVTMessageVMDelegate,
                                  public QVTPlaybackVMDelegate,
                                  public QVTRoomResourceDownloadDelegate {
public:
    static constexpr TimeInterval kCPUCheckInterval = 180;
    static constexpr double kCPUWarningPercent = 70;

    // What the screen uses beyond the context's UI services.
    struct Options {
        // The pre-class download's transfers and cache (none: the class always joins at once).
        std::optional<QVTRoomResourceDownloadServices> download;
        // The system's CPU use in percent (none: the core's figure).
        std::function<double()> systemCpuUsage;
    };

    explicit QVTBaseRoomViewController(QVTUIServices services, Options options = {});
    ~QVTBaseRoomViewController() override;

    // ---- Host side ----
    std::weak_ptr<QVTRoomDelegate> delegate;
    // Stores the host's inputs and prepares the framework for this class (the factory calls it).
    void setupClassRoomWithClassInfo(std::shared_ptr<QVTClassInfo> classInfo, std::shared_ptr<QVTUserInfo> userInfo,
                                     std::shared_ptr<QVTClassConfigModel> classConfig);

    const QVTClassRoomContextPtr& context() const { return context_; }
    const QVTUIServices& services() const { return context_->services; }
    const std::shared_ptr<QVTLiveRoom>& liveRoom() const { return liveRoom_; }
    std::uint64_t roomStatus() const { return roomStatus_; }
    void setRoomStatus(std::uint64_t status) {
        if (status != roomStatus_.get()) roomStatus_.set(status);
    }
    // The room status, current value first, then every change.
    const Property<std::uint64_t>& observedRoomStatus() const { return roomStatus_; }
    bool isEvaluate() const { return isEvaluate_; }
    std::int64_t networkStatus() const { return networkStatus_; }
    bool viewAppeared() const { return viewAppeared_; }
    // The main-thread stall monitor started for this class at set-up (stopped with the screen).
    const std::shared_ptr<PZWLMonitor>& monitor() const { return monitor_; }
    // The last landscape orientation the screen saw (none before it first appeared).
    std::optional<UIInterfaceOrientation> currentOrientation() const { return currentOrientation_; }
    // Hands a log file to the uploader, made on first use over the core's HTTP service.
    void uploadWithFilePath(const std::string& filePath, const std::string& uid, std::int64_t index, std::uint64_t env,
                            std::function<void(const std::string& url, std::int64_t index)> success,
                            std::function<void(std::uint64_t code, const QVTError& error)> failure);
    const QVTAlertControllerPtr& cachedAlert() const { return cachedAlert_; }
    const QVTAlertControllerPtr& noNetAlert() const { return noNetAlert_; }

    // ---- Class life (hooks) ----
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    virtual void setupClassRoom();
    virtual void joinClassRoom();
    virtual void leaveRoom();
    virtual void leaveRoomCallbackWithReason(std::uint64_t coreReason);
    // Asks for confirmation, then leaves and joins again.
    virtual void refreshRoom();
    virtual void joinRoomErrorAlert(const std::optional<QVTError>& error);
    virtual void loginOnOtherDevice();
    virtual void didLoginOnOtherDevice();
    // The back button before the class has a room: stops a pre-class download and leaves (reason 1).
    virtual void leaveBeforeRoom();

    // ---- Layers and overlays ----
    virtual void setupUI();
    virtual void layoutUI();
    virtual void clearUI();
    virtual void topLevelViewHandleTap(UIGestureRecognizer& recognizer) { (void)recognizer; }
    const std::shared_ptr<UIView>& bottomLevelView();
    const std::shared_ptr<UIView>& topLevelView();
    const std::shared_ptr<UIView>& protectionEye();
    void showHUD();
    void hideHUD();
    std::shared_ptr<MBProgressHUD> showHudWithTitle(const std::string& title);
    void showTitleHudWithTitle(const std::string& title);
    void hideTitleHUD();
    const std::shared_ptr<MBProgressHUD>& loadingHud() const { return loadingHud_; }
    const std::shared_ptr<MBProgressHUD>& titleHud() const { return titleHud_; }
    void presentNoNetAlertController();
    void dismissNoNetAlertController();

    // ---- Orientation ----
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override {
        return UIInterfaceOrientationMaskLandscape;
    }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    bool prefersStatusBarHidden() const override { return true; }
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyle::LightContent; }

    // ---- Delegate proxies ----
    const std::shared_ptr<QVTDoodleVMDelegateProxy>& doodleVMDelegateProxy();
    const std::shared_ptr<QVTDoodleVMDocumentDelegateProxy>& doodleVMDocumentDelegateProxy();
    const std::shared_ptr<QVTDocumentVMQuestionBankDelegateProxy>& documentVMQuestionBankDelegateProxy();
    const std::shared_ptr<QVTDocumentVMInteractionDelegateProxy>& documentVMInteractionDelegateProxy();
    // Hands the proxies to the panes (the live room screen's document pane).
    virtual void setupDelegateProxy() {}
    virtual void clearDelegateProxy();

    // ---- Pre-class download ----
    void downloadResource();
    void cancelDownload();
    void clearResourceCache();
    const std::shared_ptr<MBProgressHUD>& downloadingHud() const { return downloadingHud_; }
    const std::shared_ptr<QVTRoomResourceDownload>& resourceDownload() const { return resourceDownload_; }

    // ---- Zoom ----
    const std::shared_ptr<QVTRoomZoom>& zoom() const { return zoom_; }
    void restoreDefaultZoomSize() { zoom_->restoreDefaultZoomSize(); }

    // ---- Signalling fan-out ----
    // A message nobody vouches for: treated as not from the teacher's side.
    void onReceivedMessage(const boost::json::object& message) override;
    // A message from the room's message view model; `teacherSide` when the core knows the sender to be
    // the teacher or an assistant.
    void onReceivedMessage(const boost::json::object& message, bool teacherSide) override;

    // ---- QVTLiveRoomDelegate ----
    void roomDidJoin(const std::optional<QVTError>& error) override;
    void roomWillLeave(std::uint64_t reason) override;
    void roomDidLeave() override;

    // ---- QVTRoomVMDelegate ----
    void onUpdateRoomStatus(std::uint64_t status) override;
    void onUpdateRoomClassStatus(std::uint64_t status, double time) override;
    void onLoadClassInfo(const boost::json::object& info) override;
    void onLoadUserInfo(const boost::json::object& info) override;

    // ---- QVTLoadingVMDelegate / QVTOnlineUserVMDelegate ----
    void onUpdateLoadingStep(std::uint64_t step, std::uint64_t result) override { (void)step, (void)result; }
    void onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) override;
    void onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) override;

    // ---- QVTRoomResourceDownloadDelegate ----
    void roomResourceDownloadStarted(std::int64_t index, std::int64_t total, const QVTDownloadResourceModel& resource,
                                     bool cancellable) override;
    void roomResourceDownloadProgress(float progress, const QVTDownloadResourceModel& resource) override;
    void roomResourceDownloadJoin(bool complete) override;
    void roomResourceDownloadFailed(const QVTResourceDownloadAlert& alert) override;

    // ---- CPU watch ----
    // Every 180 s while the screen is up: a toast when the system's CPU use is 70 % or more.
    void notiCPUUse();
    // What the screen itself shows happening, one line each ("stage: float u1", "chat: sent 12"), for a
    // host that prints the class. No message text, token or picture address goes in a line.
    Signal<std::string>& screenEventSubject() { return screenEvents_; }

protected:
    std::string text(std::string_view key) const;
    void log(const std::string& line) const;
    std::shared_ptr<QVTBaseRoomViewController> self() {
        return std::static_pointer_cast<QVTBaseRoomViewController>(shared_from_this());
    }
    // An alert through the serial queue once the view has appeared; before that, kept for the first
    // appearance.
    void presentOrCache(const QVTAlertControllerPtr& alert);
    Clock::TimerId after(TimeInterval delay, std::function<void(QVTBaseRoomViewController&)> task);
    void cancelTimer(Clock::TimerId& id);
    void cancelPendingCalls();
    void observeWindowVisibility();
    void installCoursewareKinds(const std::shared_ptr<QVTLiveRoom>& room);
    void reportScreenEvent(const std::string& line) { screenEvents_.sendNext(line); }

private:
    void roomNotCreated(const std::optional<QVTError>& error);
    // The join result's steps of the base: overlay, host, alert, status.
    void finishJoinAttempt(const std::optional<QVTError>& error);
    void installOnRoom(const std::shared_ptr<QVTLiveRoom>& room, std::uint64_t hostRoomType, std::uint64_t coreRoomType);
    void endRoomObservations();
    void startNetworkWatch();
    void networkStatusChanged(std::int64_t status);
    void scheduleReconnect();
    void scheduleCPUCheck();
    void checkMicrophoneThen(std::function<void()> completion);

    QVTClassRoomContextPtr context_;
    Options options_;
    std::shared_ptr<QVTLiveRoom> liveRoom_;
    Subject<std::string> screenEvents_;
    Property<std::uint64_t> roomStatus_{QVTRoomScreenStatusIdle};
    bool isEvaluate_ = false;
    std::int64_t networkStatus_ = 0;
    bool viewAppeared_ = false;
    bool idleTimerDisabled_ = false;  // the app's setting when the view loaded
    std::optional<UIInterfaceOrientation> currentOrientation_;
    std::shared_ptr<PZWLMonitor> monitor_;
    std::shared_ptr<QVTUploadFile> uploadFile_;
    std::vector<Disposable> windowObservations_;
    // The screen asked to leave while the pre-class download ran: the class is not joined afterwards.
    bool leftBeforeJoin_ = false;
    std::shared_ptr<UIView> bottomLevelView_, topLevelView_, protectionEye_;
    std::shared_ptr<MBProgressHUD> loadingHud_, titleHud_, downloadingHud_;
    QVTAlertControllerPtr cachedAlert_, noNetAlert_;
    std::shared_ptr<QVTDoodleVMDelegateProxy> doodleProxy_;
    std::shared_ptr<QVTDoodleVMDocumentDelegateProxy> doodleDocumentProxy_;
    std::shared_ptr<QVTDocumentVMQuestionBankDelegateProxy> questionBankProxy_;
    std::shared_ptr<QVTDocumentVMInteractionDelegateProxy> interactionProxy_;
    std::shared_ptr<QVTRoomResourceDownload> resourceDownload_;
    std::shared_ptr<QVTRoomZoom> zoom_;
    QVTReconnectBackoff backoff_;
    Clock::TimerId reconnectTimer_ = 0;
    // Delayed calls made through after() and not yet run.
    std::unordered_set<Clock::TimerId> pending_;
    Clock::TimerId cpuTimer_ = 0;
    // The watch of the machine's network status.
    Disposable networkWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qvt
