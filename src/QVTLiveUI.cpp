/*
 * Hands out the version string the build defines as a macro.
 */
#include "QVTLiveUI.h"

#ifndef QVT_LIBRARY_VERSION
#error "QVT_LIBRARY_VERSION comes from the project's version (src/CMakeLists.txt)"
#endif

namespace qvt {

const char* QVTLiveUIVersion() { return QVT_LIBRARY_VERSION; }

}  // namespace qvt
