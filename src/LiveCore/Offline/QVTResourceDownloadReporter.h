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

#include "LiveCore/QVTLiveServices.h"

#include <deque>
#include <memory>
#include <optional>

namespace qvt {

class QVTHTTPService;

// Sends the store's events to "<report address>/critical.gif" as GET queries, one after another in the
// order given, before the class is joined: it asks the service for the report address itself (events
// wait for that answer) and keeps its own identity of user, class and device. Main queue.
class QVTResourceDownloadReporter final : public QVTResourceDownloadReporting,
                                          public std::enable_shared_from_this<QVTResourceDownloadReporter> {
public:
    // The events tell of the device as `device` states it, at the time `clock` gives.
    QVTResourceDownloadReporter(std::shared_ptr<QVTHTTPService> http, QVTLiveEndpoints endpoints, std::string deviceId,
                                QVTLiveDevice device, ClockPtr clock);

    void setUserID(const std::string& userId, const std::string& userName, const std::string& classId,
                   const std::string& instid, std::uint64_t environment) override;
    void reportKeyEventWithReportInfo(const boost::json::object& info) override;

    // `text` with every web address in it cut before its query and fragment: signed download
    // addresses carry credentials there, and reports end up in logs.
    static std::string withoutQueries(std::string_view text);

    // The answered address, else the environment's report host.
    std::string baseReportUrl() const;
    const boost::json::object& baseParameters() const { return baseParameters_; }

private:
    void requestReportURLWithUid(const std::string& uid);
    void pump();

    std::shared_ptr<QVTHTTPService> http_;
    QVTLiveEndpoints endpoints_;
    std::string deviceId_;
    QVTLiveDevice device_;
    ClockPtr clock_;
    std::string userId_, userName_, classId_, instid_;
    std::uint64_t env_ = 0;
    boost::json::object baseParameters_;
    std::optional<std::string> reportURL_;
    // Jobs run one at a time: the address request, then each event.
    std::deque<std::function<void(std::function<void()> done)>> jobs_;
    bool busy_ = false;
};

}  // namespace qvt
