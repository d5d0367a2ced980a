#pragma once

// The grouped class's room screen (host room type 5). Before the room is joined it places the
// student in a group through the service and keeps the group in the context, so that the core joins
// with the group's id and name. In class it shows the group's strip above the courseware, the round
// button column on the right, the chat pane, the floating teacher preview, the group leaderboard and
// the group settings; it shows the group's tips, runs the press-and-hold hand-up and keeps only the
// awards of its own group. Main thread only.

#include "Base/Core/Result.h"
#include "LiveUI/Grouped/QVTGCGroupMembers.h"
#include "LiveUI/Grouped/QVTGCGroupViews.h"
#include "LiveUI/Grouped/QVTGCTeacherPreviewView.h"
#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTGCSettingsPresenter;
class QVTGCSettingsView;
class QVTGCVideoViewController;
class QVTRectUtil;
class QVTChatImageLoader;

class QVTGCLiveRoomViewController : public QVTLiveRoomViewController,
                                    public QVTGGGroupToolViewDelegate,
                                    public QVTGCTeacherPreviewViewDelegate,
                                    public QVTGCGroupReminderViewDelegate {
public:
    static constexpr TimeInterval kReminderSwitchDelay = 2;
    static constexpr TimeInterval kPreviewShowDuration = 0.2, kPreviewHideDuration = 0.15;

    explicit QVTGCLiveRoomViewController(QVTUIServices services, Options options = {});
    ~QVTGCLiveRoomViewController() override;

    // ---- Panes and views (made on first use) ----
    std::shared_ptr<QVTVideoViewController> videoViewController() override;
    std::shared_ptr<QVTGCVideoViewController> groupVideoViewController();
    const std::shared_ptr<QVTGCGroupToolView>& groupToolView();
    const std::shared_ptr<QVTGCGroupReminderView>& loadingView();
    // None until the teacher preview is shown; released whenever it hides.
    const std::shared_ptr<QVTGCTeacherPreviewView>& teacherPreviewView() const { return teacherPreviewView_; }
    const std::shared_ptr<QVTGCSettingsView>& settingsView();
    const std::shared_ptr<QVTGCSettingsPresenter>& settingsPresenter();
    std::shared_ptr<UIView> onPlatformContainerView() override;
    std::shared_ptr<UIView> fullScreenContainerView() override;

    // ---- State ----
    const QVTGCGroupMembers& groupMembers() const { return members_; }
    bool teacherJoin() const { return teacherJoin_; }
    std::uint64_t videoStatus() const { return videoStatus_; }
    CGPoint teacherPreviewViewOffset() const { return previewOffset_; }
    // The group fetch is out.
    bool isFetchingGroup() const { return fetchingGroup_; }
    // The last failed group join's choice of retry or leave (none before a failure).
    const QVTAlertControllerPtr& groupJoinAlert() const { return groupJoinAlert_; }

    // ---- Class life ----
    void joinClassRoom() override;
    void setupUI() override;
    void clearUI() override;
    void setupDrawToolView() override;
    void viewDidLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;
    void roomDidJoin(const std::optional<QVTError>& error) override;
    void roomWillLeave(std::uint64_t reason) override;
    void documentFullScreen(bool fullScreen) override;
    void showSettingSidebar() override;
    void topLevelViewHandleTap(UIGestureRecognizer& recognizer) override;

    // ---- Room callbacks ----
    void onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) override;
    void onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) override;
    void onUser(const std::shared_ptr<QVTOnlineUserModel>& user, std::uint64_t status) override;
    void onUpdateRoomClassStatus(std::uint64_t status, double time) override;
    void onPreviewStyleChanged(std::uint64_t style, const QVTUser& user) override;
    void onPreviewFloatLocationChanged(const QVTUser& user, const QVTLocationModel& location) override;
    void onPreviewLayoutModeChange(const std::vector<QVTUser>& users, bool isAdaptiveMode) override;
    void onUserHandupStateChanged(const QVTUser& user, bool handup) override;
    void onUserAnswerStateChanged(const QVTUser& user, bool answered) override;
    void onLoadClassInfo(const boost::json::object& info) override;
    void onAward(const std::vector<QVTAwardModel>& awards) override;
    void doodlePermissionManagerDrawToolHiddenChange(QVTDoodlePermissionManager& manager, bool hidden) override;
    void doodlePermissionManagerDoodlePermissionChange(QVTDoodlePermissionManager& manager, bool permission) override;

    // ---- From the video pane ----
    void onAddPlayingUserDelegate(const User& user, const std::shared_ptr<QVTPlayerStatusModel>& model) override;
    void onRemoveUserDelegate(const User& user, const std::shared_ptr<QVTPlayerStatusModel>& model) override;
    void onUpdatePlayingUserVideoStatus(const User& user, std::uint64_t status) override;

    // ---- Tool bar ----
    void handUpButtonHandUpAction(UIButton& button) override;
    void handUpButtonHandOffAction(UIButton& button) override;
    void chatButtonClick(UIButton& button) override;
    void handerTearchClickAction(UIButton& button) override;
    void buttonPressedLeaderboardClickAction(UIButton& button) override;
    void fullscreenButtonClickAction(UIButton& button, bool fullscreen) override;

    // ---- Teacher preview and reminder ----
    void teacherPreviewViewDidTapClose() override;
    void reminderViewCloseAction() override;
    void showTeacherPreviewView();
    void hideTeacherPreviewView();
    // Drags the preview by `translation` (ended: the move is kept, inside the room).
    void dragTeacherPreview(CGPoint translation, bool ended);
    void questionBankStart() override;
    std::vector<std::shared_ptr<UIView>> chromeUnderQuiz() override;

    // The tip shown after the join, for the class status and the group ("" for none).
    static std::string joinTip(std::uint64_t classStatus, const QVTGroupInfo* group);
    // The tip when the teacher comes in before class.
    static std::string teacherJoinTip(const std::optional<std::string>& teacherName);
    // The preview's place: its offset from the document's top-right corner.
    CGRect teacherPreviewFrame() const;
    // After document full screen: the preview is put back inside the room where it fell outside.
    void arrangeTeacherPreviewViewAfterExitFullscreen();
    // The log line of a failed group join: the error's domain, code and reason, never the request.
    static std::string groupJoinErrorLine(const QVTError& error);
    // The leaderboard page's request for this class and student (the shell's panel).
    std::optional<NSURLRequest> leaderboardRequest() const { return leaderboardRequestFor(std::nullopt); }
    // Fetches the class's background picture (none: its own HTTP session).

