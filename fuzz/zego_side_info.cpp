// Side-information packets of a played Zego stream: any bytes give an error of its domain or a payload that lies
// inside the packet and is a known signalling message.

#include "LiveStreamSDK/Zego/QVTZegoLiveStreamError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view packet(reinterpret_cast<const char*>(data), size);
    const auto payload = qvt::qvtZegoSideInfoPayload(packet);
    if (payload) {
        if (size < 4 || payload->size() > size - 4) std::abort();
        if (packet.substr(size - payload->size()) != *payload) std::abort();
    } else if (payload.error()->domain() != qvt::kQVTZegoSideInfoErrorDomain) {
        std::abort();
    }
    return 0;
}
