#pragma once

// A view hosting one web view of the real engine: the exercise pages and the watermark page that ships
// with the screens ("logo.html"). Main thread only; make it with std::make_shared.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/UIKit/UIView.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvt {

class WKWebView;

class QVTWebView : public UIView {
public:
    explicit QVTWebView(QVTClassRoomContextPtr context);
    ~QVTWebView() override;

    // Loads the bundled page resources/web/<bundlePageName>.<type>, its query replaced by one item per
    // parameter in the given order (names and values percent-encoded). A name that is not a plain file
    // name loads nothing.
    void loadWebViewWithLocalFilePath(const std::string& bundlePageName, const std::string& type,
                                      const std::vector<std::pair<std::string, std::string>>& params);
    // Runs a script in the page; its result and errors are ignored.
    void evaluateJavaScript(const std::string& script);

    // The web view, made on first use; it fills this view.
    const std::shared_ptr<WKWebView>& webView();

    // The file URL of a bundled page with the parameters as its query (none for a name that is not a
    // plain file name or a page that is not there).
    static std::optional<std::string> localPageURL(const std::string& bundlePageName, const std::string& type,
                                                   const std::vector<std::pair<std::string, std::string>>& params);

private:
    QVTClassRoomContextPtr context_;
    std::shared_ptr<WKWebView> webView_;
};

}  // namespace qvt
