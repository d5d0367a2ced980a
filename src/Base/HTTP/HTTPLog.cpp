#include "Base/HTTP/HTTPLog.h"

namespace qvt::http_log {

void info(const std::string&) {}
void error(const std::string&) {}

}  // namespace qvt::http_log
