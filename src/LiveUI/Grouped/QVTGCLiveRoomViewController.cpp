/*
 * Runs the room screen of a grouped class. Unless the class has ended, joining first fetches the
 * student's group; the reply fills the member list and the shared context, may raise the reminder,
 * and then starts the base class's join. Once in the room, events update the video seats, the
 * button column, the teacher preview and the award total. The panes are created on first use and
 * placed by layoutGroupPanes, which derives their frames from the screen size, the insets and the
 * full-screen flag. Overrides call the base class and add the group's part before or after it.
 */
#include "LiveUI/Grouped/QVTGCLiveRoomViewController.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveUI/Chat/View/QVTChatImageLoader.h"
#include "LiveUI/Context/QVTDataConvertor.h"
#include "LiveUI/Courseware/Family/QVTFamilyDocumentViewControllers.h"
#include "LiveUI/Grouped/QVTGCSettings.h"
#include "LiveUI/Grouped/QVTGCVideoViewController.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUIURLConstants.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "LiveUI/Toolkit/Util/QVTRectUtil.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UILabel.h"

#include <algorithm>
#include <cmath>

namespace qvt {

namespace {

// What a log line may say about a failed request: never its headers or its body.
std::string safeDescription(const QVTError& error) {
    std::string reason;
    if (const auto* r = error.userInfo().if_contains("reason"); r && r->is_string()) reason = r->as_string();
    return error.domain() + " " + std::to_string(error.code()) + (reason.empty() ? "" : " " + reason);
}

std::string reasonOf(const QVTError& error) {
    // An error without a textual reason gives an empty string, which callers pass on as it is.
    if (const auto* r = error.userInfo().if_contains("reason"); r && r->is_string()) return std::string(r->as_string());
    return {};
}

// The strip's height for the screen's longer side.
CGFloat properVideoHeight(CGFloat width) { return (width - 2 - 50) / 6 * 0.5625 + 2; }

}  // namespace

QVTGCLiveRoomViewController::QVTGCLiveRoomViewController(QVTUIServices services, Options options)
    : QVTLiveRoomViewController(std::move(services), std::move(options)) {}

QVTGCLiveRoomViewController::~QVTGCLiveRoomViewController() {
    const auto& clock = services().clock;
    if (clock) {
        // The callback holds the screen weakly and would do nothing, but cancelling spares the
        // clock a useless timer.
        if (reminderTimer_) clock->cancel(reminderTimer_);
    }
}

// ---------------------------------------------------------------------------------------------------
// Panes and views

std::shared_ptr<QVTGCVideoViewController> QVTGCLiveRoomViewController::makeVideoViewController() {
    return std::make_shared<QVTGCVideoViewController>(context());
}

std::shared_ptr<QVTVideoViewController> QVTGCLiveRoomViewController::videoViewController() {
    // Made on first use and handed the settings presenter at once. The presenter's own getter must
    // not ask for the video pane, or the two would call each other.
    if (!videoViewController_) {
        auto video = makeVideoViewController();
        video->setDelegate(std::weak_ptr<QVTVideoViewControllerDelegate>(liveSelf()));
        video->settingsPresenter = settingsPresenter();
        videoViewController_ = video;
    }
    return videoViewController_;
}

std::shared_ptr<QVTGCVideoViewController> QVTGCLiveRoomViewController::groupVideoViewController() {
    // The static cast is unchecked: it relies on videoViewController() filling the field with what
    // makeVideoViewController returns.
    return std::static_pointer_cast<QVTGCVideoViewController>(videoViewController());
}

const std::shared_ptr<QVTGCGroupToolView>& QVTGCLiveRoomViewController::groupToolView() {
    if (!groupToolView_) {
        const auto screen = services().device.screenSize;
        // The longer side is taken as the width, so the bar starts in landscape even when the
        // device reports 375 by 667.
        groupToolView_ = QVTGCGroupToolView::make(
            CGRectMake(0, 0, std::max(screen.width, screen.height), std::min(screen.width, screen.height)), services());
        groupToolView_->delegate = std::weak_ptr<QVTGGGroupToolViewDelegate>(groupSelf());
    }
    return groupToolView_;
}

const std::shared_ptr<QVTGCGroupReminderView>& QVTGCLiveRoomViewController::loadingView() {
    if (!loadingView_) {
        loadingView_ = QVTGCGroupReminderView::initWithView(*topLevelView(), services());
        // A new reminder has a grace time of 0, and showAnimated starts no countdown from 0, so
        // the full search period is set here.
        loadingView_->setGraceTime(QVTGCGroupReminderView::kSearchPeriod);
        loadingView_->delegate = std::weak_ptr<QVTGCGroupReminderViewDelegate>(groupSelf());
        loadingView_->didLeaveScreen = weakly(groupSelf(), &QVTGCLiveRoomViewController::reminderDidLeave);
    }
    return loadingView_;
}

const std::shared_ptr<QVTGCSettingsPresenter>& QVTGCLiveRoomViewController::settingsPresenter() {
    if (!settingsPresenter_) {
        settingsPresenter_ = std::make_shared<QVTGCSettingsPresenter>(context());
        const auto& info = context()->classInfo;
        // A copy, so that changes made through the settings do not reach the class info.
        if (info && info->teacher) settingsPresenter_->teacherInfo = std::make_shared<QVTUserInfo>(info->teacher->copy());
        settingsPresenter_->openHelp = weakly(groupSelf(), &QVTGCLiveRoomViewController::helpButtonClick);
        // The room may not exist yet at this point; roomDidJoin hands it over again.
        settingsPresenter_->liveRoom = liveRoom();
    }
    return settingsPresenter_;
}

const std::shared_ptr<QVTGCSettingsView>& QVTGCLiveRoomViewController::settingsView() {
    if (!settingsView_) {
        settingsView_ = QVTGCSettingsView::initWithSettingsInfo(settingsPresenter()->settingsInfo(), context());
        settingsView_->delegate = std::weak_ptr<QVTGCSettingsViewDelegate>(settingsPresenter());
    }
    return settingsView_;
}

std::shared_ptr<UIView> QVTGCLiveRoomViewController::onPlatformContainerView() {
    if (!onPlatformContainerView_) {
        onPlatformContainerView_ = std::make_shared<UIView>();
        // Touches are off so that this view, lying over the document, does not take them from the
        // page.
        onPlatformContainerView_->setUserInteractionEnabled(false);
    }
    return onPlatformContainerView_;
}

std::shared_ptr<UIView> QVTGCLiveRoomViewController::fullScreenContainerView() {
    if (!fullScreenContainerView_) {
        fullScreenContainerView_ = std::make_shared<UIView>();
        fullScreenContainerView_->setUserInteractionEnabled(false);
    }
    return fullScreenContainerView_;
}

// ---------------------------------------------------------------------------------------------------
// The join road: a class that is not over joins only with its group

void QVTGCLiveRoomViewController::joinClassRoom() {
    const auto& info = context()->classInfo;
    // An ended class needs no group, and missing class info is left to the base class to handle.
    if (!info || info->classStatus == QVTHostClassStatusEnded) {
        QVTLiveRoomViewController::joinClassRoom();
        return;
    }
    getGroupInfo();
}

void QVTGCLiveRoomViewController::getGroupInfo() {
    const auto& info = context()->classInfo;
    const auto& user = context()->currentUserInfo;
    if (!info || !user) {
        QVTLiveRoomViewController::joinClassRoom();  // reports the missing input
        return;
    }
    // One request at a time: a second call returns here until groupFetched clears the flag.
    if (fetchingGroup_) return;
    fetchingGroup_ = true;
    // The reminder takes its size from the top level view, and layoutGroupPanes sizes that view
    // only after the panes are placed. It therefore gets its frame here, before the request goes
    // out.
    topLevelView()->setFrame(view()->bounds());
    topLevelView()->layoutIfNeeded();
    const QVTUser coreUser = QVTDataConvertor::convertLiveUIUserInfoToLiveCoreUserInfo(*user);
    const std::uint64_t env = QVTDataConvertor::convertLiveUIEnvToLiveCoreEnv(info->env);
    showHUD();
    std::weak_ptr<QVTGCLiveRoomViewController> weak = groupSelf();
    // The reply may come after the screen has closed, so the callback holds it weakly and then
    // does nothing.
    QVTLiveRoom::joinGroupWithRoomId(info->roomID.value_or(""), coreUser, env, services().core,
                                     [weak](Result<QVTGroupInfo> group) {
                                         if (auto me = weak.lock()) me->groupFetched(std::move(group));
                                     });
}

void QVTGCLiveRoomViewController::groupFetched(Result<QVTGroupInfo> group) {
    // Cleared before anything else, or the retry offered after a failure would be turned away by
    // getGroupInfo.
    fetchingGroup_ = false;
    hideHUD();
    if (!group) {
        toastInTopLevel(reasonOf(*group.error()));
        QVT_LOG_ERROR(services().log(), "{}", groupJoinErrorLine(*group.error()));
        reportScreenEvent("group: join failed");
        // On a retry or refresh an earlier reminder may still be up; it has to go before the
        // failure alert comes.
        reminderViewCloseAction();
        groupJoinFailed(*group.error());
        return;
    }
    members_.setGroup(*group);
    // A missing flag counts as 0, which shows the reminder; with any other value the join goes on
    // without it.
    if (!group->flag.value_or(0)) {
        auto reminder = loadingView();
        if (!reminder->superview()) topLevelView()->addSubview(reminder);
        reminder->setFrame(topLevelView()->bounds());
        reminder->showAnimated(true);
        const auto& clock = services().clock;
        const auto& info = context()->classInfo;
        const double start = info ? info->schedualStartTime.value_or(0) : 0;
        // Lateness is settled when the reply arrives, not when the reminder changes its text. A
        // missing start time counts as 0, so with a running wall clock the student is taken as
        // late.
        const bool late = clock && clock->wallNow() > start;
        std::weak_ptr<QVTGCLiveRoomViewController> weak = groupSelf();
        if (clock && services().mainExecutor)
            reminderTimer_ = clock->schedule(clock->now() + kReminderSwitchDelay, services().mainExecutor, [weak, late] {
                auto me = weak.lock();
                if (!me || !me->loadingView_) return;
                // The id is spent, so the destructor has nothing left to cancel.
                me->reminderTimer_ = 0;
                // If the student closed the reminder just before, it may be fading; full alpha
                // makes the fade's completion leave it up. The mode change then starts the
                // two-second countdown that ends in hiding it.
                me->loadingView_->setAlpha(1);
                me->loadingView_->setMode(late ? QVTGCGroupReminderView::JoinedLate : QVTGCGroupReminderView::Joined);
            });
    }
    // Stored before the join starts, since roomDidJoin reads it to choose the greeting.
    context()->groupInfo = std::make_shared<QVTGroupInfo>(*group);
    // The name has to be in place before the delayed switch of mode, which builds its title from
    // it. This call also creates the reminder when it was not shown.
    loadingView()->setGroupName(group->groupName);
    // Goes by the field, so that no video pane is created merely to be named.
    if (videoViewController_) groupVideoViewController()->videoView()->setGroupName(group->groupName);
    QVT_LOG_INFO(services().log(), "[小组课][分组] 获取分组成功，开始进入教室");
    reportScreenEvent("group: joined " + std::to_string(members_.ids().size()) + " members");
    QVTLiveRoomViewController::joinClassRoom();
    // Panes added to the top level view during the join would otherwise cover the reminder.
    if (loadingView_ && loadingView_->superview()) topLevelView()->bringSubviewToFront(loadingView_.get());
}

void QVTGCLiveRoomViewController::groupJoinFailed(const QVTError& error) {
    // The host waits for the join's outcome: this attempt ends here, and the student chooses what next.
    if (roomStatus() != QVTRoomScreenStatusRefreshing)
        if (auto d = delegate.lock()) d->roomDidJoin(error);
    const std::string reason = reasonOf(error);
    auto alert = QVTAlertController::alertControllerWithTitle(text("进教室失败"), reason, UIAlertControllerStyle::Alert);
    std::weak_ptr<QVTGCLiveRoomViewController> weak = groupSelf();
    // The alert is kept in groupJoinAlert_ and owns its actions, so a strong capture would tie the
    // screen and the alert into a cycle.
    alert->addAction(UIAlertAction::actionWithTitle(text("离开教室"), UIAlertActionStyle::Cancel, [weak](UIAlertAction&) {
        if (auto me = weak.lock()) me->leaveBeforeRoom();
    }));
    alert->addAction(UIAlertAction::actionWithTitle(text("重试"), UIAlertActionStyle::Default, [weak](UIAlertAction&) {
        auto me = weak.lock();
        if (!me) return;
        me->reportScreenEvent("group: retry");
        // Goes straight back to the group request. It can start because groupFetched cleared the
        // flag before this alert was made.
        me->getGroupInfo();
    }));
    groupJoinAlert_ = alert;
    presentOrCache(alert);
}

std::string QVTGCLiveRoomViewController::groupJoinErrorLine(const QVTError& error) {
    return "[小组课][分组] 获取分组接口失败，详情请抓包。error=" + safeDescription(error);
}

void QVTGCLiveRoomViewController::reminderViewCloseAction() {
    // Uses the field rather than the getter, which would create a reminder just to hide it.
    if (loadingView_) loadingView_->hideAnimated(true);
}

void QVTGCLiveRoomViewController::loadAppBackground(const std::string& url) {
    // The service's own picture over the skin's (the loader takes http and https only); the skin's
    // picture stays until it has come.
    if (!backgroundLoader_) backgroundLoader_ = std::make_shared<QVTChatImageLoader>();
    std::weak_ptr<QVTGCLiveRoomViewController> weak = groupSelf();
    backgroundLoader_->load(url, QVTChatImageLoader::kMaxPictureBytes, [weak](std::shared_ptr<UIImage> image) {
        auto me = weak.lock();
        // A failed or refused load arrives as a null image and changes nothing.
        if (me && image) me->backgroundImgView()->setImage(image);
    });
}

std::string QVTGCLiveRoomViewController::teacherJoinTip(const std::optional<std::string>& name) {
    // Without a name the greeting says "老师" once, not "老师老师".
    if (!name || qvt_isBlankString(*name)) return "同学们好，我是老师";
    return "同学们好，我是" + *name + "老师";
}

// Chooses the tip shown on entering. A running class comes first and needs no group; before class
// the group decides; in other states the empty text tells roomDidJoin to show nothing.
std::string QVTGCLiveRoomViewController::joinTip(std::uint64_t classStatus, const QVTGroupInfo* group) {
    if (classStatus == QVTHostClassStatusInClass) return "开始上课了，请保持安静";
    if (classStatus != QVTHostClassStatusNotStarted || !group) return {};
    // The praise needs a flag of 0 or none together with sequence number 1. A missing sequence
    // number counts as 0 and gets the ordinary welcome.
    if (!group->flag.value_or(0) && group->innerSeqId.value_or(0) == 1) return "真棒！成为第一个进入教室的组员";
    return "欢迎来到" + group->groupName + "组，快给组员打个招呼吧";
}

// ---------------------------------------------------------------------------------------------------
// Screen

void QVTGCLiveRoomViewController::setupUI() {
    QVTLiveRoomViewController::setupUI();
    // Drops the subscriptions of an earlier setup; otherwise a second run would handle each change
    // twice.
    groupBag_.clear();
    std::weak_ptr<QVTGCLiveRoomViewController> weak = groupSelf();
    observedClassStatus()
        .values()
        .subscribeNext([weak](const std::uint64_t& status) {
            auto me = weak.lock();
            // Reads the field, since the subscription may outlast a tool bar and must not bring a
            // new one into being.
            if (me && me->groupToolView_) me->groupToolView_->setShouldShowHandUp(status == QVTHostClassStatusInClass);
        })
        .disposedBy(groupBag_);
    // In full screen the group's buttons come and go with the base tool bar.
    toolBarView()
        ->observedHidden()
        .values()
        .subscribeNext([weak](const bool& hidden) {
            auto me = weak.lock();
            if (me && me->groupToolView_ && me->groupToolView_->fullscreenOn()) me->groupToolView_->setHidden(hidden);
        })
        .disposedBy(groupBag_);
    settingsPresenter()->setCurrentUserInfo(context()->currentUserInfo, groupVideoViewController());
}

void QVTGCLiveRoomViewController::layoutDefaultPanes() {
    const auto& info = context()->classInfo;
    auto top = topLevelView();
    // An ended class gets the cover alone. groupPanesPlaced_ stays false on this path, so
    // layoutGroupPanes has nothing to place.
    if (info && info->classStatus == QVTHostClassStatusEnded) {
        if (auto cover = coverView()) {
            if (!cover->superview()) bottomLevelView()->addSubview(cover);
            cover->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(view()); });
        }
        return;
    }
    auto document = documentViewController();
    auto video = groupVideoViewController();
    auto chat = chatViewController();
    // Puts a pane in as a child controller, in the order UIKit asks for: add the child, add its
    // view, then tell it that it has moved. A pane that already has a parent is left where it is.
    auto place = [&](const std::shared_ptr<UIViewController>& pane) {
        if (pane->parentViewController()) return;
        addChildViewController(pane);
        top->addSubview(pane->view());
        pane->didMoveToParentViewController(this);
    };
    // From here on the order of adding is the stacking order: document, its two containers, draw
    // tool, video strip, button column, unread badge, and the chat with its shadow on top. The
    // button column passes touches through, so it can lie over the strip and the document.
    place(document);
    top->addSubview(fullScreenContainerView());
    top->addSubview(onPlatformContainerView());
    if (drawToolView()->superview() != top) top->addSubview(drawToolView());
    place(video);
    top->addSubview(groupToolView());
    top->addSubview(chatUnreadNumLbl());
    top->addSubview(chatShadowView());
    place(chat);
    chat->view()->layer()->setCornerRadius(services().byIdiom<CGFloat>(6, 9));
    chat->view()->setClipsToBounds(true);
    // The chat starts closed; it opens through applyChatPanel.
    chat->view()->setHidden(true);
    chatShadowView()->setHidden(true);
    // The cover over the room before class, while the teacher is away and after class.
    if (auto cover = coverView()) {
        if (!cover->superview()) bottomLevelView()->addSubview(cover);
        cover->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(view()); });
    }
    // Set before the call below, which returns at once without it.
    groupPanesPlaced_ = true;
    layoutGroupPanes();
}

