/*
 * Runs the screen that replays a recorded class: it stacks the views, counts the seconds watched,
 * shows network hints and zooms the whole screen. The factory claims the room manager's in-class
 * flag and fills the context, viewDidLoad builds the views, and a delayed step then creates the
 * playback view model, so code that uses the model has to cope with it being null. One-shot timers
 * made by after() drive setup, the watch-time ticks, the tool bar's hiding and the dismissal.
 * Leaving goes through backButtonClick, which saves and reports before it destroys the player; the
 * destructor releases whatever is still held.
 */
#include "LiveUI/Playback/QVTRecordPlayerViewController.h"

#include "Base/Logging/Log.h"
#include "LiveUI/Context/Network/QVTNetworkMonitor.h"
#include "LiveUI/Playback/QVTPlaybackViews.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIWindow.h"

namespace qvt {

namespace {

// Must stay equal to QVTPlaybackControlView::kProtectionEyeKey: the bar's button flips that
// default and setupUI reads it here, so with different keys the tint would not come back on the
// next opening.
constexpr const char* kProtectionEyeKey = "qvt_openProtectionEye";

std::string textOf(const QVTClassRoomContextPtr& context, std::string_view key) {
    return context->services.text(key);
}

}  // namespace

// Returns null when there is no room manager or a class is already open, so callers must check the
// result. The flag is set before the controller exists, and inClass_ then marks this controller as
// the one that has to clear it. User, room and progress go into the context here because
// setupPlayback later hands that context to the playback view model.
std::shared_ptr<QVTRecordPlayerViewController> QVTRecordPlayerViewController::createRecordPlayerWithUrlString(
    QVTUIServices services, const std::string& urlString, const std::string& roomId, const std::string& roomName,
    const std::string& userid, std::int64_t recordProgress, std::weak_ptr<QVTRecordPlayerViewControllerDelegate> delegate) {
    const auto manager = services.roomManager;
    if (!manager || manager->isInClass()) return nullptr;
    manager->setIsInClass(true);
    manager->loadCurrentLanguage();
    auto controller = std::make_shared<QVTRecordPlayerViewController>(std::move(services));
    controller->inClass_ = true;
    QVT_LOG_INFO(controller->context_->services.log(), "LiveUISDK version = {}", controller->getSDKVersion());
    controller->urlString_ = urlString;
    controller->userId_ = userid;
    controller->roomId_ = roomId;
    controller->roomName_ = roomName;
    controller->recordProgress_ = recordProgress;
    controller->delegate_ = std::move(delegate);
    auto& context = *controller->context_;
    context.currentUserInfo = std::make_shared<QVTUserInfo>();
    context.currentUserInfo->uid = userid;
    context.currentUserInfo->role = QVTHostUserRoleStudent;
    context.classInfo = std::make_shared<QVTClassInfo>();
    context.classInfo->roomID = roomId;
    context.classInfo->recordPlayProgress = recordProgress;
    return controller;
}

QVTRecordPlayerViewController::QVTRecordPlayerViewController(QVTUIServices services)
    : context_(std::make_shared<QVTClassRoomContext>(std::move(services))) {}

QVTRecordPlayerViewController::~QVTRecordPlayerViewController() {
    // However the screen goes, it lets go of its timers and of the in-class flag.
    networkWatch_.dispose();
    if (reportTimer_) clock()->cancel(*reportTimer_);
    if (toolBarHide_) clock()->cancel(*toolBarHide_);
    if (setupTimer_) clock()->cancel(*setupTimer_);
    leaveClass();
}

std::string QVTRecordPlayerViewController::getSDKVersion() const {
    return context_->services.util ? context_->services.util->getSDKVersion() : std::string();
}

// Works only while a shared_ptr owns the controller, so it cannot be used in the constructor or
// the destructor. That is why gesture targets and timers are set up from viewDidLoad onwards.
std::shared_ptr<QVTRecordPlayerViewController> QVTRecordPlayerViewController::me() {
    return std::static_pointer_cast<QVTRecordPlayerViewController>(shared_from_this());
}

ClockPtr QVTRecordPlayerViewController::clock() const { return context_->services.clock; }

ExecutorPtr QVTRecordPlayerViewController::main() const { return context_->services.mainExecutor; }

// Runs the step once on the main executor, delay seconds from now, and returns the id needed to
// cancel it. The locked pointer keeps the screen alive until the step ends, even if the step drops
// the last other reference. Steps whose id is stored in a member clear that member first, so a
// later cancel does not use the id of a timer that has fired.
Clock::TimerId QVTRecordPlayerViewController::after(TimeInterval delay, std::function<void(QVTRecordPlayerViewController&)> step) {
    // The screen is held weakly: a pending step never keeps it alive.
    std::weak_ptr<QVTRecordPlayerViewController> weak = me();
    auto c = clock();
    return c->schedule(c->now() + delay, main(), [weak, step = std::move(step)] {
        if (auto self = weak.lock()) step(*self);
    });
}

// Clears the manager's flag at most once per claim. After the back button has called this, the
// host may open another class during the dismissal delay; the destructor's second call then
// returns early and leaves the new class's flag alone.
void QVTRecordPlayerViewController::leaveClass() {
    if (!inClass_) return;
    inClass_ = false;
    if (const auto& manager = context_->services.roomManager) manager->setIsInClass(false);
}

UIInterfaceOrientationMask QVTRecordPlayerViewController::supportedInterfaceOrientations() const {
    return UIInterfaceOrientationMaskLandscape;
}

// Zooming and panning measure against the device's screen size because the view's own frame
// changes as it is zoomed.
CGRect QVTRecordPlayerViewController::screenBounds() const {
    const auto& size = context_->services.device.screenSize;
    return {{0, 0}, {static_cast<CGFloat>(size.width), static_cast<CGFloat>(size.height)}};
}

// ---------------------------------------------------------------------------------------------------
// Loading and views

void QVTRecordPlayerViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Comes first because the playback views and the network hint are placed in topLevelView_,
    // which setupUI creates.
    setupUI();
    setupTimer_ = after(kSetupDelay, [](QVTRecordPlayerViewController& self) {
        self.setupTimer_.reset();
        self.setupPlayback();
    });
    if (const auto& monitor = context_->services.networkMonitor) {
        networkWatch_ =
            monitor->reachabilityStatus().values().subscribeNext(weakly(me(), &QVTRecordPlayerViewController::networkStatusChanged));
    }
    zoomEnable_ = true;
    auto pinch = std::make_shared<UIPinchGestureRecognizer>();
    pinch->addTarget(me(), [](QVTRecordPlayerViewController& self, UIGestureRecognizer& g) {
        auto& p = static_cast<UIPinchGestureRecognizer&>(g);
        // A pinch can report a change after one finger has lifted; asking for the second touch
        // would then be out of range.
        if (p.numberOfTouches() < 2) return;
        if (p.state() != UIGestureRecognizerState::Began && p.state() != UIGestureRecognizerState::Changed) return;
        const CGPoint a = p.locationOfTouch(0, self.view().get()), b = p.locationOfTouch(1, self.view().get());
        self.pinchBy(p.scale(), {(a.x + b.x) / 2, (a.y + b.y) / 2});
        // Resetting makes each callback deliver only the growth since the last one, which is what
        // pinchBy multiplies into the scale. Without it, readings of 1.1 and then 1.2 would give
        // 1.32 instead of 1.2.
        p.setScale(1);
    });
    view()->addGestureRecognizer(pinch);
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    // One-finger drags are left to the views below, such as the slider of the control bar.
    pan->minimumNumberOfTouches = 2;
    pan->maximumNumberOfTouches = 3;
    pan->addTarget(me(), [](QVTRecordPlayerViewController& self, UIGestureRecognizer& g) {
        auto& p = static_cast<UIPanGestureRecognizer&>(g);
        if (p.state() != UIGestureRecognizerState::Began && p.state() != UIGestureRecognizerState::Changed) return;
        auto parent = self.view()->superview();
        // The translation is taken in the parent's coordinates because panBy adds it to the view's
        // centre, which lives there; in the zoomed view's own coordinates the distance would be
        // divided by the zoom.
        self.panBy(p.translationInView(parent.get()));
        p.setTranslation({0, 0}, parent.get());
    });
    view()->addGestureRecognizer(pan);
    seekDuration_ = 0;
    startReportTimer();
}

