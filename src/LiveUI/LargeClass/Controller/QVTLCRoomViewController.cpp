/*
 * Runs the large-class room on top of the base live room: it assembles the panes and hands the
 * class configuration on to the video pane, the chat and the hand-up view. onLoadClassInfo stores
 * the limits and the line list; later online counts, hand-up messages and sidebar choices work
 * from them. The hand-up button needs both the teacher's permission and a count within the limit.
 * The settings sidebar is refreshed whenever class status, co-mic state or line changes. An ended
 * class takes its own path, with replay views and a replay score request.
 */
#include "LiveUI/LargeClass/Controller/QVTLCRoomViewController.h"

#include "Base/HTTP/QVTHTTPService.h"
#include "Base/Logging/Log.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/MessageViewModel/QVTMessageVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveUI/LargeClass/Model/QVTLCMessageModel.h"
#include "LiveUI/LargeClass/Model/QVTLCStreamLines.h"
#include "LiveUI/Chat/View/QVTInputView.h"
#include "LiveUI/Playback/QVTPlaybackViewModel.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "LiveUI/Toolkit/View/QVTTipView.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UILabel.h"

#include <boost/json.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <charconv>

namespace qvt {

namespace {

// A configuration integer; none when the key is missing or holds no number.
std::optional<std::int64_t> configInt(const boost::json::object& info, std::string_view key) {
    const auto* v = info.if_contains(key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
    // The fraction is cut off: 2.9 gives 2.
    if (v->is_double()) return static_cast<std::int64_t>(v->get_double());
    if (v->is_string()) {
        std::int64_t n = 0;
        const auto& s = v->get_string();
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        // The whole text must be the number: "120" gives 120, while "120a", " 120" and empty text
        // give none.
        if (ec == std::errc() && end == s.data() + s.size()) return n;
    }
    return std::nullopt;
}

std::string configString(const boost::json::object& info, std::string_view key) {
    const auto* v = info.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Unlike configString it keeps a missing key apart from an empty text.
std::optional<std::string> configOptString(const boost::json::object& info, std::string_view key) {
    const auto* v = info.if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

// A limit known only when its own key is there (plus the common base count, 0 when missing).
std::optional<std::int64_t> limitOf(const boost::json::object& info, std::string_view key) {
    auto own = configInt(info, key);
    if (!own) return std::nullopt;
    // With an own value of 500 and a base of 100 the limit is 600. A base alone gives no limit,
    // because the missing own key has already returned.
    return *own + configInt(info, "large_online_nums").value_or(0);
}

std::optional<std::int64_t> decimal(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    // Text with anything after the digits is no number: "12a" gives none, "-5" gives -5.
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return n;
}

// An id of the score requests: a number when it is decimal, else the id's own text (the service keys
// its classes and users by either); none when missing or blank.
std::optional<boost::json::value> scoreId(const std::optional<std::string>& text) {
    if (!text || QVTLiveUIUtil::isBlankString(*text)) return std::nullopt;
    // "1234" is sent as the number 1234, "ab12" as the text itself.
    if (const auto n = decimal(text)) return boost::json::value(*n);
    return boost::json::value(*text);
}

// A JSON number as an integer (none for anything else, or a number out of range).
std::optional<std::int64_t> integerOf(const boost::json::value& v) {
    if (v.is_int64()) return v.get_int64();
    // An unsigned value above INT64_MAX would turn negative in the cast, so it counts as no
    // number.
    if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v.get_uint64());
    // The bounds lie just inside the 64-bit range, so the cast is always defined; NaN fails both
    // comparisons. 12.7 becomes 12.
    if (v.is_double() && v.get_double() > -9e18 && v.get_double() < 9e18) return static_cast<std::int64_t>(v.get_double());
    return std::nullopt;
}

}  // namespace

QVTLCRoomViewController::QVTLCRoomViewController(QVTUIServices services, Options options,
                                                 QVTScreenSharingPlayer::PlayerMaker playerMaker)
    : QVTLiveRoomViewController(std::move(services), std::move(options)), playerMaker_(std::move(playerMaker)) {}

QVTLCRoomViewController::~QVTLCRoomViewController() {
    // Both timers act on this controller's tips, so neither may outlive it.
    cancelTimer(handUpTipTimer_);
    cancelTimer(bufferTipTimer_);
}

// MARK: - Panes and views

std::shared_ptr<QVTVideoViewController> QVTLCRoomViewController::videoViewController() { return lcVideoViewController(); }

// Makes the pane on first use and stores it twice: typed here and in the base's
// videoViewController_, which clearUI compares later. Both delegates are weak, because the
// controller owns the pane and a strong link back would keep both alive. Callers that must not
// create a pane have to check the class status first, as the callbacks below do.
std::shared_ptr<QVTLCVideoViewController> QVTLCRoomViewController::lcVideoViewController() {
    if (!lcVideo_) {
        lcVideo_ = std::make_shared<QVTLCVideoViewController>(context(), playerMaker_);
        lcVideo_->setDelegate(std::weak_ptr<QVTVideoViewControllerDelegate>(liveSelf()));
        lcVideo_->lcDelegate = std::weak_ptr<QVTLCVideoViewControlerDelegate>(lcSelf());
        videoViewController_ = lcVideo_;
    }
    return lcVideo_;
}

const std::shared_ptr<QVTHandUpView>& QVTLCRoomViewController::handUpView() {
    if (!handUpView_) {
        handUpView_ = std::make_shared<QVTHandUpView>(services());
        handUpView_->delegate = std::weak_ptr<QVTHandUpViewDelegate>(lcSelf());
        // Hidden until the teacher allows hand-ups and the online count is within the limit.
        handUpView_->setHidden(true);
        handUpView_->layer()->setCornerRadius(22);
        handUpView_->setClipsToBounds(true);
    }
    return handUpView_;
}

const std::shared_ptr<QVTLCUserNameView>& QVTLCRoomViewController::teacherNameView() {
    if (!teacherNameView_) {
        teacherNameView_ = std::make_shared<QVTLCUserNameView>(services().skinManager.get());
        const auto& info = context()->classInfo;
        // The name is read once, when the view is made; missing class info or a missing teacher
        // gives empty text.
        teacherNameView_->label()->setText(info && info->teacher ? info->teacher->name.value_or("") : "");
        teacherNameView_->setHidden(true);
    }
    return teacherNameView_;
}

const std::shared_ptr<UIButton>& QVTLCRoomViewController::showChatButton() {
    if (!showChatButton_) {
        showChatButton_ = std::make_shared<UIButton>();
        if (const auto& skin = services().skinManager)
            showChatButton_->setImage(skin->loadLocalBundleImage("classroom_chat_show"), UIControlStateNormal);
        showChatButton_->addTarget(
            lcSelf(), [](QVTLCRoomViewController& me, UIControl&) { me.showChatButtonClick(); }, UIControlEventTouchUpInside);
    }
    return showChatButton_;
}

// MARK: - Life

void QVTLCRoomViewController::viewDidLoad() {
    // Set before the base call, so that a count arriving during it already counts as the first.
    isFirst_ = true;
    QVTLiveRoomViewController::viewDidLoad();
    if (const auto& center = services().notificationCenter) {
        // The observer holds the controller weakly: lcBag_ belongs to the controller, and a strong
        // capture would form a cycle.
        std::weak_ptr<QVTLCRoomViewController> weak = lcSelf();
        lcBag_ += center->addObserverForName(std::string(kQVTMessageServiceNotification), nullptr,
                                             [weak](const Notification& n) {
                                                 if (auto me = weak.lock()) me->onMessageServiceNotification(n.userInfo);
                                             });
    }
    // The chat button follows the pane's ban of all chat (the current state first).
    banBag_.clear();
    // The bag was emptied just before, so loading the view again leaves one subscription, not two.
    std::weak_ptr<QVTLCRoomViewController> weakSelf = lcSelf();
    chatViewController()
        ->isOpenAllBannedValues()
        .subscribeNext([weakSelf](bool banned) {
            auto me = weakSelf.lock();
            if (!me) return;
            // Remembered because the button's visibility is worked out again for other reasons
            // too, when no new ban value arrives.
            me->chatBanned_ = banned;
            me->updateChatButtonHidden();
        })
        .disposedBy(banBag_);
    // Does nothing while the class info is missing; roomDidJoin asks again.
    requestLargeClassScore();
}

// The one place that combines every reason to hide the chat button: a layout without it, the chat
// folded away, the ban of all chat, and a full-screen document. Each event that changes one of
// these calls here instead of setting the button directly, so that one reason ending does not
// cancel another. The fold state is read from the member, so asking does not create the show-chat
// button.
void QVTLCRoomViewController::updateChatButtonHidden() {
    const bool keptAway = !placesChatButton() || (showChatButton_ && showChatButton_->isSelected());
    chatButton()->setHidden(keptAway || chatBanned_ || context()->isDocFullScreen);
}

// Adds the panes in stacking order: the stream first, the chat over it, then whatever the phone or
// pad adds in setupIdiomUI. The parent checks let it run again without adding a child controller
// twice.
void QVTLCRoomViewController::layoutDefaultPanes() {
    reportScreenEvent(services().isPad() ? "layout: large class pad" : "layout: large class phone");
    auto top = topLevelView();
    if (classStatus() == QVTHostClassStatusEnded) {
        view()->addSubview(teacherNameView());
    } else {
        auto video = lcVideoViewController();
        if (!video->parentViewController()) {
            addChildViewController(video);
            top->addSubview(video->view());
            video->didMoveToParentViewController(this);
        }
    }
    auto chat = chatViewController();
    if (!chat->parentViewController()) addChildViewController(chat);
    top->addSubview(chat->view());
    chat->didMoveToParentViewController(this);
    toolBarView()->setHideNetQualityImgView(true);
    updateChatButtonHidden();
    // Needs the chat view in the same parent already, hence after the addSubview above.
    top->insertSubviewAbove(showChatButton(), chat->view().get());
    setupIdiomUI();
    if (classStatus() == QVTHostClassStatusEnded) {
        // Constrained last, when the name view and the chat pane share an ancestor: a 30-point
        // strip on top of the pane, as wide as it.
        teacherNameView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.right().width().equalTo(chat->view());
            make.bottom().equalTo(chat->view()->mas_top());
            make.height().equalTo(30);
        });
    }
}

void QVTLCRoomViewController::clearUI() {
    QVTLiveRoomViewController::clearUI();
    // Members are tested, not accessors, so clearing does not build a view only to remove it. Once
    // reset, each is made afresh on its next use.
    if (handUpView_) handUpView_->removeFromSuperview();
    handUpView_.reset();
    if (handUpTip_) handUpTip_->removeFromSuperview();
    handUpTip_.reset();
    if (showChatButton_) showChatButton_->removeFromSuperview();
    showChatButton_.reset();
    // The base holds the same pane. It is let go here only when the base has dropped its pointer,
    // so that the two never refer to different panes.
    if (lcVideo_ && !videoViewController_) lcVideo_.reset();
}

void QVTLCRoomViewController::setupDelegateProxy() {
    QVTLiveRoomViewController::setupDelegateProxy();

    // Emptied first, so a repeated setup leaves one sidebar listener.
    sidebarBag_.clear();
    sidebarBag_ += settingSidebarViewControllerDelegateProxy()->addListener(
        std::static_pointer_cast<QVTSettingSidebarViewControllerDelegate>(lcSelf()));
}

void QVTLCRoomViewController::clearDelegateProxy() {
    QVTLiveRoomViewController::clearDelegateProxy();
    sidebarBag_.clear();
}

void QVTLCRoomViewController::showSettingSidebar() {
    // Brings the routes and the selected line up to date before the sidebar appears.
    setupChangeLineSettings();
    QVTLiveRoomViewController::showSettingSidebar();
}

void QVTLCRoomViewController::documentFullScreen(bool fullScreen) {
    QVTLiveRoomViewController::documentFullScreen(fullScreen);
    documentViewController()->documentFullScreenForDoc(fullScreen);
    lcVideoViewController()->documentFullScreen(fullScreen);
    chatViewController()->view()->setHidden(fullScreen);
    // Works from the context's isDocFullScreen, not from the argument, so it comes after the base
    // call.
    updateChatButtonHidden();
}

// MARK: - Room callbacks

void QVTLCRoomViewController::roomDidJoin(const std::optional<QVTError>& error) {
    QVTLiveRoomViewController::roomDidJoin(error);
    loadBackgroundImage();
    // The room's message center exists once it joined.
    if (classStatus() != QVTHostClassStatusEnded) lcVideoViewController()->watchTeacherAnnouncements(liveRoom());
    if (const auto& room = liveRoom(); room && room->roomVM()) room->roomVM()->rollAddStudent();
    // The request from viewDidLoad may have found no class info; this one follows the join.
    requestLargeClassScore();
    const auto type = roomType();
    if (classStatus() == QVTHostClassStatusEnded && (type == QVTHostRoomTypeLargeClass || type == QVTHostRoomTypeLargeCodeClass))
        requestPlayBackInteractionPoint();
}

void QVTLCRoomViewController::onLoadClassInfo(const boost::json::object& info) {
    QVTLiveRoomViewController::onLoadClassInfo(info);
    // An ended class has no live stream or hand-ups to configure; returning here also avoids
    // creating a video pane for it.
    if (classStatus() == QVTHostClassStatusEnded) return;
    auto video = lcVideoViewController();
    video->lianMaiStreamSdkAppId = configString(info, "lianMaiStreamSdkAppId");
    video->lianMaiStreamSdkSignKey = configString(info, "lianMaiStreamSdkSignKey");
    video->lianMaiStreamService = configString(info, "lianMaiStreamServiceNew");
    auto& ctx = *video->context();
    // Kept as optionals, so a key the configuration lacks stays distinct from an empty value.
    ctx.trtcSdkAppId = configOptString(info, "trtcSdkAppId");
    ctx.trtcUserId = configOptString(info, "trtcUserId");
    ctx.trtcUserSig = configOptString(info, "trtcUserSig");
    ctx.trtcUserSubId = configOptString(info, "trtcUserSubId");
    ctx.trtcUserSubSig = configOptString(info, "trtcUserSubSig");
    const auto* lines = info.if_contains("new_pull_list");
    // Anything but an array becomes an empty one, so the routes and the sidebar callback always
    // work on an array.
    lineInfoArray_ = lines && lines->is_array() ? *lines : boost::json::value(boost::json::array());
    video->streamLines = lineInfoArray_;
    video->lianMaiPromptTime = static_cast<std::int32_t>(configInt(info, "lianMaiPromptTime").value_or(0));
    // A missing or non-numeric value keeps the view's own default; text is not accepted here,
    // unlike with configInt.
    if (const auto* keep = info.if_contains("lianMaiHandupKeepTime"); keep && keep->is_number())
        handUpView()->lianMaiHandUpKeepTime = keep->to_number<double>();
    lcRoomLimitUserNum_ = limitOf(info, "large_stop_connect_student");
    // The video pane gets its own copy; none means that the class sets no limit.
    video->lcRoomLimitUserNum = lcRoomLimitUserNum_;
    lcRoomCodeLimitUserNum_ = limitOf(info, "large_command_max_student");
    // The chat's automatic mute-all above a count (0: none, when the class gives no limit).
    auto chat = chatViewController();
    chat->setLimitBannedOnlineCount(limitOf(info, "large_stop_talk_student").value_or(0));
    // true and any integer other than 0 switch the display on; a missing key, text or a fraction
    // leaves it off.
    const auto* display = info.if_contains("displayOnlineCount");
    chat->setDisplayOnlineCount(display && ((display->is_bool() && display->get_bool()) ||
                                            (display->is_int64() && display->get_int64() != 0) ||
                                            (display->is_uint64() && display->get_uint64() != 0))
                                    ? 1
                                    : 0);
    // Comes last because the routes are built from lineInfoArray_, filled above.
    setupChangeLineSettings();
}

void QVTLCRoomViewController::onUpdateRoomClassStatus(std::uint64_t status, double time) {
    QVTLiveRoomViewController::onUpdateRoomClassStatus(status, time);
    // The sidebar offers lines only during class, so each status change may fill or empty its
    // list.
    setupChangeLineSettings();
}

void QVTLCRoomViewController::onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) {
    QVTLiveRoomViewController::onUserLeft(user);
    // Only the teacher's leaving matters. The empty check keeps a user without a uid from matching
    // an unknown teacher.
    if (!user || teacherUid().empty() || user->user.uid() != teacherUid()) return;
    if (handUpView_ && !handUpView_->isHidden()) {
        handUpView_->setHidden(true);
        if (handUpView_->isHanding()) handUpView_->cancelHandUpAnimation();
    }
}

