#pragma once

// The teacher's dice: a small white card over the courseware whose bundled page throws a dice that
// lands on the teacher's number. "open" shows the card, "start" (with "number" 1 to 6) throws, "close"
// takes it away and reloads the page. The page hears only the number, as an integer. Main queue only.

#include "LiveUI/Tools/QVTToolViewModel.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvt {

class QVTDiceViewModel;
class QVTWebViewJavascriptBridge;
class WKWebView;

class QVTDiceView : public UIView {
public:
    explicit QVTDiceView(QVTClassRoomContextPtr context, std::shared_ptr<WKWebView> webView);
    ~QVTDiceView() override;

    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<WKWebView>& webView() const { return webView_; }
    const CGRect& movingRange() const { return movingRange_; }
    void setMovingRange(const CGRect& range) { movingRange_ = range; }

    void layoutSubviews() override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;

private:
    bool pad_ = false;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<WKWebView> webView_;
    CGRect movingRange_ = CGRectZero;
};

class QVTDiceViewModelDelegate {
public:
    virtual ~QVTDiceViewModelDelegate() = default;
    virtual void diceViewModelAttachDiceView(QVTDiceViewModel& vm, const std::shared_ptr<QVTDiceView>& view) {
        (void)vm;
        (void)view;
    }
    virtual void diceViewModelDiceStart(QVTDiceViewModel& vm, const std::shared_ptr<QVTDiceView>& view) {
        (void)vm;
        (void)view;
    }
    virtual void diceCloseWithDiceViewModel(QVTDiceViewModel& vm) { (void)vm; }
};

class QVTDiceViewModel : public QVTToolViewModel, public std::enable_shared_from_this<QVTDiceViewModel> {
public:
    // The page's name among the bundled pages (resources/web).
    static constexpr const char* kPageName = "dice_mobile";

    // Make it with QVTDiceViewModel::make: the page starts loading at once.
    static std::shared_ptr<QVTDiceViewModel> make(QVTClassRoomContextPtr context);
    explicit QVTDiceViewModel(QVTClassRoomContextPtr context);
    ~QVTDiceViewModel() override;

    std::weak_ptr<QVTDiceViewModelDelegate> delegate;

    void onToolMessage(const boost::json::object& command) override;
    void close() override;

    const std::shared_ptr<QVTDiceView>& diceView() const { return diceView_; }
    bool loadFinished() const { return loadFinished_; }
    // A throw waiting for the page; 0 for none.
    std::int64_t diceNumber() const { return diceNumber_; }
    // The scripts sent to the page so far (newest last), for the log and tests.
    const std::vector<std::string>& sentScripts() const { return sentScripts_; }
    // The page reported that it is ready (its "setCallback" with "random").
    void pageReady();

    // The script that throws `number`; none for a number that is not a face of the dice.
    static std::optional<std::string> throwScript(std::int64_t number);

private:
    void configure();
    void loadPage();
    void throwDice(std::int64_t number);

    std::shared_ptr<QVTDiceView> diceView_;
    std::shared_ptr<QVTWebViewJavascriptBridge> messageBridge_;
    std::shared_ptr<void> navigationDelegate_;
    bool loadFinished_ = false;
    std::int64_t diceNumber_ = 0;
    std::vector<std::string> sentScripts_;
};

}  // namespace qvt