void QVTGCLiveRoomViewController::viewDidLayoutSubviews() {
    QVTLiveRoomViewController::viewDidLayoutSubviews();
    // Comes after the base pass and before keepAnswerViewOnStage, so the latter finds the panes at
    // their new frames.
    layoutGroupPanes();
    keepAnswerViewOnStage();
}

void QVTGCLiveRoomViewController::layoutGroupPanes() {
    // Looks at the fields, not the getters, so an early layout pass creates no panes.
    if (!groupPanesPlaced_ || !videoViewController_ || !documentViewController_ || !chatViewController_) return;
    const auto& s = services();
    const CGRect b = view()->bounds();
    if (b.width() <= 0 || b.height() <= 0) return;
    const auto insets = s.device.safeAreaInsets;
    // The insets left and right are taken off the longer side, then d is the strip's height and f
    // the height left below the strip.
    const CGFloat c = std::max(b.width(), b.height()) - insets.left - insets.right;
    const CGFloat d = properVideoHeight(c);
    const CGFloat f = std::min(b.width(), b.height()) - d;
    CGRect doc;
    CGFloat g = 0;
    const bool full = context()->isDocFullScreen;
    // In full screen a phone's page starts at the very top, while a pad still keeps the strip's
    // height free above it.
    const CGFloat top = full ? (s.isPad() ? d : 0) : d;
    if (s.isPad()) {
        // The spare height is split above and below. For 1024 by 768 without insets, d is 93.125
        // and f 674.875; the page needs 576, so g is about 49.4 and the page starts near 142.6.
        g = std::max<CGFloat>(0, (f - c * 9 / 16) / 2);
        doc = CGRectMake(0, top + (full ? 0 : g), b.width(), b.width() * 0.5625);
    } else if (c > f * 16 / 9) {
        // A phone: the strip under the room's bar while it shows, the page in what is left below.
        const CGFloat bar = full ? 0 : toolBarBand();
        // Here the height is the limit and the width follows at 16:9. For 852 by 397 without
        // insets and a bar of 50: h is 397 - 77 - 50 = 270, w is 480, and the page starts at 186,
        // 127.
        const CGFloat h = b.height() - top - bar;
        const CGFloat w = h * 16 / 9;
        doc = CGRectMake((b.width() - w) / 2, top + bar, w, h);
        g = bar;
    } else {
        g = std::max<CGFloat>(0, (f - c * 9 / 16) / 2);
        doc = CGRectMake(0, top, b.width(), b.width() * 0.5625);
    }
    // The room's bar (back, title, settings) takes the top of the screen while it shows: the
    // strip goes below it wherever the document keeps its size there.
    const CGFloat roomBar = toolBarBand();
    // Moves strip and page down together, and only if the page still ends on the screen. In the
    // 1024 by 768 case with a bar of 64, the page would end near 733, so both move down by about
    // 14.6. The wide phone case already has g equal to the bar and stays put.
    if (!full && g < roomBar && doc.minY() - g + roomBar + doc.height() <= b.height()) {
        doc.origin.y += roomBar - g;
        g = roomBar;
    }
    // Kept in fields so that the strip's height and top are known outside this pass.
    videoViewProperHeight_ = d;
    videoViewTopSpaceToView_ = g;
    topLevelView()->setFrame(b);
    documentViewController_->view()->setFrame(doc);
    // Until the courseware pane pins the stage to its courseware box (then the box places it: a frame
    // set here would hold only until the next pass, and the quiz window on it would follow that).
    if (onPlatformContainerView()->translatesAutoresizingMaskIntoConstraints()) onPlatformContainerView()->setFrame(doc);
    fullScreenContainerView()->setFrame(topLevelView()->bounds());
    videoViewController_->view()->setFrame(CGRectMake(insets.left, g, b.width() - insets.left - insets.right, d));
    auto bar = groupToolView();
    bar->setFrame(topLevelView()->bounds());
    // The button frames are read on the next lines, and setFrame alone would leave them at their
    // old places until a later pass.
    bar->layoutIfNeeded();
    const CGRect fullButton = bar->fullscreenButton()->frame();
    const CGRect chatButton = bar->chatButton()->frame();
    // The pane ends with the full-screen button, never below the safe area: the send button at its
    // bottom stays clear of the home indicator.
    const CGFloat chatBottom = std::min(fullButton.maxY(), b.height() - insets.bottom);
    CGRect chat;
    if (s.isPad())
        chat = CGRectMake(fullButton.minX() - 10 - 400, chatBottom - 540, 400, 540);
    else {
        // Scales with narrow screens and stops at 300: a width of 568 gives about 255, a width of
        // 852 would give 383 and is cut to 300.
        const CGFloat w = std::min<CGFloat>(300, b.width() * 300 / 667);
        chat = CGRectMake(fullButton.minX() - 10 - w, doc.minY(), w, chatBottom - doc.minY());
    }
    chatViewController_->view()->setFrame(chat);
    chatShadowView()->setFrame(chat);
    // The badge hangs on the chat button's right side, so it too depends on the button frames laid
    // out above.
    chatUnreadNumLbl()->setFrame(s.isPad() ? CGRectMake(chatButton.maxX() - 20, chatButton.minY() + 20 - 24, 24, 24)
                                           : CGRectMake(chatButton.maxX() + 5 - 13, chatButton.minY() + 10 - 13, 13, 13));
    const CGRect tool = s.isPad() ? CGRectMake((b.width() - 655) / 2, b.height() - 20 - 60, 655, 60)
                                  : CGRectMake(doc.midX() - 240, doc.maxY() - 6 - 44, 480, 44);
    drawToolView()->setFrame(tool);
    // The preview is placed relative to the document, so it has to follow when the document moves.
    // An unchanged frame is not set again.
    if (teacherPreviewView_ && teacherPreviewView_->superview()) {
        const CGRect preview = teacherPreviewFrame();
        if (teacherPreviewView_->frame() != preview) teacherPreviewView_->setFrame(preview);
    }
}

