// The floating chat panel's rules applied to a room's views, for the families that float the chat
// over the room, and the chat pane's close and message reports for every room.

#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"

#include <algorithm>

#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/UIButton.h"

namespace qvt {

QVTLiveRoomViewController::ChatPanelViews QVTLiveRoomViewController::chatPanelViews() {
    auto chat = chatViewController();
    return {chat ? chat->view() : nullptr, chatShadowView(), topLevelView(), chatButton()};
}

QVTFloatingChatPanel::State QVTLiveRoomViewController::chatPanelState() {
    QVTFloatingChatPanel::State s;
    // Without making the pane or the button: a room that has not made them shows no panel.
    s.shown = chatViewController_ && chatViewController_->isViewLoaded() && !chatViewController_->view()->isHidden();
    const auto views = chatViewController_ ? chatPanelViews() : ChatPanelViews{};
    s.selected = views.button ? views.button->isSelected() : (chatButton_ && chatButton_->isSelected());
    s.unread = chatUnreadNum;
    return s;
}

void QVTLiveRoomViewController::quizCoversRoom() {
    applyChatPanel(QVTFloatingChatPanel::pageCoversRoom(chatPanelState()));
    keepToastOverQuiz();
    keepChromeClearOfQuiz();
}

std::vector<std::shared_ptr<UIView>> QVTLiveRoomViewController::chromeUnderQuiz() {
    return {chatButton_, fullscreenButton_, chatUnreadNumLbl_, drawToolView_};
}

void QVTLiveRoomViewController::keepChromeClearOfQuiz() {
    auto quiz = documentViewController_ ? documentViewController_->answerView() : nullptr;
    const bool up = quiz && quiz->superview() && !quiz->isHidden();
    const CGRect over = up ? quiz->convertRectToView(quiz->bounds(), nullptr) : CGRectZero;
    auto& hidden = chromeHiddenByQuiz_;
    const auto held = [&](const UIView* v) {
        return std::find_if(hidden.begin(), hidden.end(), [v](const auto& e) { return e.first.lock().get() == v; });
    };
    std::vector<UIView*> listed;
    for (const auto& v : chromeUnderQuiz()) {
        if (!v) continue;
        listed.push_back(v.get());
        const CGRect at = v->convertRectToView(v->bounds(), nullptr);
        const bool under = up && v->superview() && !at.intersection(over).isEmpty();
        const auto it = held(v.get());
        if (under && it == hidden.end()) {
            hidden.emplace_back(v, v->alpha());
            v->setAlpha(0);
        } else if (!under && it != hidden.end()) {
            v->setAlpha(it->second);
            hidden.erase(it);
        }
    }
    // A view the family no longer names (a preview let go) is given back as it was.
    std::erase_if(hidden, [&](const auto& e) {
        auto v = e.first.lock();
        if (!v) return true;
        if (std::find(listed.begin(), listed.end(), v.get()) != listed.end()) return false;
        v->setAlpha(e.second);
        return true;
    });
}

void QVTLiveRoomViewController::applyChatPanel(const QVTFloatingChatPanel::Effects& effects) {
    const auto views = chatPanelViews();
    const bool wasShown = views.pane && !views.pane->isHidden();
    if (effects.toFront && views.container) {
        if (views.shadow) views.container->bringSubviewToFront(views.shadow.get());
        if (views.pane) views.container->bringSubviewToFront(views.pane.get());
        // A toast up in the same layer stays readable in front of the pane.
        const auto& util = services().util;
        if (auto hud = util ? util->currentToast() : nullptr; hud && hud->superview() == views.container)
            views.container->bringSubviewToFront(hud.get());
    }
    if (views.pane) views.pane->setHidden(!effects.state.shown);
    if (views.shadow) views.shadow->setHidden(!effects.state.shown);
    if (views.button) views.button->setSelected(effects.state.selected);
    if (effects.toFront || effects.state.unread != chatUnreadNum) {
        chatUnreadNum = effects.state.unread;
        refreshChatBadge();
    }
    if (effects.state.shown && !wasShown && views.pane && views.shadow) {
        QVTLiveUIUtil::addShadowView(views.shadow, views.pane);
        views.shadow->layer()->setShadowColor(UIColor::colorWithHex(QVTFloatingChatPanel::kShadowColor));
    }
    if (effects.scrollToBottom && chatViewController_) chatViewController_->chatTableViewTool()->scrollTableViewToBottom();
    if (!effects.line.empty()) reportScreenEvent(effects.line);
}

void QVTLiveRoomViewController::chatViewControllerReceiveNewMessagesCount(QVTChatViewController&, std::uint64_t count) {
    applyChatPanel(QVTFloatingChatPanel::messagesArrived(chatPanelState(), count));
}

void QVTLiveRoomViewController::chatViewControllercloseButtonClicked(QVTChatViewController&) {
    applyChatPanel(QVTFloatingChatPanel::closeTapped(chatPanelState()));
}

}  // namespace qvt
