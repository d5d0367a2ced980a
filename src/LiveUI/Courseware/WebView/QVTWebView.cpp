/*
 * Builds a WebKit view on first use, loads exercise or bundled pages into it and carries messages
 * both ways between the page and native code. A load records the page in url_ or localPage_ before
 * it starts, because the navigation and message checks read those fields. Page messages come in
 * through the forwarder, pass the frame check, are decoded and end in a delegate call, a script
 * sent back or a change of state. The photo exchange spans several calls: the page's request
 * stores the exercise id that the later success or failure script carries.
 */
#include "LiveUI/Courseware/WebView/QVTWebView.h"

#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveUI/Courseware/Exercise/QVTExerciseBridge.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Foundation/ResourceBundle.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/WebKit/WKUserContentController.h"
#include "Platform/WebKit/WKWebView.h"

#include <boost/json/object.hpp>

namespace qvt {

// The engine holds script handlers strongly and navigation delegates weakly: this forwarder stands
// for the view in both, reaching it weakly so neither keeps the other alive.
class QVTWebView::Forwarder final : public WKScriptMessageHandler, public WKNavigationDelegate {
public:
    explicit Forwarder(std::weak_ptr<QVTWebView> view) : view_(std::move(view)) {}

    void userContentControllerDidReceiveScriptMessage(WKUserContentController&, const WKScriptMessage& message) override {
        // Once the view is gone, lock() gives null and the message is dropped.
        if (auto view = view_.lock()) view->userContentControllerDidReceiveScriptMessage(message);
    }
    void webViewDecidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action,
                                                ActionDecision decisionHandler) override {
        auto view = view_.lock();
        // Only the main frame's own navigations are held to the page's hosts.
        const bool mainFrame = action.targetFrameName.empty();
        // With the view gone everything is cancelled, subframes included; while it lives,
        // subframes pass and only the main frame is asked about. The handler is called on either
        // outcome, so the engine is not left waiting.
        const bool allowed = view && (!mainFrame || view->allowsMainFrameNavigation(action.request.URL));
        decisionHandler(allowed ? WKNavigationActionPolicy::Allow : WKNavigationActionPolicy::Cancel);
    }
    void webViewDecidePolicyForNavigationResponse(WKWebView&, const WKNavigationResponse& response,
                                                  ResponseDecision decisionHandler) override {
        // A 404 for the page itself cancels the load, while a 404 inside a subframe goes through
        // and shows there.
        const bool refused = response.forMainFrame && response.response.statusCode >= 400;
        decisionHandler(refused ? WKNavigationResponsePolicy::Cancel : WKNavigationResponsePolicy::Allow);
    }

private:
    std::weak_ptr<QVTWebView> view_;
};

QVTWebView::QVTWebView(QVTClassRoomContextPtr context) : context_(std::move(context)) {}

QVTWebView::~QVTWebView() {
    // Reads the member and not webView(), which would build a web view just to tear it down and
    // needs shared_from_this(), unusable once the last owner is gone.
    if (webView_) {
        webView_->setNavigationDelegate({});
        webView_->setUIDelegate({});
        // The controller owns the forwarder strongly, so it is taken out under the same name it
        // was added with.
        if (const auto& controller = webView_->configuration().userContentController)
            controller->removeScriptMessageHandlerForName(kBridgeName);
    }
}

