// The room's host-facing forms without services: each passes the process's shared instances. The
// one place in the core, beside QVTLiveServices.cpp, that does.

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/QVTLiveServices.h"

namespace qvt {

void QVTLiveRoom::createRoomWithInfo(const QVTRoomInfo& info, const QVTUser& user, Completion completion) {
    createRoomWithInfo(info, user, QVTLiveServices::defaults(), std::move(completion));
}

void QVTLiveRoom::joinGroupWithRoomId(const std::string& roomId, const QVTUser& user, std::uint64_t envType,
                                      GroupCompletion completion) {
    joinGroupWithRoomId(roomId, user, envType, QVTLiveServices::defaults(), std::move(completion));
}

void QVTLiveRoom::listSmallClassGroupWithRoomId(const std::string& roomId, const QVTUser& user, std::uint64_t envType,
                                                GroupListCompletion completion) {
    listSmallClassGroupWithRoomId(roomId, user, envType, QVTLiveServices::defaults(), std::move(completion));
}

}  // namespace qvt
