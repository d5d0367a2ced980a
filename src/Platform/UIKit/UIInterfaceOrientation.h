#pragma once

namespace qvt {

// The platform's values: they index the bits of UIInterfaceOrientationMask.
enum class UIInterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4, LandscapeRight = 3 };

}  // namespace qvt