void QVTLCRoomViewController::onUser(const std::shared_ptr<QVTOnlineUserModel>& user, std::uint64_t status) {
    QVTLiveRoomViewController::onUser(user, status);
    // The accessor would create a video pane, so an ended class must not get this far.
    if (classStatus() != QVTHostClassStatusEnded) lcVideoViewController()->onUser(user, status);
}

void QVTLCRoomViewController::onPreviewFloatLocationChanged(const QVTUser& user, const QVTLocationModel& location) {
    lcVideoViewController()->onPreviewFloatLocationChanged(user, location);
}

void QVTLCRoomViewController::roomDidJoinForTRTCLargeClass() { lcVideoViewController()->startLianmai(); }

void QVTLCRoomViewController::playbackViewModelStartPlay(QVTPlaybackViewModel& vm) {
    QVTLiveRoomViewController::playbackViewModelStartPlay(vm);
    if (classStatus() != QVTHostClassStatusEnded) return;
    auto top = topLevelView();
    // Each call puts its view above the previous one, so the order here is the final stacking,
    // from the chat up to the replay's control bar.
    top->bringSubviewToFront(chatViewController()->view().get());
    top->bringSubviewToFront(chatButton().get());
    top->bringSubviewToFront(fullscreenButton().get());
    top->bringSubviewToFront(showChatButton().get());
    // The replay's control bar over them: on a phone the chat column reaches down into the bar.
    if (const auto& control = vm.playbackControlView()) top->bringSubviewToFront(control.get());
    teacherNameView()->setHidden(false);
}

