/*
 * Gives question bank code one short call for reaching its shared logger.
 */
#pragma once

#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"

namespace qvt {

inline std::shared_ptr<QVTQuestionBankLogger> questionBankLog() { return QVTQuestionBankLogger::sharedLogger(); }

}  // namespace qvt
