#pragma once

#include "Base/Core/QVTError.h"

#include <cstdint>
#include <string>

namespace qvt {

// The control channel's error codes (domain "com.nimbo.QVTLiveCore.MessageChannel").
enum QVTMessageChannelErrorCode : std::int64_t {
    QVTMessageChannelErrorInit = 1,                // the channel could not set up its connection
    QVTMessageChannelErrorConnectTimeout = 2,      // not connected within 60 s; no retry follows
    QVTMessageChannelErrorConnectFailed = 3,       // a connect attempt failed; a retry follows
    QVTMessageChannelErrorConnectRetryFailed = 4,  // the fourth attempt failed too
    QVTMessageChannelErrorAuthorize = 5,           // refused, or no verdict in time
    QVTMessageChannelErrorJoinTimeout = 6,         // "join_room" not acknowledged in time
    QVTMessageChannelErrorDisconnected = 7,        // the server connection dropped
    QVTMessageChannelErrorLeaveTimeout = 8,        // never raised
    QVTMessageChannelErrorUnknown = 9,
};

extern const QVTErrorCategory kQVTMessageChannelErrors;

// The text of codes 1 to 9; the empty text for any other code.
std::string mc_errorDescriptionWithCode(std::int64_t code);
// An error of the control channel's domain with the code's text.
QVTError messageChannelErrorWithCode(std::int64_t code);

}  // namespace qvt
