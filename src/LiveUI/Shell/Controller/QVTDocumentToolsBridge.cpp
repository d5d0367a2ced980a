/*
 * Connects the courseware pane with the dice, responder and timer view models. Commands from the
 * pane enter through onToolMessage() and go to the view model for their api name; views and the
 * responder's result come back through the delegate callbacks, which hand them to the pane if it
 * still exists. The three view model getters create on first use and set this object as delegate,
 * so code that only closes or looks tests the stored pointer instead.
 */
#include "LiveUI/Shell/Controller/QVTDocumentToolsBridge.h"

#include "LiveUI/Courseware/QVTDocumentViewController.h"
#include "LiveUI/Tools/Timer/QVTTimerView.h"

namespace qvt {

// A null context is replaced by a fresh one, so the view models get a non-null pointer. Delegates
// cannot be set here: shared_from_this() needs an owning shared_ptr, which does not exist during
// construction.
QVTDocumentToolsBridge::QVTDocumentToolsBridge(QVTClassRoomContextPtr context, std::weak_ptr<QVTDocumentViewController> pane)
    : context_(context ? std::move(context) : std::make_shared<QVTClassRoomContext>()), pane_(std::move(pane)) {}

QVTDocumentToolsBridge::~QVTDocumentToolsBridge() {
    // The race's own timers must not outlive the room.
    if (responder_) responder_->close();
}

const std::shared_ptr<QVTDiceViewModel>& QVTDocumentToolsBridge::diceToolViewModel() {
    if (!dice_) {
        dice_ = QVTDiceViewModel::make(context_);
        dice_->delegate = std::static_pointer_cast<QVTDiceViewModelDelegate>(shared_from_this());
    }
    return dice_;
}

const std::shared_ptr<QVTResponderViewModel>& QVTDocumentToolsBridge::responderViewModel() {
    if (!responder_) {
        auto pane = pane_.lock();
        // The live room is read once, when the responder is made; without a pane it is null.
        responder_ = std::make_shared<QVTResponderViewModel>(context_, pane ? pane->liveRoom() : nullptr);
        responder_->delegate = std::static_pointer_cast<QVTResponderViewModelDelegate>(shared_from_this());
    }
    return responder_;
}

const std::shared_ptr<QVTTimerViewModel>& QVTDocumentToolsBridge::timerViewModel() {
    if (!timer_) {
        timer_ = std::make_shared<QVTTimerViewModel>(context_);
        timer_->delegate = std::static_pointer_cast<QVTTimerToolViewModelDelegate>(shared_from_this());
        auto pane = pane_.lock();
        // With no pane, or no frame for it yet, the timer view keeps its own moving range.
        if (auto range = pane ? pane->paneFrameInWindow() : std::nullopt) timer_->timerView()->setMovingRange(*range);
    }
    return timer_;
}

void QVTDocumentToolsBridge::onToolMessage(std::string_view api, const boost::json::object& command) {
    // Names match exactly; an unknown api is ignored and creates no tool.
    if (api == "dice") diceToolViewModel()->onToolMessage(command);
    else if (api == "responder") responderViewModel()->onToolMessage(command);
    else if (api == "timer") timerViewModel()->onToolMessage(command);
}

// The view models are closed but kept, so a later command reuses them.
void QVTDocumentToolsBridge::closeTools() {
    if (timer_) timer_->close();
    closeDice();
    if (responder_) responder_->close();
}

// A dice never shown has nothing to close (closing reloads its page).
void QVTDocumentToolsBridge::closeDice() {
    if (dice_ && dice_->diceView() && dice_->diceView()->superview()) dice_->close();
}

// Unlike diceView() and timerView(), which return null for a tool not yet made, this creates the
// responder.
std::shared_ptr<UIView> QVTDocumentToolsBridge::responderView() { return responderViewModel()->responderView(); }

std::shared_ptr<UIView> QVTDocumentToolsBridge::diceView() { return dice_ ? dice_->diceView() : nullptr; }

std::shared_ptr<UIView> QVTDocumentToolsBridge::timerView() { return timer_ ? timer_->timerView() : nullptr; }

void QVTDocumentToolsBridge::setDiceMovingRange(CGRect range) {
    if (const auto& view = diceToolViewModel()->diceView()) view->setMovingRange(range);
}

void QVTDocumentToolsBridge::setTimerMovingRange(CGRect range) { timerViewModel()->timerView()->setMovingRange(range); }

CGRect QVTDocumentToolsBridge::timerMovingRange() { return timerViewModel()->timerView()->movingRange(); }

void QVTDocumentToolsBridge::diceViewModelAttachDiceView(QVTDiceViewModel&, const std::shared_ptr<QVTDiceView>& view) {
    // A view that arrives after the pane has gone is dropped.
    if (auto pane = pane_.lock()) pane->diceViewModelAttachDiceView(view);
}

void QVTDocumentToolsBridge::responderViewModelAttachResponderView(QVTResponderViewModel&,
                                                                   const std::shared_ptr<QVTSCResponderView>& view) {
    if (auto pane = pane_.lock()) pane->responderViewModelAttachResponderView(view);
}

void QVTDocumentToolsBridge::timerViewModelAttachTimerView(QVTTimerViewModel&, const std::shared_ptr<QVTTimerView>& view) {
    if (auto pane = pane_.lock()) pane->timerViewModelAttachTimerView(view);
}

void QVTDocumentToolsBridge::responderViewModelResponderResult(QVTResponderViewModel&, const std::string& userId,
                                                               const std::string& userName) {
    if (auto pane = pane_.lock()) pane->responderViewModelResponderResult(userId, userName);
}

}  // namespace qvt
