/*
 * Builds and runs the live classroom screen on top of the base room controller. The video,
 * courseware and chat panes, the cover and the tools bridge are made on first use, placed by
 * layoutDefaultPanes() and dropped by clearUI(), after which the same getters build new ones. Room
 * callbacks run the base version first in the ordinary case, then pass the event to the panes.
 * Subscriptions sit in bags that are cleared before they are filled again, and closures that
 * outlive a call hold the screen weakly. classStatus_ publishes the class status to the chrome and
 * can run ahead of the class information at the end of a class.
 */
#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveUI/Chat/Layout/QVTChatLayouts.h"
#include "LiveUI/Chat/View/QVTChatImageLoader.h"
#include "LiveUI/Courseware/Family/QVTFamilyDocumentViewControllers.h"
#include "LiveUI/Courseware/WebView/QVTWebView.h"
#include "LiveUI/Shell/Controller/QVTDocumentToolsBridge.h"
#include "LiveUI/Shell/Controller/QVTLiveRoomMessageRules.h"
#include "LiveUI/Shell/Video/QVTDefaultVideoViewController.h"
#include "LiveUI/Shell/Video/QVTStreamVMDelegateProxies.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "LiveUI/Tools/Help/QVTHelpView.h"
#include "LiveUI/Tools/Reward/QVTRewardAnimationManager.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIWindow.h"


