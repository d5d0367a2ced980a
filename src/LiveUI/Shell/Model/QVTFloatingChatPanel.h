#pragma once

// The floating chat panel that the small class, the grouped class and the one-to-one room share: the
// chat pane with its shadow over the room, opened and closed by the chat button, closed by its own
// close button and by a tap elsewhere in the room, and the unread count that others' messages raise
// while it is closed. Each event takes what the screen shows now and answers what it shows next; the
// screen applies it to its own views. No state of its own.

#include <cstdint>
#include <string>

namespace qvt {

class QVTFloatingChatPanel {
public:
    // The colour of the drop shadow under the open pane.
    static constexpr std::uint32_t kShadowColor = 0x262936;

    struct State {
        bool shown = false;       // the pane and its shadow
        bool selected = false;    // the chat button
        std::int64_t unread = 0;  // the badge's count
        friend bool operator==(const State&, const State&) = default;
    };
    struct Effects {
        State state;                  // what the screen shows afterwards
        bool toFront = false;         // the shadow, then the pane, to the front of the room
        bool scrollToBottom = false;  // the chat list to its newest line
        std::string line{};           // the screen's line ("" for none)
        friend bool operator==(const Effects&, const Effects&) = default;
    };

    // The chat button: its selection and the pane flip; the count is read.
    static Effects buttonTapped(State now);
    // The pane's close button.
    static Effects closeTapped(State now);
    // A tap on the room outside the pane (inside it changes nothing).
    static Effects tappedOutside(State now);
    // The room puts the pane away for itself (the courseware in full screen); the button keeps its
    // selection.
    static Effects roomHides(State now);
    // A page laid over the room (the quiz window): the pane goes as for a tap outside, so no edge of
    // it stays beside the page.
    static Effects pageCoversRoom(State now);
    // Others' messages: they count only while the pane is closed.
    static Effects messagesArrived(State now, std::uint64_t count);
};

}  // namespace qvt