CGRect QVTGCLiveRoomViewController::documentFrame() const {
    return documentViewController_ ? documentViewController_->view()->frame() : CGRectZero;
}

CGRect QVTGCLiveRoomViewController::teacherButtonFrame() {
    if (!groupToolView_) return CGRectZero;
    // The button's frame is in the tool bar's coordinates; the preview lies in the top level view,
    // so the frame is converted to that.
    return groupToolView_->convertRectToView(groupToolView_->tearchButton()->frame(), topLevelView().get());
}

void QVTGCLiveRoomViewController::clearUI() {
    // Must run while the tool bar still exists, because the closing animation aims at the teacher
    // button. It lets go of a visible preview itself; the next two lines deal with one that is not
    // on screen.
    hideTeacherPreviewView();
    if (teacherPreviewView_) teacherPreviewView_->removeFromSuperview();
    teacherPreviewView_.reset();
    previewBag_.clear();
    groupBag_.clear();
    // The tool bar goes with its hand: nothing more is sent for it.
    handUpCountdown()->reset();
    heldAwards_.clear();
    if (groupToolView_) groupToolView_->removeFromSuperview();
    groupToolView_.reset();
    // Layout passes that come after this must not place panes that are being taken down.
    groupPanesPlaced_ = false;
    QVTLiveRoomViewController::clearUI();
}

