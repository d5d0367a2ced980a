#include "LiveUI/Chat/QVTChatViewController.h"

#include "ChatChannelSDK/QVTChatChannel.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveUI/Chat/QVTChatLog.h"
#include "LiveUI/Context/QVTClassInfo.h"
#include "LiveUI/Toolkit/Alert/QVTAlertController.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Category/QVTStringCategory.h"
#include "LiveUI/Toolkit/Category/QVTUIKitCategory.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "LiveUI/Toolkit/View/QVTImageViewer.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIWindow.h"

#include <openssl/rand.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace qvt {
namespace {

// The pane's own view: tells the pane when it is hidden or shown.
class QVTChatPaneView final : public UIView {
public:
    std::function<void(bool)> onHidden;
    void setHidden(bool hidden) override {
        const bool changed = hidden != isHidden();
        UIView::setHidden(hidden);
        if (changed && onHidden) onHidden(hidden);
    }
};

// A small menu of buttons over the window; a tap anywhere else closes it.
class QVTChatMenuView final : public UIView {
public:
    std::shared_ptr<UIView> bar = std::make_shared<UIView>();
};

}  // namespace

QVTChatViewController::QVTChatViewController(QVTClassRoomContextPtr context) : context_(std::move(context)) {
    CHAT_LOG(context_.get(), "init QVTChatViewController WithContext");
    const auto type = roomType();
    historyMessageCount_ = (type == QVTHostRoomTypeLargeClass || type == QVTHostRoomTypeLargeCodeClass) ? 40 : 20;
}

QVTChatViewController::~QVTChatViewController() {
    if (chatTableView_) {
        chatTableView_->setDelegate({});
        chatTableView_->setDataSource({});
    }
    if (menuView_) menuView_->removeFromSuperview();
    CHAT_LOG(context_.get(), "dealloc");
}

std::uint64_t QVTChatViewController::roomType() const {
    return context_ && context_->classInfo ? context_->classInfo->roomType : 0;
}

std::string QVTChatViewController::text(std::string_view key) const {
    return context_->services.text(key);
}

void QVTChatViewController::toast(const std::string& t) {
    if (context_ && context_->services.util) context_->services.util->showToastWithText(t, view());
}

void QVTChatViewController::after(TimeInterval delay, std::function<void()> task) {
    context_->services.after(delay, std::move(task));
}

// ---- Views ----

void QVTChatViewController::loadView() {
    auto pane = std::make_shared<QVTChatPaneView>();
    setView(pane);
}

void QVTChatViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    setUpUI();
    wire();
    // A plain pane (no family layout placed anything): the list over the input bar.
    if (!chatTableView()->superview()) {
        auto root = view();
        chatInputView()->setShowPictureButton(false);
        root->addSubview(chatTableView());
        root->addSubview(chatInputView());
        root->addSubview(topUnReadView());
        root->addSubview(bottomUnReadView());
        chatInputView()->mas_makeConstraints([&](MASConstraintMaker& make) {
            make.left().right().bottom().equalTo(root);
            make.height().equalTo(49);
        });
        chatTableView()->mas_makeConstraints([&](MASConstraintMaker& make) {
            make.top().left().right().equalTo(root);
            make.bottom().equalTo(chatInputView()->mas_top());
        });
        for (const auto& bar : {topUnReadView(), bottomUnReadView()}) {
            bar->mas_makeConstraints([&](MASConstraintMaker& make) {
                make.right().equalTo(chatTableView()).offset(-10);
                make.width().lessThanOrEqualTo(chatTableView()).multipliedBy(0.6);
                make.height().equalTo(bar == topUnReadView() ? 32 : 25);
                if (bar == topUnReadView()) make.top().equalTo(chatTableView()).offset(10);
                else make.bottom().equalTo(chatTableView()).offset(-10);
            });
        }
    }
}

void QVTChatViewController::setUpUI() {
    view()->setBackgroundColor(UIColor::colorWithHex(0x3B3F52));
    view()->setClipsToBounds(true);
}

