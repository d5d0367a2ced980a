#pragma once

// The chat pane of every room family. It owns the chat view model (made anew at each successful join
// of the room), the list with its unread bars and header, the input bar and the notice views; turns
// the view model's events into rows, tips, unread bars and ban state and into calls on its room; sends
// the student's text and pictures and translates single messages. It places none of its views: a
// family layout does (a plain pane, as the shell makes it, stacks the list over the input bar). Main
// queue only.

#include "Base/Core/QVTError.h"
#include "LiveUI/Chat/Model/QVTChatPaneState.h"
#include "LiveUI/Chat/QVTChatInputView.h"
#include "LiveUI/Chat/View/QVTChatNoticeViews.h"
#include "LiveUI/Chat/View/QVTChatTableViewTool.h"
#include "LiveUI/Chat/ViewModel/QVTChatViewModel.h"
#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/Reactive/Property.h"
#include "Platform/Reactive/Subject.h"
#include "Platform/UIKit/UIImagePickerController.h"
#include "Platform/UIKit/UIViewController.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qvt {

class QVTChatChannel;
class QVTLiveRoom;
class QVTChatViewController;

class QVTChatViewControllerDelegate {
public:
    virtual ~QVTChatViewControllerDelegate() = default;
    virtual void chatViewControllerReceiveHistoryMessage(QVTChatViewController& vc, std::uint64_t count) { (void)vc, (void)count; }
    // Others' messages arrived (the room adds them to its badge while the pane is closed).
    virtual void chatViewControllerReceiveNewMessagesCount(QVTChatViewController& vc, std::uint64_t count) {
        (void)vc, (void)count;
    }
    virtual void chatViewControllercloseButtonClicked(QVTChatViewController& vc) { (void)vc; }
    virtual void chatViewControllerMessages(QVTChatViewController& vc, const std::vector<QVTChatMessagePtr>& messages) {
        (void)vc, (void)messages;
    }
};

