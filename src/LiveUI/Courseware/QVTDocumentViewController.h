#pragma once

// The courseware pane of every room: the teacher's documents with the shared whiteboard over them, the
// note board beside them, the media bars, the watermarks and the default page while the teacher is
// away, and over the pane the exercise windows. The room screen makes it, hands it the classroom
// context, the room once joined and the whiteboard/document fan-out proxies; the pane talks upward
// through its weak delegate.
//
// Layers inside the container (bottom to top): courseware, whiteboard overlay, media bars, note board,
// the note board's spacer, the watermark marks. The container keeps the courseware's aspect ratio
// (4:3 one-to-one, else 16:9), centred in the pane.

#include "Base/Core/QVTError.h"
#include "LiveCore/Model/DocumentModel.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Context/QVTRoomDelegateProxies.h"
#include "LiveUI/Courseware/Exercise/QVTExercisesView.h"
#include "LiveUI/Courseware/NoteBoard/QVTNoteBoardView.h"
#include "LiveUI/Courseware/View/QVTAVMediaViews.h"
#include "LiveUI/Courseware/View/QVTDoodleView.h"
#include "LiveUI/Courseware/View/QVTSCAnswerView.h"
#include "LiveUI/Courseware/View/QVTStreamPlayerView.h"
#include "LiveUI/Courseware/WebView/QVTWebView.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIImagePickerController.h"
#include "Platform/UIKit/UIPopoverController.h"
#include "Platform/UIKit/UIViewController.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qvt {

class MBProgressHUD;
class QVTDocumentClassroomTools;
class QVTImageViewer;
class QVTLiveRoom;
class QVTSCAnswerView;
class QVTSmartPenManager;
class QVTSmartPenManagerDelegateProxy;
class QVTSmartPenPointTool;
class QVTSmartPenPointToolDelegateProxy;
class QVTWebViewErrorView;
class RobotPenDevice;
class UIPanGestureRecognizer;
class QVTLiveStreamUser;
class WKNavigationDelegate;
class WKWebView;

// Every operation is optional (empty default) except the two views, which default to none.
class QVTDocumentViewControllerDelegate {
public:
    virtual ~QVTDocumentViewControllerDelegate() = default;
    // The view toasts appear in.
    virtual std::shared_ptr<UIView> roomToastView() { return nullptr; }
    // The room's top-level view: windows over the pane go into it.
    virtual std::shared_ptr<UIView> roomTopLevelView() { return nullptr; }
    // A view whose edges the courseware layer must take, or none.
    virtual std::shared_ptr<UIView> onPlatformContainerView() { return nullptr; }
    // The current document finished loading.
    virtual void documentDidLoad() {}
    // A loaded page is drawn in the pane (its web views hold a picture of it), for hosts that look.
    virtual void documentDidShow(const std::string& documentId) { (void)documentId; }
    // A media window went full screen (true) or back into place (false).
    virtual void mp4FullScreen(bool fullScreen) { (void)fullScreen; }
    // A tap on the answer window's web view.
    virtual void answerWebViewTapGes(UIGestureRecognizer& gesture) { (void)gesture; }
    // The question bank awarded the student a score.
    virtual void questionBankAddScore(std::int64_t score) { (void)score; }
    // A quiz window opened.
    virtual void questionBankStart() {}
    // The quiz window came, went, hid, showed or moved (answerView() tells where it is now).
    virtual void answerViewDidChange() {}
    // The interaction pages: the class's score, an in-class red packet's award ("userId", "rcnt"), the
    // roll call picking a student and the roll call's end.
    virtual void requestLargeClassScore() {}
    virtual void onRedPacketAward(const boost::json::object& award) { (void)award; }
    virtual void documentVCScrollToUser(const boost::json::value& uid) { (void)uid; }
    virtual void documentVCCloseHighLight() {}
};

