// The shared floating chat panel as a table: what the room shows now and an event in, what it shows
// next, the front, scroll and screen line out.

#include "LiveUI/Shell/Model/QVTFloatingChatPanel.h"

#include <gtest/gtest.h>

#include <functional>

namespace qvt {
namespace {

using Panel = QVTFloatingChatPanel;
using State = Panel::State;

// Feeds one event and one starting state at a time to the panel's static functions and compares
// the effects they return. The new state comes back in the result, so no row depends on the one
// before it.
TEST(FloatingChatPanelTest, EventsInEffectsOut) {
    // The three values are whether the pane is shown, whether its button is selected, and the
    // unread count.
    const State closed{false, false, 0}, closedWithUnread{false, false, 5}, open{true, true, 0};
    // A tap outside or the full screen left the button selected over a closed pane.
    const State closedSelected{false, true, 2};
    struct Case {
        const char* name;
        State now;
        std::function<Panel::Effects(State)> event;
        Panel::Effects effects;
    };
    const auto button = [](State s) { return Panel::buttonTapped(s); };
    const auto close = [](State s) { return Panel::closeTapped(s); };
    const auto outside = [](State s) { return Panel::tappedOutside(s); };
    const auto roomHides = [](State s) { return Panel::roomHides(s); };
    const auto page = [](State s) { return Panel::pageCoversRoom(s); };
    // Binds the number of new messages so that this event fits the same one-argument form as the
    // others. messages(3) on a count of 5 gives 8.
    const auto messages = [](std::uint64_t n) { return [n](State s) { return Panel::messagesArrived(s, n); }; };
    // The button flips the shown and selected flags separately, so false and true become true and
    // false. It asks for front and scroll even when closing, which the close button does not. Rows
    // that give only a state expect default values for the other effects.
    const Case cases[] = {
        {"the button opens, reads the count, brings the pane up at its newest line", closedWithUnread, button,
         {{true, true, 0}, true, true, "chat: shown"}},
        {"the button closes", open, button, {{false, false, 0}, true, true, "chat: hidden"}},
        {"the button over a closed pane that kept the selection opens it and deselects", closedSelected, button,
         {{true, false, 0}, true, true, "chat: shown"}},
        {"the close button closes and deselects", open, close, {{false, false, 0}, false, false, "chat: hidden"}},
        {"the close button of a closed pane deselects only", closedSelected, close, {{false, false, 2}}},
        {"a tap outside closes and deselects", open, outside, {{false, false, 0}, false, false, "chat: hidden"}},
        {"a tap outside a closed pane changes nothing", closedSelected, outside, {closedSelected}},
        {"the room hides the pane; the button keeps its selection", open, roomHides,
         {{false, true, 0}, false, false, "chat: hidden"}},
        {"the room hiding a closed pane changes nothing", closed, roomHides, {closed}},
        {"a page over the room closes and deselects", open, page, {{false, false, 0}, false, false, "chat: hidden"}},
        {"a page over the room keeps the count of a closed pane", closedWithUnread, page, {closedWithUnread}},
        {"messages while closed count", closedWithUnread, messages(3), {{false, false, 8}}},
        {"messages while closed under a selected button count", closedSelected, messages(1), {{false, true, 3}}},
        {"messages while open are read as they come", open, messages(4), {open}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = c.event(c.now);
        // The parts are compared one by one so that a failure names the one that differs.
        EXPECT_EQ(e.state, c.effects.state);
        EXPECT_EQ(e.toFront, c.effects.toFront);
        EXPECT_EQ(e.scrollToBottom, c.effects.scrollToBottom);
        EXPECT_EQ(e.line, c.effects.line);
    }
}

}  // namespace
}  // namespace qvt
