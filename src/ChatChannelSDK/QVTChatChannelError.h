#pragma once

#include "Base/Core/QVTError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

inline constexpr std::string_view kQVTChatChannelErrorDomain = QVTErrorDomain::ChatChannel;

// The chat channel's error codes.
enum QVTChatChannelErrorCode : std::int64_t {
    QVTChatChannelErrorInit = 1,             // the channel has no socket to connect (no server address)
    QVTChatChannelErrorConnectTimeout = 2,   // not connected within 60 s; no retry follows
    QVTChatChannelErrorConnectFailed = 3,    // a connect attempt failed; a retry follows
    QVTChatChannelErrorConnectRetryFailed = 4,
    QVTChatChannelErrorAuthorize = 5,        // no credentials, refused, or no verdict in time
    QVTChatChannelErrorJoinTimeout = 6,
    QVTChatChannelErrorDisconnected = 7,
    QVTChatChannelErrorLeaveTimeout = 8,
    QVTChatChannelErrorUnknown = 9,
};

extern const QVTErrorCategory kQVTChatChannelErrors;

// An error of the chat channel's domain with the code's text.
QVTError chatChannelErrorWithCode(std::int64_t code);
// The text of codes 1 to 9; none for any other code.
std::optional<std::string> chc_errorDescriptionWithCode(std::int64_t code);

}  // namespace qvt
