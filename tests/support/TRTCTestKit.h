#pragma once

// What the tests that meet in the local media service through the TRTC kit set up alike.

#include "LiveStreamSDK/TRTC/QVTTRTCLiveStream.h"
#include "Platform/TRTC/TRTCCloud.h"

#include <memory>
#include <string>

namespace qvt::testing {

// A back-end configuration with a small camera (160 x 120 at 15 fps) and `userSig` as its key.
inline std::shared_ptr<QVTTRTCLiveStreamConfig> smallTRTCConfig(const std::string& userSig) {
    auto config = std::make_shared<QVTTRTCLiveStreamConfig>();
    config->appId = "1400000001";
    config->appSignKey = userSig;
    config->encodeResolution = config->captureResolution = {160, 120};
    config->fps = 15;
    config->bitRate = 300;
    return config;
}

// How `userId` enters the media room named `channel` (the room id the kits share stands for it).
inline TRTCParams mediaRoomParams(const std::string& userId, const std::string& userSig, const std::string& channel) {
    TRTCParams p;
    p.sdkAppId = 1400000001;
    p.userId = userId;
    p.userSig = userSig;
    p.roomId = 4294967295u;
    p.bussInfo = std::string("{\"strGroupId\":\"") + channel + "\"}";
    return p;
}

}  // namespace qvt::testing
