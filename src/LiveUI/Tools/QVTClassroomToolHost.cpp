/*
 * Routes each tool message to the timer, dice or responder view model and lays the card that comes
 * back over the courseware. The view models are made on first use with this host as their
 * delegate; they hand their views to the attach methods, which ask the place callbacks afresh each
 * time. The responder's card is kept above the other two. The getters and start() use
 * shared_from_this(), so a shared_ptr must already own the host when they run.
 */
#include "LiveUI/Tools/QVTClassroomToolHost.h"

#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace qvt {

namespace {

constexpr const char* kMessageServiceNotification = "MessageServiceNotification";

// An empty string counts as blank too, since the search finds nothing in it; a line break does
// not.
bool isBlank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

// A null context is replaced by an empty one, so the methods can read context_ without checking
// it.
QVTClassroomToolHost::QVTClassroomToolHost(QVTClassRoomContextPtr context, Place place)
    : context_(context ? std::move(context) : std::make_shared<QVTClassRoomContext>()), place_(std::move(place)) {}

// Listening ends first, so no message can reach a host that is being torn down. The responder
// reaches its delegate through a weak pointer that no longer locks here, so close() removes the
// card without calling back.
QVTClassroomToolHost::~QVTClassroomToolHost() {
    observation_.dispose();
    if (responder_) responder_->close();
}

void QVTClassroomToolHost::start(const std::shared_ptr<void>& sender) {
    // A second start() replaces the earlier observation, so a message is not handled twice.
    observation_.dispose();
    const auto& center = context_->services.notificationCenter;
    if (!center) return;
    observation_ = center->addObserver(
        shared_from_this(), std::string(kMessageServiceNotification),
        [](QVTClassroomToolHost& host, const Notification& n) { host.handleMessage(n.userInfo); }, sender);
}

void QVTClassroomToolHost::handleMessage(const boost::json::object& message) {
    const auto* api = message.if_contains("api");
    const auto* command = message.if_contains("command");
    // Both fields are checked before a getter runs, because the getters create the tool: a
    // malformed message makes nothing. An unknown api name is ignored.
    if (!api || !api->is_string() || !command || !command->is_object()) return;
    const auto& name = api->get_string();
    if (name == "timer") timerViewModel()->onToolMessage(command->get_object());
    else if (name == "dice") diceViewModel()->onToolMessage(command->get_object());
    else if (name == "responder") responderViewModel()->onToolMessage(command->get_object());
}

// The view models themselves are kept, so the has...() answers do not change and the next message
// reuses them. The dice is closed only while its view is on screen.
void QVTClassroomToolHost::clearTools() {
    if (responder_) responder_->close();
    if (timer_) timer_->close();
    if (dice_ && dice_->diceView()->superview()) dice_->close();
}

const std::shared_ptr<QVTTimerViewModel>& QVTClassroomToolHost::timerViewModel() {
    if (!timer_) {
        timer_ = std::make_shared<QVTTimerViewModel>(context_);
        timer_->delegate = std::static_pointer_cast<QVTTimerToolViewModelDelegate>(shared_from_this());
        if (place_.coursewareFrame) timer_->timerView()->setMovingRange(place_.coursewareFrame());
    }
    return timer_;
}

const std::shared_ptr<QVTDiceViewModel>& QVTClassroomToolHost::diceViewModel() {
    if (!dice_) {
        dice_ = QVTDiceViewModel::make(context_);
        dice_->delegate = std::static_pointer_cast<QVTDiceViewModelDelegate>(shared_from_this());
    }
    return dice_;
}

// The room is handed over at creation, so setLiveRoom() has to come before the first use; a later
// room does not reach a responder already made.
const std::shared_ptr<QVTResponderViewModel>& QVTClassroomToolHost::responderViewModel() {
    if (!responder_) {
        responder_ = std::make_shared<QVTResponderViewModel>(context_, liveRoom_);
        responder_->delegate = std::static_pointer_cast<QVTResponderViewModelDelegate>(shared_from_this());
    }
    return responder_;
}

void QVTClassroomToolHost::addBelowResponder(const std::shared_ptr<UIView>& top, const std::shared_ptr<UIView>& view) {
    const auto& race = responder_ ? responder_->responderView() : nullptr;
    // The order matters only when the race button lies on this same view: a card added plainly
    // would cover it and take its taps.
    if (race && race->superviewPtr() == top.get()) top->insertSubviewBelow(view, race.get());
    else top->addSubview(view);
}

void QVTClassroomToolHost::timerViewModelAttachTimerView(QVTTimerViewModel&, const std::shared_ptr<QVTTimerView>& view) {
    auto top = place_.topLevelView ? place_.topLevelView() : nullptr;
    if (!top) return;
    const CGRect range = place_.coursewareFrame ? place_.coursewareFrame() : top->bounds();
    view->setMovingRange(range);
    addBelowResponder(top, view);
    // The frame includes the transform, so the transform is reset before the size is read and the
    // card is put at the range's top left corner.
    view->setTransform(CGAffineTransformIdentity);
    const CGSize size = view->frame().size;
    view->setFrame({{range.minX(), range.minY()}, size});
}

void QVTClassroomToolHost::diceViewModelAttachDiceView(QVTDiceViewModel&, const std::shared_ptr<QVTDiceView>& view) {
    auto top = place_.topLevelView ? place_.topLevelView() : nullptr;
    if (!top) return;
    const CGRect range = place_.coursewareFrame ? place_.coursewareFrame() : top->bounds();
    addBelowResponder(top, view);
    view->setMovingRange(range);
    view->setTransform(CGAffineTransformIdentity);
    const CGSize size = view->frame().size;
    // Centres the card: in a range from x 100 to 900, a card 200 wide starts at 500 - 100 = 400.
    view->setFrame({{range.midX() - size.width / 2, range.midY() - size.height / 2}, size});
}

void QVTClassroomToolHost::responderViewModelAttachResponderView(QVTResponderViewModel&,
                                                                 const std::shared_ptr<QVTSCResponderView>& view) {
    auto top = place_.topLevelView ? place_.topLevelView() : nullptr;
    if (!top) return;
    const CGRect range = place_.coursewareFrame ? place_.coursewareFrame() : top->bounds();
    // A restarted race attaches the same view again, which then only needs to come to the front.
    if (view->superviewPtr() != top.get()) top->addSubview(view);
    else top->bringSubviewToFront(view.get());
    const CGSize size = view->frame().size;
    view->setFrame({{range.midX() - size.width / 2, range.midY() - size.height / 2}, size});
}

void QVTClassroomToolHost::responderViewModelResponderResult(QVTResponderViewModel&, const std::string& userId,
                                                             const std::string& userName) {
    const auto& manager = context_->services.roomManager;
    const std::string me = context_->currentUserInfo ? context_->currentUserInfo->uid.value_or("") : std::string();
    std::string text;
    // The user's own win is tested before the blank name, so it is congratulated even without a
    // name. An empty own id is ruled out first; otherwise a result with an empty winner id would
    // look like this user's win.
    if (!me.empty() && userId == me) text = manager ? manager->getLanguageForKey("恭喜你抢答成功") : "恭喜你抢答成功";
    else if (isBlank(userName)) text = "啊哦，无人参与抢答";
    else text = "恭喜" + userName + "抢答成功";
    auto top = place_.topLevelView ? place_.topLevelView() : nullptr;
    if (const auto& util = context_->services.util; util && top) util->showToastWithText(text, top);
}

}  // namespace qvt