// Needs the view to be owned by a shared_ptr already, so it cannot be called from the constructor.
// Later calls return the same object.
const std::shared_ptr<WKWebView>& QVTWebView::webView() {
    if (webView_) return webView_;
    // Kept in a member so that this side owns it too, since the navigation delegate reference is
    // weak.
    forwarder_ = std::make_shared<Forwarder>(std::static_pointer_cast<QVTWebView>(shared_from_this()));
    WKWebViewConfiguration configuration;
    configuration.allowsInlineMediaPlayback = true;
    // Registered before the configuration is moved away below, so the bridge is in place before a
    // page can load.
    configuration.userContentController->addScriptMessageHandler(forwarder_, kBridgeName);
    webView_ = std::make_shared<WKWebView>(CGRectZero, std::move(configuration));
    webView_->setCustomUserAgent(QVTUtils::get_iOSUserAgent());
    webView_->setAllowsBackForwardNavigationGestures(true);
    webView_->setNavigationDelegate(forwarder_);
    // Not opaque and with a clear background, so what lies behind shows wherever the page paints
    // nothing.
    webView_->setOpaque(false);
    webView_->setBackgroundColor(UIColor::clearColor());
    if (const auto& scroll = webView_->scrollView()) {
        if (scroll->pinchGestureRecognizer()) scroll->pinchGestureRecognizer()->setEnabled(false);
        scroll->setBounces(false);
        scroll->setBouncesZoom(false);
    }
    // Index 0 puts the web view under the close button, even when the button was made first.
    insertSubview(webView_, 0);
    webView_->mas_makeConstraints([this](MASConstraintMaker& make) { make.edges().equalTo(this); });
    return webView_;
}

const std::shared_ptr<UIButton>& QVTWebView::closeBtn() {
    if (closeBtn_) return closeBtn_;
    closeBtn_ = UIButton::buttonWithType(UIButtonType::Custom);
    closeBtn_->setImage(UIImage::imageNamed("webview_close", ImageBundle::framework()), UIControlStateNormal);
    // Hidden until the two-argument loadURL shows it, so a view that has loaded no exercise has no
    // visible button.
    closeBtn_->setHidden(true);
    closeBtn_->addTarget(std::static_pointer_cast<QVTWebView>(shared_from_this()),
                         [](QVTWebView& view, UIControl&) { view.closeBtnClick(); }, UIControlEventTouchUpInside);
    addSubview(closeBtn_);
    closeBtn_->mas_makeConstraints([this](MASConstraintMaker& make) {
        make.top().right().equalTo(this);
        make.size().mas_equalTo(CGSize{40, 40});
    });
    return closeBtn_;
}

// ---- Loading ----

std::optional<std::string> QVTWebView::localPageURL(const std::string& bundlePageName, const std::string& type,
                                                    const std::vector<std::pair<std::string, std::string>>& params) {
    // Only a plain file name inside the bundled pages' folder: no path of the caller's reaches the engine.
    const ResourceBundle pages(ResourceBundle::framework().folder() / "web");
    const auto path = pages.pathForResource(bundlePageName, type);
    if (!path) return std::nullopt;
    auto url = QVTUtils::fileURLFromLocalPath(path->string());
    if (!url) return std::nullopt;
    std::string text(url->buffer());
    if (!params.empty()) {
        // Every name and value is encoded whole, so a value cannot add items or end the query.
        std::string query;
        // With type "html", the page "logo" and the one pair ("a", "x&y") give a URL ending in
        // logo.html?a=x%26y; the '&' of the value does not start a second item.
        for (const auto& [name, value] : params) {
            if (!query.empty()) query += '&';
            query += qvt_enCodeURL(name);
            query += '=';
            query += qvt_enCodeURL(value);
        }
        text += '?';
        text += query;
    }
    return text;
}

void QVTWebView::loadWebViewWithLocalFilePath(const std::string& bundlePageName, const std::string& type,
                                              const std::vector<std::pair<std::string, std::string>>& params) {
    const auto url = localPageURL(bundlePageName, type, params);
    // A page that is not found changes nothing: the current page and localPage_ stay.
    if (!url) return;
    // The folder is the read access given to the page, so it can load the files beside it. If no
    // folder URL can be made, access narrows to the page alone.
    const auto folder = QVTUtils::fileURLFromLocalPath((ResourceBundle::framework().folder() / "web").string());
    localPage_ = *url;
    webView()->loadFileURL(*url, folder ? std::string(folder->buffer()) : *url);
}

std::string QVTWebView::withLanguage(const std::string& url) const {
    // Without a context or a room manager the language counts as Chinese and the URL stays as
    // given. If the item cannot be appended, the unchanged URL is used, so the page still loads.
    const bool chinese = !context_ || !context_->services.roomManager || context_->services.roomManager->isChineseEnv();
    if (chinese) return url;
    return exercisejs::appendQuery(url, "lang=en").value_or(url);
}