namespace qvt {

QVTLiveRoomViewController::QVTLiveRoomViewController(QVTUIServices services, Options options)
    : QVTBaseRoomViewController(std::move(services), std::move(options)) {}

QVTLiveRoomViewController::~QVTLiveRoomViewController() {
    QVT_LOG_INFO(services().log(), "dealloc");
    if (const auto& clock = context()->services.clock) {
        // An id of 0 means no timer is pending. clockTimer_ is listed here but not in
        // cancelMyTimers(), which is paired with stopClock() when the screen disappears.
        for (auto id : {clockTimer_, hideTimer_, rollCallTimer_, leaveFallbackTimer_})
            if (id) clock->cancel(id);
    }
}

// ---------------------------------------------------------------------------------------------------
// Small helpers

std::uint64_t QVTLiveRoomViewController::classStatus() const {
    // Without class information the status reads 0, so callers can compare it without a null
    // check.
    const auto& info = context()->classInfo;
    return info ? info->classStatus : 0;
}

std::uint64_t QVTLiveRoomViewController::roomType() const {
    const auto& info = context()->classInfo;
    return info ? info->roomType : 0;
}

// Gives "" both when there is no user and when the user has no uid; seatOf() answers null for
// that.
std::string QVTLiveRoomViewController::currentUid() const {
    const auto& user = context()->currentUserInfo;
    return user && user->uid ? *user->uid : std::string();
}

std::string QVTLiveRoomViewController::teacherUid() const {
    const auto& info = context()->classInfo;
    return info && info->teacher && info->teacher->uid ? *info->teacher->uid : std::string();
}

// A uid that is not empty goes through videoViewController(), so this lookup creates the video
// pane if there is none yet.
std::shared_ptr<QVTPlayerStatusModel> QVTLiveRoomViewController::seatOf(const std::string& uid) {
    if (uid.empty()) return nullptr;
    return videoViewController()->getPlayerStatusModelWithUid(uid);
}

void QVTLiveRoomViewController::toastInTopLevel(const std::string& t) {
    if (const auto& util = services().util) util->showToastWithText(t, topLevelView());
}

void QVTLiveRoomViewController::toastInView(const std::string& t) {
    if (const auto& util = services().util) util->showToastWithText(t, view());
}

// Copies the status of the class information into the observable one, and sets it only on a
// difference so that observers are not told of an unchanged value. After showClassEndScreen() the
// two can differ, and calling this would put the older status back.
void QVTLiveRoomViewController::publishClassStatus() {
    const std::uint64_t status = classStatus();
    if (classStatus_.get() != status) classStatus_.set(status);
}

// Holds one action at a time: each call drops the subscription before it, and an empty action does
// nothing more than that. The subscription stays after a match, so the action can run once for
// refreshing and again for leaving.
void QVTLiveRoomViewController::whenLeavingOrRefreshing(std::function<void()> action) {
    leavingBag_.clear();
    if (!action) return;
    observedRoomStatus()
        .values()
        .subscribeNext([action = std::move(action)](const std::uint64_t& status) {
            if (status == QVTRoomScreenStatusLeaving || status == QVTRoomScreenStatusRefreshing) action();
        })
        .disposedBy(leavingBag_);
}


// The copy is made on the first call. unsupportedMessageText() is const and does not make it; it
// falls back to the shared default set.
const std::set<std::string, std::less<>>& QVTLiveRoomViewController::apiSet() {
    if (!apiSet_) apiSet_.emplace(QVTLiveRoomMessageRules::handledApis());
    return *apiSet_;
}

// leaveFallbackTimer_ is among these, so leaving the screen or hearing that the room was left also
// stops the fallback that would report the leave a second time.
void QVTLiveRoomViewController::cancelMyTimers() {
    cancelTimer(hideTimer_);
    cancelTimer(rollCallTimer_);
    cancelTimer(leaveFallbackTimer_);
}

// ---------------------------------------------------------------------------------------------------
// Panes

std::shared_ptr<QVTVideoViewController> QVTLiveRoomViewController::videoViewController() {
    // clearUI() resets the pointer, and the next call here then builds a new pane. Code that must
    // not create one, such as leaveRoomCallbackWithReason(), tests videoViewController_ itself.
    if (!videoViewController_) {
        videoViewController_ = std::make_shared<QVTDefaultVideoViewController>(context());
        videoViewController_->setDelegate(std::weak_ptr<QVTVideoViewControllerDelegate>(liveSelf()));
    }
    return videoViewController_;
}

std::shared_ptr<QVTDocumentViewController> QVTLiveRoomViewController::documentViewController() {
    // The kind of pane is fixed by the room type at the first call. A room type that changes later
    // has no effect until clearUI() drops the pane.
    if (!documentViewController_) {
        // Each family's pane places the quiz window its own way (a family screen may make its own).
        switch (roomType()) {
            case QVTHostRoomTypeSmallClass:
                documentViewController_ = std::make_shared<QVTSCDocumentViewController>(context());
                break;
            case QVTHostRoomTypeGroupedClass:
            case QVTHostRoomTypeTwoTeacher:
                documentViewController_ = std::make_shared<QVTGCDocumentViewController>(context());
                break;
            case QVTHostRoomTypeLargeClass:
            case QVTHostRoomTypeLargeCodeClass:
                if (services().isPad()) documentViewController_ = std::make_shared<QVTLCDocumentViewController_iPad>(context());
                else documentViewController_ = std::make_shared<QVTLCDocumentViewController_iPhone>(context());
                // The courseware of a large class takes no touches, on pad and phone alike.
                documentViewController_->view()->setUserInteractionEnabled(false);
                break;
            default:
                documentViewController_ = std::make_shared<QVTDocumentViewController>(context());
                // On a phone, content may be drawn beyond the pane's bounds.
                if (!services().isPad()) documentViewController_->view()->setClipsToBounds(false);
                break;
        }
        documentViewController_->delegate = std::weak_ptr<QVTDocumentViewControllerDelegate>(liveSelf());
    }
    return documentViewController_;
}

std::shared_ptr<QVTChatViewController> QVTLiveRoomViewController::chatViewController() {
    if (chatViewController_) return chatViewController_;
    chatViewController_ = QVTChatLayoutForContext(context());
    const auto type = roomType();
    if (type == QVTHostRoomTypeLargeClass || type == QVTHostRoomTypeLargeCodeClass) {
        // The large-class pad pane wears the class's chat pictures; a picture not drawn yet would
        // stretch a stand-in over the pane, so only real ones are handed.
        const auto& skin = services().skinManager;
        if (services().isPad() && skin) {
            auto real = [&](const char* name) {
                auto image = skin->loadLocalBundleImage(name);
                return image && !image->isPlaceholder() ? image : nullptr;
            };
            // When no real picture is at hand, the pane keeps the background it already has.
            if (auto image = real("chatMiddleImage")) chatViewController_->setChatBackgroundImage(image);
            if (auto image = real("chatTopImage")) chatViewController_->setNoticeBackgroundImage(image);
            if (auto image = real("chatBottomImage")) chatViewController_->setInputBackgroundImage(image);
        }
    } else {
        // Large-class rooms take the other branch, so this screen does not become the delegate of
        // their chat pane.
        chatViewController_->setDelegate(std::weak_ptr<QVTChatViewControllerDelegate>(liveSelf()));
    }
    return chatViewController_;
}

// Stays null while there is no room manager, so callers test the result before use.
std::shared_ptr<QVTClassRoomCoverView> QVTLiveRoomViewController::coverView() {
    if (!coverView_ && services().roomManager) {
        coverView_ = std::make_shared<QVTClassRoomCoverView>(services().isPad(), *services().roomManager);
    }
    return coverView_;
}

std::shared_ptr<UIImageView> QVTLiveRoomViewController::backgroundImgView() {
    if (!backgroundImgView_) {
        backgroundImgView_ = std::make_shared<UIImageView>();
        if (const auto& skin = services().skinManager)
            backgroundImgView_->setImage(skin->backgroundContext()->backgroundImage);
    }
    return backgroundImgView_;
}

// ---------------------------------------------------------------------------------------------------
// Life

void QVTLiveRoomViewController::viewDidLoad() {
    QVTBaseRoomViewController::viewDidLoad();
    const auto& center = services().notificationCenter;
    // Without a notification center there is nothing to observe, and the reminder sound is never
    // started from here.
    if (!center) return;
    // A student who leaves the app during class hears a reminder until coming back.
    center->addObserver(liveSelf(), std::string(UIApplicationDidEnterBackgroundNotification),
                        [](QVTLiveRoomViewController& me, const Notification&) {
                            if (me.classStatus() == QVTHostClassStatusInClass && me.services().util)
                                me.services().util->playSound("lecture_absentminded", "mp3");
                        });
    center->addObserver(liveSelf(), std::string(UIApplicationWillEnterForegroundNotification),
                        [](QVTLiveRoomViewController& me, const Notification&) {
                            if (me.classStatus() == QVTHostClassStatusInClass && me.services().util)
                                me.services().util->stopSound("lecture_absentminded", "mp3");
                        });
}

void QVTLiveRoomViewController::viewWillAppear(bool animated) {
    QVTBaseRoomViewController::viewWillAppear(animated);
    restoreDefaultZoomSize();
}

void QVTLiveRoomViewController::viewDidAppear(bool animated) {
    QVTBaseRoomViewController::viewDidAppear(animated);
    // viewDidDisappear() stops the clock, so the timer has to be set up again each time the screen
    // comes back, not just in setupUI().
    setupToolBarTimer();
}

void QVTLiveRoomViewController::viewDidDisappear(bool animated) {
    QVTBaseRoomViewController::viewDidDisappear(animated);
    stopClock();
    cancelMyTimers();
}

void QVTLiveRoomViewController::setupUI() {
    QVTBaseRoomViewController::setupUI();
    setupToolBarTimer();
    updateToolBarContent();
    bottomLevelView()->setBackgroundColor(UIColor::colorWithHex(0x2A2D3B));
    drawToolView();
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->addTarget(liveSelf(), [](QVTLiveRoomViewController& me, UIGestureRecognizer& g) { me.topLevelViewHandleTap(g); });
    topLevelView()->addGestureRecognizer(tap);
    // The bar, the sidebar and the error view go into the same parent in this order, and later
    // subviews lie in front: the sidebar covers the bar, and the error view covers both.
    view()->addSubview(toolBarView());
    // setupUI() can run again after clearUI(); clearing first keeps a second run from subscribing
    // twice.
    toolBarBandBag_.clear();
    std::weak_ptr<QVTLiveRoomViewController> weakSelf = liveSelf();
    // A toast that comes up while the award star plays goes below it, in front of the dimmed room.
    if (const auto& util = services().util)
        util->setToastShownHandler([weakSelf = std::weak_ptr<QVTLiveRoomViewController>(liveSelf())] {
            auto me = weakSelf.lock();
            if (!me) return;
            me->keepToastClearOfAward();
            me->keepToastOverQuiz();
        });
    toolBarView()
        ->observedHidden()
        .changes()
        .subscribeNext([weakSelf](const PropertyChange<bool>&) {
            auto me = weakSelf.lock();
            if (!me) return;
            // Hiding or showing the bar changes the height left for the panes, so their
            // constraints are made again. The layout pass asked for next lets
            // viewDidLayoutSubviews() work out the cover's top inset from the new band.
            me->toolBarBandChanged();
            me->view()->setNeedsLayout();
        })
        .disposedBy(toolBarBandBag_);
    // Index 0 puts the picture behind whatever else is in the bottom-level view.
    bottomLevelView()->insertSubview(backgroundImgView(), 0);
    toolBarView()->helpButton()->addTarget(
        liveSelf(), [](QVTLiveRoomViewController& me, UIControl&) { me.helpButtonClick(); }, UIControlEventTouchUpInside);
    view()->addSubview(settingSidebarViewController()->view());
    view()->addSubview(classroomErrorView());
    layoutDefaultPanes();
}

void QVTLiveRoomViewController::layoutUI() {
    QVTBaseRoomViewController::layoutUI();
    const auto& s = services();
    auto root = view();
    // The height uses the same pair, 69 and 90, as toolBarBand(). The panes start at that band, so
    // changing one place alone would leave a gap or an overlap.
    toolBarView()->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(root->mas_safeAreaLayoutGuideLeft());
        make.right().equalTo(root->mas_safeAreaLayoutGuideRight());
        make.top().equalTo(root);
        make.height().equalTo(s.byIdiom<CGFloat>(69, 90));
    });
    if (auto bg = backgroundImgView(); bg->superview()) {
        bg->mas_makeConstraints([&](MASConstraintMaker& make) {
            make.left().right().bottom().equalTo(bottomLevelView());
        });
    }
    // The window's right inset, else its top one (a phone held the other way round).
    const auto insets = s.device.safeAreaInsets;
    // With a right inset of 0 and a top inset of 47, the phone sidebar is 200 + 47 = 247 wide; the
    // pad's 410 ignores the insets.
    const CGFloat safeRight = insets.right != 0 ? insets.right : insets.top;
    settingSidebarViewController()->view()->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().top().bottom().equalTo(root);
        make.width().equalTo(s.isPad() ? CGFloat(410) : CGFloat(200) + safeRight);
    });
    classroomErrorView()->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(root); });
}

