#pragma once

#include "Base/Core/QVTError.h"
#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/HTTP/HTTPTypes.h"
#include "Base/HTTP/URLSession.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUIURLConstants.h"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTHTTPService;

// The UI's service base addresses (scheme and host). Like every deployment table it is indexed by the
// core environment (settings "UIOriginalHost_<core env>"): production and development use the main API
// host, pre-release and test the staging host.
inline constexpr QVTSettingTable kQVTOriginalHost{
    "UIOriginalHost",
    {"https://api.qvtlive.example", "https://test-api.qvtlive.example", "https://test-api.qvtlive.example",
     "https://api.qvtlive.example"}};
// Hosts a report base address handed out by the service may name, separated by commas or blanks.
inline constexpr QVTSettingText kQVTUIReportHosts{"UIReportHosts", "report.qvtlive.example,test-report.qvtlive.example"};

inline constexpr std::string_view kQVTHomeworkDetailWithAnswerPath = "/pc/student/custom_homework/detailWithAnswer";

// The UI's own requests, beside the room core's: the exercise detail, plain downloads and report beacons.
//
// - Every block runs on the main queue; exactly one of success and failure runs (a missing one is
//   skipped). A request that cannot be built fails at once, before the call returns.
// - A "token" parameter (or a "token" already in the address's query) never goes into the address: it
//   travels as "Authorization: Bearer <token>". Beacons carry no credentials at all.
// - Query values are encoded through Boost.URL.
// Main thread only.
class QVTNetworkService {
public:
    using Parameters = boost::json::value;
    using DictionarySuccessBlock = std::function<void(const boost::json::object& reply)>;
    using DownloadSuccessBlock =
        std::function<void(const HTTPURLResponse& response, const std::filesystem::path& filePath)>;
    using FailureBlock = std::function<void(const QVTError& error)>;

    // `http` runs the exercise request and the beacons; `endpoints` answers kQVTOriginalHost and
    // kQVTUIReportHosts; downloads land in `downloadFolder` (empty: downloads are refused) through
    // `urlManager` (none: a session made on first use).
    QVTNetworkService(std::shared_ptr<QVTHTTPService> http, QVTLiveEndpoints endpoints,
                      std::filesystem::path downloadFolder = {}, std::shared_ptr<URLSession> urlManager = nullptr);
    QVTNetworkService(const QVTNetworkService&) = delete;
    QVTNetworkService& operator=(const QVTNetworkService&) = delete;

    // The class's host environment value. Above 3 the production address serves, as in every
    // UI address table.
    std::uint64_t envType() const { return envType_; }
    void setEnvType(std::uint64_t envType) { envType_ = envType; }
    // The base address kQVTOriginalHost gives for the class's environment.
    std::string originalHost() const;

    std::shared_ptr<URLSession> urlManager();
    const std::filesystem::path& downloadFolder() const { return downloadFolder_; }

    // GET <original host>/pc/student/custom_homework/detailWithAnswer with the parameters as the query.
    // A reply that is not a JSON object fails (the callers read it as a dictionary).
    URLSessionTaskPtr homeworkDetailWithAnswerWithParameters(const Parameters& parameters,
                                                             DictionarySuccessBlock successBlock,
                                                             FailureBlock failureBlock);

    // GET download with the parameters as the query. The file lands in downloadFolder() under a safe
    // base name of the server's suggestion with a unique suffix, never under the suggestion itself; a
    // non-2xx answer stores nothing and fails.
    URLSessionTaskPtr downloadWithUrl(const std::string& url, const Parameters& parameters, ProgressBlock progress,
                                      DownloadSuccessBlock successBlock, FailureBlock failureBlock);

    // A beacon: GET with the parameters as the query; any 2xx succeeds and the answer is dropped unread,
    // nothing is written to disk. A "token" parameter is left out.
    URLSessionTaskPtr beaconWithUrl(const std::string& url, const Parameters& parameters,
                                    std::function<void()> successBlock, FailureBlock failureBlock);

    // The report server's base address as the service hands it out. Taken only when it is an https
    // address (plain http only to a loopback host) on one of kQVTUIReportHosts, without user
    // information, query or fragment; anything else
    // clears the address (answers false), so reports stop rather than go elsewhere.
    bool setReportBaseUrl(const std::string& baseUrl);
    const std::optional<std::string>& reportBaseUrl() const { return reportBaseUrl_; }
    // A beacon to <report base>/<endpoint> ("critical.gif"); fails at once without a base address.
    URLSessionTaskPtr reportWithEndpoint(const std::string& endpoint, const Parameters& parameters,
                                         std::function<void()> successBlock, FailureBlock failureBlock);

    // Whether the address may serve as the report base with these allowed hosts.
    static bool isAllowedReportBase(const std::string& baseUrl, const std::vector<std::string>& allowedHosts);
    // The stored name of a download: a plain base name made of the suggestion's letters, digits, "-",
    // "_" and "." (others become "_", leading dots dropped, lengths capped), "download" when nothing is
    // left, then "-" and 16 random hexadecimal digits before the extension.
    static std::string downloadFileNameForSuggestedName(const std::string& suggested);

private:
    std::shared_ptr<QVTHTTPService> http_;
    QVTLiveEndpoints endpoints_;
    std::filesystem::path downloadFolder_;
    std::shared_ptr<URLSession> urlManager_;
    std::uint64_t envType_ = 0;
    std::optional<std::string> reportBaseUrl_;
};

}  // namespace qvt
