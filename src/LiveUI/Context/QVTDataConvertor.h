#pragma once

// The host's class and person descriptions and numbers in the room core's terms, and back.

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "LiveUI/Context/QVTClassInfo.h"
#include "LiveUI/Context/QVTUserInfo.h"

#include <cstdint>

namespace qvt {

// Host leave reasons, as the host's leave callbacks receive them.
enum QVTHostLeaveRoomReason : std::uint64_t {
    QVTHostLeaveRoomReasonOther = 0,
    QVTHostLeaveRoomReasonUserLeft = 1,
    QVTHostLeaveRoomReasonCoreForcedExit = 2,  // the core's reason 3
    QVTHostLeaveRoomReasonClassEnded = 3,
    QVTHostLeaveRoomReasonLoginElsewhere = 4,
    QVTHostLeaveRoomReasonCodeClassFull = 5,
    QVTHostLeaveRoomReasonCoreReason4 = 6,  // the core's reason 4
};

class QVTDataConvertor {
public:
    // Room id, app id, title, the converted teacher, room type and class status, module 15; stream
    // count maxStudent (none below 0); playback type from the playback mode.
    static QVTRoomInfo convertLiveUIRoomInfoToLiveCoreRoomInfo(const QVTClassInfo& classInfo);
    // Uid, token, name, avatar and the converted role; phone and e-mail; the code when given; group
    // name and id only when not empty.
    static QVTUser convertLiveUIUserInfoToLiveCoreUserInfo(const QVTUserInfo& userInfo);

    // 1->1, 2->2, 3->5, 4->5, 5->3, 6->4, anything else 0.
    static std::uint64_t convertLiveUIRoomTypeToLiveCoreRoomType(std::uint64_t hostRoomType);
    // 1 to 3 unchanged, anything else 0 (both ways).
    static std::uint64_t convertLiveUIClassStatusToLiveCoreRoomStatus(std::uint64_t hostStatus);
    static std::uint64_t convertLiveCoreClassStatusToLiveUIRoomStatus(std::uint64_t coreStatus);
    // 1 to 7 unchanged, anything else 0.
    static std::uint64_t convertLiveUIUserRoleToLiveCoreRole(std::uint64_t hostRole);
    // Core 1->1, 2->0, 3->2, 4->6, anything else 0.
    static std::uint64_t convertLiveCoreLeaveRoomReasonToLiveUILeaveRoomReason(std::uint64_t coreReason);
    // Host 0 to 3 -> core 3 minus the value; anything above 3 -> core production. The one rule for
    // every conversion of a host environment (QVTCoreEnvFromHostEnv; the UI's tables follow it too).
    static constexpr std::uint64_t convertLiveUIEnvToLiveCoreEnv(std::uint64_t hostEnv) {
        return QVTCoreEnvFromHostEnv(hostEnv);
    }
    // 1 -> 1 (action-log replay), anything else 0 (recorded video).
    static std::uint64_t convertLiveUIPlaybackModeToLiveCorePlaybackType(std::int64_t playbackMode);
};

// For hosts: the core environment of a host environment, by the same rule as the conversion above.
class QVTEnvironmentConverter {
public:
    static constexpr std::uint64_t environmentTypeFromEnvironment(std::uint64_t environment) {
        return QVTDataConvertor::convertLiveUIEnvToLiveCoreEnv(environment);
    }
};

}  // namespace qvt
