/*
 * Carries named calls with JSON data between a web page and native code. bridgeForConfiguration
 * puts the page script and the message handler on a configuration. Page calls then arrive in
 * userContentControllerDidReceiveScriptMessage, which checks them and runs the handler registered
 * under their name. In the other direction callHandler evaluates a script in the web view given to
 * setWebView.
 */
#include "QuestionBankSDK/QVTWebViewJavascriptBridge.h"

#include "Base/Logging/Log.h"
#include "CourseWareSDK/QVTCouerseWareWKWebviewMessageHandler.h"
#include "CourseWareSDK/WebCourseWare/QVTWebCourseWare.h"

namespace qvt {

// The script leaves an existing bridge object alone, so page handlers registered on it survive.
// Undefined data is posted as null, and an exception in a page handler stops there.
const char* QVTWebViewJavascriptBridge::pageScript() {
    return R"JS((function () {
  if (window.WebViewJavascriptBridge) return;
  var handlers = {};
  var post = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.QVTJSBridge;
  window.WebViewJavascriptBridge = {
    registerHandler: function (name, fn) { handlers[name] = fn; },
    callHandler: function (name, data) { if (post) post.postMessage({ handlerName: String(name), data: data === undefined ? null : data }); },
    _handleMessageFromNative: function (message) {
      var fn = handlers[message.handlerName];
      if (typeof fn === 'function') { try { fn(message.data); } catch (e) {} }
    }
  };
  document.dispatchEvent(new Event('WebViewJavascriptBridgeReady'));
})();)JS";
}

std::shared_ptr<QVTWebViewJavascriptBridge> QVTWebViewJavascriptBridge::bridgeForConfiguration(
    WKWebViewConfiguration& configuration, OriginCheck allowedOrigin) {
    auto bridge = std::make_shared<QVTWebViewJavascriptBridge>(std::move(allowedOrigin));
    auto& controller = *configuration.userContentController;
    controller.addUserScript(WKUserScript{pageScript(), WKUserScriptInjectionTime::AtDocumentStart, true});
    // Registered once per controller: a second registration of the name would be refused.
    controller.removeScriptMessageHandlerForName(kQVTJSBridgeMessageName);
    // The wrapper is built from a weak pointer to the bridge; the owning pointer goes to the
    // caller.
    controller.addScriptMessageHandler(
        std::make_shared<QVTCouerseWareWKWebviewMessageHandler>(std::weak_ptr<WKScriptMessageHandler>(bridge)),
        kQVTJSBridgeMessageName);
    return bridge;
}

void QVTWebViewJavascriptBridge::registerHandler(const std::string& name, Handler handler) {
    handlers_[name] = std::move(handler);
}

void QVTWebViewJavascriptBridge::callHandler(const std::string& name, const boost::json::value& data) {
    auto webView = webView_.lock();
    // Without a live web view the call is dropped, not kept for later.
    if (!webView) return;
    boost::json::object message{{"handlerName", name}, {"data", data}};
    webView->evaluateJavaScript("window.WebViewJavascriptBridge && window.WebViewJavascriptBridge._handleMessageFromNative(" +
                                QVTScriptJSON(message) + ");");
}

void QVTWebViewJavascriptBridge::userContentControllerDidReceiveScriptMessage(WKUserContentController&,
                                                                              const WKScriptMessage& message) {
    if (message.name != kQVTJSBridgeMessageName) return;
    // A missing origin check refuses every message, just as a failed one does.
    if (!message.frameInfo.mainFrame || !allowedOrigin_ || !allowedOrigin_(QVTOriginString(message.frameInfo.securityOrigin)))
        return;
    if (!message.body.is_object()) return;
    const auto& body = message.body.get_object();
    auto name = body.find("handlerName");
    if (name == body.end() || !name->value().is_string()) return;
    auto handler = handlers_.find(std::string(name->value().get_string()));
    if (handler == handlers_.end()) return;
    auto data = body.find("data");
    // The handler may release the last outside reference to this bridge, so one is held until it
    // returns.
    auto keep = shared_from_this();
    const Handler fn = handler->second;  // a handler may replace itself
    // A message without data reaches the handler as JSON null.
    fn(data == body.end() ? boost::json::value(nullptr) : data->value());
}

}  // namespace qvt
