#pragma once

// The room screen every family derives from: the base joins, leaves and refreshes the room; this class
// adds the chrome all families share (tool bar with its clock and network icon, the cover texts, the
// draw-tool panel and the drawing permission, the settings sidebar, help page and trouble panel, the
// full-screen and chat buttons, the roll call, the award animations, the watermark and the replay of an
// ended class) and routes the room's callbacks to the panes the families create.
//
// Until the families exist, the pane getters make the base video pane and the minimal courseware and
// chat panes and layoutDefaultPanes() places them, so a plain live room shows a classroom. Families
// replace the getters and the layout hook. Main thread only.

#include "LiveUI/Chat/QVTChatViewController.h"
#include "LiveUI/Courseware/DrawTool/QVTDrawToolViewNew.h"
#include "LiveUI/Courseware/QVTDocumentViewController.h"
#include "LiveUI/Courseware/QVTDoodlePermissionManager.h"
#include "LiveUI/Playback/QVTPlaybackViewModel.h"
#include "LiveUI/Shell/Controller/QVTBaseRoomViewController.h"
#include "LiveUI/Shell/Model/QVTFloatingChatPanel.h"
#include "LiveUI/Shell/Model/QVTHandUpCountdown.h"
#include "LiveUI/Shell/Video/QVTVideoViewController.h"
#include "LiveUI/Shell/View/QVTClassRoomCoverView.h"
#include "LiveUI/Shell/View/QVTGCLeaderboardView.h"
#include "LiveUI/Shell/View/QVTToolBarView.h"
#include "LiveUI/Tools/Help/QVTClassroomErrorView.h"
#include "LiveUI/Tools/Settings/QVTSettingSidebarViewController.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Reactive/Property.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qvt {

class QVTHelpView;
class QVTSCPlayerStatusModel;
class QVTPlayingVMDelegateProxy;
class QVTRecordingVMDelegateProxy;
class QVTRewardAnimationManager;
class QVTDocumentToolsBridge;
class QVTWebView;
class UIButton;
class UIImageView;
class UILabel;

// What replaying an ended class shows on the cover.
enum QVTReplayStatus : std::uint64_t {
    QVTReplayStatusNone = 0,
    QVTReplayStatusPreparing = 1,
    QVTReplayStatusLoading = 2,
    QVTReplayStatusMissing = 3,
};

