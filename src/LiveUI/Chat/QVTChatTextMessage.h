#pragma once

// One received chat payload read as a line of the minimal chat list: who sent it and what they wrote.

#include "Base/Core/Result.h"

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvt {

// Why a payload is not a line of the minimal list.
inline constexpr std::string_view kQVTChatTextErrorDomain = "com.qvt.error.chattext";
enum QVTChatTextErrorCode : std::int64_t {
    QVTChatTextErrorNotAnObject = 1,  // "payload is no object"
    QVTChatTextErrorNotText = 2,      // "mtype" is not exactly "message" (a picture, a tip, none)
    QVTChatTextErrorNoText = 3,       // no text under "message"
};

struct QVTChatTextMessage {
    // Longest text kept of a name or a message (bytes, cut on a character boundary): the list is a
    // row of labels, not a document.
    static constexpr std::size_t kMaxTextBytes = 2000;

    std::string userid;
    std::string username;
    // The text with HTML entities decoded once; shown as plain text, never as markup.
    std::string message;

    // A text message ("mtype" exactly "message" and a text under "message"); an error for pictures,
    // tips, anything else and anything that is not an object.
    static Result<QVTChatTextMessage> fromPayload(const boost::json::value& payload);
    // What the list shows: "name: text", or the text alone when there is no name.
    std::string displayText() const;
};

}  // namespace qvt
