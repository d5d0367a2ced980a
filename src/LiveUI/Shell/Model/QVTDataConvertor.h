#pragma once

// The host's class and person descriptions in the core's terms.

#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "LiveUI/Shell/QVTClassInfo.h"
#include "LiveUI/Shell/QVTUserInfo.h"

#include <cstdint>

namespace qvt {

class QVTDataConvertor {
public:
    // Room id, app id, title, teacher and the room type in core numbers; class status 1 to 3 kept,
    // else 0; module 15; stream count the class's maximum of students; playback type 1 only for the
    // host's playback mode 1.
    static QVTRoomInfo convertLiveUIRoomInfoToLiveCoreRoomInfo(const QVTClassInfo& classInfo);
    // Role 1 to 7 kept, else 0; phone and e-mail copied, the code when given, the group when not empty.
    static QVTUser convertLiveUIUserInfoToLiveCoreUserInfo(const QVTUserInfo& userInfo);

    // Host room type to core room type: 1->1, 2->2, 3->5, 4->5, 5->3, 6->4, anything else 0.
    static std::uint64_t coreRoomTypeFromHostRoomType(std::int64_t hostRoomType);
};

}  // namespace qvt