// Can be called repeatedly: panes that already have a parent are not added again, and constraints
// are remade rather than added. toolBarBandChanged() relies on this each time the bar appears or
// goes.
void QVTLiveRoomViewController::layoutDefaultPanes() {
    auto root = view();
    auto top = topLevelView();
    auto document = documentViewController();
    auto video = videoViewController();
    auto chat = chatViewController();
    for (const auto& pane : std::vector<std::shared_ptr<UIViewController>>{document, video, chat}) {
        if (pane->parentViewController()) continue;
        // This is the order UIKit expects for a child controller: add the child, add its view,
        // then tell it that the move is done.
        addChildViewController(pane);
        bottomLevelView()->addSubview(pane->view());
        pane->didMoveToParentViewController(this);
    }
    // From here on, a change of the tool bar lays the panes out again. A screen that never runs
    // this method keeps its own layout untouched.
    defaultPanesPlaced_ = true;
    auto bar = toolBarView();
    const CGFloat barHeight = toolBarBand();
    // For a root 1000 wide with a 69 bar and no side insets, the video is 250 wide and 187.5 high
    // and starts at 69. The chat takes the same column from 256.5 down to the bottom.
    video->view()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(root).offset(barHeight);
        make.right().equalTo(root->mas_safeAreaLayoutGuideRight());
        make.width().equalTo(root).multipliedBy(0.25);
        make.height().equalTo(video->view()->mas_width()).multipliedBy(0.75);
    });
    chat->view()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(video->view()->mas_bottom());
        make.left().right().equalTo(video->view());
        make.bottom().equalTo(root);
    });
    // The right edge hangs on the video's left edge, so in a root 1000 wide without side insets
    // the courseware gets the remaining 750.
    document->view()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(root).offset(barHeight);
        make.left().equalTo(root->mas_safeAreaLayoutGuideLeft());
        make.bottom().equalTo(root);
        make.right().equalTo(video->view()->mas_left());
    });
    // The chrome's buttons in the courseware's lower right corner.
    const CGFloat side = services().byIdiom<CGFloat>(36, 44);
    // The buttons go into the top-level view rather than the panes' parent, though their
    // constraints refer to the courseware pane. They are added once and keep their place on later
    // passes.
    for (const auto& button : {fullscreenButton(), chatButton()})
        if (!button->superview()) top->addSubview(button);
    fullscreenButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(document->view()).offset(-12);
        make.bottom().equalTo(root).offset(-12);
        make.width().height().equalTo(side);
    });
    chatButton()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(fullscreenButton()->mas_left()).offset(-12);
        make.bottom().equalTo(fullscreenButton());
        make.width().height().equalTo(side);
    });
    // The cover hides the room before class, while the teacher is away and after class.
    if (auto cover = coverView()) {
        // Added after the panes, so it lies in front of them. A cover already in a view is not
        // moved by a later layout pass.
        if (!cover->superview()) bottomLevelView()->addSubview(cover);
        cover->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(root); });
    }
    if (!chatUnreadNumLbl()->superview()) top->addSubview(chatUnreadNumLbl());
    chatUnreadNumLbl()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        // The unread count is centred on the top right corner of the chat button.
        make.centerX().equalTo(chatButton()->mas_right());
        make.centerY().equalTo(chatButton()->mas_top());
        make.height().equalTo(services().byIdiom<CGFloat>(13, 24));
    });
    (void)bar;
}

