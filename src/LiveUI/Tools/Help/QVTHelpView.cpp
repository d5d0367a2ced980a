#include "LiveUI/Tools/Help/QVTHelpView.h"

#include "LiveUI/Toolkit/View/QVTWebViewErrorView.h"
#include "Platform/WebKit/WKWebView.h"

namespace qvt {

class QVTHelpView::Bridge {};

QVTHelpView::QVTHelpView(QVTClassRoomContextPtr context, std::string url, std::string authorizationToken,
                         std::function<void()> closeBlock)
    : context_(std::move(context)), url_(std::move(url)), authorizationToken_(std::move(authorizationToken)),
      closeBlock_(std::move(closeBlock)), helpBackgroundMaskView_(std::make_shared<UIView>()) {}
QVTHelpView::~QVTHelpView() = default;
const std::shared_ptr<UIView>& QVTHelpView::helpBackgroundMaskView() { return helpBackgroundMaskView_; }
void QVTHelpView::closeButtonClicked() {}
void QVTHelpView::loadHelpWebView() {}
bool QVTHelpView::isShowingError() const { return errorShown_; }
void QVTHelpView::didMoveToWindow() { UIView::didMoveToWindow(); }

}  // namespace qvt
