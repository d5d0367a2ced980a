/*
 * Carries HTTP and HTTPS requests through one process-wide SOCKS5 proxy, using libcurl.
 * startWithProxyHost sets the proxy, canInitWithRequest tells whether a request qualifies, and
 * startLoading runs it on a detached thread of its own and delivers the outcome on the main queue.
 * The proxy sits behind a mutex and is copied for each transfer, so stopping it affects only later
 * requests. A small shared task carries the cancel flag from stopLoading to the running transfer.
 */
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxyURLProtocol.h"

#include "Platform/Runtime/MainQueue.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <thread>

namespace qvt {

namespace {

struct Proxy {
    std::string host;
    std::int64_t port = 0;
    std::string user;
    std::string password;
};

std::mutex gMutex;
// Empty means that proxying is off.
std::optional<Proxy> gProxy;

std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
    // above 127 give where char is signed.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Owned by both the protocol object and its thread, so the flag stays valid whichever ends first.
struct QVTLivePlayerProxyURLProtocol::Task {
    std::atomic<bool> cancelled{false};
};

void QVTLivePlayerProxyURLProtocol::startWithProxyHost(const std::string& host, std::int64_t port,
                                                       const std::string& userName, const std::string& password) {
    // Without a host and both credentials nothing is stored, and isStarted stays as it was.
    if (host.empty() || userName.empty() || password.empty()) return;
    std::lock_guard lock(gMutex);
    // The first proxy stays in force; switching to another needs stopProxying first.
    if (gProxy) return;
    gProxy = Proxy{host, port, userName, password};
}

void QVTLivePlayerProxyURLProtocol::stopProxying() {
    std::lock_guard lock(gMutex);
    gProxy.reset();
}

bool QVTLivePlayerProxyURLProtocol::isStarted() {
    std::lock_guard lock(gMutex);
    return gProxy.has_value();
}

bool QVTLivePlayerProxyURLProtocol::canInitWithRequest(const Request& request) {
    if (!isStarted()) return false;
    const auto colon = request.url.find(':');
    if (colon == std::string::npos) return false;
    const std::string scheme = lower(request.url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return false;
    // startLoading sets this marker on the request it sends, so a request that is already being
    // handled is not taken a second time.
    auto marker = request.properties.find(kHandledKey);
    return marker == request.properties.end() || !marker->second;
}

std::shared_ptr<QVTLivePlayerProxyURLProtocol> QVTLivePlayerProxyURLProtocol::startLoading(Request request,
                                                                                           Completion completion) {
    std::optional<Proxy> proxy;
    {
        std::lock_guard lock(gMutex);
        proxy = gProxy;
    }
    // The proxy may have been stopped since canInitWithRequest answered. Null is returned then and
    // the completion is not called.
    if (!proxy) return nullptr;
    auto protocol = std::make_shared<QVTLivePlayerProxyURLProtocol>();
    protocol->task_ = std::make_shared<Task>();
    request.properties[kHandledKey] = true;
    // The thread works on its own copies and never on the protocol object, which the caller may
    // release while the transfer runs.
    std::thread([task = protocol->task_, request = std::move(request), proxy = *proxy, completion = std::move(completion)] {
        CURL* curl = curl_easy_init();
        Response response;
        std::optional<std::string> failure;
        if (!curl) {
            failure = "no transfer";
        } else {
            curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            if (!request.body.empty()) {
                // libcurl does not copy this data. The body belongs to the thread's closure, so it
                // outlives the transfer; the explicit size lets it contain zero bytes.
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
            }
            curl_slist* headers = nullptr;
            for (const auto& [k, v] : request.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            // socks5h: the proxy resolves names, as a SOCKS client without its own DNS would.
            curl_easy_setopt(curl, CURLOPT_PROXY, ("socks5h://" + proxy.host + ":" + std::to_string(proxy.port)).c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
            // Keeps libcurl from using signals for its timeouts, which is not suitable in a
            // process with several threads.
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
            // The progress callback is called only with this at 0, and it is how a cancel reaches
            // the transfer.
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, task.get());
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION,
                             +[](void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                                 // A nonzero result makes libcurl abort, so a cancel takes effect
                                 // at the next progress call, not at once.
                                 return static_cast<Task*>(p)->cancelled.load() ? 1 : 0;
                             });
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* out) -> size_t {
                static_cast<std::string*>(out)->append(d, s * n);
                // Any count other than the one received would make libcurl fail the transfer.
                return s * n;
            });
            curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
            curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char* d, size_t s, size_t n, void* out) -> size_t {
                // libcurl passes one header line per call. "Content-Type: text/html" is stored as
                // "content-type" with the value "text/html"; a status line without a colon is
                // skipped, and a repeated header keeps its last value.
                std::string line(d, s * n);
                auto colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(" \t"));
                    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
                    (*static_cast<std::map<std::string, std::string>*>(out))[lower(line.substr(0, colon))] = value;
                }
                return s * n;
            });
            const CURLcode rc = curl_easy_perform(curl);
            // An HTTP error such as 404 still counts as CURLE_OK and arrives as a response with
            // that status code. If the transfer failed and the flag is set, "cancelled" replaces
            // libcurl's own text.
            if (rc != CURLE_OK)
                failure = task->cancelled ? std::string("cancelled") : std::string(curl_easy_strerror(rc));
            else
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.statusCode);
            // The list is used by the transfer, so it can be freed only after curl_easy_perform
            // has returned.
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
        }
        // The completion receives either a failure or a response, with the other left empty.
        dispatchMain([completion, response = std::move(response), failure] {
            if (!completion) return;
            if (failure)
                completion(std::nullopt, failure);
            else
                completion(response, std::nullopt);
        });
    }).detach();
    return protocol;
}

// Only raises the flag and returns without waiting. The completion still runs, and a transfer that
// had already finished still delivers its response.
void QVTLivePlayerProxyURLProtocol::stopLoading() {
    if (task_) task_->cancelled = true;
}

}  // namespace qvt