// A hidden bar takes no room, so the panes then start at the top edge of the view.
CGFloat QVTLiveRoomViewController::toolBarBand() {
    return toolBarView()->isHidden() ? CGFloat(0) : services().byIdiom<CGFloat>(69, 90);
}

void QVTLiveRoomViewController::viewDidLayoutSubviews() {
    QVTBaseRoomViewController::viewDidLayoutSubviews();
    // The cover's logo starts below the part of the bar that lies on the cover.
    if (!coverView_ || !coverView_->superview() || !toolBarView_) return;
    // Measured in the root view, where the bar starts at 0. With a 69 bar, a cover at 0 gets an
    // inset of 69, one at 50 gets 19, and one at 100 would give -31, which the next line raises to
    // 0.
    const CGFloat coverTop = coverView_->convertRectToView(coverView_->bounds(), view().get()).minY();
    coverView_->setTopInset(std::max<CGFloat>(0, toolBarBand() - coverTop));
}

void QVTLiveRoomViewController::keepAnswerViewOnStage() {
    keepChromeClearOfQuiz();
    if (!documentViewController_ || !documentViewController_->answerView() || !services().mainExecutor) return;
    // The pass may come from a tap on the quiz page (it brings the bar): the page takes that finger's
    // lift where it went down before the window moves; by then the pane has placed the stage too.
    std::weak_ptr<QVTDocumentViewController> pane = documentViewController_;
    // The pane is held weakly, because a refresh may drop it before the posted task runs.
    services().mainExecutor->post([pane] {
        if (auto p = pane.lock()) p->answerViewFollowsStage();
    });
}

void QVTLiveRoomViewController::toolBarBandChanged() {
    // The qualified name runs this class's layout even if a subclass overrides it. The flag is set
    // only by that same layout, so panes placed some other way are left alone.
    if (defaultPanesPlaced_) QVTLiveRoomViewController::layoutDefaultPanes();
}

void QVTLiveRoomViewController::clearUI() {
    // Leave full screen first, through the button's own action.
    fullscreenOn_ = true;
    fullscreenButtonAction();
    QVTBaseRoomViewController::clearUI();
    // Views the quiz made transparent get their saved alpha back before the list is forgotten;
    // those destroyed in the meantime are skipped.
    for (const auto& [held, alpha] : chromeHiddenByQuiz_)
        if (auto v = held.lock()) v->setAlpha(alpha);
    chromeHiddenByQuiz_.clear();
    if (chatUnreadNumLbl_) chatUnreadNumLbl_->removeFromSuperview();
    if (chatShadowView_) chatShadowView_->removeFromSuperview();
    chatUnreadNumLbl_.reset();
    chatUnreadNumWidth_.reset();
    chatShadowView_.reset();
    if (coverView_) coverView_->removeFromSuperview();
    coverView_.reset();
    if (drawToolView_) drawToolView_->removeFromSuperview();
    drawToolView_.reset();
    drawToolBag_.clear();
    if (toolBarView_) toolBarView_->removeFromSuperview();
    toolBarView_.reset();
    toolBarBag_.clear();
    toolBarBandBag_.clear();
    coverBag_.clear();
    if (classroomErrorView_) classroomErrorView_->removeFromSuperview();
    classroomErrorView_.reset();
    if (waterWebView_) waterWebView_->removeFromSuperview();
    waterWebView_.reset();
    waterConstraints_.clear();
    if (helpView_ && helpView_->superview()) closeHelpView(false);
    // The ranking lies in the room's view, not in the top-level view that went above: it goes too.
    if (leaderboardView_) leaderboardView_->removeFromSuperview();
    defaultPanesPlaced_ = false;
    // The fields are tested directly, as calling the getter would build a pane just to remove it.
    // Each pane's view goes first, then its controller leaves the parent, and the empty pointer
    // lets the getter make a new one.
    if (videoViewController_) {
        videoViewController_->view()->removeFromSuperview();
        videoViewController_->removeFromParentViewController();
        videoViewController_.reset();
    }
    qualityBag_.clear();
    // The tools belong to the pane that places them and the room they answer into: a refresh makes both anew.
    if (documentToolsBridge_) {
        // Closed before the pane goes: the bridge knows the pane only through a weak pointer and
        // could pass nothing on to it afterwards.
        documentToolsBridge_->closeTools();
        documentToolsBridge_.reset();
    }
    if (documentViewController_) {
        documentViewController_->clearUI();
        documentViewController_->view()->removeFromSuperview();
        documentViewController_->removeFromParentViewController();
        documentViewController_.reset();
    }
    if (chatViewController_) {
        chatViewController_->view()->removeFromSuperview();
        chatViewController_->removeFromParentViewController();
        chatViewController_.reset();
    }
    chatEventsBag_.clear();
    // Forgetting the watched pane goes with clearing the bag, so the next roomDidJoin() subscribes
    // to the new chat pane.
    chatEventsWatched_.reset();
    if (settingSidebarViewController_) {
        settingSidebarViewController_->view()->removeFromSuperview();
        settingSidebarViewController_->removeFromParentViewController();
        settingSidebarViewController_.reset();
    }
    sidebarFollowBag_.clear();
    if (chatButton_) chatButton_->setSelected(false);
    chatUnreadNum = 0;
    updateUnreadMessageNum();
    if (chatButton_) chatButton_->removeFromSuperview();
    chatButton_.reset();
    if (fullscreenButton_) fullscreenButton_->removeFromSuperview();
    fullscreenButton_.reset();
    stopClock();
}

