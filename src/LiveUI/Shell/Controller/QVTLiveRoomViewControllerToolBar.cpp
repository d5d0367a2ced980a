// The tool bar (show and hide), its texts by class status, the class clock with its end-of-class toast,
// the publish-quality icon and the cover texts.

#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"

#include "Base/Core/StringUtils.h"
#include "LiveUI/Chat/QVTChatInputView.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"

#include <cmath>
#include <cstdio>

namespace qvt {

// Runs the room's top bar and the texts that depend on class status. Taps toggle the bar, and a
// one-shot timer hides it again; a separate repeating clock updates the time in class and decides
// on the end-of-class toast. Subscriptions to class status, network quality and replay status fill
// in labels, icon and cover. Each group of subscriptions has its own bag, emptied when its method
// runs again, so a repeated call replaces the old ones. The callbacks hold the controller weakly.
const std::shared_ptr<QVTToolBarView>& QVTLiveRoomViewController::toolBarView() {
    if (!toolBarView_) {
        toolBarView_ = QVTToolBarView::toolBarView(services().isPad(), services().roomManager);
        toolBarView_->setToolBarDelegate(std::weak_ptr<QVTToolBarViewDelegate>(liveSelf()));
        const auto& back = toolBarView_->backButton();
        back->addTarget(
            liveSelf(), [](QVTLiveRoomViewController& me, UIControl&) { me.backButtonClick(); }, UIControlEventTouchUpInside);
        if (const auto& skin = services().skinManager) {
            back->setImage(skin->qvtSkinImage(skin->backButtonContext()->imageNormal, "toolbar_back"), UIControlStateNormal);
            back->setImage(skin->qvtSkinImage(skin->backButtonContext()->imagePress, "toolbar_back"), UIControlStateHighlighted);
        }
        toolBarView_->detailsButton()->addTarget(
            liveSelf(), [](QVTLiveRoomViewController& me, UIControl&) { me.showSettingSidebar(); }, UIControlEventTouchUpInside);
    }
    return toolBarView_;
}

// ---------------------------------------------------------------------------------------------------
// Showing and hiding

void QVTLiveRoomViewController::scheduleToolBarHide() {
    // Cancelling first leaves one hide pending, with the full delay counted from the latest call.
    cancelTimer(hideTimer_);
    hideTimer_ = after(kToolBarHideDelay, [](QVTBaseRoomViewController& base) {
        auto& me = static_cast<QVTLiveRoomViewController&>(base);
        // The timer has fired, so its id is cleared before anything else can try to cancel it.
        me.hideTimer_ = 0;
        me.durationHiddenToolBar();
    });
}

// Can be called again at will: the bar is shown and its hide delay restarts, but a clock that is
// already running is left alone.
void QVTLiveRoomViewController::setupToolBarTimer() {
    hideToolBarView(false);
    scheduleToolBarHide();
    const auto& clock = services().clock;
    if (clockTimer_ || !clock) return;
    // The end toast is for classes still running when the room first showed its clock.
    if (clockStartedAt_ == 0) clockStartedAt_ = clock->wallNow();
    // Ticks are due at fixed steps from this moment, so a late tick does not shift the later ones.
    // If the interval were 1 and a tick due at 10 ran at 12.4, the loop below would step through
    // 11 and 12 and settle on 13.
    clockNextTick_ = clock->now() + kClockInterval;
    std::weak_ptr<QVTLiveRoomViewController> weak = liveSelf();
    // Each pending timer holds the tick; the tick refers to itself only weakly.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [weak, weakTick = std::weak_ptr<std::function<void()>>(tick)] {
        auto me = weak.lock();
        auto self = weakTick.lock();
        // A zero clockTimer_ means the clock was stopped, so a tick that was already on its way
        // ends the chain here instead of scheduling another.
        if (!me || !me->clockTimer_ || !self) return;
        const auto& c = me->services().clock;
        // Ticks missed by a busy main queue are skipped, not replayed.
        do me->clockNextTick_ += kClockInterval;
        while (me->clockNextTick_ <= c->now());
        me->clockTimer_ = c->schedule(me->clockNextTick_, me->services().mainExecutor, [self] { (*self)(); });
        me->toolBarUpdateTime();
    };
    clockTimer_ = clock->schedule(clockNextTick_, services().mainExecutor, [tick] { (*tick)(); });
    // The clock shows the time in class at once, not an empty box for the first second.
    toolBarUpdateTime();
}

// The moment the clock first showed, clockStartedAt_, is kept, so a clock started again still
// judges the end toast by the first showing.
void QVTLiveRoomViewController::stopClock() {
    cancelTimer(clockTimer_);
}

