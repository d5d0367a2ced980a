#pragma once

// The media back-ends a room uses by default, by line type, and how the room installs its own set.

#include "LiveCore/QVTLiveServices.h"

#include <cstdint>
#include <map>

namespace qvt {

struct QVTLiveStreamBackEnds {
    // Each line type's back-end over its kit stand-in (which meets the others in the media service).
    static std::map<std::uint64_t, QVTLiveStreamMaker> defaults();
    // Makes `backEnds` the ones the stream factory uses: every line type 1 to 3 gets its entry, or
    // none (the loopback back-end) when `backEnds` has none for it.
    static void install(const std::map<std::uint64_t, QVTLiveStreamMaker>& backEnds);
};

}  // namespace qvt
