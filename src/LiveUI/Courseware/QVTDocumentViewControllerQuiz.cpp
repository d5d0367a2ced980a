// The quiz answer window: the question-bank page wrapped in a window over the room, framed by the
// family's hooks, with a retry face when the page fails, a picture viewer for the page's pictures and
// a re-frame after the full-screen switch.

#include "LiveUI/Courseware/QVTDocumentViewController.h"

#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveUI/Context/Network/QVTNetworkService.h"
#include "LiveUI/Toolkit/View/QVTImageViewer.h"
#include "LiveUI/Toolkit/View/QVTWebViewErrorView.h"
#include "Platform/UIKit/UIWindow.h"

namespace qvt {

// Connects the question bank's signals to the methods below. Without a proxy nothing is
// subscribed. The subscriptions are added to proxyBag_ without emptying it first, so each handler
// runs once per signal only if this is called once for that bag.
void QVTDocumentViewController::setupQuestionBankDelegateProxy() {
    auto proxy = documentVMQuestionBankDelegateProxy_.lock();
    if (!proxy) return;
    using D = QVTDocumentVMQuestionBankDelegate;
    // The pane holds the bag and the bag holds the handlers, so a strong capture would keep the
    // pane alive through its own member.
    std::weak_ptr<QVTDocumentViewController> weak = self();
    proxyBag_ += proxy->signalFor<&D::questionBankDidLoad>().subscribeNext(
        [weak](const std::tuple<std::optional<QVTError>>& a) {
            if (auto pane = weak.lock()) pane->questionBankDidLoad(std::get<0>(a));
        });
    proxyBag_ += proxy->signalFor<&D::questionBankWillCloseReason>().subscribeNext([weak](const std::tuple<std::uint64_t>& a) {
        auto pane = weak.lock();
        if (!pane) return;
        QVT_LOG_INFO(pane->logger_, "questionBankWillCloseReason:{}", std::get<0>(a));
        pane->closeAnswerView();
    });
    proxyBag_ += proxy->signalFor<&D::questionBankStart>().subscribeNext(
        [weak](const std::tuple<std::shared_ptr<UIView>, bool>& a) {
            auto pane = weak.lock();
            if (!pane) return;
            QVT_LOG_INFO(pane->logger_, "questionBankStart");
            // The window is put up before the delegate hears of the start, so a delegate that
            // looks at the room then finds the window in place.
            pane->showAnswerView(std::get<0>(a), std::get<1>(a));
            if (auto d = pane->delegate.lock()) d->questionBankStart();
        });
    proxyBag_ += proxy->signalFor<&D::questionBankStop>().subscribeNext([weak](const std::tuple<>&) {
        if (auto pane = weak.lock()) pane->closeAnswerView();
    });
    proxyBag_ += proxy->signalFor<&D::questionBankChangeFrame>().subscribeNext([weak](const std::tuple<CGSize>& a) {
        auto pane = weak.lock();
        if (!pane) return;
        QVT_LOG_INFO(pane->logger_, "questionBankChangeFrame:size {} {}", std::get<0>(a).width, std::get<0>(a).height);
        pane->changeAnswerViewFrameWithSize(std::get<0>(a));
    });
    proxyBag_ += proxy->signalFor<&D::questionBankShowWindow>().subscribeNext(
        [weak](const std::tuple<boost::json::object>& a) {
            if (auto pane = weak.lock()) pane->questionBankShowWindow(std::get<0>(a));
        });
    proxyBag_ += proxy->signalFor<&D::questionBankAddScore>().subscribeNext([weak](const std::tuple<std::int64_t>& a) {
        auto pane = weak.lock();
        if (!pane) return;
        if (auto d = pane->delegate.lock()) d->questionBankAddScore(std::get<0>(a));
    });
    proxyBag_ += proxy->signalFor<&D::questionBankWithUrlString>().subscribeNext([weak](const std::tuple<std::string>& a) {
        if (auto pane = weak.lock()) pane->showImageFromQuiz(std::get<0>(a));
    });
}

const std::shared_ptr<QVTWebViewErrorView>& QVTDocumentViewController::retryView() {
    // Made on first use and dropped by a successful load, so a failure after that gets a fresh
    // view.
    if (!retryView_) {
        retryView_ = std::make_shared<QVTWebViewErrorView>(true, isPad());
        retryView_->addRetryButtonTarget(
            self(), [](QVTDocumentViewController& pane, UIControl&) { pane.retryViewTapRetryButton(); },
            UIControlEventTouchUpInside);
    }
    return retryView_;
}

void QVTDocumentViewController::questionBankDidLoad(const std::optional<QVTError>& error) {
    QVT_LOG_INFO(logger_, "questionBankDidLoad");
    // A failed load lays the retry face over the answer window, if there is one. A load without
    // error removes the face and lets it go.
    if (error) {
        auto retry = retryView();
        if (answerView_) retry->showErrorViewTo(answerView_);
        return;
    }
    if (retryView_) retryView_->removeFromSuperview();
    retryView_.reset();
}

void QVTDocumentViewController::retryViewTapRetryButton() {
    QVT_LOG_INFO(logger_, "retryViewTapRetryButton");
    // The retry face stays up while the page reloads; only a later questionBankDidLoad without an
    // error takes it down.
    if (auto vm = documentVM()) vm->reloadQuestionBank();
}

void QVTDocumentViewController::questionBankShowWindow(const boost::json::object& message) {
    const auto* type = message.if_contains("type");
    // Without a window, or with a "type" that is absent or not a string, the message is ignored.
    // The string check has to come before get_string, which requires a string value.
    if (!answerView_ || !type || !type->is_string()) return;
    // "hide" only conceals the window: the page stays in it, so "show" brings it back as it was.
    // Any other type returns before the delegate is told of a change.
    if (type->get_string() == "hide") answerView_->setHidden(true);
    else if (type->get_string() == "show") answerView_->setHidden(false);
    else return;
    answerViewDidChange();
}

void QVTDocumentViewController::webViewDelegateShowBigImage(const std::string& url) { showImageFromQuiz(url); }

void QVTDocumentViewController::showImageFromQuiz(const std::string& url) {
    // Over the app's key window; a pane shown in another window uses its own.
    std::shared_ptr<UIView> host = context_->services.application->keyWindow();
    // Asking view() on a pane whose view is not loaded would load it, so that is checked first.
    if (!host && isViewLoaded()) host = view()->window();
    if (!host) return;
    const auto& network = context_ ? context_->services.networkService : nullptr;
    // Each picture gets a new viewer, which takes the place of the previous one in imageViewer_.
    imageViewer_ = QVTImageViewer::initWithContainerView(host, network ? network->urlManager() : nullptr);
    imageViewer_->logs = context_->services.core.uiLogs;
    imageViewer_->showImageWithURLStr(url);
}

// Puts the question page in a new window, mounted in the superview of the room's top-level view
// and brought to the front there. Insets and frame are set before mounting, and the delegate is
// told last, when the window is in place.
void QVTDocumentViewController::showAnswerView(const std::shared_ptr<UIView>& page, bool isNewAnswer) {
    // The old window goes before the page is checked, so a null page closes what was open and
    // shows nothing. Closing sends its own answerViewDidChange, so replacing a window notifies the
    // delegate twice.
    if (answerView_) closeAnswerView();
    if (!page) return;
    answerView_ = QVTSCAnswerView::initWithInnerView(page);
    answerView_->delegate = std::weak_ptr<QVTSCAnswerDelegate>(self());
    answerView_->isAfterClass = classStatus() == QVTHostClassStatusEnded;
    // The key window's safe area, where the page of an ended class may reach under the curved edges.
    UIEdgeInsets insets{};
    // The key window's insets come first; the device's stored ones serve only when there is no key
    // window. With neither source the insets stay zero.
    if (auto key = context_->services.application->keyWindow()) insets = key->safeAreaInsets();
    else if (context_) {
        const auto& i = context_->services.device.safeAreaInsets;
        insets = {i.top, i.left, i.bottom, i.right};
    }
    answerView_->bottomInset = insets.bottom;
    answerView_->leftInset = insets.left;
    answerView_->rightInset = insets.right;
    // The frame comes before noteAnswerPlace, which compares it with the stage's.
    answerView_->setFrame(isNewAnswer ? getNewAnswerViewDefaultFrame() : getAnswerViewDefaultFrame());
    noteAnswerPlace();
    auto d = delegate.lock();
    auto top = d ? d->roomTopLevelView() : nullptr;
    auto host = top ? top->superview() : nullptr;
    if (!host) return;
    host->addSubview(answerView_);
    host->bringSubviewToFront(answerView_.get());
    answerViewDidChange();
}

// Differs from showAnswerView in that the window goes inside the top-level view rather than beside
// it, and neither the insets nor isAfterClass are set. It always starts in the default frame.
void QVTDocumentViewController::showAnswerVersionView(const std::shared_ptr<UIView>& page) {
    if (answerView_) closeAnswerView();
    if (!page) return;
    answerView_ = QVTSCAnswerView::initWithInnerView(page);
    answerView_->delegate = std::weak_ptr<QVTSCAnswerDelegate>(self());
    if (auto d = delegate.lock())
        if (auto top = d->roomTopLevelView()) top->addSubview(answerView_);
    answerView_->setFrame(getAnswerViewDefaultFrame());
    noteAnswerPlace();
    answerViewDidChange();
}

void QVTDocumentViewController::closeAnswerView() {
    if (!answerView_) return;
    answerView_->removeFromSuperview();
    // The field is cleared before the delegate is told, so whoever reacts by asking for the window
    // finds none. With no window open the delegate hears nothing.
    answerView_.reset();
    answerViewDidChange();
}

void QVTDocumentViewController::answerViewDidChange() {
    if (auto d = delegate.lock()) d->answerViewDidChange();
}

// Applies a size asked for by the page. answerOnStage_ is worked out again, as the new frame may
// have left the stage or landed on it.
void QVTDocumentViewController::changeAnswerViewFrameWithSize(CGSize size) {
    if (!answerView_) return;
    answerView_->setFrame(getAnswerViewFrameWithSize(size));
    noteAnswerPlace();
    // A new size also brings back a window that an earlier "hide" message concealed.
    if (answerView_->isHidden()) answerView_->setHidden(false);
    answerViewDidChange();
}

// Records whether the window covers the stage exactly at this moment. answerViewFollowsStage
// relies on the result, so this has to run after each setFrame.
void QVTDocumentViewController::noteAnswerPlace() {
    auto d = delegate.lock();
    auto stage = d ? d->onPlatformContainerView() : nullptr;
    // A zero-sized stage (not laid out yet) is no place to follow.
    answerOnStage_ = answerView_ && stage && !stage->frame().isEmpty() && answerView_->frame() == stage->frame();
}

// Moves the window along when the stage's frame changes, but only if it covered the stage when its
// place was last noted. A window placed elsewhere stays where it is.
void QVTDocumentViewController::answerViewFollowsStage() {
    if (!answerView_ || !answerOnStage_) return;
    auto d = delegate.lock();
    auto stage = d ? d->onPlatformContainerView() : nullptr;
    // An empty stage frame would shrink the window to nothing, and an equal one needs no move and
    // no notice to the delegate.
    if (!stage || stage->frame().isEmpty() || stage->frame() == answerView_->frame()) return;
    answerView_->followFrame(stage->frame());
    answerViewDidChange();
}

void QVTDocumentViewController::answerWebViewTapGes(UIGestureRecognizer& gesture) {
    if (auto d = delegate.lock()) d->answerWebViewTapGes(gesture);
}

void QVTDocumentViewController::answerWebViewAddPanGestureRecognizer() {
    if (!answerView_) return;
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    pan->addTarget(self(), [](QVTDocumentViewController& pane, UIGestureRecognizer& g) {
        pane.answerWebViewPanGRAction(static_cast<UIPanGestureRecognizer&>(g));
    });
    answerView_->addGestureRecognizer(pan);
}

// Moves the window with the finger and keeps it inside the room by limiting its centre. A 400 wide
// window in a 1000 wide room may have its centre from 200 to 800, so a drag to 850 stops at 800.
void QVTDocumentViewController::answerWebViewPanGRAction(UIPanGestureRecognizer& pan) {
    if (!answerView_) return;
    auto root = view();
    const CGPoint t = pan.translationInView(root.get());
    const CGSize own = answerView_->bounds().size;
    const auto parent = root->superview();
    // The room is measured by the pane's parent, or by the pane itself when it has no parent.
    const CGSize room = parent ? parent->bounds().size : root->bounds().size;
    CGPoint c = answerView_->center();
    // The lower bound first: a window wider than the room ends against the far edge.
    c.x += t.x;
    if (c.x < own.width / 2) c.x = own.width / 2;
    else if (c.x > room.width - own.width / 2) c.x = room.width - own.width / 2;
    c.y += t.y;
    if (c.y < own.height / 2) c.y = own.height / 2;
    else if (c.y > room.height - own.height / 2) c.y = room.height - own.height / 2;
    answerView_->setCenter(c);
    // The recogniser reports the distance from the start of the gesture, so it is zeroed after
    // each step. Otherwise two moves of 10 would be added as 10 and then 20, shifting the window
    // by 30.
    pan.setTranslation({0, 0}, root.get());
    // A window the user has dragged no longer follows the stage until noteAnswerPlace finds it
    // there again.
    answerOnStage_ = false;
    answerViewDidChange();
}

void QVTDocumentViewController::documentFullScreenChanged(bool fullScreen) {
    fullScreen_ = fullScreen;
    // Cancelling the pending re-frame means that several quick switches lead to one re-frame,
    // timed from the last.
    answerReframe_.cancel();
    std::weak_ptr<QVTDocumentViewController> weak = self();
    answerReframe_ = context_->services.after(kAnswerReframeDelay, [weak] {
        auto pane = weak.lock();
        // The window may have been closed or replaced during the delay, so it is looked up only
        // now.
        if (!pane || !pane->answerView_) return;
        // The default frame also overrides a position the user dragged the window to; noting the
        // place afterwards lets it follow the stage again if the two frames match.
        pane->answerView_->setFrame(pane->getAnswerViewDefaultFrame());
        pane->noteAnswerPlace();
        pane->answerViewDidChange();
    });
}

}  // namespace qvt
