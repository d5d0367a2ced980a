#pragma once

// The large-class video area while the class is not ended. Students do not get the teacher over the
// real-time engine: they pull one of the class stream's content-delivery lines with the live-line
// player. This pane keeps the teacher's stream ids, builds the lines, plays the class stream, changes
// line on the student's pick, follows the teacher's presence and, for the co-mic stage, asks the
// student, publishes the student's camera, plays the teacher over the real-time engine, answers the
// keep-alive and leaves the stage on the teacher's word, the student's tap or the watchdog.
// Main thread only.

#include "LiveUI/LargeClass/Controller/QVTScreenSharingPlayer.h"
#include "LiveUI/LargeClass/Model/QVTLCPlayerStatusModel.h"
#include "LiveUI/LargeClass/View/QVTLCPlayerView.h"
#include "LiveUI/LargeClass/View/QVTLCUserNameView.h"
#include "LiveUI/Shell/Video/QVTVideoViewController.h"
#include "LiveUI/Toolkit/Alert/QVTAlertController.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTDataReportKeyEvent;

class QVTLCVideoViewControlerDelegate {
public:
    virtual ~QVTLCVideoViewControlerDelegate() = default;
    virtual void onScreenSharingSeriousBuffer() {}
    virtual void onScreenSharingAutoChangeLineWithStreamInfo(const QVTLiveStreamInfoPtr& line) { (void)line; }
    virtual void onLianMaiStatusChanged(bool inLianMai) { (void)inLianMai; }
    // A line for the host's event log ("stage: on", "line: 2").
    virtual void onLCScreenEvent(const std::string& line) { (void)line; }
};

