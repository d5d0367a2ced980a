#pragma once

#include "Base/Core/QVTError.h"
#include "Base/HTTP/HTTPTypes.h"
#include "Base/HTTP/URLSession.h"
#include "Platform/Reactive/Property.h"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qvt {

// The HTTP operations the room and its parts use, so whoever makes the room chooses the service
// (QVTNetService in a host, a recording fake in tests).
//
// Exactly one of the success and failure blocks runs, on the main queue. An operation answers its task
// for cancelling, or none when the service has no task to hand out (a fake) or could not build the
// request (the failure block then gets the building error).
class QVTHTTPService {
public:
    using Parameters = boost::json::value;
    using HeaderFields = std::map<std::string, std::string>;
    using SuccessBlock = std::function<void(const boost::json::value& responseObject)>;
    using FailureBlock = std::function<void(const QVTError& error)>;
    using ResponseSuccessBlock =
        std::function<void(const HTTPURLResponse& response, const boost::json::value& responseObject)>;

    virtual ~QVTHTTPService() = default;

    // GET with the parameters in the query and the extra header fields.
    virtual URLSessionTaskPtr getWithUrl(const std::string& url, const Parameters& parameters,
                                         const std::optional<HeaderFields>& headerMessage, ProgressBlock progress,
                                         SuccessBlock successBlock, FailureBlock failureBlock) = 0;
    // POST with the parameters form-encoded in the body.
    virtual URLSessionTaskPtr postWithUrl(const std::string& url, const Parameters& parameters,
                                          ProgressBlock progress, SuccessBlock successBlock,
                                          FailureBlock failureBlock) = 0;
    // Multipart form-data POST, one part per parameter, with the extra header fields.
    virtual URLSessionTaskPtr postWithUrl(const std::string& url, const Parameters& parameters,
                                          const std::optional<HeaderFields>& headerMessage, ProgressBlock progress,
                                          SuccessBlock successBlock, FailureBlock failureBlock) = 0;
    // A prepared request, sent as it is (with "host").
    virtual URLSessionTaskPtr dataTaskWithRequest(URLRequest request, ProgressBlock uploadProgress,
                                                  ProgressBlock downloadProgress, ResponseSuccessBlock successBlock,
                                                  FailureBlock failureBlock) = 0;

    // A beacon: GET with the parameters in the query; the answer's body is never read or stored.
    // Success for any 2xx answer. This default suits services without their own (test fakes).
    virtual URLSessionTaskPtr beaconWithUrl(const std::string& url, const Parameters& parameters,
                                            std::function<void()> successBlock, FailureBlock failureBlock) {
        return getWithUrl(
            url, parameters, std::nullopt, nullptr,
            [successBlock = std::move(successBlock)](const boost::json::value&) {
                if (successBlock) successBlock();
            },
            std::move(failureBlock));
    }

    // -1 unknown, 0 not reachable, 1 mobile data, 2 Wi-Fi; observed on the main queue.
    virtual const Property<std::int64_t>& reachabilityStatusProperty() const = 0;
};

}  // namespace qvt
