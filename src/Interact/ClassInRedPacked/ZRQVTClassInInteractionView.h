#pragma once

// The in-class red packet (type 4) and the random roll call (type 5): a page that talks over the
// "QVTDocJSSDK" handler. The roll-call view can be dragged within its moving range.

#include "Interact/InteractBase/ZRQVTInteractionView.h"

#include <set>

namespace qvt {

class ZRQVTClassInInteractionView : public ZRQVTInteractionView {
public:
    using ZRQVTInteractionView::ZRQVTInteractionView;
    ~ZRQVTClassInInteractionView() override;

    void configurationMethedName(WKWebViewConfiguration& configuration) override;
    void startNewInteraction() override;
    void startNewPlayBackInteraction() override;
    void startNewInteractionWithUrlString(const std::string& url) override;
    void startNormalRedPacketWithInteractionParameters(const boost::json::object& params) override;
    void endInteraction() override;
    void playbackEndInteraction(const std::string& interactionId) override;

    void registerMessageWithMessageName(const std::string& name) { messagesSet_.insert(name); }
    void unregisterMessageWithMessageName(const std::string& name) { messagesSet_.erase(name); }
    void unregisterAllMessages() { messagesSet_.clear(); }
    std::vector<std::string> allRegisterMessages() const { return {messagesSet_.begin(), messagesSet_.end()}; }
    // A blank script completes with an error at once.
    void evaluateJavaScript(const std::string& script, WKWebView::ScriptCompletion completion = nullptr);

    const std::optional<boost::json::object>& params() const { return params_; }
    const std::string& callBackJsString() const { return callBackJsString_; }
    CGRect movingRange() const { return movingRange_; }
    void setMovingRange(const CGRect& range) { movingRange_ = range; }
    // Moves the view by (dx, dy), kept inside the moving range (the superview's bounds when zero).
    void dragBy(CGFloat dx, CGFloat dy);

    void userContentControllerDidReceiveScriptMessage(WKUserContentController& controller,
                                                      const WKScriptMessage& message) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;

private:
    void answerInitInfo(const boost::json::object& envelope);
    void startRollCall();
    std::string languageCode() const { return isChineseEnv() ? "ch" : "en"; }

    std::set<std::string> messagesSet_;
    std::string callBackJsString_;
    std::optional<boost::json::object> params_;
    CGRect movingRange_ = CGRectZero;
};

}  // namespace qvt
