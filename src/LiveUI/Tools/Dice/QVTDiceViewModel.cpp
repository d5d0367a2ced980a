/*
 * Shows a dice card around a bundled web page and turns tool commands into script calls on that
 * page. A valid "start" number either goes straight to the page or waits in diceNumber_ until the
 * page reports, over the script bridge, that it is ready; loadFinished_ decides which. Closing
 * clears that flag and loads the page again, so the same wait applies to the next throw. make() is
 * the way in, because configure() needs an object that a shared_ptr already owns.
 */
#include "LiveUI/Tools/Dice/QVTDiceViewModel.h"

#include "Base/Core/QVTUtils.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Tools/QVTToolDrag.h"
#include "Platform/Foundation/ResourceBundle.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/WebKit/WKWebView.h"
#include "QuestionBankSDK/QVTWebViewJavascriptBridge.h"

#include <boost/json/serialize.hpp>

#include <utility>

namespace qvt {

namespace {

// The bundled page's file URL and its folder; none when the page is not there.
std::optional<std::pair<std::string, std::string>> pageURL() {
    const ResourceBundle pages(ResourceBundle::framework().folder() / "web");
    const auto path = pages.pathForResource(QVTDiceViewModel::kPageName, "html");
    if (!path) return std::nullopt;
    auto url = QVTUtils::fileURLFromLocalPath(path->string());
    auto folder = QVTUtils::fileURLFromLocalPath(pages.folder().string());
    // Both URLs are needed: loadFileURL gets the page as the one to open and the folder as its
    // second argument. If either is missing the page counts as absent.
    if (!url || !folder) return std::nullopt;
    return std::make_pair(std::string(url->buffer()), std::string(folder->buffer()));
}

// Run in the page, this appends a viewport tag to its head, so the page is laid out at the web
// view's own width and cannot be zoomed.
const char* kViewportScript =
    "var meta = document.createElement('meta');meta.setAttribute('name', 'viewport');meta.setAttribute('content', "
    "'width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no,shrink-to-fit=YES');"
    "document.getElementsByTagName('head')[0].appendChild(meta);";

// The card's web view delegate: the viewport on each finished load, and no way off the bundled page.
class DiceNavigation final : public WKNavigationDelegate {
public:
    void webViewDecidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action,
                                                ActionDecision decisionHandler) override {
        const auto page = pageURL();
        const std::string& url = action.request.URL;
        // The page itself or a fragment of it passes: "dice_mobile.html#a" is allowed, while
        // "dice_mobile.html?a" or a neighbouring file is cancelled. With no bundled page, only
        // about:blank is left.
        const bool own = page && (url == page->first || url.rfind(page->first + "#", 0) == 0);
        decisionHandler(own || url == "about:blank" ? WKNavigationActionPolicy::Allow : WKNavigationActionPolicy::Cancel);
    }
    void webViewDidFinishNavigation(WKWebView& webView, const WKNavigationPtr&) override {
        // The tag lives in the loaded document, so each reload needs it again.
        webView.evaluateJavaScript(kViewportScript);
    }
};

}  // namespace

// A null context is accepted and gives phone sizes and an empty title. The web view must not be
// null, since it is used here and in the destructor without a check.
QVTDiceView::QVTDiceView(QVTClassRoomContextPtr context, std::shared_ptr<WKWebView> webView)
    : pad_(context && context->services.isPad()), webView_(std::move(webView)) {
    // Sizes are written for the phone and doubled on a pad: the 103 by 112 card becomes 206 by
    // 224.
    const auto s = [this](CGFloat phone) { return pad_ ? phone * 2 : phone; };
    setFrame({{0, 0}, {s(103), s(112)}});
    setBackgroundColor(UIColor::whiteColor());
    setUserInteractionEnabled(true);
    layer()->setCornerRadius(s(5));
    layer()->setShadowColor(UIColor::grayColor());
    layer()->setShadowOffset({0, 0});
    layer()->setShadowOpacity(0.8);
    layer()->setShadowRadius(s(5));

    titleLabel_ = std::make_shared<UILabel>();
    const auto& manager = context ? context->services.roomManager : nullptr;
    titleLabel_->setText(manager ? manager->getLanguageForKey("liveui_item_dice_iwv_textview_1") : std::string());
    titleLabel_->setTextColor(UIColor::colorWithHex(0x262626));
    titleLabel_->setFont(UIFont::systemFontOfSize(s(10)));
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
    addSubview(titleLabel_);

    // Touches go to the card (for dragging), never to the page.
    webView_->setUserInteractionEnabled(false);
    webView_->scrollView()->setScrollEnabled(false);
    webView_->scrollView()->setBounces(false);
    webView_->scrollView()->setBouncesZoom(false);
    webView_->scrollView()->layer()->setCornerRadius(s(5));
    addSubview(webView_);
}

QVTDiceView::~QVTDiceView() {
    // The web view is shared and may outlive the card, so its delegates are cut here.
    webView_->setNavigationDelegate({});
    webView_->setUIDelegate({});
    webView_->scrollView()->setDelegate({});
}

