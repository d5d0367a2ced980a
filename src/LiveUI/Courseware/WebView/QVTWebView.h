#pragma once

// A view hosting one web view of the real engine with a close button in its top-right corner and the
// "QVTDocJSSDK" bridge through which an exercise page talks to the native side: the exercise pages of
// the service and the watermark page that ships with the screens ("logo.html"). Main thread only; make
// it with std::make_shared.
//
// The bridge answers only the main frame of the loaded page's own origin or of an allowed https host;
// the page gets the class and the student's id but never a token (the native side makes every request
// that needs one). Main-frame loads go only over http(s) to the page's own or an allowed host, and an
// HTTP status of 400 or more ends the load.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/UIKit/UIView.h"

#include <boost/json/fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvt {

class UIButton;
class WKWebView;
struct WKScriptMessage;

// The hosting screen. Every operation is optional.
class QVTWebViewDelegate {
public:
    virtual ~QVTWebViewDelegate() = default;
    // The page asked for a photo ("photoLoad").
    virtual void webViewDelegateOpenCameraUpload() {}
    // The close button was tapped; the callback, whatever it is given, enables the button again.
    virtual void webViewDelegateCloseWindowWithCallback(std::function<void(bool)> callback) { (void)callback; }
    // The page closed the window ("CloseWindow"); the view has already left its superview.
    virtual void webViewDelegateJSExcuteCloseWindow() {}
    // The page reports its results ("showResult").
    virtual void webViewDelegateRefreshLargeWindow() {}
    // The page asks for a toast with a non-blank text.
    virtual void webViewDelegateShowToast(const std::string& text) { (void)text; }
    // The page asks to show a picture big ("showBigImg") at this web address.
    virtual void webViewDelegateShowBigImage(const std::string& url) { (void)url; }
};

class QVTWebView : public UIView {
public:
    static constexpr TimeInterval kExerciseLoadTimeout = 30;
    static constexpr TimeInterval kPageLoadTimeout = 10;
    static constexpr const char* kBridgeName = "QVTDocJSSDK";

    explicit QVTWebView(QVTClassRoomContextPtr context);
    ~QVTWebView() override;

    std::weak_ptr<QVTWebViewDelegate> delegate;
    // https hosts besides the page's own whose main frame may use the bridge and be navigated to.
    std::vector<std::string> allowedHosts;

    // Loads the bundled page resources/web/<bundlePageName>.<type>, its query replaced by one item per
    // parameter in the given order (names and values percent-encoded). A name that is not a plain file
    // name loads nothing.
    void loadWebViewWithLocalFilePath(const std::string& bundlePageName, const std::string& type,
                                      const std::vector<std::pair<std::string, std::string>>& params);
    // An exercise page: "lang=en" added outside Chinese, loaded without the local cache (30 s), the close
    // button shown, `strcmd` kept when not blank, "showResult" heard again. Blank or non-web URLs load
    // nothing.
    void loadURL(const std::string& url, const std::string& strcmd);
    // A page with the same language rule (10 s); the exercise state stays.
    void loadURL(const std::string& url);
    void reloadWebView();
    // Runs a script in the page; its result and errors are ignored.
    virtual void evaluateJavaScript(const std::string& script);

    // Answers to the page.
    void addExtraTime(double seconds);
    void openCameraCallbackWithUrlString(const std::string& url);
    void doExercisesFailWithString(const std::string& reason);
    // The page's "showResult" is ignored until the next exercise load.
    void cancelEndExercises() { notAlert_ = true; }
    // Leaves the superview, then tells the delegate.
    void closeWindow();
    void closeBtnClick();

    // {"plenvo_lesson_id", "student_id"}: the class and the student, never a token.
    boost::json::object setUpDocumentMessageDictionary() const;
    // The bridge's entry (the engine calls it for messages posted to "QVTDocJSSDK").
    void userContentControllerDidReceiveScriptMessage(const WKScriptMessage& message);

    // The web view, made on first use; it fills this view.
    const std::shared_ptr<WKWebView>& webView();
    const std::shared_ptr<UIButton>& closeBtn();
    const std::optional<std::string>& url() const { return url_; }
    const std::string& strcmd() const { return strcmd_; }
    bool notAlert() const { return notAlert_; }
    const std::optional<std::string>& currentExercisesId() const { return currentExercisesId_; }

    // The file URL of a bundled page with the parameters as its query (none for a name that is not a
    // plain file name or a page that is not there).
    static std::optional<std::string> localPageURL(const std::string& bundlePageName, const std::string& type,
                                                   const std::vector<std::pair<std::string, std::string>>& params);

    // Whether the view lets a main-frame navigation to `url` go ahead (the bundled page it loaded itself,
    // or http(s) to the exercise page's own or an allowed host).
    bool allowsMainFrameNavigation(const std::string& url) const;

private:
    class Forwarder;
    std::string withLanguage(const std::string& url) const;
    void replySetup(const std::string& callback);

    QVTClassRoomContextPtr context_;
    std::shared_ptr<WKWebView> webView_;
    std::shared_ptr<UIButton> closeBtn_;
    std::shared_ptr<Forwarder> forwarder_;
    std::optional<std::string> url_;
    std::optional<std::string> localPage_;
    std::string strcmd_;
    bool notAlert_ = false;
    std::optional<std::string> currentExercisesId_;
};

}  // namespace qvt
