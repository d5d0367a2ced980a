#pragma once

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvt {

class QVTWebViewErrorView;
class WKNavigation;
class WKWebView;

// The help page of the class over a dimmed room: a web view with a loading face, an error page (retry
// and close) when the page fails or has not finished within 20 s, and a "closeWindow" call from the
// page that closes the panel. The token travels in an "Authorization: Bearer <token>" header of the
// page load, never in the address. The room places helpBackgroundMaskView behind the panel.
// Only the loaded page's own origin may close the panel through the page's bridge. Make it with
// std::make_shared; the page starts loading at once. Main queue only.
class QVTHelpView : public UIView {
public:
    // How long a load may take before the error page shows.
    static constexpr double kLoadTimeout = 20;

    QVTHelpView(QVTClassRoomContextPtr context, std::string url, std::string authorizationToken,
                std::function<void()> closeBlock);
    ~QVTHelpView() override;

    // Dimming view (0x2C2B2B at alpha 0.5); a tap on it closes the panel.
    const std::shared_ptr<UIView>& helpBackgroundMaskView();
    // Clears the page and runs the close block (once).
    void closeButtonClicked();
    // Loads the page (again): loading face, a fresh 20 s check, then the request.
    void loadHelpWebView();

    const std::string& url() const { return url_; }
    bool iscontentLoadSuccess() const { return contentLoadSuccess_; }
    const std::shared_ptr<WKWebView>& helpContentWebView() const { return helpContentWebView_; }
    const std::shared_ptr<QVTWebViewErrorView>& errorView() const { return errorView_; }
    // Whether the error face (not the loading face) is over the web view.
    bool isShowingError() const;

private:
    class Bridge;
    friend class Bridge;
    void pageFinished(const WKNavigation* navigation);
    void pageFailed(const WKNavigation* navigation);
    void showError();
    bool isOwnOrigin(const std::string& origin) const;

    QVTClassRoomContextPtr context_;
    std::string url_;
    std::string authorizationToken_;
    std::function<void()> closeBlock_;
    std::shared_ptr<WKWebView> helpContentWebView_;
    std::shared_ptr<UIView> helpBackgroundMaskView_;
    std::shared_ptr<QVTWebViewErrorView> errorView_;
    std::shared_ptr<Bridge> bridge_;
    std::shared_ptr<void> scriptBridge_;
    std::uint64_t loadCheck_ = 0;
    // The load of the help page under way; results of others (one it replaced, about:blank) are not its.
    std::shared_ptr<WKNavigation> navigation_;
    bool contentLoadSuccess_ = false;
    bool closed_ = false;
    bool errorShown_ = false;
};

}  // namespace qvt
