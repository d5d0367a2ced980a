// A storage listing answer as the service sends it, and the recorded-class names taken from its keys:
// the listing parsed, each key reduced to a base name, read as a log name and as a media key.

#include "FuzzSupport.h"
#include "LiveCore/Playback/QVTPlaybackResourceNames.h"
#include "ObjectStorage/QVTObjectStorage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    const auto page = QVTParseOSSListing(fuzz::text(data, size));
    if (!page) return 0;
    for (const auto& key : page->keys) {
        if (auto name = qvtObjectBaseName(key, "script/R_1/")) (void)qvtActionLogBeginTime(*name, "R_1");
        (void)qvtParsePlaybackMediaKey(key, "R_1");
    }
    return 0;
}
