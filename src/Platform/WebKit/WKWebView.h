#pragma once

#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIScrollView.h"
#include "Platform/UIKit/UITextField.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/WebKit/WKTypes.h"
#include "Platform/WebKit/WKUserContentController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class WKWebView;
class WKWebScrollView;

// Every operation runs on the main queue, after the engine's event that caused it.
class WKNavigationDelegate {
public:
    virtual ~WKNavigationDelegate() = default;
    using ActionDecision = std::function<void(WKNavigationActionPolicy)>;
    using ResponseDecision = std::function<void(WKNavigationResponsePolicy)>;
    // The decision may be given later; until it is, the navigation waits. The default allows. A load
    // given up first (its time-out, stopLoading) refuses it, and a later answer does nothing.
    virtual void webViewDecidePolicyForNavigationAction(WKWebView& webView, const WKNavigationAction& action,
                                                        ActionDecision decisionHandler) {
        (void)webView, (void)action;
        decisionHandler(WKNavigationActionPolicy::Allow);
    }
    // An HTTP error status (404, 500) arrives here as an answer, not as a failure. Cancelling a main
    // frame's answer ends its navigation with didFailProvisionalNavigation (WebKitErrorDomain, 102).
    virtual void webViewDecidePolicyForNavigationResponse(WKWebView& webView, const WKNavigationResponse& response,
                                                          ResponseDecision decisionHandler) {
        (void)webView, (void)response;
        decisionHandler(WKNavigationResponsePolicy::Allow);
    }
    virtual void webViewDidStartProvisionalNavigation(WKWebView& webView, const WKNavigationPtr& navigation) {
        (void)webView, (void)navigation;
    }
    virtual void webViewDidCommitNavigation(WKWebView& webView, const WKNavigationPtr& navigation) {
        (void)webView, (void)navigation;
    }
    virtual void webViewDidFinishNavigation(WKWebView& webView, const WKNavigationPtr& navigation) {
        (void)webView, (void)navigation;
    }
    // Before the page's content arrived (refused connection, time-out, cancelled, refused answer).
    virtual void webViewDidFailProvisionalNavigation(WKWebView& webView, const WKNavigationPtr& navigation,
                                                     const NSError& error) {
        (void)webView, (void)navigation, (void)error;
    }
    // After content arrived.
    virtual void webViewDidFailNavigation(WKWebView& webView, const WKNavigationPtr& navigation, const NSError& error) {
        (void)webView, (void)navigation, (void)error;
    }
    virtual void webViewWebContentProcessDidTerminate(WKWebView& webView) { (void)webView; }
};

// The page's alerts, confirmations, prompts and new windows. None is shown: an alert is dismissed, a
// confirmation answers false, a prompt answers nothing, a new window is not opened.
class WKUIDelegate {
public:
    virtual ~WKUIDelegate() = default;
};

// The web view's scroll view: its content size and offset are the page's, as the page last reported them
// (on scroll, load and resize). Moving the offset here (setContentOffset, a pan) scrolls the page.
// Touches on it are the page's: the finger is the engine's own pointer at that point of the page (press,
// moves, release), so the page's buttons, fields and handlers react as in a browser. A pan scrolls a page
// larger than the view; on a page that cannot scroll the drag stays the page's. A wheel is the engine's.
class WKWebScrollView : public UIScrollView {
public:
    explicit WKWebScrollView(WKWebView* owner);

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;
    bool wheelScrolled(CGPoint point, CGFloat dx, CGFloat dy) override;

protected:
    void contentOffsetDidChange() override;

private:
    friend class WKWebView;
    void pageScrolled(CGPoint offset, CGSize size);

    WKWebView* owner_;
    bool fromPage_ = false;
};

// A web view over the real engine (WebKitGTK, drawn off screen). The engine starts on the first load,
// script or snapshot, not when the view is made, so a web view that is never used costs nothing. It needs
// an X display (DISPLAY); without one every load fails and every script answers an error.
//
// Input: touches reach the page through the scroll view (above). When a touch puts the focus into one of
// the page's text inputs, the web view becomes first responder and the keyboard's text, Backspace,
// Return and arrows go to that input; when the page's input loses the focus, or another input takes the
// first responder, it lets go. A page that focuses an input by itself, untouched, takes no keys.
// A web view that is not opaque lets touches through where its page shows nothing (fully transparent in
// its latest picture, over no background colour of the view): the views under it get them.
// Make it with std::make_shared; main queue only.
class WKWebView : public UIView, public UITextInputCore {
public:
    explicit WKWebView(const CGRect& frame = CGRectZero, WKWebViewConfiguration configuration = {});
    ~WKWebView() override;

    const WKWebViewConfiguration& configuration() const { return configuration_; }
    std::shared_ptr<WKNavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
    void setNavigationDelegate(std::weak_ptr<WKNavigationDelegate> delegate) { navigationDelegate_ = std::move(delegate); }
    std::shared_ptr<WKUIDelegate> UIDelegate() const { return uiDelegate_.lock(); }
    void setUIDelegate(std::weak_ptr<WKUIDelegate> delegate) { uiDelegate_ = std::move(delegate); }
    const std::shared_ptr<WKWebScrollView>& scrollView() const { return scrollView_; }

