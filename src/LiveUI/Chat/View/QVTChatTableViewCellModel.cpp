/*
 * Factories for the rows of the chat list, each returning a new row whose modeltype tells the
 * kinds apart. Message rows go through messageRow, which picks the type from the message's mtype
 * and the simple-chat flag; tip and time rows go through textRow, which wraps plain text in a
 * message of its own.
 */
#include "LiveUI/Chat/View/QVTChatTableViewCellModel.h"

namespace qvt {
namespace {

// The text and picture arguments are the types for full mode; simple-chat mode overrides both. A
// missing message or another mtype still yields a row, with modeltype left at QVTChatCellTypeNone.
std::shared_ptr<QVTChatTableViewCellModel> messageRow(QVTUser user, QVTChatMessagePtr message, bool simpleChat,
                                                      std::uint64_t text, std::uint64_t picture) {
    auto row = std::make_shared<QVTChatTableViewCellModel>();
    row->user = std::move(user);
    if (message && message->mtype == QVTChatMessageTypeText) row->modeltype = simpleChat ? QVTChatCellTypeSimpleText : text;
    else if (message && message->mtype == QVTChatMessageTypePicture)
        row->modeltype = simpleChat ? QVTChatCellTypeSimpleImage : picture;
    // Moved only now, because the checks above still read message.
    row->chatMessage = std::move(message);
    return row;
}

// The text travels in chatMessage->message, the same field a message row would use, and user stays
// at its default.
std::shared_ptr<QVTChatTableViewCellModel> textRow(std::string text, std::uint64_t kind) {
    auto row = std::make_shared<QVTChatTableViewCellModel>();
    row->modeltype = kind;
    row->chatMessage = std::make_shared<QVTChatMessage>();
    row->chatMessage->message = std::move(text);
    return row;
}

}  // namespace

std::shared_ptr<QVTChatTableViewCellModel> QVTChatTableViewCellModel::leftModelWithUser(QVTUser user,
                                                                                      QVTChatMessagePtr message,
                                                                                      bool simpleChat) {
    // With simpleChat true a text becomes type 5 here and in rightModelWithUser alike, so the type
    // no longer tells the side; with false it is 1 here and 2 there.
    return messageRow(std::move(user), std::move(message), simpleChat, QVTChatCellTypeLeftText, QVTChatCellTypeLeftImage);
}

std::shared_ptr<QVTChatTableViewCellModel> QVTChatTableViewCellModel::rightModelWithUser(QVTUser user,
                                                                                       QVTChatMessagePtr message,
                                                                                       bool simpleChat) {
    return messageRow(std::move(user), std::move(message), simpleChat, QVTChatCellTypeRightText,
                      QVTChatCellTypeRightImage);
}

std::shared_ptr<QVTChatTableViewCellModel> QVTChatTableViewCellModel::tipMessageModel(std::string text) {
    return textRow(std::move(text), QVTChatCellTypeTip);
}

std::shared_ptr<QVTChatTableViewCellModel> QVTChatTableViewCellModel::timeMessageModel(std::string text) {
    return textRow(std::move(text), QVTChatCellTypeTime);
}

// Sets only the type: chatMessage stays unset, so check modeltype before reading it.
std::shared_ptr<QVTChatTableViewCellModel> QVTChatTableViewCellModel::newMessageCellModel() {
    auto row = std::make_shared<QVTChatTableViewCellModel>();
    row->modeltype = QVTChatCellTypeNewMessage;
    return row;
}

}  // namespace qvt
