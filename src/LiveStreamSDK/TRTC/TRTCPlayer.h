#pragma once

// A process-wide holder for the Tencent kit's room engine, laid out like the Zego holder. Nothing in
// the system calls it: the TRTC back-end and the live player use the kit's shared instance directly.

#include "Platform/TRTC/TRTCCloud.h"

#include <memory>
#include <mutex>
#include <string>

namespace qvt {

class TRTCPlayer : public TRTCAudioFrameDelegate {
public:
    // The one holder, made on the first call (the arguments are not used).
    static std::shared_ptr<TRTCPlayer> sharedInstaceWithAppId(const std::string& appId, const std::string& appSign);
    ~TRTCPlayer() override;

    // The kit's shared instance; nothing is stored.
    std::shared_ptr<TRTCCloud> createZegoPlayerWithAppId(const std::string& appId, const std::string& appSign);
    std::mutex& lock() { return lock_; }
    void destory() {}
    static bool qvt_isBlankString(const std::string& value);

    // Slots the holder never fills.
    std::shared_ptr<TRTCCloud> liveApi;
    std::shared_ptr<void> zegoLiveDelegate, zegoLiveEventDelegate, zegoDeviceEventDelegate, zegoMixerDelegate,
        zegoMediaSideDelegate;

private:
    TRTCPlayer() = default;
    std::mutex lock_;
};

}  // namespace qvt
