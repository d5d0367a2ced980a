// Recorded-class action logs: the whole-file decoder and every item kind.

#include "LiveCore/Playback/QVTPlaybackActionLog.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = qvt::QVTPlaybackActionLogDecoder(bytes).decode();
    for (const auto& item : decoded.value) (void)item->typeName();
    if (decoded.error && decoded.error->domain() != qvt::kQVTActionLogErrorDomain) __builtin_trap();
    // The same bytes as one item, without the file's framing.
    (void)qvt::QVTPlaybackActionItem::itemWithData(bytes);
    return 0;
}