void QVTLiveRoomViewController::setupDelegateProxy() {
    QVTBaseRoomViewController::setupDelegateProxy();
    // The subscriptions below are all kept in this bag. Clearing it first means a second call
    // replaces them instead of handling every event twice.
    proxyBag_.clear();
    auto document = documentViewController();
    document->setDoodleVMDelegateProxy(doodleVMDelegateProxy());
    document->setDoodleVMDocumentDelegateProxy(doodleVMDocumentDelegateProxy());
    document->setDocumentVMQuestionBankDelegateProxy(documentVMQuestionBankDelegateProxy());
    document->setDocumentVMInteractionDelegateProxy(documentVMInteractionDelegateProxy());
    // The courseware follows the sidebar's full-screen switch (it may not know the sidebar itself).
    document->followFullScreen(
        settingSidebarViewControllerDelegateProxy()
            ->signalFor<&QVTSettingSidebarViewControllerDelegate::settingSidebarViewControllerIsFullScreenChanged>()
            .map([](const std::tuple<QVTSettingSidebarViewController&, bool>& a) { return std::get<1>(a); }));
    // The bridge keeps the pane it was made with, which is why clearUI() drops the two together. A
    // repeated call without clearUI() reuses the existing bridge and the tools it holds.
    if (!documentToolsBridge_) documentToolsBridge_ = std::make_shared<QVTDocumentToolsBridge>(context(), document);
    document->setClassroomTools(documentToolsBridge_);
    document->setupDelegateProxy();
    videoViewController()->setupDelegateProxy();

    std::weak_ptr<QVTLiveRoomViewController> weak = liveSelf();
    const auto& doodle = doodleVMDelegateProxy();
    doodle->signalFor<&QVTDoodleVMDelegate::doodleAreaRevocableCountChange>()
        .subscribeNext([weak](const std::tuple<const std::string&, std::uint64_t>& a) {
            if (auto me = weak.lock()) me->doodleAreaRevocableCountChange(std::get<0>(a), std::get<1>(a));
        })
        .disposedBy(proxyBag_);
    doodle->signalFor<&QVTDoodleVMDelegate::doodleAreaUnRevocableCountChange>()
        .subscribeNext([weak](const std::tuple<const std::string&, std::uint64_t>& a) {
            if (auto me = weak.lock()) me->doodleAreaUnRevocableCountChange(std::get<0>(a), std::get<1>(a));
        })
        .disposedBy(proxyBag_);
    doodle->signalFor<&QVTDoodleVMDelegate::doodleAreaInTouchBeginWithOperaUId>()
        .subscribeNext([weak](const std::tuple<std::uint64_t>& a) {
            // The signal carries a numeric user id, while the handler takes text: 42 arrives as
            // "42".
            if (auto me = weak.lock()) me->doodleAreaInTouchBeginWithOperaUId(std::to_string(std::get<0>(a)));
        })
        .disposedBy(proxyBag_);
    doodle->signalFor<&QVTDoodleVMDelegate::doodleAreaInTouchEndWithOperaUId>()
        .subscribeNext([weak](const std::tuple<std::uint64_t>& a) {
            if (auto me = weak.lock()) me->doodleAreaInTouchEndWithOperaUId(std::to_string(std::get<0>(a)));
        })
        .disposedBy(proxyBag_);

    using S = QVTSettingSidebarViewControllerDelegate;
    using Flag = std::tuple<QVTSettingSidebarViewController&, bool>;
    const auto& sidebar = settingSidebarViewControllerDelegateProxy();
    // The full-screen switch has two listeners: the courseware pane through followFullScreen()
    // above, and this screen here.
    sidebar->signalFor<&S::settingSidebarViewControllerIsFullScreenChanged>()
        .subscribeNext([weak](const Flag& a) {
            if (auto me = weak.lock()) me->documentFullScreen(std::get<1>(a));
        })
        .disposedBy(proxyBag_);
    sidebar->signalFor<&S::settingSidebarViewControllerIsOpenCameraChanged>()
        .subscribeNext([weak](const Flag& a) {
            if (auto me = weak.lock()) me->videoViewController()->studentSetRecordVideo(std::get<1>(a));
        })
        .disposedBy(proxyBag_);
    sidebar->signalFor<&S::settingSidebarViewControllerIsOpenMicrophoneChanged>()
        .subscribeNext([weak](const Flag& a) {
            if (auto me = weak.lock()) me->videoViewController()->studentSetRecordAudio(std::get<1>(a));
        })
        .disposedBy(proxyBag_);
    sidebar->signalFor<&S::helpButtonClickedInSettingSidebarViewController>()
        .subscribeNext([weak](const std::tuple<QVTSettingSidebarViewController&>&) {
            if (auto me = weak.lock()) me->showClassroomErrorView();
        })
        .disposedBy(proxyBag_);
    sidebar->signalFor<&S::settingSidebarViewControllerIsOpenProtectionEyeCell>()
        .subscribeNext([weak](const Flag& a) {
            // The flag is inverted: the switch says the eye protection is on, the view asks
            // whether it is hidden.
            if (auto me = weak.lock()) me->protectionEye()->setHidden(!std::get<1>(a));
        })
        .disposedBy(proxyBag_);
}

