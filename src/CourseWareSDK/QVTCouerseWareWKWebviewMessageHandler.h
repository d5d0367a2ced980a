#pragma once

// The script-message handler a web view's content controller holds (strongly) in place of the page's
// owner, passing each message on to a weakly held target, so the owner can go while its web view lives.

#include "Platform/WebKit/WKUserContentController.h"

#include <memory>

namespace qvt {

class QVTCouerseWareWKWebviewMessageHandler final : public WKScriptMessageHandler {
public:
    explicit QVTCouerseWareWKWebviewMessageHandler(std::weak_ptr<WKScriptMessageHandler> delegate = {})
        : delegate_(std::move(delegate)) {}
    std::shared_ptr<WKScriptMessageHandler> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WKScriptMessageHandler> delegate) { delegate_ = std::move(delegate); }

    void userContentControllerDidReceiveScriptMessage(WKUserContentController& controller,
                                                      const WKScriptMessage& message) override {
        if (auto target = delegate_.lock()) target->userContentControllerDidReceiveScriptMessage(controller, message);
    }

private:
    std::weak_ptr<WKScriptMessageHandler> delegate_;
};

}  // namespace qvt
