// The built-in watermark marks, the host's backdrop and the page shown while the teacher is away.

#include "LiveUI/Courseware/QVTDocumentViewController.h"

#include "Base/Logging/Log.h"
#include "LiveUI/Courseware/Exercise/QVTExerciseBridge.h"
#include "LiveUI/Courseware/View/QVTDocumentBackView.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/WebKit/WKWebView.h"

namespace qvt {

namespace {

// The default page's navigation: failures show white instead of blank.
class QVTDefaultDocNavigation final : public WKNavigationDelegate {
public:
    // Called when a load fails after its content began to arrive; failures before that come
    // through the provisional callback below, so both are needed.
    void webViewDidFailNavigation(WKWebView& webView, const WKNavigationPtr&, const NSError&) override {
        webView.setBackgroundColor(UIColor::whiteColor());
    }
    void webViewDidFailProvisionalNavigation(WKWebView& webView, const WKNavigationPtr&, const NSError&) override {
        webView.setBackgroundColor(UIColor::whiteColor());
    }
    // The web process can end long after a successful load, leaving the view empty. The page is
    // not loaded again here.
    void webViewWebContentProcessDidTerminate(WKWebView& webView) override {
        webView.setBackgroundColor(UIColor::whiteColor());
    }
};

}  // namespace

// The marks need class info with an appID of exactly "0" and clearLogo off. A missing appID reads
// as the empty text and so counts as not allowed.
bool QVTDocumentViewController::watermarkAllowed() const {
    if (!context_ || !context_->classInfo) return false;
    return context_->classInfo->appID.value_or("") == "0" && !context_->classInfo->clearLogo;
}

// Sets all three marks together, so a call for a null document or one that is not a whiteboard
// hides marks an earlier whiteboard left showing.
void QVTDocumentViewController::showWatermark(const QVTDocumentModelPtr& document) {
    const bool show = document && document->documentType == QVTDocumentTypeWhiteboard && watermarkAllowed();
    leftWatermarkImageView()->setHidden(!show);
    leftWatermarkLabel()->setHidden(!show);
    rightWatermarkLabel()->setHidden(!show);
}

// Works from the current courseware and ignores its argument. With a courseware and no default
// page it runs the normal rule, so it can show the marks as well as hide them.
void QVTDocumentViewController::hiddenWatermark(const QVTDocumentModelPtr&) {
    if (currentCourseware_ && !defaultDocWebView_) {
        showWatermark(currentCourseware_);
        return;
    }
    leftWatermarkImageView()->setHidden(true);
    leftWatermarkLabel()->setHidden(true);
    // A courseware gets this far only while the default page is open over it; then the right label
    // alone may stay. Without a courseware everything is hidden.
    rightWatermarkLabel()->setHidden(!(currentCourseware_ && watermarkAllowed()));
}

void QVTDocumentViewController::openDefaultDoc() {
    QVT_LOG_INFO(logger_, "QVTDocumentViewController openDefaultDoc");
    std::optional<std::string> page;
    if (context_ && context_->classInfo) {
        const auto& info = *context_->classInfo;
        // Each page belongs to one class status: a waiting class without a waiting page does not
        // fall back to the teacher-away page, and any other status has no page.
        if (info.classStatus == QVTHostClassStatusNotStarted && info.docUrlOnClassWaiting)
            page = info.docUrlOnClassWaiting;
        else if (info.classStatus == QVTHostClassStatusInClass && info.docUrlOnTeacherLeave)
            page = info.docUrlOnTeacherLeave;
    }
    // Only web pages: the host's address must not open a local file or another scheme in the pane.
    if (page && !exercisejs::originOf(*page)) {
        QVT_LOG_INFO(logger_, "default page is not a web address");
        // From here a refused address is treated like no address: nothing is loaded, but the
        // stream view and the marks below are still dealt with.
        page.reset();
    }
    if (page) {
        auto courseware = coursewareView();
        // A second call reuses the web view and only loads the new address, so its constraints are
        // made once.
        if (!defaultDocWebView_) {
            defaultDocWebView_ = std::make_shared<WKWebView>(CGRectZero, WKWebViewConfiguration{});
            // The page is for looking at only: touches do not scroll it or follow its links.
            defaultDocWebView_->setUserInteractionEnabled(false);
            if (!defaultDocNavigation_) defaultDocNavigation_ = std::make_shared<QVTDefaultDocNavigation>();
            defaultDocWebView_->setNavigationDelegate(defaultDocNavigation_);
            courseware->addSubview(defaultDocWebView_);
            defaultDocWebView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(courseware); });
        }
        defaultDocWebView_->loadRequest(NSURLRequest::requestWithURL(*page));
        // Needed for a reused web view, which subviews added to the courseware since then would
        // cover.
        courseware->bringSubviewToFront(defaultDocWebView_.get());
    }
    // The next stream gets a new view; the old one must not stay behind in the courseware layer.
    if (docStreamCourseView_) docStreamCourseView_->removeFromSuperview();
    docStreamCourseView_.reset();
    // Over the default page only the right label may show, whatever the document type. This also
    // applies when no page was opened.
    rightWatermarkLabel()->setHidden(!watermarkAllowed());
    leftWatermarkImageView()->setHidden(true);
    leftWatermarkLabel()->setHidden(true);
}

// Resetting defaultDocWebView_ matters beyond freeing it: hiddenWatermark reads it to tell whether
// the default page is open. The right label stays hidden until a later call to the watermark
// methods or openDefaultDoc shows it again.
void QVTDocumentViewController::removeDefaultDoc() {
    QVT_LOG_INFO(logger_, "QVTDocumentViewController removeDefaultDoc");
    if (defaultDocWebView_) {
        defaultDocWebView_->removeFromSuperview();
        defaultDocWebView_->setNavigationDelegate({});
        defaultDocWebView_.reset();
    }
    rightWatermarkLabel()->setHidden(true);
}

void QVTDocumentViewController::showBackGroundWatermark() {
    auto root = view();
    // The backdrop is built anew on each call, so the old one must go first or the two would lie
    // on top of each other. The frame size is only its starting size; the edge constraints then
    // make it follow the root.
    if (backgroundWatermarkView_) backgroundWatermarkView_->removeFromSuperview();
    backgroundWatermarkView_ = std::make_shared<QVTDocumentBackView>(context_, root->frame().size);
    root->addSubview(backgroundWatermarkView_);
    backgroundWatermarkView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(root); });
}

}  // namespace qvt
