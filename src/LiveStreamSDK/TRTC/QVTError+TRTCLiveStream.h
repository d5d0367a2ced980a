#pragma once

// Errors of the TRTC back-end: the Tencent kit's own codes, unchanged, with their texts.

#include "Base/Core/QVTError.h"

#include <cstdint>
#include <map>
#include <string>

namespace qvt {

struct QVTTRTCLiveStreamErrors {
    // Code -> text, built once.
    static const std::map<std::int64_t, std::string>& tRTCErrorDescriptions();
    // The table's text, or "未定义对应的错误描述" for a code it lacks (or a blank text).
    static std::string tRTCErrorDescriptionWithCode(std::int64_t code);
    // An error in the domain "com.nimbo.QVTLiveCore.TRTCLiveStream" with the code and its text.
    static QVTError tRTCLiveStreamErrorWithCode(std::int64_t code);
};

}  // namespace qvt