void QVTChatViewController::wire() {
    if (wired_) return;
    wired_ = true;
    auto pane = std::dynamic_pointer_cast<QVTChatPaneView>(view());
    const auto self = std::static_pointer_cast<QVTChatViewController>(shared_from_this());
    if (pane) {
        pane->onHidden = weakly(self, &QVTChatViewController::paneHiddenChanged);
    }
    auto input = chatInputView();
    input->messageSendBlock = weakly(self, &QVTChatViewController::sendText);
    input->imageSendBlock = weakly(self, &QVTChatViewController::openPictureMenu);
}

const std::shared_ptr<QVTChatTableView>& QVTChatViewController::chatTableView() {
    if (!chatTableView_) {
        chatTableView_ = std::make_shared<QVTChatTableView>(CGRectZero, UITableViewStyle::Plain);
        chatTableView_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
        chatTableView_->setEstimatedRowHeight(50);
        chatTableView_->setBackgroundColor(UIColor::colorWithHex(0x3B3F52));
        chatTableView_->setAllowsSelection(false);
        chatTableViewTool();
    }
    return chatTableView_;
}

const std::shared_ptr<QVTChatTableViewTool>& QVTChatViewController::chatTableViewTool() {
    if (!chatTableViewTool_) {
        chatTableViewTool_ = std::make_shared<QVTChatTableViewTool>();
        chatTableViewTool_->logger = context_->services.core.logger;
        chatTableViewTool_->setUser(context_ ? context_->currentUserInfo : nullptr);
        const auto type = roomType();
        chatTableViewTool_->setSimleChat(!(isPad() && (type == QVTHostRoomTypeOneToOne || type == QVTHostRoomTypeSmallClass)));
        auto& env = chatTableViewTool_->cellEnvironment();
        env.pad = isPad();
        if (!imageLoader_) imageLoader_ = std::make_shared<QVTChatImageLoader>();
        env.imageLoader = imageLoader_;
        QVTChatViewController* raw = this;
        env.copyText = [raw](const std::string& t) { raw->copiedText_ = t; };
        env.showMenu = [raw](const std::shared_ptr<UIView>& anchor, std::vector<QVTChatMenuItem> items,
                             std::function<void(const std::string&)> choose) { raw->showMenu(anchor, std::move(items), std::move(choose)); };
        env.openPicture = [raw](const std::shared_ptr<QVTChatPictureMessage>& p) { raw->openPicture(p); };
        env.text = [raw](std::string_view key) { return raw->text(key); };
        env.nowMilliseconds = [clock = context_->services.clock] { return clock->wallNow() * 1000; };
        if (chatTableView_) chatTableViewTool_->setTableView(chatTableView_);
        chatTableViewTool_->setDelegate(weakAs<QVTChatTableViewToolDelegate>());
    }
    return chatTableViewTool_;
}

void QVTChatViewController::setImageLoader(QVTChatImageLoaderPtr loader) {
    imageLoader_ = std::move(loader);
    if (chatTableViewTool_) chatTableViewTool_->cellEnvironment().imageLoader = imageLoader_;
}

const std::shared_ptr<QVTInputView>& QVTChatViewController::chatInputView() {
    if (!chatInputView_) chatInputView_ = std::make_shared<QVTInputView>(context_);
    return chatInputView_;
}

const std::shared_ptr<QVTChatTopTitleView>& QVTChatViewController::topTitleView() {
    if (!topTitleView_) {
        topTitleView_ = std::make_shared<QVTChatTopTitleView>(context_);
        topTitleView_->setDelegate(weakAs<QVTChatTopTitleViewDelegate>());
    }
    return topTitleView_;
}

const std::shared_ptr<UILabel>& QVTChatViewController::onlineNumLabel() {
    if (!onlineNumLabel_) {
        onlineNumLabel_ = std::make_shared<UILabel>();
        onlineNumLabel_->setFont(UIFont::systemFontOfSize(14));
        onlineNumLabel_->setTextColor(UIColor::colorWithHex(0xFFB260));
        onlineNumLabel_->setAttributedText(stringWithOnlineCount(0));
        onlineNumLabel_->setHidden(true);
    }
    return onlineNumLabel_;
}

const std::shared_ptr<QVTChatNoticeView>& QVTChatViewController::chatNoticeView() {
    if (!chatNoticeView_) {
        chatNoticeView_ = std::make_shared<QVTChatNoticeView>(context_);
        chatNoticeView_->setBackgroundColor(UIColor::colorWithHex(0x4F546E));
        chatNoticeView_->setDelegate(weakAs<QVTChatNoticeViewDelegate>());
    }
    return chatNoticeView_;
}

