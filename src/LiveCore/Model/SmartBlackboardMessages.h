#pragma once

// Smart blackboard commands (api "bdcommand"), built from the message's "command" object. Only
// received: we send no blackboard message. The height keys are spelled without a final "t", as the
// teacher's side sends them.

#include "Base/JSON/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

// A participant of the board, and the page it shows.
struct QVTLRBdInfoUserMessage {
    std::string id;
    std::string name;
    std::int32_t pageindex = 0;
    std::string role;
};
QVT_RECORD_DECLARE(QVTLRBdInfoUserMessage)

// The board's position and size with the sender's container, inner and screen sizes.
struct QVTLRBdInfoViewsizeMessage {
    double containerHeigh = 0;
    double containerWidth = 0;
    double heigh = 0;
    double innerHeigh = 0;
    double innerWidth = 0;
    double screenHeigh = 0;
    double screenWidth = 0;
    double width = 0;
    double x = 0;
    double y = 0;
};
QVT_RECORD_DECLARE(QVTLRBdInfoViewsizeMessage)

// cmd "bdinfo"; "subcmd" says whether it distributes, redistributes or synchronises a joiner.
struct QVTLRBdInfoMessage {
    std::string cmd;
    std::optional<QVTLRBdInfoUserMessage> curuser;
    std::int32_t requestID = 0;
    std::uint64_t state = 0;
    std::string subcmd;
    std::vector<QVTLRBdInfoUserMessage> users;
    std::optional<QVTLRBdInfoViewsizeMessage> viewsize;
};
QVT_RECORD_DECLARE(QVTLRBdInfoMessage)

// What a "distribute" or "redistribute" bdinfo publishes.
struct QVTLRBdInfoDistributeMessage {
    std::vector<QVTLRBdInfoUserMessage> users;
    std::optional<QVTLRBdInfoViewsizeMessage> viewsize;

    static QVTLRBdInfoDistributeMessage initWithInfo(const QVTLRBdInfoMessage& info);
};
QVT_RECORD_DECLARE(QVTLRBdInfoDistributeMessage)

// What a "joinsync" bdinfo publishes.
struct QVTLRBdInfoJoinsyncMessage {
    std::vector<QVTLRBdInfoUserMessage> users;
    std::optional<QVTLRBdInfoViewsizeMessage> viewsize;
    std::optional<QVTLRBdInfoUserMessage> curuser;
    std::uint64_t state = 0;

    static QVTLRBdInfoJoinsyncMessage initWithInfo(const QVTLRBdInfoMessage& info);
};
QVT_RECORD_DECLARE(QVTLRBdInfoJoinsyncMessage)

// cmd "gotoPage".
struct QVTLRBdGotoPageMessage {
    std::string cmd;
    std::int32_t pageIndex = 0;
    std::int32_t requestID = 0;
    std::string userid;
    std::string username;
    std::string userrole;
};
QVT_RECORD_DECLARE(QVTLRBdGotoPageMessage)

// cmd "bdpause", with the captions of the paused board.
struct QVTLRBdPauseMessage {
    std::string cmd;
    std::int32_t pageIndex = 0;
    std::int32_t requestID = 0;
    std::string titlestudentname;
    std::string titleteachername;
    std::string userid;
    std::string username;
    std::string userrole;
    std::string role;
};
QVT_RECORD_DECLARE(QVTLRBdPauseMessage)

// cmd "bdclose".
struct QVTLRBdCloseMessage {
    std::string cmd;
    std::int32_t requestID = 0;
};
QVT_RECORD_DECLARE(QVTLRBdCloseMessage)

}  // namespace qvt