void QVTGCLiveRoomViewController::setupDrawToolView() {
    // The base sets the tool up first, and the lines below then decide when it has to be hidden.
    QVTLiveRoomViewController::setupDrawToolView();
    // Any video in full screen covers the document: the draw tool goes with it and comes back after.
    const bool followed = followOwnSeatWithDrawTool(
        false, [](QVTLiveRoomViewController&, const QVTSCPlayerStatusModel&, bool fullScreen) { return fullScreen; });
    if (!followed && classStatus() == QVTHostClassStatusInClass) drawToolView()->setHidden(true);
}

void QVTGCLiveRoomViewController::doodlePermissionManagerDrawToolHiddenChange(QVTDoodlePermissionManager& manager, bool hidden) {
    QVTLiveRoomViewController::doodlePermissionManagerDrawToolHiddenChange(manager, hidden);
    // Can only hide, not show: outside a running class the draw tool stays hidden even if the
    // manager has just asked for it.
    if (classStatus() != QVTHostClassStatusInClass || hidden) drawToolView()->setHidden(true);
}

void QVTGCLiveRoomViewController::doodlePermissionManagerDoodlePermissionChange(QVTDoodlePermissionManager& manager,
                                                                               bool permission) {
    // A permission granted outside class hours is passed on as false, so drawing cannot start
    // before the class or after it.
    QVTLiveRoomViewController::doodlePermissionManagerDoodlePermissionChange(
        manager, permission && classStatus() == QVTHostClassStatusInClass);
}