const std::shared_ptr<QVTChatNoticeExpandedView>& QVTChatViewController::chatNoticeExpandedView() {
    if (!chatNoticeExpandedView_) {
        chatNoticeExpandedView_ = std::make_shared<QVTChatNoticeExpandedView>(context_);
        chatNoticeExpandedView_->setDelegate(weakAs<QVTChatNoticeExpandedViewDelegate>());
    }
    return chatNoticeExpandedView_;
}

const std::shared_ptr<QVTNoticeView>& QVTChatViewController::noticeTextView() {
    if (!noticeTextView_) noticeTextView_ = std::make_shared<QVTNoticeView>();
    return noticeTextView_;
}

const std::shared_ptr<QVTUnReadView>& QVTChatViewController::topUnReadView() {
    if (!topUnReadView_) {
        topUnReadView_ = std::make_shared<QVTUnReadView>(0);
        topUnReadView_->setDelegate(weakAs<QVTUnReadViewDelegate>());
        topUnReadView_->setHidden(true);
    }
    return topUnReadView_;
}

const std::shared_ptr<QVTUnReadView>& QVTChatViewController::bottomUnReadView() {
    if (!bottomUnReadView_) {
        bottomUnReadView_ = std::make_shared<QVTUnReadView>(1);
        bottomUnReadView_->setDelegate(weakAs<QVTUnReadViewDelegate>());
        bottomUnReadView_->setHidden(true);
    }
    return bottomUnReadView_;
}

const std::shared_ptr<QVTChatHeaderView>& QVTChatViewController::chatHeaderView() {
    if (!chatHeaderView_) {
        chatHeaderView_ = std::make_shared<QVTChatHeaderView>();
        chatHeaderView_->setDelegate(weakAs<QVTChatHeaderViewDelegate>());
    }
    return chatHeaderView_;
}

const std::shared_ptr<UIImageView>& QVTChatViewController::chatBackgroundImageView() {
    if (!chatBackgroundImageView_) chatBackgroundImageView_ = std::make_shared<UIImageView>();
    return chatBackgroundImageView_;
}

void QVTChatViewController::setChatBackgroundImage(std::shared_ptr<UIImage> image) {
    chatBackgroundImage_ = image;
    chatBackgroundImageView()->setImage(image);
    chatTableView()->setBackgroundColor(UIColor::clearColor());
}

void QVTChatViewController::setInputBackgroundImage(std::shared_ptr<UIImage> image) {
    inputBackgroundImage_ = image;
    chatInputView()->backgroundImageView()->setImage(image);
}

void QVTChatViewController::setNoticeBackgroundImage(std::shared_ptr<UIImage> image) {
    noticeBackgroundImage_ = image;
    noticeTextView()->backgroundImageView()->setImage(image);
}

NSAttributedString QVTChatViewController::stringWithOnlineCount(std::uint64_t count) {
    NSTextAttributes a;
    a.font = UIFont::systemFontOfSize(12);
    a.foregroundColor = UIColor::colorWithHex(0xFFFFFF);
    return NSAttributedString(text("liveui_online_num_text") + " " + std::to_string(count), a);
}

// ---- Join road ----

void QVTChatViewController::setLiveRoom(std::shared_ptr<QVTLiveRoom> liveRoom) { liveRoom_ = std::move(liveRoom); }

std::shared_ptr<QVTChatChannel> QVTChatViewController::chatChannel() const {
    return chatViewModel_ ? chatViewModel_->chatChannel() : nullptr;
}

void QVTChatViewController::roomDidJoin(const std::optional<QVTError>& error) {
    if (error || !liveRoom_) return;
    auto channel = liveRoom_->defaultChatChannel();
    if (!channel) return;
    view();  // the views and their wiring exist before the first event
    auto earlier = chatViewModel_;
    // A room that joins again keeps the same channel: the earlier view model stays.
    if (earlier && earlier->chatChannel() == channel) return;
    // The room made a new channel: the earlier one is left and no longer heard.
    if (earlier && earlier->chatChannel()) {
        earlier->chatChannel()->setDelegate({});
        earlier->leaveChatRoom();
    }
    chatViewModel_ = QVTChatViewModel::initWithContext(context_, channel, earlier.get());
    chatViewModel_->setDelegate(weakAs<QVTChatViewModelDelegate>());
    chatViewModel_->joinChatRoom();
}

