#pragma once

// What the offline store reports about its downloads: the identity of the run, then one event per
// transfer start and per result. The reporting core is behind this interface.

#include <boost/json/object.hpp>

#include <cstdint>
#include <string>

namespace qvt {

class QVTResourceDownloadReporting {
public:
    virtual ~QVTResourceDownloadReporting() = default;
    virtual void setUserID(const std::string& userId, const std::string& userName, const std::string& classId,
                           const std::string& instid, std::uint64_t environment) = 0;
    virtual void reportKeyEventWithReportInfo(const boost::json::object& info) = 0;
};

}  // namespace qvt