void QVTLiveRoomViewController::durationHiddenToolBar() {
    hideToolBarView(true);
    // In an ended class the replay controls leave together with the bar.
    if (classStatus() == QVTHostClassStatusEnded && playbackViewModel_)
        playbackViewModel_->playbackControlView()->setHidden(true);
}

void QVTLiveRoomViewController::hideToolBarView(bool hidden) { toolBarView()->setHidden(hidden); }

// Handles a tap on the room in a fixed order: close the chat keyboard if the tap fell outside a
// visible chat, let a replayed quiz take the tap, then toggle the bar. The replay controls copy
// the bar's new state, the settings sidebar closes and the draw panel returns to its normal
// layout.
void QVTLiveRoomViewController::topLevelViewHandleTap(UIGestureRecognizer& recognizer) {
    if (chatViewController_ && chatViewController_->isViewLoaded()) {
        const auto& chatView = chatViewController_->view();
        const CGPoint p = recognizer.locationInView(chatView.get());
        // The point is in the chat view's own coordinates, as pointInside expects.
        if (!chatView->pointInside(p, nullptr) && !chatView->isHidden()) {
            chatViewController_->chatInputView()->textView()->endEditing(true);
            if (chatButton_) chatButton_->setSelected(false);
        }
    }
    // A replayed quiz's answer window on top takes the tap: only the bar goes.
    if (classStatus() == QVTHostClassStatusEnded && answerViewOnTop()) {
        // Returning here leaves the replay controls, the sidebar and the draw panel as they were.
        hideToolBarView(true);
        return;
    }
    if (toolBarView()->isHidden()) {
        hideToolBarView(false);
        scheduleToolBarHide();
    } else {
        hideToolBarView(true);
    }
    if (playbackViewModel_) playbackViewModel_->playbackControlView()->setHidden(toolBarView()->isHidden());
    settingSidebarViewController()->view()->setHidden(true);
    // The field is tested instead of calling drawToolView(), which would build a panel just to lay
    // it out.
    if (drawToolView_) {
        UIView::animateWithDuration(0.5, [tool = drawToolView_] {
            tool->layoutNormalMode();
            tool->layoutIfNeeded();
        });
    }
}