// ---------------------------------------------------------------------------------------------------
// In the room

void QVTGCLiveRoomViewController::roomDidJoin(const std::optional<QVTError>& error) {
    QVTLiveRoomViewController::roomDidJoin(error);
    // Leaving or refreshing puts every floated video back into the strip first.
    std::weak_ptr<QVTGCLiveRoomViewController> weakSelf = groupSelf();
    whenLeavingOrRefreshing([weakSelf] {
        if (auto me = weakSelf.lock(); me && me->videoViewController_) me->groupVideoViewController()->resetFloatViewsToPreview();
    });
    // The presenter may have been made before the room existed and would otherwise keep an empty
    // pointer.
    settingsPresenter()->liveRoom = liveRoom();
    if (classStatus() != QVTHostClassStatusEnded) groupVideoViewController()->startOwnStreams();
    if (!error && (classStatus() == QVTHostClassStatusNotStarted || classStatus() == QVTHostClassStatusInClass)) {
        // Cleared so that a rejoin leaves a single subscription.
        previewBag_.clear();
        std::weak_ptr<QVTGCLiveRoomViewController> weak = groupSelf();
        // This subscription is what shows and hides the preview. The teacher button and the
        // preview's close button merely set the value, so neither has any effect on the preview
        // before it exists.
        groupVideoViewController()
            ->teacherPreviewHidden.values()
            .subscribeNext([weak](const bool& hidden) {
                auto me = weak.lock();
                if (!me) return;
                if (hidden)
                    me->hideTeacherPreviewView();
                else
                    me->showTeacherPreviewView();
            })
            .disposedBy(previewBag_);
    }
    if (const auto& room = liveRoom(); room && room->config()) {
        const auto& url = room->config()->appBackgroundUrl;
        // A missing or blank address leaves the present background alone.
        if (url && !qvt_isBlankString(*url)) loadAppBackground(*url);
    }
    if (!error)
        if (auto doc = std::dynamic_pointer_cast<QVTGCDocumentViewController>(documentViewController_))
            doc->updateRightWatermarkFrame();
    const auto tip = joinTip(classStatus(), context()->groupInfo.get());
    if (!tip.empty()) groupToolView()->setTeatchTipsMessage(tip);
}

void QVTGCLiveRoomViewController::roomWillLeave(std::uint64_t reason) {
    QVTLiveRoomViewController::roomWillLeave(reason);
    // A raised hand must not outlive the stay in the room; viewWillDisappear does the same for a
    // screen that goes away.
    finishHandUp();
}

void QVTGCLiveRoomViewController::viewWillDisappear(bool animated) {
    QVTLiveRoomViewController::viewWillDisappear(animated);
    finishHandUp();
}

void QVTGCLiveRoomViewController::onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) {
    QVTLiveRoomViewController::onUserJoined(user, isACK);
    if (!user) return;
    const auto& info = context()->classInfo;
    if (user->user.uid() == teacherUid()) {
        // Remembered even when no preview exists, because showTeacherPreviewView reads it later to
        // choose between picture and placeholder.
        teacherJoin_ = true;
        // The hand-up button needs a running class, so a teacher arriving early does not bring it
        // up.
        groupToolView()->setShouldShowHandUp(classStatus() == QVTHostClassStatusInClass);
        const std::optional<std::string> name = info && info->teacher ? info->teacher->name : std::nullopt;
        if (teacherPreviewView_) {
            teacherPreviewView_->updateTeacherName(name);
            teacherPreviewView_->showPlaceHolderImgState(false);
        }
        // The greeting is for the time before class; once it runs, the reminder to be quiet takes
        // its place.
        if (classStatus() == QVTHostClassStatusNotStarted) groupToolView()->setTeatchTipsMessage(teacherJoinTip(name));
    }
    // Runs for the teacher as well; addJoiner turns away anyone whose group id differs from this
    // group's.
    members_.addJoiner(user->user);
}

void QVTGCLiveRoomViewController::onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) {
    QVTLiveRoomViewController::onUserLeft(user);
    // For anyone but the teacher the base's handling is enough, and the member list is left as it
    // is.
    if (!user || user->user.uid() != teacherUid()) return;
    QVT_LOG_INFO(services().log(), "老师离开");
    teacherJoin_ = false;
    if (groupToolView_ && !groupToolView_->handupButton()->isHidden()) {
        // With no teacher in the room there is nobody to answer, so the button goes and a hand
        // still up is brought down.
        groupToolView_->setShouldShowHandUp(false);
        finishHandUp();
    }
    if (teacherPreviewView_) {
        teacherPreviewView_->updateTeacherName(std::nullopt);
        teacherPreviewView_->showPlaceHolderImgState(true);
    }
}

void QVTGCLiveRoomViewController::onUser(const std::shared_ptr<QVTOnlineUserModel>& user, std::uint64_t status) {
    // A user unknown to the strip gets a status model before the base handles the status, so that
    // the change has somewhere to go.
    if (user && !groupVideoViewController()->getPlayerStatusModelWithUid(user->user.uid())) {
        auto model = std::make_shared<QVTPlayerStatusModel>();
        model->userInfo.set(std::make_shared<QVTUserInfo>(QVTUserInfo::initWithUser(user->user)));
        groupVideoViewController()->setPlayerStatusModel(model, user->user.uid());
    }
    QVTLiveRoomViewController::onUser(user, status);
}

void QVTGCLiveRoomViewController::onUpdateRoomClassStatus(std::uint64_t status, double time) {
    // The class-end screen, not a ranking left open, is what the student sees when the class ends.
    if (status == QVTClassStatusEnded && leaderboardView_) leaderboardView_->removeFromSuperview();
    QVTLiveRoomViewController::onUpdateRoomClassStatus(status, time);
    // Uses the field, so a status arriving after clearUI does not create a new tool bar.
    if (status == QVTClassStatusInClass && groupToolView_) groupToolView_->setTeatchTipsMessage("开始上课了，请保持安静");
}

void QVTGCLiveRoomViewController::onPreviewStyleChanged(std::uint64_t style, const QVTUser& user) {
    groupVideoViewController()->onPreviewStyleChanged(style, user);
    reportScreenEvent("stage: " + std::string(style == 2 ? "float " : "back ") + user.uid());
}

