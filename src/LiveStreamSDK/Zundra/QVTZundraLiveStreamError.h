#pragma once

// The Zundra back-end's errors: its code table, the maps from the engine's error codes and
// connection-change reasons, and the device kinds of engine, channel and local device failures.

#include "Base/Core/QVTError.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qvt {

inline constexpr std::string_view kQVTZundraLiveStreamErrorDomain = "com.nimbo.QVTLiveCore.ZundraLiveStream";

// The back-end's own step failures.
enum QVTZundraStepError : std::uint64_t {
    QVTZundraErrorStartPublish = 13,  // the channel refused to send the own stream
    QVTZundraErrorStopPublish = 14,   // the channel refused to withhold it again
    QVTZundraErrorJoinChannel = 15,   // the channel refused the join
    QVTZundraErrorRemoteTimeout = 18,
    QVTZundraErrorRemoteRoleChanged = 19,
};

struct QVTZundraLiveStreamError {
    static QVTError zundraLiveStreamErrorWithCode(std::uint64_t code);
    // Texts for 1 to 41, the undefined text for 42, the empty text for 0 and above 42.
    static std::string_view zundraErrorDescriptionWithCode(std::uint64_t code);
    static QVTError zundraLiveStreamErrorWithErrorCode(std::int64_t engineCode);
    static std::uint64_t codeForEngineErrorCode(std::int64_t engineCode);
    static QVTError zundraLiveNetworkErrorWithErrorCode(std::uint64_t reason);
    static std::uint64_t codeForConnectionReason(std::uint64_t reason);
};

// An engine or channel error: which device it concerns (0 neither, 1 camera, 2 microphone) and the code.
struct QVTZundraDeviceFailure {
    std::int64_t deviceKind = 0;
    std::uint64_t code = 42;
    friend bool operator==(const QVTZundraDeviceFailure&, const QVTZundraDeviceFailure&) = default;
};
QVTZundraDeviceFailure qvtZundraEngineFailure(std::int64_t engineCode);
// Local camera and microphone state errors; nothing for those that report nothing.
std::optional<std::uint64_t> qvtZundraLocalVideoErrorCode(std::uint64_t error);
std::optional<std::uint64_t> qvtZundraLocalAudioErrorCode(std::uint64_t error);

}  // namespace qvt
