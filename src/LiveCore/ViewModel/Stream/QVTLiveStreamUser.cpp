/*
 * Builds participant records; the constructor's private Token keeps other code from making one
 * outside a shared_ptr. The short form only fills in defaults and calls the long one, while stream
 * ids, kind bits and the view are set later by others.
 */
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"

namespace qvt {

std::shared_ptr<QVTLiveStreamUser> QVTLiveStreamUser::initWithUser(QVTUser user, std::uint64_t videoDeviceStatus,
                                                                   std::uint64_t audioDeviceStatus,
                                                                   std::uint64_t playMode) {
    auto u = std::make_shared<QVTLiveStreamUser>(Token{}, std::move(user));
    u->videoDeviceStatus = videoDeviceStatus;
    u->audioDeviceStatus = audioDeviceStatus;
    u->playMode = playMode;
    return u;
}

std::shared_ptr<QVTLiveStreamUser> QVTLiveStreamUser::initWithUser(QVTUser user) {
    return initWithUser(std::move(user), QVTLiveStreamDeviceStatusOn, QVTLiveStreamDeviceStatusOn,
                        QVTLiveStreamPlayModeSeat);
}

}  // namespace qvt