void QVTChatViewController::leaveChatRoom() {
    if (chatViewModel_) chatViewModel_->leaveChatRoom();
}

// ---- Visibility ----

bool QVTChatViewController::viewIsShown() {
    const auto& v = view();
    if (v->isHidden()) return false;
    const CGRect b = v->bounds();
    return b.size.width > 0 && b.size.height > 0;
}

void QVTChatViewController::paneHiddenChanged(bool hidden) {
    if (hidden) applyUnread(unread_.paneClosed());
}

void QVTChatViewController::applyUnread(const QVTChatUnreadState::Effects& e) {
    auto tool = chatTableViewTool();
    if (e.resetUnreadIndex) tool->resetUnreadIndex();
    if (e.hideTop) topUnReadView()->setHidden(true);
    if (e.hideBottom) bottomUnReadView()->setHidden(true);
    if (e.topBar) {
        topUnReadView()->setHidden(false);
        topUnReadView()->updateUnreadCount(*e.topBar);
    }
    if (e.bottomBar) {
        bottomUnReadView()->setHidden(false);
        bottomUnReadView()->updateUnreadCount(*e.bottomBar);
    }
    if (e.scrollToUnreadIndex) tool->scrollToUnreadIndex();
}

// ---- View model events ----

void QVTChatViewController::copyGroupIntoUser() {
    const auto type = roomType();
    if ((type != 5 && type != 6) || !context_ || !context_->groupInfo || !context_->currentUserInfo) return;
    context_->currentUserInfo->groupName = context_->groupInfo->groupName;
    context_->currentUserInfo->groupId = context_->groupInfo->groupId;
}

void QVTChatViewController::chatViewModelReceivedHistoryMessage(QVTChatViewModel& vm, const std::vector<QVTChatMessagePtr>& messages) {
    auto tool = chatTableViewTool();
    auto table = chatTableView();
    // The header follows whether the server has older pages, whatever the page's size.
    const bool more = vm.chatMessageTool() && vm.chatMessageTool()->haveMore();
    if (!more) {
        table->setTableHeaderView(nullptr);
    } else if (!table->tableHeaderView()) {
        chatHeaderView()->setFrame({{0, 0}, {table->bounds().size.width, 30}});
        table->setTableHeaderView(chatHeaderView());
    }
    const auto before = tool->chatMessages().size();
    copyGroupIntoUser();
    tool->addHistoryMessageWithChatMessageArray(messages);
    if (auto d = delegate_.lock()) d->chatViewControllerMessages(*this, messages);
    if (before > 0) {
        tool->scrollTableViewToIndex(tool->chatMessages().size() - before, UITableViewScrollPosition::Middle);
    } else {
        tool->addTipCellModelWithMessage(text("您已进入教室"));
        tool->scrollTableViewToBottom();
    }
    report("chat: history " + std::to_string(messages.size()));
    if (auto d = delegate_.lock()) d->chatViewControllerReceiveHistoryMessage(*this, messages.size());
}

void QVTChatViewController::chatViewModelNoMoreHistoryMessage(QVTChatViewModel&) { chatTableView()->setTableHeaderView(nullptr); }

void QVTChatViewController::chatHeaderViewMoreMessageButtonTap(QVTChatHeaderView&, UIButton&) {
    if (chatViewModel_) chatViewModel_->requestHistoryMessage();
}

void QVTChatViewController::addOthersMessages(const std::vector<QVTChatMessagePtr>& messages) {
    auto tool = chatTableViewTool();
    const auto e = unread_.othersArrived(messages.size(), viewIsShown(), tool->isUserReadingMessage());
    if (e.markNew) tool->addNewMessageCell();
    tool->addCellWithChatMessageArray(messages);
    if (e.scrollToBottom) tool->scrollTableViewToBottom();
    applyUnread(e);
}

