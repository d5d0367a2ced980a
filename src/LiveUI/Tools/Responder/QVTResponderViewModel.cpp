/*
 * Runs a race to answer, from the teacher's "start" to its end. A start shows the button, counts
 * down from 3 and arms a time-out; a tap sends the answer to the teacher and locks the button. A
 * result, a close message, the host's close() or the time-out all end in closeResponderView(),
 * which clears the view and the race id together. Scheduled steps hold weak pointers, and both
 * classes use shared_from_this(), so each must be owned by a shared_ptr before it is started.
 */
#include "LiveUI/Tools/Responder/QVTResponderViewModel.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/MessageViewModel/QVTMessageVM.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIColor.h"

#include <boost/json/serialize.hpp>

namespace qvt {

// ---------------------------------------------------------------------------------------------------
// The button view

QVTSCResponderView::QVTSCResponderView(QVTClassRoomContextPtr context)
    : context_(context ? std::move(context) : std::make_shared<QVTClassRoomContext>()) {
    setFrame({{0, 0}, {kSide, kSide}});
    // Clipping makes the content follow the corner radius of half the side, which turns the square
    // into a circle during the countdown.
    setClipsToBounds(true);
    responderButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    responderButton_->setTitleColor(UIColor::whiteColor(), UIControlStateDisabled);
    addSubview(responderButton_);
}

QVTSCResponderView::~QVTSCResponderView() { cancelSteps(); }

void QVTSCResponderView::layoutSubviews() { responderButton_->setFrame(bounds()); }

// Ids of steps that have already run stay in steps_ until this call, as the steps do not remove
// themselves.
void QVTSCResponderView::cancelSteps() {
    const auto& clock = context_->services.clock;
    for (auto id : steps_) clock->cancel(id);
    steps_.clear();
}

void QVTSCResponderView::after(TimeInterval delay, std::function<void(QVTSCResponderView&)> step) {
    const auto& clock = context_->services.clock;
    const auto& main = context_->services.mainExecutor;
    // The weak pointer lets the view go while a step is pending; the step then does nothing.
    std::weak_ptr<QVTSCResponderView> weak = std::static_pointer_cast<QVTSCResponderView>(shared_from_this());
    steps_.push_back(clock->schedule(clock->now() + delay, main, [weak, step = std::move(step)] {
        if (auto self = weak.lock()) step(*self);
    }));
}

// Shows "3" at once, "2" after 1 s and "1" after 2 s, then opens the button after 3 s. The digits
// are titles of the disabled state, as the button stays disabled until then.
void QVTSCResponderView::startResponderAnimation() {
    // A restart replaces the countdown under way: its later steps would open the button too early.
    cancelSteps();
    responderButton_->titleLabel()->setFont(UIFont::systemFontOfSize(55));
    responderButton_->setTitle("3", UIControlStateDisabled);
    responderButton_->setImage(nullptr, UIControlStateDisabled);
    responderButton_->setImage(nullptr, UIControlStateNormal);
    setBackgroundColor(UIColor::colorWithHex(0xCCCCCC));
    layer()->setCornerRadius(kSide / 2);
    // A start during a running race reuses this view. Adding the target again would make one tap
    // report several times.
    if (!wired_) {
        wired_ = true;
        std::weak_ptr<QVTSCResponderView> weak = std::static_pointer_cast<QVTSCResponderView>(shared_from_this());
        responderButton_->addTarget(
            [weak](UIControl&) {
                if (auto self = weak.lock()) self->responderButtonClicked();
            },
            UIControlEventTouchUpInside);
    }
    responderButton_->setEnabled(false);
    after(1, [](QVTSCResponderView& v) { v.responderButton_->setTitle("2", UIControlStateDisabled); });
    after(2, [](QVTSCResponderView& v) { v.responderButton_->setTitle("1", UIControlStateDisabled); });
    after(3, [](QVTSCResponderView& v) {
        v.setBackgroundColor(UIColor::clearColor());
        v.responderButton_->setImage(UIImage::imageNamed("responder_answer", ImageBundle::framework()), UIControlStateNormal);
        v.responderButton_->setEnabled(true);
    });
}

void QVTSCResponderView::responderButtonClicked() {
    // The button is disabled before the delegate hears of the tap, so a countdown yields one
    // answer at most.
    if (!responderButton_->isEnabled()) return;
    responderButton_->setImage(UIImage::imageNamed("responder_answer_unclick", ImageBundle::framework()),
                               UIControlStateDisabled);
    responderButton_->setTitle(std::nullopt, UIControlStateDisabled);
    responderButton_->setEnabled(false);
    // The delegate may close the race and drop its pointer to this view, so the view holds itself
    // until the call returns.
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) d->responderButtonClickedWithResponderView(*this);
}

// ---------------------------------------------------------------------------------------------------
// The view model

QVTResponderViewModel::QVTResponderViewModel(QVTClassRoomContextPtr context, std::weak_ptr<QVTLiveRoom> liveRoom)
    : QVTToolViewModel(std::move(context)), liveRoom_(std::move(liveRoom)) {}

QVTResponderViewModel::~QVTResponderViewModel() { cancelTimeout(); }

