#pragma once

#include <cstdint>

namespace qvt {

// The "device" both channels announce when they join: 7 on an iPad, 6 on any other device. The
// model says what the device is; only a device whose model names neither kind falls back to the
// interface idiom.
std::uint64_t QVTJoinDeviceType();

}  // namespace qvt