void QVTLCRoomViewController::playbackViewModelFinished(QVTPlaybackViewModel&) {
    // Reads the member: a replay that ends without having started creates no name view.
    if (teacherNameView_) teacherNameView_->setHidden(true);
}

// MARK: - Tool bar and taps

void QVTLCRoomViewController::handleTap(UIGestureRecognizer& recognizer) {
    auto bar = toolBarView();
    if (recognizer.view() == bar.get()) return;
    // A tap shows a hidden bar for 5 s; it never hides a visible one.
    if (bar->isHidden()) {
        // Cancelling the pending hide first gives the bar its full time from this tap.
        cancelToolBarHide();
        hideToolBarView(false);
        scheduleToolBarHide();
    }
    // The bar is visible by now in any case, so a tap on the replay picture brings its control bar
    // up as well.
    if (const auto& vm = playbackViewModel(); vm && recognizer.view() == vm->playbackVideoView().get())
        if (const auto& control = vm->playbackControlView()) control->setHidden(bar->isHidden());
    // hasChatViewController is asked first, so a tap does not create the chat pane.
    if (!services().isPad() && hasChatViewController()) {
        const auto& input = chatViewController()->chatInputView()->textView();
        if (input->isFirstResponder()) input->resignFirstResponder();
    }
}

void QVTLCRoomViewController::topLevelViewHandleTap(UIGestureRecognizer& recognizer) {
    QVTLiveRoomViewController::topLevelViewHandleTap(recognizer);
    // A tap beside the chat input puts the keyboard away.
    view()->endEditing(true);
}

