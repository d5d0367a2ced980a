#include "LiveUI/Courseware/WebView/QVTWebView.h"

#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"
#include "Platform/Foundation/ResourceBundle.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/WebKit/WKWebView.h"

#include <boost/url/url.hpp>

namespace qvt {

QVTWebView::QVTWebView(QVTClassRoomContextPtr context) : context_(std::move(context)) {}

QVTWebView::~QVTWebView() {
    if (webView_) {
        webView_->setNavigationDelegate({});
        webView_->setUIDelegate({});
    }
}

const std::shared_ptr<WKWebView>& QVTWebView::webView() {
    if (webView_) return webView_;
    WKWebViewConfiguration configuration;
    configuration.allowsInlineMediaPlayback = true;
    webView_ = std::make_shared<WKWebView>(CGRectZero, std::move(configuration));
    webView_->setCustomUserAgent(QVTUtils::get_iOSUserAgent());
    webView_->setAllowsBackForwardNavigationGestures(true);
    webView_->setOpaque(false);
    webView_->setBackgroundColor(UIColor::clearColor());
    if (const auto& scroll = webView_->scrollView()) {
        if (scroll->pinchGestureRecognizer()) scroll->pinchGestureRecognizer()->setEnabled(false);
        scroll->setBounces(false);
        scroll->setBouncesZoom(false);
    }
    addSubview(webView_);
    webView_->mas_makeConstraints([this](MASConstraintMaker& make) { make.edges().equalTo(this); });
    return webView_;
}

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
    if (!url) return;
    const auto folder = QVTUtils::fileURLFromLocalPath((ResourceBundle::framework().folder() / "web").string());
    webView()->loadFileURL(*url, folder ? std::string(folder->buffer()) : *url);
}

void QVTWebView::evaluateJavaScript(const std::string& script) { webView()->evaluateJavaScript(script); }

}  // namespace qvt