class QVTChatViewController : public UIViewController,
                              public QVTChatViewModelDelegate,
                              public QVTChatTableViewToolDelegate,
                              public QVTUnReadViewDelegate,
                              public QVTChatHeaderViewDelegate,
                              public QVTChatTopTitleViewDelegate,
                              public QVTChatNoticeViewDelegate,
                              public QVTChatNoticeExpandedViewDelegate,
                              public UIImagePickerControllerDelegate {
public:
    static constexpr TimeInterval kTranslateFailedShown = 2;
    static constexpr double kMaxPictureSide = 1366;

    explicit QVTChatViewController(QVTClassRoomContextPtr context);
    ~QVTChatViewController() override;

    const QVTClassRoomContextPtr& context() const { return context_; }
    void setDelegate(std::weak_ptr<QVTChatViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // Set by the room screen just before roomDidJoin.
    void setLiveRoom(std::shared_ptr<QVTLiveRoom> liveRoom);
    const std::shared_ptr<QVTLiveRoom>& liveRoom() const { return liveRoom_; }
    // Without an error: a new view model on the room's chat channel, which then joins.
    virtual void roomDidJoin(const std::optional<QVTError>& error);
    virtual void leaveChatRoom();
    // Focuses (or unfocuses) the input; while muted a toast says why instead. The responder's own
    // operation of the name stays reachable beside it.
    using UIViewController::becomeFirstResponder;
    void becomeFirstResponder(bool focus);

    // ---- Large-class room ----
    void onLineCountChange(std::uint64_t count);
    void setLimitBannedOnlineCount(std::int64_t limit) { limitBannedOnlineCount_ = limit; }
    void setDisplayOnlineCount(std::int64_t display) { displayOnlineCount_ = display; }
    void setChatBackgroundImage(std::shared_ptr<UIImage> image);
    void setInputBackgroundImage(std::shared_ptr<UIImage> image);
    void setNoticeBackgroundImage(std::shared_ptr<UIImage> image);
    virtual NSAttributedString stringWithOnlineCount(std::uint64_t count);

    // ---- Views (made on first use; a family layout places them) ----
    const std::shared_ptr<QVTChatTableView>& chatTableView();
    const std::shared_ptr<QVTChatTableViewTool>& chatTableViewTool();
    const std::shared_ptr<QVTInputView>& chatInputView();
    const std::shared_ptr<QVTChatTopTitleView>& topTitleView();
    const std::shared_ptr<UILabel>& onlineNumLabel();
    const std::shared_ptr<QVTChatNoticeView>& chatNoticeView();
    const std::shared_ptr<QVTChatNoticeExpandedView>& chatNoticeExpandedView();
    const std::shared_ptr<QVTNoticeView>& noticeTextView();
    const std::shared_ptr<QVTUnReadView>& topUnReadView();
    const std::shared_ptr<QVTUnReadView>& bottomUnReadView();
    const std::shared_ptr<QVTChatHeaderView>& chatHeaderView();
    const std::shared_ptr<UIImageView>& chatBackgroundImageView();

    // ---- State ----
    const QVTChatViewModelPtr& chatViewModel() const { return chatViewModel_; }
    std::shared_ptr<QVTChatChannel> chatChannel() const;
    std::uint64_t showUnReadMessageCount() const { return unread_.shownCount(); }
    std::uint64_t hiddenUnReadMessageCount() const { return unread_.hiddenCount(); }
    std::uint64_t historyMessageCount() const { return historyMessageCount_; }
    bool isTeacherInRoom() const { return isTeacherInRoom_; }
    std::int64_t limitBannedOnlineCount() const { return limitBannedOnlineCount_; }
    bool isMoreThanOnlineCountBanned() const { return ban_.isMoreThanOnlineCountBanned(); }
    bool isOpenAllBanned() const { return isOpenAllBanned_.get(); }
    // The same flag observed: the current value first, then every change.
    Signal<bool> isOpenAllBannedValues() const { return isOpenAllBanned_.values().distinctUntilChanged(); }
    // The teacher's own ban of the student (apart from the automatic mute-all).
    bool isTeacherBanned() const { return ban_.isTeacherBanned(); }
    // The last text Copy put on the pane's clipboard.
    const std::string& copiedText() const { return copiedText_; }
    // The pictures and avatars of the rows.
    const QVTChatImageLoaderPtr& imageLoader() const { return imageLoader_; }
    void setImageLoader(QVTChatImageLoaderPtr loader);
    // Opens the app's page in the system settings (the host's; none: nothing).
    std::function<void()> openSettingsBlock;
    // One line per thing the pane shows happening ("chat: history 20", "chat: ban on"), for a host that
    // prints the class. Never message text, names of files or addresses.
    Signal<std::string>& chatEventSubject() { return chatEvents_; }

    // ---- Sending ----
    void sendText(const std::string& text);
    void openPictureMenu();
    void openCamera();
    void openPhotoLibrary();
    // Scales (longer side at most 1366), encodes as JPEG and sends a picture as if it was picked.
    void sendPickedImage(const std::shared_ptr<UIImage>& image);
    // "<uuid>.jpg": a random UUID, unique across the class's devices.
    std::string nextPictureName();

    // ---- UIViewController ----
    void loadView() override;
    void viewDidLoad() override;
    virtual void setUpUI();

    // ---- QVTChatViewModelDelegate ----
    void chatViewModelReceivedHistoryMessage(QVTChatViewModel& vm, const std::vector<QVTChatMessagePtr>& messages) override;
    void chatViewModelNoMoreHistoryMessage(QVTChatViewModel& vm) override;
    void chatViewModelReceivedMessage(QVTChatViewModel& vm, const QVTChatMessagePtr& message) override;
    void chatViewModelReceiveNotice(QVTChatViewModel& vm, const std::string& notice) override;
    void chatViewModelUserBanned(QVTChatViewModel& vm, bool banned) override;
    void chatViewModelUserBannedBanAll(QVTChatViewModel& vm, bool banned, bool banAll) override;
    void chatViewModelUserOffline(QVTChatViewModel& vm, const QVTUser& user) override;
    void chatViewModelUserJoinRoom(QVTChatViewModel& vm, const QVTUser& user) override;
    void chatViewModelUserLeaveRoom(QVTChatViewModel& vm, const QVTUser& user) override;
    void chatViewModelMessageSendStateChanged(QVTChatViewModel& vm, const QVTChatMessagePtr& message) override;

    // ---- List, bars, header, title, notice ----
    void chatTableViewToolDidShowNewMessageCell(QVTChatTableViewTool& tool, std::int64_t row) override;
    void didScrollToBottomWithChatTableViewTool(QVTChatTableViewTool& tool) override;
    void didScrollToTopWithChatTableViewTool(QVTChatTableViewTool& tool) override;
    void chatTableViewToolTranslateWithCellModel(QVTChatTableViewTool& tool, const QVTChatTableViewCellModelPtr& model) override;
    void unReadViewDidTag(QVTUnReadView& view) override;
    void chatHeaderViewMoreMessageButtonTap(QVTChatHeaderView& header, UIButton& button) override;
    void chatTopTitleViewCloseButtonClicked(QVTChatTopTitleView& view, UIButton& button) override;
    void chatNoticeViewButtonClicked(QVTChatNoticeView& view, UIButton& button) override { (void)view, (void)button; }
    void chatNoticeExpandedViewCloseButtonClicked(QVTChatNoticeExpandedView& view, UIButton& sender) override {
        (void)view, (void)sender;
    }

    // ---- Picker ----
    void didFinishPickingMediaWithInfo(UIImagePickerController& picker, const UIImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(UIImagePickerController& picker) override;

protected:
    std::string text(std::string_view key) const;
    void toast(const std::string& text);
    void report(const std::string& line) { chatEvents_.sendNext(line); }
    bool isPad() const { return context_ && context_->services.isPad(); }
    std::uint64_t roomType() const;
    bool viewIsShown();
    void paneHiddenChanged(bool hidden);
    // The input is muted while the teacher's ban or the automatic mute-all holds.
    void applyBanState();
    void applyBan(const QVTChatBanState::Effects& effects);
    void applyUnread(const QVTChatUnreadState::Effects& effects);
    void addTip(const std::string& key);
    template <class P>
    std::weak_ptr<P> weakAs() {
        auto self = std::static_pointer_cast<QVTChatViewController>(shared_from_this());
        return std::shared_ptr<P>(self);
    }

private:
    void wire();
    void addOthersMessages(const std::vector<QVTChatMessagePtr>& messages);
    void copyGroupIntoUser();
    void after(TimeInterval delay, std::function<void()> task);
    void dismissPicker(UIImagePickerController& picker);
    void presentPicker(UIImagePickerControllerSourceType source);
    void showMenu(const std::shared_ptr<UIView>& anchor, std::vector<QVTChatMenuItem> items,
                  std::function<void(const std::string&)> choose);
    void openPicture(const std::shared_ptr<QVTChatPictureMessage>& picture);

    QVTClassRoomContextPtr context_;
    std::weak_ptr<QVTChatViewControllerDelegate> delegate_;
    std::shared_ptr<QVTLiveRoom> liveRoom_;
    QVTChatViewModelPtr chatViewModel_;
    std::shared_ptr<QVTChatTableViewTool> chatTableViewTool_;
    std::shared_ptr<QVTChatTableView> chatTableView_;
    std::shared_ptr<QVTInputView> chatInputView_;
    std::shared_ptr<QVTChatTopTitleView> topTitleView_;
    std::shared_ptr<UILabel> onlineNumLabel_;
    std::shared_ptr<QVTChatNoticeView> chatNoticeView_;
    std::shared_ptr<QVTChatNoticeExpandedView> chatNoticeExpandedView_;
    std::shared_ptr<QVTNoticeView> noticeTextView_;
    std::shared_ptr<QVTUnReadView> topUnReadView_, bottomUnReadView_;
    std::shared_ptr<QVTChatHeaderView> chatHeaderView_;
    std::shared_ptr<UIImageView> chatBackgroundImageView_;
    std::shared_ptr<UIImage> chatBackgroundImage_, inputBackgroundImage_, noticeBackgroundImage_;
    QVTChatImageLoaderPtr imageLoader_;
    QVTChatUnreadState unread_;
    std::uint64_t historyMessageCount_ = 20;
    bool isTeacherInRoom_ = false;
    std::int64_t limitBannedOnlineCount_ = 0;
    std::int64_t displayOnlineCount_ = 0;
    QVTChatBanState ban_;
    // The mute-all as observed (the ban state's, mirrored).
    Property<bool> isOpenAllBanned_{false};
    bool wired_ = false;
    std::string copiedText_;
    std::shared_ptr<UIView> menuView_;
    Subject<std::string> chatEvents_;
};

}  // namespace qvt