// Builds the stack from back to front: background, topLevelView_ for the playback views, the
// eye-protection tint, then the tool bar. The order of the addSubview calls sets what covers what,
// so the tint colours the video but not the tool bar.
void QVTRecordPlayerViewController::setupUI() {
    const bool pad = context_->services.isPad();
    const CGRect b = view()->bounds();
    view()->setBackgroundColor(UIColor::colorWithHex(0x2A2D3B));
    bottomLevelView_ = std::make_shared<UIView>(b);
    bottomLevelView_->setBackgroundColor(UIColor::colorWithHex(0x2A2D3B));
    backgroundImgView_ = std::make_shared<UIImageView>();
    const auto& skin = context_->services.skinManager;
    auto background = skin && skin->backgroundContext() ? skin->backgroundContext()->backgroundImage : nullptr;
    backgroundImgView_->setImage(background ? background : UIImage::imageNamed("classRoom_coverBackground", ImageBundle::framework()));
    backgroundImgView_->setContentMode(UIViewContentMode::ScaleAspectFill);
    bottomLevelView_->addSubview(backgroundImgView_);
    view()->addSubview(bottomLevelView_);

    topLevelView_ = std::make_shared<UIView>(b);
    topLevelView_->setUserInteractionEnabled(true);
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->addTarget(me(), [](QVTRecordPlayerViewController& self, UIGestureRecognizer&) { self.topLevelViewHandleTap(); });
    topLevelView_->addGestureRecognizer(tap);
    view()->addSubview(topLevelView_);

    protectionEye_ = std::make_shared<UIView>(b);
    // The tint covers the full screen, so it must let touches through or the player and its
    // controls could not be reached.
    protectionEye_->setUserInteractionEnabled(false);
    protectionEye_->setBackgroundColor(UIColor::colorWithRed(0.949, 0.690, 0, 0.08));
    const auto& defaults = context_->services.userDefaults;
    // The default is read once, here, and the tint stays hidden without a defaults service. Later
    // changes arrive through openProtectionEyeBtn.
    protectionEye_->setHidden(!(defaults && defaults->boolForKey(kProtectionEyeKey)));
    view()->addSubview(protectionEye_);

    toolBarView_ = std::make_shared<UIView>(CGRect{{0, 0}, {b.size.width, pad ? 90.0 : 69.0}});
    toolBarView_->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    toolBarView_->setUserInteractionEnabled(true);
    backButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    const QVTBackButtonContext back = skin && skin->backButtonContext() ? *skin->backButtonContext() : QVTBackButtonContext{};
    backButton_->setImage(back.imageNormal ? back.imageNormal : UIImage::imageNamed("toolbar_back", ImageBundle::framework()),
                          UIControlStateNormal);
    if (back.imagePress) backButton_->setImage(back.imagePress, UIControlStateHighlighted);
    backButton_->addTarget(me(), [](QVTRecordPlayerViewController& self, UIControl&) { self.backButtonClick(); },
                           UIControlEventTouchUpInside);
    roomNameLabel_ = std::make_shared<UILabel>();
    roomNameLabel_->setText(roomName_);
    roomNameLabel_->setTextColor(UIColor::whiteColor());
    roomNameLabel_->setFont(UIFont::systemFontOfSize(pad ? 18 : 14));
    toolBarView_->addSubview(backButton_);
    toolBarView_->addSubview(roomNameLabel_);
    view()->addSubview(toolBarView_);
    // Several views were created without a frame, so the layout is run once by hand here.
    viewDidLayoutSubviews();
}

