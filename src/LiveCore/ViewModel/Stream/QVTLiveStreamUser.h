#pragma once

// One participant's streams as the stream view models and the seats see them.

#include "Base/Core/QVTUser.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvt {

class UIView;

// Stream-kind bits.
enum QVTLiveStreamKind : std::uint64_t {
    QVTLiveStreamKindCamera = 1,
    QVTLiveStreamKindScreen = 4,
};

// Play modes of the student's published stream.
enum QVTLiveStreamPlayMode : std::uint64_t {
    QVTLiveStreamPlayModeHighQuality = 1,
    QVTLiveStreamPlayModeSeat = 2,
    QVTLiveStreamPlayModePreview = 3,
    QVTLiveStreamPlayModeGather = 4,
};

// Devices and their states in device-state messages.
enum QVTLiveStreamDevice : std::uint64_t {
    QVTLiveStreamDeviceCamera = 1,
    QVTLiveStreamDeviceMicrophone = 2,
};

enum QVTLiveStreamDeviceStatus : std::uint64_t {
    QVTLiveStreamDeviceStatusOn = 1,
    QVTLiveStreamDeviceStatusOff = 2,
    QVTLiveStreamDeviceStatusNoPermission = 5,
    QVTLiveStreamDeviceStatusBackground = 6,
};

class QVTLiveStreamUser {
    struct Token {};

public:
    static std::shared_ptr<QVTLiveStreamUser> initWithUser(QVTUser user);
    QVTLiveStreamUser(Token, QVTUser user) : user(std::move(user)) {}

    QVTUser user;
    std::string streamId;
    std::string screenStreamId;
    std::uint64_t streamType = QVTLiveStreamKindCamera;  // kind bits
    std::uint64_t playMode = QVTLiveStreamPlayModeSeat;
    std::uint64_t audioDeviceStatus = QVTLiveStreamDeviceStatusOn;
    std::uint64_t videoDeviceStatus = QVTLiveStreamDeviceStatusOn;
    std::shared_ptr<UIView> view;
    std::uint64_t contentMode = 0;  // 0 fit, 1 fill
};

}  // namespace qvt
