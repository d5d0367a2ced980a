#include "LiveUI/Tools/Help/QVTHelpView.h"

#include "LiveUI/Tools/Help/QVTPageOrigin.h"

#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "LiveUI/Toolkit/View/QVTWebViewErrorView.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/WebKit/WKWebView.h"
#include "QuestionBankSDK/QVTWebViewJavascriptBridge.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <cctype>

namespace qvt {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "scheme://host[:port]" with the scheme's default port left out; empty for an address without a host.
std::string originOf(std::string_view scheme, std::string_view host, int port) {
    if (host.empty()) return {};
    const std::string s = lower(scheme);
    std::string out = s + "://" + lower(host);
    const int defaultPort = s == "https" ? 443 : s == "http" ? 80 : 0;
    if (port != 0 && port != defaultPort) out += ":" + std::to_string(port);
    return out;
}

// The address without any "token" query item: the token goes in a header, never in the address (where
// logs, history and the page's own scripts would see it).
std::string withoutToken(const std::string& address) {
    auto parsed = boost::urls::parse_uri_reference(address);
    if (!parsed) return address;
    boost::urls::url url(*parsed);
    url.params().erase("token");
    if (url.has_query() && url.encoded_query().empty()) url.remove_query();
    return std::string(url.buffer());
}

}  // namespace

// The web view's navigation and UI delegate and the target of the panel's controls. Holds the panel by
// a plain pointer that the panel clears when it goes.
class QVTHelpView::Bridge final : public WKNavigationDelegate, public WKUIDelegate {
public:
    explicit Bridge(QVTHelpView* owner) : owner(owner) {}
    QVTHelpView* owner;

    // The page stays on the help service's origin, as a link or a script of it may not take it elsewhere.
    void webViewDecidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action,
                                                ActionDecision decisionHandler) override {
        const bool allowed = owner && QVTPageOrigin::allows(owner->url_, action.request.URL);
        decisionHandler(allowed ? WKNavigationActionPolicy::Allow : WKNavigationActionPolicy::Cancel);
    }
    void webViewDidFinishNavigation(WKWebView&, const WKNavigationPtr& navigation) override {
        if (owner) owner->pageFinished(navigation.get());
    }
    // A load cut off by the next one ends as "cancelled"; the engine may report it after the next load
    // has started, under that load's navigation. It is no failure: the current load keeps its own check.
    static bool replaced(const NSError& error) {
        return error.domain == NSURLErrorDomain && error.code == NSURLErrorCancelled;
    }
    void webViewDidFailNavigation(WKWebView&, const WKNavigationPtr& navigation, const NSError& error) override {
        if (owner && !replaced(error)) owner->pageFailed(navigation.get());
    }
    void webViewDidFailProvisionalNavigation(WKWebView&, const WKNavigationPtr& navigation, const NSError& error) override {
        if (owner && !replaced(error)) owner->pageFailed(navigation.get());
    }
};

QVTHelpView::QVTHelpView(QVTClassRoomContextPtr context, std::string url, std::string authorizationToken,
                         std::function<void()> closeBlock)
    : context_(std::move(context)), url_(withoutToken(url)), authorizationToken_(std::move(authorizationToken)),
      closeBlock_(std::move(closeBlock)), bridge_(std::make_shared<Bridge>(this)) {
    const bool pad = context_ && context_->services.isPad();
    setBackgroundColor(UIColor::whiteColor());
    setClipsToBounds(true);

    helpBackgroundMaskView_ = std::make_shared<UIView>();
    helpBackgroundMaskView_->setBackgroundColor(UIColor::colorWithHex(0x2C2B2B, 0.5));
    helpBackgroundMaskView_->setUserInteractionEnabled(true);
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->addTarget(bridge_, [](Bridge& b, UIGestureRecognizer&) {
        if (b.owner) b.owner->closeButtonClicked();
    });
    helpBackgroundMaskView_->addGestureRecognizer(tap);

    WKWebViewConfiguration configuration;
    configuration.allowsInlineMediaPlayback = true;
    // The page's "closeWindow" counts only from the main frame of the help page's own origin.
    auto scriptBridge = QVTWebViewJavascriptBridge::bridgeForConfiguration(
        configuration, [weak = std::weak_ptr<Bridge>(bridge_)](const std::string& origin) {
            auto b = weak.lock();
            return b && b->owner && b->owner->isOwnOrigin(origin);
        });
    ExecutorPtr main = context_->services.mainExecutor;
    scriptBridge->registerHandler("closeWindow", [weak = std::weak_ptr<Bridge>(bridge_), main](const boost::json::value&) {
        // Later on the main queue: closing takes the web view out of the panel, which must not happen
        // inside the web view's own message delivery.
        main->post([weak] {
            auto b = weak.lock();
            if (b && b->owner) b->owner->closeButtonClicked();
        });
    });
    helpContentWebView_ = std::make_shared<WKWebView>(CGRectZero, configuration);
    scriptBridge->setWebView(helpContentWebView_);
    scriptBridge_ = scriptBridge;
    helpContentWebView_->setNavigationDelegate(std::static_pointer_cast<WKNavigationDelegate>(bridge_));
    helpContentWebView_->setUIDelegate(std::static_pointer_cast<WKUIDelegate>(bridge_));
    const auto& scroll = helpContentWebView_->scrollView();
    scroll->setScrollEnabled(false);
    scroll->setBounces(false);
    scroll->setBouncesZoom(false);
    scroll->setAlwaysBounceHorizontal(false);
    scroll->setShowsVerticalScrollIndicator(false);
    scroll->setShowsHorizontalScrollIndicator(false);
    helpContentWebView_->setAllowsBackForwardNavigationGestures(false);
    if (pad && context_->services.util) helpContentWebView_->setCustomUserAgent(context_->services.util->get_iPadUserAgent());
    addSubview(helpContentWebView_);
    helpContentWebView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(this); });

    errorView_ = std::make_shared<QVTWebViewErrorView>(false, pad);
    errorView_->addRetryButtonTarget(bridge_, [](Bridge& b, UIControl&) {
        if (b.owner) b.owner->loadHelpWebView();
    }, UIControlEventTouchUpInside);
    errorView_->addCloseButtonTarget(bridge_, [](Bridge& b, UIControl&) {
        if (b.owner) b.owner->closeButtonClicked();
    }, UIControlEventTouchUpInside);

    loadHelpWebView();
}

