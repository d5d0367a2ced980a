/*
 * Works out the chat panel's next state from the one passed in. The closing events other than the
 * chat button share one helper and differ in whether they deselect the button.
 */
#include "LiveUI/Shell/Model/QVTFloatingChatPanel.h"

namespace qvt {

namespace {

QVTFloatingChatPanel::Effects hiding(QVTFloatingChatPanel::State now, bool deselect) {
    QVTFloatingChatPanel::Effects e{now};
    // A closed pane gives no line and keeps its selection, even with deselect set.
    if (!now.shown) return e;
    e.state.shown = false;
    if (deselect) e.state.selected = false;
    e.line = "chat: hidden";
    return e;
}

}  // namespace

QVTFloatingChatPanel::Effects QVTFloatingChatPanel::buttonTapped(State now) {
    Effects e{now, true, true, ""};
    e.state.selected = !now.selected;
    e.state.shown = !now.shown;
    e.state.unread = 0;
    e.line = e.state.shown ? "chat: shown" : "chat: hidden";
    return e;
}

QVTFloatingChatPanel::Effects QVTFloatingChatPanel::closeTapped(State now) {
    auto e = hiding(now, true);
    // The helper returns early for a closed pane, so the selection is cleared here for that case
    // too.
    e.state.selected = false;
    return e;
}

QVTFloatingChatPanel::Effects QVTFloatingChatPanel::tappedOutside(State now) { return hiding(now, true); }

QVTFloatingChatPanel::Effects QVTFloatingChatPanel::roomHides(State now) { return hiding(now, false); }

QVTFloatingChatPanel::Effects QVTFloatingChatPanel::pageCoversRoom(State now) { return hiding(now, true); }

QVTFloatingChatPanel::Effects QVTFloatingChatPanel::messagesArrived(State now, std::uint64_t count) {
    Effects e{now};
    if (!now.shown) e.state.unread += static_cast<std::int64_t>(count);
    return e;
}

}  // namespace qvt
