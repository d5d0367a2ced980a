#pragma once

// The chat pane's own rules, apart from its views: the two unread bars of the list (the top one for
// what came while the pane was closed, the bottom one for what came while the student reads older
// lines) and the ban of the input (the teacher's ban of the student, or the automatic mute-all once
// the class has more people online than its limit). Each event answers what the pane does; the pane
// applies it to its list, bars and input. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

namespace qvt {

class QVTChatUnreadState {
public:
    // More than this many lines while closed show the top bar.
    static constexpr std::uint64_t kTopBarAfter = 10;

    struct Effects {
        bool markNew = false;         // a "new messages" row before the lines
        bool scrollToBottom = false;  // the list to its newest line
        std::optional<std::uint64_t> topBar{}, bottomBar{};  // shown with this count
        bool hideTop = false, hideBottom = false;
        bool resetUnreadIndex = false;     // the list forgets where the unread lines began
        bool scrollToUnreadIndex = false;  // the list goes to where they begin
        friend bool operator==(const Effects&, const Effects&) = default;
    };

    // Others' lines arrived: `shown` the pane is on screen, `reading` the student has scrolled up.
    Effects othersArrived(std::uint64_t count, bool shown, bool reading);
    // The pane was closed: both counts and bars go.
    Effects paneClosed();
    // With the pane on screen: the "new messages" row came into view, the list reached its bottom or top.
    Effects newMarkSeen(bool shown);
    Effects scrolledToBottom(bool shown);
    Effects scrolledToTop(bool shown);
    // A bar was tapped: it goes, the list goes to the first unread line.
    Effects barTapped(bool top);

    std::uint64_t shownCount() const { return shown_; }
    std::uint64_t hiddenCount() const { return hidden_; }

private:
    std::uint64_t shown_ = 0;   // read while scrolled up, on the bottom bar
    std::uint64_t hidden_ = 0;  // came while closed, on the top bar
};

class QVTChatBanState {
public:
    struct Effects {
        bool changed = false;   // nothing else holds when false
        bool banned = false;    // the input muted (the teacher's ban or the mute-all)
        std::string tipKey{};   // the list's tip, a text key
        bool scrollToBottom = false;
        std::string line{};     // the pane's line
        friend bool operator==(const Effects&, const Effects&) = default;
    };

    // The teacher's ban of the student, alone or as part of a ban of everyone (`all`).
    Effects teacherBanned(bool banned, bool all = false);
    // The class's online count against its limit (0 or below: no automatic mute).
    Effects onlineCount(std::uint64_t count, std::int64_t limit);

    bool isBanned() const { return teacher_ || all_; }
    bool isTeacherBanned() const { return teacher_; }
    bool isOpenAllBanned() const { return all_; }
    bool isMoreThanOnlineCountBanned() const { return overLimit_; }
    // What a focus of the muted input says.
    std::string mutedToastKey() const;

private:
    bool teacher_ = false;
    bool all_ = false;
    bool overLimit_ = false;
};

}  // namespace qvt