bool QVTWebView::allowsMainFrameNavigation(const std::string& url) const {
    if (localPage_ && url.rfind("file:", 0) == 0) {
        // The bundled page itself (its query may differ after a script's own reload).
        const auto base = [](const std::string& u) { return u.substr(0, u.find_first_of("?#")); };
        return base(url) == base(*localPage_);
    }
    return exercisejs::isAllowedMainFrameURL(url, url_.value_or(""), allowedHosts);
}

void QVTWebView::loadURL(const std::string& url, const std::string& strcmd) {
    // Both checks come before the first assignment, so a refused URL leaves the page, strcmd_ and
    // notAlert_ as they were.
    if (QVTLiveUIUtil::isBlankString(url)) return;
    const std::string page = withLanguage(url);
    if (!exercisejs::originOf(page)) return;  // web pages only
    // From here the exercise's origin is the page's own, and the bundled page loses its permission
    // to be navigated to.
    url_ = page;
    localPage_.reset();
    webView()->loadRequest(
        NSURLRequest::requestWithURL(page, NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData, kExerciseLoadTimeout));
    closeBtn()->setHidden(false);
    // A blank command keeps the one from an earlier load; it does not clear it.
    if (!QVTLiveUIUtil::isBlankString(strcmd)) strcmd_ = strcmd;
    notAlert_ = false;
}

void QVTWebView::loadURL(const std::string& url) {
    if (QVTLiveUIUtil::isBlankString(url)) return;
    const std::string page = withLanguage(url);
    if (!exercisejs::originOf(page)) return;
    if (!url_) url_ = page;  // the page's own host is the one its navigations may stay on
    webView()->loadRequest(
        NSURLRequest::requestWithURL(page, NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData, kPageLoadTimeout));
}

void QVTWebView::reloadWebView() {
    // Reads the member so that a reload before the first load does not build a web view; without a
    // URL there is nothing to reload.
    if (webView_ && webView_->URL()) webView_->reload();
}

// Goes through webView(), so a script sent before any load creates the web view first.
void QVTWebView::evaluateJavaScript(const std::string& script) { webView()->evaluateJavaScript(script); }

// ---- Answers to the page ----

void QVTWebView::addExtraTime(double seconds) { evaluateJavaScript(exercisejs::addExtraTimeScript(seconds)); }

void QVTWebView::openCameraCallbackWithUrlString(const std::string& url) {
    if (QVTLiveUIUtil::isBlankString(url)) {
        QVT_LOG_INFO(context_->services.log(), "urlString is nil");
        return;
    }
    // The id is the one stored by the page's last photoLoad that carried one, or none if there was
    // no such request.
    evaluateJavaScript(exercisejs::photoUploadCallbackScript(url, currentExercisesId_));
}

void QVTWebView::doExercisesFailWithString(const std::string& reason) {
    if (QVTLiveUIUtil::isBlankString(reason)) {
        QVT_LOG_INFO(context_->services.log(), "msg is nil");
        return;
    }
    // Uses the same stored id as the success answer, so a failure is reported for the same
    // exercise.
    evaluateJavaScript(exercisejs::photoUploadErrorScript(reason, currentExercisesId_));
}

void QVTWebView::closeWindow() {
    // Leaving the superview may release the last other owner; this reference keeps the view alive
    // until the delegate has been told.
    auto keep = shared_from_this();
    removeFromSuperview();
    if (auto d = delegate.lock()) d->webViewDelegateJSExcuteCloseWindow();
}

void QVTWebView::closeBtnClick() {
    auto button = closeBtn();
    if (!button->isEnabled()) return;
    // Disabled before the delegate is asked, so further taps are ignored while its answer is
    // pending.
    button->setEnabled(false);
    auto d = delegate.lock();
    if (!d) return;
    // Held weakly, so a delegate that stores the callback does not keep the button alive; a call
    // after the button is gone does nothing.
    std::weak_ptr<UIButton> weakButton = button;
    d->webViewDelegateCloseWindowWithCallback([weakButton](bool) {
        if (auto b = weakButton.lock()) b->setEnabled(true);
    });
}

