#include "LiveUI/Courseware/WebView/QVTWebView.h"

#include "Platform/WebKit/WKWebView.h"

namespace qvt {

QVTWebView::QVTWebView(QVTClassRoomContextPtr context) : context_(std::move(context)) {}
QVTWebView::~QVTWebView() = default;
void QVTWebView::loadWebViewWithLocalFilePath(const std::string&, const std::string&,
                                              const std::vector<std::pair<std::string, std::string>>&) {}
void QVTWebView::evaluateJavaScript(const std::string&) {}
const std::shared_ptr<WKWebView>& QVTWebView::webView() {
    if (!webView_) webView_ = std::make_shared<WKWebView>();
    return webView_;
}
std::optional<std::string> QVTWebView::localPageURL(const std::string&, const std::string&,
                                                    const std::vector<std::pair<std::string, std::string>>&) {
    return std::nullopt;
}

}  // namespace qvt
