/*
 * Builds the table from which a room's stream factory makes its media back-end, with one maker
 * function for each of three line types. The makers leave their type argument unused, because the
 * map key has already chosen the kit.
 */
#include "LiveCore/Component/Room/QVTLiveStreamBackEnds.h"

#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "LiveStreamSDK/TRTC/QVTTRTCLiveStream.h"
#include "LiveStreamSDK/Zego/QVTZegoLiveStream.h"
#include "LiveStreamSDK/Zundra/QVTZundraLiveStream.h"

namespace qvt {

std::map<std::uint64_t, QVTLiveStreamMaker> QVTLiveStreamBackEnds::defaults() {
    return {
        {QVTLiveStreamTypeZego,
         [](std::uint64_t, std::shared_ptr<QVTLiveStreamConfig> config) -> std::shared_ptr<QVTLiveStream> {
             // A config already of this kit's own type is handed on as the same object; a plain
             // one is converted, and a null one is first replaced by a default config.
             auto zego = std::dynamic_pointer_cast<QVTZegoLiveStreamConfig>(config);
             return QVTZegoLiveStream::initWithConfig(
                 zego ? zego : QVTZegoLiveStreamConfig::configWithLiveStreamConfig(config ? *config : QVTLiveStreamConfig()));
         }},
        {QVTLiveStreamTypeZundra,
         [](std::uint64_t, std::shared_ptr<QVTLiveStreamConfig> config) -> std::shared_ptr<QVTLiveStream> {
             auto zundra = std::dynamic_pointer_cast<QVTZundraLiveStreamConfig>(config);
             return QVTZundraLiveStream::initWithConfig(
                 zundra ? zundra : QVTZundraLiveStreamConfig::configWithLiveStreamConfig(config ? *config : QVTLiveStreamConfig()));
         }},
        {QVTLiveStreamTypeTRTC,
         [](std::uint64_t, std::shared_ptr<QVTLiveStreamConfig> config) -> std::shared_ptr<QVTLiveStream> {
             // No conversion here: the config goes on as it came, null included.
             return QVTTRTCLiveStream::initWithConfig(std::move(config));
         }},
    };
}

}  // namespace qvt
