/*
 * Builds the interaction view for a given type, hosts its web page and decides which touches and
 * script senders are accepted. initWithFrame is the way in: it creates the page class, fills in
 * the identity and settings, and only then runs setupUI, which needs them. A page class starts its
 * address through loadPage, and the navigation callbacks turn the outcome into delegate calls. The
 * remembered address also feeds isAllowedFrame, which tells whether a frame may post messages.
 * dispatchMessage prepares data for the opposite direction, from the view into page script.
 */
#include "Interact/InteractBase/ZRQVTInteractionView.h"

#include "Base/JSON/JSONText.h"
#include "CourseWareSDK/WebCourseWare/QVTWebCourseWare.h"
#include "Interact/ClassInRedPacked/ZRQVTClassInInteractionView.h"
#include "Interact/InteractBase/ZRQVTInteractLog.h"
#include "Interact/NormalRedPacked/ZRQVTNormalRedPackedView.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UIKit/MASConstraint.h"

#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

namespace qvt {

std::shared_ptr<UIView> ZRQVTWebView::hitTest(CGPoint point, UIEvent* event) {
    auto hit = WKWebView::hitTest(point, event);
    // For a draggable page 300 points wide, a touch at (260, 20) stays with the page, while (250,
    // 20) and (260, 50) do not, since both comparisons are strict. Returning null makes the
    // interaction view behind it the hit.
    if (!canMoved_) return hit;
    // Only the close control's corner stays with the page.
    if (point.x > bounds().size.width - 50 && point.y < 50) return hit;
    return nullptr;
}

std::shared_ptr<UIView> ZRQVTInteractionView::hitTest(CGPoint point, UIEvent* event) {
    auto hit = UIView::hitTest(point, event);
    // Where the page lets a touch through, this clear view shows nothing either: the room under it gets
    // the touch. A draggable page's view keeps it, for the drag.
    if (hit.get() == this && webView_ && !webView_->canMoved()) {
        // A missing colour counts as clear. With an alpha above 0 the view keeps the touch.
        const auto colour = backgroundColor();
        if (!colour || colour->alpha() == 0) return nullptr;
    }
    return hit;
}

std::shared_ptr<ZRQVTInteractionView> ZRQVTInteractionView::initWithFrame(const CGRect& frame, QVTRoomInfo roomInfo,
                                                                          QVTUser userInfo, std::uint64_t env,
                                                                          std::uint64_t interactionType,
                                                                          ZRQVTInteractSettings settings) {
    std::shared_ptr<ZRQVTInteractionView> view;
    switch (interactionType) {
        case ZRQVTInteractionTypeGroupBattle:
            view = std::make_shared<ZRQVTGroupBattleView>(frame);
            break;
        case ZRQVTInteractionTypeNormalRedPacket:
            view = std::make_shared<ZRQVTNormalRedPackedView>(frame);
            break;
        // Both types share one page class, so that class has to tell them apart by type().
        case ZRQVTInteractionTypeClassInRedPacket:
        case ZRQVTInteractionTypeRandomRollCall:
            view = std::make_shared<ZRQVTClassInInteractionView>(frame);
            break;
        default:
            view = std::make_shared<ZRQVTInteractionView>(frame);
            break;
    }
    view->roomInfo_ = std::move(roomInfo);
    view->userInfo_ = std::move(userInfo);
    view->env_ = env;
    view->avatar_ = view->userInfo_.avatar();
    view->name_ = view->userInfo_.name();
    view->studentId_ = view->userInfo_.uid();
    view->token_ = view->userInfo_.token();
    // roomInfo was moved from above, so the teacher is read from the view's own copy. Without a
    // teacher teacherId_ stays empty.
    if (view->roomInfo_.teacher()) view->teacherId_ = view->roomInfo_.teacher()->uid();
    view->type_ = interactionType;
    view->settings_ = std::move(settings);
    // The uploader is shared through the settings, so this sets the environment for its other
    // holders too.
    if (view->settings_.uploadManager) view->settings_.uploadManager->setEnv(env);
    // Runs here and not in the constructor: shared_from_this needs an owning shared_ptr, and the
    // configurationMethedName override of a page class is reached only once the object is fully
    // built.
    view->setupUI();
    return view;
}

ZRQVTInteractionView::~ZRQVTInteractionView() {
    // Delegates are detached before loading stops, so the stop cannot call back into a view being
    // destroyed. webView_ is null if setupUI never ran.
    if (webView_) {
        webView_->setUIDelegate({});
        webView_->setNavigationDelegate({});
        webView_->scrollView()->setDelegate({});
        webView_->stopLoading();
    }
}

void ZRQVTInteractionView::setupUI() {
    configuration_ = WKWebViewConfiguration{};
    configuration_.preferences = std::make_shared<WKPreferences>();
    configuration_.preferences->javaScriptEnabled = true;
    configuration_.processPool = settings_.processPool ? settings_.processPool : std::make_shared<WKProcessPool>();
    configuration_.allowsInlineMediaPlayback = true;
    configuration_.mediaPlaybackRequiresUserAction = false;
    configuration_.userContentController = std::make_shared<WKUserContentController>();
    // The page class adds its own configuration here, after the content controller exists and
    // before the web view is built from the configuration.
    configurationMethedName(configuration_);
    webView_ = std::make_shared<ZRQVTWebView>(CGRectZero, configuration_);
    // The view owns the web view, so the delegate is passed as a weak pointer. A strong one would
    // keep both alive forever.
    webView_->setNavigationDelegate(std::weak_ptr<WKNavigationDelegate>(
        std::static_pointer_cast<ZRQVTInteractionView>(shared_from_this())));
    webView_->setOpaque(false);
    webView_->setBackgroundColor(UIColor(1, 1, 1, 0));
    webView_->setCanMoved(false);
    addSubview(webView_);
    // layoutUI: the page fills the view.
    webView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    webView_->mas_makeConstraints([this](MASConstraintMaker& make) { make.edges().equalTo(std::static_pointer_cast<UIView>(shared_from_this())); });
}

bool ZRQVTInteractionView::isChineseEnv() const {
    // The host's rule wins over the stored default. Without it, a missing value or one of another
    // kind counts as zh-Hans, while an empty list or a first entry that is not text gives an empty
    // string and so false.
    if (settings_.isChineseEnv) return settings_.isChineseEnv();
    auto value = UserDefaults::standardUserDefaults().objectForKey("ZRQVTAppLanguageManagerKey");
    std::string language = "zh-Hans";
    if (value && value->is_string()) {
        language = std::string(value->get_string());
    } else if (value && value->is_array()) {
        const auto& list = value->get_array();
        language = !list.empty() && list[0].is_string() ? std::string(list[0].get_string()) : std::string();
    }
    return language == "zh-Hans";
}

// Subframes are refused whatever their origin. A main frame passes if its origin text equals an
// allowed entry exactly, or the origin of the address last given to loadPage. That address is not
// updated by redirects, so a page that ends up on another origin needs an entry in allowedOrigins.
bool ZRQVTInteractionView::isAllowedFrame(const WKFrameInfo& frame) const {
    if (!frame.mainFrame) return false;
    const std::string origin = QVTOriginString(frame.securityOrigin);
    for (const auto& allowed : settings_.allowedOrigins)
        if (allowed == origin) return true;
    if (loadedURL_) {
        auto parsed = boost::urls::parse_uri(*loadedURL_);
        if (parsed) {
            // Port 0 stands for an address that names no port.
            WKSecurityOrigin own{std::string(parsed->scheme()), std::string(parsed->encoded_host()),
                                 parsed->has_port() ? static_cast<int>(parsed->port_number()) : 0};
            if (QVTOriginString(own) == origin) return true;
        }
    }
    return false;
}

void ZRQVTInteractionView::loadPage(const std::string& url) {
    // Stored before the request starts, so isAllowedFrame already knows the new address when the
    // page posts its first message.
    loadedURL_ = url;
    webView_->loadRequest(NSURLRequest::requestWithURL(url));
}

// The pretty form re-spaces the compact text instead of walking the value, so {"a":1} becomes
// three lines with "a" : 1 indented by two spaces in the middle.
std::string ZRQVTInteractionView::serializeParameters(const boost::json::value& value, bool pretty) {
    const std::string compact = serializeJSON(value);
    if (!pretty) return compact;
    // Two-space indentation outside strings.
    std::string out;
    int depth = 0;
    bool inString = false, escaped = false;
    auto newline = [&] { out += '\n'; out.append(static_cast<std::size_t>(depth) * 2, ' '); };
    for (char c : compact) {
        if (inString) {
            out += c;
            // The character after a backslash is taken as plain text, so an escaped quote does not
            // end the string and braces or commas inside strings add no line breaks.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; out += c; break;
            case '{': case '[': out += c; ++depth; newline(); break;
            case '}': case ']': --depth; newline(); out += c; break;
            case ',': out += c; newline(); break;
            case ':': out += " : "; break;
            default: out += c;
        }
    }
    return out;
}

// The text passes through two readers, the script string and then JSON, so the backslashes of the
// JSON are doubled: {"a":"x\ny"} becomes {\"a\":\"x\\ny\"}, and the script string evaluates to the
// original JSON.
std::string ZRQVTInteractionView::dispatchMessage(const boost::json::object& message) const {
    const std::string text = serializeParameters(message, false);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\'': out += "\\'"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\f': out += "\\f"; break;
            case '<':
                // "</" could end a script element where the text is placed in a page.
                out += (i + 1 < text.size() && text[i + 1] == '/') ? "<\\" : "<";
                break;
            default:
                // These three-byte sequences are U+2028 and U+2029, which JSON allows raw but
                // older script engines treat as line ends inside a string literal. The index skips
                // the two bytes already used.
                if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
                    out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

void ZRQVTInteractionView::webViewDidFinishNavigation(WKWebView&, const WKNavigationPtr&) {
    // The delegate may drop its last reference to this view during the call, so a local one keeps
    // it alive until the end.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->interactionLoadingSuccess(*this);
}

// Both failure callbacks end here. The delegate gets the module's loading error with the original
// userInfo, while the original domain and code go only to the log.
void ZRQVTInteractionView::reportFailure(const NSError& error) {
    QVT_LOG_INFO(interactLog(), "interaction page failed {} {}", error.domain, error.code);
    boost::json::object info;
    for (const auto& [k, v] : error.userInfo) info[k] = v;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock())
        d->interactionLoading(*this, QVTError(std::string(ZRQVTInteractionCodeErrorDomain), ZRQVTInteractionLoadingError, info));
}

void ZRQVTInteractionView::webViewDidFailProvisionalNavigation(WKWebView&, const WKNavigationPtr&, const NSError& error) {
    reportFailure(error);
}

void ZRQVTInteractionView::webViewDidFailNavigation(WKWebView&, const WKNavigationPtr&, const NSError& error) {
    reportFailure(error);
}

}  // namespace qvt
