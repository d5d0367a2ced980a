/*
 * Decides the URL a stream is played from. The plain dispatch passes on the URL the line already
 * has, while the Wangsu and Aliyun paths share one helper that sends a GET, hands a 200 body to
 * that path's parser and otherwise answers with the URL it was given. Each parser falls back to
 * that same URL when the answer is unusable, so a failed lookup leaves the caller where it
 * started. Nothing is remembered between calls.
 */
#include "LivePlayerSDK/Player/QVTLiveNetDispatcher.h"

#include "Base/Core/Settings.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/URLSession.h"
#include "Base/JSON/JSONText.h"
#include "Base/Logging/Log.h"


namespace qvt {

namespace {

std::shared_ptr<QVTLivePlayerLogger> logger() { return QVTLivePlayerLogger::sharedLogger(); }

constexpr double kLookupTimeout = 5;

// One GET of a vendor lookup; `read` turns a 200 answer's body into the URL to play.
void lookup(URLRequest request, const std::string& url, QVTLiveNetDispatcher::Callback callback,
            std::shared_ptr<URLSession> session, std::function<std::string(const std::string&)> read) {
    request.timeoutInterval = kLookupTimeout;
    if (!session) session = URLSession::shared();
    auto task = session->dataTask(
        std::move(request), nullptr, nullptr,
        [url, callback = std::move(callback), read = std::move(read)](
            const HTTPURLResponse& response, const std::string& body, const std::optional<QVTError>& error) {
            if (!callback) return;
            // The error is tested first, so the status is read only from an exchange that went
            // through. Any status but 200 counts as a failure, a 204 included.
            if (error || response.statusCode != 200) {
                QVT_LOG_INFO(logger(), "Dispatch error:{}", error ? error->code() : response.statusCode);
                return callback(url);
            }
            callback(read(body));
        });
    task->resume();
}

}  // namespace

void QVTLiveNetDispatcher::dispatchRequestWithStreamInfo(const QVTLiveStreamInfo& line,
                                                         const std::function<void(std::optional<std::string>)>& result) {
    if (!result) return;
    if (line.url.empty()) result(std::nullopt);
    else result(line.url);
}

std::string QVTLiveNetDispatcher::wangsuEndpoint() {
    return Settings::value("LiveWangsuDispatchURL", "https://dispatch.wangsu.example/");
}

std::string QVTLiveNetDispatcher::aliEndpoint() {
    return Settings::value("LiveAliDispatchURL", "https://live-httpdns.aliyun.example");
}

bool QVTLiveNetDispatcher::usableAddress(const std::string& address) {
    if (address.empty() || address.size() > 255) return false;
    for (unsigned char c : address) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> QVTLiveNetDispatcher::wangsuDispatchedUrl(const std::string& body) {
    if (!qvt_isValidUTF8(body)) return std::nullopt;
    const auto lines = qvt_splitString(body, '\n');
    if (lines.empty()) return std::nullopt;
    std::string first = lines.front();
    // With CRLF line ends the split at the line feed leaves the carriage return behind; kept, it
    // would become part of the URL.
    if (!first.empty() && first.back() == '\r') first.pop_back();
    // npos covers an empty line as well as one of spaces and tabs. A line that passes is returned
    // untrimmed.
    if (first.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
    return first;
}

void QVTLiveNetDispatcher::wangsuDispatchWithURL(const std::string& url, Callback callback,
                                                 std::shared_ptr<URLSession> session) {
    URLRequest request(wangsuEndpoint());
    request.setValue(url, "WS_URL");
    request.setValue("3", "WS_URL_TYPE");
    request.setValue("1", "WS_RETIP_NUM");
    lookup(std::move(request), url, std::move(callback), std::move(session), [url](const std::string& body) {
        auto first = wangsuDispatchedUrl(body);
        if (!first) return url;
        QVT_LOG_INFO(logger(), "Dispatch lines:{}", body);
        return *first;
    });
}

std::string QVTLiveNetDispatcher::geQVTLiveDispatchUrl(const std::string& url) {
    const auto parts = qvt_splitString(url, '/');
    if (parts.size() < 5) return url;
    return aliEndpoint() + "/dns_resolve_stream?host=" + qvt_enCodeURL(parts[2]) + "&stream=" +
           qvt_enCodeURL(parts[4]) + "&app=" + qvt_enCodeURL(parts[3]);
}

// A parse failure is logged with its reason; valid JSON that is not an object, such as [1], gives
// none without a log line.
std::optional<boost::json::object> QVTLiveNetDispatcher::dictionaryWithJsonString(
    const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string reason;
    auto value = parseJSONText(*text, &reason);
    if (!value) {
        QVT_LOG_INFO(logger(), "json解析失败：{}", reason);
        return std::nullopt;
    }
    if (!value->is_object()) return std::nullopt;
    return std::move(value->as_object());
}

std::string QVTLiveNetDispatcher::geQVTLiveDispatchedUrl(const std::string& url,
                                                         const std::optional<std::string>& response) {
    if (!response || response->empty() || !qvt_isValidUTF8(*response)) return url;
    auto answer = dictionaryWithJsonString(response);
    if (!answer) return url;
    const auto* ips = answer->if_contains("ips");
    // Only the first entry is considered: if it is not a string or not a usable address, later
    // ones are not tried.
    if (!ips || !ips->is_array() || ips->as_array().empty()) return url;
    const auto& first = ips->as_array().front();
    if (!first.is_string()) return url;
    const std::string address(first.as_string());
    // The address becomes the URL's host: anything that could end the authority is refused.
    if (!usableAddress(address)) return url;
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    return url.substr(0, scheme + 3) + address + "/" + url.substr(scheme + 3);
}

void QVTLiveNetDispatcher::aliDispatchWithURL(const std::string& url, Callback callback,
                                              std::shared_ptr<URLSession> session) {
    lookup(URLRequest(geQVTLiveDispatchUrl(url)), url, std::move(callback), std::move(session),
           [url](const std::string& body) { return geQVTLiveDispatchedUrl(url, body); });
}

}  // namespace qvt
