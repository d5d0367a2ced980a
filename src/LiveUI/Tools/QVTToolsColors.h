#pragma once

#include <cstdint>

namespace qvt {

// The chrome's accent: selected lines, the help and confirm buttons.
inline constexpr std::uint32_t kQVTToolsBlue = 0x2D5BFF;

}  // namespace qvt