// ---------------------------------------------------------------------------------------------------
// Room callbacks

void QVTLiveRoomViewController::roomDidJoin(const std::optional<QVTError>& error) {
    QVTBaseRoomViewController::roomDidJoin(error);
    // Published after the base class has handled the join and before the panes hear of it, so the
    // chrome shows the current status by the time they react.
    publishClassStatus();
    const auto& room = liveRoom();
    auto document = documentViewController();
    // The courseware pane follows the room's documents itself.
    if (room && room->documentVM()) room->documentVM()->setDelegate(std::weak_ptr<QVTDocumentVMDelegate>(document));
    // For a class that has ended, only the courseware and chat panes get the room. No recording or
    // playing delegates are hooked up and no seat is marked online.
    if (classStatus() == QVTHostClassStatusEnded) {
        document->setLiveRoom(room);
        document->roomDidJoin(error);
    } else {
        auto video = videoViewController();
        video->setLiveRoom(room);
        // The proxies outlive the panes, because clearUI() does not drop them. After a refresh the
        // new video pane is bound to the same two objects, which the new room's view models also
        // get as delegates.
        if (!recordingProxy_) recordingProxy_ = std::make_shared<QVTRecordingVMDelegateProxy>();
        if (!playingProxy_) playingProxy_ = std::make_shared<QVTPlayingVMDelegateProxy>();
        if (room && room->recordingVM()) room->recordingVM()->setDelegate(recordingProxy_);
        if (room && room->playingVM()) room->playingVM()->setDelegate(playingProxy_);
        video->bindStreamDelegates(recordingProxy_, playingProxy_);
        // The pane gets its room before it is told of the join, so it can already use the room
        // while handling the call.
        document->setLiveRoom(room);
        setupDrawToolView();
        document->roomDidJoin(error);
        // A join that failed marks the user's own seat offline. There may be no seat for the user,
        // hence the test.
        if (auto seat = seatOf(currentUid())) seat->isOnline.set(!error);
        observePuhlishNetworkQuality();
    }
    auto chat = chatViewController();
    chat->setLiveRoom(room);
    // Compares the pane being watched with the current one, so another join with the same chat
    // pane does not add a second subscription. A pane that was destroyed locks to null and counts
    // as different.
    if (chatEventsWatched_.lock() != chat) {
        chatEventsBag_.clear();
        chatEventsWatched_ = chat;
        chat->chatEventSubject()
            .subscribeNext(weakly(liveSelf(), &QVTLiveRoomViewController::reportScreenEvent))
            .disposedBy(chatEventsBag_);
    }
    chat->roomDidJoin(error);
    updateCoverViewContent();
}

void QVTLiveRoomViewController::leaveRoomCallbackWithReason(std::uint64_t coreReason) {
    // A recording being played back is paused and its player destroyed before the base class
    // handles the leave.
    if (playbackViewModel_) {
        playbackViewModel_->pause();
        playbackViewModel_->destroyPlayer();
    }
    QVTBaseRoomViewController::leaveRoomCallbackWithReason(coreReason);
    // Cancels the fallback armed in backButtonClick() among others, so once the room has reported
    // the leave this method is not called again by that timer.
    cancelMyTimers();
    // Uses the field, not the getter, so that leaving does not create a video pane.
    if (videoViewController_) videoViewController_->roomWillLeave();
}

void QVTLiveRoomViewController::onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) {
    QVTBaseRoomViewController::onUserJoined(user, isACK);
    // The base class sees a null user too; the panes below take a reference or need the uid, so
    // they are not reached.
    if (!user) return;
    documentViewController()->userJoined(*user);
    // The seat is marked online before the video pane hears of the join, so the pane finds the new
    // state when it reacts.
    if (auto seat = seatOf(user->user.uid())) seat->isOnline.set(true);
    videoViewController()->onUserJoined(user, isACK);
}

void QVTLiveRoomViewController::onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) {
    QVTBaseRoomViewController::onUserLeft(user);
    if (!user) return;
    documentViewController()->userLeft(*user);
    if (auto seat = seatOf(user->user.uid())) seat->isOnline.set(false);
    videoViewController()->onUserLeft(user);
}

void QVTLiveRoomViewController::onUser(const std::shared_ptr<QVTOnlineUserModel>& user, std::uint64_t status) {
    QVTBaseRoomViewController::onUser(user, status);
    if (!user) return;
    // Status 0 means online here; any other value marks the seat offline.
    if (auto seat = seatOf(user->user.uid())) seat->isOnline.set(status == 0);
}