void QVTLCRoomViewController::hideToolBarView(bool hidden) {
    auto bar = toolBarView();
    bar->setHidden(hidden);
    if (!hidden)
        if (auto parent = bar->superview()) parent->bringSubviewToFront(bar.get());
}

void QVTLCRoomViewController::durationHiddenToolBar() {
    QVTLiveRoomViewController::durationHiddenToolBar();
    // The menu goes away together with the bar.
    if (dropDownMenu_) dropDownMenu_->dismissMenu();
    // The bad-network tip points at the bar's line button: it goes with the bar.
    cancelTimer(bufferTipTimer_);
    if (seriousBufferTip_) seriousBufferTip_->dismiss();
}

const QVTDropDownMenuPtr& QVTLCRoomViewController::dropDownMenu() {
    if (!dropDownMenu_ && services().notificationCenter)
        dropDownMenu_ = std::make_shared<QVTDropDownMenu>(*services().notificationCenter);
    // Stays null without a notification center, so callers have to check the result.
    return dropDownMenu_;
}

// MARK: - Background


// MARK: - Online count and capacity

void QVTLCRoomViewController::onlineCountChanged(std::int64_t count) {
    // A negative count would turn into a huge unsigned one (-1 into 18446744073709551615), so the
    // chat never gets it.
    if (count >= 0) chatViewController()->onLineCountChange(static_cast<std::uint64_t>(count));
    lcRoomOnlineUserNum_ = count;
    lcVideoViewController()->lcRoomOnlineUserNum = count;
    // Only the first count other than 0 is held against the capacity: of 0, 620, 700 it is 620.
    // Later growth does not put a student out of the room.
    if (count != 0 && isFirst_) {
        isFirst_ = false;
        lcRoomFirstOnlineUserNum_ = count;
        limitCodeLargeClassBack();
    }
    // Without the teacher's permission the count leaves the hand-up button alone.
    if (!isOnHandUp_) return;
    // The permission itself stays set when the count passes the limit, so the button returns as
    // soon as the count falls back.
    if (withinLimit()) {
        handUpView()->setHidden(false);
        return;
    }
    handUpView()->setHidden(true);
    dismissHandUpTip();
    // A hand that is up comes down with the button, otherwise its animation would run on in a
    // hidden view.
    if (handUpView_->isHanding()) handUpView_->cancelHandUpAnimation();
}

