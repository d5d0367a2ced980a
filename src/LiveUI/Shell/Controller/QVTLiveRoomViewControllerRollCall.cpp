// The teacher's roll call (an alert with a countdown whose button answers it) and the award animations.

#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"

#include "Base/Logging/Log.h"
#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "LiveUI/Tools/Reward/QVTRewardAnimationManager.h"
#include "Platform/UIKit/MBProgressHUD.h"

#include <algorithm>
#include <map>

namespace qvt {

// ---------------------------------------------------------------------------------------------------
// Roll call

void QVTLiveRoomViewController::onRollCallDuration(std::uint64_t duration) {
    rollCallCountDownTime_ = duration;
    if (rollCallAlertController_) {
        cancelTimer(rollCallTimer_);
    } else {
        auto alert = QVTAlertController::alertControllerWithTitle(text("liveui_dialog_to_sign_in_textview_43"), std::string(),
                                                                  UIAlertControllerStyle::Alert);
        std::weak_ptr<QVTLiveRoomViewController> weak = liveSelf();
        alert->addAction(UIAlertAction::actionWithTitle(
            text("liveui_dialog_to_sign_in_textview_to_sign_in_tv_ok"), UIAlertActionStyle::Default, [weak](UIAlertAction&) {
                auto me = weak.lock();
                if (!me) return;
                me->cancelTimer(me->rollCallTimer_);
                me->rollCallAlertController_.reset();
                const auto& room = me->liveRoom();
                if (!room || !room->roomVM()) return me->showRollCallAnswerResult(false);
                // Success is told only once the service has taken the answer.
                room->roomVM()->respondRollCall([weak](Result<void> acknowledged) {
                    if (auto me = weak.lock()) me->showRollCallAnswerResult(acknowledged.ok());
                });
            }));
        rollCallAlertController_ = alert;
    }
    updateRollCallCountdown();
    auto alert = rollCallAlertController_;
    QVT_LOG_INFO(services().log(), "点名 presentAlertViewController {}", static_cast<const void*>(alert.get()));
    if (!alert) {
        QVT_LOG_INFO(services().log(), "点名 no alert to present");
        return;
    }
    const auto& queue = services().alertQueue;
    if (!queue) return;
    // A restarted roll call keeps its one place in the queue (or on screen).
    if (queue->isWaiting(alert.get()) || queue->currentAlert() == alert) return;
    queue->presentAlertViewController(self(), alert, true);
}

void QVTLiveRoomViewController::showRollCallAnswerResult(bool acknowledged) {
    toastInView(text(acknowledged ? "答到成功" : "liveui_dialog_to_sign_in_failed"));
}

void QVTLiveRoomViewController::updateRollCallCountdown() {
    if (!rollCallAlertController_) return;
    if (rollCallCountDownTime_ != 0) {
        rollCallAlertController_->setMessage(text("liveui_dialog_to_sign_in_textview_to_sign_in_tv_time") +
                                             std::to_string(rollCallCountDownTime_) + text("秒内响应"));
        --rollCallCountDownTime_;
        cancelTimer(rollCallTimer_);
        rollCallTimer_ = after(kRollCallStep, [](QVTBaseRoomViewController& base) {
            auto& me = static_cast<QVTLiveRoomViewController&>(base);
            me.rollCallTimer_ = 0;
            me.updateRollCallCountdown();
        });
        return;
    }
    // Time is up: the student did not answer; nothing is sent.
    dismissRollCallAlert();
}

void QVTLiveRoomViewController::dismissRollCallAlert() {
    cancelTimer(rollCallTimer_);
    auto alert = std::move(rollCallAlertController_);
    rollCallAlertController_.reset();
    if (!alert) return;
    // One still waiting in the queue leaves it unseen; one on screen is dismissed.
    const auto& queue = services().alertQueue;
    if (queue && queue->withdrawAlertViewController(alert.get(), true)) return;
    if (alert->presentingViewController()) alert->dismissViewControllerAnimated(true);
}

void QVTLiveRoomViewController::onRollCallHiden() {
    if (!rollCallAlertController_) return;
    dismissRollCallAlert();
}

// ---------------------------------------------------------------------------------------------------
// Awards

void QVTLiveRoomViewController::onAward(const std::vector<QVTAwardModel>& awards) {
    if (classStatus() == QVTHostClassStatusEnded || awards.empty()) return;
    const std::string me = currentUid();
    std::optional<std::int64_t> myCount;
    // Seats by the count each of them was given: every seat shows its own student's award.
    std::map<std::int64_t, std::vector<std::shared_ptr<UIView>>> seatsByCount;
    auto video = videoViewController();
    for (const auto& award : awards) {
        if (!award.user) continue;
        const std::string uid = award.user->uid();
        if (auto seat = seatOf(uid)) seat->awardCount.set(award.totalCount);
        if (award.awardCount <= 0) continue;
        auto& group = seatsByCount[award.awardCount];
        if (auto seatView = video->getPlayerViewWithUid(uid)) group.push_back(seatView);
        if (!uid.empty() && uid == me) myCount = award.awardCount;
    }
    bool played = false;
    if (myCount) {
        // The student's own award: the centre animation, then the counts over the seats given as much.
        if (rewardManager()->startRewardAnimationWithPlayerViews(seatsByCount[*myCount], *myCount,
                                                                 static_cast<std::int64_t>(awards.front().animationId), [] {}))
            reportScreenEvent("animation: award");
        keepToastClearOfAward();
        played = true;
    }
    for (const auto& [count, seats] : seatsByCount) {
        if ((myCount && count == *myCount) || seats.empty()) continue;
        rewardManager()->addRewardCountAnimationWithPlayerViews(seats, count, [] {});
        played = true;
    }
    // Reported only when something was shown (a totals-only message shows nothing).
    if (played)
        if (const auto& reporter = services().reporter) reporter->reportKeyEvent(QVTDataReportAwardAnimation());
}

void QVTLiveRoomViewController::questionBankAddScore(std::int64_t score) {
    const std::int64_t type = QVTLiveUIUtil::getRandomNumber(1, 5) - 1;
    if (rewardManager()->startRewardAnimationRewardCount(score, type, [] {})) reportScreenEvent("animation: score");
    keepToastClearOfAward();
}

void QVTLiveRoomViewController::keepToastClearOfAward() {
    const auto& util = services().util;
    auto hud = util ? util->currentToast() : nullptr;
    const auto& star = rewardManager()->centerRewardImageView();
    if (!hud || !hud->superview() || !star || !star->superview() || !star->isAnimating()) return;
    // The toast that came with the award moves below the star and over the dimmed room: each shows whole.
    hud->layoutIfNeeded();
    const CGRect s = star->convertRectToView(star->bounds(), hud.get());
    const CGFloat height = hud->bounds().size.height, box = hud->bezelView()->bounds().size.height;
    const CGFloat centred = (height - box) / 2;
    const CGFloat below = s.maxY() + 12 - centred, lowest = height - box - 8 - centred;
    hud->setOffset({0, std::max<CGFloat>(0, std::min(below, lowest))});
    // A toast of the top-level view lies under the room's view's animation: it moves up beside it.
    if (auto holder = star->superview(); holder && hud->superview() != holder) {
        hud->setFrame(holder->bounds());
        holder->addSubview(hud);
    } else {
        hud->superview()->bringSubviewToFront(hud.get());
    }
}

void QVTLiveRoomViewController::keepToastOverQuiz() {
    const auto& util = services().util;
    auto hud = util ? util->currentToast() : nullptr;
    auto quiz = documentViewController_ ? documentViewController_->answerView() : nullptr;
    auto holder = quiz ? quiz->superview() : nullptr;
    if (!hud || !hud->superview() || !holder || quiz->isHidden() || hud->superview() == holder) return;
    hud->setFrame(holder->bounds());
    holder->addSubview(hud);
}

const std::shared_ptr<QVTRewardAnimationManager>& QVTLiveRoomViewController::rewardManager() {
    if (!rewardManager_) rewardManager_ = std::make_shared<QVTRewardAnimationManager>(context(), view());
    return rewardManager_;
}

}  // namespace qvt