std::optional<std::string> QVTResponderViewModel::answerMessage(const std::string& raceId, const std::string& userId,
                                                                const std::string& userName, const std::string& roomId) {
    // An answer with any part missing is not built; the caller gets none and logs a warning
    // instead of sending.
    if (raceId.empty() || userId.empty() || userName.empty() || roomId.empty()) return std::nullopt;
    boost::json::object command{{"cmd", "answer"}, {"id", raceId}, {"userid", userId}, {"username", userName},
                                {"roomid", roomId}};
    boost::json::object message{{"api", "responder"}, {"version", "1.0"}, {"command", std::move(command)}};
    return boost::json::serialize(message);
}

void QVTResponderViewModel::onToolMessage(const boost::json::object& command) {
    QVTToolViewModel::onToolMessage(command);
    // A missing or non-text "cmd" gives none, which equals no command name, so the message is
    // ignored.
    const auto cmd = stringField(command, "cmd");
    if (cmd == "start") start(command);
    else if (cmd == "result") result(command);
    else if (cmd == "close") closeResponderView();
}

void QVTResponderViewModel::close() {
    QVTToolViewModel::close();
    closeResponderView();
}

void QVTResponderViewModel::cancelTimeout() {
    if (timeout_) clock()->cancel(*timeout_);
    timeout_.reset();
}

void QVTResponderViewModel::start(const boost::json::object& command) {
    responderID_ = stringField(command, "id");
    if (!responderID_) {
        // A numeric id is still the race's id.
        if (auto n = integerField(command, "id")) responderID_ = std::to_string(*n);
    }
    // The view is kept while a race is on, so a second start restarts the same card; after a close
    // a new one is made.
    if (!responderView_) {
        responderView_ = std::make_shared<QVTSCResponderView>(context_);
        responderView_->delegate = std::static_pointer_cast<QVTSCResponderViewDelegate>(shared_from_this());
    }
    // The earlier race's time-out would otherwise close the new race.
    cancelTimeout();
    if (auto d = delegate.lock()) d->responderViewModelAttachResponderView(*this, responderView_);
    responderView_->startResponderAnimation();
    const std::int64_t seconds = integerField(command, "timeout").value_or(0);
    // Without a usable time-out the race still runs, and stays open until a result or a close ends
    // it.
    if (seconds < 1) {
        warn("QVTResponderViewModel timeout error");
        return;
    }
    std::weak_ptr<QVTResponderViewModel> weak = shared_from_this();
    auto c = clock();
    // The time runs from the start message and so includes the countdown: a timeout of 10 leaves
    // about 7 s in which the button can be tapped.
    timeout_ = c->schedule(c->now() + static_cast<TimeInterval>(seconds), mainExecutor(), [weak] {
        if (auto self = weak.lock()) {
            // This id has fired, so it is forgotten before the closing below tries to cancel it.
            self->timeout_.reset();
            self->responderTimeout();
        }
    });
}

// Sends the answer to the teacher alone. The delegate is told of the tap at the end whether or not
// an answer went out.
void QVTResponderViewModel::responderButtonClickedWithResponderView(QVTSCResponderView& view) {
    auto room = liveRoom_.lock();
    if (!responderID_) {
        warn("QVTResponderViewModel no responder id");
    } else if (room) {
        const auto& teacher = room->info().teacher();
        auto answer = answerMessage(*responderID_, room->user().uid(), room->user().name(), room->info().roomID());
        if (!answer || !teacher || teacher->uid().empty()) warn("QVTResponderViewModel answer misses user, room or teacher");
        else if (const auto& messages = room->messageVM()) messages->sendMessage(*answer, {teacher->uid()});
    }
    if (auto d = delegate.lock()) d->responderViewModelResponderButtonClicked(*this, view);
}

void QVTResponderViewModel::responderTimeout() {
    // The delegate hears of the time-out first, while the view still exists.
    if (auto d = delegate.lock()) d->responderViewModelResponderTimeOut(*this, responderView_.get());
    closeResponderView();
}

void QVTResponderViewModel::result(const boost::json::object& command) {
    const auto* id = command.if_contains("winuserid");
    const auto* name = command.if_contains("winusername");
    // A malformed result is logged and leaves the race open. Empty texts do pass, and the delegate
    // decides what they mean.
    if (!id || !name) {
        warn("QVTResponderViewModel result without winner");
        return;
    }
    if (!id->is_string() || !name->is_string()) {
        warn("QVTResponderViewModel result with values that are not texts");
        return;
    }
    if (auto d = delegate.lock())
        d->responderViewModelResponderResult(*this, std::string(id->get_string()), std::string(name->get_string()));
    closeResponderView();
}

void QVTResponderViewModel::closeResponderView() {
    // The race is over: its time-out would only close it again.
    cancelTimeout();
    // With neither view nor id there is nothing to close, so repeated closes do not tell the
    // delegate again.
    if (!responderView_ && !responderID_) return;
    // The delegate is told before the view and id are cleared, so it can still find the view in
    // place.
    if (auto d = delegate.lock()) d->responderCloseWithResponderViewModel(*this);
    if (responderView_) responderView_->removeFromSuperview();
    responderView_.reset();
    responderID_.reset();
}

}  // namespace qvt