void QVTRecordPlayerViewController::viewDidLayoutSubviews() {
    // A layout pass may come before setupUI has created the views.
    if (!topLevelView_) return;
    const bool pad = context_->services.isPad();
    const CGRect b = view()->bounds();
    bottomLevelView_->setFrame(b);
    const CGSize image = backgroundImgView_->image() ? backgroundImgView_->image()->size() : CGSize{b.size.width, b.size.height};
    // Fits the picture to the full width, keeps its proportions and aligns it with the bottom
    // edge. On a 1000 by 500 view an 800 by 600 picture becomes 750 high and starts at y = -250,
    // so its top is cut off. A picture of zero width takes the view's height, which avoids
    // dividing by zero.
    const CGFloat height = image.width > 0 ? b.size.width * image.height / image.width : b.size.height;
    backgroundImgView_->setFrame({{0, b.size.height - height}, {b.size.width, height}});
    topLevelView_->setFrame(b);
    protectionEye_->setFrame(b);
    const auto inset = context_->services.device.safeAreaInsets;
    const CGFloat barHeight = pad ? 90 : 69;
    // Keeps the bar's contents clear of a notch at either side: with insets of 44 left and right,
    // an 812 wide view gets a bar 724 wide starting at x = 44.
    toolBarView_->setFrame({{static_cast<CGFloat>(inset.left), 0},
                            {b.size.width - static_cast<CGFloat>(inset.left + inset.right), barHeight}});
    backButton_->setFrame({{pad ? 20.0 : 12.0, (barHeight - 44) / 2}, {44, 44}});
    const CGSize ns = roomNameLabel_->sizeThatFits({b.size.width / 2, barHeight});
    roomNameLabel_->setFrame({{backButton_->frame().maxX() + 8, (barHeight - ns.height) / 2}, ns});
}

