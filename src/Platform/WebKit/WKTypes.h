#pragma once

#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/ErrorKeys.h"

#include <boost/json/value.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class WKWebView;

// An error as the web view reports it: a domain, a code and the user information.
struct NSError {
    std::string domain;
    long code = 0;
    std::map<std::string, std::string> userInfo;

    // The "NSLocalizedDescription" entry, or empty.
    std::string localizedDescription() const;
};

inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* WKErrorDomain = "WKErrorDomain";
inline constexpr const char* WebKitErrorDomain = "WebKitErrorDomain";
inline constexpr const char* NSURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";
inline constexpr const char* WKJavaScriptExceptionMessage = "WKJavaScriptExceptionMessage";

inline constexpr long NSURLErrorUnknown = -1;
inline constexpr long NSURLErrorCancelled = -999;
inline constexpr long NSURLErrorBadURL = -1000;
inline constexpr long NSURLErrorTimedOut = -1001;
inline constexpr long NSURLErrorUnsupportedURL = -1002;
inline constexpr long NSURLErrorCannotFindHost = -1003;
inline constexpr long NSURLErrorCannotConnectToHost = -1004;
inline constexpr long NSURLErrorNetworkConnectionLost = -1005;
inline constexpr long NSURLErrorFileDoesNotExist = -1100;
inline constexpr long NSURLErrorServerCertificateUntrusted = -1202;

inline constexpr long WKErrorUnknown = 1;
inline constexpr long WKErrorWebContentProcessTerminated = 2;
inline constexpr long WKErrorJavaScriptExceptionOccurred = 4;
inline constexpr long WKErrorJavaScriptResultTypeIsUnsupported = 5;
// A navigation refused by the response policy ("Frame load interrupted").
inline constexpr long WebKitErrorFrameLoadInterruptedByPolicyChange = 102;

enum class NSURLRequestCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
};

struct NSURLRequest {
    std::string URL;
    NSURLRequestCachePolicy cachePolicy = NSURLRequestCachePolicy::UseProtocolCachePolicy;
    // Seconds until a load that has not started answering fails with NSURLErrorTimedOut.
    TimeInterval timeoutInterval = 60;
    std::map<std::string, std::string> allHTTPHeaderFields;

    static NSURLRequest requestWithURL(std::string url) {
        NSURLRequest request;
        request.URL = std::move(url);
        return request;
    }
    static NSURLRequest requestWithURL(std::string url, NSURLRequestCachePolicy policy, TimeInterval timeout) {
        NSURLRequest request = requestWithURL(std::move(url));
        request.cachePolicy = policy;
        request.timeoutInterval = timeout;
        return request;
    }
};

struct NSHTTPURLResponse {
    std::string URL;
    // 0 for an answer that is not HTTP (a file, a page given as text).
    long statusCode = 0;
    std::string MIMEType;
    std::map<std::string, std::string> allHeaderFields;
};

struct WKSecurityOrigin {
    std::string protocol;  // "http", "https", "file"
    std::string host;
    int port = 0;          // 0 for the scheme's default port
};

// The frame a script message came from.
struct WKFrameInfo {
    bool mainFrame = false;
    WKSecurityOrigin securityOrigin;
};

enum class WKNavigationType {
    LinkActivated = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = -1,
};

struct WKNavigationAction {
    NSURLRequest request;
    WKNavigationType navigationType = WKNavigationType::Other;
    // The name of the frame to navigate, as the page gave it (empty for the main frame and unnamed frames).
    std::string targetFrameName;
    bool userGesture = false;
};

struct WKNavigationResponse {
    NSHTTPURLResponse response;
    // Told by the engine: the answer is the main frame's document.
    bool forMainFrame = false;
    bool canShowMIMEType = true;
};

enum class WKNavigationActionPolicy { Cancel = 0, Allow = 1 };
enum class WKNavigationResponsePolicy { Cancel = 0, Allow = 1 };

// One load of the main frame, from its start to its end; compared by identity.
class WKNavigation {
public:
    explicit WKNavigation(std::string url) : url_(std::move(url)) {}
    const std::string& URL() const { return url_; }

private:
    std::string url_;
};
using WKNavigationPtr = std::shared_ptr<WKNavigation>;

struct WKScriptMessage {
    // The posted value, as JSON (strings, numbers, booleans, null, arrays and objects).
    boost::json::value body;
    std::string name;
    WKFrameInfo frameInfo;
    std::weak_ptr<WKWebView> webView;
};

enum class WKUserScriptInjectionTime { AtDocumentStart = 0, AtDocumentEnd = 1 };

struct WKUserScript {
    std::string source;
    WKUserScriptInjectionTime injectionTime = WKUserScriptInjectionTime::AtDocumentEnd;
    bool forMainFrameOnly = true;
};

}  // namespace qvt
