#pragma once

#include <string>

namespace qvt::http_log {

// The HTTP module's one way into the logs. Callers pass texts without credentials: addresses go
// through urlWithoutQuery, header values are never passed.
void info(const std::string& message);
void error(const std::string& message);

}  // namespace qvt::http_log