void QVTChatViewController::chatViewModelReceivedMessage(QVTChatViewModel&, const QVTChatMessagePtr& message) {
    if (!message) return;
    copyGroupIntoUser();
    auto tool = chatTableViewTool();
    if (tool->isOwnMessage(*message)) {
        tool->addCellWithChatMessageArray({message});
        tool->scrollTableViewToBottom();
        report(message->mtype == QVTChatMessageTypePicture ? "chat: picture sending" : "chat: sending");
    } else {
        addOthersMessages({message});
        report(std::string(message->mtype == QVTChatMessageTypePicture ? "chat: picture from " : "chat: message from ") +
               (message->userid.empty() ? std::string("?") : message->userid));
        if (auto d = delegate_.lock()) d->chatViewControllerReceiveNewMessagesCount(*this, 1);
    }
    if (auto d = delegate_.lock()) d->chatViewControllerMessages(*this, {message});
}

void QVTChatViewController::chatViewModelMessageSendStateChanged(QVTChatViewModel&, const QVTChatMessagePtr& message) {
    chatTableViewTool()->reloadMessage(message);
    const bool picture = message->mtype == QVTChatMessageTypePicture;
    report(std::string(picture ? "chat: picture " : "chat: message ") +
           (message->sendState == QVTChatSendState::Sent ? "sent" : "failed"));
}

void QVTChatViewController::chatViewModelReceiveNotice(QVTChatViewModel&, const std::string& notice) {
    const std::string shown = qvt_isBlankString(notice) ? text("liveui_large_announce_empty") : notice;
    noticeTextView()->textView()->setText(text("liveui_notice_text_title") + shown);
    chatNoticeExpandedView()->noticeTextView()->setText(shown);
    chatNoticeExpandedView()->invalidateIntrinsicContentSize();
    chatNoticeView()->noticeTipView()->setHidden(false);
    report("chat: notice");
}

void QVTChatViewController::addTip(const std::string& key) {
    auto tool = chatTableViewTool();
    tool->addTipCellModelWithMessage(text(key));
    tool->scrollTableViewToBottom();
}

void QVTChatViewController::applyBan(const QVTChatBanState::Effects& e) {
    if (!e.changed) return;
    if (isOpenAllBanned_.get() != ban_.isOpenAllBanned()) isOpenAllBanned_ = ban_.isOpenAllBanned();
    applyBanState();
    auto tool = chatTableViewTool();
    tool->addTipCellModelWithMessage(text(e.tipKey));
    if (e.scrollToBottom) tool->scrollTableViewToBottom();
    report(e.line);
}

void QVTChatViewController::applyBanState() {
    const bool banned = ban_.isBanned();
    auto input = chatInputView();
    if (input->isBanned() != banned) input->setIsBanned(banned);
    if (roomType() == 2) input->banndedMaskView()->setHidden(!banned);
}

void QVTChatViewController::chatViewModelUserBanned(QVTChatViewModel&, bool banned) { applyBan(ban_.teacherBanned(banned)); }

void QVTChatViewController::chatViewModelUserBannedBanAll(QVTChatViewModel&, bool banned, bool banAll) {
    applyBan(ban_.teacherBanned(banned, banAll));
}

void QVTChatViewController::onLineCountChange(std::uint64_t count) {
    if (context_ && context_->classInfo && context_->classInfo->classStatus == QVTHostClassStatusEnded) return;
    if (displayOnlineCount_ != 0) {
        onlineNumLabel()->setAttributedText(stringWithOnlineCount(count));
        onlineNumLabel()->setHidden(false);
    } else {
        onlineNumLabel()->setHidden(true);
    }
    applyBan(ban_.onlineCount(count, limitBannedOnlineCount_));
}

void QVTChatViewController::chatViewModelUserJoinRoom(QVTChatViewModel&, const QVTUser& user) {
    if (user.role() != QVTUserRoleTeacher) return;
    const bool reading = chatTableViewTool()->isUserReadingMessage();
    isTeacherInRoom_ = true;
    chatTableViewTool()->addTipCellModelWithMessage(text("老师已进入教室"));
    if (!reading) chatTableViewTool()->scrollTableViewToBottom();
}

void QVTChatViewController::chatViewModelUserLeaveRoom(QVTChatViewModel&, const QVTUser& user) {
    if (user.role() != QVTUserRoleTeacher) return;
    const bool reading = chatTableViewTool()->isUserReadingMessage();
    isTeacherInRoom_ = false;
    chatTableViewTool()->addTipCellModelWithMessage(text("老师已离开教室"));
    if (!reading) chatTableViewTool()->scrollTableViewToBottom();
}

