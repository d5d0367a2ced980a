#pragma once

// What the host hears from a room screen. All calls come on the main thread; each operation is
// optional (the defaults do nothing).

#include "Base/Core/QVTError.h"

#include <cstdint>
#include <optional>

namespace qvt {

// Host leave reasons.
enum QVTHostLeaveReason : std::uint64_t {
    QVTHostLeaveReasonOther = 0,
    QVTHostLeaveReasonUserLeft = 1,
    QVTHostLeaveReasonCoreForcedExit = 2,
    QVTHostLeaveReasonClassEnded = 3,
    QVTHostLeaveReasonLoginElsewhere = 4,
    QVTHostLeaveReasonCodeClassFull = 5,
    QVTHostLeaveReasonCoreReason4 = 6,
};

class QVTRoomDelegate {
public:
    virtual ~QVTRoomDelegate() = default;
    // Once per join attempt: none when joined, else the error.
    virtual void roomDidJoin(const std::optional<QVTError>& error) { (void)error; }
    // Once when the class is left (never for a refresh's leave); the second right after the first.
    virtual void roomWillLeaveForReason(std::uint64_t reason, bool isEvaluate) { (void)reason, (void)isEvaluate; }
    virtual void roomWillLeaveForReason(std::uint64_t reason) { (void)reason; }
};

}  // namespace qvt
