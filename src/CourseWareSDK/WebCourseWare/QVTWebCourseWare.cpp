/*
 * Loads a courseware page into a WKWebView and keeps it on a wanted page, step and scroll
 * position. loadURL checks the address and starts a navigation; the navigation callbacks then
 * either mark the page loaded and ask for the target page again, or report the error and arm a
 * delayed retry on the next backup address. webViewLoadSuccess_ divides the behaviour: page turns
 * run their script while it is true and wait in evaluateJaveScripts_ otherwise. A new layout size
 * or a dead content process resets the real page state through initParams and reloads, while the
 * target page and step survive.
 */
#include "CourseWareSDK/WebCourseWare/QVTWebCourseWare.h"

#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/JSON/JSONText.h"
#include "CourseWareSDK/QVTCouerseWareWKWebviewMessageHandler.h"
#include "CourseWareSDK/QVTCourseWareLog.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace qvt {

namespace {

boost::json::object userInfoOf(const NSError& error) {
    boost::json::object info;
    for (const auto& [k, v] : error.userInfo) info[k] = v;
    return info;
}

// An address that does not parse as an absolute URI gives an empty string, which loadURL reports
// as a missing scheme. Lower case lets "FILE" compare equal to "file".
std::string schemeOf(const std::string& url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return {};
    std::string scheme(parsed->scheme());
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme;
}

// Converting a double outside the range of int is undefined, so the limits are tested before the
// cast. NaN and the infinities give 0, and fractions are cut toward zero: 12.9 gives 12.
int clampToInt(double value) {
    if (!std::isfinite(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

// The page number is 1-based here and 0-based in the script, while the step passes unchanged: page
// 3, step 2 gives the arguments "2, 2".
std::string slideStepScript(std::int64_t page, std::int64_t step) {
    const int p = clampToInt(static_cast<double>(page - 1));
    const int s = clampToInt(static_cast<double>(step));
    const std::string pair = std::to_string(p) + ", " + std::to_string(s);
    return "if (window.slideAPI) {    window.slideAPI.gotoSlideStep(" + pair + ");} else if(gotoSlide){ gotoSlide(" +
           pair + ");} else  if(playbackController) {    playbackController.gotoSlide(" + pair + ");}";
}

// There is no return statement: the value of the last expression evaluated is what the completion
// receives, so each branch ends in a bare expression.
constexpr const char* kSlideCountScript =
    "if (window.slideAPI) {    window.slideAPI.slidesCount();} else {    window.slidesCount;}";

}  // namespace

// Token is private, so outside code can build an object only through here. That guarantees the
// shared ownership which shared_from_this in webView() depends on.
std::shared_ptr<QVTWebCourseWare> QVTWebCourseWare::make(QVTWebCourseWareSettings settings) {
    return std::make_shared<QVTWebCourseWare>(Token{}, std::move(settings));
}

QVTWebCourseWare::QVTWebCourseWare(Token, QVTWebCourseWareSettings settings) : settings_(std::move(settings)) {
    initParams();
}

QVTWebCourseWare::~QVTWebCourseWare() {
    QVT_LOG_INFO(courseWareLog(), "QVTWebCourseWare dealloc");
    retryCall_.cancel();
    // Uses the member, not webView(): the getter would create a view, and shared_from_this no
    // longer works during destruction. The view is shared and may outlive this object, so its
    // handler, delegates and layout callback are removed, and before stopLoading, so the stopped
    // load has no delegate to report to.
    if (webView_) {
        webView_->configuration().userContentController->removeScriptMessageHandlerForName(kQVTDocJSSDKHandlerName);
        webView_->setUIDelegate({});
        webView_->setNavigationDelegate({});
        webView_->scrollView()->setDelegate({});
        webView_->setLayoutSubviewsCallback(nullptr);
        webView_->stopLoading();
    }
}

// The view cannot be made in the constructor, because shared_from_this works only once a
// shared_ptr owns the object.
const WKWebViewPtr& QVTWebCourseWare::webView() {
    if (webView_) return webView_;
    WKWebViewConfiguration configuration;
    configuration.allowsInlineMediaPlayback = true;
    configuration.mediaPlaybackRequiresUserAction = false;
    if (settings_.processPool) configuration.processPool = settings_.processPool;
    auto self = std::static_pointer_cast<QVTWebCourseWare>(shared_from_this());
    // The handler is built from a weak pointer, so registering it does not make the web view an
    // owner of the object that owns it.
    handler_ = std::make_shared<QVTCouerseWareWKWebviewMessageHandler>(std::weak_ptr<WKScriptMessageHandler>(self));
    configuration.userContentController->addScriptMessageHandler(handler_, kQVTDocJSSDKHandlerName);
    webView_ = std::make_shared<WKWebView>(CGRectZero, configuration);
    webView_->setCustomUserAgent(QVTUtils::get_iOSUserAgent());
    webView_->setAllowsBackForwardNavigationGestures(true);
    webView_->setUIDelegate(std::weak_ptr<WKUIDelegate>(self));
    webView_->setNavigationDelegate(std::weak_ptr<WKNavigationDelegate>(self));
    webView_->setOpaque(false);
    const auto& scroll = webView_->scrollView();
    scroll->setBounces(false);
    scroll->setAlwaysBounceVertical(false);
    scroll->setAlwaysBounceHorizontal(false);
    scroll->setDelegate(std::weak_ptr<UIScrollViewDelegate>(self));
    scroll->setScrollEnabled(userScrollEnable_);
    webView_->setUserInteractionEnabled(false);
    return webView_;
}

UIViewPtr QVTWebCourseWare::view() { return webView(); }

void QVTWebCourseWare::initParams() {
    currentPageReal_ = 1;
    // goToPage refuses step -1, so no accepted request can equal this state. The first page turn
    // after a reset therefore runs, even one to page 1.
    currentStepReal_ = -1;
    // Zero stands for a height not yet known: page() then only stores the rate, and
    // documentHeight() falls back on the view's height.
    contentHeight_ = 0;
    currentRateReal_ = 0;
    currentOffset_ = {0, 0};
    webViewLoadSuccess_ = false;
    canExcuClick_ = true;
    // The next page announces its own callback; until it does, messages wait for it.
    callBackJsString_.clear();
    QVT_LOG_INFO(courseWareLog(), "initParams");
}

// ---- Loading ----

std::optional<QVTError> QVTWebCourseWare::loadURL(const std::optional<std::string>& url) {
    QVT_LOG_INFO(courseWareLog(), "打开课件:{} ,{}", url.value_or("(null)"), "URL");
    // Comes before the address checks, so a refused address still leaves a white view in place,
    // and webView_ is set for the code below.
    setView(webView());
    webView_->setBackgroundColor(UIColor::whiteColor());
    if (!url) {
        QVT_LOG_ERROR(courseWareLog(), "打开课件 url为nil");
        return QVTCourseWareErrors::webCourseWareErrorWithErrorCode(QVTWebCourseWareErrorEmptyURL);
    }
    if (qvt_isBlankString(*url)) {
        QVT_LOG_ERROR(courseWareLog(), "打开课件 url absoluteString 为空");
        return QVTCourseWareErrors::webCourseWareErrorWithErrorCode(QVTWebCourseWareErrorEmptyURL);
    }
    const std::string scheme = schemeOf(*url);
    if (scheme.empty()) {
        QVT_LOG_ERROR(courseWareLog(), "打开课件 url scheme 为空");
        return QVTCourseWareErrors::webCourseWareErrorWithErrorCode(QVTWebCourseWareErrorNoScheme);
    }
    // Only web addresses, or a file of the offline cache when that copy is in use.
    const bool offlineFile = scheme == "file" && isUsingOfflineUrl();
    if (!offlineFile && !QVTCourseWareIsUsableURL(*url)) {
        QVT_LOG_ERROR(courseWareLog(), "打开课件 url scheme 不支持:{}", scheme);
        return QVTCourseWareErrors::webCourseWareErrorWithErrorCode(QVTWebCourseWareErrorNoScheme);
    }
    std::string address = *url;
    if (!settings_.interactiveCourseWareHost.empty() && !offlineFile) {
        auto parsed = boost::urls::parse_uri(address);
        if (parsed && parsed->encoded_host() == settings_.interactiveCourseWareHost) {
            address = QVTURLByAddingQueryItem(address, "role", "student");
            QVT_LOG_INFO(courseWareLog(), "ilvane课件地址修改:{}", address);
        }
    }
    // Recorded before the hook is installed, so a first layout at this same size is not taken for
    // a change and causes no reload.
    webViewLastSize_ = webView_->bounds().size;
    installSizeHook();
    webViewLoadSuccess_ = false;
    // A retry armed by an earlier failure would otherwise replace this new load with a backup
    // address.
    retryCall_.cancel();
    notifyWillLoad();
    // Holds the address as sent, with any role item included, so reloadPage can repeat it without
    // adding the item again.
    currentAddress_ = address;
    if (offlineFile) {
        const std::string folder = "file://" + std::filesystem::path(address.substr(7)).parent_path().string();
        beginOwnNavigation(webView_->loadFileURL(address, folder));
    } else {
        startRequest(address);
    }
    return std::nullopt;
}

// Retries come through here too, so currentAddress_ moves to the backup address and a later
// fallback in reloadPage requests that one.
void QVTWebCourseWare::startRequest(const std::string& url) {
    currentAddress_ = url;
    beginOwnNavigation(webView()->loadRequest(NSURLRequest::requestWithURL(
        url, NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData, kQVTCourseOpenUrlTimeOut)));
}

void QVTWebCourseWare::reloadPage() {
    auto navigation = webView()->reload();
    if (navigation) {
        beginOwnNavigation(std::move(navigation));
    } else if (currentAddress_) {
        // Reached when reload() returned no navigation. The argument refers to currentAddress_
        // itself, so startRequest assigns the string to itself, which leaves it unchanged.
        startRequest(*currentAddress_);
    }
}

// Takes the navigation of a load just started. Only a predecessor still in flight is remembered as
// superseded, since a finished one has no ending left to report.
void QVTWebCourseWare::beginOwnNavigation(WKNavigationPtr navigation) {
    if (currentNavigation_ && navigationInFlight_) {
        superseded_.push_back(currentNavigation_);
        // Drops the oldest entry, so the list stays bounded even if replaced loads never report an
        // end.
        if (superseded_.size() > 8) superseded_.erase(superseded_.begin());
    }
    currentNavigation_ = std::move(navigation);
    navigationInFlight_ = true;
}

// Works once per navigation: the entry is removed as it is found. A true result tells the calling
// callback to ignore the event, so a replaced load neither marks the page loaded nor arms a retry.
bool QVTWebCourseWare::takeSuperseded(const WKNavigationPtr& navigation) {
    auto it = std::find(superseded_.begin(), superseded_.end(), navigation);
    if (it == superseded_.end()) return false;
    superseded_.erase(it);
    return true;
}

void QVTWebCourseWare::installSizeHook() {
    // A layout callback that is already on the view is left in place, and no hook is added then.
    if (sizeHookInstalled_ || webView_->layoutSubviewsCallback()) return;
    sizeHookInstalled_ = true;
    // The view keeps the callback and this object keeps the view, so a strong pointer here would
    // be an ownership cycle.
    std::weak_ptr<QVTWebCourseWare> weak = weakSelf<QVTWebCourseWare>();
    webView_->setLayoutSubviewsCallback([weak](UIView& view) {
        if (auto self = weak.lock()) self->sizeDidLayout(view.bounds().size);
    });
}

void QVTWebCourseWare::sizeDidLayout(CGSize size) {
    const CGSize old = webViewLastSize_;
    // Stored before the reload starts, so another layout pass at the new size compares equal and
    // does not reload again.
    webViewLastSize_ = size;
    if (size.width == old.width && size.height == old.height) return;
    QVT_LOG_INFO(courseWareLog(), "size 改变造成webView reload {{{}, {}}} {{{}, {}}}", old.width, old.height,
                 size.width, size.height);
    auto keep = shared_from_this();
    notifyWillLoad();
    if (auto delegate = webCourseDelegate_.lock()) delegate->webCourseWareWebViewSizeDidChange(*this, size);
    // Must come before the reload: it clears the load flag, so scripts issued meanwhile are queued
    // for the new page and not run in the old one.
    initParams();
    reloadPage();
}

void QVTWebCourseWare::webViewDecidePolicyForNavigationResponse(WKWebView&, const WKNavigationResponse& response,
                                                                ResponseDecision decisionHandler) {
    // A main-frame status such as 404 or 500 is cancelled, so the server's error page is not taken
    // for the courseware; the navigation then ends as a failure and leads to handleFailure. Errors
    // in sub-frames pass. The handler must be called exactly once on each path.
    if (response.forMainFrame && response.response.statusCode >= 400) {
        decisionHandler(WKNavigationResponsePolicy::Cancel);
        return;
    }
    decisionHandler(WKNavigationResponsePolicy::Allow);
}

void QVTWebCourseWare::webViewDidStartProvisionalNavigation(WKWebView&, const WKNavigationPtr& navigation) {
    // A navigation the page started itself (a link, a script) is the one in flight now.
    if (navigation && navigation != currentNavigation_ &&
        std::find(superseded_.begin(), superseded_.end(), navigation) == superseded_.end()) {
        // The search in superseded_ keeps a late start event of a replaced load from making that
        // load current again.
        currentNavigation_ = navigation;
        navigationInFlight_ = true;
    }
    QVT_LOG_INFO(courseWareLog(), "wkwebview开始加载:{}", url().value_or(""));
}

void QVTWebCourseWare::webViewDidCommitNavigation(WKWebView&, const WKNavigationPtr&) {
    QVT_LOG_INFO(courseWareLog(), "wkwebview内容开始返回:{}", url().value_or(""));
}

void QVTWebCourseWare::webViewDidFinishNavigation(WKWebView& webView, const WKNavigationPtr& navigation) {
    if (takeSuperseded(navigation)) return;
    if (navigation == currentNavigation_) navigationInFlight_ = false;
    QVT_LOG_INFO(courseWareLog(), "wkwebview加载完成:{}", url().value_or(""));
    auto keep = shared_from_this();
    webView.evaluateJavaScript("document.documentElement.style.webkitTouchCallout='none';");
    webView.evaluateJavaScript("enableGotoSlide = true;");
    // Set before the calls below, because goToPage would otherwise queue its script and
    // requestPageCount would return without asking.
    webViewLoadSuccess_ = true;
    syncJSAction();
    // After initParams the real step is -1, so the target is applied again to the reloaded page. A
    // turn requested while the page was loading is already recorded as real and has its script
    // queued, so it is not issued twice. With no target yet, page 0 is refused.
    goToPage(currentPageTarget_, currentStepTarget_);
    requestPageCount();
    // Reported last, so a delegate called from here finds the load flag set and the target page
    // already requested.
    notifyDidLoad(std::nullopt);
}

void QVTWebCourseWare::webViewDidFailProvisionalNavigation(WKWebView&, const WKNavigationPtr& navigation,
                                                           const NSError& error) {
    // A load that our own later load or reload replaced ends cancelled: not a failure of the address.
    if (takeSuperseded(navigation)) return;
    handleFailure(error);
}

void QVTWebCourseWare::webViewDidFailNavigation(WKWebView&, const WKNavigationPtr& navigation, const NSError& error) {
    if (takeSuperseded(navigation)) return;
    handleFailure(error);
}

void QVTWebCourseWare::handleFailure(const NSError& error) {
    QVT_LOG_INFO(courseWareLog(), "wkwebview加载失败:{} {} {}", url().value_or(""), error.domain, error.code);
    // The delegate may release the last outside reference while it is being told of the failure;
    // this one keeps the object alive until the retry is armed.
    auto keep = shared_from_this();
    webViewLoadSuccess_ = false;
    navigationInFlight_ = false;
    notifyDidLoad(QVTCourseWareErrors::webCourseWareErrorWithNSError(error.code, userInfoOf(error)));
    scheduleRetry(retryInterval());
}

// Reloads at once, unlike handleFailure, which waits and then moves on to a backup address.
void QVTWebCourseWare::webViewWebContentProcessDidTerminate(WKWebView&) {
    QVT_LOG_INFO(courseWareLog(), "wkwebview内容处理中断:{}", url().value_or(""));
    auto keep = shared_from_this();
    notifyDidLoad(QVTCourseWareErrors::webCourseWareErrorWithErrorCode(QVTWebCourseWareErrorProcessTerminated));
    initParams();
    reloadPage();
}

// Cancelling first leaves at most one retry pending. The weak pointer keeps the timer from
// prolonging the object's life.
void QVTWebCourseWare::scheduleRetry(unsigned delay) {
    retryCall_.cancel();
    std::weak_ptr<QVTWebCourseWare> weak = weakSelf<QVTWebCourseWare>();
    retryCall_ = dispatchAfter(static_cast<TimeInterval>(delay), [weak, delay] {
        if (auto self = weak.lock()) self->retryAfterRetryInterval(delay);
    });
}

void QVTWebCourseWare::retryAfterRetryInterval(unsigned delay) {
    auto next = nextUsableBackUpUrl();
    if (!next) {
        // Re-arming without an address would spin for ever: end the retries with an error.
        QVT_LOG_ERROR(courseWareLog(), "retryAfterRetryInterval:{} 没有可用的地址", delay);
        notifyDidLoad(QVTCourseWareErrors::webCourseWareErrorWithErrorCode(QVTWebCourseWareErrorEmptyURL));
        return;
    }
    QVT_LOG_INFO(courseWareLog(), "retryAfterRetryInterval:{} url:{}", delay, *next);
    notifyWillLoad();
    startRequest(*next);
}

// ---- Page control ----

void QVTWebCourseWare::goToPage(std::int64_t page, std::int64_t step) {
    QVT_LOG_INFO(courseWareLog(), "课件翻页page:{} step:{}", page, step);
    // Decides whether a click still waiting in mouseClick may run. From page 2, step 3: a turn to
    // (3, 0) or (2, 4) cancels it, while (2, 3) or (3, 1) leaves it allowed.
    canExcuClick_ = !((step == 0 && page != currentPageReal_) || (page == currentPageReal_ && step != currentStepReal_));
    // Stored ahead of the checks, so the finish callback repeats the latest request even if it
    // changed nothing here.
    currentPageTarget_ = page;
    currentStepTarget_ = step;
    if (page < 1 || step == -1) {
        QVT_LOG_ERROR(courseWareLog(), "page小于0或者step等于-1");
        return;
    }
    if (page == currentPageReal_ && step == currentStepReal_) {
        QVT_LOG_INFO(courseWareLog(), "已经是当前页的某一步");
        return;
    }
    // Recorded when the script is issued or queued; the page does not confirm the turn.
    currentPageReal_ = page;
    currentStepReal_ = step;
    runOrQueue(slideStepScript(page, step));
    setUserScrollEnable(userScrollEnable_);
}

void QVTWebCourseWare::requestPageCount() {
    if (!webViewLoadSuccess_) return;
    std::weak_ptr<QVTWebCourseWare> weak = weakSelf<QVTWebCourseWare>();
    // The answer arrives later, when the object may be gone, so the callback holds it weakly. An
    // error or an empty result keeps the old count.
    evaluateJavaScript(kSlideCountScript, [weak](std::optional<boost::json::value> result, std::optional<NSError> error) {
        auto self = weak.lock();
        if (!self || error || !result) return;
        std::int64_t count = 0;
        // A script number may arrive as any of three JSON kinds. Each is limited before the cast,
        // so a huge double cannot overflow the integer; other kinds, such as a string, are
        // ignored.
        if (result->is_int64())
            count = result->as_int64();
        else if (result->is_uint64())
            count = static_cast<std::int64_t>(std::min<std::uint64_t>(result->as_uint64(), INT64_MAX));
        else if (result->is_double() && std::isfinite(result->as_double()))
            count = static_cast<std::int64_t>(std::clamp(result->as_double(), -1e15, 1e15));
        else
            return;
        self->totalPageCount_ = count < 0 ? 0 : static_cast<std::uint64_t>(count);
        if (auto delegate = self->webCourseDelegate_.lock())
            delegate->webCourseWareCurrentPageIndexChanged(*self, self->currentPageIndex_, self->totalPageCount_);
    });
}

void QVTWebCourseWare::page(std::int64_t page, double rate) {
    QVT_LOG_INFO(courseWareLog(), "某页滚动page:{} scrollToRate:{}", page, rate);
    if (page != currentPageReal_) {
        QVT_LOG_ERROR(courseWareLog(), "page不等于当前页");
        return;
    }
    // The negated form also rejects NaN, for which both comparisons are false.
    if (!(rate >= 0.0 && rate <= 1.0)) {
        QVT_LOG_ERROR(courseWareLog(), "rate <0.0或者rate > 1.0");
        return;
    }
    // The rate is kept even if one of the returns below skips the movement.
    currentRateReal_ = currentRateTarget_ = rate;
    if (!webViewLoadSuccess_) {
        QVT_LOG_INFO(courseWareLog(), "滚动时webview未加载完成");
        return;
    }
    if (contentHeight_ == 0) {
        QVT_LOG_INFO(courseWareLog(), "滚动时没有高度回调");
        return;
    }
    // A content height of 2000 and a rate of 0.25 give the offset (0, 500).
    const CGPoint target{0, static_cast<CGFloat>(clampToInt(contentHeight_ * rate))};
    const auto& scroll = webView()->scrollView();
    scroll->setContentOffset(target);
    const CGPoint now = scroll->contentOffset();
    // Setting an offset the view already has need not cause a scroll event, so the callback is
    // invoked directly once the view stands at the target. The delegate may therefore hear the
    // same offset twice.
    if (now.x == target.x && now.y == target.y) {
        QVT_LOG_INFO(courseWareLog(), "主动调用scrollViewDidScroll :{{{}, {}}}", now.x, now.y);
        scrollViewDidScroll(*scroll);
    }
}

void QVTWebCourseWare::scrollViewDidScroll(UIScrollView& scrollView) {
    currentOffset_ = scrollView.contentOffset();
    if (auto delegate = webCourseDelegate_.lock()) delegate->webCourseWareWebViewDidScroll(*this, currentOffset_);
}

void QVTWebCourseWare::mouseClick(const CGRect& rect) {
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    QVT_LOG_INFO(courseWareLog(), "模拟鼠标点击 x:{} y:{} w:{} h:{}", x, y, w, h);
    // The reference size comes from the wire: a zero, negative or non-finite one maps nowhere.
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)) {
        QVT_LOG_ERROR(courseWareLog(), "模拟鼠标点击 参数无效");
        return;
    }
    // Allowed at first; only a page turn during the delay can withdraw it.
    canExcuClick_ = true;
    // The point is scaled from the reference rectangle to the view: x = 200 in a width of 1000
    // becomes 100 in a view 500 wide. Each axis scales on its own.
    const CGSize size = webView()->bounds().size;
    const std::string script =
        "mouse_click(" + std::to_string(clampToInt(x * size.width / w)) + "," + std::to_string(clampToInt(y * size.height / h)) + ")";
    // Before the page has loaded, the click is queued without the delay or the canExcuClick_
    // check.
    if (!webViewLoadSuccess_) {
        evaluateJaveScripts_.push_back(script);
        return;
    }
    std::weak_ptr<QVTWebCourseWare> weak = weakSelf<QVTWebCourseWare>();
    dispatchAfter(kQVTWebCourseWareClickDelay, [weak, script] {
        auto self = weak.lock();
        if (!self) return;
        if (self->canExcuClick_)
            self->evaluateJavaScript(script);
        else
            QVT_LOG_INFO(courseWareLog(), "此时不执行click事件");
    });
}

void QVTWebCourseWare::setUserScrollEnable(bool enable) {
    // Stored first because webView() may create the view on the next line, and creation reads this
    // flag.
    userScrollEnable_ = enable;
    webView()->scrollView()->setScrollEnabled(enable);
    runOrQueue(enable ? "document.body.style='overflow:auto'" : "document.body.style='overflow:none'");
}

double QVTWebCourseWare::documentHeight() {
    if (contentHeight_ > 0) return contentHeight_;
    return webView()->bounds().size.height;
}

// Waiting scripts are appended, so the queue keeps the order of the calls.
void QVTWebCourseWare::runOrQueue(const std::string& script) {
    if (webViewLoadSuccess_)
        evaluateJavaScript(script);
    else
        evaluateJaveScripts_.push_back(script);
}

}  // namespace qvt
