#pragma once

// Statements of the control channel's classes, all through the module's logger.

#include "Base/Logging/Log.h"

#define MC_LOG_ERROR(...) QVT_LOG_ERROR(::qvt::QVTMessageChannelLogger::sharedLogger(), __VA_ARGS__)
#define MC_LOG_WARN(...) QVT_LOG_WARN(::qvt::QVTMessageChannelLogger::sharedLogger(), __VA_ARGS__)
#define MC_LOG_INFO(...) QVT_LOG_INFO(::qvt::QVTMessageChannelLogger::sharedLogger(), __VA_ARGS__)
