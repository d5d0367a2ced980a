#pragma once

// A web courseware: a page in the web view kept on the teacher's page, step and scroll position, and
// the "QVTDocJSSDK" script bridge between that page and the class.

#include "CourseWareSDK/QVTCourseWare.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/WebKit/WKWebView.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

class QVTWebCourseWare;

// The name pages post to: window.webkit.messageHandlers.QVTDocJSSDK.postMessage(envelope).
inline constexpr const char* kQVTDocJSSDKHandlerName = "QVTDocJSSDK";

// Page message names of the web courseware.
inline constexpr const char* kQVTWebCourseWareJSFuncSetUp = "setup";
inline constexpr const char* kQVTWebCourseWareJSFuncSendMessage = "sendMessage";
inline constexpr const char* kQVTWebCourseWareJSFuncsendMessageWithTarget = "sendMessageWithTarget";
inline constexpr const char* kQVTWebCourseWareJSFuncNotifyJsStatusCmdWithCallBack = "notifyJsStatusCmd";
inline constexpr const char* kQVTWebCourseWareJSFuncSendMessageWithCallBack = "sendMessageWithCallback";
inline constexpr const char* kQVTWebCourseWareJSErrorMessage = "BUFFERING_LOAD_ERROR";
inline constexpr const char* kQVTWebCourseWareJSHeightChangeMessage = "PDF_PAGECONTENT_HEIGHT";
inline constexpr const char* kQVTWebCourseWareJSDOCHeightChangeMessage = "DOCQS_PAGECONTENT_HEIGHT";
inline constexpr const char* kQVTWebCourseWareJSScrollMessage = "PDF_SCROLLTOP_RESULT";
inline constexpr const char* kQVTWebCourseWareJSDOCScrollMessage = "DOCQS_SCROLLTOP_RESULT";
inline constexpr const char* kQVTWebCourseWareJSWebLog = "web_log";

// Seconds before a load that has not started answering fails.
inline constexpr TimeInterval kQVTCourseOpenUrlTimeOut = 20;
// Delay of a simulated click, so that a page turn right after it can cancel it.
inline constexpr TimeInterval kQVTWebCourseWareClickDelay = 0.25;

// Every operation is optional (empty default body).
class QVTWebCourseWareDelegate {
public:
    virtual ~QVTWebCourseWareDelegate() = default;
    using AnswerCompletion = std::function<void(const boost::json::object& answer)>;

    virtual void webCourseWareWebViewDidScroll(QVTWebCourseWare& courseWare, CGPoint offset) {
        (void)courseWare, (void)offset;
    }
    // The page reported a non-zero content height.
    virtual void webCourseWareWebViewHeightDidChange(QVTWebCourseWare& courseWare, double height) {
        (void)courseWare, (void)height;
    }
    // The web view was laid out at a new size; a reload follows.
    virtual void webCourseWareWebViewSizeDidChange(QVTWebCourseWare& courseWare, CGSize size) {
        (void)courseWare, (void)size;
    }
    // A page message of a registered name: its name and the whole envelope.
    virtual void webCourseWareReceiveMessage(QVTWebCourseWare& courseWare, const std::string& name,
                                             const boost::json::object& envelope) {
        (void)courseWare, (void)name, (void)envelope;
    }
    // The page's configuration at setup. None (the default) sends no configuration. Bearer tokens are
    // stripped from it before it reaches page script.
    virtual std::optional<boost::json::object> webCourseWareSetUpDocumentMessageDictionary(QVTWebCourseWare& courseWare) {
        (void)courseWare;
        return std::nullopt;
    }
    // The page sends a message to other users (`isTeacher`: to the teacher, who may answer through
    // `completion`; empty when the page wants no answer).
    virtual void webCourseWareSendDocMessage(QVTWebCourseWare& courseWare, const std::string& name,
                                             const boost::json::value& body, const std::optional<std::string>& targetId,
                                             bool isTeacher, AnswerCompletion completion) {
        (void)courseWare, (void)name, (void)body, (void)targetId, (void)isTeacher, (void)completion;
    }
    // The slide count was learned.
    virtual void webCourseWareCurrentPageIndexChanged(QVTWebCourseWare& courseWare, std::uint64_t currentPageIndex,
                                                      std::uint64_t totalPageCount) {
        (void)courseWare, (void)currentPageIndex, (void)totalPageCount;
    }
};

// The page origins whose main frame may talk to the bridge ("http://127.0.0.1:8080", "https://host").
// Messages from any other origin, or from a sub-frame, are dropped.
struct QVTWebCourseWareSettings {
    // Pages of this host (http or https) get the query item role=student.
    std::string interactiveCourseWareHost;
    std::vector<std::string> allowedOrigins;
    // The engine context the web views share; the process default when empty.
    std::shared_ptr<WKProcessPool> processPool;
};

