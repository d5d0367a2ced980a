#pragma once

// Statements of the chat channel's classes, all through the module's logger.

#include "Base/Logging/Log.h"

#define CHC_LOG_ERROR(...) QVT_LOG_ERROR(::qvt::QVTChatChannelLogger::sharedLogger(), __VA_ARGS__)
#define CHC_LOG_WARN(...) QVT_LOG_WARN(::qvt::QVTChatChannelLogger::sharedLogger(), __VA_ARGS__)
#define CHC_LOG_INFO(...) QVT_LOG_INFO(::qvt::QVTChatChannelLogger::sharedLogger(), __VA_ARGS__)
#define CHC_LOG_DEBUG(...) QVT_LOG_DEBUG(::qvt::QVTChatChannelLogger::sharedLogger(), __VA_ARGS__)