QVTHelpView::~QVTHelpView() {
    bridge_->owner = nullptr;
    if (loadCheck_ && context_ && context_->services.clock) context_->services.clock->cancel(loadCheck_);
    helpContentWebView_->setNavigationDelegate({});
    helpContentWebView_->setUIDelegate({});
    helpContentWebView_->scrollView()->setDelegate({});
}

const std::shared_ptr<UIView>& QVTHelpView::helpBackgroundMaskView() { return helpBackgroundMaskView_; }

bool QVTHelpView::isOwnOrigin(const std::string& origin) const {
    auto parsed = boost::urls::parse_uri(url_);
    if (!parsed) return false;
    const int port = parsed->has_port() ? static_cast<int>(parsed->port_number()) : 0;
    const std::string own = originOf(parsed->scheme(), parsed->encoded_host(), port);
    return !own.empty() && own == origin;
}

void QVTHelpView::loadHelpWebView() {
    if (closed_) return;
    contentLoadSuccess_ = false;
    errorShown_ = false;
    errorView_->hideErrorViewAndShowLoadViewTo(helpContentWebView_);

    // One check per load: an earlier attempt's check would show the error over a retry still in time.
    const auto& clock = context_->services.clock;
    const auto& main = context_->services.mainExecutor;
    if (loadCheck_) clock->cancel(loadCheck_);
    loadCheck_ = clock->schedule(clock->now() + kLoadTimeout, main, [weak = std::weak_ptr<Bridge>(bridge_)] {
        auto b = weak.lock();
        if (!b || !b->owner) return;
        b->owner->loadCheck_ = 0;
        if (!b->owner->contentLoadSuccess_) b->owner->showError();
    });

    auto request = NSURLRequest::requestWithURL(url_);
    if (!authorizationToken_.empty()) request.allHTTPHeaderFields["Authorization"] = "Bearer " + authorizationToken_;
    navigation_ = helpContentWebView_->loadRequest(request);
}

void QVTHelpView::pageFinished(const WKNavigation* navigation) {
    if (closed_ || !navigation || navigation != navigation_.get()) return;
    errorView_->removeFromSuperview();
    errorShown_ = false;
    contentLoadSuccess_ = true;
}

void QVTHelpView::pageFailed(const WKNavigation* navigation) {
    if (closed_ || !navigation || navigation != navigation_.get()) return;
    showError();
}

void QVTHelpView::showError() {
    errorView_->showErrorViewTo(helpContentWebView_);
    errorShown_ = true;
}

bool QVTHelpView::isShowingError() const { return errorShown_ && errorView_->superview(); }

void QVTHelpView::closeButtonClicked() {
    if (closed_) return;
    closed_ = true;
    helpContentWebView_->removeFromSuperview();
    navigation_.reset();
    helpContentWebView_->loadRequest(NSURLRequest::requestWithURL("about:blank"));
    // The block may let go of this panel: nothing of it is touched afterwards.
    auto block = std::move(closeBlock_);
    closeBlock_ = nullptr;
    if (block) block();
}

}  // namespace qvt