    // ---- Loading ----
    WKNavigationPtr loadRequest(const NSURLRequest& request);
    WKNavigationPtr loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL);
    // `readAccessURL` is kept for callers; the engine reads local files a page links to by itself.
    WKNavigationPtr loadFileURL(const std::string& fileURL, const std::string& readAccessURL);
    // Nothing when no page was loaded yet.
    WKNavigationPtr reload();
    void stopLoading();
    // The page's address (none before the first load).
    std::optional<std::string> URL() const;
    // The page's title as the page last told it (it may arrive just after didFinishNavigation).
    std::string title() const;
    bool isLoading() const;
    double estimatedProgress() const;

    std::optional<std::string> customUserAgent() const { return customUserAgent_; }
    void setCustomUserAgent(std::optional<std::string> userAgent);
    bool allowsBackForwardNavigationGestures() const { return backForwardGestures_; }
    void setAllowsBackForwardNavigationGestures(bool allows) { backForwardGestures_ = allows; }

    // ---- Scripts ----
    // The completion gets the value as JSON (none for undefined), or an error: WKErrorDomain 4 with the
    // exception's text under WKJavaScriptExceptionMessage for a thrown exception, 5 for a value JSON
    // cannot carry (a function). Values come from JSON whose key order may vary: compare parsed values.
    using ScriptCompletion = std::function<void(std::optional<boost::json::value> result, std::optional<NSError> error)>;
    void evaluateJavaScript(const std::string& script, ScriptCompletion completionHandler = nullptr);

    // ---- Pictures ----
    // The visible page as a picture of the view's size, on the main queue. The view draws the latest one
    // when its tree is rendered (renderViewToImage), so a snapshot taken before rendering shows the page.
    using SnapshotCompletion = std::function<void(UIImagePtr image, std::optional<NSError> error)>;
    void takeSnapshot(SnapshotCompletion completionHandler);
    const UIImagePtr& lastSnapshot() const { return lastSnapshot_; }
    // Asks to draw only the part of the view where the new picture differs from the last one (nothing
    // when they are alike, as when a page repaints what it showed).
    void setLastSnapshot(UIImagePtr image);
    // While on, the view snapshots the page again each time the engine repaints it (one snapshot at a
    // time), so a window shown on a display follows the page. Off (the default), it snapshots only when
    // asked.
    void setLiveSnapshots(bool live);
    bool liveSnapshots() const { return liveSnapshots_; }

    // Ends the page's content process as a crash would (webViewWebContentProcessDidTerminate follows);
    // for tests and hosts that check their recovery.
    void killWebContentProcess();

    // Whether the engine runs for this view (a load, a script or a snapshot happened).
    bool isEngineStarted() const { return static_cast<bool>(engine_); }
    // Whether a display lets the engine start; the reason in `error` when not. Main queue only.
    static bool engineAvailable(std::string* error = nullptr);
    // Starts the engine and the default pool's context now instead of at the first page, which then
    // does not hold the main queue for their start (seconds on a slow machine). Answers as
    // engineAvailable. Main queue only.
    static bool prepareEngine(std::string* error = nullptr);

    void setFrame(const CGRect& frame) override;
    void setBounds(const CGRect& bounds) override;
    void drawRect(CGContext& context, CGRect rect) override;
    bool pointInside(CGPoint point, UIEvent* event) override;

    // ---- Keys, while a page input has the focus ----
    bool canBecomeFirstResponder() const override { return true; }
    bool resignFirstResponder() override;
    // UTF-8 text as typed into the focused input (Chinese included); a line break is the return key.
    bool insertText(std::string_view text) override;
    bool deleteBackward() override;
    void returnKeyPressed() override;
    bool pressKey(UIKeyboardKey key) override;
    // Whether one of the page's text inputs has the focus, as the page last said.
    bool pageInputFocused() const { return pageInputFocused_; }

    struct Engine;

private:
    friend class WKWebScrollView;
    Engine* startEngine();
    void syncSize();
    void pageFocusChanged(bool editable);
    // The finger on the page, from the scroll view's touches.
    CGPoint pagePoint(const UITouch& touch) const;
    void fingerDown(const UITouch& touch);
    void fingerMoved(const UITouchSet& touches);
    void fingerUp(const UITouchSet& touches, bool cancelled);

    WKWebViewConfiguration configuration_;
    std::weak_ptr<WKNavigationDelegate> navigationDelegate_;
    std::weak_ptr<WKUIDelegate> uiDelegate_;
    std::shared_ptr<WKWebScrollView> scrollView_;
    std::optional<std::string> customUserAgent_;
    bool backForwardGestures_ = false;
    UIImagePtr lastSnapshot_;
    bool liveSnapshots_ = false;
    bool pageInputFocused_ = false;
    std::shared_ptr<Engine> engine_;
};

using WKWebViewPtr = std::shared_ptr<WKWebView>;

}  // namespace qvt
