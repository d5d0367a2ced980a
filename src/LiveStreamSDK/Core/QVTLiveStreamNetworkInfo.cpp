/*
 * Turns a statistics record into log text and copies records without losing their kind. Each
 * copy() creates its own subclass, lets copySharedInto fill the base fields and then adds what
 * that kind carries over.
 */
#include "LiveStreamSDK/Core/QVTLiveStreamNetworkInfo.h"

#include <fmt/format.h>

namespace qvt {

std::string QVTLiveStreamNetworkInfo::description() const {
    // %f prints six decimals, %ld a signed whole number.
    return fmt::format("速度:{:.6f}, 丢包率:{}, 延迟:{}, 网络质量:{}, fps：{:.6f}, 视频码率: {:.6f}，视频帧率: {:.6f}，"
                       "音频码率: {:.6f}，音频帧率: {:.6f}",
                       bitrate, lostRate, delay, netQuality, fps, vkbps, vfps, akbps, afps);
}

// The fields are listed by hand: one added to the base record must be added here too, or the
// copies of all the kinds keep its default.
void QVTLiveStreamNetworkInfo::copySharedInto(QVTLiveStreamNetworkInfo& to) const {
    to.bitrate = bitrate;
    to.lostRate = lostRate;
    to.delay = delay;
    to.netQuality = netQuality;
    to.fps = fps;
    to.vkbps = vkbps;
    to.vfps = vfps;
    to.akbps = akbps;
    to.afps = afps;
    to.audioState = audioState;
    to.videoState = videoState;
    to.resolution = resolution;
}

std::shared_ptr<QVTLiveStreamNetworkInfo> QVTLiveStreamNetworkInfo::copy() const {
    auto to = std::make_shared<QVTLiveStreamNetworkInfo>();
    copySharedInto(*to);
    return to;
}

std::shared_ptr<QVTLiveStreamNetworkInfo> QVTTRTCLiveStreamNetworkInfo::copy() const {
    auto to = std::make_shared<QVTTRTCLiveStreamNetworkInfo>();
    copySharedInto(*to);
    // The count must travel with the frame-rate sums, because the TRTC back-end divides the copied
    // sums by it. The block totals stay 0 in the copy.
    to->onStatisticCount = onStatisticCount;
    return to;
}

std::shared_ptr<QVTLiveStreamNetworkInfo> QVTZegoLiveStreamNetworkInfo::copy() const {
    auto to = std::make_shared<QVTZegoLiveStreamNetworkInfo>();
    copySharedInto(*to);
    return to;
}

std::shared_ptr<QVTLiveStreamNetworkInfo> QVTZundraLiveStreamNetworkInfo::copy() const {
    auto to = std::make_shared<QVTZundraLiveStreamNetworkInfo>();
    copySharedInto(*to);
    return to;
}

std::shared_ptr<QVTLiveStreamNetworkInfo> QVTXolLiveStreamNetworkInfo::copy() const {
    auto to = std::make_shared<QVTXolLiveStreamNetworkInfo>();
    copySharedInto(*to);
    return to;
}

}  // namespace qvt
