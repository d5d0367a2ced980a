/*
 * Hands messages to the shared logger as the argument of a fixed "{}" pattern, one function per
 * level.
 */
#include "Base/HTTP/HTTPLog.h"

#include "Base/Logging/Log.h"

namespace qvt::http_log {

void info(const std::string& message) { QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "{}", message); }

void error(const std::string& message) { QVT_LOG_ERROR(QVTLiveCoreLogger::sharedLogger(), "{}", message); }

}  // namespace qvt::http_log
