/*
 * Queues report events and sends them one at a time as GET requests, after asking the service
 * which address takes the reports. setUserID stores the identity fields and queues that address
 * request, reportKeyEventWithReportInfo queues one job per event, and pump runs the front job and
 * moves on when the job calls its done callback. Event jobs read the identity fields and the
 * report address when they run, not when they are queued. Jobs hold weak references, so the object
 * must be owned by a shared_ptr: without one, done could not clear busy_ and the queue would stand
 * still.
 */
#include "LiveCore/Offline/QVTResourceDownloadReporter.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/QVTUtils.h"
#include "Base/HTTP/QVTHTTPService.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cctype>

namespace qvt {

namespace json = boost::json;

QVTResourceDownloadReporter::QVTResourceDownloadReporter(std::shared_ptr<QVTHTTPService> http, QVTLiveEndpoints endpoints,
                                                         std::string deviceId, QVTLiveDevice device, ClockPtr clock)
    : http_(std::move(http)),
      endpoints_(std::move(endpoints)),
      deviceId_(std::move(deviceId)),
      device_(std::move(device)),
      clock_(std::move(clock)) {}

void QVTResourceDownloadReporter::setUserID(const std::string& userId, const std::string& userName,
                                            const std::string& classId, const std::string& instid,
                                            std::uint64_t environment) {
    userId_ = userId;
    userName_ = userName;
    classId_ = classId;
    instid_ = instid;
    env_ = environment;
    // An institution id of "0" selects the plain class id. Class "123" with instid "0" gives lid
    // "123" and instid_type "0"; with instid "45" it gives lid "123_45" and instid_type "1".
    const bool ownInstitution = instid == "0";
    const DeviceFacts facts = device_.facts();
    baseParameters_ = {
        {"os", "iOS"},
        {"cv", QVTLiveCoreUtils::getSDKVersion()},
        {"osv", "iOS" + facts.systemVersion},
        {"mv", QVTUtils::devicePlatformName(facts.modelIdentifier)},
        {"guid", deviceId_},
        {"uid", userId},
        {"utype", "student"},
        {"platform", static_cast<std::int64_t>(QVTLiveCoreUtils::deviceTypeFromIdiom(facts.idiom))},
        {"instid", instid},
        {"lid", ownInstitution ? classId : classId + "_" + instid},
        {"instid_type", ownInstitution ? "0" : "1"},
    };
    // Comes last because the request builds its address from env_. Events queued after this call
    // wait behind the request.
    requestReportURLWithUid(userId);
}

std::string QVTResourceDownloadReporter::baseReportUrl() const {
    return reportURL_ ? *reportURL_ : endpoints_.reportHost(env_);
}

void QVTResourceDownloadReporter::requestReportURLWithUid(const std::string& uid) {
    std::string model = device_.facts().modelIdentifier;
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(model.begin(), model.end(), model.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const json::object params{{"client_type", model}, {"app_id", ""},     {"user_type", "student"},
                              {"room_type", 1},       {"user_id", uid},   {"lang", "ch"}};
    // Built now rather than in the job, so the request keeps this call's environment even if
    // setUserID runs again before it is sent.
    const std::string url = endpoints_.apiHost(env_) + std::string(kQVTAPIUserInfoPath);
    std::weak_ptr<QVTResourceDownloadReporter> weak = weak_from_this();
    jobs_.push_back([weak, url, params](std::function<void()> done) {
        auto self = weak.lock();
        // Each way out of a job has to call done, otherwise busy_ stays set and no later job is
        // sent.
        if (!self || !self->http_) return done();
        self->http_->postWithUrl(
            url, params, nullptr,
            [weak, done](const json::value& answer) {
                if (auto me = weak.lock()) {
                    const auto* object = answer.if_object();
                    const auto* value = object ? object->if_contains("reportServerUrl") : nullptr;
                    // An answer without a string address clears the earlier one, which brings
                    // baseReportUrl back to the environment's host. A failed request leaves the
                    // earlier address in place.
                    if (value && value->is_string()) me->reportURL_ = std::string(value->as_string());
                    else me->reportURL_.reset();
                }
                done();
            },
            [done](const QVTError&) { done(); });
    });
    pump();
}

void QVTResourceDownloadReporter::reportKeyEventWithReportInfo(const json::object& info) {
    std::weak_ptr<QVTResourceDownloadReporter> weak = weak_from_this();
    jobs_.push_back([weak, info](std::function<void()> done) {
        auto self = weak.lock();
        if (!self || !self->http_) return done();
        // A fresh copy for each event, so its fields do not leak into the next one. The time added
        // below is that of sending, which can be later than that of the report call.
        json::object fields = self->baseParameters_;
        fields["time"] = QVTUtils::getCurremtTimeFormat(*self->clock_);
        // The event's own fields go in after the base ones and replace those of the same name;
        // "id" is set after them and so cannot be replaced. Queries are cut from top-level
        // strings, while nested values pass unchanged.
        for (const auto& [key, value] : info)
            fields[key] = value.is_string() ? json::value(withoutQueries(value.as_string())) : value;
        fields["id"] = 0;
        self->http_->getWithUrl(self->baseReportUrl() + "/critical.gif", fields, std::nullopt, nullptr,
                                [done](const json::value&) { done(); },
                                [done](const QVTError&) { done(); });
    });
    pump();
}

std::string QVTResourceDownloadReporter::withoutQueries(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto scheme = text.find("://", i);
        if (scheme == std::string_view::npos) break;
        // The address runs to the next blank or comma (how report texts separate their parts).
        auto end = text.find_first_of(" \t\r\n,", scheme);
        if (end == std::string_view::npos) end = text.size();
        auto cut = text.find_first_of("?#", scheme);
        if (cut == std::string_view::npos || cut > end) cut = end;
        out.append(text.substr(i, cut - i));
        i = end;
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

void QVTResourceDownloadReporter::pump() {
    if (busy_ || jobs_.empty()) return;
    // Set before the job runs, and the job is taken off the queue first, because a job may call
    // done before it returns. The nested pump then finds the next job at the front.
    busy_ = true;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    std::weak_ptr<QVTResourceDownloadReporter> weak = weak_from_this();
    job([weak] {
        if (auto self = weak.lock()) {
            self->busy_ = false;
            self->pump();
        }
    });
}

}  // namespace qvt
