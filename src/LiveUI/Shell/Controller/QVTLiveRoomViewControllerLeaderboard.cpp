// The group leaderboard panel, for the families that rank their groups.

#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"

#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUIURLConstants.h"
#include "Platform/UIKit/MASConstraint.h"

namespace qvt {

const std::shared_ptr<QVTGCLeaderboardView>& QVTLiveRoomViewController::leaderboardView() {
    if (!leaderboardView_) leaderboardView_ = QVTGCLeaderboardView::make(services());
    return leaderboardView_;
}

std::optional<NSURLRequest> QVTLiveRoomViewController::leaderboardRequestFor(const std::optional<std::string>& deviceName) const {
    const auto& manager = services().roomManager;
    if (!manager) return std::nullopt;
    const auto& info = context()->classInfo;
    const auto& user = context()->currentUserInfo;
    return QVTGCLeaderboardView::leaderboardRequest(manager->urls().kAPIServiceAddressOFLeaderboard(),
                                                    info ? info->roomID.value_or("") : std::string(),
                                                    user ? user->token.value_or("") : std::string(),
                                                    manager->getLanguageString(), deviceName);
}

void QVTLiveRoomViewController::showLeaderboard(const std::optional<std::string>& deviceName) {
    auto board = leaderboardView();
    board->loadRequest(leaderboardRequestFor(deviceName));
    // Over the whole room as the top-level view lies, and in front of the tool bar, which the room's
    // view holds above the top-level view: the page's column reaches the top edge.
    auto room = view();
    auto top = topLevelView();
    if (board->superview() != room) room->addSubview(board);
    room->bringSubviewToFront(board.get());
    board->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(top); });
    reportScreenEvent("leaderboard: shown");
}

}  // namespace qvt
