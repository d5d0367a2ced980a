// The "QVTDocJSSDK" bridge of the web courseware: page messages in, page calls out.

#include "Base/Core/StringUtils.h"
#include "Base/JSON/JSONText.h"
#include "CourseWareSDK/QVTCourseWareLog.h"
#include "CourseWareSDK/WebCourseWare/QVTWebCourseWare.h"

#include <boost/url/parse.hpp>

#include <cmath>
#include <cstdlib>

namespace qvt {

namespace {

NSError bridgeError(const std::string& text) {
    NSError error;
    error.domain = std::string(QVTErrorDomain::WebCourseWare);
    error.code = QVTWebCourseWareErrorUnknown;
    error.userInfo[std::string(NSLocalizedDescriptionKey)] = text;
    return error;
}

// The pointer looks into the object, so it holds only while that object lives unchanged. Null
// means the key is absent; a key holding JSON null still gives a pointer, which is how the
// handlers tell "body is NSNull" from a missing body.
const boost::json::value* member(const boost::json::object& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->value();
}

// An absent key and a value of another type both give nullopt. A caller that must tell them apart
// also asks member(), as handleSetUp does for "callback".
std::optional<std::string> stringMember(const boost::json::object& object, std::string_view key) {
    const auto* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

// Packs name and body into the one argument the page's message callback takes: name "a" with an
// empty body becomes an object with msg "a" and body {}.
std::string messageArgument(const std::string& name, const boost::json::object& body) {
    boost::json::object message;
    message["msg"] = name;
    message["body"] = body;
    return QVTScriptJSON(message);
}

}  // namespace

// The page may post an object or a string of JSON text. Text that parses to an array or a number
// is refused too, so the handlers can count on an object.
std::optional<boost::json::object> QVTDecodeBridgeEnvelope(const boost::json::value& body) {
    if (body.is_object()) return body.get_object();
    if (body.is_string()) {
        auto parsed = parseJSONText(std::string_view(body.get_string()));
        if (parsed && parsed->is_object()) return parsed->get_object();
    }
    return std::nullopt;
}

void QVTWebCourseWare::userContentControllerDidReceiveScriptMessage(WKUserContentController&,
                                                                    const WKScriptMessage& message) {
    receiveScriptMessage(message);
}

// A subframe is refused even when its origin is on the allowed list. After that a match with
// either the configured origins or the loaded address is enough.
bool QVTWebCourseWare::isAllowedFrame(const WKFrameInfo& frame) const {
    if (!frame.mainFrame) return false;
    const std::string origin = QVTOriginString(frame.securityOrigin);
    for (const auto& allowed : settings_.allowedOrigins)
        if (allowed == origin) return true;
    // The page we loaded ourselves speaks for its own origin.
    if (currentAddress_) {
        auto parsed = boost::urls::parse_uri(*currentAddress_);
        if (parsed) {
            WKSecurityOrigin own;
            own.protocol = std::string(parsed->scheme());
            own.host = std::string(parsed->encoded_host());
            // An address without an explicit port gives 0, one with :8443 gives 8443. Both sides
            // of the comparison are written by QVTOriginString, so they have the same form.
            own.port = parsed->has_port() ? static_cast<int>(parsed->port_number()) : 0;
            if (QVTOriginString(own) == origin) return true;
        }
    }
    return false;
}

void QVTWebCourseWare::receiveScriptMessage(const WKScriptMessage& message) {
    if (message.name != kQVTDocJSSDKHandlerName) {
        QVT_LOG_INFO(courseWareLog(), "收到非QVTDocJSSDK消息:{}", message.name);
        return;
    }
    if (!isAllowedFrame(message.frameInfo)) {
        QVT_LOG_ERROR(courseWareLog(), "QVTDocJSSDK消息来源不被允许:{} mainFrame:{}",
                      QVTOriginString(message.frameInfo.securityOrigin), message.frameInfo.mainFrame);
        return;
    }
    // Keeps the object alive to the end of the call, because a delegate called below could drop
    // the last other reference to it.
    auto keep = shared_from_this();
    auto envelope = QVTDecodeBridgeEnvelope(message.body);
    if (!envelope) {
        QVT_LOG_INFO(courseWareLog(), "收到QVTDocJSSDK消息:(null) msgBody:{}", QVTLogSafeMessageText(message.body));
        return;
    }
    auto name = stringMember(*envelope, "message");
    QVT_LOG_INFO(courseWareLog(), "收到QVTDocJSSDK消息:{} msgBody:{}", name ? QVTLogSafeMessageText(boost::json::value(*name)) : "(null)",
                 QVTLogSafeMessageText(*envelope));
    // A message without a string name stops here, after logging, so it reaches neither the
    // handlers nor the delegate.
    if (!name) return;

    if (*name == kQVTWebCourseWareJSFuncSetUp) {
        handleSetUp(*envelope);
    } else if (*name == kQVTWebCourseWareJSFuncSendMessage || *name == kQVTWebCourseWareJSFuncsendMessageWithTarget ||
               *name == kQVTWebCourseWareJSFuncNotifyJsStatusCmdWithCallBack) {
        // These three names share one path, in which a "callback" in the envelope is not read and
        // the delegate gets no completion.
        handleSendMessage(*envelope, false);
    } else if (*name == kQVTWebCourseWareJSFuncSendMessageWithCallBack) {
        handleSendMessage(*envelope, true);
    } else if (*name == kQVTWebCourseWareJSErrorMessage) {
        // A script error reported by the page counts as a failed load. The failure is announced
        // before the next load is, so the delegate hears the two loads in order, and initParams
        // runs before the page is loaded again.
        notifyDidLoad(QVTCourseWareErrors::webCourseWareErrorWithErrorCode(QVTWebCourseWareErrorScript));
        notifyWillLoad();
        initParams();
        reloadPage();
    } else if (*name == kQVTWebCourseWareJSHeightChangeMessage || *name == kQVTWebCourseWareJSDOCHeightChangeMessage) {
        handleHeight(*envelope);
    }

    // Runs whatever the branches above did. A registered built-in name is handled first and then
    // forwarded with its whole envelope, even if its handler refused the body; a name with no
    // branch is seen outside only if registered.
    if (messagesSet_.count(*name))
        if (auto delegate = webCourseDelegate_.lock()) delegate->webCourseWareReceiveMessage(*this, *name, *envelope);
}

void QVTWebCourseWare::handleSetUp(const boost::json::object& envelope) {
    const auto* body = member(envelope, "body");
    if (body && body->is_null()) {
        QVT_LOG_ERROR(courseWareLog(), "body is NSNull");
        return;
    }
    if (!body || !body->is_object()) {
        QVT_LOG_ERROR(courseWareLog(), "setUp方法config为空");
        return;
    }
    auto msgCallback = stringMember(body->get_object(), "msg_callback");
    // Page-supplied names are run as code: only identifier paths are taken.
    if (msgCallback && !QVTIsValidScriptCallbackName(*msgCallback)) {
        QVT_LOG_ERROR(courseWareLog(), "setUp方法msg_callback无效");
        return;
    }
    // Takes effect before "callback" is checked, so a setUp refused below has already replaced the
    // name. Without a string msg_callback the name becomes empty, and sendMessage goes back to
    // queueing.
    callBackJsString_ = msgCallback.value_or("");
    auto callback = stringMember(envelope, "callback");
    // Looks at the raw member so that a missing callback is logged differently from one that is
    // not a string or not an identifier path.
    if (!member(envelope, "callback")) {
        QVT_LOG_ERROR(courseWareLog(), "setUp方法callBack为空");
        return;
    }
    if (!callback || !QVTIsValidScriptCallbackName(*callback)) {
        QVT_LOG_ERROR(courseWareLog(), "setUp方法callBack无效");
        return;
    }
    // Without a delegate or a configuration the page's callback is not called, but the queue is
    // still flushed and the page still moved.
    if (auto delegate = webCourseDelegate_.lock()) {
        if (auto configuration = delegate->webCourseWareSetUpDocumentMessageDictionary(*this))
            callPageFunction(*callback, QVTScriptJSON(QVTWithoutTokens(*configuration)));
    }
    // Messages queued while there was no callback name go out before the jump to the stored page
    // and step.
    syncJSAction();
    goToPage(currentPageTarget_, currentStepTarget_);
}

// The envelope's body is itself a message with its own "msg" and "body": an outer body of
// {"msg":"x","body":5} hands the delegate "x" and 5. The inner body may be any JSON value, null
// included; only its absence is refused.
void QVTWebCourseWare::handleSendMessage(const boost::json::object& envelope, bool withCallback) {
    const auto* body = member(envelope, "body");
    if (body && body->is_null()) {
        QVT_LOG_ERROR(courseWareLog(), "body is NSNull");
        return;
    }
    if (!body || !body->is_object()) {
        QVT_LOG_ERROR(courseWareLog(), "body 为空");
        return;
    }
    const auto& object = body->get_object();
    auto msg = stringMember(object, "msg");
    const auto* inner = member(object, "body");
    if (!msg || qvt_isBlankString(*msg) || !inner) {
        QVT_LOG_ERROR(courseWareLog(), "megName:{} 或者 msgBody:{}为空", msg ? QVTLogSafeMessageText(boost::json::value(*msg)) : "(null)",
                      inner ? QVTLogSafeMessageText(*inner) : "(null)");
        return;
    }
    auto delegate = webCourseDelegate_.lock();
    if (!delegate) return;
    if (!withCallback) {
        // Only this form passes on the page's userId, or nullopt if it gave none. The callback
        // form below passes an empty string instead.
        delegate->webCourseWareSendDocMessage(*this, *msg, *inner, stringMember(object, "userId"), false, nullptr);
        return;
    }
    QVTWebCourseWareDelegate::AnswerCompletion completion;
    auto callback = stringMember(envelope, "callback");
    if (callback && !qvt_isBlankString(*callback)) {
        // A bad callback name does not stop the message: the delegate still gets it, but with an
        // empty completion. A missing or blank name ends the same way, so the delegate must test
        // the completion before calling it.
        if (!QVTIsValidScriptCallbackName(*callback)) {
            QVT_LOG_ERROR(courseWareLog(), "sendMessageWithCallback callback无效");
        } else {
            // The delegate may keep the completion for long, so it holds the courseware weakly and
            // does nothing once that is gone.
            std::weak_ptr<QVTWebCourseWare> weak = weakSelf<QVTWebCourseWare>();
            // Shared because a std::function can be copied: with a plain bool each copy could
            // answer once, with this one all copies together answer once.
            auto answered = std::make_shared<bool>(false);
            completion = [weak, name = *callback, answered](const boost::json::object& answer) {
                if (*answered) return;  // one answer per request
                *answered = true;
                auto self = weak.lock();
                if (!self) return;
                // Only an object or array is passed on. For other or missing content the function
                // is still called, without an argument, so the page learns that the answer came.
                const auto* content = member(answer, "content");
                if (content && (content->is_object() || content->is_array()))
                    self->callPageFunction(name, QVTScriptJSON(*content));
                else
                    self->callPageFunction(name, std::nullopt);
            };
        }
    }
    delegate->webCourseWareSendDocMessage(*this, *msg, *inner, std::string(), true, std::move(completion));
}

void QVTWebCourseWare::handleHeight(const boost::json::object& envelope) {
    const auto* body = member(envelope, "body");
    if (body && body->is_null()) {
        QVT_LOG_ERROR(courseWareLog(), "body is NSNull");
        return;
    }
    double height = NAN;
    if (body && body->is_number()) {
        height = body->to_number<double>();
    } else if (body && body->is_string()) {
        const std::string text(body->get_string());
        char* end = nullptr;
        // Reads the leading number and ignores what follows: "812.5px" gives 812.5. For "px"
        // nothing is consumed, end stays at the start, and the NaN is refused below.
        height = std::strtod(text.c_str(), &end);
        if (end == text.c_str()) height = NAN;
    } else {
        QVT_LOG_ERROR(courseWareLog(), "body 为空");
        return;
    }
    height = static_cast<float>(height);
    // Refused values, like the zero below, leave contentHeight_ and the scroll position as they
    // were.
    if (!std::isfinite(height) || height < 0) {
        QVT_LOG_ERROR(courseWareLog(), "body 为空");
        return;
    }
    if (height == 0) {
        QVT_LOG_ERROR(courseWareLog(), "高度 为0");
        return;
    }
    contentHeight_ = height;
    if (auto delegate = webCourseDelegate_.lock()) delegate->webCourseWareWebViewHeightDidChange(*this, height);
    // The target is kept as a share of the height, so the offset is worked out anew for each
    // height: 0.25 of 1001 is 250.25, cut to 250. The cap of 2e9 applies before the cast and keeps
    // large offsets below the 32-bit signed limit.
    const double y = std::trunc(currentRateTarget_ * height);
    runOrQueue("window.slideAPI.scrollTo(" + std::to_string(static_cast<long long>(std::min(y, 2e9))) + ");");
    setUserScrollEnable(userScrollEnable_);
}

// ---- Registered names ----

void QVTWebCourseWare::registerMessageWithMessageName(const std::string& name) { messagesSet_.insert(name); }
// Erasing a name that is not there does nothing. Registration governs only the forwarding at the
// end of receiveScriptMessage, not the built-in handling.
void QVTWebCourseWare::unregisterMessageWithMessageName(const std::string& name) { messagesSet_.erase(name); }
void QVTWebCourseWare::unregisterAllMessages() { messagesSet_.clear(); }
std::vector<std::string> QVTWebCourseWare::allRegisterMessages() const {
    return {messagesSet_.begin(), messagesSet_.end()};
}

// ---- Calls into the page ----

void QVTWebCourseWare::callPageFunction(const std::string& function, const std::optional<std::string>& argumentJSON,
                                        ScriptCompletion completion) {
    // Both parts go in as code, so the name must already be checked as an identifier path and the
    // argument must come from QVTScriptJSON. Name "app.on" without an argument gives
    // try{app.on();}, and what it throws is handed to the page's own log.
    evaluateJavaScript("try{" + function + "(" + argumentJSON.value_or("") + ");}catch(e){window.QVTDocSDK.log(e);}",
                       std::move(completion));
}

void QVTWebCourseWare::sendMessage(const std::string& name, const std::optional<boost::json::object>& body,
                                   ScriptCompletion completionHandler) {
    // A missing body is sent as {}, so the page's callback finds an object there in either case.
    const boost::json::object content = body.value_or(boost::json::object{});
    // No callback name means no usable setUp yet. The message waits with its completion, which
    // therefore does not run until syncJSAction has sent it. A blank name is not queued; its
    // completion gets the error at once.
    if (callBackJsString_.empty()) {
        QVT_LOG_ERROR(courseWareLog(), "callBackJsString为空 messageName:{} messageBody:{}",
                      QVTLogSafeMessageText(boost::json::value(name)), QVTLogSafeMessageText(content));
        if (qvt_isBlankString(name)) {
            if (completionHandler) completionHandler(std::nullopt, bridgeError("messageName 为空"));
            return;
        }
        pendingMessages_.push_back({name, content, std::move(completionHandler)});
        return;
    }
    callPageFunction(callBackJsString_, messageArgument(name, content), std::move(completionHandler));
}

void QVTWebCourseWare::evaluateJavaScript(const std::string& script, ScriptCompletion completionHandler) {
    if (qvt_isBlankString(script)) {
        QVT_LOG_ERROR(courseWareLog(), "javaScriptString 为空");
        // The caller is told of a blank script right here, before this method returns;
        // excuteJSWithStr drops one silently.
        if (completionHandler) completionHandler(std::nullopt, bridgeError("javaScriptString 为空"));
        return;
    }
    webView()->evaluateJavaScript(script, std::move(completionHandler));
}

void QVTWebCourseWare::excuteJSWithStr(const std::string& script) {
    if (qvt_isBlankString(script)) return;
    webView()->evaluateJavaScript(script);
}

void QVTWebCourseWare::syncJSAction() {
    if (!pendingMessages_.empty() && !callBackJsString_.empty()) {
        // The queue is emptied before the calls, so a message queued while they run lands in the
        // fresh queue and not in the vector being walked.
        auto messages = std::move(pendingMessages_);
        pendingMessages_.clear();
        for (auto& m : messages) callPageFunction(callBackJsString_, messageArgument(m.name, m.body), std::move(m.completion));
    }
    // Unlike the messages, these scripts need no callback name and run even when the messages have
    // to keep waiting.
    auto scripts = std::move(evaluateJaveScripts_);
    evaluateJaveScripts_.clear();
    for (const auto& script : scripts) evaluateJavaScript(script);
}

void QVTWebCourseWare::existFunWithFunName(const std::string& expression, std::function<void(bool)> completion) {
    // The expression is inserted as code: only identifier paths.
    if (!QVTIsValidScriptCallbackName(expression)) {
        if (completion) completion(false);
        return;
    }
    // Tests only that the value is not undefined, so anything else found under the path, not just
    // a function, counts as existing.
    const std::string script =
        "function isExitsVariable(variableName) {try {if (typeof(variableName) == 'undefined') {return false;} else "
        "{return true;}} catch(e) {}return false;} isExitsVariable(" +
        expression + ")";
    webView()->evaluateJavaScript(script, [completion = std::move(completion)](std::optional<boost::json::value> result,
                                                                               std::optional<NSError> error) {
        // An error means "not there". The argument is evaluated before the call, outside the
        // function's try, so a path with a missing parent throws and arrives here as an error.
        if (completion) completion(!error && result && result->is_bool() && result->get_bool());
    });
}

void QVTWebCourseWare::sendMessageExecJSForVantor(bool show) {
    const std::string function = show ? "window.webAdapter.WebPageShow" : "window.webAdapter.WebPageHide";
    std::weak_ptr<QVTWebCourseWare> weak = weakSelf<QVTWebCourseWare>();
    // The answer comes through a callback, so the object is held weakly and the call is made only
    // if it still lives.
    existFunWithFunName(function, [weak, function](bool exists) {
        auto self = weak.lock();
        if (self && exists) self->webView()->evaluateJavaScript(function + "()");
    });
}

void QVTWebCourseWare::sendMessageExecJSForKPH(const std::string& animations, std::int64_t pageIndex) {
    // The list comes from signalling: parse it and write it again, so only data reaches the page.
    auto parsed = parseJSONText(animations);
    if (!parsed || !parsed->is_array()) {
        QVT_LOG_ERROR(courseWareLog(), "playbackKPHAnimation 参数不是数组");
        return;
    }
    // Page 3 with the list [1] gives window.slideAPI.playbackKPHAnimation(3,[1]);
    const std::string script =
        "window.slideAPI.playbackKPHAnimation(" + std::to_string(pageIndex) + "," + QVTScriptJSON(*parsed) + ");";
    if (!webViewLoadSuccess_) {
        // Before the page has loaded there is nothing to ask, so the script waits for
        // syncJSAction, which runs it without the existence check made below.
        evaluateJaveScripts_.push_back(script);
        return;
    }
    std::weak_ptr<QVTWebCourseWare> weak = weakSelf<QVTWebCourseWare>();
    existFunWithFunName("window.slideAPI.playbackKPHAnimation", [weak, script](bool exists) {
        auto self = weak.lock();
        if (!self) return;
        if (exists) {
            QVT_LOG_INFO(courseWareLog(), "playbackKPHAnimation {}", script);
            self->webView()->evaluateJavaScript(script);
        } else {
            QVT_LOG_INFO(courseWareLog(), "playbackKPHAnimation 方法不存在");
        }
    });
}

}  // namespace qvt
