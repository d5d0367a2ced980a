#pragma once

// The per-user configuration the service returns with the user information: the addresses the
// room's later requests and reports go to.

#include "Base/JSON/Record.h"

#include <boost/json/object.hpp>

#include <set>
#include <string>

namespace qvt {

// Read only through readRecord: the read fails (no configuration) when "businessServerUrl" or
// "reportServerUrl" is blank.
struct QVTUserCloudConfig {
    std::string businessServerUrl;
    std::string reportServerUrl;
    std::string uploadVideoServerUrl;
    bool isOpenHttpDns = false;
    bool isSpuerClass = false;
    boost::json::object exposedDataDict;  // the exposed keys of the source, values as sent

    // Only "reportServerUrl".
    static const std::set<std::string, std::less<>>& exposedKeySet();
};
QVT_RECORD_DECLARE(QVTUserCloudConfig)

}  // namespace qvt
