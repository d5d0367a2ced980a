#pragma once

// What the host wants on the device before the student enters a class.

#include "QVTExport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvt {

struct QVT_EXPORT QVTClassResourceModel {
    std::string docRemoteUrl;      // the courseware's address on the service, as the class opens it
    std::string docDownloadUrl;    // the courseware package
    std::string cocosDownloadUrl;  // the web runtime package the courseware runs on; empty when none
    std::vector<std::string> mediaUrls;
    std::int64_t maxResourceSpace = 0;  // MiB; 0 or less means 500

    // "docRemoteUrl=… docDownloadUrl=… cocosDownloadUrl=… mediaUrls=(…) maxResourceSpace=… "
    std::string description() const;

    friend bool operator==(const QVTClassResourceModel&, const QVTClassResourceModel&) = default;
};

}  // namespace qvt
