#pragma once

#include <cstdint>

namespace qvt {

// Blurs an 8-bit alpha plane in place with three box passes each way, close to a Gaussian of standard
// deviation `sigma` pixels. Below half a pixel it leaves the plane as it is.
void blurAlpha(std::uint8_t* data, int width, int height, int stride, double sigma);

}  // namespace qvt