void QVTGCLiveRoomViewController::onPreviewFloatLocationChanged(const QVTUser& user, const QVTLocationModel& location) {
    groupVideoViewController()->onPreviewFloatLocationChanged(user, location);
}

void QVTGCLiveRoomViewController::onPreviewLayoutModeChange(const std::vector<QVTUser>& users, bool isAdaptiveMode) {
    groupVideoViewController()->onAdaptivePlatformWithUsers(users, isAdaptiveMode);
    reportScreenEvent("stage: adaptive " + std::to_string(users.size()));
}

void QVTGCLiveRoomViewController::onUserHandupStateChanged(const QVTUser& user, bool handup) {
    // Without a seat in the strip there is nothing to mark, and the event is dropped.
    if (auto seat = groupVideoViewController()->seat(user.uid())) seat->isHandup.set(handup);
}

void QVTGCLiveRoomViewController::onUserAnswerStateChanged(const QVTUser& user, bool answered) {
    if (auto seat = groupVideoViewController()->seat(user.uid())) seat->isAnswered.set(answered);
}

void QVTGCLiveRoomViewController::onLoadClassInfo(const boost::json::object& info) {
    QVTLiveRoomViewController::onLoadClassInfo(info);
    const auto& room = liveRoom();
    // The getter builds the settings panel now if need be, so the camera row is already hidden
    // when the panel is first opened.
    if (room && room->config() && room->config()->isCamera == 0) settingsView()->setCameraCellHidden(true);
}

void QVTGCLiveRoomViewController::onAward(const std::vector<QVTAwardModel>& awards) {
    // Awards for users outside the group are dropped here, before either the overlay or the counts
    // see them.
    auto mine = QVTGCGroupMembers::filterAwards(members_.ids(), awards);
    if (mine.empty()) return;
    // One overlay at a time: an award heard while the group reminder is up plays once it has gone.
    if (isReminderShowing()) {
        // Kept as separate lists in order of arrival, so that they play later as the separate
        // events they were.
        heldAwards_.push_back(std::move(mine));
        reportScreenEvent("group: award waits for the reminder");
        return;
    }
    playAwards(mine);
}

bool QVTGCLiveRoomViewController::isReminderShowing() const { return loadingView_ && loadingView_->superview(); }

void QVTGCLiveRoomViewController::reminderDidLeave() {
    // The list is moved out first, leaving the field empty before any award plays; clear() is
    // needed because a moved-from vector has no guaranteed content.
    auto held = std::move(heldAwards_);
    heldAwards_.clear();
    for (const auto& awards : held) playAwards(awards);
}

void QVTGCLiveRoomViewController::playAwards(const std::vector<QVTAwardModel>& mine) {
    auto video = groupVideoViewController();
    // Every join makes the room ask the service for the group's totals again, so the same totals come
    // back after each award: a list that gives nothing and changes no seat's count is no new event.
    const bool given = std::any_of(mine.begin(), mine.end(), [](const QVTAwardModel& a) { return a.awardCount > 0; });
    // A list with awardCount 0 and totalCount 5 is dropped if the seat already shows 5, but goes
    // through if the seat shows 4. An award for a user without a seat counts as a change only if
    // it gives something.
    const bool changes = given || std::any_of(mine.begin(), mine.end(), [&](const QVTAwardModel& a) {
        auto seat = a.user ? video->getPlayerStatusModelWithUid(a.user->uid()) : nullptr;
        return seat && seat->awardCount.get() != a.totalCount;
    });
    if (!changes) return;
    QVTLiveRoomViewController::onAward(mine);
    // Summed from the seats after the base has handled the awards, not from the list, which may
    // name only part of the group. Members without a seat add nothing.
    const auto total = members_.totalAwards([&](const std::string& uid) -> std::optional<std::int64_t> {
        auto seat = video->getPlayerStatusModelWithUid(uid);
        return seat ? std::optional<std::int64_t>(seat->awardCount.get()) : std::nullopt;
    });
    video->setTotalAwards(total);
    if (given) reportScreenEvent("group: awards " + std::to_string(mine.size()) + " total " + std::to_string(total));
    else reportScreenEvent("group: award totals " + std::to_string(mine.size()) + " total " + std::to_string(total));
}

// ---------------------------------------------------------------------------------------------------
// Hand-up: held while pressed, lowered three seconds after the release (the shared countdown)

void QVTGCLiveRoomViewController::handUpButtonHandUpAction(UIButton&) { handUpCountdown()->press(); }

void QVTGCLiveRoomViewController::handUpButtonHandOffAction(UIButton&) { handUpCountdown()->release(); }

QVTLiveRoomViewController::HandUpViews QVTGCLiveRoomViewController::handUpViews() {
    // Without a tool bar the views are empty, as can happen once clearUI has run.
    if (!groupToolView_) return {};
    return {groupToolView_->handupButton(), groupToolView_->handUpTipsView(), groupToolView_->handUpTipsLabel()};
}

void QVTGCLiveRoomViewController::applyHandUp(const QVTHandUpCountdown::Effect& effect) {
    QVTLiveRoomViewController::applyHandUp(effect);
    // Copied after the base has applied the effect, so that the tool bar carries the count
    // currently in force.
    if (groupToolView_) groupToolView_->handUpTipsCountDownTime = handUpCountdown()->count();
}

// ---------------------------------------------------------------------------------------------------
// Tool bar

QVTLiveRoomViewController::ChatPanelViews QVTGCLiveRoomViewController::chatPanelViews() {
    auto chat = chatViewController();
    // The button entry is null while there is no tool bar, so users of this struct must check it.
    return {chat->view(), chatShadowView(), topLevelView(), groupToolView_ ? groupToolView_->chatButton() : nullptr};
}

void QVTGCLiveRoomViewController::chatButtonClick(UIButton&) {
    // The panel's rules live in QVTFloatingChatPanel: it receives the present state, and
    // applyChatPanel carries out the answer.
    applyChatPanel(QVTFloatingChatPanel::buttonTapped(chatPanelState()));
}

void QVTGCLiveRoomViewController::refreshChatBadge() {
    updateUnreadMessageNum();
    // The badge needs something unread and a visible chat button; on its own it would float over
    // the page.
    chatUnreadNumLbl()->setHidden(chatUnreadNum == 0 || !groupToolView_ || groupToolView_->chatButton()->isHidden());
}

void QVTGCLiveRoomViewController::topLevelViewHandleTap(UIGestureRecognizer& recognizer) {
    QVTLiveRoomViewController::topLevelViewHandleTap(recognizer);
    if (!chatViewController_) return;
    auto chat = chatViewController_->view();
    // The tap is measured in the chat view's own coordinates. One inside the pane belongs to the
    // chat and must not close it.
    if (chat->bounds().contains(recognizer.locationInView(chat.get()))) return;
    applyChatPanel(QVTFloatingChatPanel::tappedOutside(chatPanelState()));
}

