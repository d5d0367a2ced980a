#include "LiveCore/Component/Room/QVTLiveStreamBackEnds.h"

#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "LiveStreamSDK/TRTC/QVTTRTCLiveStream.h"

namespace qvt {

std::map<std::uint64_t, QVTLiveStreamMaker> QVTLiveStreamBackEnds::defaults() {
    return {
        {QVTLiveStreamTypeTRTC,
         [](std::uint64_t, std::shared_ptr<QVTLiveStreamConfig> config) -> std::shared_ptr<QVTLiveStream> {
             return QVTTRTCLiveStream::initWithConfig(std::move(config));
         }},
    };
}

void QVTLiveStreamBackEnds::install(const std::map<std::uint64_t, QVTLiveStreamMaker>& backEnds) {
    for (std::uint64_t type : {QVTLiveStreamTypeZego, QVTLiveStreamTypeTRTC, QVTLiveStreamTypeZundra}) {
        auto it = backEnds.find(type);
        QVTLiveStream::registerBackEnd(type, it != backEnds.end() ? QVTLiveStream::Factory(it->second) : nullptr);
    }
}

}  // namespace qvt