class QVTLiveRoomViewController : public QVTBaseRoomViewController,
                                  public QVTVideoViewControllerDelegate,
                                  public QVTDocumentViewControllerDelegate,
                                  public QVTDrawToolViewNewDelegate,
                                  public QVTDoodlePermissionManagerDelegate,
                                  public QVTPlaybackViewModelDelegate,
                                  public QVTClassroomErrorViewDelegate,
                                  public QVTToolBarViewDelegate,
                                  public QVTChatViewControllerDelegate {
public:
    static constexpr TimeInterval kToolBarHideDelay = 5;
    static constexpr TimeInterval kClockInterval = 1;
    static constexpr TimeInterval kRollCallStep = 1;
    static constexpr TimeInterval kLeaveFallbackDelay = 8;
    static constexpr TimeInterval kHelpReopenGuard = 2;
    static constexpr std::int64_t kDefaultPenColor = 0xFF00AFE9;

    explicit QVTLiveRoomViewController(QVTUIServices services, Options options = {});
    ~QVTLiveRoomViewController() override;

    // ---- Panes (families create theirs on first use; here the base ones) ----
    virtual std::shared_ptr<QVTVideoViewController> videoViewController();
    virtual std::shared_ptr<QVTDocumentViewController> documentViewController();
    virtual std::shared_ptr<QVTChatViewController> chatViewController();
    virtual std::shared_ptr<QVTClassRoomCoverView> coverView();
    virtual std::shared_ptr<UIImageView> backgroundImgView();
    // Whether a pane exists (without making it).
    bool hasVideoViewController() const { return videoViewController_ != nullptr; }
    bool hasDocumentViewController() const { return documentViewController_ != nullptr; }
    bool hasChatViewController() const { return chatViewController_ != nullptr; }

    // ---- Chrome (made on first use) ----
    const std::shared_ptr<QVTToolBarView>& toolBarView();
    // The band the tool bar takes across the top of the room: its height while it shows, 0 while it is
    // hidden. Families lay their top strip under it, so the bar never lies on seats and leaves no gap.
    CGFloat toolBarBand();
    // The loader of the class's own background picture (hosts and tests hand in theirs).
    void setBackgroundImageLoader(QVTChatImageLoaderPtr loader) { backgroundLoader_ = std::move(loader); }
    const std::shared_ptr<QVTDrawToolViewNew>& drawToolView();
    const std::shared_ptr<QVTDoodlePermissionManager>& doodlePermissionManager();
    const std::shared_ptr<QVTSettingSidebarViewController>& settingSidebarViewController();
    const std::shared_ptr<QVTSettingSidebarViewControllerDelegateProxy>& settingSidebarViewControllerDelegateProxy();
    const std::shared_ptr<QVTClassroomErrorView>& classroomErrorView();
    const std::shared_ptr<QVTHelpView>& helpView() const { return helpView_; }
    const std::shared_ptr<UIButton>& chatButton();
    const std::shared_ptr<UILabel>& chatUnreadNumLbl();
    const std::shared_ptr<UIView>& chatShadowView();
    const std::shared_ptr<UIButton>& fullscreenButton();
    const std::shared_ptr<QVTRewardAnimationManager>& rewardManager();
    // The group leaderboard panel of the families that rank their groups (made on first use).
    const std::shared_ptr<QVTGCLeaderboardView>& leaderboardView();
    // The teacher's timer, dice and race to answer, handed to the courseware pane, which places them
    // (made when the pane's proxies are set up).
    const std::shared_ptr<QVTDocumentToolsBridge>& documentToolsBridge() const { return documentToolsBridge_; }
    const std::shared_ptr<QVTWebView>& waterWebView();
    const std::shared_ptr<QVTPlaybackViewModel>& playbackViewModel() const { return playbackViewModel_; }
    std::shared_ptr<UIView> answerShadowView;

    // ---- State ----
    bool hasClockTimer() const { return clockTimer_ != 0; }
    bool isShowremainingTimeToast() const { return isShowremainingTimeToast_; }
    std::uint64_t replayStatus() const { return replayStatus_.get(); }
    void setReplayStatus(std::uint64_t status) { replayStatus_.set(status); }
    std::int64_t drawToolDefaultPenColor = kDefaultPenColor;
    std::int64_t drawToolDefaultPenWidthIndex = 1;
    std::vector<std::int64_t> drawToolDefaultPenWidthArray{5, 3, 1};
    const std::string& currentDoodleArea() const { return currentDoodleArea_; }
    const std::optional<QVTUser>& docPermissionUser() const { return docPermissionUser_; }
    bool fullscreenOn() const { return fullscreenOn_; }
    std::int64_t chatUnreadNum = 0;
    const QVTAlertControllerPtr& rollCallAlertController() const { return rollCallAlertController_; }
    std::uint64_t rollCallCountDownTime() const { return rollCallCountDownTime_; }
    bool cloudLoadSuccess() const { return cloudLoadSuccess_; }
    void setCloudLoadSuccess(bool loaded);
    bool mp4FullScreen = false;
    // The signalling apis the room screens handle.
    const std::set<std::string, std::less<>>& apiSet();

    // ---- Life ----
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void setupUI() override;
    void layoutUI() override;
    void clearUI() override;
    void setupDelegateProxy() override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }

    // ---- Hooks families extend ----
    virtual void chatButtonClick(UIButton& sender) { (void)sender; }
    // The chat pane of the rooms that open it from their chat button: others' messages grow the badge
    // while the pane is closed; its close button closes it.
    void chatViewControllerReceiveNewMessagesCount(QVTChatViewController& vc, std::uint64_t count) override;
    void chatViewControllercloseButtonClicked(QVTChatViewController& vc) override;
    virtual void setupDrawToolView();
    virtual void documentFullScreen(bool fullScreen);
    virtual void showSettingSidebar();
    virtual void hideToolBarView(bool hidden);
    virtual void durationHiddenToolBar();
    virtual void handleTap(UIGestureRecognizer& recognizer);
    void topLevelViewHandleTap(UIGestureRecognizer& recognizer) override;
    virtual void backButtonClick();

    // ---- Tool bar, clock and cover ----
    void setupToolBarTimer();
    void updateToolBarContent();
    virtual void toolBarUpdateTime();
    void observePuhlishNetworkQuality();
    void updateCoverViewContent();
    // The clock's text for `elapsed` seconds since the class began ("HH:MM:SS", 24 h wrap, never
    // negative).
    static std::string clockText(double elapsedSeconds);
    // The default picture name of a publish quality.
    static const char* networkQualityImageName(std::uint64_t netQuality);

    // ---- Draw tool and permissions ----
    void setDoodleDefaultColorAndWidth();
    void onUserDocumentPermissionChanged(const std::optional<QVTUser>& user, bool permission) override;
    void onUserDoodlePermissionChanged(const std::optional<QVTUser>& user, bool permission, bool showDoodleToolBar) override;
    // Whiteboard counts and strokes (through the whiteboard proxy where the core reports them).
    void doodleAreaRevocableCountChange(const std::string& area, std::uint64_t count);
    void doodleAreaUnRevocableCountChange(const std::string& area, std::uint64_t count);
    void doodleAreaInTouchBeginWithOperaUId(const std::string& uid);
    void doodleAreaInTouchEndWithOperaUId(const std::string& uid);
    void drawToolViewNewDidSelectStrokeColor(QVTDrawToolViewNew& view, std::int64_t color) override;
    void drawToolViewNewDidSelectDrawWidth(QVTDrawToolViewNew& view, std::int64_t index) override;
    void drawToolViewNewRevokeLine(QVTDrawToolViewNew& view) override;
    void drawToolViewNewUnrevokeLine(QVTDrawToolViewNew& view) override;
    void drawToolViewNewPermissionChanged(QVTDrawToolViewNew& view, std::int64_t mode) override;
    void doodlePermissionManagerDrawToolHiddenChange(QVTDoodlePermissionManager& manager, bool hidden) override;
    void doodlePermissionManagerDoodlePermissionChange(QVTDoodlePermissionManager& manager, bool permission) override;

    // ---- Sidebar, help, trouble panel, buttons ----
    void helpButtonClick();
    // The help page's address (no credentials in it: the token travels in a header).
    std::string helpPageURL() const;
    void layoutHelpView();
    void dismissIphoneHelpContentWebView();
    void showClassroomErrorView();
    void fullscreenButtonAction();
    void updateUnreadMessageNum();
    void refreshButtonClickedInClassroomErrorView(QVTClassroomErrorView& view) override;
    void changeRouteButtonClickedInClassroomErrorView(QVTClassroomErrorView& view) override;
    void helpButtonClickedInClassroomErrorView(QVTClassroomErrorView& view) override;
    void closeButtonClickedInClassroomErrorView(QVTClassroomErrorView& view) override;
    void toolBarRefreshDelegate() override { refreshRoom(); }

    // ---- Roll call and awards ----
    void onRollCallDuration(std::uint64_t duration) override;
    void onRollCallHiden() override;
    void updateRollCallCountdown();
    void onAward(const std::vector<QVTAwardModel>& awards) override;
    void questionBankAddScore(std::int64_t score) override;
    // A toast on show when an award's centre animation starts moves clear of it, in front.
    void keepToastClearOfAward();
    // A toast of the top-level view that comes while the quiz window lies over the room, or is up when
    // the window comes, moves up in front of the window, where it shows whole.
    void keepToastOverQuiz();

    // ---- Watermark and the replay of an ended class ----
    void loadWater();
    // The watermark's text and its "randomTime".
    std::vector<std::pair<std::string, std::string>> loadWaterData() const;
    std::string watermarkText() const;
    // The page script that hands the courseware the watermark (the text as a JS string literal).
    static std::string watermarkScript(const std::string& text, std::uint64_t randomTime);
    void attachPlaybackView(QVTPlaybackViewModel& vm);
    void showBackGroundWatermark();
    const std::shared_ptr<UIView>& backGroundWatermarkView() const { return backGroundWatermarkView_; }
    void showAnswerView(const boost::json::object& marker);
    void showRedPackgeView(const boost::json::object& marker);
    void playbackVMOnUpdatePlaybackStatus(QVTPlaybackVM& vm, std::uint64_t status) override;
    void playbackVMOnPlayback(QVTPlaybackVM& vm, const std::string& url,
                              const std::optional<std::vector<std::string>>& backupUrls) override;
    void playbackViewModelVideoInexistence(QVTPlaybackViewModel& vm) override;
    void playbackViewModelVideoURLFetched(QVTPlaybackViewModel& vm) override;
    void playbackViewModelStartPlay(QVTPlaybackViewModel& vm) override;
    void playbackViewModelFinished(QVTPlaybackViewModel& vm) override { (void)vm; }
    void playbackViewModelPlayFailed(QVTPlaybackViewModel& vm) override;
    void openProtectionEyeBtn(bool open) override;
    void startPlaybackViewInteraction(const boost::json::object& marker) override;
    void stopPlaybackViewInteraction(const boost::json::object& marker) override;

    // ---- Courseware pane ----
    void documentDidLoad() override;
    void documentDidShow(const std::string& documentId) override;
    void answerWebViewTapGes(UIGestureRecognizer& gesture) override { topLevelViewHandleTap(gesture); }
    void answerViewDidChange() override { keepChromeClearOfQuiz(); }

    // ---- Video pane ----
    std::shared_ptr<UIView> videoScreenSharingContainerView() override;
    std::shared_ptr<UIView> shownScreenSharingContainerView() override;
    // The teacher's screen-share container last made (none before the first share).
    const std::shared_ptr<UIView>& screenSharingView() const { return screenSharingView_; }
    std::shared_ptr<UIView> roomTopLevelView() override { return topLevelView(); }
    std::shared_ptr<UIView> roomToastView() override { return view(); }
    std::shared_ptr<UIView> fullScreenContainerView() override { return nullptr; }
    std::shared_ptr<UIView> onPlatformContainerView() override { return nullptr; }
    void videoViewControllerTeacherSetRecordAudio(QVTVideoViewController& controller, bool on) override;
    void videoViewControllerTeacherSetRecordVideo(QVTVideoViewController& controller, bool on) override;
    void onAddPlayingUserDelegate(const User&, const std::shared_ptr<QVTPlayerStatusModel>&) override {}
    void onRemoveUserDelegate(const User&, const std::shared_ptr<QVTPlayerStatusModel>&) override {}
    void onUpdatePlayingUserVideoStatus(const User&, std::uint64_t) override {}

    // ---- Room callbacks ----
    void roomDidJoin(const std::optional<QVTError>& error) override;
    void leaveRoomCallbackWithReason(std::uint64_t coreReason) override;
    void onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) override;
    void onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) override;
    void onUser(const std::shared_ptr<QVTOnlineUserModel>& user, std::uint64_t status) override;
    void onUpdateRoomClassStatus(std::uint64_t status, double time) override;
    // The class ended while the student was in it: the room's class-end screen.
    void showClassEndScreen();
    void onLoadClassInfo(const boost::json::object& info) override;
    void onLoadTeacherConfigInfo(const boost::json::object& info) override;
    void didLoginOnOtherDevice() override;
    using QVTBaseRoomViewController::onReceivedMessage;
    void onReceivedMessage(const boost::json::object& message, bool teacherSide) override;
    // The toast that asks for a newer client, for a message the screens do not handle ("" for none).
    std::string unsupportedMessageText(const boost::json::object& message) const;