void QVTChatViewController::chatViewModelUserOffline(QVTChatViewModel&, const QVTUser& user) {
    if (user.role() != QVTUserRoleTeacher || !isTeacherInRoom_) return;
    const bool reading = chatTableViewTool()->isUserReadingMessage();
    chatTableViewTool()->addTipCellModelWithMessage(text("老师已离线"));
    if (!reading) chatTableViewTool()->scrollTableViewToBottom();
}

// ---- Unread state ----

void QVTChatViewController::chatTableViewToolDidShowNewMessageCell(QVTChatTableViewTool&, std::int64_t) {
    applyUnread(unread_.newMarkSeen(viewIsShown()));
}

void QVTChatViewController::didScrollToBottomWithChatTableViewTool(QVTChatTableViewTool&) {
    applyUnread(unread_.scrolledToBottom(viewIsShown()));
}

void QVTChatViewController::didScrollToTopWithChatTableViewTool(QVTChatTableViewTool&) {
    applyUnread(unread_.scrolledToTop(viewIsShown()));
}

void QVTChatViewController::unReadViewDidTag(QVTUnReadView& bar) {
    applyUnread(unread_.barTapped(&bar == topUnReadView_.get()));
}

void QVTChatViewController::chatTopTitleViewCloseButtonClicked(QVTChatTopTitleView&, UIButton&) {
    if (auto d = delegate_.lock()) d->chatViewControllercloseButtonClicked(*this);
}

// ---- Sending ----

void QVTChatViewController::sendText(const std::string& t) {
    if (!chatViewModel_) {
        toast(text("发送消息失败"));
        return;
    }
    std::weak_ptr<QVTChatViewController> weak = std::static_pointer_cast<QVTChatViewController>(shared_from_this());
    chatViewModel_->sendMessage(t, [weak](const std::optional<QVTError>& error) {
        auto self = weak.lock();
        if (!self || !error) return;
        if (error->code() == QVTChatViewModel::kErrorBanned) self->toast(self->text("liveui_chat_dialog_textview_25"));
        else self->toast(self->text("发送消息失败"));
    });
}

void QVTChatViewController::becomeFirstResponder(bool focus) {
    auto input = chatInputView();
    if (input->isBanned()) {
        toast(text(ban_.mutedToastKey()));
        return;
    }
    if (focus) input->textView()->becomeFirstResponder();
    else input->textView()->resignFirstResponder();
}

void QVTChatViewController::openPictureMenu() {
    if (!context_ || !context_->services.alertQueue) return;
    auto sheet = QVTAlertController::alertControllerWithTitle(text("选择照片"), std::nullopt, UIAlertControllerStyle::ActionSheet);
    std::weak_ptr<QVTChatViewController> weak = std::static_pointer_cast<QVTChatViewController>(shared_from_this());
    sheet->addAction(UIAlertAction::actionWithTitle(text("拍照"), UIAlertActionStyle::Default, [weak](UIAlertAction&) {
        if (auto self = weak.lock()) self->openCamera();
    }));
    sheet->addAction(UIAlertAction::actionWithTitle(text("从相册选择一张"), UIAlertActionStyle::Default, [weak](UIAlertAction&) {
        if (auto self = weak.lock()) self->openPhotoLibrary();
    }));
    sheet->addAction(UIAlertAction::actionWithTitle(text("liveui_cancel"), UIAlertActionStyle::Cancel));
    if (isPad() && chatInputView()->cameraButton()) sheet->popoverPresentationController().sourceView = chatInputView()->cameraButton();
    context_->services.alertQueue->presentAlertViewController(shared_from_this(), sheet, true);
}

void QVTChatViewController::presentPicker(UIImagePickerControllerSourceType source) {
    auto picker = std::make_shared<UIImagePickerController>();
    picker->setSourceType(source);
    picker->setDelegate(weakAs<UIImagePickerControllerDelegate>());
    if (source == UIImagePickerControllerSourceType::PhotoLibrary) picker->setAllowsEditing(true);
    if (!isPad() && source == UIImagePickerControllerSourceType::Camera && context_ && context_->services.util)
        context_->services.util->interfaceOrientation(1);
    presentViewController(picker, source != UIImagePickerControllerSourceType::Camera);
}

