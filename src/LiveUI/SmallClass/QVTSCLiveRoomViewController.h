#pragma once

// The small-class room: the video strip across the top, the courseware under it with the stage over
// it, the chat as a floating panel, a column of buttons (full screen, chat, hand-up, leaderboard) and
// the gather pane over everything in gather mode. It follows the teacher's stage, hand-up, answer,
// gather and group commands. Main thread only.

#include "LiveUI/Chat/View/QVTChatImageLoader.h"
#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"
#include "LiveUI/SmallClass/QVTGatherViewController.h"
#include "LiveUI/SmallClass/QVTSCVideoViewController.h"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

class UIButton;
class UILabel;

// Where the strip and the courseware go for a screen size (all in points).
struct QVTSCRoomLayout {
    CGFloat usableWidth = 0;   // W
    CGFloat stripHeight = 0;   // B
    CGFloat stripTop = 0;      // G
    CGFloat documentTop = 0;   // the courseware's top
    bool wide = false;         // a phone wider than a 16:9 page under the strip

    // topBand: the room's tool bar across the top while it shows; the strip stays below it.
    static QVTSCRoomLayout compute(CGSize screen, UIEdgeInsets safeArea, bool isPad, bool ipadLayout, CGFloat topBand = 0);
};

class QVTSCLiveRoomViewController : public QVTLiveRoomViewController,
                                    public QVTSCVideoViewControllerDelegate,
                                    public QVTGatherViewControllerDelegate {
public:
    explicit QVTSCLiveRoomViewController(QVTUIServices services, Options options = {});
    ~QVTSCLiveRoomViewController() override;

    // ---- Panes and parts ----
    std::shared_ptr<QVTVideoViewController> videoViewController() override;
    std::shared_ptr<QVTSCVideoViewController> scVideoViewController();
    const std::shared_ptr<QVTGatherViewController>& gatherViewController();
    const std::shared_ptr<UIButton>& handupButton();
    const std::shared_ptr<UIView>& handUpTipsView();
    const std::shared_ptr<UILabel>& handUpTipsLabel();
    const std::shared_ptr<UIButton>& leaderboardButton();
    std::shared_ptr<UIView> onPlatformContainerView() override;
    std::shared_ptr<UIView> fullScreenContainerView() override;
    // The release countdown the tip shows (0 while none runs).
    std::int64_t handUpTipsCountDownTime() { return handUpCountdown()->count(); }
    bool isGather() const { return gather_; }
    bool ipadLayout() const { return ipadLayout_; }
    const QVTSCRoomLayout& lastLayout() const { return layout_; }

    // ---- Screen hooks ----
    void setupUI() override;
    void layoutUI() override;
    void toolBarBandChanged() override { layoutSmallClass(); }
    CGFloat documentTopOffset();
    void clearUI() override;
    void setupDrawToolView() override;
    void documentFullScreen(bool fullScreen) override;
    void chatButtonClick(UIButton& sender) override;
    void topLevelViewHandleTap(UIGestureRecognizer& recognizer) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void mp4FullScreen(bool fullScreen) override;

    // ---- Hand-up (the shared countdown; these are the button's and the room's roads into it) ----
    void handUpButtonHandUpAction();
    void handUpButtonHandOffAction();
    // Lowers a raised hand (held or counting down).
    void finishHandUp();

    // ---- The room ----
    void roomDidJoin(const std::optional<QVTError>& error) override;
    void roomWillLeave(std::uint64_t reason) override;
    void onLoadClassInfo(const boost::json::object& info) override;
    // The class's end takes the hand-up button away with the room it leaves.
    void onUpdateRoomClassStatus(std::uint64_t status, double time) override;
    void onPreviewFloatLocationChanged(const QVTUser& user, const QVTLocationModel& location) override;
    void onPreviewStyleChanged(std::uint64_t style, const QVTUser& user) override;
    void onPreviewLayoutModeChange(const std::vector<QVTUser>& users, bool isAdaptiveMode) override;
    void onUserAnswerStateChanged(const QVTUser& user, bool answerState) override;
    void onUserHandupStateChanged(const QVTUser& user, bool handup) override;
    void onStreamSyncGather(bool start) override;
    bool implementsOnStreamSyncGather() const override { return true; }
    void onStreamSyncGatherForOpenMedia(const std::string& url, bool isPause) override;
    void onStreamSyncGatherForControlMedia(bool play) override;
    void onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) override;
    void onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) override;
    void onUser(const std::shared_ptr<QVTOnlineUserModel>& user, std::uint64_t status) override;
    void onGroupCreated(const std::vector<QVTSmallClassGroupInfo>& groups) override;
    void onGroupUpdated(const std::vector<QVTSmallClassGroupInfo>& groups) override;

    // ---- Courseware and video callbacks ----
    void onRedPacketAward(const boost::json::object& award) override;
    // The roll call's pick: the student's id as text or as a number.
    void documentVCScrollToUser(const boost::json::value& uid) override;
    void documentVCCloseHighLight() override;
    void questionBankStart() override;
    std::vector<std::shared_ptr<UIView>> chromeUnderQuiz() override;
    void didPlayingUserSuccess(bool isExt) override;
    void onAddPlayingUserDelegate(const User& user, const std::shared_ptr<QVTPlayerStatusModel>& model) override;
    void videoViewControllerStageChanged(const std::string& line) override;

    // ---- Background ----
    // Loads the class's background picture (http or https only) over the skin's; none: the skin's
    // picture stays. The loader is made on first use unless a host or a test handed one in.
    void loadAppBackground(const std::optional<std::string>& address);
    const QVTChatImageLoaderPtr& imageLoader();
    void setImageLoader(QVTChatImageLoaderPtr loader) { imageLoader_ = std::move(loader); }

    // ---- Leaderboard (the shell's panel; this family's page asks for the "mobile" device) ----
    std::optional<NSURLRequest> leaderboardRequest() const { return leaderboardRequestFor(std::string("mobile")); }
    void buttonPressedLeaderboardClickAction() { showLeaderboard(std::string("mobile")); }

protected:
    void layoutDefaultPanes() override;
    HandUpViews handUpViews() override { return {handupButton(), handUpTipsView(), handUpTipsLabel()}; }

private:
    std::shared_ptr<QVTSCLiveRoomViewController> scSelf() {
        return std::static_pointer_cast<QVTSCLiveRoomViewController>(self());
    }
    QVTSCPlayerStatusModelPtr scSeat(const std::string& uid);
    void compose();
    void layoutSmallClass();

    std::shared_ptr<QVTGatherViewController> gatherViewController_;
    std::shared_ptr<UIButton> handupButton_, leaderboardButton_;
    std::shared_ptr<UIView> handUpTipsView_;
    std::shared_ptr<UILabel> handUpTipsLabel_;
    std::shared_ptr<UIView> onPlatformContainerView_, fullScreenContainerView_;
    QVTChatImageLoaderPtr imageLoader_;
    bool gather_ = false;
    bool ipadLayout_ = false;
    bool composed_ = false;
    QVTSCRoomLayout layout_;
    // The pad layout's extra top relation of the courseware in full screen.
    std::vector<std::shared_ptr<MASConstraint>> documentFullScreenTopConstraint_;
    // The teacher's on-stage watch of the current join.
    DisposeBag teacherStageBag_;
    DisposeBag bag_;  // last
};

}  // namespace qvt