void QVTLiveRoomViewController::onUpdateRoomClassStatus(std::uint64_t status, double time) {
    QVT_LOG_INFO(services().log(), "课程状态变化 status = {}", status);
    auto& info = context()->classInfo;
    // This branch is for a class that ends while it is being watched. It returns without calling
    // the base version or changing classStatus in the class information, so that field still says
    // in class; the other changes take the ordinary path below.
    if (status == QVTClassStatusEnded && info && info->classStatus == QVTHostClassStatusInClass) {
        const auto& clock = services().clock;
        // Without a clock the end time is recorded as 0.
        info->actualEndTime = clock ? clock->wallNow() : 0;
        setRoomStatus(QVTRoomScreenStatusClassEnded);
        showClassEndScreen();
        // Comes last, so that the end time, the room status and the end screen are already in
        // place when the leave is reported, even if the room does so at once.
        leaveRoom();
        return;
    }
    QVTBaseRoomViewController::onUpdateRoomClassStatus(status, time);
    documentViewController()->updateRoomClassStatus(status, time);
    publishClassStatus();
}

void QVTLiveRoomViewController::showClassEndScreen() {
    // The chrome says the class is over at once (the class information keeps its status for the
    // host): the tool bar's ended texts, the quiz and interaction pages and the tools closed, and the
    // cover over the room with the class-over text.
    if (classStatus_.get() != QVTHostClassStatusEnded) classStatus_.set(QVTHostClassStatusEnded);
    // Checked first because documentViewController() would otherwise build a pane merely to close
    // its pages.
    if (hasDocumentViewController()) {
        documentViewController()->closeAnswerView();
        documentViewController()->closeExercisesWithCallBack(nullptr);
    }
    // The interaction pages (online reading, red packets, the in-class page, the roll-call card).
    if (const auto& room = liveRoom(); room && room->documentVM())
        for (const std::uint64_t kind : {1, 3, 4, 5})
            if (auto page = room->documentVM()->existingInteractionPage(kind))
                if (auto v = page->view()) v->removeFromSuperview();
    // Closing leaves the bridge itself in place; clearUI() is what drops it.
    if (documentToolsBridge_) documentToolsBridge_->closeTools();
    if (auto cover = coverView()) {
        cover->setHidden(false);
        cover->titleLabel()->setHidden(false);
        cover->titleLabel()->setText(text("已下课"));
        // Over the panes, wherever the family placed it (or not at all, as for classes in progress).
        if (const auto& top = topLevelView(); top && cover->superview() != top) {
            // Adding the cover to another view takes it out of its old parent, which also ends the
            // constraints that tied it there. They are therefore made anew against the top-level
            // view.
            top->addSubview(cover);
            cover->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(top); });
        } else if (top) {
            // The cover is already in the right view with its constraints, and only has to come in
            // front of its siblings.
            top->bringSubviewToFront(cover.get());
        }
    }
    hideToolBarView(false);
}

void QVTLiveRoomViewController::onLoadClassInfo(const boost::json::object& info) {
    QVTBaseRoomViewController::onLoadClassInfo(info);
    const auto& room = liveRoom();
    if (room && !qvt_isBlankString(room->info().innerInstId()))
        if (const auto& reporter = services().reporter) reporter->setInstid(room->info().innerInstId());
    documentViewController()->loadClassInfo(info);
    // The camera cell is hidden only when the configuration is there and says 0. With no room or
    // no configuration yet, the cell stays visible.
    const bool cameraOff = room && room->config() && room->config()->isCamera == 0;
    settingSidebarViewController()->setCameraCellHidden(cameraOff);
    const auto type = roomType();
    if (type == QVTHostRoomTypeLargeClass || type == QVTHostRoomTypeLargeCodeClass) toolBarView()->setHideDetailsButton(false);
    settingSidebarViewController()->setHelpBtnHidden(false);
    // Has to follow the large-class line: for a large class that has ended, the button is first
    // shown and then hidden, and the last call decides.
    if (classStatus() == QVTHostClassStatusEnded) toolBarView()->setHideDetailsButton(true);
    setCloudLoadSuccess(true);
}

void QVTLiveRoomViewController::onLoadTeacherConfigInfo(const boost::json::object& info) {
    if (roomType() != QVTHostRoomTypeSmallClass) return;
    // Permission has to be stated. A missing field or an unexpected kind of value leaves it false,
    // and of the texts just "1" and "true" grant it, so "TRUE" or "yes" does not.
    bool allowed = false;
    if (const auto* v = info.if_contains("studentmicallow")) {
        if (v->is_bool()) allowed = v->get_bool();
        else if (v->is_int64()) allowed = v->get_int64() != 0;
        else if (v->is_uint64()) allowed = v->get_uint64() != 0;
        else if (v->is_double()) allowed = v->get_double() != 0;
        else if (v->is_string()) allowed = v->get_string() == "1" || v->get_string() == "true";
    }
    toastInTopLevel(text(allowed ? "老师开启了会议模式，您可以自由控制麦克风" : "老师关闭了会议模式，您无法操作麦克风"));
    settingSidebarViewController()->setMicrophoneCellHidden(!allowed);
}

void QVTLiveRoomViewController::didLoginOnOtherDevice() {
    QVTBaseRoomViewController::didLoginOnOtherDevice();
    // After class there is no live stream to stop, so pausing the playback is enough and the panes
    // are not told.
    if (classStatus() == QVTHostClassStatusEnded) {
        if (playbackViewModel_) playbackViewModel_->pause();
        return;
    }
    videoViewController()->didLoginOnOtherDevice();
    chatViewController()->leaveChatRoom();
    documentViewController()->didLoginOnOtherDevice();
}


