#pragma once

// One row of the chat list: a message row, a tip row, a time row or the new-message row.

#include "Base/Core/QVTUser.h"
#include "LiveUI/Chat/Model/QVTChatMessage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvt {

enum QVTChatCellType : std::uint64_t {
    QVTChatCellTypeNone = 0,
    QVTChatCellTypeLeftText = 1,     // others' text, full mode
    QVTChatCellTypeRightText = 2,    // own text, full mode
    QVTChatCellTypeLeftImage = 3,    // others' picture, full mode
    QVTChatCellTypeRightImage = 4,   // own picture, full mode
    QVTChatCellTypeSimpleText = 5,   // any text, simple-chat mode
    QVTChatCellTypeSimpleImage = 6,  // any picture, simple-chat mode
    QVTChatCellTypeTip = 7,
    QVTChatCellTypeTime = 8,
    QVTChatCellTypeNewMessage = 9,
};

class QVTChatTableViewCellModel {
public:
    std::uint64_t modeltype = QVTChatCellTypeNone;
    QVTChatMessagePtr chatMessage;
    QVTUser user;

    // The simple-chat mode belongs to the list that builds the row (two panes in one process may
    // differ), so the constructors take it.
    static std::shared_ptr<QVTChatTableViewCellModel> leftModelWithUser(QVTUser user, QVTChatMessagePtr message,
                                                                        bool simpleChat);
    static std::shared_ptr<QVTChatTableViewCellModel> rightModelWithUser(QVTUser user, QVTChatMessagePtr message,
                                                                         bool simpleChat);
    static std::shared_ptr<QVTChatTableViewCellModel> tipMessageModel(std::string text);
    static std::shared_ptr<QVTChatTableViewCellModel> timeMessageModel(std::string text);
    static std::shared_ptr<QVTChatTableViewCellModel> newMessageCellModel();

    // The row's height as last measured, for the width it was measured at (cells size themselves
    // once; the list answers from here until the width or the content changes).
    double cachedHeight = -1;
    double cachedWidth = -1;
    // Moves on whenever what the row shows changed (a translation, a send state), so a cell still
    // showing the row knows to fill itself again.
    std::uint64_t revision = 0;
    void invalidateHeight() {
        cachedHeight = -1;
        ++revision;
    }
};

using QVTChatTableViewCellModelPtr = std::shared_ptr<QVTChatTableViewCellModel>;

}  // namespace qvt