// Creates the view model and adds its views with the video lowest, the control bar above it and
// the cover on top. The control bar starts hidden, and the tap handlers show it later.
void QVTRecordPlayerViewController::setupPlayback() {
    playbackViewModel_ = std::make_shared<QVTPlaybackViewModel>(topLevelView_->bounds(), urlString_, context_,
                                                                std::static_pointer_cast<QVTPlaybackViewModelDelegate>(me()));
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->addTarget(me(), [](QVTRecordPlayerViewController& self, UIGestureRecognizer&) { self.handleTap(); });
    playbackViewModel_->playbackVideoView()->addGestureRecognizer(tap);
    topLevelView_->addSubview(playbackViewModel_->playbackVideoView());
    topLevelView_->addSubview(playbackViewModel_->playbackControlView());
    topLevelView_->addSubview(playbackViewModel_->playbackCoverView());
    playbackViewModel_->playbackControlView()->setHidden(true);
    playbackViewModel_->videoView().hideTagLabel();
    // A network hint can appear before this step runs, and the views just added would cover it.
    if (titleHud_) topLevelView_->bringSubviewToFront(titleHud_.get());
}

void QVTRecordPlayerViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Each appearance starts unzoomed, with the view filling the screen.
    restoreDefaultZoomSize();
}

void QVTRecordPlayerViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    auto& app = *context_->services.application;
    // Remembers the app's setting so that viewDidDisappear can put it back; a host that already
    // kept the screen awake stays that way.
    idleTimerWasDisabled_ = app.isIdleTimerDisabled();
    app.setIdleTimerDisabled(true);
}

void QVTRecordPlayerViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    context_->services.application->setIdleTimerDisabled(idleTimerWasDisabled_);
}