// ---- Bridge ----

boost::json::object QVTWebView::setUpDocumentMessageDictionary() const {
    // A missing context, class, user or id ends as an empty string, so both keys are present in
    // every reply.
    std::string lesson, student;
    if (context_ && context_->classInfo) lesson = context_->classInfo->roomID.value_or("");
    if (context_ && context_->currentUserInfo) student = context_->currentUserInfo->sassStudentId.value_or("");
    if (QVTLiveUIUtil::isBlankString(lesson)) lesson.clear();
    if (QVTLiveUIUtil::isBlankString(student)) student.clear();
    return {{"plenvo_lesson_id", lesson}, {"student_id", student}};
}

void QVTWebView::replySetup(const std::string& callback) {
    // When no script can be made for the callback, the page gets no reply.
    if (const auto script = exercisejs::identityReplyScript(callback, setUpDocumentMessageDictionary()))
        evaluateJavaScript(*script);
}

void QVTWebView::userContentControllerDidReceiveScriptMessage(const WKScriptMessage& message) {
    if (message.name != kBridgeName) return;
    // Only the page this view loaded (or an allowed https host), and only its main frame.
    if (!exercisejs::isTrustedFrame(message.frameInfo, url_.value_or(""), allowedHosts)) {
        QVT_LOG_INFO(context_->services.log(), "bridge message from an untrusted frame dropped");
        return;
    }
    // Decoded only after the frame check, so the body of a dropped message is not looked at.
    const auto decoded = QVTExerciseBridgeMessage::decode(message.body);
    // Locked once, which keeps the delegate alive through the whole switch. It may be null, so the
    // cases that use it test it first.
    auto d = delegate.lock();
    switch (decoded.call) {
        case QVTExerciseBridgeCall::Setup:
            // A null and a missing config are logged apart, and neither is answered.
            if (decoded.setupBody == QVTExerciseBridgeMessage::Body::Null) {
                QVT_LOG_INFO(context_->services.log(), "body is NSNull");
                return;
            }
            if (decoded.setupBody == QVTExerciseBridgeMessage::Body::Missing) {
                QVT_LOG_INFO(context_->services.log(), "setUp方法config为空");
                return;
            }
            if (decoded.callback) replySetup(*decoded.callback);
            break;
        case QVTExerciseBridgeCall::PhotoLoad:
            // A blank id drops the request before the camera opens. A request without an id still
            // opens it and keeps the stored one: after "12" and then no id, the answer goes to
            // "12".
            if (decoded.exerciseId) {
                if (QVTLiveUIUtil::isBlankString(*decoded.exerciseId)) return;
                currentExercisesId_ = decoded.exerciseId;
            }
            if (d) d->webViewDelegateOpenCameraUpload();
            break;
        case QVTExerciseBridgeCall::ShowBigImg:
            // The address must have a web origin, by the same test the page loads use.
            if (d && !QVTLiveUIUtil::isBlankString(decoded.url) && exercisejs::originOf(decoded.url))
                d->webViewDelegateShowBigImage(decoded.url);
            break;
        case QVTExerciseBridgeCall::CloseWindow:
            // Looks up the delegate itself, so the view leaves its superview even when there is no
            // delegate.
            closeWindow();
            break;
        case QVTExerciseBridgeCall::ShowResult:
            if (!notAlert_ && d) d->webViewDelegateRefreshLargeWindow();
            break;
        case QVTExerciseBridgeCall::ShowToast:
            if (d && !QVTLiveUIUtil::isBlankString(decoded.text)) d->webViewDelegateShowToast(decoded.text);
            break;
        // Accepted without any effect on the native side.
        case QVTExerciseBridgeCall::NotifyRemainTime:
        case QVTExerciseBridgeCall::None:
            break;
    }
}

}  // namespace qvt
