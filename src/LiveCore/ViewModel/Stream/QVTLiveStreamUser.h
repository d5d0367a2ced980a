#pragma once

// One participant's streams: ids, kinds, how the room wants them shown, device states, the latest
// statistics and where the picture is drawn. Data only; the view models fill it.

#include "Base/Core/QVTError.h"
#include "Base/Core/QVTUser.h"
#include "LiveStreamSDK/Core/QVTLiveStreamNetworkInfo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class UIView;

// Stream-kind bits.
enum QVTLiveStreamKind : std::uint64_t {
    QVTLiveStreamKindCamera = 1,
    QVTLiveStreamKindScreen = 4,
};

// Play modes.
enum QVTLiveStreamPlayMode : std::uint64_t {
    QVTLiveStreamPlayModeHighQuality = 1,
    QVTLiveStreamPlayModeSeat = 2,
    QVTLiveStreamPlayModePreview = 3,  // the student on stage
    QVTLiveStreamPlayModeGather = 4,
};

// Devices in device-state messages and device errors.
enum QVTLiveStreamDevice : std::uint64_t {
    QVTLiveStreamDeviceCamera = 1,
    QVTLiveStreamDeviceMicrophone = 2,
};

enum QVTLiveStreamDeviceStatus : std::uint64_t {
    QVTLiveStreamDeviceStatusOn = 1,
    QVTLiveStreamDeviceStatusOff = 2,
    QVTLiveStreamDeviceStatusFailed = 4,
    QVTLiveStreamDeviceStatusNoPermission = 5,
    QVTLiveStreamDeviceStatusBackground = 6,
};

class QVTLiveStreamUser {
    struct Token {};

public:
    static std::shared_ptr<QVTLiveStreamUser> initWithUser(QVTUser user, std::uint64_t videoDeviceStatus,
                                                           std::uint64_t audioDeviceStatus, std::uint64_t playMode);
    // Camera and microphone on, seat mode.
    static std::shared_ptr<QVTLiveStreamUser> initWithUser(QVTUser user);
    QVTLiveStreamUser(Token, QVTUser user) : user(std::move(user)) {}

    std::string description() const { return user.description(); }
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    void setView(const std::shared_ptr<UIView>& view) { view_ = view; }

    QVTUser user;
    std::string streamId;
    std::string screenStreamId;
    std::string teacherStreamId;
    std::string recordStreamId;
    std::string audioStreamID;
    std::uint64_t videoDeviceStatus = QVTLiveStreamDeviceStatusOn;
    std::uint64_t audioDeviceStatus = QVTLiveStreamDeviceStatusOn;
    std::uint64_t playMode = QVTLiveStreamPlayModeSeat;
    std::uint64_t streamType = 0;  // kind bits
    float volume = 0;
    std::optional<QVTError> error;
    bool playing = false;
    // Statistics since the last quality report.
    std::vector<QVTLiveStreamNetworkInfo> streamInfos;
    std::optional<QVTLiveStreamNetworkInfo> latestStreamInfo;
    std::uint64_t contentMode = 0;  // 0 fit, any other value fill
    bool streamfillmode = false;

private:
    std::weak_ptr<UIView> view_;
};

}  // namespace qvt