// Main thread only. Make it with std::make_shared.
class QVTDocumentViewController : public UIViewController,
                                  public QVTDocumentVMDelegate,
                                  public QVTDocumentVMWebDocDelegate,
                                  public QVTDocumentVMAVDocDelegate,
                                  public QVTDocumentVMCommonEventDelegate,
                                  public QVTDocumentVMDocStreamDelegate,
                                  public QVTWebViewDelegate,
                                  public QVTSCAnswerDelegate,
                                  public QVTExercisesViewDelegate,
                                  public UIImagePickerControllerDelegate,
                                  public UIPopoverControllerDelegate {
public:
    // Pane ratio: one-to-one 4:3, every other class 16:9.
    static constexpr CGFloat kOneToOneRatio = 4.0 / 3.0;
    static constexpr CGFloat kWideRatio = 16.0 / 9.0;
    // On a phone the rooms place the 44-pt draw tool 6 pt above the pane's bottom; the courseware keeps clear.
    static constexpr CGFloat kPhoneDrawToolBand = 50;
    static constexpr CGFloat kWatermarkIconSide = 18;
    static constexpr TimeInterval kDocStreamStartDelay = 1.0;
    static constexpr TimeInterval kMediaProgressInterval = 1.0;
    static constexpr std::int64_t kDefaultPenColor = 0xff00afe9;

    explicit QVTDocumentViewController(QVTClassRoomContextPtr context);
    ~QVTDocumentViewController() override;

    const QVTClassRoomContextPtr& context() const { return context_; }
    std::weak_ptr<QVTDocumentViewControllerDelegate> delegate;

    // The room sets it just before roomDidJoin.
    void setLiveRoom(std::shared_ptr<QVTLiveRoom> room);
    const std::shared_ptr<QVTLiveRoom>& liveRoom() const { return liveRoom_; }

    // The fan-out proxies the room screen owns; set before setupDelegateProxy, cleared (none) when the
    // screen tears its proxies down.
    void setDoodleVMDelegateProxy(std::weak_ptr<QVTDoodleVMDelegateProxy> proxy);
    void setDoodleVMDocumentDelegateProxy(std::weak_ptr<QVTDoodleVMDocumentDelegateProxy> proxy);
    void setDocumentVMQuestionBankDelegateProxy(std::weak_ptr<QVTDocumentVMQuestionBankDelegateProxy> proxy);
    void setDocumentVMInteractionDelegateProxy(std::weak_ptr<QVTDocumentVMInteractionDelegateProxy> proxy);
    // Subscribes to the proxies set above: other drawers' pointers, the question bank.
    virtual void setupDelegateProxy();

    // With an error, or for an ended class, the pane stays empty.
    virtual void roomDidJoin(const std::optional<QVTError>& error);
    virtual void userJoined(const QVTOnlineUserModel& user);
    virtual void userLeft(const QVTOnlineUserModel& user);
    // 1 not started, 2 in class, 3 ended.
    virtual void updateRoomClassStatus(std::uint64_t status, double time);
    // Stored only.
    virtual void loadClassInfo(const boost::json::object& info);
    const boost::json::object& classInfo() const { return classInfo_; }
    virtual void didLoginOnOtherDevice();
    // Clears the pane's overlays: exercise windows, the loading overlay.
    virtual void clearUI();

    virtual void documentPermissionChanged(bool permission);
    bool documentPermission() const { return documentPermission_; }
    virtual void doodlePermissionChanged(bool permission);
    bool doodlePermission() const { return doodlePermission_; }
    // The room screen's full-screen switch (the settings sidebar's), forwarded by the room.
    virtual void documentFullScreenChanged(bool fullScreen);
    bool isFullScreen() const { return fullScreen_; }
    // Follows a full-screen switch for as long as the pane lives.
    void followFullScreen(Signal<bool> fullScreen);
    // Large classes: full screen of the document; the answer window moves to the screen's middle and
    // back to the pane's left.
    virtual void documentFullScreenForDoc(bool fullScreen);
    // Small class: after its full-screen change the pane lays out at once and the dice, timer and
    // roll-call cards may be dragged over the pane's new frame.
    virtual void documentFullScreenForPanableView(bool fullScreen);
    // Web courseware's kind, from its page: 2 word or pdf pictures, 1 slides, 5 other pages, 0 unknown
    // (no document, no web view, or still loading).
    void checkWebDocumentTypeWithDocumentModel(const QVTDocumentModelPtr& document,
                                               std::function<void(std::uint64_t)> completion);
    // 2 holds the courseware to its own ratio, 1 lets it go; other values change nothing.
    void changeDocumentViewModeWithMode(std::int64_t mode);
    void changeDocumentViewModeWithDocumentModel(const QVTDocumentModelPtr&) {}
    void documentNotFullScreen(bool) {}
    // Does nothing: the pane has no player volume of its own.
    void setPlayerVolume(double) {}
    // The anchor of the pad's pop-overs (a 10 pt strip along the pane's bottom, hidden).
    const std::shared_ptr<UIView>& ipadPopSourceView();

    // Hides the whiteboard's laser pointer (a touch on the whiteboard began).
    virtual void hiddenIndicatorLayer();

    // Whether the class teacher is in the room.
    bool isTeacherInRoom() const { return teacherInRoom_; }
    // The note board's whiteboard area; empty until the teacher first opens it.
    std::string noteBoardAreaID() const { return noteBoardAreaID_; }

    // ---- Views (each made on first use) ----
    const std::shared_ptr<UIView>& containerView();
    const std::shared_ptr<UIView>& coursewareView();
    // The document whiteboard area lives in it; it takes touches only with the drawing permission.
    const std::shared_ptr<QVTDoodleView>& doodleView();
    const std::shared_ptr<UIView>& mediasContainerView();
    const std::shared_ptr<QVTNoteBoardView>& noteBoardView();
    const std::shared_ptr<UIView>& noteBoardOffsetAuxiliaryView();
    const std::shared_ptr<UIView>& leftWatermarkImageView();
    const std::shared_ptr<UIView>& leftWatermarkLabel();
    const std::shared_ptr<UIView>& rightWatermarkLabel();
    const std::shared_ptr<QVTAVMp3View>& mp3View();
    const std::shared_ptr<QVTAVMp4View>& mp4View();
    const std::shared_ptr<UIView>& docStreamCourseView();
    // Hidden; the two-teacher room plays its lecturer's stream into it.
    const std::shared_ptr<QVTStreamPlayerView>& streamPlayerView();
    // The page shown while the class waits or the teacher is away; none when none is shown.
    const std::shared_ptr<WKWebView>& defaultDocWebViewIfAny() const { return defaultDocWebView_; }
    const std::shared_ptr<UIView>& backgroundWatermarkView() const { return backgroundWatermarkView_; }

    // The document whose view is in the courseware layer (media documents never are).
    const QVTDocumentModelPtr& currentCourseware() const { return currentCourseware_; }

    // ---- Document view model ----
    void documentWillLoad(const QVTDocumentModelPtr& document) override;
    void documentDidLoad(const QVTDocumentModelPtr& document, const std::optional<QVTError>& error) override;
    void documentWillClose(const QVTDocumentModelPtr& document, std::uint64_t reason) override;
    void documentDidClose(const QVTDocumentModelPtr& document) override;
    void documentDidMinimize(const QVTDocumentModelPtr& document) override;
    void currentDocumentChange(const QVTDocumentModelPtr& document) override;
    void documentFullScreen(const QVTDocumentModelPtr& document) override;
    void documentLocationChanged(const QVTDocumentModelPtr& document, const QVTLocationModel& location) override;
    void docStreamWillLoad(const QVTDocumentModelPtr& document) override;
    void documentWillLoadForClearData() override;
    void documentChangePageAuthorizeModel(const QVTDocumentModelPtr& document,
                                          const QVTAuthorizeChangePageModel& model) override;
    void openDocStreamWithDocumentModel(const QVTDocumentModelPtr& document,
                                        const std::shared_ptr<QVTLiveStreamUser>& user) override;
    void closeDocStreamWithDocId(const std::string& documentId, const std::string& streamUrl,
                                 std::uint64_t streamType, bool stopLoading) override;
    void onReceiveWebAlertViewExercisesWithCmd(const std::string& cmd, const std::optional<std::string>& url,
                                               const std::string& strcmd) override;
    void onReceiveWebAlertViewExercisesAddTime(std::int64_t seconds) override;

    // ---- Where the family places the quiz answer window (window coordinates); zero here ----
    virtual CGRect getAnswerViewDefaultFrame() { return CGRectZero; }
    virtual CGRect getNewAnswerViewDefaultFrame() { return CGRectZero; }
    virtual CGRect getAnswerViewFrameWithSize(CGSize size) {
        (void)size;
        return CGRectZero;
    }

    // ---- Quiz answer window ----
    static constexpr TimeInterval kAnswerReframeDelay = 0.1;
    const std::shared_ptr<QVTSCAnswerView>& answerView() const { return answerView_; }
    // Made on first use, its close button hidden; none again once the page loaded.
    const std::shared_ptr<QVTWebViewErrorView>& retryView();
    const std::shared_ptr<QVTWebViewErrorView>& retryViewIfAny() const { return retryView_; }
    // Replaces any open window with one around `view`, framed by the family's hooks, over the room.
    void showAnswerView(const std::shared_ptr<UIView>& view, bool isNewAnswer);
    void showAnswerVersionView(const std::shared_ptr<UIView>& view);
    void closeAnswerView();
    // Tells the delegate that the quiz window came, went, hid, showed or moved.
    void answerViewDidChange();
    void changeAnswerViewFrameWithSize(CGSize size);
    // After a layout pass of the room: a window framed on the room's stage (its delegate's
    // onPlatformContainerView) goes where the stage now lies; one placed elsewhere (a drag) stays.
    void answerViewFollowsStage();
    void retryViewTapRetryButton();
    void answerWebViewTapGes(UIGestureRecognizer& gesture) override;
    void answerWebViewAddPanGestureRecognizer();
    void answerWebViewPanGRAction(UIPanGestureRecognizer& pan);
    // The picture viewer a quiz page opened last.
    const std::shared_ptr<QVTImageViewer>& imageViewerIfAny() const { return imageViewer_; }

    // ---- Classroom tools (they live beside the pane; the room hands them in) ----
    void setClassroomTools(std::shared_ptr<QVTDocumentClassroomTools> tools);
    const std::shared_ptr<QVTDocumentClassroomTools>& classroomTools() const { return classroomTools_; }
    // The pane's frame in window coordinates while it is in a view hierarchy: where tools may be dragged.
    std::optional<CGRect> paneFrameInWindow() const;
    void diceViewModelAttachDiceView(const std::shared_ptr<UIView>& dice);
    void responderViewModelAttachResponderView(const std::shared_ptr<UIView>& responder);
    void timerViewModelAttachTimerView(const std::shared_ptr<UIView>& timer);
    void responderViewModelResponderResult(const std::string& userId, const std::string& userName);

    // ---- Interaction pages (red packets, online reading, in-class page, roll-call card) ----
    static constexpr CGSize kRollCallCardPhone{150, 97};
    static constexpr CGSize kRollCallCardPad{225, 147.5};

    // ---- Smart pen (none without a pen kit in the services) ----
    const std::shared_ptr<QVTSmartPenManager>& smartPenManager();
    const std::shared_ptr<QVTSmartPenPointTool>& smartPenPointTool();
    const std::shared_ptr<QVTSmartPenManagerDelegateProxy>& smartPenManagerDelegateProxy();
    const std::shared_ptr<QVTSmartPenPointToolDelegateProxy>& smartPenPointToolDelegateProxy();
    void setupSmartPenDelegateProxy();

    // ---- Exercise windows ----
    static constexpr TimeInterval kCorrectReloadDelay = 0.25;
    // The large window over a dimmed cover in the room's top-level view, and the mini window over the
    // courseware; each made on first use.
    const std::shared_ptr<QVTWebView>& exercisesWebView();
    const std::shared_ptr<QVTWebView>& exercisesMiniWebView();
    const std::shared_ptr<UIView>& exercisesCoverView();
    // Replace the windows (nothing else changes; the pane becomes their delegate).
    void setExercisesWebView(std::shared_ptr<QVTWebView> view);
    void setExercisesMiniWebView(std::shared_ptr<QVTWebView> view);
    const std::string& exercisesUrlString() const { return exercisesUrlString_; }
    void showExercises();
    void loadExercisesWithUrlString(const std::string& url, const std::string& strcmd);
    void webViewRefreshLayout();
    void closeExercisesWithCallBack(const std::function<void(bool)>& callback);
    void webViewDelegateEndExercises();
    void webViewDelegateShowToast(const std::string& text) override;
    void webViewDelegateJSExcuteCloseWindow() override;
    void webViewDelegateRefreshLargeWindow() override;
    void webViewDelegateCloseWindowWithCallback(std::function<void(bool)> callback) override;
    void webViewDelegateOpenCameraUpload() override;
    // An exercise page's picture, big, in the image viewer.
    void webViewDelegateShowBigImage(const std::string& url) override;
    // Photo upload for the exercise page: the source sheet, the camera and the library, the upload.
    static constexpr CGFloat kMaxPhotoSide = 1366;
    void showCamera();
    // The exercise banner's camera button.
    void QVTExercisesViewDelegateOpenCamera() override { showCamera(); }
    void showPhotoLibrary();
    // The device stays awake again (the pickers may have let it sleep).
    void resetIdleTimerDisabled();
    void didFinishPickingMediaWithInfo(UIImagePickerController& picker, const UIImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(UIImagePickerController& picker) override;
    void popoverControllerDidDismissPopover(UIPopoverController& popover) override;
    // The pad's photo library while it is open.
    const std::shared_ptr<UIPopoverController>& popover() const { return popover_; }
    // The picture at most kMaxPhotoSide on its longer side.
    static UIImagePtr photoForUpload(const UIImagePtr& image);
    // The exercise window shown (the mini one when it is up, else the large one) gets the reason.
    void answerExercisePage(const std::string& reason);
    void uploadExercisePhoto(const UIImagePtr& image);
    // The exercise alerts this pane presented and that are still up.
    std::vector<std::shared_ptr<UIViewController>> ownExerciseAlerts() const;

    // ---- Document streams, loading overlay, media bars ----
    void showHUD();
    void hideHUD();
    const std::shared_ptr<MBProgressHUD>& loadingStreamHudIfAny() const { return loadingStreamHud_; }
    const std::shared_ptr<QVTLiveStreamUser>& docStreamUser() const { return docStreamUser_; }
    void stopDocStreamWithDocId(const std::string& documentId);
    void startMp3ProgressUpdateTimer();
    void stopMp3ProgressUpdateTimer();
    void startMp4ProgressUpdateTimer();
    void stopMp4ProgressUpdateTimer();
    void updateMp3ViewProgress();
    void updateMp4ViewProgress();
    bool mp3TimerRunning() const { return static_cast<bool>(mp3ProgressUpdateTimer_); }
    bool mp4TimerRunning() const { return static_cast<bool>(mp4ProgressUpdateTimer_); }
    std::int64_t audioDocumentLoadCount() const { return audioDocumentLoadCount_; }
    std::int64_t videoDocumentLoadCount() const { return videoDocumentLoadCount_; }
    // The pane's delayed calls kept for cancelling (those that ran leave at the next one).
    std::size_t pendingCallCount() const;

    // ---- Watermarks and the default page ----
    void showWatermark(const QVTDocumentModelPtr& document);
    void hiddenWatermark(const QVTDocumentModelPtr& document);
    void openDefaultDoc();
    void removeDefaultDoc();
    void showBackGroundWatermark();

    // ---- Note board (the teacher's "onlineDoc" commands) ----
    void onSyncNoteMode(const boost::json::object& command);
    void onSyncNotePos(const boost::json::object& command);
    void onSyncNoteState(const boost::json::object& command);
    void closeNoteBoard();
    // Closes the set square and compass of the note board's area.
    void closeNoteBoardTools();
    double containerViewAspectRatio() const { return containerViewAspectRatio_; }

    // ---- Pointer feedback from the whiteboard ----
    void doodleAreaUpdataPointObject(const std::string& areaId, const QVTDoodlePointObject& point,
                                     std::uint32_t option);
    void doodleAreaContentOffsetChange(const std::string& areaId, CGPoint offset);

    // Web courseware: a touch goes back to the class as the student's click.
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    // Builds the layers and makes the pane the document view model's delegates.
    virtual void attachDocumentView();
    void attachNewDocument(const QVTDocumentModelPtr& document);
    bool isTeacher(const QVTOnlineUserModel& user) const;
    std::uint64_t classStatus() const;
    std::uint64_t roomType() const;
    // The courseware's ratio for the room type: 4:3 one-to-one, 16:9 otherwise.
    CGFloat paneRatio() const { return roomType() == QVTHostRoomTypeOneToOne ? kOneToOneRatio : kWideRatio; }
    bool isPad() const;
    std::string text(std::string_view key) const;
    // The built-in marks may show: institution "0" without clearLogo.
    bool watermarkAllowed() const;
    std::shared_ptr<QVTDocumentViewController> self();
    void reportShownWhenDrawn(const QVTDocumentModelPtr& document);
    std::shared_ptr<QVTDocumentVM> documentVM() const;
    ExecutorPtr mainExecutor() const;
    // Runs `task` on the main queue after `delay`, cancelled when the pane goes.
    void schedule(TimeInterval delay, Task task);

    QVTClassRoomContextPtr context_;
    std::shared_ptr<QVTLiveRoom> liveRoom_;
    std::weak_ptr<QVTDoodleVMDelegateProxy> doodleVMDelegateProxy_;
    std::weak_ptr<QVTDoodleVMDocumentDelegateProxy> doodleVMDocumentDelegateProxy_;
    std::weak_ptr<QVTDocumentVMQuestionBankDelegateProxy> documentVMQuestionBankDelegateProxy_;
    std::weak_ptr<QVTDocumentVMInteractionDelegateProxy> documentVMInteractionDelegateProxy_;

    std::shared_ptr<QVTLiveCoreLogger> logger_;
    std::shared_ptr<UIView> containerView_, coursewareView_, mediasContainerView_, noteBoardOffsetAuxiliaryView_;
    std::shared_ptr<QVTDoodleView> doodleView_;
    std::shared_ptr<QVTNoteBoardView> noteBoardView_;
    std::shared_ptr<UIView> leftWatermarkImageView_, leftWatermarkLabel_, rightWatermarkLabel_;
    std::shared_ptr<QVTStreamPlayerView> streamPlayerView_;
    std::shared_ptr<UIView> docStreamCourseView_, backgroundWatermarkView_;
    std::shared_ptr<QVTAVMp3View> mp3View_;
    std::shared_ptr<QVTAVMp4View> mp4View_;
    std::shared_ptr<WKWebView> defaultDocWebView_;
    std::shared_ptr<WKNavigationDelegate> defaultDocNavigation_;
    std::shared_ptr<MBProgressHUD> loadingStreamHud_;
    std::shared_ptr<QVTLiveStreamUser> docStreamUser_;
    std::shared_ptr<Timer> mp3ProgressUpdateTimer_, mp4ProgressUpdateTimer_;
    std::int64_t audioDocumentLoadCount_ = 0, videoDocumentLoadCount_ = 0;
    std::vector<DelayedCall> pendingCalls_;
    std::shared_ptr<UIView> ipadPopSourceView_;
    std::shared_ptr<UIPopoverController> popover_;
    std::shared_ptr<QVTWebView> exercisesWebView_, exercisesMiniWebView_;
    std::shared_ptr<UIView> exercisesCoverView_;
    std::string exercisesUrlString_;
    std::vector<std::weak_ptr<UIViewController>> exerciseAlerts_;

    MASConstraintPtr containerViewAspectRatioConstraint_, coursewareViewAspectRatioConstraint_,
        coursewareViewWidthConstraint_, noteBoardViewOffsetX_, noteBoardViewOffsetY_, noteBoardViewWidth_,
        noteBoardViewHeight_;
    double containerViewAspectRatio_ = 0;

    QVTDocumentModelPtr currentCourseware_;
    bool attached_ = false;
    boost::json::object classInfo_;
    std::string noteBoardAreaID_;
    bool documentPermission_ = false;
    bool doodlePermission_ = false;
    bool fullScreen_ = false;
    bool teacherInRoom_ = false;
    // Last: subscriptions end first when the pane goes.
    Disposable fullScreenFollow_;
    DisposeBag proxyBag_;
    DisposeBag bag_;

    // Quiz, interaction pages, tools and pen (each subscribed by setupDelegateProxy or at join).
    void setupQuestionBankDelegateProxy();
    void setupInteractionDelegateProxy();
    void questionBankDidLoad(const std::optional<QVTError>& error);
    void questionBankShowWindow(const boost::json::object& message);
    void showImageFromQuiz(const std::string& url);
    void newInteractionWillDidLoad();
    void newInteractionDidLoad();
    void newInteractionWillRemove();
    void interactionDidLoad();
    void interactionWillRemove();
    void classInteractionDidLoad();
    void classInteractionRemove();
    void randomRollStudentInteractionDidLoad();
    void randomRollStudentInteractionRemoveForTeacher(bool forTeacher);
    void smartPenFoundDevice(const std::shared_ptr<RobotPenDevice>& device);
    void smartPenConnected(const std::shared_ptr<RobotPenDevice>& device, bool success);
    void smartPenDisconnected();
    void smartPenDecodedPoint(CGPoint point, std::uint64_t status);
    void toast(const std::string& text);
    void closeTools();
    std::shared_ptr<UIView> pageView(std::uint64_t kind);

    std::shared_ptr<QVTSCAnswerView> answerView_;
    std::shared_ptr<QVTWebViewErrorView> retryView_;
    std::shared_ptr<QVTImageViewer> imageViewer_;
    DelayedCall answerReframe_;
    // The quiz window was last framed exactly on the stage.
    bool answerOnStage_ = false;
    void noteAnswerPlace();
    std::shared_ptr<QVTDocumentClassroomTools> classroomTools_;
    std::shared_ptr<QVTSmartPenManager> smartPenManager_;
    std::shared_ptr<QVTSmartPenPointTool> smartPenPointTool_;
    std::shared_ptr<QVTSmartPenManagerDelegateProxy> smartPenManagerDelegateProxy_;
    std::shared_ptr<QVTSmartPenPointToolDelegateProxy> smartPenPointToolDelegateProxy_;
    std::set<std::string> askedPens_;
    DisposeBag penBag_;

private:
    void startExercise(const std::string& cmd, const std::string& url, const std::string& strcmd);
    void loadExerciseResult(const std::string& url, const std::string& strcmd);
    void presentExerciseAlert(const std::shared_ptr<UIViewController>& alert, std::function<void()> completion);
    void dismissOwnExerciseAlerts();
    void askToCloseExercise();
    bool miniWindowShown() const;
    void pickerClosed(UIImagePickerController& picker);
    void dispatchServiceMessage(const boost::json::object& message);
    void applyDocumentAreaSize();
    void relayoutTimerForNoteBoard();
    void remakeDocumentViewFrame(const QVTDocumentModelPtr& document);
    void followCoursewareBounds();
    CGSize lastCoursewareSize_{};
};

}  // namespace qvt
