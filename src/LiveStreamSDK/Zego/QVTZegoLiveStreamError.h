#pragma once

// The Zego back-end's errors and the small rules it applies to the kit's numbers: stop and login
// codes, quality grades, retry delays, the played-channel count and side-information packets.

#include "Base/Core/QVTError.h"
#include "Base/Core/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

inline constexpr std::string_view kQVTZegoLiveStreamErrorDomain = "com.nimbo.QVTLiveCore.ZegoLiveStream";

struct QVTZegoLiveStreamError {
    // The table's text for codes 1 to 21; the empty text for 0 and anything above.
    static std::string_view zegoErrorDescriptionWithCode(std::uint64_t code);
    static QVTError zegoLiveStreamErrorWithCode(std::uint64_t code);
    // A kit stop code of a play or publish: 1 to 10 become 2 to 11, anything else 21.
    static QVTError zegoLiveStreamErrorWithZegoErrorCode(std::int64_t stopCode);
    static std::uint64_t codeForZegoStopCode(std::int64_t stopCode);
    // A kit login code (read as signed 32-bit).
    static QVTError zegoLiveStreamErrorWithZegoJoinChannelErrorCode(std::int64_t loginCode);
    static std::uint64_t codeForZegoLoginCode(std::int64_t loginCode);
};

// The kit's quality grades 0..3 as 1..4; anything else 0.
std::uint64_t qvtNetQualityWithZegoQuality(std::int64_t grade);

// One retry sequence: 1, 2, 4, 6, 8, 8, … seconds.
class QVTZegoRetryDelay {
public:
    // The next delay, advancing the sequence.
    std::uint64_t next();
    std::uint64_t peek() const { return next_; }

private:
    std::uint64_t next_ = 1;
};

// Channels the kit keeps for played streams, from the class's stream count.
std::int64_t qvtZegoPlayChannelCount(std::uint64_t streamCount);

// Why a side-information packet was dropped.
inline constexpr std::string_view kQVTZegoSideInfoErrorDomain = "com.qvt.error.zegosideinfo";
enum QVTZegoSideInfoErrorCode : std::int64_t {
    QVTZegoSideInfoErrorShort = 1,        // "packet shorter than its header"
    QVTZegoSideInfoErrorNothing = 2,      // type 1002: nothing for us
    QVTZegoSideInfoErrorNotJSON = 3,      // the payload does not parse (the parser's reason)
    QVTZegoSideInfoErrorNotAnObject = 4,  // "payload is no object"
    QVTZegoSideInfoErrorNoApi = 5,        // no text under "api"
    QVTZegoSideInfoErrorUnknownApi = 6,   // an "api" that is no known signalling message (named)
};

// The payload of a side-information packet as the back-end passes it on; the error says why it is
// dropped: type 1002 carries nothing for us, a packet shorter than its header is dropped, and only a
// JSON object whose "api" is a known signalling message gets through.
Result<std::string> qvtZegoSideInfoPayload(std::string_view packet);

}  // namespace qvt
