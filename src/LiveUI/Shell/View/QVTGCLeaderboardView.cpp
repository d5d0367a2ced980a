/*
 * Shows a web page in a column on the right edge of a clear panel and removes the panel when a tap
 * lands outside that column. make() creates the object and then runs build(), which needs a shared
 * owner to form its weak self-reference. The web view is created on the first call of
 * leaderboardView(), and build() and loadRequest() both reach it that way. Each load installs a
 * new navigation delegate holding that request's address, against which later navigations are
 * judged. layoutSubviews keeps the opaque ground exactly behind the page.
 */
#include "LiveUI/Shell/View/QVTGCLeaderboardView.h"

#include "LiveUI/Tools/Help/QVTPageOrigin.h"

#include "Platform/WebKit/WKWebView.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace qvt {

namespace {

// The ranking page stays on the service's origin: a link or a script of it may not take it elsewhere.
class LeaderboardNavigation final : public WKNavigationDelegate {
public:
    std::string page;
    // WebKit expects the handler to be called exactly once for each action, and both outcomes do
    // so at once. The page's own first load passes through here too.
    void webViewDecidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action,
                                                ActionDecision decisionHandler) override {
        decisionHandler(QVTPageOrigin::allows(page, action.request.URL) ? WKNavigationActionPolicy::Allow
                                                                        : WKNavigationActionPolicy::Cancel);
    }
};

}  // namespace

// The constructor is private, so std::make_shared cannot reach it and the object is created with
// new.
std::shared_ptr<QVTGCLeaderboardView> QVTGCLeaderboardView::make(const QVTUIServices& services) {
    std::shared_ptr<QVTGCLeaderboardView> view(new QVTGCLeaderboardView(services));
    view->build();
    return view;
}

QVTGCLeaderboardView::QVTGCLeaderboardView(const QVTUIServices& services) : services_(services) {}

QVTGCLeaderboardView::~QVTGCLeaderboardView() {
    // leaderboardView() hands out the shared pointer, so the web view may outlive the panel.
    // Clearing the delegates detaches it first.
    if (webView_) {
        webView_->setNavigationDelegate({});
        webView_->setUIDelegate({});
    }
}

void QVTGCLeaderboardView::build() {
    setBackgroundColor(std::nullopt);
    // The panel owns the recogniser and the recogniser owns this closure, so a strong capture
    // would be a cycle that keeps the panel alive.
    std::weak_ptr<QVTGCLeaderboardView> weak = std::static_pointer_cast<QVTGCLeaderboardView>(shared_from_this());
    tap_ = std::make_shared<UITapGestureRecognizer>();
    tap_->addTarget([weak](UIGestureRecognizer& r) {
        auto me = weak.lock();
        if (!me || r.state() != UIGestureRecognizerStateRecognized) return;
        // The page keeps its own taps; only the clear area beside it closes the panel.
        const auto& page = me->webView_;
        // Frame and tap point are both in the panel's coordinates, which holds only while the page
        // is a direct child, hence the superview test. On a phone panel 800 wide the page starts
        // at x 450: a tap at 300 closes the panel, one at 500 does not.
        if (page && page->superview().get() == me.get() && page->frame().contains(r.locationInView(me.get()))) return;
        me->removeFromSuperview();
    });
    addGestureRecognizer(tap_);
    // The page is drawn at 0.9: over a ground of its own, not over the room's chrome.
    pageGround_ = std::make_shared<UIView>();
    pageGround_->setBackgroundColor(UIColor::colorWithHex(kPageGroundColor));
    pageGround_->setUserInteractionEnabled(false);
    // Added before the page so that it lies behind it.
    addSubview(pageGround_);
    addSubview(leaderboardView());
}

// Creates the view once and returns the same one afterwards. It does not add it to the panel;
// build() does that.
const std::shared_ptr<WKWebView>& QVTGCLeaderboardView::leaderboardView() {
    if (!webView_) {
        WKWebViewConfiguration configuration;
        // Without this, video on a phone opens in the full-screen player instead of playing within
        // the page.
        configuration.allowsInlineMediaPlayback = true;
        webView_ = std::make_shared<WKWebView>(CGRectZero, configuration);
        const auto& scroll = webView_->scrollView();
        scroll->setBounces(false);
        scroll->setBouncesZoom(false);
        scroll->setShowsVerticalScrollIndicator(false);
        scroll->setShowsHorizontalScrollIndicator(false);
        scroll->setAlwaysBounceHorizontal(false);
        webView_->setAllowsBackForwardNavigationGestures(false);
        webView_->setAlpha(0.9);
        // The page's column shows while its page loads, or when it cannot.
        webView_->setBackgroundColor(UIColor::whiteColor());
    }
    return webView_;
}

void QVTGCLeaderboardView::layoutSubviews() {
    const CGRect b = bounds();
    const bool paged = webView_ && webView_->superview().get() == this;
    // The extra 22 points carry the page past the panel's bottom edge: a phone panel of 800 by 400
    // gives x 450, width 350 and height 422.
    if (paged) webView_->setFrame(CGRectMake(b.width() - pageWidth(), 0, pageWidth(), b.height() + 22));
    if (pageGround_) {
        // With the page out of this panel the ground is hidden as well, so no empty coloured
        // column stays behind.
        pageGround_->setHidden(!paged);
        if (paged) pageGround_->setFrame(webView_->frame());
    }
}

std::optional<NSURLRequest> QVTGCLeaderboardView::leaderboardRequest(const std::string& address, const std::string& lessonId,
                                                                     const std::string& token, const std::string& lang,
                                                                     const std::optional<std::string>& deviceName) {
    // parse_uri needs a scheme, so an empty or relative address ends here with no request. The
    // result only views the address text, so it is copied into a url that can be edited.
    auto parsed = boost::urls::parse_uri(address);
    if (!parsed) return std::nullopt;
    boost::urls::url url = *parsed;
    // params edits url in place and keeps any query already there: "?x=1" with lesson 7 and
    // language en becomes "?x=1&lessonId=7&lang=en".
    auto params = url.params();
    params.append({"lessonId", lessonId});
    if (deviceName) params.append({"deviceName", *deviceName});
    params.append({"lang", lang});
    NSURLRequest request = NSURLRequest::requestWithURL(std::string(url.buffer()));
    // An empty token sends no Authorization header at all, not an empty Bearer value.
    if (!token.empty()) request.allHTTPHeaderFields["Authorization"] = "Bearer " + token;
    return request;
}

void QVTGCLeaderboardView::loadRequest(const std::optional<NSURLRequest>& request) {
    // The page shown, its delegate and lastRequest_ all stay as they were.
    if (!request) return;
    lastRequest_ = request;
    auto navigation = std::make_shared<LeaderboardNavigation>();
    navigation->page = request->URL;
    navigation_ = navigation;
    // Set before the load starts, so the first navigation is already judged against the new
    // address. navigation_ keeps the delegate alive, as WebKit's own reference to it is weak.
    leaderboardView()->setNavigationDelegate(navigation_);
    leaderboardView()->loadRequest(*request);
}

}  // namespace qvt
