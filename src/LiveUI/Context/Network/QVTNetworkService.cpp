/*
 * Turns an address and a parameter value into a GET and hands it to the HTTP service (exercise
 * detail, beacons) or to the URL session (downloads). Each of these requests passes through
 * buildAddress first, which writes the parameters into the query and lifts the token out, leaving
 * the caller to send it as a header or drop it. Reports have one more gate: setReportBaseUrl must
 * have accepted a base before reportWithEndpoint joins its path and goes on as a beacon. A request
 * that cannot be built returns a null task after its failure block has run.
 */
#include "LiveUI/Context/Network/QVTNetworkService.h"

#include "Base/HTTP/DownloadNaming.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/HTTP/QueryString.h"
#include "Base/HTTP/ServiceAddress.h"
#include "Platform/Foundation/AppFolders.h"

#include <boost/json/value.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <cctype>
#include <random>
#include <system_error>

namespace qvt {

namespace fs = std::filesystem;
namespace urls = boost::urls;

namespace {

constexpr std::size_t kMaxStemLength = 80;
// Counts the dot, so at most 15 characters may follow it.
constexpr std::size_t kMaxExtensionLength = 16;

std::string lowercase(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The failing address is recorded without its query, because the caller's address may still carry
// a token there.
QVTError buildError(const std::string& url, const std::string& description) {
    return makeURLError(kQVTURLRequestSerializationErrorDomain, URLErrorBadURL, description,
                        {{kQVTErrorFailingURLKey, urlWithoutQuery(url)}});
}

template <class Task>
Task failNow(const QVTError& error, const QVTNetworkService::FailureBlock& failure) {
    if (failure) failure(error);
    return nullptr;
}

// The address with the parameters in its query, and the token taken out of both.
struct BuiltAddress {
    // Holds no "token" pair, whichever side supplied one.
    std::string url;
    std::optional<std::string> token;
};

std::optional<BuiltAddress> buildAddress(const std::string& url, const boost::json::value& parameters) {
    // parse_uri needs a scheme, so a relative address such as "/a/b" ends here with no result.
    auto parsed = urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    urls::url u(*parsed);
    if ((u.scheme_id() != urls::scheme::http && u.scheme_id() != urls::scheme::https) || u.encoded_host().empty())
        return std::nullopt;
    BuiltAddress built;
    auto params = u.params();
    if (auto it = params.find("token"); it != params.end()) {
        const auto found = *it;
        if (found.has_value && !found.value.empty()) built.token = std::string(found.value);
        params.erase("token");
    }
    // Everything but the unreserved characters is escaped: servers read a bare "+" in a query as a space.
    auto encoded = u.encoded_params();
    for (const auto& pair : queryPairsFromParameters(parameters)) {
        if (pair.field == "token") {
            // A token among the parameters wins over the one in the address; an empty or missing
            // value leaves the address's token in force.
            if (pair.value && !pair.value->empty()) built.token = *pair.value;
            continue;
        }
        // param_pct_view only refers to its strings, so the encoded key must stay alive until
        // append has copied it. As an example, the value "a+b c" goes out as "a%2Bb%20c".
        const std::string key = urls::encode(pair.field, urls::unreserved_chars);
        if (pair.value)
            encoded.append(urls::param_pct_view(key, urls::encode(*pair.value, urls::unreserved_chars)));
        else
            encoded.append(urls::param_pct_view(key, urls::no_value));
    }
    built.url = std::string(u.buffer());
    return built;
}

std::vector<std::string> allowedReportHosts(const QVTLiveEndpoints& endpoints) {
    const std::string text = endpoints.setting ? endpoints.setting(kQVTUIReportHosts) : kQVTUIReportHosts.value();
    std::vector<std::string> hosts;
    std::string current;
    // The added comma closes the last name, which would otherwise stay in `current`. "A.example,
    // b.example" gives "a.example" and "b.example"; the blank after the comma finds `current`
    // empty and adds nothing.
    for (char c : text + ",") {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (!current.empty()) hosts.push_back(lowercase(current));
            current.clear();
        } else {
            current += c;
        }
    }
    return hosts;
}

// Each thread owns its engine, seeded once on first use, so the network thread that names
// downloads needs no lock.
std::string randomHex16() {
    static thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    static constexpr char digits[] = "0123456789abcdef";
    std::uint64_t value = engine();
    std::string out(16, '0');
    // Takes the lowest four bits first; 16 digits use up all 64 bits. A value ending in
    // hexadecimal 2a therefore starts the text with "a2".
    for (auto& c : out) {
        c = digits[value & 0xF];
        value >>= 4;
    }
    return out;
}

}  // namespace

QVTNetworkService::QVTNetworkService(std::shared_ptr<QVTHTTPService> http, QVTLiveEndpoints endpoints,
                                     fs::path downloadFolder, std::shared_ptr<URLSession> urlManager)
    : http_(std::move(http)),
      endpoints_(std::move(endpoints)),
      downloadFolder_(std::move(downloadFolder)),
      urlManager_(std::move(urlManager)) {}

std::string QVTNetworkService::originalHost() const {
    // Host and core environments count in opposite directions, so host production 3 becomes core
    // 0. The mapped value must not exceed 3: the subtraction is unsigned and would wrap to a huge
    // index.
    const std::uint64_t env = 3 - QVTUIEnvFromHostEnv(envType_);
    return endpoints_.host ? endpoints_.host(kQVTOriginalHost, env) : kQVTOriginalHost[env];
}

std::shared_ptr<URLSession> QVTNetworkService::urlManager() {
    // Made on the first download when none was injected, then kept, so later downloads share one
    // session.
    if (!urlManager_) urlManager_ = URLSession::make();
    return urlManager_;
}

URLSessionTaskPtr QVTNetworkService::homeworkDetailWithAnswerWithParameters(const Parameters& parameters,
                                                                            DictionarySuccessBlock successBlock,
                                                                            FailureBlock failureBlock) {
    const std::string url = ServiceAddress::join(originalHost(), kQVTHomeworkDetailWithAnswerPath);
    auto built = buildAddress(url, parameters);
    if (!built || !http_) return failNow<URLSessionTaskPtr>(buildError(url, "invalid address"), failureBlock);
    std::optional<QVTHTTPService::HeaderFields> headers;
    if (built->token) headers = QVTHTTPService::HeaderFields{{"Authorization", "Bearer " + *built->token}};
    // The parameters are already in the built address, so an empty value goes in their place. The
    // failure block is copied into the reply handler as well, since an answer that arrives intact
    // can still be the wrong kind of JSON.
    return http_->getWithUrl(
        built->url, boost::json::value(), headers, nullptr,
        [success = std::move(successBlock), failureBlock, url](const boost::json::value& reply) {
            if (const auto* object = reply.if_object()) {
                if (success) success(*object);
                return;
            }
            if (failureBlock)
                failureBlock(makeURLError(kQVTURLResponseSerializationErrorDomain, URLErrorCannotDecodeContentData,
                                          "The answer is not a JSON object.",
                                          {{kQVTErrorFailingURLKey, urlWithoutQuery(url)}}));
        },
        failureBlock);
}

URLSessionTaskPtr QVTNetworkService::downloadWithUrl(const std::string& url, const Parameters& parameters,
                                                     ProgressBlock progress, DownloadSuccessBlock successBlock,
                                                     FailureBlock failureBlock) {
    auto built = buildAddress(url, parameters);
    if (!built) return failNow<URLSessionTaskPtr>(buildError(url, "invalid address"), failureBlock);
    URLRequest request(built->url);
    if (built->token) request.setValue("Bearer " + *built->token, "Authorization");
    // Runs on the network thread: only the captured folder is touched.
    auto destination = [folder = downloadFolder_](const HTTPURLResponse& response,
                                                  QVTError& refusal) -> std::optional<fs::path> {
        // The folder is checked per download, once the response is known. An empty path or a
        // folder that cannot be made fills `refusal` and returns no destination.
        if (folder.empty() || !AppFolders::ensurePrivate(folder)) {
            refusal = makeURLError(kQVTURLErrorDomain, URLErrorCannotCreateFile, "The download folder cannot be made.");
            return std::nullopt;
        }
        return folder / downloadFileNameForSuggestedName(response.suggestedFilename());
    };
    auto completion = [success = std::move(successBlock), failure = std::move(failureBlock)](
                          const HTTPURLResponse& response, const std::optional<fs::path>& file,
                          const std::optional<QVTError>& error) {
        // A missing file counts as a failure even without an error, so the success block can rely
        // on a real path.
        if (error || !file) {
            if (failure) failure(error ? *error : makeURLError(kQVTURLErrorDomain, URLErrorUnknown, "No file was stored."));
            return;
        }
        if (success) success(response, *file);
    };
    auto task = urlManager()->downloadTask(std::move(request), std::move(progress), std::move(destination),
                                           std::move(completion));
    task->resume();
    return task;
}

URLSessionTaskPtr QVTNetworkService::beaconWithUrl(const std::string& url, const Parameters& parameters,
                                                   std::function<void()> successBlock, FailureBlock failureBlock) {
    auto built = buildAddress(url, parameters);
    if (!built || !http_) return failNow<URLSessionTaskPtr>(buildError(url, "invalid address"), failureBlock);
    // The token that buildAddress took out is not passed on, which is how a beacon stays without
    // credentials.
    return http_->beaconWithUrl(built->url, boost::json::value(), std::move(successBlock), std::move(failureBlock));
}

bool QVTNetworkService::isAllowedReportBase(const std::string& baseUrl, const std::vector<std::string>& allowedHosts) {
    if (ServiceAddress::problemWithBase(baseUrl)) return false;
    auto parsed = urls::parse_uri(baseUrl);
    if (!parsed || parsed->has_userinfo()) return false;
    // Host names ignore case, so this side is lowered and `allowedHosts` must already be
    // lowercase, as allowedReportHosts delivers it. The match is on the whole name, and a loopback
    // host has to be listed too.
    const std::string host = lowercase(std::string(parsed->encoded_host()));
    // Plain http only to this machine itself (a local service the deployment lists), never across a network.
    const bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    if (parsed->scheme_id() != urls::scheme::https && !(loopback && parsed->scheme_id() == urls::scheme::http))
        return false;
    return !host.empty() && std::find(allowedHosts.begin(), allowedHosts.end(), host) != allowedHosts.end();
}

bool QVTNetworkService::setReportBaseUrl(const std::string& baseUrl) {
    // The allowed hosts are read again on each call, so a changed setting counts from the next
    // address on.
    if (isAllowedReportBase(baseUrl, allowedReportHosts(endpoints_))) {
        reportBaseUrl_ = baseUrl;
        return true;
    }
    reportBaseUrl_.reset();
    return false;
}

URLSessionTaskPtr QVTNetworkService::reportWithEndpoint(const std::string& endpoint, const Parameters& parameters,
                                                        std::function<void()> successBlock,
                                                        FailureBlock failureBlock) {
    if (!reportBaseUrl_)
        return failNow<URLSessionTaskPtr>(buildError("", "No report server address has been accepted."), failureBlock);
    // "critical.gif" and "/critical.gif" lead to the same path.
    const std::string path = endpoint.starts_with('/') ? endpoint : "/" + endpoint;
    return beaconWithUrl(ServiceAddress::join(*reportBaseUrl_, path), parameters, std::move(successBlock),
                         std::move(failureBlock));
}

std::string QVTNetworkService::downloadFileNameForSuggestedName(const std::string& suggested) {
    std::string name = safeDownloadFileName(suggested).value_or("");
    for (auto& c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Works on bytes, so a three-byte UTF-8 character becomes three underscores. The 0x80 test
        // keeps a locale from accepting high bytes as letters, and the pure ASCII result can be
        // cut anywhere.
        if (!(std::isalnum(u) && u < 0x80) && c != '-' && c != '_' && c != '.') c = '_';
    }
    name.erase(0, name.find_first_not_of('.') == std::string::npos ? name.size() : name.find_first_not_of('.'));
    std::string stem = name, extension;
    // "my_photo.JPG" splits into "my_photo" and ".JPG" and is stored as "my_photo-", 16 digits and
    // ".JPG". With an ending over the limit the whole name counts as the stem, and a lone final
    // dot is dropped.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtensionLength) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
        if (extension == ".") extension.clear();
    }
    if (stem.size() > kMaxStemLength) stem.resize(kMaxStemLength);
    if (stem.empty()) stem = "download";
    return stem + "-" + randomHex16() + extension;
}

}  // namespace qvt