void QVTLCRoomViewController::limitCodeLargeClassBack() {
    // The capacity counts only where the class gives one.
    if (roomType() != QVTHostRoomTypeLargeCodeClass || !lcRoomCodeLimitUserNum_) return;
    // A count equal to the capacity still fits: with a limit of 600 the 600th student stays, while
    // a first count of 601 leaves the room.
    if (*lcRoomCodeLimitUserNum_ >= lcRoomFirstOnlineUserNum_) return;
    reportScreenEvent("room: over capacity");
    setRoomStatus(QVTRoomScreenStatusCodeClassFull);
    leaveRoom();
}

// MARK: - Hand-up

void QVTLCRoomViewController::onMessageServiceNotification(const boost::json::object& message) {
    const auto* api = message.if_contains("api");
    // Other service messages pass by here untouched.
    if (api && api->is_string() && api->get_string() == "enableTalk") onHandUpMessage(message);
}

void QVTLCRoomViewController::onHandUpMessage(const boost::json::object& message) {
    const auto* enabled = message.if_contains("enabled");
    // Only the number 1 switches hand-ups on; a missing key or any other value or type means off.
    const bool on = enabled && ((enabled->is_int64() && enabled->get_int64() == 1) ||
                                (enabled->is_uint64() && enabled->get_uint64() == 1) ||
                                (enabled->is_double() && enabled->get_double() == 1));
    // Permission given while the class is over its limit falls through to the off branch.
    // isOnHandUp_ is then false, so a falling count does not show the button later; that takes a
    // new message.
    if (on && withinLimit()) {
        isOnHandUp_ = true;
        // Shown before the tip, which is anchored to the button's frame.
        handUpView()->setHidden(false);
        showHandUpTip();
        reportScreenEvent("hand: enabled");
        return;
    }
    isOnHandUp_ = false;
    handUpView()->setHidden(true);
    // The accessor above has made the view if it was missing, so the member is set here.
    handUpView_->cancelHandUpAnimation();
    reportScreenEvent("hand: disabled");
}

