/*
 * Gives the interaction code one short call for its shared logger.
 */
#pragma once

#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"

namespace qvt {

inline std::shared_ptr<QVTInterractLogger> interactLog() { return QVTInterractLogger::sharedLogger(); }

}  // namespace qvt
