// The chat pane's unread bars and ban state as tables of events in and effects out, without a pane.

#include "LiveUI/Chat/Model/QVTChatPaneState.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qvt {
namespace {

using Unread = QVTChatUnreadState;
using UnreadEffects = Unread::Effects;

UnreadEffects marks(bool markNew, bool scroll) {
    UnreadEffects e;
    e.markNew = markNew;
    e.scrollToBottom = scroll;
    return e;
}

TEST(ChatPaneState, UnreadBars) {
    struct Row {
        std::function<UnreadEffects(Unread&)> event;
        UnreadEffects effects;
        std::uint64_t shownCount, hiddenCount;  // afterwards
    };
    const auto arrive = [](std::uint64_t n, bool shown, bool reading) {
        return [=](Unread& u) { return u.othersArrived(n, shown, reading); };
    };
    auto topBar = [](std::uint64_t n, bool markNew = false) {
        auto e = marks(markNew, true);
        e.hideBottom = true;
        e.topBar = n;
        return e;
    };
    auto bottomBar = [](bool markNew, std::uint64_t n) {
        auto e = marks(markNew, false);
        e.hideTop = true;
        e.bottomBar = n;
        return e;
    };
    UnreadEffects closed;
    closed.resetUnreadIndex = closed.hideTop = closed.hideBottom = true;
    UnreadEffects bothHidden;
    bothHidden.hideTop = bothHidden.hideBottom = true;
    UnreadEffects bottomHidden;
    bottomHidden.hideBottom = true;
    UnreadEffects topHidden;
    topHidden.hideTop = true;
    UnreadEffects topTapped = topHidden, bottomTapped = bottomHidden;
    topTapped.scrollToUnreadIndex = bottomTapped.scrollToUnreadIndex = true;

    struct Table {
        const char* name;
        std::vector<Row> rows;
    };
    const Table tables[] = {
        {"closed: one mark, the top bar after ten, and closing forgets them",
         {{arrive(4, false, false), marks(true, true), 0, 4},
          {arrive(6, false, false), marks(false, true), 0, 10},
          {arrive(1, false, false), topBar(11), 0, 11},
          {arrive(2, false, false), topBar(13), 0, 13},
          {[](Unread& u) { return u.paneClosed(); }, closed, 0, 0}}},
        {"open and reading older lines: the bottom bar counts; reaching the bottom hides it",
         {{arrive(2, true, true), bottomBar(true, 2), 2, 0},
          {arrive(3, true, true), bottomBar(false, 5), 5, 0},
          {[](Unread& u) { return u.scrolledToBottom(true); }, bottomHidden, 0, 0}}},
        {"open at the newest line: the list follows, no bar; what came while closed is read",
         {{arrive(3, false, false), marks(true, true), 0, 3},
          {arrive(1, true, false), marks(false, true), 0, 0}}},
        {"a closed pane's scrolls and seen mark change nothing",
         {{arrive(12, false, false), topBar(12, true), 0, 12},
          {[](Unread& u) { return u.scrolledToTop(false); }, {}, 0, 12},
          {[](Unread& u) { return u.newMarkSeen(false); }, {}, 0, 12},
          {[](Unread& u) { return u.scrolledToTop(true); }, topHidden, 0, 0}}},
        {"the mark seen on screen hides both bars",
         {{arrive(2, true, true), bottomBar(true, 2), 2, 0},
          {[](Unread& u) { return u.newMarkSeen(true); }, bothHidden, 0, 0}}},
        {"a tapped bar goes and the list goes to the first unread line",
         {{arrive(11, false, false), topBar(11, true), 0, 11},
          {[](Unread& u) { return u.barTapped(true); }, topTapped, 0, 0},
          {arrive(1, true, true), bottomBar(true, 1), 1, 0},
          {[](Unread& u) { return u.barTapped(false); }, bottomTapped, 0, 0}}},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.name);
        Unread u;
        int n = 0;
        for (const auto& row : t.rows) {
            SCOPED_TRACE("row " + std::to_string(n++));
            EXPECT_EQ(row.event(u), row.effects);
            EXPECT_EQ(u.shownCount(), row.shownCount);
            EXPECT_EQ(u.hiddenCount(), row.hiddenCount);
        }
    }
}

TEST(ChatPaneState, BanOfTheTeacherAndTheMuteAll) {
    using Ban = QVTChatBanState;
    struct Row {
        std::function<Ban::Effects(Ban&)> event;
        Ban::Effects effects;
        bool banned;  // afterwards
        const char* toast;
    };
    const auto teacher = [](bool on, bool all = false) { return [=](Ban& b) { return b.teacherBanned(on, all); }; };
    const auto online = [](std::uint64_t count, std::int64_t limit) { return [=](Ban& b) { return b.onlineCount(count, limit); }; };
    const char* const teacherToast = "liveui_chat_dialog_textview_25";
    const char* const muteAllToast = "liveui_large_toast_mute_all";
    struct Table {
        const char* name;
        std::vector<Row> rows;
    };
    const Table tables[] = {
        {"the teacher's ban: once on, once off; a repeat changes nothing",
         {{teacher(true), {true, true, "您已被禁言", true, "chat: ban on"}, true, teacherToast},
          {teacher(true), {}, true, teacherToast},
          {teacher(false), {true, false, "您已被取消禁言", true, "chat: ban off"}, false, teacherToast}}},
        {"the ban of everyone names itself",
         {{teacher(true, true), {true, true, "已开启全体禁言", true, "chat: ban on (all)"}, true, teacherToast},
          {teacher(false, true), {true, false, "已取消全体禁言", true, "chat: ban off (all)"}, false, teacherToast}}},
        {"more online than the limit mutes everyone, back at the limit it lifts",
         {{online(50, 50), {}, false, teacherToast},
          {online(51, 50), {true, true, "全体禁言已自动开启", true, "chat: mute-all on"}, true, muteAllToast},
          {online(60, 50), {}, true, muteAllToast},
          {online(50, 50), {true, false, "已取消全体禁言", true, "chat: mute-all off"}, false, teacherToast}}},
        {"no limit, no automatic mute",
         {{online(1000, 0), {}, false, teacherToast}, {online(1000, -1), {}, false, teacherToast}}},
        {"the teacher's ban holds through the mute-all's end, and the other way round",
         {{teacher(true), {true, true, "您已被禁言", true, "chat: ban on"}, true, teacherToast},
          {online(9, 5), {true, true, "全体禁言已自动开启", true, "chat: mute-all on"}, true, muteAllToast},
          {online(5, 5), {true, true, "已取消全体禁言", true, "chat: mute-all off"}, true, teacherToast},
          {online(9, 5), {true, true, "全体禁言已自动开启", true, "chat: mute-all on"}, true, muteAllToast},
          {teacher(false), {true, true, "您已被取消禁言", true, "chat: ban off"}, true, muteAllToast}}},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.name);
        Ban b;
        int n = 0;
        for (const auto& row : t.rows) {
            SCOPED_TRACE("row " + std::to_string(n++));
            EXPECT_EQ(row.event(b), row.effects);
            EXPECT_EQ(b.isBanned(), row.banned);
            EXPECT_EQ(b.mutedToastKey(), row.toast);
        }
    }
}

}  // namespace
}  // namespace qvt