void QVTGCLiveRoomViewController::handerTearchClickAction(UIButton&) {
    auto video = groupVideoViewController();
    // Sets the value and leaves the showing to the subscription made in roomDidJoin. With the
    // preview already open, the tap changes nothing.
    if (video->teacherPreviewHidden.get()) video->teacherPreviewHidden.set(false);
}

void QVTGCLiveRoomViewController::buttonPressedLeaderboardClickAction(UIButton&) { showLeaderboard(std::nullopt); }

void QVTGCLiveRoomViewController::questionBankStart() {
    // An open ranking would lie over the quiz.
    if (leaderboardView_) leaderboardView_->removeFromSuperview();
    quizCoversRoom();
}

std::vector<std::shared_ptr<UIView>> QVTGCLiveRoomViewController::chromeUnderQuiz() {
    auto views = QVTLiveRoomViewController::chromeUnderQuiz();
    // May be null while no preview exists, so whoever walks this list has to allow for empty
    // entries.
    views.push_back(teacherPreviewView_);
    if (const auto& bar = groupToolView_)
        views.insert(views.end(), {bar->tearchButton(), bar->tearchTipsView(), bar->leaderboardButton(), bar->chatButton(),
                                   bar->fullscreenButton(), bar->handupButton(), bar->handUpTipsView()});
    return views;
}

// The button has already flipped its state, so the comparison in documentFullScreen finds it equal
// and does not draw the picture twice.
void QVTGCLiveRoomViewController::fullscreenButtonClickAction(UIButton&, bool fullscreen) { documentFullScreen(fullscreen); }

void QVTGCLiveRoomViewController::showSettingSidebar() {
    auto panel = settingsView();
    auto top = topLevelView();
    // Added once and sized then; on later openings the panel is just brought to the front.
    if (panel->superview() != top) {
        top->addSubview(panel);
        panel->setFrame(top->bounds());
    }
    top->bringSubviewToFront(panel.get());
    // Outside full screen this shows the whole column; in full screen it hides the chat and
    // leaderboard buttons.
    if (groupToolView_) groupToolView_->setHidden(groupToolView_->fullscreenOn());
}

void QVTGCLiveRoomViewController::documentFullScreen(bool fullScreen) {
    QVTLiveRoomViewController::documentFullScreen(fullScreen);
    // The state can also change without a tap on the button, and this brings the button's picture
    // into line.
    if (groupToolView_ && groupToolView_->fullscreenOn() != fullScreen) groupToolView_->setFullscreenOn(fullScreen);
    if (videoViewController_) groupVideoViewController()->documentFullScreen(fullScreen);
    // The frames depend on context()->isDocFullScreen, so this call must come once that flag has
    // its new value.
    layoutGroupPanes();
    if (!services().isPad())
        if (auto doc = std::dynamic_pointer_cast<QVTGCDocumentViewController>(documentViewController_))
            doc->updateDoodleAreaWithFullScreen(fullScreen, properVideoHeight(view()->bounds().width()));
    // Has to follow setFullscreenOn, because the tool bar's setHidden reads that state to decide
    // which buttons go.
    if (groupToolView_) groupToolView_->setHidden(fullScreen);
    if (fullScreen) {
        chatUnreadNumLbl()->setHidden(true);
    } else {
        // Asks whether the chat button is hidden, so it must come after the buttons have been
        // brought back.
        refreshChatBadge();
        arrangeTeacherPreviewViewAfterExitFullscreen();
    }
    reportScreenEvent(fullScreen ? "document: full screen" : "document: normal");
}

// ---------------------------------------------------------------------------------------------------
// Teacher preview

void QVTGCLiveRoomViewController::showTeacherPreviewView() {
    auto top = topLevelView();
    if (!teacherPreviewView_) {
        const std::string teacher = teacherUid();
        // The preview is built around the teacher's player container, which the video pane
        // supplies.
        teacherPreviewView_ = QVTGCTeacherPreviewView::initWithPreviewView(
            groupVideoViewController()->getPlayerContainerViewWithUid(teacher), services());
        teacherPreviewView_->delegate = std::weak_ptr<QVTGCTeacherPreviewViewDelegate>(groupSelf());
        const auto& info = context()->classInfo;
        teacherPreviewView_->updateTeacherName(info && info->teacher ? info->teacher->name : std::nullopt);
        auto pan = std::make_shared<UIPanGestureRecognizer>();
        pan->maximumNumberOfTouches = 1;
        std::weak_ptr<QVTGCLiveRoomViewController> weak = groupSelf();
        pan->addTarget([weak](UIGestureRecognizer& g) {
            auto me = weak.lock();
            if (!me || !me->teacherPreviewView_) return;
            const auto state = g.state();
            // The beginning of a pan moves nothing. A cancelled pan is finished like an ended one,
            // so the preview does not stay at a place its offset knows nothing of.
            if (state != UIGestureRecognizerState::Changed && state != UIGestureRecognizerState::Ended &&
                state != UIGestureRecognizerState::Cancelled)
                return;
            const CGPoint t = static_cast<UIPanGestureRecognizer&>(g).translationInView(me->teacherPreviewView_.get());
            me->dragTeacherPreview(t, state != UIGestureRecognizerState::Changed);
        });
        teacherPreviewView_->addGestureRecognizer(pan);
    }
    if (!teacherPreviewView_->superview()) {
        // Below the button column, so that the preview never covers the buttons when it is dragged
        // there.
        if (groupToolView_ && groupToolView_->superview() == top)
            top->insertSubviewBelow(teacherPreviewView_, groupToolView_.get());
        else
            top->addSubview(teacherPreviewView_);
    }
    rectUtil_ = std::make_shared<QVTRectUtil>(top);
    // Asked before layoutGroupPanes, which gives the preview its frame and would make a new one
    // look as if it had been there already.
    const bool arriving = !teacherPreviewView_->superview() || teacherPreviewView_->frame().isEmpty();
    layoutGroupPanes();
    if (arriving && groupToolView_) {
        // It grows out of the teacher button to its corner of the document.
        const CGRect final = teacherPreviewFrame();
        // The end frame is taken first, then the preview jumps to the button, and the animation
        // carries it back to its place.
        teacherPreviewView_->setFrame(teacherButtonFrame());
        auto preview = teacherPreviewView_;
        UIView::animateWithDuration(kPreviewShowDuration, 0, UIViewAnimationOptionCurveEaseIn,
                                    [&] { preview->setFrame(final); });
    }
    // The live picture needs both a teacher in the room and a video status of 1. Both are recorded
    // while no preview exists, so a new one starts out right.
    teacherPreviewView_->showPlaceHolderImgState(!(teacherJoin_ && videoStatus_ == 1));
    keepChromeClearOfQuiz();
    reportScreenEvent("preview: shown");
}