void QVTLiveRoomViewController::onReceivedMessage(const boost::json::object& message, bool teacherSide) {
    QVTBaseRoomViewController::onReceivedMessage(message, teacherSide);
    const auto* api = message.if_contains("api");
    // The pen colour steers the class: only from the teacher's side.
    if (api && api->is_string() && api->get_string() == "setScribbleColor" && teacherSide) {
        // The colour is kept as the default before it is applied. A message without a usable
        // "color" gives 0, which is stored and applied like any other value.
        drawToolDefaultPenColor = QVTLiveRoomMessageRules::penColor(message);
        setDoodleDefaultColorAndWidth();
    }
    // Runs for messages from either side. Handled apis give an empty text and so no toast; an
    // unknown api with the command {"ENName":"Poll"} tells a user with an English device that Poll
    // cannot be displayed.
    const std::string t = unsupportedMessageText(message);
    if (!qvt_isBlankString(t)) toastInTopLevel(t);
}

std::string QVTLiveRoomViewController::unsupportedMessageText(const boost::json::object& message) const {
    // The system's language, not the app's: the names come in the language the device shows.
    const std::string& language = services().device.preferredLanguage;
    // Uses the screen's own set once apiSet() has made it, otherwise the shared default.
    return QVTLiveRoomMessageRules::unsupportedMessageText(message, language,
                                                          apiSet_ ? *apiSet_ : QVTLiveRoomMessageRules::handledApis());
}

// ---------------------------------------------------------------------------------------------------
// Leaving by the back button

void QVTLiveRoomViewController::backButtonClick() {
    // Only a class in progress asks for confirmation. Before and after class the button leaves at
    // once, saving the playback position first if the class has ended.
    if (classStatus() != QVTHostClassStatusInClass) {
        if (classStatus() == QVTHostClassStatusEnded && playbackViewModel_) playbackViewModel_->saveProgress();
        if (auto window = services().application->keyWindow()) window->endEditing(true);
        if (!liveRoom()) {
            // Nothing joined yet (the resources may still be downloading).
            leaveBeforeRoom();
            return;
        }
        leaveRoom();
        return;
    }
    auto alert = QVTAlertController::alertControllerWithTitle(text("确定要离开教室吗"), std::string(),
                                                              UIAlertControllerStyle::Alert);
    // Has no handler: choosing it closes the alert and changes nothing.
    alert->addAction(UIAlertAction::actionWithTitle(text("liveui_cancel"), UIAlertActionStyle::Default));
    std::weak_ptr<QVTLiveRoomViewController> weak = liveSelf();
    alert->addAction(UIAlertAction::actionWithTitle(text("liveui_command_ok"), UIAlertActionStyle::Default, [weak](UIAlertAction&) {
        auto me = weak.lock();
        if (!me) return;
        // Asked when the button is tapped, not when the alert opens, because the room may have
        // been joined in between.
        if (me->liveRoom()) {
            // In case the room never reports the leave. Armed first: a room that reports the leave
            // at once cancels it through the leave callback.
            me->cancelTimer(me->leaveFallbackTimer_);
            // The timer passes the controller in as its base type, so the closure captures
            // nothing. The downcast holds because the timer was started on this very object.
            me->leaveFallbackTimer_ = me->after(kLeaveFallbackDelay, [](QVTBaseRoomViewController& base) {
                auto& live = static_cast<QVTLiveRoomViewController&>(base);
                // The timer has fired, so its id is cleared before the callback, whose
                // cancelMyTimers() would otherwise cancel an id that is already spent.
                live.leaveFallbackTimer_ = 0;
                live.leaveRoomCallbackWithReason(0);
            });
            me->leaveRoom();
        } else {
            // With no room to leave, the download is stopped first, then the screen goes by the
            // path for a room that was never joined.
            me->cancelDownload();
            me->leaveBeforeRoom();
        }
    }));
    presentViewController(alert, true);
}

void QVTLiveRoomViewController::loadBackgroundImage() {
    const auto& room = liveRoom();
    const auto url = room && room->config() ? room->config()->appBackgroundUrl : std::nullopt;
    // Without an address the picture set by backgroundImgView() stays.
    if (!url || url->empty()) return;
    auto bg = backgroundImgView();
    if (!bg) return;
    // The skin's background (or the framework's) until the picture arrives, centred.
    if (const auto& skin = services().skinManager)
        bg->setImage(skin->qvtSkinImage(skin->backgroundContext()->backgroundImage, "classRoom_coverBackground"));
    bg->setContentMode(UIViewContentMode::Center);
    if (!backgroundLoader_) backgroundLoader_ = std::make_shared<QVTChatImageLoader>();
    std::weak_ptr<UIImageView> weakBg = bg;
    std::weak_ptr<QVTLiveRoomViewController> weak = liveSelf();
    // The image view is held weakly, since clearing the screen or leaving may end its life before
    // the picture arrives. Nothing is shown or reported then.
    backgroundLoader_->load(*url, QVTChatImageLoader::kMaxPictureBytes, [weakBg, weak](std::shared_ptr<UIImage> image) {
        auto view = weakBg.lock();
        // A failed load brings a null image, and the skin's picture set above remains.
        if (!view || !image) return;
        view->setImage(std::move(image));
        if (auto me = weak.lock()) me->reportScreenEvent("background: loaded");
    });
}

}  // namespace qvt