void QVTLiveRoomViewController::handleTap(UIGestureRecognizer& recognizer) {
    // A tap on the bar itself must not hide the bar.
    if (recognizer.view() == toolBarView().get()) return;
    // This asks for the state before the toggle: a hidden bar is about to appear and needs its
    // hide timer. After the next line the answer would be reversed.
    if (toolBarView()->isHidden()) scheduleToolBarHide();
    hideToolBarView(!toolBarView()->isHidden());
    // The replay controls follow the bar only if the tap landed on the replay video.
    if (playbackViewModel_ && recognizer.view() == playbackViewModel_->playbackVideoView().get())
        playbackViewModel_->playbackControlView()->setHidden(toolBarView()->isHidden());
    const auto type = roomType();
    // On a phone, in these three room types, the tap also closes the chat keyboard.
    if (!services().isPad() && (type == QVTHostRoomTypeOneToOne || type == QVTHostRoomTypeLargeClass ||
                                type == QVTHostRoomTypeLargeCodeClass)) {
        if (chatViewController_) {
            const auto& input = chatViewController_->chatInputView()->textView();
            if (input->isFirstResponder()) input->resignFirstResponder();
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Texts

void QVTLiveRoomViewController::updateToolBarContent() {
    auto bar = toolBarView();
    const auto& info = context()->classInfo;
    if (!info) return;
    if (info->classStatus == QVTHostClassStatusEnded) bar->setHideNetQualityImgView(true);
    bar->classTitleLabel()->setText(info->classTitle.value_or(""));
    // The day is given with the start only, so a full text reads like "03-05 09:00-10:30".
    const std::string start = info->schedualStartTime ? QVTLiveUIUtil::stringDate(*info->schedualStartTime, "MM-dd HH:mm") : "";
    const std::string end = info->schedualEndTime ? QVTLiveUIUtil::stringDate(*info->schedualEndTime, "HH:mm") : "";
    // A missing end (or start) shows the time that is known, with no dangling dash.
    bar->classStartTimeLabel()->setText(start.empty() || end.empty() ? start + end : start + "-" + end);
    if (info->classStatus == QVTHostClassStatusEnded) bar->classStartTimeLabel()->setHidden(false);
    publishClassStatus();
    toolBarBag_.clear();
    std::weak_ptr<QVTLiveRoomViewController> weak = liveSelf();
    std::weak_ptr<QVTToolBarView> weakBar = bar;
    classStatus_.values()
        .subscribeNext([weak, weakBar](const std::uint64_t& status) {
            auto me = weak.lock();
            auto bar = weakBar.lock();
            if (!me || !bar) return;
            const auto type = me->roomType();
            const bool largeClass = type == QVTHostRoomTypeLargeClass || type == QVTHostRoomTypeLargeCodeClass;
            // Large classes have no help button in the bar or the sidebar. The ended case below
            // decides again for the bar alone.
            bar->setHideHelpButton(largeClass);
            me->settingSidebarViewController()->setHelpBtnHidden(largeClass);
            const auto state = [&](std::string_view key) { return me->text(key) + "   |"; };
            switch (status) {
                case QVTHostClassStatusEnded: {
                    bar->durationTimeLabel()->setHidden(true);
                    bar->timeView()->setHidden(true);
                    bar->classStateLabel()->setText(state("已下课"));
                    bar->setHideDetailsButton(true);
                    const auto& user = me->context()->currentUserInfo;
                    // After class the bar's help button depends on the user's token and no longer
                    // on the room type.
                    bar->setHideHelpButton(!user || qvt_isBlankString(user->token));
                    break;
                }
                case QVTHostClassStatusInClass:
                    bar->classStateLabel()->setText(state("上课中"));
                    // The clock's pill waits for the class's start time: an empty pill tells nothing.
                    bar->timeView()->setHidden(!me->context()->classInfo || !me->context()->classInfo->actualStartTime);
                    break;
                case QVTHostClassStatusNotStarted: bar->classStateLabel()->setText(state("未上课")); break;
                default: break;
            }
        })
        .disposedBy(toolBarBag_);
}

// Formats seconds as hours, minutes and seconds. The test below is written as "not greater than
// zero" so that it catches a NaN as well as a negative value.
std::string QVTLiveRoomViewController::clockText(double elapsedSeconds) {
    // A start time in the future (a skewed device clock) shows zero, never a negative time.
    if (!(elapsedSeconds > 0)) elapsedSeconds = 0;
    // Fractions are cut off and the clock wraps after a day: 3725.9 gives 01:02:05, and 90061
    // leaves 3661, shown as 01:01:01. With hours at most 23 the text is eight characters, which
    // fits the buffer with its terminator.
    const auto elapsed = static_cast<std::uint64_t>(std::floor(elapsedSeconds)) % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(elapsed / 3600),
                  static_cast<unsigned long long>((elapsed % 3600) / 60), static_cast<unsigned long long>(elapsed % 60));
    return text;
}

// Runs on each tick, and once directly when the clock starts. Elapsed time is worked out anew from
// the wall clock and the actual start, so skipped ticks cost no accuracy.
void QVTLiveRoomViewController::toolBarUpdateTime() {
    const auto& info = context()->classInfo;
    const auto& clock = services().clock;
    if (!info || !clock) return;
    // After a class-end signal the class information still says in class; the chrome says ended.
    if (info->actualStartTime && info->classStatus == QVTHostClassStatusInClass && classStatus_.get() != QVTHostClassStatusEnded) {
        const TimeInterval now = clock->wallNow();
        toolBarView()->timeView()->setHidden(false);
        toolBarView()->durationTimeLabel()->setText(clockText(now - *info->actualStartTime));
        if (info->schedualEndTime && !isShowremainingTimeToast_) {
            // Once the end is reached, also when the tick at the end itself was missed; a class that
            // had ended before the room showed its clock gets no toast.
            if (now >= *info->schedualEndTime) {
                // Set whether or not the toast appears, so the question is settled once and later
                // ticks pass it by.
                isShowremainingTimeToast_ = true;
                // Allows one second of slack. For a class due to end at 1000, a clock first shown
                // at 998 gives -2 and the toast appears; one first shown at 1001.5 gives 1.5 and
                // it does not.
                if (clockStartedAt_ - *info->schedualEndTime <= 1) toastInTopLevel("下课时间到了,注意劳逸结合哦!");
            }
        }
    } else if (info->classStatus == QVTHostClassStatusEnded) {
        toolBarView()->durationTimeLabel()->setHidden(true);
    }
}

// ---------------------------------------------------------------------------------------------------
// Publish quality

const char* QVTLiveRoomViewController::networkQualityImageName(std::uint64_t netQuality) {
    switch (netQuality) {
        case 3:
        case 4: return "toolbar_wifi2";
        case 5: return "toolbar_wifi0";
        default: return "toolbar_wifi4";
    }
}

void QVTLiveRoomViewController::observePuhlishNetworkQuality() {
    qualityBag_.clear();
    std::weak_ptr<QVTLiveRoomViewController> weak = liveSelf();
    videoViewController()
        ->publishNetworkInfo.values()
        .subscribeNext([weak](const std::optional<QVTLiveStreamNetworkInfo>& info) {
            auto me = weak.lock();
            if (!me) return;
            // No information counts as 0 and takes the default branch, the same icon as an
            // unlisted value.
            const std::uint64_t quality = info ? info->netQuality : 0;
            const auto& skin = me->services().skinManager;
            if (!skin) return;
            const auto& video = *skin->videoContext();
            UIImagePtr slot;
            // The numbers run against each other: from 2 to 5 a higher quality value means a lower
            // level, so 2 picks level 3 and 5 picks level 0. Other values get level 4.
            switch (quality) {
                case 2: slot = video.networkQualityLevel3; break;
                case 3: slot = video.networkQualityLevel2; break;
                case 4: slot = video.networkQualityLevel1; break;
                case 5: slot = video.networkQualityLevel0; break;
                default: slot = video.networkQualityLevel4; break;
            }
            me->toolBarView()->netQualityImgView()->setImage(skin->qvtSkinImage(slot, networkQualityImageName(quality)));
        })
        .disposedBy(qualityBag_);
}

// ---------------------------------------------------------------------------------------------------
// Cover

void QVTLiveRoomViewController::updateCoverViewContent() {
    auto cover = coverView();
    if (!cover) return;
    coverBag_.clear();
    std::weak_ptr<QVTLiveRoomViewController> weak = liveSelf();
    std::weak_ptr<QVTClassRoomCoverView> weakCover = cover;
    auto inner = std::make_shared<DisposeBag>();
    classStatus_.values()
        .subscribeNext([weak, weakCover, inner](const std::uint64_t& status) {
            auto me = weak.lock();
            auto cover = weakCover.lock();
            if (!me || !cover) return;
            // Ends what the previous status subscribed to. Otherwise the teacher's online signal
            // from the class could still show or hide the cover after the class had ended.
            inner->clear();
            if (!me->services().isPad()) cover->titleLabel()->setFont(UIFont::systemFontOfSize(16));
            const auto& info = me->context()->classInfo;
            // The three watermark views are shown for the app id "0" and hidden for others, and
            // also while there is no class information.
            const bool showMarks = info && info->appID == std::string("0");
            cover->watermarkTitle()->setHidden(!showMarks);
            cover->watermarkIconImageView()->setHidden(!showMarks);
            cover->rightWatermarkTitle()->setHidden(!showMarks);
            switch (status) {
                case QVTHostClassStatusEnded:
                    cover->titleLabel()->setHidden(false);
                    cover->contentLabel()->setHidden(true);
                    // The constraint may be missing, so it is checked before it is switched off.
                    if (cover->titleLabelBottomConstraint()) cover->titleLabelBottomConstraint()->setActive(false);
                    me->toolBarView()->setHideRefreshButton(true);
                    // The title follows the replay status for as long as the class stays ended. A
                    // status other than loading or missing gets the third text.
                    me->replayStatus_.values()
                        .subscribeNext([weak, weakCover](const std::uint64_t& replay) {
                            auto me = weak.lock();
                            auto cover = weakCover.lock();
                            if (!me || !cover) return;
                            const char* key = replay == QVTReplayStatusLoading   ? "加载中，请稍候"
                                              : replay == QVTReplayStatusMissing ? "回放视频不存在"
                                                                                 : "视频正在整理，请稍后查看";
                            cover->titleLabel()->setText(me->text(key));
                        })
                        .disposedBy(*inner);
                    break;
                case QVTHostClassStatusInClass: {
                    cover->contentLabel()->setHidden(true);
                    cover->titleLabel()->setText(me->text("liveui_one2one_teacher_left"));
                    // The cover stays over the room while the teacher is away.
                    if (auto seat = me->seatOf(me->teacherUid())) {
                        seat->isOnline.values()
                            .subscribeNext([weakCover](const bool& online) {
                                if (auto c = weakCover.lock()) c->setHidden(online);
                            })
                            .disposedBy(*inner);
                    }
                    break;
                }
                case QVTHostClassStatusNotStarted:
                    cover->titleLabel()->setHidden(false);
                    cover->contentLabel()->setHidden(true);
                    cover->titleLabel()->setText(me->text("直播马上开始，请稍作等待"));
                    break;
                default: break;
            }
        })
        .disposedBy(coverBag_);
}

}  // namespace qvt
