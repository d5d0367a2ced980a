#pragma once

// The courseware module's log statements go to its module logger.

#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"

namespace qvt {

inline std::shared_ptr<QVTCourseWareLogger> courseWareLog() { return QVTCourseWareLogger::sharedLogger(); }

}  // namespace qvt
