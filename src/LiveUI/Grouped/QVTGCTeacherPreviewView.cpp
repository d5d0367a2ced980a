/*
 * Builds two UIKit-style views. The teacher preview stacks its subviews once in setupUI(); later
 * calls change text or visibility, while layoutSubviews() derives the frames from the current
 * bounds and label text. The leaderboard wraps one web view: leaderboardRequest() makes a request
 * from address, lesson, token and language, and loadRequest() installs a navigation delegate bound
 * to that request's URL before loading it. Both views come from static factories, because their
 * setup calls shared_from_this() and needs a shared_ptr to exist first.
 */
#include "LiveUI/Grouped/QVTGCTeacherPreviewView.h"

#include "LiveUI/Tools/Help/QVTPageOrigin.h"

#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Manager/QVTSkinModels.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/WebKit/WKWebView.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace qvt {

namespace {

// Length as the platform's strings count it (UTF-16 units), and the prefix of `limit` such units
// (never splitting a character).
std::string utf16Prefix(const std::string& s, std::size_t limit, bool& cut) {
    // Advances by the length the UTF-8 lead byte announces; a four-byte character counts as two
    // units, being a surrogate pair in UTF-16. With limit 10, nine letters and an emoji make 9 + 2
    // = 11 units, so the cut falls before the emoji and nine letters remain. A text of exactly
    // `limit` units is not cut.
    std::size_t units = 0, i = 0;
    cut = false;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        const std::size_t u = len == 4 ? 2 : 1;
        if (units + u > limit) {
            cut = true;
            break;
        }
        units += u;
        // A sequence broken off at the end of the string may announce more bytes than are left;
        // the minimum keeps i within the string.
        i += std::min(len, s.size() - i);
    }
    return s.substr(0, i);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Teacher preview

std::shared_ptr<QVTGCTeacherPreviewView> QVTGCTeacherPreviewView::initWithPreviewView(std::shared_ptr<UIView> previewView,
                                                                                      const QVTUIServices& services) {
    std::shared_ptr<QVTGCTeacherPreviewView> view(new QVTGCTeacherPreviewView(std::move(previewView), services));
    view->setupUI();
    return view;
}

QVTGCTeacherPreviewView::QVTGCTeacherPreviewView(std::shared_ptr<UIView> previewView, const QVTUIServices& services)
    : services_(services), previewView_(std::move(previewView)) {}

void QVTGCTeacherPreviewView::setupUI() {
    setBackgroundColor(UIColor::blackColor());
    // Later subviews draw above earlier ones, so the order of the addSubview() calls is the
    // stacking order: video, placeholder, close button, name, sharing label.
    if (previewView_) {
        previewView_->removeFromSuperview();
        addSubview(previewView_);
    }
    UIImagePtr skin;
    if (services_.skinManager && services_.skinManager->videoContext())
        skin = services_.skinManager->videoContext()->videoBackgroundImage;
    placeHolderImgView_ = std::make_shared<UIImageView>(
        services_.skinManager ? services_.skinManager->qvtSkinImage(skin, "image_placeholder_teacher_169")
                              : UIImage::imageNamed("image_placeholder_teacher_169", ImageBundle::framework()));
    placeHolderImgView_->setBackgroundColor(UIColor::colorWithHex(0x2B2E3D));
    addSubview(placeHolderImgView_);
    closeButton_ = std::make_shared<UIButton>();
    closeButton_->setImage(UIImage::imageNamed("classroomErrorView_close", ImageBundle::framework()), UIControlStateNormal);
    // The button belongs to this view and holds the closure, so a strong capture would form a
    // cycle and keep the view alive.
    std::weak_ptr<QVTGCTeacherPreviewView> weak = std::static_pointer_cast<QVTGCTeacherPreviewView>(shared_from_this());
    closeButton_->addTarget(
        [weak](UIControl&) {
            if (auto me = weak.lock()) me->closeButtonAction();
        },
        UIControlEventTouchUpInside);
    addSubview(closeButton_);
    teacherNameLabel_ = std::make_shared<UILabel>();
    teacherNameLabel_->setFont(UIFont::fontWithName("PingFangSC-Medium", 10));
    teacherNameLabel_->setTextColor(UIColor::whiteColor());
    teacherNameLabel_->setText(std::string("老师"));
    addSubview(teacherNameLabel_);
    screenSharingLabel_ = std::make_shared<UILabel>();
    screenSharingLabel_->setText(std::string("屏幕共享中"));
    screenSharingLabel_->setTextColor(UIColor::whiteColor());
    screenSharingLabel_->setFont(UIFont::systemFontOfSize(10));
    screenSharingLabel_->setTextAlignment(NSTextAlignmentCenter);
    screenSharingLabel_->setHidden(true);
    addSubview(screenSharingLabel_);
}

void QVTGCTeacherPreviewView::layoutSubviews() {
    const CGRect b = bounds();
    // Frames the video only while it is still a child of this view; a render view moved elsewhere
    // keeps the frame it has there.
    if (previewView_ && previewView_->superview().get() == this) previewView_->setFrame(b);
    placeHolderImgView_->setFrame(b);
    // The button's side is a fifth of the width: at 160 points it is 32, and x = 160 - 6 - 32 =
    // 122.
    const CGFloat side = b.width() * 0.2;
    closeButton_->setFrame(CGRectMake(b.width() - 6 - side, 6, side, side));
    const CGSize name = teacherNameLabel_->sizeThatFits(CGSizeMake(b.width() - 8, 20));
    teacherNameLabel_->setFrame(CGRectMake(4, b.height() - 4 - name.height, std::min(name.width, b.width() - 8), name.height));
    const CGSize share = screenSharingLabel_->sizeThatFits(CGSizeMake(b.width(), 20));
    screenSharingLabel_->setFrame(CGRectMake(0, (b.height() - share.height) / 2, b.width(), share.height));
}

std::string QVTGCTeacherPreviewView::displayName(const std::optional<std::string>& name) {
    // Twelve letters "abcdefghijkl" come out as "abcdefghij...", so the result can be longer than
    // kNameLimit; ten letters come out unchanged.
    if (!name || name->empty()) return "老师";
    bool cut = false;
    std::string shown = utf16Prefix(*name, kNameLimit, cut);
    return cut ? shown + "..." : shown;
}

void QVTGCTeacherPreviewView::updateTeacherName(const std::optional<std::string>& name) {
    teacherNameLabel_->setText(displayName(name));
    // layoutSubviews() sizes the label from its text, so a new text needs a new layout pass.
    setNeedsLayout();
}

void QVTGCTeacherPreviewView::showPlaceHolderImgState(bool show) { placeHolderImgView_->setHidden(!show); }

void QVTGCTeacherPreviewView::showScreenSharing(bool show) { screenSharingLabel_->setHidden(!show); }

// Only reports the tap; removing or hiding the view is left to the delegate.
void QVTGCTeacherPreviewView::closeButtonAction() {
    if (auto d = delegate.lock()) d->teacherPreviewViewDidTapClose();
}

// ---------------------------------------------------------------------------------------------------
// Leaderboard

namespace {

// The ranking page stays on the service's origin: a link or a script of it may not take it elsewhere.
class LeaderboardNavigation final : public WKNavigationDelegate {
public:
    // URL of the loaded page, against which each navigation is judged; loadRequest() sets it
    // before the load starts.
    std::string page;
    void webViewDecidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action,
                                                ActionDecision decisionHandler) override {
        decisionHandler(QVTPageOrigin::allows(page, action.request.URL) ? WKNavigationActionPolicy::Allow
                                                                        : WKNavigationActionPolicy::Cancel);
    }
};

}  // namespace

