#pragma once

// Sizes of the small-class video strip that other rooms share (the grouped class sizes its own strip
// the same way).

#include "Platform/Graphics/Geometry.h"

namespace qvt {

struct QVTSCStripMetrics {
    // 52/9 in single precision: the pad strip's width in student tiles.
    static constexpr double kPadTilesAcross = 5.777777671813965;

    // The strip height for an available width: six 16:9 tiles less the margins.
    static CGFloat properVideoHeight(CGFloat width) { return ((width - 2 - 50) / 6) * 0.5625 + 2; }
    // The pad strip's height, also its square student tiles' side.
    static CGFloat properVideoHeightPadLayout(CGFloat width) { return (width - 2 - 20) / kPadTilesAcross; }
};

}  // namespace qvt
