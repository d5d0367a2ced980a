#pragma once

// A pen colour as 0xRRGGBB and as the opaque colour it names.

#include "Platform/UIKit/UIColor.h"

#include <cstdint>

namespace qvt {

class QVTDoodleColorModel {
public:
    explicit QVTDoodleColorModel(std::int32_t rgbColor)
        : rgbColor(rgbColor),
          doodleColor(UIColor::colorWithRed(((rgbColor >> 16) & 0xFF) / 255.0, ((rgbColor >> 8) & 0xFF) / 255.0,
                                            (rgbColor & 0xFF) / 255.0, 1.0)) {}
    static QVTDoodleColorModel initWithRgbColor(std::int32_t rgbColor) { return QVTDoodleColorModel(rgbColor); }

    std::int32_t rgbColor;
    UIColor doodleColor;
};

}  // namespace qvt