void QVTLCRoomViewController::showHandUpTip() {
    // The tip comes from the phone or pad layout, each of which knows where its button lies.
    if (auto tip = handUpTip()) tip->show();
    // A repeated permission restarts the time instead of letting the older timer cut the new tip
    // short.
    cancelTimer(handUpTipTimer_);
    handUpTipTimer_ = after(kHandUpTipTime, [](QVTBaseRoomViewController& me) {
        auto& lc = static_cast<QVTLCRoomViewController&>(me);
        // The timer has fired, so its id is cleared before dismissHandUpTip would try to cancel
        // it.
        lc.handUpTipTimer_ = 0;
        lc.dismissHandUpTip();
    });
}

void QVTLCRoomViewController::dismissHandUpTip() {
    // Also reached when the button goes early; without this the timer would still fire on a tip
    // already gone.
    cancelTimer(handUpTipTimer_);
    if (handUpTip_) handUpTip_->dismiss();
}

void QVTLCRoomViewController::sendToTeacher(const std::string& text) {
    const auto& room = liveRoom();
    const std::string teacher = teacherUid();
    // Without a room, a message view model or a known teacher the text is dropped silently.
    if (room && room->messageVM() && !teacher.empty()) room->messageVM()->sendMessage(text, {teacher});
}

// A raised hand goes out twice: as a message to the teacher and as a call to the room's view
// model. The two are independent, so a missing teacher does not stop the second. onFinishHandUp
// mirrors this.
void QVTLCRoomViewController::onStartHandUp() {
    sendToTeacher(QVTLCMessageModel::getStartHandUpMessageWithClassRoomInfo(*context()));
    if (const auto& room = liveRoom(); room && room->roomVM()) room->roomVM()->startHandUp();
    reportScreenEvent("hand: up");
}

