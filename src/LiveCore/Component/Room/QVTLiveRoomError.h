#pragma once

#include "Base/Core/QVTError.h"

#include <cstdint>
#include <string_view>

namespace qvt {

enum QVTLiveRoomErrorCode : std::int64_t {
    QVTLiveRoomErrorStateMismatch = 1,
    QVTLiveRoomErrorLoadUserInfo = 2,
    QVTLiveRoomErrorLoadClassInfo = 3,
    QVTLiveRoomErrorLoadIMInfo = 4,
    QVTLiveRoomErrorLoadAward = 5,
    QVTLiveRoomErrorInitMessageChannel = 6,
    QVTLiveRoomErrorInitLiveStream = 7,
    QVTLiveRoomErrorUnknown = 8,
    // Creation requests that are not served. Outside the text table on purpose: their text travels in
    // the error itself.
    QVTLiveRoomErrorSuperseded = -2,
    QVTLiveRoomErrorPreviousRoomAlive = -3,
};

// The code's text; empty outside 1 to 8.
std::string_view lr_errorDescriptionWithCode(std::int64_t code);
QVTError liveRoomErrorWithCode(std::int64_t code);

}  // namespace qvt
