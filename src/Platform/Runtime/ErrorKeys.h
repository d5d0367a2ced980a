#pragma once

#include <string_view>

namespace qvt {

// The user-info key whose entry is an error's text; shared by the platform's and the system's errors.
inline constexpr std::string_view NSLocalizedDescriptionKey = "NSLocalizedDescription";

}  // namespace qvt
