#pragma once

// The quiz page: a web page of the question service shown over the courseware. It loads the page with
// a language parameter, starts and stops the test in the page, adds test time, and passes what the
// page reports to its delegate.

#include "Base/Core/QVTError.h"
#include "Platform/Reactive/Disposable.h"
#include "Platform/WebKit/WKWebView.h"
#include "QuestionBankSDK/QVTWebViewJavascriptBridge.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTQuestionBank;

// Every operation is optional (empty default body).
class QVTQuestionBankDelegate {
public:
    virtual ~QVTQuestionBankDelegate() = default;
    virtual void questionBankWillLoad(QVTQuestionBank& bank) { (void)bank; }
    virtual void questionBankDidLoad(QVTQuestionBank& bank, const std::optional<QVTError>& error) { (void)bank, (void)error; }
    virtual void questionBankSubmitQuestion(QVTQuestionBank& bank, const boost::json::value& answer) { (void)bank, (void)answer; }
    virtual void questionBankChangeFrame(QVTQuestionBank& bank, const boost::json::value& frame) { (void)bank, (void)frame; }
    virtual void questionBankShowWindow(QVTQuestionBank& bank, const boost::json::value& payload) { (void)bank, (void)payload; }
    virtual void questionBankAddScore(QVTQuestionBank& bank, std::int64_t score) { (void)bank, (void)score; }
    virtual void questionBankUrlString(QVTQuestionBank& bank, const std::string& src) { (void)bank, (void)src; }
};

enum QVTQuestionBankErrorCode : std::int64_t {
    QVTQuestionBankErrorBlankURL = 1,
    QVTQuestionBankErrorNilArgs = 2,
    QVTQuestionBankErrorUnknown = 3,
};
std::string questionBankErrorDescriptionWithCode(std::int64_t code);
QVTError questionBankErrorWithCode(std::int64_t code);
// A web view error in the domain "com.nimbo.QVTLiveCore.WKWebView", code and user information kept.
QVTError questionBankErrorWithNSError(const NSError& error);

struct QVTQuestionBankSettings {
    // Origins whose main frame may call the page handlers, besides the loaded page's own.
    std::vector<std::string> allowedOrigins;
    // Whether the app language is Simplified Chinese; empty: the user default "ZRQVTAppLanguageManagerKey".
    std::function<bool()> isChineseEnv;
    std::shared_ptr<WKProcessPool> processPool;
};

class QVTQuestionBank : public WKNavigationDelegate, public std::enable_shared_from_this<QVTQuestionBank> {
    struct Token {};

public:
    static std::shared_ptr<QVTQuestionBank> make(QVTQuestionBankSettings settings = {});
    QVTQuestionBank(Token, QVTQuestionBankSettings settings) : settings_(std::move(settings)) {}
    ~QVTQuestionBank() override;

    std::shared_ptr<QVTQuestionBankDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QVTQuestionBankDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isAfterClass() const { return isAfterClass_; }
    void setIsAfterClass(bool after) { isAfterClass_ = after; }
    const std::optional<std::string>& url() const { return url_; }
    const std::optional<boost::json::object>& questionArgs() const { return questionArgs_; }
    bool needLoad() const { return needLoad_; }

    const WKWebViewPtr& webView();
    UIViewPtr view() { return webView(); }

    std::optional<QVTError> loadQuestionWithUrl(const std::optional<std::string>& url,
                                                const std::optional<boost::json::object>& args);
    void startQuestion();
    void stopQuestionWithArgs(const std::optional<boost::json::object>& args);
    void addExtraTime(double seconds);
    void reload();
    void destroy();
    bool isChineseEnv() const;

    void webViewDecidePolicyForNavigationResponse(WKWebView& webView, const WKNavigationResponse& response,
                                                  ResponseDecision decisionHandler) override;
    void webViewDidStartProvisionalNavigation(WKWebView& webView, const WKNavigationPtr& navigation) override;
    void webViewDidFinishNavigation(WKWebView& webView, const WKNavigationPtr& navigation) override;
    void webViewDidFailProvisionalNavigation(WKWebView& webView, const WKNavigationPtr& navigation,
                                             const NSError& error) override;
    void webViewDidFailNavigation(WKWebView& webView, const WKNavigationPtr& navigation, const NSError& error) override;

private:
    void addWebAndJavaBridgeListen();
    void loadNow();
    bool originAllowed(const std::string& origin) const;
    void sendStop(const boost::json::object& args);

    QVTQuestionBankSettings settings_;
    std::weak_ptr<QVTQuestionBankDelegate> delegate_;
    bool isAfterClass_ = false;
    std::optional<std::string> url_;
    std::optional<boost::json::object> questionArgs_;
    WKWebViewPtr webView_;
    std::shared_ptr<QVTWebViewJavascriptBridge> javaBridge_;
    bool needAddListen_ = true;
    bool needLoad_ = false;
    // A stop that came before the page announced itself would be lost on a page with no handlers yet:
    // it is sent again after the start once the page is there, so the stopped question takes no answer.
    bool pageLoaded_ = false;
    std::optional<boost::json::object> stoppedBeforeLoad_;
    Disposable frameObservation_;
};

using QVTQuestionBankPtr = std::shared_ptr<QVTQuestionBank>;

}  // namespace qvt