class QVTLCVideoViewController : public QVTVideoViewController,
                                 public QVTScreenSharingDelegate,
                                 public QVTLCPlayerViewDelegate {
public:
    static constexpr TimeInterval kWatchdogInterval = 10.0;
    static constexpr TimeInterval kCountdownTick = 1.0;
    static constexpr TimeInterval kContentModeDelay = 0.05;
    // How long an accepted stage waits for the real-time channel.
    static constexpr TimeInterval kStageJoinTimeout = 15.0;

    explicit QVTLCVideoViewController(QVTClassRoomContextPtr context,
                                      QVTScreenSharingPlayer::PlayerMaker playerMaker = nullptr);
    ~QVTLCVideoViewController() override;

    // ---- Configuration (from the class information) ----
    std::string lianMaiStreamSdkAppId;
    std::string lianMaiStreamSdkSignKey;
    std::string lianMaiStreamService;
    boost::json::value streamLines;  // the class's "new_pull_list"
    std::int32_t lianMaiPromptTime = 0;
    // Above this online count invitations and ends are ignored; none: no limit.
    std::optional<std::int64_t> lcRoomLimitUserNum;
    std::int64_t lcRoomOnlineUserNum = 0;
    std::weak_ptr<QVTLCVideoViewControlerDelegate> lcDelegate;

    // ---- Stream state ----
    const std::string& mainStreamId() const { return mainStreamId_; }
    const std::string& screenStreamId() const { return screenStreamId_; }
    const std::string& teacherStreamId() const { return teacherStreamId_; }
    bool teacherOnPlatfrom() const { return teacherOnPlatfrom_; }
    const std::optional<std::int64_t>& teacherStreamFillMode() const { return teacherStreamFillMode_; }
    const std::vector<QVTLiveStreamInfoPtr>& streamLineArray() const { return streamLineArray_; }
    const QVTLiveStreamInfoPtr& currentStreamInfo() const { return currentStreamInfo_; }
    const std::string& currentLineId() const { return currentLineId_; }
    bool isManualChangeLine() const { return isManualChangeLine_; }
    bool isTeacherOffLine() const { return isTeacherOffLine_; }
    bool isForceLeaveRoom() const { return isForceLeaveRoom_; }
    // The student is on stage (publishing).
    Property<bool> isInLianMai{false};
    bool isLianMaiDecided() const { return isLianMaiDecided_; }
    std::int32_t authStreamAlertCountdownSecond() const { return countdownSecond_; }
    bool isCountingDown() const { return countdownTimer_ != 0; }
    bool hasWatchdog() const { return watchdog_ != 0; }
    bool isAwaitingStage() const { return awaitingStage_; }
    const QVTAlertControllerPtr& authStreamAlert() const { return authStreamAlert_; }

    // ---- Views ----
    const std::shared_ptr<UIView>& livePlayerView();
    const std::shared_ptr<QVTLCPlayerView>& teacherPlayerView();
    const std::shared_ptr<UIView>& screenPlayerView();
    const std::shared_ptr<QVTLCPlayerView>& previewPlayerView();
    const std::shared_ptr<QVTLCUserNameView>& teacherNameView();
    const std::shared_ptr<QVTScreenSharingPlayer>& screenSharingPlayer();
    const std::shared_ptr<QVTLCPlayerStatusModel>& previewStatusModel() const { return previewModel_; }
    const std::shared_ptr<QVTLCPlayerStatusModel>& teacherPlayerStatusModel() const { return teacherModel_; }

    // ---- Life ----
    void viewDidLoad() override;
    void roomWillLeave() override;
    void onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) override;
    void onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) override;
    void onUser(const std::shared_ptr<QVTOnlineUserModel>& user, std::uint64_t status);
    // The teacher's name for the tiles when the class information has none.
    void learnTeacherName(const std::string& name);
    void documentFullScreen(bool fullscreen) override;
    void didLoginOnOtherDevice() override;

    // ---- Lines and the class stream ----
    void changeLineWithLineId(const std::string& lineId);
    void changeViewAboutLianMaiOrNot();
    void resetStreamLineArr();
    std::vector<QVTLiveStreamInfoPtr> solveStreamLinesWithSuffix(const std::string& streamId) const;
    void startPlayLivePlayerWithStreamInfo(const QVTLiveStreamInfoPtr& line);
    void startPlayingWithStreamId(const std::string& streamId, const std::shared_ptr<UIView>& teacherView,
                                  const std::shared_ptr<UIView>& screenView);
    std::shared_ptr<QVTLiveStreamUser> getLiveStreamUserWithStreamId(const std::string& streamId) const;
    std::shared_ptr<QVTPlayerStatusModel> getPlayerStatusModelWithUid(const std::string& uid) override;
    std::shared_ptr<UIView> getPlayerContainerViewWithUid(const std::string& uid) override;
    std::shared_ptr<UIView> getPlayerViewWithUid(const std::string& uid) override;

    // In a large class the playing view model holds the teacher's stream announcements back until the
    // real-time channel is joined (for the stage only); the class stream needs them at once.
    void watchTeacherAnnouncements(const std::shared_ptr<QVTLiveRoom>& room);

    // ---- Stream view models ----
    void onAddPlayingUser(const User& user, std::uint64_t streamType) override;
    void onRemovePlayingUser(const User& user, std::uint64_t streamType) override;
    void recordingVMWillReset() override {}
    void didPublishSuccess() override;

    // ---- Signalling (from "MessageServiceNotification") ----
    void onMessage(const boost::json::object& message);
    void onRemoveStream(const boost::json::object& message);
    void onRepushStream(const boost::json::object& message);
    void onAuthorizeStream(const boost::json::object& message);
    void onPingStreamTalker(const boost::json::object& message);

    // ---- Co-mic ----
    void startLianmai();
    void tapAlertAcceptAuthStream();
    void tapAlertRejectAuthStream();
    void authStreamAlertPromptTimeChange();
    void dismissAuthStreamAlert();
    void startAuthStreamAlertCountdownTimer();
    void stopAuthStreamAlertCountdownTimer();
    void startPreview(const std::shared_ptr<UIView>& view);
    void endOffLianMai();
    void studentOffLianMai();
    void playerViewOffLianTapAction() override;
    void onisInLianMai(bool inLianMai);
    void onPreviewFloatLocationChanged(const QVTUser& user, const std::optional<QVTLocationModel>& location);
    CGSize caculateFloatVideoRect(const QVTLocationModel& location);
    void onFloatVideoMovedToSuperView(const std::shared_ptr<UIView>& superView, CGSize size, const std::string& uid);
    void liftPreviewTile();
    void lowerPreviewTile();
    void viewDidLayoutSubviews() override;
    // The speak time the last end-of-stage report carried (none before one).
    const std::optional<std::uint64_t>& lastSpeakTime() const { return lastSpeakTime_; }
    // The answer time of the invitation in milliseconds.
    std::uint64_t answerTimeMs() const;

    // ---- The class-stream player ----
    void onScreenSharingSeriousBuffer(QVTScreenSharingPlayer& player) override;
    void onScreenSharingAutoChangeLineStart(QVTScreenSharingPlayer& player, const QVTLiveStreamInfoPtr& line) override;

