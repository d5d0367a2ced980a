#pragma once

// The screen a host opens to replay a recorded class from its video address, outside any classroom:
// the playback views with a tool bar (back, room name), eye protection, a network hint and pinch zoom.
// It tells the host how long the student watched (every 60 s of playing) and when the recording was
// watched to the end. While it is open the in-class flag is set, so no classroom and no second player
// opens. Main thread only.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Playback/QVTPlaybackViewModel.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIViewController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class MBProgressHUD;
class UIGestureRecognizer;

class QVTRecordPlayerViewControllerDelegate {
public:
    virtual ~QVTRecordPlayerViewControllerDelegate() = default;
    // The recording played to its end.
    virtual void recordPlayCompleteWithRoomId(const std::string& roomId, bool complete) {
        (void)roomId;
        (void)complete;
    }
    // `progress`: percent of the recording at the current second (0 to 100); `lookCount`: 1 on the first
    // report of this opening, 0 after; `duration`: seconds watched since the previous report.
    virtual void saveProgressWithRoomId(const std::string& roomId, double progress, std::int64_t lookCount,
                                        std::int64_t duration) {
        (void)roomId;
        (void)progress;
        (void)lookCount;
        (void)duration;
    }
};

class QVTRecordPlayerViewController : public UIViewController, public QVTPlaybackViewModelDelegate {
public:
    // Watch time is counted on ticks of this period and reported at kReportSeconds.
    static constexpr TimeInterval kTickSeconds = 5;
    static constexpr std::int64_t kReportSeconds = 60;
    // The playback views come this long after the view loaded.
    static constexpr TimeInterval kSetupDelay = 1;
    static constexpr TimeInterval kToolBarHideDelay = 5;
    static constexpr TimeInterval kDismissDelay = 0.25;

    // The player for a recording, or none while a class or another player is open (the in-class flag).
    static std::shared_ptr<QVTRecordPlayerViewController> createRecordPlayerWithUrlString(
        QVTUIServices services, const std::string& urlString, const std::string& roomId, const std::string& roomName,
        const std::string& userid, std::int64_t recordProgress, std::weak_ptr<QVTRecordPlayerViewControllerDelegate> delegate);
    std::string getSDKVersion() const;

    explicit QVTRecordPlayerViewController(QVTUIServices services);
    ~QVTRecordPlayerViewController() override;

    const std::string& urlString() const { return urlString_; }
    const std::string& roomId() const { return roomId_; }
    const std::string& roomName() const { return roomName_; }
    const std::string& userId() const { return userId_; }
    std::int64_t recordProgress() const { return recordProgress_; }
    const QVTClassRoomContextPtr& context() const { return context_; }
    const std::shared_ptr<QVTPlaybackViewModel>& playbackViewModel() const { return playbackViewModel_; }
    // 3 once the view model found that the video does not answer.
    unsigned replayStatus() const { return replayStatus_; }
    // Seconds watched since the last report.
    std::int64_t seekDuration() const { return seekDuration_; }
    double scale() const { return scale_; }
    double maxScale = 3;
    bool isZoomEnable() const { return zoomEnable_; }

    const std::shared_ptr<UIView>& topLevelView() const { return topLevelView_; }
    const std::shared_ptr<UIView>& toolBarView() const { return toolBarView_; }
    const std::shared_ptr<UIButton>& backButton() const { return backButton_; }
    const std::shared_ptr<UILabel>& roomNameLabel() const { return roomNameLabel_; }
    const std::shared_ptr<UIView>& protectionEye() const { return protectionEye_; }
    // The network hint now shown ("" for none).
    std::string networkHint() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool prefersStatusBarHidden() const override { return true; }
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyle::LightContent; }

    void backButtonClick();
    void topLevelViewHandleTap();
    void handleTap();
    void hideToolBarView(bool hidden);
    void restoreDefaultZoomSize();
    // One pinch step (scale since the last step, about `centre` in the view) and one pan step; answers
    // whether the view changed.
    bool pinchBy(double scale, CGPoint centre);
    bool panBy(CGPoint translation);

    // ---- QVTPlaybackViewModelDelegate ----
    void playbackViewModelVideoInexistence(QVTPlaybackViewModel& vm) override;
    void playbackViewModelStartPlay(QVTPlaybackViewModel& vm) override;
    void playbackViewModelPause(QVTPlaybackViewModel& vm) override;
    void playbackViewModelFinished(QVTPlaybackViewModel& vm) override;
    void openProtectionEyeBtn(bool open) override;

private:
    std::shared_ptr<QVTRecordPlayerViewController> me();
    ClockPtr clock() const;
    ExecutorPtr main() const;
    Clock::TimerId after(TimeInterval delay, std::function<void(QVTRecordPlayerViewController&)> step);
    void setupUI();
    void setupPlayback();
    void startReportTimer();
    void tick();
    void report(std::int64_t seconds);
    void stopReportTimer();
    void scheduleToolBarHide();
    void networkStatusChanged(std::int64_t status);
    void showTitleHud(const std::string& text);
    void hideTitleHud();
    void leaveClass();
    bool coversScreen(const CGRect& frame) const;
    CGRect screenBounds() const;

    QVTClassRoomContextPtr context_;
    std::string urlString_, roomId_, roomName_, userId_;
    std::int64_t recordProgress_ = 0;
    std::weak_ptr<QVTRecordPlayerViewControllerDelegate> delegate_;
    std::shared_ptr<QVTPlaybackViewModel> playbackViewModel_;
    unsigned replayStatus_ = 0;
    std::optional<Clock::TimerId> reportTimer_, toolBarHide_, setupTimer_;
    std::int64_t seekDuration_ = 0;
    bool firstReportSent_ = false;
    std::int64_t networkStatus_ = -1;
    bool zoomEnable_ = false, inClass_ = false, idleTimerWasDisabled_ = false;
    double scale_ = 1;
    std::shared_ptr<UIView> bottomLevelView_, topLevelView_, protectionEye_, toolBarView_;
    std::shared_ptr<UIImageView> backgroundImgView_;
    std::shared_ptr<UIButton> backButton_;
    std::shared_ptr<UILabel> roomNameLabel_;
    std::shared_ptr<MBProgressHUD> titleHud_;
    std::string titleHudText_;
    Disposable networkWatch_;
};

}  // namespace qvt