protected:
    // The two-teacher room makes its own video pane.
    virtual std::shared_ptr<QVTGCVideoViewController> makeVideoViewController();
    void layoutDefaultPanes() override;
    void toolBarBandChanged() override { layoutGroupPanes(); }
    // The hand-up lives on the group tool bar (none once the bar is gone).
    HandUpViews handUpViews() override;
    // The chat button lives on the group tool bar: the panel's selection shows there, and the badge
    // hides with that button.
    ChatPanelViews chatPanelViews() override;
    void refreshChatBadge() override;
    void applyHandUp(const QVTHandUpCountdown::Effect& effect) override;
    std::shared_ptr<QVTGCLiveRoomViewController> groupSelf() {
        return std::static_pointer_cast<QVTGCLiveRoomViewController>(self());
    }

private:
    void getGroupInfo();
    void groupFetched(Result<QVTGroupInfo> group);
    void groupJoinFailed(const QVTError& error);
    void loadAppBackground(const std::string& url);
    bool isReminderShowing() const;
    void reminderDidLeave();
    void playAwards(const std::vector<QVTAwardModel>& awards);
    void finishHandUp() { handUpCountdown()->lower(); }
    void layoutGroupPanes();
    CGRect documentFrame() const;
    CGRect teacherButtonFrame();

    QVTGCGroupMembers members_;
    // Awards of the group heard while the reminder was up, in order.
    std::vector<std::vector<QVTAwardModel>> heldAwards_;
    std::shared_ptr<QVTGCGroupToolView> groupToolView_;
    std::shared_ptr<QVTGCGroupReminderView> loadingView_;
    std::shared_ptr<QVTGCTeacherPreviewView> teacherPreviewView_;
    std::shared_ptr<QVTGCSettingsView> settingsView_;
    std::shared_ptr<QVTGCSettingsPresenter> settingsPresenter_;
    std::shared_ptr<UIView> onPlatformContainerView_, fullScreenContainerView_;
    std::shared_ptr<QVTRectUtil> rectUtil_;
    CGPoint previewOffset_{0, 0};
    CGFloat videoViewProperHeight_ = 0;
    CGFloat videoViewTopSpaceToView_ = 0;
    bool teacherJoin_ = false;
    std::uint64_t videoStatus_ = 0;
    bool fetchingGroup_ = false;
    bool groupPanesPlaced_ = false;
    Clock::TimerId reminderTimer_ = 0;
    QVTAlertControllerPtr groupJoinAlert_;
    DisposeBag groupBag_;
    DisposeBag previewBag_;
};

}  // namespace qvt
