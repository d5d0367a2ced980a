// Line URLs from the class's line list: any text gives nothing or a line whose parts are non-empty,
// lie inside the text and name a usable port.

#include "Platform/MediaService/MediaLineUrl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto url = qvt::MediaLineUrl::parse(text);
    if (url) {
        if (url->port == 0 || url->host.empty() || url->room.empty() || url->streamId.empty()) std::abort();
        if (url->streamId.find('/') != std::string::npos) std::abort();
        if (text.find(url->host) == std::string::npos || !text.ends_with(url->room + "/" + url->streamId)) std::abort();
    }
    return 0;
}