void QVTGCLiveRoomViewController::hideTeacherPreviewView() {
    // Nothing to do when it is not on screen, so a second request while the first one still
    // animates is ignored.
    if (!teacherPreviewView_ || !teacherPreviewView_->superview()) return;
    auto preview = teacherPreviewView_;
    const CGRect target = teacherButtonFrame();
    // It shrinks into the round teacher button, then leaves; the room lets go of it at once.
    UIView::animateWithDuration(
        kPreviewHideDuration, 0, UIViewAnimationOptionCurveEaseOut,
        [&] {
            preview->setClipsToBounds(true);
            preview->setOpaque(true);
            // Half the target's width turns the preview into a disc that matches the button.
            preview->layer()->setCornerRadius(target.width() / 2);
            preview->setFrame(target);
        },
        // Held by its superview until then: a weak hold leaves no cycle through the animation.
        [weakPreview = std::weak_ptr<QVTGCTeacherPreviewView>(preview)](bool) {
            if (auto p = weakPreview.lock()) p->removeFromSuperview();
        });
    // Later events no longer reach the preview that is leaving, and the next showing builds a new
    // one, starting from its default corner as the offset is cleared too.
    teacherPreviewView_.reset();
    previewOffset_ = CGPointZero;
    reportScreenEvent("preview: hidden");
}

CGRect QVTGCLiveRoomViewController::teacherPreviewFrame() const {
    const CGRect doc = documentFrame();
    const CGFloat pw = doc.width() * (services().isPad() ? 0.2 : 0.25);
    // The offset is measured from the page's upper right corner. For a page at 186, 127 of 480 by
    // 270 on a phone, the preview is 120 by 67.5 and starts at 546, 127; an offset of -20, 10
    // moves it to 526, 137.
    return CGRectMake(doc.maxX() - pw + previewOffset_.x, doc.minY() + previewOffset_.y, pw, pw * 0.5625);
}

void QVTGCLiveRoomViewController::arrangeTeacherPreviewViewAfterExitFullscreen() {
    if (!teacherPreviewView_ || !teacherPreviewView_->superview() || !rectUtil_) return;
    // Gives the preview the place that its offset means on the smaller page; the check below then
    // corrects that place if needed.
    layoutGroupPanes();
    const CGRect doc = documentFrame();
    const CGRect frame = teacherPreviewView_->frame();
    // Back inside the room where the larger document had taken it; the new place is its offset from now on.
    const CGPoint p = rectUtil_->correctSubview(*teacherPreviewView_, frame.origin);
    if (p.x == frame.minX() && p.y == frame.minY()) return;
    // Turned back into an offset from the page's corner, since the next layout pass computes the
    // frame from it: with the corner at 546, a corrected x of 500 is stored as -46.
    previewOffset_ = CGPoint{p.x - (doc.maxX() - frame.width()), p.y - doc.minY()};
    teacherPreviewView_->setFrame(teacherPreviewFrame());
}

void QVTGCLiveRoomViewController::teacherPreviewViewDidTapClose() {
    // Cleared first, so that the preview comes back at its default corner after being closed by
    // hand.
    previewOffset_ = CGPointZero;
    groupVideoViewController()->teacherPreviewHidden.set(true);
}

void QVTGCLiveRoomViewController::dragTeacherPreview(CGPoint t, bool ended) {
    if (!teacherPreviewView_) return;
    const CGRect doc = documentFrame();
    const CGRect frame = teacherPreviewView_->frame();
    const CGFloat baseX = doc.minX() + doc.width() - frame.width();
    const CGFloat baseY = doc.minY();
    // The translation is the whole way since the pan began, so it is added to the offset from
    // before the drag. With a corner of 546, an offset of -20 and a translation of 30, x is 556.
    CGPoint p{baseX + t.x + previewOffset_.x, baseY + t.y + previewOffset_.y};
    if (ended) {
        if (rectUtil_) p = rectUtil_->correctSubview(*teacherPreviewView_, p);
        // Stored at the end of the drag alone; storing it on each move would count the same
        // translation again and again. The offset comes from the corrected point, 10 in the
        // example if nothing was corrected, so later layout passes keep the preview there.
        previewOffset_ = CGPoint{p.x - baseX, p.y - baseY};
    }
    teacherPreviewView_->setFrame(CGRectMake(p.x, p.y, frame.width(), frame.height()));
}

void QVTGCLiveRoomViewController::onAddPlayingUserDelegate(const User& user, const std::shared_ptr<QVTPlayerStatusModel>&) {
    // Recorded before the check for a preview, so that one opened later knows the teacher's video
    // is already playing.
    if (user && user->user.uid() == teacherUid() && user->streamType != 5 && user->streamType != 6) videoStatus_ = 1;
    if (!user || !teacherPreviewView_) return;
    // Stream types 5 and 6 put the preview into its screen-sharing state whoever sends them, while
    // an ordinary stream matters only from the teacher.
    if (user->streamType == 5 || user->streamType == 6) {
        teacherPreviewView_->showPlaceHolderImgState(true);
        teacherPreviewView_->showScreenSharing(true);
    } else if (user->user.uid() == teacherUid()) {
        videoStatus_ = 1;
        teacherPreviewView_->showPlaceHolderImgState(false);
    }
}

void QVTGCLiveRoomViewController::onRemoveUserDelegate(const User& user, const std::shared_ptr<QVTPlayerStatusModel>&) {
    if (!user || user->user.uid() != teacherUid() || !teacherPreviewView_) return;
    // The length is tested first, because size() - 2 would wrap around for an id shorter than two
    // characters. An id ending in "_4" matches, and an empty one does not.
    auto endsScreen = [](const std::string& id) { return id.size() >= 2 && id.compare(id.size() - 2, 2, "_4") == 0; };
    // Either id may carry the ending. When the teacher's ordinary stream goes, the preview is left
    // unchanged here.
    if (endsScreen(user->streamId) || endsScreen(user->screenStreamId)) {
        teacherPreviewView_->showPlaceHolderImgState(false);
        teacherPreviewView_->showScreenSharing(false);
    }
}

void QVTGCLiveRoomViewController::onUpdatePlayingUserVideoStatus(const User& user, std::uint64_t status) {
    if (!user || user->user.uid() != teacherUid()) return;
    // Kept even without a preview, for showTeacherPreviewView to read. Any status other than 1
    // puts the placeholder up.
    videoStatus_ = status;
    if (teacherPreviewView_) teacherPreviewView_->showPlaceHolderImgState(status != 1);
}

}  // namespace qvt