// ---------------------------------------------------------------------------------------------------
// Watch time

void QVTRecordPlayerViewController::startReportTimer() {
    // Each timer fires once and the step arms the next. The member is cleared before the tick, and
    // the next timer is armed only if none was set meanwhile and the class is still open, so a
    // delegate that closes the screen during a report ends the chain.
    reportTimer_ = after(kTickSeconds, [](QVTRecordPlayerViewController& self) {
        self.reportTimer_.reset();
        self.tick();
        if (!self.reportTimer_ && self.inClass_) self.startReportTimer();
    });
}

void QVTRecordPlayerViewController::tick() {
    // Only time the recording played counts: not before it starts, not paused, not after its end.
    if (!playbackViewModel_ || !playbackViewModel_->isPlaying()) return;
    // Despite its name, seekDuration_ holds the seconds watched since the last report. A tick
    // counts in full if the recording plays at that moment, even if it was paused for part of it.
    // The cast drops fractions, so kTickSeconds has to be a whole number: 1.5 would count as 1.
    seekDuration_ += static_cast<std::int64_t>(kTickSeconds);
    if (seekDuration_ < kReportSeconds) return;
    report(seekDuration_);
}

// Sends the watched seconds with the current position. lookCount is 1 in the first report and 0
// afterwards, so the reports of one screen add up to a single view.
void QVTRecordPlayerViewController::report(std::int64_t seconds) {
    const double progress = playbackViewModel_ ? playbackViewModel_->getCurrentProgress() : 0;
    const std::int64_t lookCount = firstReportSent_ ? 0 : 1;
    firstReportSent_ = true;
    // Cleared before the delegate is called, so a delegate that triggers the back button does not
    // get the same seconds twice. The seconds are cleared even when the delegate is gone.
    seekDuration_ = 0;
    if (auto d = delegate_.lock()) d->saveProgressWithRoomId(roomId_, progress, lookCount, seconds);
}

void QVTRecordPlayerViewController::stopReportTimer() {
    if (reportTimer_) clock()->cancel(*reportTimer_);
    reportTimer_.reset();
}

void QVTRecordPlayerViewController::playbackViewModelVideoInexistence(QVTPlaybackViewModel&) { replayStatus_ = 3; }
// Watch time does not depend on the start and pause events, because tick asks the view model
// whether it is playing.
void QVTRecordPlayerViewController::playbackViewModelStartPlay(QVTPlaybackViewModel&) {}
void QVTRecordPlayerViewController::playbackViewModelPause(QVTPlaybackViewModel&) {}

// Only tells the delegate; the screen stays open. Seconds not yet reported wait in seekDuration_
// for more playing or the back button.
void QVTRecordPlayerViewController::playbackViewModelFinished(QVTPlaybackViewModel&) {
    if (auto d = delegate_.lock()) d->recordPlayCompleteWithRoomId(roomId_, true);
}

void QVTRecordPlayerViewController::openProtectionEyeBtn(bool open) {
    if (protectionEye_) protectionEye_->setHidden(!open);
}

// ---------------------------------------------------------------------------------------------------
// Back, tool bar

void QVTRecordPlayerViewController::backButtonClick() {
    stopReportTimer();
    if (playbackViewModel_) playbackViewModel_->saveProgress();
    // The seconds watched since the last report are not lost.
    if (seekDuration_ > 0) report(seekDuration_);
    leaveClass();
    if (playbackViewModel_) {
        playbackViewModel_->pause();
        playbackViewModel_->destroyPlayer();
    }
    // The id is not kept: if the screen is released before the delay ends, the weak reference
    // turns the step into nothing.
    after(kDismissDelay, [](QVTRecordPlayerViewController& self) { self.dismissViewControllerAnimated(true); });
}