protected:
    // Whether the replayed quiz's answer window is the front-most view of an ended class (it takes the
    // room's taps); the families that show one answer it.
    virtual bool answerViewOnTop() { return false; }
    // Places the panes of a room without a family: the video pane at the right (top), the courseware
    // filling the rest, the chat and full-screen buttons in the chrome. Families replace it.
    virtual void layoutDefaultPanes();
    // The tool bar showed or hid (toolBarBand() changed): families lay their top strip out again.
    virtual void toolBarBandChanged();
    // After a layout pass of a room whose quiz window lies on the stage: the window follows the
    // stage where the pass moved it (the tool bar came or went).
    void keepAnswerViewOnStage();
    // The quiz window came over the room: the floating chat goes as for a tap outside (no edge of it
    // beside the window) and a toast that is up moves in front of the window.
    void quizCoversRoom();
    // The room's own floating chrome the quiz window may come over: the corner buttons, the unread
    // badge and the draw-tool panel; families add theirs.
    virtual std::vector<std::shared_ptr<UIView>> chromeUnderQuiz();
    // The window lies above the whole room: chrome it overlaps is hidden whole (none shows cut at the
    // window's edge, none takes a tap beside it) and comes back once the window leaves it.
    void keepChromeClearOfQuiz();
    std::vector<std::pair<std::weak_ptr<UIView>, CGFloat>> chromeHiddenByQuiz_;
    // The join's `appBackgroundUrl` (http(s)) into the background view, centred over the skin's picture
    // until it has come; "background: loaded" once it shows.
    void loadBackgroundImage();
    QVTChatImageLoaderPtr backgroundLoader_;
    std::shared_ptr<QVTLiveRoomViewController> liveSelf() {
        return std::static_pointer_cast<QVTLiveRoomViewController>(self());
    }
    // The class status as the screen knows it (the class information's).
    std::uint64_t classStatus() const;
    std::uint64_t roomType() const;
    std::string currentUid() const;
    std::string teacherUid() const;
    std::shared_ptr<QVTPlayerStatusModel> seatOf(const std::string& uid);
    void toastInTopLevel(const std::string& text);
    void toastInView(const std::string& text);
    // Writes the class status the chrome follows (after every change the screen learns of).
    void publishClassStatus();
    const Property<std::uint64_t>& observedClassStatus() const { return classStatus_; }
    // From now on (current status first), `action` runs whenever the room status becomes leaving or
    // refreshing; each call replaces the previous one (a family calls it at every join), and it ends
    // with the screen.
    void whenLeavingOrRefreshing(std::function<void()> action);
    // The press-and-hold hand-up of the families that have one (made on first use, on the screen's
    // clock): its effects reach the screen through handUpViews().
    const QVTHandUpCountdownPtr& handUpCountdown();
    // The family's hand-up button, its tip bubble and the bubble's label.
    struct HandUpViews {
        std::shared_ptr<UIButton> button;
        std::shared_ptr<UIView> tips;
        std::shared_ptr<UILabel> label;
    };
    virtual HandUpViews handUpViews() { return {}; }
    // A hand-up effect on the screen: the room's raised or lowered message, the own seat's hand, the
    // bubble and its text, the button's selection and a screen line for each raise and lower.
    virtual void applyHandUp(const QVTHandUpCountdown::Effect& effect);
    // The floating chat panel: its views (the pane, its shadow, the view they lie in, the chat button),
    // what they show now, and a step of the panel's rules applied to them (the unread count, the
    // badge, the drop shadow on opening, the list's scroll and the screen line).
    struct ChatPanelViews {
        std::shared_ptr<UIView> pane, shadow, container;
        std::shared_ptr<UIButton> button;
    };
    virtual ChatPanelViews chatPanelViews();
    QVTFloatingChatPanel::State chatPanelState();
    void applyChatPanel(const QVTFloatingChatPanel::Effects& effects);
    // The badge after its count changed (a family whose chat button lives elsewhere refreshes its own).
    virtual void refreshChatBadge() { updateUnreadMessageNum(); }
    // The group leaderboard of the families with a leaderboard button (the panel is public): the
    // page's request for this class and student (the token in the Authorization header, never in
    // the address; `deviceName` where the family's page asks for one; none without a room manager or
    // with an address that does not parse), and the press that loads the page anew and lays the
    // panel over the whole room.
    std::optional<NSURLRequest> leaderboardRequestFor(const std::optional<std::string>& deviceName) const;
    void showLeaderboard(const std::optional<std::string>& deviceName);
    // The draw tool follows the own seat's full-screen flag (current value first) by the shared rule
    // (Shell/Model/QVTDrawToolVisibility.h) until the next set-up of the draw tool; `covered` says, for
    // the flag's value and the seat, whether a full-screen video covers this family's courseware.
    // Answers whether there was a seat to follow.
    using DrawToolCover = std::function<bool(QVTLiveRoomViewController& room, const QVTSCPlayerStatusModel& seat, bool fullScreen)>;
    bool followOwnSeatWithDrawTool(bool drawsBeforeClass, DrawToolCover covered);

    std::shared_ptr<QVTVideoViewController> videoViewController_;
    std::shared_ptr<QVTDocumentViewController> documentViewController_;
    std::shared_ptr<QVTChatViewController> chatViewController_;
    std::shared_ptr<QVTClassRoomCoverView> coverView_;
    std::shared_ptr<UIImageView> backgroundImgView_;
    std::shared_ptr<UIView> screenSharingView_;
    std::shared_ptr<QVTGCLeaderboardView> leaderboardView_;

    // The tool bar's pending hide after a tap (families that show the bar themselves restart or drop it).
    void scheduleToolBarHide();
    void cancelToolBarHide() { cancelTimer(hideTimer_); }

