#pragma once

// What one seat tile shows of one participant. The video pane and the room screen write the
// properties; tiles observe them (values(): the current value first, then every write). Families
// derive their own seat models from this one. Main thread only.

#include "LiveUI/Context/QVTUserInfo.h"
#include "Platform/Reactive/Property.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTPlayerStatusModel {
public:
    // Device states of audioStatus and cameraStatus.
    enum DeviceStatus : std::uint64_t {
        DeviceOn = 1,
        DeviceOff = 2,
        DeviceError = 4,
        DeviceNoPermission = 5,
        DeviceInBackground = 6,
    };

    QVTPlayerStatusModel() = default;
    virtual ~QVTPlayerStatusModel() = default;
    QVTPlayerStatusModel(const QVTPlayerStatusModel&) = delete;
    QVTPlayerStatusModel& operator=(const QVTPlayerStatusModel&) = delete;

    // The participant; set by the family pane that makes the seat.
    Property<std::shared_ptr<QVTUserInfo>> userInfo;
    Property<std::uint64_t> audioStatus{DeviceOn};
    Property<std::uint64_t> cameraStatus{DeviceOn};
    Property<bool> isOnline{false};
    // The seat was vacated (the participant left the class).
    Property<bool> left{false};
    // This seat's own award total in this class.
    Property<std::int64_t> awardCount{0};
    // The last speaking level the engine reported; 0 is silent.
    Property<std::int64_t> volume{0};
    // The screen share stands in for the camera.
    Property<bool> isScreenSharing{false};
    Property<bool> docPermissionEnable{false};
    Property<bool> doodlePermissionEnable{false};

    // The participant's user id, when the seat has one.
    std::optional<std::string> uid() const {
        const auto& info = userInfo.get();
        return info ? info->uid : std::nullopt;
    }
};

}  // namespace qvt