void QVTLCRoomViewController::onFinishHandUp() {
    sendToTeacher(QVTLCMessageModel::getEndHandUpMessageWithClassRoomInfo(*context()));
    if (const auto& room = liveRoom(); room && room->roomVM()) room->roomVM()->stopHandUp();
    reportScreenEvent("hand: down");
}

// MARK: - Co-mic, lines and buffering

void QVTLCRoomViewController::onLianMaiStatusChanged(bool flag) {
    // Stored first, because setupChangeLineSettings reads it.
    inLianMai_ = flag;
    setupChangeLineSettings();
    // The button is locked for as long as the student is on the co-mic, and a running hand-up
    // animation ends when it begins.
    handUpView()->handUpButton()->setEnabled(!flag);
    if (flag) handUpView_->cancelHandUpAnimation();
}

void QVTLCRoomViewController::setupChangeLineSettings() {
    auto sidebar = settingSidebarViewController();
    // Lines can be changed only while class is on and the student is off the co-mic. Otherwise the
    // sidebar gets an empty list, so a stale choice cannot be tapped.
    if (classStatus() == QVTHostClassStatusInClass && !inLianMai_) {
        sidebar->setRouteNameArrays(QVTLCStreamLines::routeNames(lineInfoArray_));
        // Worked out from the line the video pane is playing now, so changes the pane made by
        // itself show up too.
        sidebar->setSelectedRoute(QVTLCStreamLines::selectedRoute(lineInfoArray_, lcVideoViewController()->currentLineId()));
    } else {
        sidebar->setRouteNameArrays({});
        sidebar->setSelectedRoute(0);
    }
}

void QVTLCRoomViewController::settingSidebarViewControllerCurrentRouteChanged(QVTSettingSidebarViewController& sidebar,
                                                                             std::int64_t index,
                                                                             const std::vector<std::string>&) {
    // The sign is tested before the cast, since -1 as an unsigned index would be huge; the size
    // test guards against a list that has become shorter.
    if (index >= 0 && lineInfoArray_.is_array() && static_cast<std::size_t>(index) < lineInfoArray_.get_array().size()) {
        const auto& entry = lineInfoArray_.get_array()[static_cast<std::size_t>(index)];
        // An entry that is no object, or whose line id is blank, changes no stream; the sidebar
        // still takes the selection and closes.
        const std::string id = entry.is_object() ? QVTLCStreamLines::lineIdText(entry.get_object().if_contains("lineid")) : "";
        if (!QVTLiveUIUtil::isBlankString(id)) lcVideoViewController()->changeLineWithLineId(id);
    }
    sidebar.setSelectedRoute(index < 0 ? 0 : static_cast<std::uint64_t>(index));
    sidebar.view()->setHidden(true);
}

void QVTLCRoomViewController::onScreenSharingAutoChangeLineWithStreamInfo(const QVTLiveStreamInfoPtr&) {
    // The pane has changed the line by itself, so the sidebar has to mark the new one.
    setupChangeLineSettings();
}

void QVTLCRoomViewController::onScreenSharingSeriousBuffer() {
    // The bar stays up while the tip points at its line button.
    cancelToolBarHide();
    hideToolBarView(false);
    // Comes after the bar is shown, because the tip is anchored to one of its buttons.
    showSeriousBufferTip();
    reportScreenEvent("line: serious buffering");
}

void QVTLCRoomViewController::showSeriousBufferTip() {
    auto bar = toolBarView();
    // Without the details button the tip would have nothing to point at.
    if (bar->isHideDetailsButton()) return;
    if (!seriousBufferTip_) {
        // The button's bounds are in its own coordinates, and the tip is placed in the room view.
        // The anchor is worked out only when the tip is first made and is reused afterwards.
        const CGRect anchor = bar->detailsButton()->convertRectToView(bar->detailsButton()->bounds(), view().get());
        seriousBufferTip_ = std::make_shared<QVTTipView>(
            "当前网络不稳定，建议检查网络连接或尝试切换线路，点击上方按钮切换线路", view(), anchor, 2);
    }
    // New buffering while the tip shows gives it the full time again.
    cancelTimer(bufferTipTimer_);
    seriousBufferTip_->show();
    bufferTipTimer_ = after(kSeriousBufferTipTime, [](QVTBaseRoomViewController& me) {
        auto& lc = static_cast<QVTLCRoomViewController&>(me);
        // Cleared because the id is spent; durationHiddenToolBar would otherwise cancel a timer
        // that has already fired.
        lc.bufferTipTimer_ = 0;
        if (lc.seriousBufferTip_) lc.seriousBufferTip_->dismiss();
    });
}