void QVTChatViewController::openCamera() {
    const auto status = context_->services.capturePermission.status(AVMediaType::Video);
    std::weak_ptr<QVTChatViewController> weak = std::static_pointer_cast<QVTChatViewController>(shared_from_this());
    auto granted = [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera)) {
            CHAT_LOG(self->context_.get(), "openCamera Camera open failed!");
            return;
        }
        self->presentPicker(UIImagePickerControllerSourceType::Camera);
    };
    switch (status) {
        case AVAuthorizationStatus::NotDetermined:
            context_->services.capturePermission.request(AVMediaType::Video, [granted](bool ok) {
                if (ok) granted();
            });
            return;
        case AVAuthorizationStatus::Denied: {
            view()->endEditing(true);
            if (!context_ || !context_->services.alertQueue) return;
            // The camera was refused: the alert names the camera.
            auto alert = QVTAlertController::alertControllerWithTitle(
                std::nullopt, text("请在'设置-Lumora'选项中,允许Lumora访问你的相机"), UIAlertControllerStyle::Alert);
            alert->addAction(UIAlertAction::actionWithTitle(text("知道了"), UIAlertActionStyle::Cancel));
            alert->addAction(UIAlertAction::actionWithTitle(text("去设置"), UIAlertActionStyle::Default, [weak](UIAlertAction&) {
                auto self = weak.lock();
                if (self && self->openSettingsBlock) self->openSettingsBlock();
            }));
            CHAT_LOG(context_.get(), "presentAlertViewController camera");
            context_->services.alertQueue->presentAlertViewController(shared_from_this(), alert, true);
            return;
        }
        case AVAuthorizationStatus::Restricted: return;
        case AVAuthorizationStatus::Authorized: granted(); return;
    }
}

void QVTChatViewController::openPhotoLibrary() {
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::PhotoLibrary)) {
        toast(text("图库没权限"));
        return;
    }
    presentPicker(UIImagePickerControllerSourceType::PhotoLibrary);
}

void QVTChatViewController::dismissPicker(UIImagePickerController& picker) {
    picker.dismissViewControllerAnimated(true);
    if (!isPad() && context_ && context_->services.util)
        context_->services.util->interfaceOrientation(static_cast<long>(context_->services.application->statusBarOrientation()));
    after(1, [app = context_->services.application] { app->setIdleTimerDisabled(true); });
}

void QVTChatViewController::imagePickerControllerDidCancel(UIImagePickerController& picker) { dismissPicker(picker); }

void QVTChatViewController::didFinishPickingMediaWithInfo(UIImagePickerController& picker, const UIImagePickerInfo& info) {
    dismissPicker(picker);
    if (info.mediaType != "public.image" || !info.originalImage) return;
    sendPickedImage(info.originalImage);
}

