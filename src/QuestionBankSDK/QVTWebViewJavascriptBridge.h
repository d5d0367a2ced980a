#pragma once

// A named-handler bridge between a web view's page and the native side, in both directions. The page
// gets window.WebViewJavascriptBridge (registerHandler, callHandler) from a script added at document
// start; its calls arrive here only from the main frame of an allowed origin.

#include "Platform/WebKit/WKWebView.h"

#include <boost/json/value.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

inline constexpr const char* kQVTJSBridgeMessageName = "QVTJSBridge";

class QVTWebViewJavascriptBridge : public WKScriptMessageHandler,
                                   public std::enable_shared_from_this<QVTWebViewJavascriptBridge> {
public:
    using Handler = std::function<void(const boost::json::value& data)>;
    // `allowedOrigin` answers whether a frame origin ("scheme://host[:port]") may call handlers.
    using OriginCheck = std::function<bool(const std::string& origin)>;

    // Installs the page script and the message handler on the configuration (before the web view is made).
    static std::shared_ptr<QVTWebViewJavascriptBridge> bridgeForConfiguration(WKWebViewConfiguration& configuration,
                                                                               OriginCheck allowedOrigin);
    explicit QVTWebViewJavascriptBridge(OriginCheck allowedOrigin) : allowedOrigin_(std::move(allowedOrigin)) {}

    void setWebView(std::weak_ptr<WKWebView> webView) { webView_ = std::move(webView); }
    // Registering a name again replaces its handler.
    void registerHandler(const std::string& name, Handler handler);
    void removeHandler(const std::string& name) { handlers_.erase(name); }
    // Calls the page's handler `name` with `data` (as JSON data, never as code).
    void callHandler(const std::string& name, const boost::json::value& data);

    void userContentControllerDidReceiveScriptMessage(WKUserContentController& controller,
                                                      const WKScriptMessage& message) override;
    // The page script installed at document start.
    static const char* pageScript();

private:
    OriginCheck allowedOrigin_;
    std::weak_ptr<WKWebView> webView_;
    std::map<std::string, Handler> handlers_;
};

}  // namespace qvt
