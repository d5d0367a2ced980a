#pragma once

// The media back-ends a room uses by default, by line type.

#include "LiveCore/QVTLiveServices.h"

#include <cstdint>
#include <map>

namespace qvt {

struct QVTLiveStreamBackEnds {
    // Each line type's back-end over its kit stand-in (which meets the others in the media service).
    static std::map<std::uint64_t, QVTLiveStreamMaker> defaults();
};

}  // namespace qvt
