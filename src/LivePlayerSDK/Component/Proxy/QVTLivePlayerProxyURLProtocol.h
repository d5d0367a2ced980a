#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

// Sends HTTP and HTTPS requests through the SOCKS5 proxy (user name and password), for a caller that
// routes its requests here while the protocol is started. Nothing in the system starts it.
class QVTLivePlayerProxyURLProtocol {
public:
    static constexpr const char* kHandledKey = "QVTLivePlayerProxyURLProtocolHandledKey";

    struct Request {
        std::string url;
        std::string method = "GET";
        std::map<std::string, std::string> headers;
        std::string body;
        // Properties of the request; the handled marker keeps a request from being taken twice.
        std::map<std::string, bool> properties;
    };
    struct Response {
        long statusCode = 0;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };
    // Exactly once, on the main queue: the response, or the failure's text.
    using Completion = std::function<void(std::optional<Response>, std::optional<std::string> error)>;

    // Starts only with host, user name and password all given, and only when not started.
    static void startWithProxyHost(const std::string& host, std::int64_t port, const std::string& userName,
                                   const std::string& password);
    static void stopProxying();
    static bool isStarted();

    // "http" and "https" (any case) requests without the handled marker, while started.
    static bool canInitWithRequest(const Request& request);
    static Request canonicalRequestForRequest(const Request& request) { return request; }

    // Loads the request through the proxy on a thread of its own; none when the protocol is not started.
    static std::shared_ptr<QVTLivePlayerProxyURLProtocol> startLoading(Request request, Completion completion);
    // Cancels the load (its completion then reports the cancellation).
    void stopLoading();

    struct Task;

private:
    std::shared_ptr<Task> task_;
};

}  // namespace qvt