private:
    void cancelMyTimers();
    void stopClock();
    void closeHelpView(bool animated);
    void dismissRollCallAlert();
    void showRollCallAnswerResult(bool acknowledged);
    void placeWatermarkOverVideo(bool fullScreen);
    void dispatchInteraction(const boost::json::object& marker);

    std::shared_ptr<QVTToolBarView> toolBarView_;
    std::shared_ptr<QVTDrawToolViewNew> drawToolView_;
    std::shared_ptr<QVTDoodlePermissionManager> doodlePermissionManager_;
    std::shared_ptr<QVTSettingSidebarViewController> settingSidebarViewController_;
    std::shared_ptr<QVTSettingSidebarViewControllerDelegateProxy> settingSidebarProxy_;
    std::shared_ptr<QVTClassroomErrorView> classroomErrorView_;
    std::shared_ptr<QVTHelpView> helpView_;
    NSLayoutConstraintPtr helpViewWidth_;
    std::vector<NSLayoutConstraintPtr> helpConstraints_;
    std::shared_ptr<UIButton> chatButton_, fullscreenButton_;
    std::shared_ptr<UILabel> chatUnreadNumLbl_;
    NSLayoutConstraintPtr chatUnreadNumWidth_;
    std::shared_ptr<UIView> chatShadowView_;
    std::shared_ptr<QVTRewardAnimationManager> rewardManager_;
    QVTHandUpCountdownPtr handUpCountdown_;
    std::shared_ptr<QVTDocumentToolsBridge> documentToolsBridge_;
    std::shared_ptr<QVTWebView> waterWebView_;
    std::vector<NSLayoutConstraintPtr> waterConstraints_;
    // The host's watermark over a replayed class (its configuration delegate's view).
    std::shared_ptr<UIView> backGroundWatermarkView_;
    std::shared_ptr<QVTPlaybackViewModel> playbackViewModel_;
    std::shared_ptr<QVTRecordingVMDelegateProxy> recordingProxy_;
    std::shared_ptr<QVTPlayingVMDelegateProxy> playingProxy_;
    std::optional<std::set<std::string, std::less<>>> apiSet_;

    Clock::TimerId clockTimer_ = 0;
    TimeInterval clockNextTick_ = 0;
    // Wall time when the running clock was started; the end toast belongs to classes still running then.
    TimeInterval clockStartedAt_ = 0;
    Clock::TimerId hideTimer_ = 0;
    Clock::TimerId rollCallTimer_ = 0;
    Clock::TimerId leaveFallbackTimer_ = 0;
    bool isShowremainingTimeToast_ = false;
    Property<std::uint64_t> replayStatus_{QVTReplayStatusNone};
    Property<std::uint64_t> classStatus_{0};
    std::string currentDoodleArea_;
    std::optional<QVTUser> docPermissionUser_;
    std::optional<TimeInterval> lastHelpViewShowDate_;
    bool fullscreenOn_ = false;
    QVTAlertControllerPtr rollCallAlertController_;
    std::uint64_t rollCallCountDownTime_ = 0;
    bool cloudLoadSuccess_ = false;
    // layoutDefaultPanes placed the panes (no family did).
    bool defaultPanesPlaced_ = false;

    // Observations renewed with the chrome they feed.
    DisposeBag toolBarBag_;
    DisposeBag toolBarBandBag_;
    DisposeBag coverBag_;
    DisposeBag qualityBag_;
    DisposeBag drawToolBag_;
    DisposeBag proxyBag_;
    // The chat pane whose lines go out with the screen's, and that watch: a new pane (after a
    // refresh) is watched anew.
    std::weak_ptr<QVTChatViewController> chatEventsWatched_;
    DisposeBag chatEventsBag_;
    // What follows the video pane into the sidebar; renewed with the sidebar.
    DisposeBag sidebarFollowBag_;
    DisposeBag leavingBag_;
    DisposeBag bag_;  // last
};

}  // namespace qvt