std::string QVTChatViewController::nextPictureName() {
    // Pictures of every device of the class meet under these names on the server: a random (version 4)
    // UUID, not the clock, which another device may read at the same moment.
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        std::random_device device;
        for (auto& byte : b) byte = static_cast<unsigned char>(device());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[48];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x.jpg", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

void QVTChatViewController::sendPickedImage(const std::shared_ptr<UIImage>& picked) {
    if (!picked || picked->isEmpty()) return;
    auto image = picked;
    const CGSize size = image->size();
    const double longer = std::max(size.width, size.height);
    if (longer > kMaxPictureSide) image = imageScaleRate(image, kMaxPictureSide / longer);
    if (!image) return;
    const auto jpeg = UIImageJPEGRepresentation(image.get(), 0.5);
    const std::string data(jpeg.begin(), jpeg.end());
    if (!chatViewModel_) {
        toast("发送图片失败");
        return;
    }
    std::weak_ptr<QVTChatViewController> weak = std::static_pointer_cast<QVTChatViewController>(shared_from_this());
    chatViewModel_->sendImageMesageWithImageData(
        data, nextPictureName(),
        [weak](const std::optional<std::string>& url, const std::optional<QVTError>& error) {
            auto self = weak.lock();
            if (!self) return;
            if (error || qvt_isBlankString(url)) {
                if (error && error->code() == QVTChatViewModel::kErrorBanned) self->toast(self->text("liveui_chat_dialog_textview_25"));
                else self->toast("发送图片失败");
            }
        },
        image);
}

// ---- Translation ----

void QVTChatViewController::chatTableViewToolTranslateWithCellModel(QVTChatTableViewTool& tool, const QVTChatTableViewCellModelPtr& model) {
    if (!model || !model->chatMessage || !chatViewModel_) return;
    auto message = model->chatMessage;
    message->translateState = QVTChatTranslateStateTranslating;
    tool.reloadMessage(message);
    std::weak_ptr<QVTChatViewController> weak = std::static_pointer_cast<QVTChatViewController>(shared_from_this());
    chatViewModel_->translateWithMessage(message->message, [weak, message](const std::optional<std::string>& t,
                                                                           const std::optional<QVTError>& error) {
        auto self = weak.lock();
        if (!self) return;
        if (error || !t) {
            message->translateState = QVTChatTranslateStateFailed;
            self->chatTableViewTool()->reloadMessage(message);
            self->after(kTranslateFailedShown, [weak, message] {
                auto self = weak.lock();
                if (!self || message->translateState != QVTChatTranslateStateFailed) return;
                message->translateState = QVTChatTranslateStateNone;
                self->chatTableViewTool()->reloadMessage(message);
            });
            return;
        }
        message->translateMessage = *t;
        message->translateState = QVTChatTranslateStateTranslated;
        self->chatTableViewTool()->reloadMessage(message);
    });
}

// ---- Menu and viewer ----

void QVTChatViewController::showMenu(const std::shared_ptr<UIView>& anchor, std::vector<QVTChatMenuItem> items,
                                     std::function<void(const std::string&)> choose) {
    if (menuView_) menuView_->removeFromSuperview();
    auto window = anchor ? anchor->window() : nullptr;
    if (!window) return;
    auto menu = std::make_shared<UIView>(window->bounds());
    auto bar = std::make_shared<UIView>();
    bar->setBackgroundColor(UIColor::colorWithHex(0x262936));
    bar->layer()->setCornerRadius(6);
    menu->addSubview(bar);
    std::weak_ptr<UIView> weakMenu = menu;
    CGFloat x = 0;
    for (const auto& item : items) {
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setTitle(item.title, UIControlStateNormal);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        button->titleLabel()->setFont(UIFont::systemFontOfSize(14));
        button->setFrame({{x, 0}, {56, 36}});
        button->addTarget([weakMenu, choose, action = item.action](UIControl&) {
            if (auto m = weakMenu.lock()) m->removeFromSuperview();
            if (choose) choose(action);
        }, UIControlEventTouchUpInside);
        bar->addSubview(button);
        x += 56;
    }
    const CGRect a = anchor->convertRectToView(anchor->bounds(), nullptr);
    const CGFloat bx = std::clamp<CGFloat>(a.origin.x + a.size.width / 2 - x / 2, 0, std::max<CGFloat>(0, window->bounds().size.width - x));
    const CGFloat by = a.origin.y >= 40 ? a.origin.y - 40 : a.origin.y + a.size.height + 4;
    bar->setFrame({{bx, by}, {x, 36}});
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->addTarget([weakMenu](UIGestureRecognizer&) {
        if (auto m = weakMenu.lock()) m->removeFromSuperview();
    });
    menu->addGestureRecognizer(tap);
    window->addSubview(menu);
    menuView_ = menu;
}

void QVTChatViewController::openPicture(const std::shared_ptr<QVTChatPictureMessage>& picture) {
    auto window = view()->window();
    if (!picture || !window) return;
    auto viewer = QVTImageViewer::initWithContainerView(window, nullptr, QVTChatImageLoader::kMaxPictureBytes);
    viewer->logs = context_->services.core.uiLogs;
    if (picture->image) return viewer->showImage(picture->image);
    if (auto cached = imageLoader_ ? imageLoader_->cachedImage(picture->url) : nullptr) return viewer->showImage(cached);
    viewer->showImage(nullptr);
    if (!imageLoader_) return;
    // Through the pane's loader: the same address rules and size cap as the rows.
    std::weak_ptr<QVTImageViewer> weakViewer = viewer;
    imageLoader_->load(picture->url, QVTChatImageLoader::kMaxPictureBytes, [weakViewer](std::shared_ptr<UIImage> image) {
        auto v = weakViewer.lock();
        if (v && image) v->imgView()->setImage(image);
    });
}

}  // namespace qvt