void QVTLCRoomViewController::showChatButtonClick() {
    auto button = showChatButton();
    // Selected means that the chat is folded away. It is switched before updateChatButtonHidden,
    // which reads it.
    button->setSelected(!button->isSelected());
    const bool hide = button->isSelected();
    updateChatButtonHidden();
    chatViewController()->view()->setHidden(hide);
    teacherNameView()->setHidden(hide);
}

// MARK: - Class score

void QVTLCRoomViewController::requestLargeClassScore() {
    const auto type = roomType();
    // Other room types have no class score.
    if (type != QVTHostRoomTypeLargeClass && type != QVTHostRoomTypeLargeCodeClass) return;
    // The replay score comes from another address and needs only the lesson.
    if (classStatus() == QVTHostClassStatusEnded) {
        requestPlayBackInteractionPoint();
        return;
    }
    const auto& manager = services().roomManager;
    const auto& info = context()->classInfo;
    if (!manager || !info) return;
    const auto lesson = scoreId(info->roomID);
    const auto user = scoreId(context()->currentUserInfo ? context()->currentUserInfo->uid : std::nullopt);
    const auto ins = scoreId(info->appID);
    // Lesson and user are required; a missing institution id goes out as 0 in the request below.
    if (!lesson || !user) return;
    postScore(manager->urls().kAPIServiceAddressOFInteration() + "/point",
              {{"lessonId", *lesson}, {"userId", *user}, {"insId", ins.value_or(boost::json::value(0))}}, true);
}

void QVTLCRoomViewController::requestPlayBackInteractionPoint() {
    const auto& manager = services().roomManager;
    const auto& info = context()->classInfo;
    if (!manager || !info) return;
    const auto lesson = scoreId(info->roomID);
    if (!lesson) return;
    // The last argument tells postScore to read the score from "data" itself.
    postScore(manager->urls().kAPIServiceAddressOFAfterInteractionPoint(), {{"lessonId", *lesson}}, false);
}

// Posts one score request and adds the answer to the tool bar. The flag selects the shape of the
// reply: live {"data":{"point":12}} and replay {"data":12} both give 12. Without an HTTP service
// or an address nothing is sent.
void QVTLCRoomViewController::postScore(const std::string& base, boost::json::object body, bool live) {
    const auto& http = services().core.http;
    if (!http || base.empty()) return;
    std::string url = base;
    // The trace id is percent-encoded so that it cannot break the query: "a b" becomes "a%20b".
    if (services().util) url += "?trace_id=" + boost::urls::encode(services().util->traceId(), boost::urls::unreserved_chars);
    URLRequest request(url);
    request.HTTPMethod = "POST";
    request.setValue("application/json", "Content-Type");
    const auto& token = context()->currentUserInfo ? context()->currentUserInfo->token : std::optional<std::string>();
    // Without a token the request goes out with no Authorization header rather than with an empty
    // one.
    if (token && !token->empty()) request.setValue("Bearer " + *token, "Authorization");
    request.HTTPBody = boost::json::serialize(body);
    // The reply may arrive after the room has closed; the weak pointer then fails to lock and the
    // score is dropped.
    std::weak_ptr<QVTLCRoomViewController> weak = lcSelf();
    http->dataTaskWithRequest(
        std::move(request), nullptr, nullptr,
        [weak, live](const HTTPURLResponse&, const boost::json::value& reply) {
            auto me = weak.lock();
            const auto* o = reply.if_object();
            if (!me || !o) return;
            const auto* data = o->if_contains("data");
            if (!data) return;
            std::optional<std::int64_t> score;
            if (live) {
                // A "data" that is no object gives no point, and so no score.
                const auto* point = data->is_object() ? data->get_object().if_contains("point") : nullptr;
                if (point) score = integerOf(*point);
            } else {
                score = integerOf(*data);
            }
            // Any other shape leaves the score as it was.
            if (!score) return;
            me->toolBarView()->addLargeClassScore(*score);
            me->reportScreenEvent("score: " + std::to_string(*score));
        },
        nullptr);
}

}  // namespace qvt