// The envelope a page posted: an object as it is, or JSON text holding one; none otherwise.
std::optional<boost::json::object> QVTDecodeBridgeEnvelope(const boost::json::value& body);
// A page message body for the log: control characters stripped, answers and credentials masked.
std::string QVTLogSafeMessageText(const boost::json::value& value);
// A copy without bearer tokens (keys "token", "*_token", "authorization", at any depth).
boost::json::value QVTWithoutTokens(const boost::json::value& value);

// Whether `name` is a dotted path of script identifiers ("cb", "window.QVTDocSDK.onMessage"); only such
// page-supplied names are ever called.
bool QVTIsValidScriptCallbackName(std::string_view name);
// JSON text safe to place inside a script or an HTML page: U+2028, U+2029 and "</" are escaped.
std::string QVTScriptJSON(const boost::json::value& value);
// `url` with the query item name=value added (percent-encoded), before any fragment; the URL unchanged
// when it does not parse.
std::string QVTURLByAddingQueryItem(const std::string& url, std::string_view name, std::string_view value);
// The origin ("scheme://host[:port]") of a frame, as compared against the allowed origins.
std::string QVTOriginString(const WKSecurityOrigin& origin);

class QVTWebCourseWare : public QVTCourseWare, public WKNavigationDelegate, public WKUIDelegate,
                         public UIScrollViewDelegate, public WKScriptMessageHandler {
    struct Token {};

public:
    using ScriptCompletion = WKWebView::ScriptCompletion;

    static std::shared_ptr<QVTWebCourseWare> make(QVTWebCourseWareSettings settings = {});
    QVTWebCourseWare(Token, QVTWebCourseWareSettings settings);
    ~QVTWebCourseWare() override;

    const QVTWebCourseWareSettings& settings() const { return settings_; }

    // The web view, made on first read.
    const WKWebViewPtr& webView();
    UIViewPtr view() override;

    std::shared_ptr<QVTWebCourseWareDelegate> webCourseDelegate() const { return webCourseDelegate_.lock(); }
    void setWebCourseDelegate(std::weak_ptr<QVTWebCourseWareDelegate> delegate) {
        webCourseDelegate_ = std::move(delegate);
    }

    // ---- Loading and page control ----

    // Starts a load; an error only for an unusable address (web error 3 or 4), otherwise the result comes
    // through the base delegate.
    std::optional<QVTError> loadURL(const std::optional<std::string>& url);
    // 1-based page; step -1 is refused.
    void goToPage(std::int64_t page, std::int64_t step);
    // Fraction 0–1 of the current page's height.
    void page(std::int64_t page, double scrollToRate);
    // A click at (x, y) in a reference rectangle of w × h; dropped unless w and h are finite and above 0.
    void mouseClick(const CGRect& rect);
    void setUserScrollEnable(bool enable);
    bool isUserScrollEnable() const { return userScrollEnable_; }
    void setDocumentOpaque(bool opaque) { documentOpaque_ = opaque; }
    bool isDocumentOpaque() const { return documentOpaque_; }
    // The page's content height when known, else the view's height.
    double documentHeight();
    void setDocumentHeight(double height) { documentHeightStored_ = height; }

    std::int64_t currentPageReal() const { return currentPageReal_; }
    std::int64_t currentStepReal() const { return currentStepReal_; }
    std::uint64_t currentPageIndex() const { return currentPageIndex_; }
    std::uint64_t totalPageCount() const { return totalPageCount_; }
    CGPoint currentOffset() const { return currentOffset_; }
    bool isWebViewLoadSuccess() const { return webViewLoadSuccess_; }
    std::int64_t currentPageTarget() const { return currentPageTarget_; }
    std::int64_t currentStepTarget() const { return currentStepTarget_; }
    double currentRateTarget() const { return currentRateTarget_; }
    double currentRateReal() const { return currentRateReal_; }
    double contentHeight() const { return contentHeight_; }
    // The page's callback for native messages, from its last setup; cleared when the page reloads.
    const std::string& callBackJsString() const { return callBackJsString_; }

    // ---- Script bridge ----

    void registerMessageWithMessageName(const std::string& name);
    void unregisterMessageWithMessageName(const std::string& name);
    void unregisterAllMessages();
    std::vector<std::string> allRegisterMessages() const;

    // Delivers {msg, body} to the page's callback. Before the page's setup the message waits (and its
    // completion with it) until the next setup. The completion runs exactly once.
    void sendMessage(const std::string& name, const std::optional<boost::json::object>& body,
                     ScriptCompletion completionHandler = nullptr);
    // A blank script completes with an error at once; otherwise the web view answers.
    void evaluateJavaScript(const std::string& script, ScriptCompletion completionHandler = nullptr);
    // Runs a non-blank script now, loaded or not.
    void excuteJSWithStr(const std::string& script);
    // Shows or hides the page through its adapter, when the page has that function.
    void sendMessageExecJSForVantor(bool show);
    // Replays slide animations: `animations` is a JSON array text, parsed and written again.
    void sendMessageExecJSForKPH(const std::string& animations, std::int64_t pageIndex);
    // Whether `expression` (a dotted identifier path) names something defined in the page.
    void existFunWithFunName(const std::string& expression, std::function<void(bool)> completion);

    // ---- Platform delegates (the web view and its scroll view call these) ----

    void userContentControllerDidReceiveScriptMessage(WKUserContentController& controller,
                                                      const WKScriptMessage& message) override;
    void receiveScriptMessage(const WKScriptMessage& message);
    void webViewDecidePolicyForNavigationResponse(WKWebView& webView, const WKNavigationResponse& response,
                                                  ResponseDecision decisionHandler) override;
    void webViewDidStartProvisionalNavigation(WKWebView& webView, const WKNavigationPtr& navigation) override;
    void webViewDidCommitNavigation(WKWebView& webView, const WKNavigationPtr& navigation) override;
    void webViewDidFinishNavigation(WKWebView& webView, const WKNavigationPtr& navigation) override;
    void webViewDidFailProvisionalNavigation(WKWebView& webView, const WKNavigationPtr& navigation,
                                             const NSError& error) override;
    void webViewDidFailNavigation(WKWebView& webView, const WKNavigationPtr& navigation, const NSError& error) override;
    void webViewWebContentProcessDidTerminate(WKWebView& webView) override;
    void scrollViewDidScroll(UIScrollView& scrollView) override;

    // A pending retry (tests look at it).
    bool hasPendingRetry() const { return retryCall_.isPending(); }

private:
    struct PendingMessage {
        std::string name;
        boost::json::object body;
        ScriptCompletion completion;
    };

    void initParams();
    void installSizeHook();
    void sizeDidLayout(CGSize size);
    void handleFailure(const NSError& error);
    void scheduleRetry(unsigned delay);
    void retryAfterRetryInterval(unsigned delay);
    void startRequest(const std::string& url);
    void reloadPage();
    void runOrQueue(const std::string& script);
    void syncJSAction();
    void requestPageCount();
    void callPageFunction(const std::string& function, const std::optional<std::string>& argumentJSON,
                          ScriptCompletion completion = nullptr);
    void handleSetUp(const boost::json::object& envelope);
    void handleSendMessage(const boost::json::object& envelope, bool withCallback);
    void handleHeight(const boost::json::object& envelope);
    bool isAllowedFrame(const WKFrameInfo& frame) const;

    QVTWebCourseWareSettings settings_;
    WKWebViewPtr webView_;
    bool userScrollEnable_ = false;
    std::set<std::string> messagesSet_;
    std::deque<PendingMessage> pendingMessages_;
    std::vector<std::string> evaluateJaveScripts_;
    std::weak_ptr<QVTWebCourseWareDelegate> webCourseDelegate_;
    double documentHeightStored_ = 0;
    CGPoint currentOffset_{0, 0};
    bool documentOpaque_ = false;
    std::int64_t currentPageReal_ = 1;
    std::int64_t currentStepReal_ = -1;
    std::uint64_t currentPageIndex_ = 0;
    std::uint64_t totalPageCount_ = 0;
    std::string callBackJsString_;
    bool webViewLoadSuccess_ = false;
    double currentRateReal_ = 0;
    std::int64_t currentPageTarget_ = 0;
    std::int64_t currentStepTarget_ = 0;
    double currentRateTarget_ = 0;
    double contentHeight_ = 0;
    CGSize webViewLastSize_{0, 0};
    bool canExcuClick_ = true;
    bool sizeHookInstalled_ = false;
    std::optional<std::string> currentAddress_;
    // The load in flight that we started; loads our own later load or reload replaced end cancelled
    // and are not failures of their address.
    WKNavigationPtr currentNavigation_;
    bool navigationInFlight_ = false;
    std::vector<WKNavigationPtr> superseded_;
    void beginOwnNavigation(WKNavigationPtr navigation);
    bool takeSuperseded(const WKNavigationPtr& navigation);
    DelayedCall retryCall_;
    std::shared_ptr<WKScriptMessageHandler> handler_;
};

using QVTWebCourseWarePtr = std::shared_ptr<QVTWebCourseWare>;

}  // namespace qvt
