#pragma once

// The room screen of large classes (host room types 3 and 4); always made as its phone or pad
// layout. It reads the large-class part of the class configuration, hands the stream settings to the
// video pane, keeps the online count with its two limits (co-mic and hand-up; the programming
// class's capacity), runs the hand-up, asks for the class score, fills the sidebar's line list and
// shows the bad-network tip. Main thread only.

#include "LiveUI/LargeClass/Controller/QVTLCVideoViewController.h"
#include "LiveUI/Chat/View/QVTChatImageLoader.h"
#include "LiveUI/LargeClass/View/QVTHandUpView.h"
#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"
#include "LiveUI/Toolkit/View/QVTDropDownMenu.h"
#include "LiveUI/Tools/Settings/QVTSettingSidebarViewController.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTTipView;
class UIButton;

class QVTLCRoomViewController : public QVTLiveRoomViewController,
                                public QVTHandUpViewDelegate,
                                public QVTLCVideoViewControlerDelegate,
                                public QVTSettingSidebarViewControllerDelegate {
public:
    static constexpr TimeInterval kHandUpTipTime = 5;
    static constexpr TimeInterval kSeriousBufferTipTime = 3;

    QVTLCRoomViewController(QVTUIServices services, Options options = {},
                            QVTScreenSharingPlayer::PlayerMaker playerMaker = nullptr);
    ~QVTLCRoomViewController() override;

    // ---- Panes and views ----
    std::shared_ptr<QVTVideoViewController> videoViewController() override;
    std::shared_ptr<QVTLCVideoViewController> lcVideoViewController();
    const std::shared_ptr<QVTHandUpView>& handUpView();
    virtual std::shared_ptr<QVTTipView> handUpTip() = 0;
    const std::shared_ptr<QVTTipView>& seriousBufferTip() const { return seriousBufferTip_; }
    const std::shared_ptr<QVTLCUserNameView>& teacherNameView();
    const std::shared_ptr<UIButton>& showChatButton();
    // The room's one drop-down menu: whatever opens a menu here opens it through this, so the menu goes
    // when the tool bar hides.
    const QVTDropDownMenuPtr& dropDownMenu();

    // ---- State ----
    const boost::json::value& lineInfoArray() const { return lineInfoArray_; }
    // None: the configuration gave no such limit, so there is none.
    const std::optional<std::int64_t>& lcRoomLimitUserNum() const { return lcRoomLimitUserNum_; }
    const std::optional<std::int64_t>& lcRoomCodeLimitUserNum() const { return lcRoomCodeLimitUserNum_; }
    std::int64_t lcRoomOnlineUserNum() const { return lcRoomOnlineUserNum_; }
    std::int64_t lcRoomFirstOnlineUserNum() const { return lcRoomFirstOnlineUserNum_; }
    bool isFirst() const { return isFirst_; }
    bool isOnHandUp() const { return isOnHandUp_; }
    bool isInLianMai() const { return inLianMai_; }

    // ---- Hooks of the shell ----
    void viewDidLoad() override;
    void clearUI() override;
    void setupDelegateProxy() override;
    void clearDelegateProxy() override;
    void showSettingSidebar() override;
    void documentFullScreen(bool fullScreen) override;
    void roomDidJoin(const std::optional<QVTError>& error) override;
    void onLoadClassInfo(const boost::json::object& info) override;
    void onUpdateRoomClassStatus(std::uint64_t status, double time) override;
    void onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) override;
    void onUser(const std::shared_ptr<QVTOnlineUserModel>& user, std::uint64_t status) override;
    void onPreviewFloatLocationChanged(const QVTUser& user, const QVTLocationModel& locationInfoModel) override;
    void onlineCountChanged(std::int64_t count) override;
    void roomDidJoinForTRTCLargeClass() override;
    void playbackViewModelStartPlay(QVTPlaybackViewModel& vm) override;
    void playbackViewModelFinished(QVTPlaybackViewModel& vm) override;
    void handleTap(UIGestureRecognizer& recognizer) override;
    void topLevelViewHandleTap(UIGestureRecognizer& recognizer) override;
    void hideToolBarView(bool hidden) override;
    void durationHiddenToolBar() override;
    // The picture loader of the room background (tests hand in one over a fake fetch).
    // Shows the chat button unless all chat is banned, the document is full screen or the layout keeps it
    // away.
    void updateChatButtonHidden();

    // ---- Hand-up ----
    void onMessageServiceNotification(const boost::json::object& message);
    void onHandUpMessage(const boost::json::object& message);
    void onStartHandUp() override;
    void onFinishHandUp() override;
    void showHandUpTip();
    void dismissHandUpTip();
    void limitCodeLargeClassBack();

    // ---- Score, lines, tips ----
    void requestLargeClassScore() override;
    void requestPlayBackInteractionPoint();
    void setupChangeLineSettings();
    void settingSidebarViewControllerCurrentRouteChanged(QVTSettingSidebarViewController& sidebar, std::int64_t index,
                                                         const std::vector<std::string>& routes) override;
    void showSeriousBufferTip();
    void showChatButtonClick();

    // ---- From the video pane ----
    void onScreenSharingSeriousBuffer() override;
    void onScreenSharingAutoChangeLineWithStreamInfo(const QVTLiveStreamInfoPtr& line) override;
    void onLianMaiStatusChanged(bool inLianMai) override;
    void onLCScreenEvent(const std::string& line) override { reportScreenEvent(line); }

protected:
    void layoutDefaultPanes() override;
    // The layout of the idiom: places the idiom's panes and buttons and lays them out.
    virtual void setupIdiomUI() = 0;
    // Whether the layout places the shell's chat button at all.
    virtual bool placesChatButton() const { return true; }
    std::shared_ptr<QVTLCRoomViewController> lcSelf() {
        return std::static_pointer_cast<QVTLCRoomViewController>(shared_from_this());
    }
    std::shared_ptr<QVTTipView> handUpTip_;

private:
    void sendToTeacher(const std::string& text);
    void postScore(const std::string& url, boost::json::object body, bool live);
    bool withinLimit() const { return !lcRoomLimitUserNum_ || *lcRoomLimitUserNum_ >= lcRoomOnlineUserNum_; }

    QVTScreenSharingPlayer::PlayerMaker playerMaker_;
    bool chatBanned_ = false;
    DisposeBag banBag_;
    std::shared_ptr<QVTLCVideoViewController> lcVideo_;
    std::shared_ptr<QVTHandUpView> handUpView_;
    std::shared_ptr<QVTTipView> seriousBufferTip_;
    QVTDropDownMenuPtr dropDownMenu_;
    std::shared_ptr<QVTLCUserNameView> teacherNameView_;
    std::shared_ptr<UIButton> showChatButton_;
    boost::json::value lineInfoArray_;
    std::optional<std::int64_t> lcRoomLimitUserNum_, lcRoomCodeLimitUserNum_;
    std::int64_t lcRoomOnlineUserNum_ = 0;
    std::int64_t lcRoomFirstOnlineUserNum_ = 0;
    bool isFirst_ = true;
    bool isOnHandUp_ = false;
    bool inLianMai_ = false;
    Clock::TimerId handUpTipTimer_ = 0;
    Clock::TimerId bufferTipTimer_ = 0;
    DisposeBag lcBag_;
    DisposeBag sidebarBag_;
};

}  // namespace qvt
