#include "QVTLiveUI.h"

namespace qvt {

const char* QVTLiveUIVersion() { return "0.1.0"; }

}  // namespace qvt