void QVTRecordPlayerViewController::scheduleToolBarHide() {
    // Dropping the pending timer restarts the countdown, so the bar gets the full delay from the
    // latest call.
    if (toolBarHide_) clock()->cancel(*toolBarHide_);
    toolBarHide_ = after(kToolBarHideDelay, [](QVTRecordPlayerViewController& self) {
        self.toolBarHide_.reset();
        self.hideToolBarView(true);
    });
}

void QVTRecordPlayerViewController::hideToolBarView(bool hidden) { toolBarView_->setHidden(hidden); }

void QVTRecordPlayerViewController::topLevelViewHandleTap() {
    if (toolBarView_->isHidden()) {
        hideToolBarView(false);
        scheduleToolBarHide();
    } else {
        hideToolBarView(true);
    }
    // The control bar takes the state the tool bar has just been given, so this has to follow the
    // change above.
    if (playbackViewModel_) playbackViewModel_->playbackControlView()->setHidden(toolBarView_->isHidden());
}

void QVTRecordPlayerViewController::handleTap() {
    // Must be tested before the next line flips the state: the countdown is started only when this
    // tap is about to show the bar.
    if (toolBarView_->isHidden()) scheduleToolBarHide();
    hideToolBarView(!toolBarView_->isHidden());
    if (playbackViewModel_) playbackViewModel_->playbackControlView()->setHidden(toolBarView_->isHidden());
}

// ---------------------------------------------------------------------------------------------------
// Network hint

void QVTRecordPlayerViewController::networkStatusChanged(std::int64_t status) {
    // Status 0 shows the lost-connection text, 1 the mobile-data notice and 2 removes the hint.
    // Other values leave the hint as it is and are only recorded.
    if (status == 0) {
        showTitleHud(textOf(context_, "liveui_fragment_document_textview_tv_lost_connection"));
    } else if (status == 2) {
        hideTitleHud();
    } else if (status == 1) {
        hideTitleHud();
        showTitleHud("您正在使用流量观看");
    }
    networkStatus_ = status;
}

// Reuses the hint on screen if there is one and just changes its text, so a second call does not
// stack two of them. A hint that comes before setupUI has run is dropped.
void QVTRecordPlayerViewController::showTitleHud(const std::string& text) {
    if (!topLevelView_) return;
    if (!titleHud_) {
        titleHud_ = std::make_shared<MBProgressHUD>(topLevelView_->bounds());
        titleHud_->setMode(MBProgressHUDMode::Text);
        titleHud_->setContentColor(UIColor::whiteColor());
        titleHud_->bezelView()->setBackgroundColor(UIColor::blackColor());
        titleHud_->bezelView()->setAlpha(0.8);
        topLevelView_->addSubview(titleHud_);
    }
    titleHud_->label()->setText(text);
    titleHudText_ = text;
    // The playback views may have been added since the hint was created, so it is raised each
    // time.
    topLevelView_->bringSubviewToFront(titleHud_.get());
    titleHud_->showAnimated(true);
}

void QVTRecordPlayerViewController::hideTitleHud() {
    titleHudText_.clear();
    if (!titleHud_) return;
    if (titleHud_->superview()) {
        titleHud_->hideAnimated(true);
        titleHud_->removeFromSuperview();
    }
    // Dropping the object makes networkHint return an empty text and the next showTitleHud build a
    // new one.
    titleHud_.reset();
}

std::string QVTRecordPlayerViewController::networkHint() const { return titleHud_ ? titleHudText_ : std::string(); }

// ---------------------------------------------------------------------------------------------------
// Zoom

bool QVTRecordPlayerViewController::coversScreen(const CGRect& f) const {
    const CGRect s = screenBounds();
    // Absorbs rounding from repeated scaling, so an edge at 999.9999999 still counts as reaching
    // 1000.
    const double e = 1e-6;
    return f.minX() <= s.minX() + e && f.minY() <= s.minY() + e && f.maxX() >= s.maxX() - e && f.maxY() >= s.maxY() - e;
}

