// The classroom tools over the courseware: where the dice, the race to answer and the timer go when
// their view models ask, and the race's result as a toast.

#include "LiveUI/Courseware/QVTDocumentViewController.h"

#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveUI/Courseware/Tools/QVTDocumentClassroomTools.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"

namespace qvt {

// Until this is called, the dice and the timer are not attached, since their attach methods return
// early without the tools. The race to answer does not depend on it.
void QVTDocumentViewController::setClassroomTools(std::shared_ptr<QVTDocumentClassroomTools> tools) {
    classroomTools_ = std::move(tools);
}

// Gives the pane's frame in window coordinates: the frame is expressed in the superview's space,
// so the superview converts it, and a null target means the window. The loaded check comes first
// because view() would otherwise load the view just to answer the question. There is no value
// while the pane is unloaded or has no superview.
std::optional<CGRect> QVTDocumentViewController::paneFrameInWindow() const {
    if (!isViewLoaded()) return std::nullopt;
    auto root = const_cast<QVTDocumentViewController*>(this)->view();
    auto parent = root->superview();
    if (!parent) return std::nullopt;
    return parent->convertRectToView(root->frame(), nullptr);
}

void QVTDocumentViewController::closeTools() {
    if (classroomTools_) classroomTools_->closeTools();
}

namespace {

// Below the race to answer when it shows, else on top: the race always stays uppermost.
void addBelowResponder(const std::shared_ptr<UIView>& host, const std::shared_ptr<UIView>& view,
                       const std::shared_ptr<UIView>& responder) {
    // insertSubviewBelow needs a sibling, so a race view shown in some other superview does not
    // count and the new view simply goes on top of the host.
    if (responder && responder->superview()) {
        if (responder->superviewPtr() == host.get()) {
            host->insertSubviewBelow(view, responder.get());
            return;
        }
    }
    host->addSubview(view);
}

// A tool view keeps the size it gave itself.
void keepOwnSize(MASConstraintMaker& make, const std::shared_ptr<UIView>& view) {
    // Read before the constraints take over the layout. A frame such as 80 by 0 gives no size
    // constraint, because pinning it would fix the view at zero height.
    const CGSize size = view->frame().size;
    if (size.width > 0 && size.height > 0) make.size().equalTo(size);
}

}  // namespace

void QVTDocumentViewController::diceViewModelAttachDiceView(const std::shared_ptr<UIView>& dice) {
    auto d = delegate.lock();
    // isViewLoaded() stands before view() so that a request for the dice never loads the pane by
    // itself. With any of these missing the dice is dropped without a report.
    if (!d || !dice || !isViewLoaded() || !view()->superview() || !classroomTools_) return;
    auto host = d->roomTopLevelView();
    if (!host) return;
    addBelowResponder(host, dice, classroomTools_->responderView());
    // The range is in window coordinates, as paneFrameInWindow() returns it, and is set again on
    // each attach because the pane may have moved or changed size since the last one.
    if (auto range = paneFrameInWindow()) classroomTools_->setDiceMovingRange(*range);
    // A transform left on the view would be applied on top of the constrained position and shift
    // the dice off the courseware's centre.
    dice->setTransform(CGAffineTransformIdentity);
    auto courseware = coursewareView();
    // Must follow addBelowResponder: a constraint between the dice and the courseware needs both
    // in one view hierarchy.
    dice->mas_remakeConstraints([&](MASConstraintMaker& make) {
        keepOwnSize(make, dice);
        make.center().equalTo(courseware);
    });
}

void QVTDocumentViewController::responderViewModelAttachResponderView(const std::shared_ptr<UIView>& responder) {
    auto d = delegate.lock();
    if (!d || !responder || !isViewLoaded() || !view()->superview()) return;
    auto host = d->roomTopLevelView();
    if (!host) return;
    // Adding puts the race in front of the host's present subviews, even if it was already one of
    // them. Dice and timer attached later go in below it through addBelowResponder.
    host->addSubview(responder);
    auto courseware = coursewareView();
    // Remade: a second attach must not pile up another set of the same constraints.
    responder->mas_remakeConstraints([&](MASConstraintMaker& make) {
        keepOwnSize(make, responder);
        make.center().equalTo(courseware);
    });
}

void QVTDocumentViewController::timerViewModelAttachTimerView(const std::shared_ptr<UIView>& timer) {
    auto d = delegate.lock();
    if (!d || !timer || !isViewLoaded() || !view()->superview() || !classroomTools_) return;
    auto host = d->roomTopLevelView();
    if (!host) return;
    addBelowResponder(host, timer, classroomTools_->responderView());
    timer->setTransform(CGAffineTransformIdentity);
    const std::uint64_t type = roomType();
    // In these two room types the timer starts at the container's left edge, level with the top of
    // the courseware. In the others it is placed against the whole room instead.
    if (type == QVTHostRoomTypeSmallClass || type == QVTHostRoomTypeGroupedClass) {
        auto container = containerView();
        auto courseware = coursewareView();
        timer->mas_remakeConstraints([&](MASConstraintMaker& make) {
            keepOwnSize(make, timer);
            make.left().equalTo(container->mas_left());
            make.top().equalTo(courseware->mas_top());
        });
    } else {
        // Only the vertical origin of the timer's moving range is used: an origin.y of 64 puts the
        // timer's top 64 points below the host's top.
        const CGFloat top = classroomTools_->timerMovingRange().origin.y;
        timer->mas_remakeConstraints([&](MASConstraintMaker& make) {
            keepOwnSize(make, timer);
            // At the room's left edge, but inside the safe area: on a phone the edge lies under the notch.
            make.left().equalTo(host->mas_safeAreaLayoutGuideLeft());
            make.top().equalTo(host->mas_top()).offset(top);
        });
    }
}

// Picks one of three messages: this user won, nobody took part, or someone else won. The own id is
// compared first, so a win counts even when the name is blank. An unknown own id becomes the empty
// text and matches nobody; without that check, an empty userId would pass as a win.
void QVTDocumentViewController::responderViewModelResponderResult(const std::string& userId, const std::string& userName) {
    const std::string me = context_ && context_->currentUserInfo ? context_->currentUserInfo->uid.value_or("") : "";
    std::string message;
    if (!me.empty() && userId == me) {
        message = text("恭喜你抢答成功");
        // A non-empty own id can only have come from context_, so it is not tested again here.
        // Only the winner's own client reports the event, with no room id and type 0 if the class
        // info is missing.
        if (const auto& reporter = context_->services.reporter) {
            const auto& info = context_->classInfo;
            reporter->reportKeyEvent(QVTDataReportResponseder::initWithCourseId(
                                         info ? info->roomID : std::nullopt, info ? info->roomType : 0),
                                     nullptr, nullptr);
        }
    } else if (QVTLiveUIUtil::isBlankString(userName)) {
        // A blank name is what marks a race without a winner; the userId is not consulted for it.
        message = text("啊哦，无人参与抢答");
    } else {
        message = text("恭喜") + userName + text("抢答成功");
    }
    if (!QVTLiveUIUtil::isBlankString(message)) toast(message);
}

// The delegate supplies the view that carries the toast, so the message is dropped once the
// delegate is gone, and also when the context has no util service.
void QVTDocumentViewController::toast(const std::string& message) {
    auto d = delegate.lock();
    if (!d) return;
    if (const auto& util = context_ ? context_->services.util : nullptr) util->showToastWithText(message, d->roomToastView());
}

}  // namespace qvt