void QVTDiceView::layoutSubviews() {
    const auto s = [this](CGFloat phone) { return pad_ ? phone * 2 : phone; };
    const CGRect b = bounds();
    titleLabel_->setFrame({{0, s(12)}, {b.size.width, s(12)}});
    const CGFloat side = s(88);
    // The page is a centred square at the bottom. On a phone it starts at x = (103 - 88) / 2 = 7.5
    // and y = 112 - 88 = 24, just where the title ends (12 + 12).
    webView_->setFrame({{(b.size.width - side) / 2, b.size.height - side}, {side, side}});
}

void QVTDiceView::touchesMoved(const UITouchSet& touches, UIEvent*) { QVTToolDrag::follow(*this, touches, movingRange_); }

std::shared_ptr<QVTDiceViewModel> QVTDiceViewModel::make(QVTClassRoomContextPtr context) {
    auto vm = std::make_shared<QVTDiceViewModel>(std::move(context));
    // This cannot move into the constructor: shared_from_this() works only once make_shared has
    // finished.
    vm->configure();
    return vm;
}

QVTDiceViewModel::QVTDiceViewModel(QVTClassRoomContextPtr context) : QVTToolViewModel(std::move(context)) {}

QVTDiceViewModel::~QVTDiceViewModel() {
    // diceView_ is null if configure() never ran.
    if (diceView_) diceView_->webView()->scrollView()->setDelegate({});
}

void QVTDiceViewModel::configure() {
    WKWebViewConfiguration configuration;
    // Only the bundled page (a file page) may call in.
    messageBridge_ = QVTWebViewJavascriptBridge::bridgeForConfiguration(
        configuration, [](const std::string& origin) { return origin == "file://"; });
    // The handler is held by the bridge, which this object owns, so a strong reference would keep
    // both alive for good.
    std::weak_ptr<QVTDiceViewModel> weak = shared_from_this();
    messageBridge_->registerHandler("setCallback", [weak](const boost::json::value& data) {
        auto self = weak.lock();
        const auto* o = data.if_object();
        if (!self || !o) return;
        const auto* message = o->if_contains("message");
        if (message && message->is_string() && message->get_string() == "random") self->pageReady();
    });
    auto webView = std::make_shared<WKWebView>(CGRectZero, configuration);
    // The order matters: the bridge sets up the configuration, the web view is made from it, and
    // only then can the bridge be given its view. The navigation delegate goes in before
    // loadPage(), so that the first load is covered too.
    messageBridge_->setWebView(webView);
    auto navigation = std::make_shared<DiceNavigation>();
    navigationDelegate_ = navigation;
    webView->setNavigationDelegate(std::static_pointer_cast<WKNavigationDelegate>(navigation));
    diceView_ = std::make_shared<QVTDiceView>(context_, webView);
    loadPage();
}

void QVTDiceViewModel::loadPage() {
    const auto page = pageURL();
    if (!page) {
        warn("QVTDiceViewModel dice page missing");
        return;
    }
    diceView_->webView()->loadFileURL(page->first, page->second);
}

std::optional<std::string> QVTDiceViewModel::throwScript(std::int64_t number) {
    // Both ends count: 6 gives "random(6)", while 0 and 7 give nothing.
    if (number < 1 || number > 6) return std::nullopt;
    return "random(" + std::to_string(number) + ")";
}

void QVTDiceViewModel::throwDice(std::int64_t number) {
    auto script = throwScript(number);
    if (!script) return;
    sentScripts_.push_back(*script);
    diceView_->webView()->evaluateJavaScript(*script);
}

void QVTDiceViewModel::pageReady() {
    loadFinished_ = true;
    // A held throw is thrown once: a page reloaded later does not throw it again.
    const std::int64_t held = std::exchange(diceNumber_, 0);
    // For example, a 4 that came too early is taken out of diceNumber_, leaving 0, and "random(4)"
    // is sent. Zero can mean "none" because onToolMessage refuses it before storing.
    if (held != 0) throwDice(held);
}

void QVTDiceViewModel::onToolMessage(const boost::json::object& command) {
    QVTToolViewModel::onToolMessage(command);
    const auto cmd = stringField(command, "cmd");
    if (cmd == "open") {
        if (auto d = delegate.lock()) d->diceViewModelAttachDiceView(*this, diceView_);
    } else if (cmd == "start") {
        // No usable number becomes 0, which is refused just below like any other bad face.
        const std::int64_t number = integerField(command, "number").value_or(0);
        // The page hears a face of the dice and nothing else.
        if (!throwScript(number)) {
            warn("QVTDiceViewModel number error " + boost::json::serialize(command));
            return;
        }
        auto d = delegate.lock();
        // A "start" may come without an "open", so the card is attached here if it is not yet in a
        // view.
        if (d && !diceView_->superview()) d->diceViewModelAttachDiceView(*this, diceView_);
        if (d) d->diceViewModelDiceStart(*this, diceView_);
        // There is one waiting slot: if 2 and then 5 arrive before the page is ready, only 5 is
        // thrown.
        if (loadFinished_) throwDice(number);
        else diceNumber_ = number;
    } else if (cmd == "close") {
        close();
    }
}

void QVTDiceViewModel::close() {
    QVTToolViewModel::close();
    if (auto d = delegate.lock()) d->diceCloseWithDiceViewModel(*this);
    diceView_->removeFromSuperview();
    // The next throw starts from a fresh page, and waits for it to be ready.
    loadFinished_ = false;
    loadPage();
}

}  // namespace qvt