private:
    bool overLimit() const { return lcRoomLimitUserNum && lcRoomOnlineUserNum > *lcRoomLimitUserNum; }
    bool classInProgress() const;
    std::uint64_t classStatus() const;
    void teacherJoinOrLeave(bool joined);
    void teacherOffline(bool offline);
    void enterStage();
    void joinStageChannel();
    void stageJoinTimedOut();
    void sendToTeacher(const std::string& text, bool ack);
    void report(const QVTDataReportKeyEvent& event);
    void event(const std::string& line);
    Clock::TimerId schedule(TimeInterval delay, std::function<void(QVTLCVideoViewController&)> task);
    void cancel(Clock::TimerId& id);
    void cancelWatchdog() { cancel(watchdog_); }
    void armWatchdog();
    std::shared_ptr<QVTLCVideoViewController> lcSelf() {
        return std::static_pointer_cast<QVTLCVideoViewController>(shared_from_this());
    }

    QVTScreenSharingPlayer::PlayerMaker playerMaker_;
    std::string mainStreamId_, screenStreamId_, teacherStreamId_;
    bool teacherOnPlatfrom_ = false;
    std::optional<std::int64_t> teacherStreamFillMode_;
    std::vector<QVTLiveStreamInfoPtr> streamLineArray_;
    QVTLiveStreamInfoPtr currentStreamInfo_;
    std::string currentLineId_;
    bool isManualChangeLine_ = false;
    bool isTeacherOffLine_ = false;
    bool isForceLeaveRoom_ = false;
    bool isLianMaiDecided_ = true;
    // An accepted (or unprompted) invitation waits for the real-time channel to start the stage.
    bool awaitingStage_ = false;
    // When the current stage's publishing succeeded (none off stage).
    std::optional<TimeInterval> stageBeginTime_;
    std::optional<std::uint64_t> lastSpeakTime_;
    std::int32_t countdownSecond_ = 0;
    Clock::TimerId countdownTimer_ = 0;
    Clock::TimerId watchdog_ = 0;
    Clock::TimerId joinTimer_ = 0;
    QVTAlertControllerPtr authStreamAlert_;

    std::shared_ptr<UIView> livePlayerView_, screenPlayerView_;
    std::shared_ptr<QVTLCPlayerView> teacherPlayerView_, previewPlayerView_;
    std::shared_ptr<QVTLCUserNameView> teacherNameView_;
    std::shared_ptr<QVTScreenSharingPlayer> screenSharingPlayer_;
    std::shared_ptr<QVTLCPlayerStatusModel> previewModel_, teacherModel_;
    std::vector<std::shared_ptr<MASConstraint>> screenConstraints_, liveConstraints_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    DisposeBag lcBag_;
    DisposeBag announceBag_;
};

}  // namespace qvt
