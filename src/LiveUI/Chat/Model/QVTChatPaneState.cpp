#include "LiveUI/Chat/Model/QVTChatPaneState.h"

namespace qvt {

QVTChatUnreadState::Effects QVTChatUnreadState::othersArrived(std::uint64_t count, bool shown, bool reading) {
    Effects e;
    if (!shown) {
        e.markNew = hidden_ == 0;
        e.scrollToBottom = true;
        hidden_ += count;
        if (hidden_ > kTopBarAfter) {
            e.hideBottom = true;
            shown_ = 0;
            e.topBar = hidden_;
        }
        return e;
    }
    hidden_ = 0;
    if (!reading) {
        e.scrollToBottom = true;
        return e;
    }
    e.markNew = shown_ == 0;
    shown_ += count;
    e.hideTop = true;
    e.bottomBar = shown_;
    return e;
}

QVTChatUnreadState::Effects QVTChatUnreadState::paneClosed() {
    shown_ = hidden_ = 0;
    Effects e;
    e.resetUnreadIndex = e.hideTop = e.hideBottom = true;
    return e;
}

QVTChatUnreadState::Effects QVTChatUnreadState::newMarkSeen(bool shown) {
    Effects e;
    if (!shown) return e;
    shown_ = hidden_ = 0;
    e.hideTop = e.hideBottom = true;
    return e;
}

QVTChatUnreadState::Effects QVTChatUnreadState::scrolledToBottom(bool shown) {
    Effects e;
    if (!shown) return e;
    shown_ = 0;
    e.hideBottom = true;
    return e;
}

QVTChatUnreadState::Effects QVTChatUnreadState::scrolledToTop(bool shown) {
    Effects e;
    if (!shown) return e;
    hidden_ = 0;
    e.hideTop = true;
    return e;
}

QVTChatUnreadState::Effects QVTChatUnreadState::barTapped(bool top) {
    shown_ = hidden_ = 0;
    Effects e;
    (top ? e.hideTop : e.hideBottom) = true;
    e.scrollToUnreadIndex = true;
    return e;
}

QVTChatBanState::Effects QVTChatBanState::teacherBanned(bool banned, bool all) {
    Effects e;
    if (teacher_ == banned) return e;
    teacher_ = banned;
    e.changed = true;
    e.banned = isBanned();
    e.scrollToBottom = true;
    const bool everyone = all;
    e.tipKey = banned ? (everyone ? "已开启全体禁言" : "您已被禁言") : (everyone ? "已取消全体禁言" : "您已被取消禁言");
    e.line = std::string(banned ? "chat: ban on" : "chat: ban off") + (everyone ? " (all)" : "");
    return e;
}

QVTChatBanState::Effects QVTChatBanState::onlineCount(std::uint64_t count, std::int64_t limit) {
    Effects e;
    overLimit_ = limit > 0 && count > static_cast<std::uint64_t>(limit);
    if (overLimit_ == all_) return e;
    all_ = overLimit_;
    e.changed = true;
    e.banned = isBanned();
    e.scrollToBottom = true;
    e.tipKey = all_ ? "全体禁言已自动开启" : "已取消全体禁言";
    e.line = all_ ? "chat: mute-all on" : "chat: mute-all off";
    return e;
}

std::string QVTChatBanState::mutedToastKey() const {
    return overLimit_ ? "liveui_large_toast_mute_all" : "liveui_chat_dialog_textview_25";
}

}  // namespace qvt
