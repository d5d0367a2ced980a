/*
 * Hosts an interaction web page in a draggable view and carries messages between that page and the
 * app's delegate. A start method loads the page, and startNormalRedPacketWithInteractionParameters
 * stores the parameters that later answers are built from. The page then asks for what it needs
 * through the script message handler, which checks the sender and dispatches by message name;
 * replies go back as scripts run in the page. The parameters must therefore be stored before the
 * page asks, or its request for them gets no reply.
 */
#include "Interact/ClassInRedPacked/ZRQVTClassInInteractionView.h"

#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/JSON/JSONText.h"
#include "CourseWareSDK/QVTCouerseWareWKWebviewMessageHandler.h"
#include "CourseWareSDK/WebCourseWare/QVTWebCourseWare.h"
#include "Interact/InteractBase/ZRQVTInteractLog.h"

#include <algorithm>

namespace qvt {

namespace {

// Returns a pointer into the object, or null for a missing key, so it is valid only while that
// object lives unchanged.
const boost::json::value* member(const boost::json::object& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->value();
}

}  // namespace

// The handler is registered by name on the controller, so it is taken off by the same name.
ZRQVTClassInInteractionView::~ZRQVTClassInInteractionView() {
    QVT_LOG_INFO(interactLog(), "ZRQVTClassInInteractionView dealloc");
    configuration().userContentController->removeScriptMessageHandlerForName(kQVTDocJSSDKHandlerName);
}

void ZRQVTClassInInteractionView::configurationMethedName(WKWebViewConfiguration& configuration) {
    // A forwarder holds this view weakly, so the view can go while the controller lives.
    auto& controller = *configuration.userContentController;
    // WKUserContentController rejects a second handler under a name already in use, so removing
    // first lets this run again on the same configuration. shared_from_this also means the view
    // must already be owned by a shared_ptr here, so this cannot be called from the constructor.
    controller.removeScriptMessageHandlerForName(kQVTDocJSSDKHandlerName);
    controller.addScriptMessageHandler(std::make_shared<QVTCouerseWareWKWebviewMessageHandler>(
                                           std::weak_ptr<WKScriptMessageHandler>(std::static_pointer_cast<ZRQVTClassInInteractionView>(shared_from_this()))),
                                       kQVTDocJSSDKHandlerName);
}

void ZRQVTClassInInteractionView::startNewInteraction() {
    const auto& table = settings().classInRedPackedInteractHost;
    // An environment from 4 up falls back to the first entry: 2 reads table[2], 5 reads table[0].
    const std::string base = table[env() < 4 ? env() : 0];
    if (qvt_isBlankString(base)) {
        QVT_LOG_INFO(interactLog(), "urlString is nil");
        return;
    }
    const std::string url = QVTURLByAddingQueryItem(base, "lang", languageCode());
    QVT_LOG_INFO(interactLog(), "开始加载红包页面, webView: {}, urlString : {}", static_cast<const void*>(interactionWebView().get()), url);
    interactionWebView()->setCustomUserAgent(QVTUtils::get_iOSUserAgent());
    loadPage(url);
}

// Same host table and fallback as startNewInteraction, but the page is told of playback through
// playback=1 and gets no language item.
void ZRQVTClassInInteractionView::startNewPlayBackInteraction() {
    const std::string base = settings().classInRedPackedInteractHost[env() < 4 ? env() : 0];
    if (qvt_isBlankString(base)) {
        QVT_LOG_INFO(interactLog(), "urlString is nil");
        return;
    }
    const std::string url = QVTURLByAddingQueryItem(base, "playback", "1");
    QVT_LOG_INFO(interactLog(), "开始加载红包页面, webView: {}, urlString : {}", static_cast<const void*>(interactionWebView().get()), url);
    interactionWebView()->setCustomUserAgent(QVTUtils::get_iOSUserAgent());
    loadPage(url);
}

// Loads a page at an address given by the caller instead of the host table, so the address must
// also pass the courseware URL check. A blank or unusable one is logged and nothing is loaded.
void ZRQVTClassInInteractionView::startNewInteractionWithUrlString(const std::string& address) {
    if (qvt_isBlankString(address) || !QVTCourseWareIsUsableURL(address)) {
        QVT_LOG_INFO(interactLog(), "urlString is nil");
        return;
    }
    const std::string url = QVTURLByAddingQueryItem(address, "lang", languageCode());
    QVT_LOG_INFO(interactLog(), "开始加载制定页面, webView: {}, urlString : {}", static_cast<const void*>(interactionWebView().get()), url);
    interactionWebView()->setCustomUserAgent(QVTUtils::get_iOSUserAgent());
    loadPage(url);
}

// Only keeps a copy of the parameters; nothing is sent to the page here. They are read when the
// page asks for its info, reports that it has loaded, or ends a roll call.
void ZRQVTClassInInteractionView::startNormalRedPacketWithInteractionParameters(const boost::json::object& params) {
    params_ = params;
    QVT_LOG_INFO(interactLog(), "params : {}", QVTLogSafeMessageText(params));
}

// Does nothing for other interaction types. The script's own try/catch swallows the error when the
// page has not defined webAdapter yet.
void ZRQVTClassInInteractionView::endInteraction() {
    if (type() == ZRQVTInteractionTypeClassInRedPacket)
        evaluateJavaScript("try{window.webAdapter.StopRedPacket();}catch(e){}");
}

void ZRQVTClassInInteractionView::playbackEndInteraction(const std::string& interactionId) {
    if (type() != ZRQVTInteractionTypeClassInRedPacket) return;
    // The id comes from a recording: it goes in as a JSON value, never as code.
    evaluateJavaScript("try{window.webAdapter.StopRedPacket({uuid:" + QVTScriptJSON(boost::json::value(interactionId)) + "});}catch(e){}");
}

void ZRQVTClassInInteractionView::evaluateJavaScript(const std::string& script, WKWebView::ScriptCompletion completion) {
    if (qvt_isBlankString(script)) {
        QVT_LOG_INFO(interactLog(), "javaScriptString 为空");
        // A blank script never reaches the web view, so the completion is called here, before this
        // method returns, with error code 3. Callers that pass one still get an answer.
        if (completion) completion(std::nullopt, NSError{"ZRQVTInteractionErrorDomain", 3, {{std::string(NSLocalizedDescriptionKey), "javaScriptString 为空"}}});
        return;
    }
    QVT_LOG_INFO(interactLog(), "javaScriptString : {}", QVTLogSafeMessageText(boost::json::value(script)));
    interactionWebView()->evaluateJavaScript(script, std::move(completion));
}

// Filters in order: handler name, then the frame's origin, then an envelope that decodes and has a
// string "message". Only after these does the name pick an action; a name that matches no branch
// is ignored.
void ZRQVTClassInInteractionView::userContentControllerDidReceiveScriptMessage(WKUserContentController&,
                                                                               const WKScriptMessage& message) {
    if (message.name != kQVTDocJSSDKHandlerName) {
        QVT_LOG_INFO(interactLog(), "收到非QVTDocJSSDK消息:{}", message.name);
        return;
    }
    if (!isAllowedFrame(message.frameInfo)) {
        QVT_LOG_INFO(interactLog(), "QVTDocJSSDK消息来源不被允许:{}", QVTOriginString(message.frameInfo.securityOrigin));
        return;
    }
    QVT_LOG_INFO(interactLog(), "msgBodyString: {}", QVTLogSafeMessageText(message.body));
    auto envelope = QVTDecodeBridgeEnvelope(message.body);
    if (!envelope) return;
    const auto* name = member(*envelope, "message");
    if (!name || !name->is_string()) return;
    const std::string messageName(name->get_string());
    // The delegate may drop the last outside reference to this view while handling a call, for
    // instance on close. This reference keeps the view alive until the method returns.
    auto keep = shared_from_this();
    auto d = delegate();
    if (messageName == kQVTInteractionJSFuncCloseWindow) {
        if (d) d->interactionCloseWithType(*this, type(), false);
    } else if (messageName == kQVTInteractionJSFuncGetInteractionInfo) {
        answerInitInfo(*envelope);
    } else if (messageName == "PageLoaded") {
        startRollCall();
    } else if (messageName == "RandomRollCallEnd") {
        if (d && params_) {
            // The id sent on comes from the stored parameters, not from the page's message.
            const auto* id = member(*params_, "rollcallId");
            auto text = ZRQVTTextValue(id);
            if (text && !qvt_isBlankString(*text)) d->sendRandomRollCallStudentEndWithStuId(*this, *text);
        }
    } else if (messageName == kQVTInteractionJSFuncGrabRedPacketSuccess) {
        if (d) d->requestLargeClassScore(*this);
    }
}

// Answers the page by calling the function it named in "callback" with the info from the delegate.
// Without a body object, a valid callback name, a delegate, stored parameters or info from the
// delegate, the page gets no reply.
void ZRQVTClassInInteractionView::answerInitInfo(const boost::json::object& envelope) {
    QVT_LOG_INFO(interactLog(), "GetInteractionInfo, message : {}", QVTLogSafeMessageText(envelope));
    const auto* body = member(envelope, "body");
    if (!body || !body->is_object()) {
        QVT_LOG_INFO(interactLog(), "GetInteractionInfo方法config为空");
        return;
    }
    // Kept for later and independent of the reply: it is stored even if "callback" below turns out
    // missing or invalid. A missing or invalid name here leaves the earlier value in place.
    if (auto cb = ZRQVTTextValue(member(body->get_object(), "msg_callback")); cb && QVTIsValidScriptCallbackName(*cb))
        callBackJsString_ = *cb;
    const auto* callback = member(envelope, "callback");
    if (!callback || !callback->is_string()) {
        QVT_LOG_INFO(interactLog(), "GetInteractionInfo方法callBack为空");
        return;
    }
    const std::string name(callback->get_string());
    // Page-supplied names run as code: only identifier paths.
    if (!QVTIsValidScriptCallbackName(name)) {
        QVT_LOG_INFO(interactLog(), "GetInteractionInfo方法callBack无效");
        return;
    }
    auto d = delegate();
    if (!d || !params_) return;
    auto info = d->sendInteractionInfoWithParam(*this, *params_);
    if (!info) return;
    const std::string script = "try{" + name + "(" + QVTScriptJSON(QVTWithoutTokens(*info)) + ");}catch(e){}";
    QVT_LOG_INFO(interactLog(), "callbackMsg : {}", QVTLogSafeMessageText(boost::json::value(script)));
    evaluateJavaScript(script);
}

// Passes the stored roll call to the page once it reports that it has loaded. Both ids must be
// non-blank and the student list present and not null; an empty list still goes through.
void ZRQVTClassInInteractionView::startRollCall() {
    if (!params_) {
        QVT_LOG_INFO(interactLog(), "params is nil");
        return;
    }
    auto current = ZRQVTTextValue(member(*params_, "currentStudentId"));
    auto rollcall = ZRQVTTextValue(member(*params_, "rollcallId"));
    if (!current || qvt_isBlankString(*current) || !rollcall || qvt_isBlankString(*rollcall)) return;
    const auto* list = member(*params_, "studentList");
    if (!list || list->is_null()) {
        QVT_LOG_INFO(interactLog(), "studentList is nil");
        return;
    }
    // Every value goes in as JSON data.
    const std::string script = "try{window.webAdapter.RandomRollCallStudent(" + QVTScriptJSON(boost::json::value(*rollcall)) +
                               "," + QVTScriptJSON(*list) + "," + QVTScriptJSON(boost::json::value(*current)) + ");}catch(e){}";
    QVT_LOG_INFO(interactLog(), "callbackMsg : {}", QVTLogSafeMessageText(boost::json::value(script)));
    interactionWebView()->evaluateJavaScript(script);
}

// Moves the view by a step, cut so that its frame stays within the moving range.
void ZRQVTClassInInteractionView::dragBy(CGFloat dx, CGFloat dy) {
    CGRect area = movingRange_;
    // An all-zero range means none was set, so the parent's bounds apply; with no parent either,
    // the area is the zero rect.
    if (area.origin.x == 0 && area.origin.y == 0 && area.size.width == 0 && area.size.height == 0) {
        auto parent = superview();
        area = parent ? parent->bounds() : CGRectZero;
    }
    const CGRect f = frame();
    // The step is limited first at the near edge, then at the far one. With an area from 0 to 300
    // and a frame from 250 to 290, a dx of 30 becomes 10. If the frame is larger than the area,
    // the second limit wins and the far edges line up.
    dx = std::max(dx, area.minX() - f.minX());
    dx = std::min(dx, area.minX() + area.size.width - f.maxX());
    dy = std::max(dy, area.minY() - f.minY());
    dy = std::min(dy, area.minY() + area.size.height - f.maxY());
    setTransform(transform().translated(dx, dy));
}

void ZRQVTClassInInteractionView::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    (void)event;
    if (touches.empty()) return;
    // One touch of the set drives the drag. Both points are taken in this view's coordinates, so
    // their difference is the step since the last event.
    const auto& touch = *touches.begin();
    const CGPoint now = touch->locationInView(this);
    const CGPoint before = touch->previousLocationInView(this);
    dragBy(now.x - before.x, now.y - before.y);
}

}  // namespace qvt