// Applies one pinch step about the fingers, given in the view's own coordinates, and returns
// whether it was kept. A step is refused whole, not clamped, when it would pass maxScale or leave
// part of the screen uncovered. The second test also sets the lower limit: shrinking a view that
// just fills the screen uncovers its edges.
bool QVTRecordPlayerViewController::pinchBy(double pinch, CGPoint centre) {
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!zoomEnable_ || !(pinch > 0)) return false;
    if (pinch * scale_ > maxScale) return false;
    auto v = view();
    const CGSize size = v->bounds().size;
    if (size.width <= 0 || size.height <= 0) return false;
    // Scale about the fingers: the anchor moves there and the view stays where it is.
    const CGPoint anchor{centre.x / size.width, centre.y / size.height};
    const CGPoint oldAnchor = v->layer()->anchorPoint();
    const CGRect before = v->frame();
    v->layer()->setAnchorPoint(anchor);
    const CGRect shifted = v->frame();
    // Changing the anchor shifts the frame, so the centre is moved back by the same amount.
    // Unzoomed at 1000 by 500, fingers at (250, 125) give the anchor (0.25, 0.25); the frame jumps
    // to (250, 125), and moving the centre from (500, 250) to (250, 125) returns it to the origin.
    v->setCenter({v->center().x + before.origin.x - shifted.origin.x, v->center().y + before.origin.y - shifted.origin.y});
    const CGAffineTransform kept = v->transform();
    const CGPoint keptCentre = v->center();
    v->setTransform(kept.scaled(pinch, pinch));
    // Close a gap at one edge by moving the view when it is larger than the screen.
    const CGRect s = screenBounds();
    CGRect f = v->frame();
    CGPoint c = v->center();
    // A view wider than the screen can leave a gap at one side only, hence the else. With a 1000
    // wide screen, a frame from 100 to 1700 moves left by 100 and then spans 0 to 1600. A view
    // that is no wider is left alone and judged by the coverage test below.
    if (f.size.width > s.size.width) {
        if (f.minX() > s.minX()) c.x -= f.minX() - s.minX();
        else if (f.maxX() < s.maxX()) c.x += s.maxX() - f.maxX();
    }
    if (f.size.height > s.size.height) {
        if (f.minY() > s.minY()) c.y -= f.minY() - s.minY();
        else if (f.maxY() < s.maxY()) c.y += s.maxY() - f.maxY();
    }
    v->setCenter(c);
    if (!coversScreen(v->frame())) {
        v->setTransform(kept);
        v->setCenter(keptCentre);
        v->layer()->setAnchorPoint(oldAnchor);
        // keptCentre belongs to the new anchor, so after the old anchor is back the saved frame is
        // set last to put the view where it was.
        v->setFrame(before);
        return false;
    }
    // Updated only for a step that was kept, so scale_ stays the product of the accepted factors
    // that maxScale is tested against.
    scale_ *= pinch;
    return true;
}

// Moves the view by the whole translation or not at all. With a frame from -250 to 1750 on a 1000
// wide screen, 200 to the right is accepted, but 300 would put the left edge at 50 and is undone.
// An unzoomed view therefore cannot be moved.
bool QVTRecordPlayerViewController::panBy(CGPoint translation) {
    if (!zoomEnable_) return false;
    auto v = view();
    const CGPoint before = v->center();
    v->setCenter({before.x + translation.x, before.y + translation.y});
    if (!coversScreen(v->frame())) {
        v->setCenter(before);
        return false;
    }
    return true;
}

// The transform and the anchor are reset before the frame is set, because the frame depends on
// both and would otherwise be worked out for the old zoom.
void QVTRecordPlayerViewController::restoreDefaultZoomSize() {
    scale_ = 1;
    auto v = view();
    v->setTransform(CGAffineTransformIdentity);
    v->layer()->setAnchorPoint({0.5, 0.5});
    v->setFrame(screenBounds());
}

}  // namespace qvt
