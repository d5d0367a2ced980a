#pragma once

namespace qvt {

// The framework's version, as the host and the reports see it.
const char* QVTLiveUIVersion();

}  // namespace qvt
