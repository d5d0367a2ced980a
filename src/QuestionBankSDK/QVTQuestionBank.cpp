/*
 * Shows one question web page in a lazily made web view and carries messages between that page and
 * the host's delegate. A load checks its input, keeps the address and arguments, and either starts
 * at once or is put off until the view's frame changes. The page then announces itself over the
 * script bridge, and only that message, not the end of the navigation, sends it the question.
 * Answers, scores, frame and window requests come back through handlers that lock the delegate for
 * each call. Tearing down drops the view and bridge together and leaves the object ready for
 * another load.
 */
#include "QuestionBankSDK/QVTQuestionBank.h"

#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"
#include "CourseWareSDK/WebCourseWare/QVTWebCourseWare.h"
#include "Platform/Foundation/UserDefaults.h"
#include "QuestionBankSDK/QVTQuestionBankLog.h"

#include <boost/url/parse.hpp>

#include <cmath>
#include <cstdlib>

namespace qvt {

namespace {

constexpr std::string_view kQVTAQuestionBankErrorDescriptions[] = {"URL为空", "题目参数为空", "未知错误"};
constexpr QVTErrorCategory kQuestionBankErrors{QVTErrorDomain::QuestionBank, kQVTAQuestionBankErrorDescriptions};

// Formats the origin with the same helper type the web view uses, so results compare as plain
// strings. Port 0 stands for an address that names no port. An address that doesn't parse gives
// none, which originAllowed treats as no match.
std::optional<std::string> originOfURL(const std::string& url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    WKSecurityOrigin origin;
    origin.protocol = std::string(parsed->scheme());
    origin.host = std::string(parsed->encoded_host());
    origin.port = parsed->has_port() ? static_cast<int>(parsed->port_number()) : 0;
    return QVTOriginString(origin);
}

}  // namespace

std::string questionBankErrorDescriptionWithCode(std::int64_t code) {
    return std::string(kQuestionBankErrors.errorDescription(code));
}
QVTError questionBankErrorWithCode(std::int64_t code) { return kQuestionBankErrors.errorWithCode(code); }
// Keeps the code and copies the user info, but puts the error under the web view domain whatever
// domain it arrived with.
QVTError questionBankErrorWithNSError(const NSError& error) {
    boost::json::object info;
    for (const auto& [k, v] : error.userInfo) info[k] = v;
    return QVTError(std::string(QVTErrorDomain::WKWebView), error.code, std::move(info));
}

// The object has to live in a shared_ptr from the start: webView() and the navigation callbacks
// use weak_from_this and shared_from_this.
std::shared_ptr<QVTQuestionBank> QVTQuestionBank::make(QVTQuestionBankSettings settings) {
    return std::make_shared<QVTQuestionBank>(Token{}, std::move(settings));
}

QVTQuestionBank::~QVTQuestionBank() {
    destroy();
    QVT_LOG_INFO(questionBankLog(), "dealloc");
}

// The host's callback decides when there is one. Otherwise the stored value is read, either a
// string or the first entry of a list. Nothing stored or an empty list counts as Chinese, while a
// list starting with something other than a string does not. The match is exact, so "zh-Hans-CN"
// answers false.
bool QVTQuestionBank::isChineseEnv() const {
    if (settings_.isChineseEnv) return settings_.isChineseEnv();
    auto value = UserDefaults::standardUserDefaults().objectForKey("ZRQVTAppLanguageManagerKey");
    std::string language = "zh-Hans";
    if (value && value->is_string()) {
        language = std::string(value->get_string());
    } else if (value && value->is_array()) {
        const auto& list = value->get_array();
        if (!list.empty() && list[0].is_string()) language = std::string(list[0].get_string());
        else if (!list.empty()) language.clear();
    }
    return language == "zh-Hans";
}

// An origin passes when it equals a listed one exactly or is the origin of the address now loaded.
// After destroy() there is no address, so only the list counts.
bool QVTQuestionBank::originAllowed(const std::string& origin) const {
    for (const auto& allowed : settings_.allowedOrigins)
        if (allowed == origin) return true;
    if (url_) {
        auto own = originOfURL(*url_);
        if (own && *own == origin) return true;
    }
    return false;
}

// Makes the view and its bridge on first use. The bridge is attached to the configuration before
// the view is built from it, and gets the view afterwards. The view starts with a zero frame,
// which loadQuestionWithUrl reads as not laid out yet.
const WKWebViewPtr& QVTQuestionBank::webView() {
    if (webView_) return webView_;
    WKWebViewConfiguration configuration;
    if (settings_.processPool) configuration.processPool = settings_.processPool;
    std::weak_ptr<QVTQuestionBank> weak = weak_from_this();
    // The bridge belongs to this object, so a strong capture would keep both alive forever. Asking
    // at call time also makes the check follow the current address.
    javaBridge_ = QVTWebViewJavascriptBridge::bridgeForConfiguration(configuration, [weak](const std::string& origin) {
        auto self = weak.lock();
        return self && self->originAllowed(origin);
    });
    webView_ = std::make_shared<WKWebView>(CGRectZero, configuration);
    webView_->setCustomUserAgent(QVTUtils::get_iOSUserAgent());
    webView_->setNavigationDelegate(std::weak_ptr<WKNavigationDelegate>(shared_from_this()));
    webView_->scrollView()->setScrollEnabled(false);
    webView_->scrollView()->setBounces(false);
    webView_->setBackgroundColor(UIColor::clearColor());
    webView_->setOpaque(false);
    javaBridge_->setWebView(webView_);
    return webView_;
}

// None means the load was accepted, not that the page is there; the delegate hears that later.
// Each refusal returns before any state changes, so an earlier question stays as it was.
std::optional<QVTError> QVTQuestionBank::loadQuestionWithUrl(const std::optional<std::string>& url,
                                                            const std::optional<boost::json::object>& args) {
    // The address may carry a user's token: it is not written out whole.
    QVT_LOG_INFO(questionBankLog(), "loadQuestionWithUrl {}", url ? QVTLogSafeMessageText(boost::json::value(*url)) : "(null)");
    if (!url || qvt_isBlankString(*url)) {
        QVT_LOG_ERROR(questionBankLog(), "loadQuestionWithUrl error blank url");
        return questionBankErrorWithCode(QVTQuestionBankErrorBlankURL);
    }
    if (!args) {
        QVT_LOG_ERROR(questionBankLog(), "loadQuestionWithUrl error nil args");
        return questionBankErrorWithCode(QVTQuestionBankErrorNilArgs);
    }
    // Only web pages: outside text never becomes a file or script address.
    if (!QVTCourseWareIsUsableURL(*url)) {
        // Gives the same code as a blank address, so only the log tells the two apart.
        QVT_LOG_ERROR(questionBankLog(), "loadQuestionWithUrl error unsupported url");
        return questionBankErrorWithCode(QVTQuestionBankErrorBlankURL);
    }
    url_ = QVTURLByAddingQueryItem(*url, "language", isChineseEnv() ? "ch" : "en");
    // Kept because the page can take them only once it has announced itself, and again after a
    // reload.
    questionArgs_ = args;
    // A stop kept for the previous question must not reach the new page.
    stoppedBeforeLoad_.reset();
    // Until the new page says it is there, a stop waits for it rather than going to the old page.
    pageLoaded_ = false;
    // Only a frame of all zeros puts the load off: (0, 0, 0, 0) waits for the frame observer,
    // while (0, 100, 0, 0) loads now.
    if (webView()->frame().size.width == 0 && webView()->frame().size.height == 0 && webView()->frame().origin.x == 0 &&
        webView()->frame().origin.y == 0)
        needLoad_ = true;
    else
        loadNow();
    // Handlers are registered once per bridge. destroy() sets the flag again, since the next load
    // gets a new bridge.
    if (needAddListen_) {
        needAddListen_ = false;
        addWebAndJavaBridgeListen();
    }
    return std::nullopt;
}

void QVTQuestionBank::loadNow() {
    // Returning before webView() is called also avoids making a view with nothing to load.
    if (!url_) return;
    pageLoaded_ = false;
    webView()->loadRequest(NSURLRequest::requestWithURL(*url_));
}

void QVTQuestionBank::addWebAndJavaBridgeListen() {
    std::weak_ptr<QVTQuestionBank> weak = weak_from_this();
    bool first = true;
    // The subscription delivers the current frame straight away. Without the skip, a load just put
    // off for its zero frame would start at once.
    frameObservation_ = webView()->frameValues().subscribeNext([weak, first](const CGRect&) mutable {
        if (first) {  // the current value, not a change
            first = false;
            return;
        }
        auto self = weak.lock();
        if (self && self->needLoad_) {
            // Cleared before loading so that later frame changes don't load the page again.
            self->needLoad_ = false;
            self->loadNow();
        }
    });
    // Wraps each handler so that it does nothing once the object is gone, and holds a strong
    // reference while the body runs, even if the delegate lets go of the object meanwhile.
    auto with = [weak](auto body) {
        return [weak, body](const boost::json::value& data) {
            if (auto self = weak.lock()) body(*self, data);
        };
    };
    javaBridge_->registerHandler("submitQuestion", with([](QVTQuestionBank& self, const boost::json::value& data) {
        QVT_LOG_INFO(questionBankLog(), "提交答案 {}", QVTLogSafeMessageText(data));
        if (data.is_null()) return;
        if (auto d = self.delegate_.lock()) d->questionBankSubmitQuestion(self, data);
    }));
    javaBridge_->registerHandler("changeFrame", with([](QVTQuestionBank& self, const boost::json::value& data) {
        QVT_LOG_INFO(questionBankLog(), "改变frame {}", QVTLogSafeMessageText(data));
        if (data.is_null()) return;
        if (auto d = self.delegate_.lock()) d->questionBankChangeFrame(self, data);
    }));
    // The view is hidden or shown before the delegate hears of it. Other types leave the view
    // alone but are still passed on.
    javaBridge_->registerHandler("showWindow", with([](QVTQuestionBank& self, const boost::json::value& data) {
        if (data.is_object()) {
            auto type = data.get_object().find("type");
            if (type != data.get_object().end() && type->value() == "hide") self.webView()->setHidden(true);
            if (type != data.get_object().end() && type->value() == "show") self.webView()->setHidden(false);
        }
        if (data.is_null()) return;
        if (auto d = self.delegate_.lock()) d->questionBankShowWindow(self, data);
    }));
    javaBridge_->registerHandler("PageLoaded", with([](QVTQuestionBank& self, const boost::json::value&) {
        QVT_LOG_INFO(questionBankLog(), "PageLoaded startQuestion");
        self.pageLoaded_ = true;
        self.startQuestion();
        // The start goes first, so the page has a question to stop. The kept arguments are copied
        // out and cleared before sending, so a later announcement doesn't repeat the stop.
        if (self.stoppedBeforeLoad_) {
            const auto args = *self.stoppedBeforeLoad_;
            self.stoppedBeforeLoad_.reset();
            self.sendStop(args);
        }
    }));
    // The score may come as a number or as text: 12.7 gives 12, "12abc" gives 12, and "abc" or any
    // other type gives 0, which is still reported. Clamping comes before the cast because
    // converting an out-of-range double is undefined.
    javaBridge_->registerHandler("addScore", with([](QVTQuestionBank& self, const boost::json::value& data) {
        std::int64_t score = 0;
        if (data.is_number()) {
            const double v = data.to_number<double>();
            score = std::isfinite(v) ? static_cast<std::int64_t>(std::clamp(v, -1e15, 1e15)) : 0;
        } else if (data.is_string()) {
            score = std::strtoll(std::string(data.get_string()).c_str(), nullptr, 10);
        }
        if (auto d = self.delegate_.lock()) d->questionBankAddScore(self, score);
    }));
    javaBridge_->registerHandler("showBigImg", with([](QVTQuestionBank& self, const boost::json::value& data) {
        if (!data.is_object()) return;
        auto src = data.get_object().find("src");
        if (src == data.get_object().end() || !src->value().is_string() || src->value().get_string().empty()) return;
        if (auto d = self.delegate_.lock()) d->questionBankUrlString(self, std::string(src->value().get_string()));
    }));
}

// The two modes expect different shapes. With arguments {"id":7}, after class the page gets
// {"id":7}; otherwise it gets {"body":{"args":{"id":7}}}.
void QVTQuestionBank::startQuestion() {
    if (!questionArgs_ || !javaBridge_) return;
    if (isAfterClass_) {
        QVT_LOG_INFO(questionBankLog(), "callHandler:globalPlaybackStartTest with args:{}", QVTLogSafeMessageText(*questionArgs_));
        javaBridge_->callHandler("globalPlaybackStartTest", *questionArgs_);
    } else {
        QVT_LOG_INFO(questionBankLog(), "callHandler:globalStartTest with args:{}", QVTLogSafeMessageText(*questionArgs_));
        javaBridge_->callHandler("globalStartTest", boost::json::object{{"body", {{"args", *questionArgs_}}}});
    }
}

void QVTQuestionBank::stopQuestionWithArgs(const std::optional<boost::json::object>& args) {
    if (!questionArgs_ || !javaBridge_) return;
    // Without arguments of its own, a stop repeats those the question was started with.
    const boost::json::object& sent = args ? *args : *questionArgs_;
    if (!pageLoaded_) stoppedBeforeLoad_ = sent;
    sendStop(sent);
}

void QVTQuestionBank::sendStop(const boost::json::object& sent) {
    if (!javaBridge_) return;
    if (isAfterClass_) {
        QVT_LOG_INFO(questionBankLog(), "callHandler:globalPlaybackStopTest with args:{}", QVTLogSafeMessageText(sent));
        javaBridge_->callHandler("globalPlaybackStopTest", sent);
    } else {
        QVT_LOG_INFO(questionBankLog(), "callHandler:globalStopTest with args:{}", QVTLogSafeMessageText(sent));
        javaBridge_->callHandler("globalStopTest", boost::json::object{{"body", {{"args", sent}}}});
    }
}

// Fractions are cut toward zero, so 30.9 adds 30, and a non-finite value adds 0. The limit of 1e9
// fits even a 32-bit long, and the script text only ever receives a whole number.
void QVTQuestionBank::addExtraTime(double seconds) {
    const long whole = std::isfinite(seconds) ? static_cast<long>(std::clamp(seconds, -1e9, 1e9)) : 0;
    webView()->evaluateJavaScript("window.globalAddTestTime(" + std::to_string(whole) + ");");
}

// The page has to announce itself again, which sends the stored question once more. With no view
// yet, nothing is made.
void QVTQuestionBank::reload() {
    pageLoaded_ = false;
    if (webView_) webView_->reload();
}

// May run repeatedly; the destructor calls it too. The address and frame observer go first, so
// nothing done to the view below can start a load. The message handler is removed while the view
// still gives access to its configuration.
void QVTQuestionBank::destroy() {
    url_.reset();
    frameObservation_.dispose();
    if (webView_) {
        webView_->removeFromSuperview();
        webView_->setNavigationDelegate({});
        webView_->setUIDelegate({});
        webView_->scrollView()->setDelegate({});
        webView_->configuration().userContentController->removeScriptMessageHandlerForName(kQVTJSBridgeMessageName);
        webView_->stopLoading();
    }
    webView_.reset();
    javaBridge_.reset();
    needAddListen_ = true;
    needLoad_ = false;
    pageLoaded_ = false;
    stoppedBeforeLoad_.reset();
}

void QVTQuestionBank::webViewDecidePolicyForNavigationResponse(WKWebView&, const WKNavigationResponse& response,
                                                               ResponseDecision decisionHandler) {
    // An HTTP error on the page itself is cancelled, so a 404 body never shows as a question. The
    // same status inside a subframe is let through.
    decisionHandler(response.forMainFrame && response.response.statusCode >= 400 ? WKNavigationResponsePolicy::Cancel
                                                                                 : WKNavigationResponsePolicy::Allow);
}

void QVTQuestionBank::webViewDidStartProvisionalNavigation(WKWebView&, const WKNavigationPtr&) {
    QVT_LOG_INFO(questionBankLog(), "wkwebview开始加载:{}", QVTLogSafeMessageText(boost::json::value(url_.value_or(""))));
    // The delegate may drop the last other reference during the call; this one keeps the object
    // alive until it returns.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->questionBankWillLoad(*this);
}

void QVTQuestionBank::webViewDidFinishNavigation(WKWebView&, const WKNavigationPtr&) {
    QVT_LOG_INFO(questionBankLog(), "wkwebview加载完成:{}", QVTLogSafeMessageText(boost::json::value(url_.value_or(""))));
    auto keep = shared_from_this();
    // No error means only that the navigation finished; the question is sent on the page's own
    // announcement.
    if (auto d = delegate_.lock()) d->questionBankDidLoad(*this, std::nullopt);
}

void QVTQuestionBank::webViewDidFailProvisionalNavigation(WKWebView&, const WKNavigationPtr&, const NSError& error) {
    QVT_LOG_ERROR(questionBankLog(), "wkwebview加载错误 didFailProvisionalNavigation {} {}", error.domain, error.code);
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->questionBankDidLoad(*this, questionBankErrorWithNSError(error));
}

// Covers a failure after content began to arrive. The delegate gets it through the same call as an
// earlier failure or a success, told apart by the error.
void QVTQuestionBank::webViewDidFailNavigation(WKWebView&, const WKNavigationPtr&, const NSError& error) {
    QVT_LOG_ERROR(questionBankLog(), "wkwebview加载错误 didFailNavigation {} {}", error.domain, error.code);
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->questionBankDidLoad(*this, questionBankErrorWithNSError(error));
}

}  // namespace qvt