std::shared_ptr<QVTGCLeaderboardView> QVTGCLeaderboardView::make(const QVTUIServices& services) {
    std::shared_ptr<QVTGCLeaderboardView> view(new QVTGCLeaderboardView(services));
    view->build();
    return view;
}

QVTGCLeaderboardView::QVTGCLeaderboardView(const QVTUIServices& services) : services_(services) {}

// leaderboardView() hands out the shared pointer, so the web view can outlive this view; its
// delegates are detached here first.
QVTGCLeaderboardView::~QVTGCLeaderboardView() {
    if (webView_) {
        webView_->setNavigationDelegate({});
        webView_->setUIDelegate({});
    }
}

void QVTGCLeaderboardView::build() {
    setBackgroundColor(std::nullopt);
    std::weak_ptr<QVTGCLeaderboardView> weak = std::static_pointer_cast<QVTGCLeaderboardView>(shared_from_this());
    tap_ = std::make_shared<UITapGestureRecognizer>();
    // tap_ is owned by this view and keeps the closure, hence the weak pointer. The check on the
    // state lets only a recognized tap remove the panel.
    tap_->addTarget([weak](UIGestureRecognizer& r) {
        auto me = weak.lock();
        if (me && r.state() == UIGestureRecognizerStateRecognized) me->removeFromSuperview();
    });
    addGestureRecognizer(tap_);
    addSubview(leaderboardView());
}

const std::shared_ptr<WKWebView>& QVTGCLeaderboardView::leaderboardView() {
    if (!webView_) {
        WKWebViewConfiguration configuration;
        configuration.allowsInlineMediaPlayback = true;
        webView_ = std::make_shared<WKWebView>(CGRectZero, configuration);
        const auto& scroll = webView_->scrollView();
        scroll->setBounces(false);
        scroll->setBouncesZoom(false);
        scroll->setShowsVerticalScrollIndicator(false);
        scroll->setShowsHorizontalScrollIndicator(false);
        scroll->setAlwaysBounceHorizontal(false);
        webView_->setAllowsBackForwardNavigationGestures(false);
        webView_->setAlpha(0.9);
    }
    return webView_;
}

void QVTGCLeaderboardView::layoutSubviews() {
    const CGRect b = bounds();
    if (webView_ && webView_->superview().get() == this)
        webView_->setFrame(CGRectMake(b.width() - pageWidth(), 0, pageWidth(), b.height() + 22));
}

std::optional<NSURLRequest> QVTGCLeaderboardView::leaderboardRequest(const std::string& address, const std::string& lessonId,
                                                                     const std::string& token, const std::string& lang) {
    auto parsed = boost::urls::parse_uri(address);
    if (!parsed) return std::nullopt;
    // The parse result only views `address`; the copy owns its text and can be edited. append()
    // keeps a query already present, so "?a=1" with lesson 42 and language "en" becomes
    // "?a=1&lessonId=42&lang=en".
    boost::urls::url url = *parsed;
    auto params = url.params();
    params.append({"lessonId", lessonId});
    params.append({"lang", lang});
    NSURLRequest request = NSURLRequest::requestWithURL(std::string(url.buffer()));
    if (!token.empty()) request.allHTTPHeaderFields["Authorization"] = "Bearer " + token;
    return request;
}

void QVTGCLeaderboardView::loadRequest(const std::optional<NSURLRequest>& request) {
    if (!request) return;
    lastRequest_ = request;
    // A fresh delegate per load ties the rule to this request's URL, and navigation_ keeps it
    // owned by the view. It is installed before the load so that the first navigation is already
    // judged.
    auto navigation = std::make_shared<LeaderboardNavigation>();
    navigation->page = request->URL;
    navigation_ = navigation;
    leaderboardView()->setNavigationDelegate(navigation_);
    leaderboardView()->loadRequest(*request);
}

}  // namespace qvt
